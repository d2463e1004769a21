// "Multistage Env" (ug_envelope_ms): an envelope whose segments (level, rate
// and kind of each) come from its panel editor instead of from pins. It keeps
// the gate logic, sequencing and linear segments of ug_envelope_base and
// re-reads the editor's segment list whenever the panel edits it (UI
// notification 7).
//
// The segment list is shared with the document side: the document owns each
// list (ug_env_seg_pointer) and hands the newest one over through an
// env_segment_exchange; the DSP side holds a use count on the list it reads,
// so the document frees only lists whose count is 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "modules/sound/ug_envelope.h"
#include "catalogue/module_descriptor.h"

// One segment: the level it moves to (1.0 = 10 V), its rate (level change per
// second) and its kind.
struct ug_env_seg {
    enum Kind : int32_t { kPlain = 0, kSustain = 1, kEnd = 2 };
    float level = 0.0f;
    float rate = 0.0f;
    int32_t kind = kPlain;
};
static_assert(sizeof(ug_env_seg) == 12);

// One segment array handed to the DSP side. The document writes the records
// before it publishes the holder and never changes them afterwards; the use
// count is raised and lowered on the audio thread and read on the GUI thread.
struct ug_env_seg_pointer {
    // Or'ed into the use count when the exchange that owns the list goes while
    // a DSP object still counts it: the list then belongs to its counters, and
    // the lowering that leaves no count frees it.
    static constexpr int32_t kOrphaned = 1 << 30;

    ug_env_seg_pointer(std::unique_ptr<ug_env_seg[]> r, int32_t n) : records(std::move(r)), count(n) {}
    void Raise() { useCount.fetch_add(1, std::memory_order_acq_rel); }
    // Frees an orphaned list (allocated with new) on its last lowering.
    void Lower() {
        if (useCount.fetch_sub(1, std::memory_order_acq_rel) == (kOrphaned | 1))
            delete this;
    }
    std::atomic<int32_t> useCount{0};
    std::unique_ptr<ug_env_seg[]> records;
    int32_t count = 0; // records in the array
};

// What the document object of the module offers the DSP side (the envelope
// editor control implements it).
class env_segment_source {
public:
    virtual ~env_segment_source() = default;
    // [audio] The newest published list with its use count raised (the
    // caller lowers it when it lets go), or null when there is none.
    virtual ug_env_seg_pointer* AcquireSegmentList() = 0;
};

// The hand-over of segment lists from the GUI thread (the only writer) to
// the audio thread (the only reader), with deferred free on the GUI thread:
// - Publish (GUI): the list is complete before it is published; the list it
//   replaces is retired, not freed.
// - Acquire (audio): announces a reader, loads the published list, raises its
//   use count, withdraws the reader. Lowering the count lets the list go.
// - Collect (GUI, on every Publish and at destruction): a retired list is
//   freed only when no reader is between its load and its raise (the reader
//   count is 0) and then its use count is 0, checked in that order, all in
//   sequentially consistent order. A reader that loaded a retired list has
//   announced itself before the retiring store, so the GUI thread either
//   sees it still announced, or sees its raised count. A list that fails the
//   test waits for a later collection.
class env_segment_exchange {
public:
    env_segment_exchange() = default;
    env_segment_exchange(const env_segment_exchange&) = delete;
    env_segment_exchange& operator=(const env_segment_exchange&) = delete;
    // [gui] Lists still counted by a DSP object that outlives the
    // exchange are handed to it (orphaned): its last lowering frees them.
    ~env_segment_exchange();

    // [gui]
    void Publish(std::unique_ptr<ug_env_seg_pointer> list);
    void Collect();
    // The newest list, without a count: only for the GUI thread's own look.
    ug_env_seg_pointer* Current() const { return published_.load(); }
    // Lists not yet freed (the published one included).
    size_t HolderCount() const { return holders_.size(); }

    // [any] The audio thread, or the GUI side while the graph opens: one
    // reader at a time.
    ug_env_seg_pointer* Acquire();

private:
    bool MayFree(const ug_env_seg_pointer& list) const;

    std::atomic<int32_t> readers_{0};                         // audio thread between load and raise
    std::atomic<ug_env_seg_pointer*> published_{};            // written by the GUI thread
    std::deque<std::unique_ptr<ug_env_seg_pointer>> holders_; // GUI thread only
};

class ug_envelope_ms : public ug_envelope_base {
public:
    enum Pin { PN_GATE, PN_OVERALL, PN_OUT, PN_IGNORE_PROGRAM_CHANGE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum UiCode : int32_t { kSegmentsEdited = 7 };

    ug_envelope_ms();
    ~ug_envelope_ms() override;
    ug_base* Create() override { return new ug_envelope_ms; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void Resume() override;
    void OnUiNotify(int32_t code, int32_t value) override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void StartSegment() override;
    void NextSegment() override;
    // [audio] Takes the source's current list (releasing the old one).
    void ReadSegments();
    // [audio] After a panel edit.
    void ReloadSegments();

    // Set-up: where the segments come from when the document object does not
    // offer them (tests); null means the document object.
    void SetSegmentSource(env_segment_source* source) { source_ = source; }
    // The list the panel editor sends for its default shape, used when no
    // document list exists: (1.0, 10, plain), (0.8, 0.6667, sustain),
    // (0.0, 1.3333, end), (0, 10, end).
    static ug_env_seg_pointer& DefaultSegments();
    int SustainSegment() const { return sustainSegment_; }
    int EndSegmentIndex() const { return endSegment_; }

private:
    void ReleaseSegments();
    env_segment_source* Source() const;

    // The current segment moves towards its record's level. Kept apart from
    // the step, which is 0 for a segment of rate 0 that still has to jump.
    bool moving_ = false;
    ug_env_seg_pointer* segments_ = nullptr; // the list in use
    const ug_env_seg* records_ = nullptr;
    env_segment_source* source_ = nullptr;
    float sampleRate_ = 44100.0f;
};

inline constexpr ModulePin ug_envelope_ms::kPins[] = {
    {PN_GATE, Bind<&ug_envelope_ms::gatePtr_>, u"Gate", kPinIn, DT_AUDIO, u"1", u"", IO_NON_LINEAR,
     u"Triggers the Attack phase when greater then 0 V "},
    {PN_OVERALL, Bind<&ug_envelope_ms::overallPtr_>, u"Overall Level", kPinIn, DT_AUDIO, u"10", u"", IO_NON_LINEAR,
     u"Controls the overall output level.  Handy for adding Velocity sensitivity"},
    {PN_OUT, Bind<&ug_envelope_ms::outPtr_>, u"Signal Out", kPinOut, DT_AUDIO, u"0"},
    {PN_IGNORE_PROGRAM_CHANGE, Bind<&ug_envelope_ms::ignoreProgramChange>, u"Ignore Program Change", kPinIn, DT_BOOL,
     u"0", u"", IO_MINIMISED, u"Prevents this control responding to patch changes from 'Patch Select' module"},
};
WB_CHECK_PIN_TABLE(ug_envelope_ms::kPins, ug_envelope_ms::kPinCount);
inline constexpr ModuleDescriptor ug_envelope_ms::kType{"Multistage Env", 496, 32829,
                                                        MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
