// EventProcessor: the base of every module instance and of the master. It
// keeps the processor's pending events in time order, its own sample clock,
// its place in the master's active list and the module flag word.
#pragma once

#include <cstdint>

#include "engine/dsp_msg_target.h"
#include "engine/wirebloom_event.h"

class WbAudioMaster;

// The module flag word (EventProcessor::GetFlags) of module instances.
enum ModuleFlags : int32_t {
    UGF_CONTAINER_IO = 0x1,           // outputs are not drivers of what they feed
    UGF_TAKES_VOICE_SIGNAL = 0x2,     // no voice mute is inserted in front of it
    UGF_POLYPHONIC = 0x4,             // one instance per voice
    UGF_POLYPHONIC_UPSTREAM = 0x8,    // marked while polyphony runs upstream
    UGF_POLYPHONIC_DOWNSTREAM = 0x10, // fed by a per-voice signal
    UGF_NOTE_SOURCE = 0x20,
    UGF_MIXES_VOICES = 0x40, // polyphony marking stops here
    UGF_SUSPENDED = 0x80,
    UGF_OPEN = 0x100,
    UGF_NEVER_SUSPEND = 0x200,
    UGF_VOICE_MUTE_TEST = 0x400,
    UGF_SORT_MARGIN = 0x2000, // sorted 200 ahead of what it feeds
    UGF_STATUS_STAR = 0x4000,
    UGF_PARAMETER_SETTER = 0x40000,
    UGF_PARAMETER_WATCHER = 0x80000,
    UGF_CLONES_VOICE_ZERO = 0x100000,
    UGF_VOICE_MUTE = 0x200000,
    UGF_AHEAD_OF_SIBLINGS = 0x400000, // runs ahead of what its feeders feed (SortModules)
    UGF_LEADS_VOICES = 0x800000,      // voice 0's: handles some events ahead of a note (ug_base::HandlesAhead)
};

class EventProcessor : public dsp_msg_target {
public:
    explicit EventProcessor(WbAudioMaster* master = nullptr);
    // Deletes every pending event.
    ~EventProcessor() override;
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    // [audio] All operations below; also [gui] while the graph is built.

    // Rejoins the master's active list when the processor had gone idle.
    virtual void Wake();
    virtual void RunSubBlock(int /*offset*/, int /*count*/) noexcept {}
    // Runs this processor's sub-block together with those of the processors
    // that follow it in the active list and can share its lanes, `width`
    // lanes to a vector; the last one run, or null when it ran none (the
    // caller then runs RunSubBlock).
    virtual EventProcessor* RunLanes(int /*offset*/, int /*count*/, int /*width*/) noexcept { return nullptr; }
    // The processors that return the same group join the active list side by
    // side among those of their sort order (WbAudioMaster::AddProcessor); a
    // non-null group also says that the processor may run in any order among
    // the others of its sort order that have a group. Null: neither.
    virtual const void* LaneGroup() const { return nullptr; }
    virtual void OnUiNotify(int32_t /*code*/, int32_t /*value*/) {}
    virtual void HandleEvent(WirebloomEvent* /*event*/) {}

    // Takes ownership of the event and inserts it in time order: equal times
    // keep arrival order, pin events of one time are ordered by pin index and
    // a newer pin event replaces an older one of the same pin and time. An
    // event for a time the processor has already produced is due at its clock.
    void AddEvent(WirebloomEvent* event);
    // The same, ahead of every event of its time (MIDI and pin values
    // included): what it does is in place when they are handled.
    void AddEventAhead(WirebloomEvent* event);
    // Moves every pending event earlier than `time` to `time` and sets the clock.
    void SetClock(timestamp_t time);
    // Of the pin events of one pin, keeps the latest one due at or before the
    // master's current grid-cell start and deletes the earlier ones.
    void DropOlderPinEvents(int32_t pinIndex);
    // The same for all events of one type.
    void DiscardOlderEventsOfType(int32_t type);
    // Returns an event (and its data) to the master's pool.
    void DeleteEvent(WirebloomEvent* event);

    const EventList& Events() const { return events_; }
    bool HasEvents() const { return !events_.IsEmpty(); }

    timestamp_t GetClock() const { return clock_; }
    int32_t GetFlags() const { return flags_; }
    void SetFlag(int32_t bits) { flags_ |= bits; }
    void ClearFlag(int32_t bits) { flags_ &= ~bits; }
    bool IsIdle() const { return idle_; }
    int32_t GetSortOrder() const { return sortOrder_; }
    void SetSortOrder(int32_t order) { sortOrder_ = order; }
    WbAudioMaster* AudioMaster() const { return master_; }
    EventProcessor* NextProcessor() const { return next_; }
    EventProcessor* PrevProcessor() const { return prev_; }
    const void* LaneKey() const { return laneKey_; }

protected:
    void SetAudioMaster(WbAudioMaster* master) { master_ = master; }
    void ClearEvents();
    void Insert(WirebloomEvent* event);
    // Removes the events of `keep`'s kind due before `keep` (see
    // DropOlderPinEvents); `matches` tells which events are of that kind.
    template <typename Match>
    void DropOlderMatching(Match matches);

    EventList events_;
    int32_t flags_ = 0;
    bool idle_ = false;
    EventProcessor* prev_ = nullptr;
    EventProcessor* next_ = nullptr;
    timestamp_t clock_ = 0;
    WbAudioMaster* master_ = nullptr;
    int32_t sortOrder_ = -1;
    // Which processors may run in lanes together: those with the same
    // non-null key. ug_base sets it once, when the module is made or cloned,
    // to the module its clones copy, so the key also says that the processor
    // is a ug_base; other processors leave it null. Written on the GUI thread
    // while the graph is built, read by the audio thread (RunLanes).
    const void* laneKey_ = nullptr;
    // Set with laneKey_ for a module that has clones: the mark that a batch
    // of its clones must be checked again (ug_base::LaneRunCache::checked),
    // cleared whenever an event arrives or the process function changes.
    bool* laneRunChecked_ = nullptr;
    void MarkLaneRunStale() {
        if (laneRunChecked_ != nullptr)
            *laneRunChecked_ = false;
    }

    friend class WbAudioMaster;
};
