// ug_base: the base of every signal-processing module instance.
//
// A module lists its pins once, in ListPins: one InterfaceObject (the
// catalogue's pin description) per pin, in pin-index order, each bound to the
// member variable that holds the pin's value. The catalogue makes one
// instance of each module class at load (no engine needed) and reads that
// list; the engine makes the run-time plugs (UPlug) from it.
//
// At run time a module's current process function runs in stretches cut at
// the times of its pending events; pin values arrive already written into the
// bound members. A module whose outputs have become constant writes them for
// one more sub-block and then sleeps until an event or message wakes it.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/event_processor.h"
#include "engine/lanes.h"
#include "engine/static_countdown.h"
#include "engine/uplug.h"
#include "platform/classlib/cstring.h"
#include "platform/threads/thread_role.h"

class InterfaceObject;
class ug_container;
class CObject;
class DocumentTwin;
class dsp_patch_manager;
class my_input_stream;
class ULookup;
class ULookup_Integer;
class CUGLookupList;

// The pin descriptions a module lists, in pin-index order; whoever fills the
// list owns the descriptions in it.
using PlugDescriptionList = std::vector<InterfaceObject*>;

class ug_base;
// A process function: (offset into the plug buffers, sample count).
using process_func_ptr = void (ug_base::*)(int offset, int count) noexcept;
// A batched process function (see engine/lanes.h): the process function of
// `laneCount` (2 to kMaxBatchLanes) clones of one module at once, every clone
// that can run together, over the same offset and sample count. `width` is
// the lane width the engine runs at (4, 8 or 16), which the CPU has.
using lane_func_ptr = void (*)(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept;
// A batched process function of one group of at most 8 lanes (laneCount 2 to
// 8, above 4 only where the CPU has AVX2); RunInLaneGroups makes it a
// lane_func_ptr.
using lane_group_func_ptr = void (*)(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;

// How a module's settling is checked (ug_base::WatchSettling). Outside the
// class so that it is complete where WatchSettling's default argument needs it.
struct SettleOptions {
    // Samples between checks; 0: one second.
    uint32_t period = 0;
    // The held outputs report ST_STOP at the end of the stretch in which
    // the countdown runs out (else at its start).
    bool stopAfterCount = true;
};

// The module classes that offer a batched form. A class that passes one to
// SetProcessFunction registers while static objects are made, whenever that
// call is compiled in, whether or not it ever runs; so a test can tell every
// catalogue type that offers lanes, and check that it ran in them. Written
// only before main (or while a library loads), read afterwards.
class LaneCapableClasses {
public:
    // Whether `module` is of a registered class, or derives from one.
    static bool Offers(const ug_base& module);

    template <typename T>
    struct Mark {
        static const bool registered;
    };

private:
    using Test = bool (*)(const ug_base& module);
    static bool Add(Test isA);
};

class ug_base : public EventProcessor {
public:
    ug_base();
    // Deletes every connector of every plug, then the plugs.
    ~ug_base() override;

    // [audio] A GUI-to-DSP message for this module; wakes an idle module.
    void OnUiMsg(int32_t msgId, my_input_stream& stream) override;
    // [audio] Runs the process function between the due events.
    void RunSubBlock(int offset, int count) noexcept override;
    // [audio] Batches this module with the voice clones that follow it.
    EventProcessor* RunLanes(int offset, int count, int width) noexcept override;
    const void* LaneGroup() const override;
    // [audio] Code 1 transmits the changed outputs.
    void OnUiNotify(int32_t code, int32_t value) override;
    // [audio]
    void HandleEvent(WirebloomEvent* event) override;
    // A new instance of the same module class (the catalogue's DSP factory
    // contract: no engine needed).
    virtual ug_base* Create() = 0;
    // [gui] While voices are built: Create, then InitClone.
    virtual ug_base* Clone();
    virtual void OnProgramChange(timestamp_t /*time*/, int32_t /*program*/) {}
    // [audio] The GUI side set the value of the parameter bound to this
    // module's output `plug` (a value the module does not send itself: a
    // panel's file name) for the program in use; the queue's service at a
    // block start delivers it.
    virtual void OnValueFromGui(UPlug* /*plug*/) {}
    // [audio]
    virtual void Suspend();
    virtual void Resume();
    // [audio] A plug changed stream state; modules choose their process
    // function here.
    virtual void OnPlugStateChange(timestamp_t /*time*/, connector* /*firstConnector*/, state_type /*state*/) {}
    // [any] No engine needed: appends one pin description per pin.
    virtual void ListPins(PlugDescriptionList& /*list*/) {}
    virtual int Open();
    virtual int Close();
    // [gui] The host suspended the plug-in: no block runs until it resumes,
    // and the graph stays as it is. A module tells the user here what it
    // would otherwise tell only at Close (a recording that lost frames).
    virtual void OnHostSuspend() {}
    // [gui] The host resumes a plug-in whose graph stayed open while it was
    // suspended; no block has run yet. A module that reads files looks at
    // them again here.
    virtual void OnHostResume() {}
    // [gui] Every module of the graph is open and the values of its start
    // are on their way (events at the first sample); no block has run. A
    // module that reads a file for a value that arrives at the start reads
    // it here (TextArrivingAtStart).
    virtual void OnGraphOpened() {}
    // [gui] The text that this module's output `output` sends at the start,
    // when it is known before the first block (a control that passes its
    // start value on); false when not.
    virtual bool TextAtStart(const UPlug* /*output*/, CString& /*text*/) const { return false; }
    // [gui] The text that input `pin` receives at the start: the last value
    // event at the first sample, or what the output wired to it sends then.
    bool TextArrivingAtStart(int pin, CString& text) const;
    // [audio] "noti" (and "pval", a plug value from the GUI side).
    virtual void OnDspMessage(int32_t msgId, my_input_stream& stream);
    // [gui] All plugs exist; allocates the audio plugs' storage.
    virtual void OnPlugsCreated();
    // Points a plug made from the type's pin description at the member that
    // serves the pin.
    virtual void BindHostControl(int32_t /*pinIndex*/, UPlug* /*plug*/) {}
    virtual void SelectBankProgram(int32_t /*bank*/, int32_t /*program*/) {}
    virtual dsp_patch_manager* GetDspPatchManager();
    virtual bool HasNoPendingEvents() { return !HasEvents(); }
    // [gui] Samples by which the module's outputs follow its inputs (one
    // that processes in blocks of its own); read after Open while no block
    // runs (engine/path_latency.h).
    virtual int32_t GetLatency() const { return 0; }
    // [gui] While voices are built: true when a per-voice signal reaches
    // a non-linear input, so that the modules feeding this one are made per
    // voice too. The base asks the plugs' flags; a module with its own rule
    // overrides it.
    virtual bool HasPolyphonicNonLinearInput() const;
    // [gui] While the graph is built: the other half of a module made of
    // two unwired halves (the feedback delay pair), which polyphony and voice
    // numbers reach as if the halves were wired; none by default.
    virtual ug_base* PolyphonyPartner() const { return nullptr; }
    // [gui] While voices are built: this clone has joined its voice; the
    // lookup holds the clones made so far for that voice.
    virtual void OnClonedIntoVoice(const CUGLookupList& /*lookup*/) {}
    // [audio] Voices and what they play. A voice-0 module whose voices play
    // what it makes at some of its events (a player's file taken at a
    // sample) sets UGF_LEADS_VOICES and says which events here: the
    // allocator has it handle those due by a note's sample before it gives
    // the note a voice (HandleEventsAhead), so that the note finds the voices
    // as those events leave them, although the module runs the sub-block
    // after the note source. Only events whose handling does not hang on
    // how far the module has processed qualify.
    virtual bool HandlesAhead(const WirebloomEvent& /*event*/) const { return false; }
    // [audio] Handles now, in their order, the pending events due at or
    // before `time` that HandlesAhead accepts, each as at its own sample
    // (the clock stands there while it is handled, and is put back); first
    // the modules wired into its value inputs (not audio, not MIDI) do so.
    void HandleEventsAhead(timestamp_t time);
    // [audio] The same for this module's own events only.
    void HandleOwnEventsAhead(timestamp_t time);
    // [audio] Pure: whether the sound this module makes for its voice's
    // note, struck at `noteOn`, has ended for good by `time` (a player whose
    // file another one replaces there), as the module will find when it runs
    // up to `time`. False when it does not know (it has not run the note's
    // start) or sounds on. The allocator asks it of a released voice.
    virtual bool NoteEndedBy(timestamp_t /*noteOn*/, timestamp_t /*time*/) const { return false; }

    // Plug access.
    UPlug* GetPlug(int index) const { return plugs[static_cast<size_t>(index)]; }
    int GetPlugCount() const { return static_cast<int>(plugs.size()); }
    const std::vector<UPlug*>& Plugs() const { return plugs; }
    UPlug* FindPlugById(int32_t pinId) const;
    UPlug* FindPlugByName(const CString& name);
    void AddPlug(UPlug* plug);
    void AllocatePlugStorage();
    ug_base* FirstDownstreamModule() const;
    // One plug per pin of ListPins, in list order, skipping GUI pins that are
    // not parameter-bound and pins whose plugs come from the document
    // (IO_CONTAINER_IO, IO_AUTO_DUPLICATE). Does not call OnPlugsCreated.
    void CreatePlugsFromPinList();
    // Whether CreatePlugsFromPinList makes a plug for the description.
    static bool MakesDspPlug(const InterfaceObject& description);
    // For a clone: plugs from the pin list, then a copy of each further plug.
    void CopyPlugsFrom(const ug_base* source);
    // One connection from an output plug to an input plug: redirections are
    // followed and a second wire into a non-MIDI input is summed through an
    // adder (see engine/graph_builder.h).
    static void ConnectPlugs(UPlug* from, UPlug* to);
    // One connector; the input takes the output's current value.
    static void ConnectPlugsDirect(UPlug* from, UPlug* to);
    // [gui] While the graph is built: passes the document module's
    // stored values to the plugs that take their value from the document.
    void ApplyDocumentPlugDefaults();

    // Clones and relations.
    void InitClone(ug_base* clone);
    ug_base* GetOriginal() const { return clonedFrom; }
    ug_base* NextClone() const { return nextClone; }
    ug_container* GetContainer() const { return container; }
    void SetContainer(ug_container* c) { container = c; }
    void SetPolyphonic(bool on) { on ? SetFlag(UGF_POLYPHONIC) : ClearFlag(UGF_POLYPHONIC); }
    DocumentTwin* GetDocumentModule() const { return documentModule; }
    // The document module as an archive object, for a DSP module that asks
    // its document twin for an interface of its own by dynamic_cast without
    // knowing the document classes.
    CObject* GetDocumentObject() const;
    // [gui] While the graph is built: also keeps the document module's title
    // for GetModuleName, as the title itself is the GUI side's.
    void SetDocumentModule(DocumentTwin* doc);
    // [any] Read in blocks too.
    int32_t GetVoiceNumber() const { return voiceNumber; }
    // [gui]
    void SetVoiceNumber(int32_t v) { voiceNumber = v; }
    // Set-up: the master this module runs under.
    void SetAudioMaster(WbAudioMaster* m) { EventProcessor::SetAudioMaster(m); }

    // Clock and rate.
    int BlockPosition() const;
    float GetSampleRate() const;
    int ResetStaticCountdown();
    // The constant is due for `samples` (a module whose constant must
    // outlast its own delay line).
    void StartStaticCountdown(int32_t samples) { staticCountdown.Restart(samples); }
    int GetStaticCountdown() const { return staticCountdown.Left(); }
    // Whether the static countdown still runs under the rule.
    bool StaticCountdownRunning(CountdownRule rule = {}) const { return staticCountdown.Running(rule); }

    // [any] Values to other modules: from a block, or from the GUI side while
    // no block runs (the graph opening).
    void PostPinData(timestamp_t time, int32_t pinIndex, int32_t datatype, const void* bytes, int32_t count,
                     const void* bytes2 = nullptr, int32_t count2 = 0);
    static void SendPlugData(timestamp_t time, UPlug* output, int32_t count, const void* bytes);
    static void SendPlugValue(timestamp_t time, UPlug* output);
    void TransmitChangedOutputs();
    // [any] Posts a UET_CALL_FUNCTION event to this module (from a block, or
    // while the graph opens).
    void PostFunctionEvent(timestamp_t time, ug_func function);
    // The same, ahead of the other events of its time
    // (EventProcessor::AddEventAhead).
    void PostFunctionEventAhead(timestamp_t time, ug_func function);
    // [audio] Drops the pending UET_CALL_FUNCTION events of `function`.
    void CancelFunctionEvents(ug_func function);
    // [audio] Writes a pin value event into the bound member.
    void ApplyPinValueEvent(const WirebloomEvent* event);

    // [gui] A notification for this module's OnUiNotify on the audio
    // thread.
    void PostUiNotify(int32_t code, int32_t value);
    // [any] Asks the document module to refresh ("refr"), once until it has
    // done so: from a block, or from the GUI side while the graph opens.
    void RequestGuiRefresh();
    // [audio] Whether the refresh asked for is still waiting for the GUI side.
    bool GuiRefreshPending() const;
    // [any] "module name : text" in a message box on the GUI side: from a
    // block, or while the graph opens (players open their files there).
    void ShowMessage(const CString& text, int32_t boxFlags = 0);
    // [any] The same with the text in pieces, written as they are: no
    // allocation on the audio thread once the module has its document twin.
    void ShowMessage(std::initializer_list<std::u16string_view> pieces, int32_t boxFlags = 0);
    // [any] The document module's title as the graph was built, else the
    // class name.
    CString GetModuleName() const;

    // Shared tables (while modules open): the application's table of that
    // name; a key other than the one it was filled for (normally the sample
    // rate; -1 for tables that do not depend on it) clears its filled mark.
    void GetSharedLookupTable(const CString& name, ULookup** table, int32_t key);
    void GetSharedIntegerLookupTable(const CString& name, ULookup_Integer** table, int32_t key);
    // The shared windowed-sinc interpolation table; its first float.
    float* GetSincInterpolationTable();

    // Process functions every module may select.
    void DoNothing(int offset, int count) noexcept;
    // Sleeps as soon as no event is pending.
    void SleepWhenIdle(int offset, int count) noexcept;
    void SleepIfIdle();
    // Counts the static countdown down by `count`; when it has run out the
    // module switches to SleepWhenIdle, if the rule lets it sleep. Returns
    // true while it must still write.
    bool CountdownStatic(int count, CountdownRule rule = {});

    // Settling, for a module whose state keeps moving after its inputs have
    // gone constant (a filter ringing out). The module names its settle test,
    // the process function that holds the settled outputs and the outputs
    // that report ST_STOP when it sleeps; the base keeps the re-checks, the
    // static countdown and the sleep. Set up at construction; the rest runs on
    // the audio thread.
    using SettleOptions = ::SettleOptions;
    // `test` is true once the state holds still (it may snap the state to the
    // value it holds). A null `hold` sleeps as soon as the test passes.
    template <typename T>
    void WatchSettling(bool (T::*test)(), std::type_identity_t<void (T::*)(int, int) noexcept> hold,
                       std::initializer_list<int> outputs, SettleOptions options = {}) {
        settle_.test = static_cast<settle_test_ptr>(test);
        settle_.hold = hold ? static_cast<process_func_ptr>(hold) : nullptr;
        assert(outputs.size() <= std::size(settle_.outputs));
        settle_.outputCount = 0;
        for (int pin : outputs)
            settle_.outputs[settle_.outputCount++] = pin;
        settle_.options = options;
    }
    // An input changed: a settled module starts checking again, at once
    // (`delay` 0) or `delay` samples from now, and then each period.
    void Unsettle(uint32_t delay = 0);
    bool IsSettled() const { return settle_.settled; }
    // The watched check (posted as a function event): runs the settle test;
    // when it passes the hold function writes the outputs for the static
    // countdown, else the check comes again after one period.
    void CheckSettling();
    // In the settle test: the next check comes `samples` from now instead of
    // after the period (once).
    void RecheckSettlingAfter(uint32_t samples) { settle_.nextDelay = samples; }
    // In the hold function: counts the static countdown down by `count`; when
    // it is used up the module sleeps and the watched outputs report ST_STOP.
    void CountdownSettled(int count);

    // The one way to change the process function: every change, from
    // whichever function the module was running, clears the batched form and
    // the batch kept for its clones (LaneRunCache), so no batch runs a clone
    // whose process function has changed since the batch was checked.
    void SetProcessFunction(process_func_ptr function) {
        processFunction_ = function;
        laneFunction_ = nullptr;
        MarkLaneRunStale();
    }
    template <typename T>
    void SetProcessFunction(void (T::*function)(int, int) noexcept) {
        SetProcessFunction(static_cast<process_func_ptr>(function));
    }
    // A process function with its batched form, which the engine uses
    // while this stays the module's process function. T is the module's own
    // class, which registers as one that offers lanes (LaneCapableClasses).
    template <typename T>
    void SetProcessFunction(void (T::*function)(int, int) noexcept, lane_func_ptr lanes) {
        static_assert(!std::is_same_v<T, ug_base>, "name a function of the module's own class");
        static_cast<void>(&LaneCapableClasses::Mark<T>::registered);
        SetProcessFunction(function);
        laneFunction_ = lanes;
        laneFunctionFor_ = processFunction_;
    }
    process_func_ptr GetProcessFunction() const { return processFunction_; }
    // The batched form of the current process function, or null when it has
    // none.
    lane_func_ptr GetLaneFunction() const { return laneFunctionFor_ == processFunction_ ? laneFunction_ : nullptr; }

protected:
    int32_t voiceNumber = -1;
    std::vector<UPlug*> plugs;
    ug_container* container = nullptr;

private:
    // Written only by SetProcessFunction. A batch reads the three from
    // every clone it looks at, so they share a cache line or two rather
    // than spreading over the object.
    process_func_ptr processFunction_ = &ug_base::DoNothing;
    lane_func_ptr laneFunction_ = nullptr;
    process_func_ptr laneFunctionFor_ = nullptr;
    // This clone's place in its run (LaneRunCache::lanes) when the run was
    // last read from the list.
    int laneIndex_ = 0;

protected:
    ug_base* clonedFrom;
    ug_base* nextClone = nullptr;
    StaticCountdown staticCountdown;
    DocumentTwin* documentModule = nullptr;

private:
    CString moduleName_; // the document module's title, copied by SetDocumentModule
    // The document module's refresh mark, taken by SetDocumentModule so that
    // the audio thread never reaches into the document object: the audio
    // thread sets it when it asks for a refresh, the GUI side clears it when
    // it has refreshed. Shared by the clones of a module.
    std::atomic<bool>* refreshMark_ = nullptr;
    // The document module as an archive object, taken by SetDocumentModule:
    // the step sequencer's and envelope's DSP read their editor's data
    // through it on the audio thread without a call into the document module.
    CObject* documentObject_ = nullptr;
    void ApplyPlugValueMessage(my_input_stream& stream);
    // Whether the module can run `count` samples in a lane: it has a
    // batched form of its process function and no event falls inside them.
    bool LaneReady(int count) const;
    // Whether `clone` can run `count` samples in one batch with this one:
    // it is ready and runs the same process function and batched form.
    bool JoinsBatch(const ug_base& clone, int count) const;
    // Whether every one of the n clones still joins the batch of lanes[0]
    // (a debug check of a kept batch).
    bool BatchHolds(const ug_base* const* lanes, int n, int count) const;

    void ReportSettledOutputs(timestamp_t time);

    // The run of this module's clones side by side in the active list (at
    // most kMaxBatchLanes), valid while the list's version is the same. A
    // batch then reads its candidates from one array instead of following
    // each clone's link to the next. Made for the module that is cloned, on
    // the GUI thread while voices are built; then written and read only by
    // the audio thread (RunLanes of any of its clones).
    //
    // It also keeps what the last full check found: the `batch` clones from
    // lanes[first] on could run together, and each of them had at least
    // `freeSamples` samples after that span before its first event. While no
    // clone of the module has taken an event or changed its process function
    // since (EventProcessor::MarkLaneRunStale clears `checked`) and the list
    // is the same, the same clones are ready for any span that fits in those
    // samples, so a sub-block reads no clone but to run it. Every clone holds
    // the cache, so it outlives each clone that marks it.
    struct LaneRunCache {
        uint64_t listVersion = 0;
        int count = 0;
        int first = 0;
        int batch = 0;
        timestamp_t freeSamples = 0;
        bool checked = false;
        ug_base* lanes[kMaxBatchLanes] = {};
    };
    std::shared_ptr<LaneRunCache> laneRuns_;
    // Reads the run around this clone from the list.
    void ReadLaneRun(LaneRunCache& run, uint64_t version);
    // The clones that can run `count` samples in lanes from this one on,
    // read from each clone; keeps the result in `run`.
    int CheckLaneRun(LaneRunCache& run, int count) const;

    using settle_test_ptr = bool (ug_base::*)();
    struct SettleWatch {
        settle_test_ptr test = nullptr;
        process_func_ptr hold = nullptr;
        int outputs[4] = {};
        int outputCount = 0;
        SettleOptions options;
        uint32_t nextDelay = 0;
        bool settled = true;
    };
    SettleWatch settle_;
};

template <typename T>
const bool LaneCapableClasses::Mark<T>::registered = LaneCapableClasses::Add([](const ug_base& module) {
    return dynamic_cast<const T*>(&module) != nullptr;
});

// Runs a batched process function of one group over the batch, in groups of
// the engine's width (at most 8), in lane order.
template <lane_group_func_ptr Group>
void RunInLaneGroups(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept {
    const int w = width < 8 ? width : 8;
    for (int first = 0; first < laneCount; first += w) {
        const int n = laneCount - first < w ? laneCount - first : w;
        Group(lanes + first, n, offset, count);
    }
}
