/*
 * Feeds the graph's audio and MIDI to a hosted VST 2 effect and puts the results back on the
 * output plugs. Open collects the graph's sample pointers and starts the effect, and
 * ChooseProcessPath installs one of five process functions. RunSubBlock first moves due MIDI into
 * a byte ring, or turns it into automation events, then lets the base run go ahead; the processing
 * functions drain that ring into a VST event list and go through CallPlugin. A fault noticed after
 * a call swaps in ProcessSilence. Controller changes take a separate route through HandleEvent to
 * the parameters.
 */
#include "hosting/ug_vst_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/vst_parameters.h"
#include "hosting/vst_plugin_host.h"
#include "parameters/dsp_patch_parameter.h"

namespace {
// The OnUiNotify code that asks for a new automation map; other codes go on to ug_base.
constexpr int32_t kNotifyRebuildAutomation = 8;
// Room for MIDI between RunSubBlock, which writes it, and BuildVstEvents or ProcessSilence, which
// read it out. A message whose write fails is dropped and the overflow text shown.
constexpr int32_t kRingBytes = 1024;
// The furthest ahead of its call, 1048576 samples, that an outgoing plug-in event can be stamped.
constexpr int32_t kMaxEventDelta = 1 << 20;

} // namespace

ug_vst_plugin::ug_vst_plugin() : ring_(kRingBytes) {}

ug_vst_plugin::~ug_vst_plugin() = default;

void ug_vst_plugin::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// ---- Open and close -----------------------------------------------------------------

int ug_vst_plugin::Open() {
    ug_base::Open();
    // Emptied first, since a second Open would otherwise append to the earlier pointers.
    graphInputs_.clear();
    graphOutputs_.clear();
    const int plugCount = GetPlugCount();
    // The first three plugs and the last four are fixed; the signal plugs lie between them,
    // however many there are. With the nine pins of the table the loop visits 3 and 4, and the fix
    // plugs recorded below come out as 5 and 6, as in the enum.
    for (int i = 3; i <= plugCount - 5; ++i) {
        UPlug* plug = GetPlug(i);
        if (plug->GetDatatype() != DT_AUDIO)
            continue;
        (plug->GetDirection() == 0 ? graphInputs_ : graphOutputs_).push_back(plug->GetSamplePtr());
    }
    inputCount_ = static_cast<int>(graphInputs_.size());
    outputCount_ = static_cast<int>(graphOutputs_.size());
    // Needs both channel counts, so it comes after the plug loop.
    MakeOwnBuffers();
    outputBlocks_.assign(static_cast<size_t>(outputCount_), {});
    dataAlignmentPlug_ = plugCount - 3;
    replacingFixPlug_ = plugCount - 4;
    inputFill_ = 0;
    // Reset before StartPlugin reaches ChooseProcessPath, so that a start on the re-blocked path
    // counts as entering it and begins a new block grid.
    reblocked_ = false;
    nonFiniteCalls_ = 0;
    nonFiniteTotal_ = 0;
    // A rebuild of the map runs on the audio thread: each controller's list
    // has room for every parameter (one parameter enters a list at most
    // once), so a rebuild never allocates.
    const size_t parameters = owner_ ? static_cast<size_t>(std::max(owner_->GetParameterCount(), 0)) : 0;
    for (auto& list : automation_)
        list.reserve(parameters);
    const CString prefix = GetModuleName() + u" : ";
    faultText_ = prefix + u"The VST plug-in failed while processing and was stopped.";
    nonFiniteText_ = prefix +
                     u"The VST plug-in put out values that are not numbers (NaN or infinite) twice in a "
                     u"row and was stopped.";
    midiOverflowText_ = prefix +
                        u"More MIDI arrived for the VST plug-in at once than it can be given; the rest "
                        u"was dropped.";
    StartPlugin();
    BuildAutomationMap();
    return 0;
}

// Rebuilds the buffers on each Open. The raw pointers handed to the plug-in stay valid while the
// vectors grow, because each block is owned through a unique_ptr and does not move.
void ug_vst_plugin::MakeOwnBuffers() {
    // At least the host block and the block the plug-in is told, whatever
    // span a call covers.
    const int hostBlock = AudioMaster() ? AudioMaster()->GetHostBlockSize() : 0;
    bufferLength_ = std::max(hostBlock, AnnouncedBlockSize());
    auto make = [this](std::vector<std::unique_ptr<USampBlock>>& own, std::vector<float*>& pointers, int count) {
        own.clear();
        pointers.clear();
        for (int i = 0; i < count; ++i) {
            own.push_back(std::make_unique<USampBlock>(bufferLength_));
            pointers.push_back(own.back()->GetBlock());
        }
    };
    make(ownInputs_, pluginInputs_, inputCount_);
    make(ownOutputs_, pluginOutputs_, outputCount_);
}

int ug_vst_plugin::AnnouncedBlockSize() const {
    // The sub-block is the most a call asks for; plug-ins that work in
    // steps of 8 samples and more (some assert it) get it rounded up to a
    // whole number of the re-blocked path's 32-sample blocks.
    const int subBlock = AudioMaster() ? AudioMaster()->GetSubBlockSize() : kBlock;
    // Rounds up: a sub-block of 100 gives (100 + 31) / 32 * 32 = 128, and 96 stays 96. A size
    // below 1 counts as 1 and gives 32.
    return (std::max(subBlock, 1) + kBlock - 1) / kBlock * kBlock;
}

// Without a loaded plug-in, as in a voice copy, just the output states and the process path are
// set.
void ug_vst_plugin::StartPlugin() {
    if (host_ && host_->IsLoaded()) {
        const float rate = GetSampleRate();
        const int32_t block = AnnouncedBlockSize();
        host_->SetSampleRate(rate);
        host_->SetBlockSize(block);
        host_->Resume();
        host_->SetSampleRate(rate);
        host_->SetBlockSize(block);
    }
    // The audio outputs are announced as running even when the module will be silent.
    for (int i = 3; i <= GetPlugCount() - 5; ++i) {
        UPlug* plug = GetPlug(i);
        if (plug->GetDatatype() == DT_AUDIO && plug->GetDirection() == 1)
            plug->TransmitState(GetClock(), ST_RUN);
    }
    ChooseProcessPath();
}

// Suspends the plug-in but leaves it loaded; StartPlugin resumes it at the next Open.
int ug_vst_plugin::Close() {
    if (host_ && host_->IsLoaded())
        host_->Suspend();
    return ug_base::Close();
}

// Picks the process function from the plug-in's abilities and the two fix pins. Runs at start and
// again when either pin changes, so it can happen in the middle of a re-blocked block.
void ug_vst_plugin::ChooseProcessPath() {
    AEffect* effect = host_ ? host_->Effect() : nullptr;
    if (effect == nullptr) {
        reblocked_ = false;
        SetProcessFunction(&ug_vst_plugin::ProcessSilence);
        return;
    }
    // Replacing needs the plug-in's own claim, a function pointer and the fix pin off; otherwise
    // the accumulating call is used, if there is one.
    const bool replacing = host_->CanReplacing() && !replacingFix_ && effect->processReplacing != nullptr;
    if (!replacing && effect->process == nullptr) {
        reblocked_ = false;
        SetProcessFunction(&ug_vst_plugin::ProcessSilence);
        return;
    }
    if (!dataAlignment_) {
        // Leaving the re-blocked path is recorded, so that a later return starts with silence and
        // not with old output.
        reblocked_ = false;
        SetProcessFunction(replacing ? &ug_vst_plugin::ProcessDirectReplacing
                                     : &ug_vst_plugin::ProcessDirectAccumulating);
        return;
    }
    SetProcessFunction(replacing ? &ug_vst_plugin::ProcessReblockedReplacing
                                 : &ug_vst_plugin::ProcessReblockedAccumulating);
    // A switch between replacing and accumulating while already re-blocked skips this, keeping the
    // partly filled block and the delayed output intact.
    if (!reblocked_) {
        // Entering the re-blocked path: a new block grid starts here, and the
        // first block's worth of output is silence.
        reblocked_ = true;
        inputFill_ = 0;
        for (auto& block : outputBlocks_)
            block.fill(0.0f);
    }
}

void ug_vst_plugin::OnPlugStateChange(timestamp_t /*time*/, connector* firstConnector, state_type /*state*/) {
    if (firstConnector == nullptr)
        return;
    // Compared with the positions recorded in Open, not the Pin enum, because the number of signal
    // plugs shifts the fix plugs.
    const int index = firstConnector->to->GetIndex();
    if (index == dataAlignmentPlug_ || index == replacingFixPlug_)
        ChooseProcessPath();
}

void ug_vst_plugin::OnUiNotify(int32_t code, int32_t value) {
    if (code == kNotifyRebuildAutomation)
        BuildAutomationMap();
    else
        ug_base::OnUiNotify(code, value);
}

// ---- MIDI in ------------------------------------------------------------------------

bool ug_vst_plugin::PassesChannel(uint8_t status) const {
    // Channel -1 lets everything through. Statuses from 0xF0 up carry no channel; for the rest the
    // low four bits are the channel, so 0x93 passes when channel_ is 3.
    return channel_ == -1 || status >= 0xF0 || (status & 0x0F) == channel_;
}

void ug_vst_plugin::RunSubBlock(int offset, int count) noexcept {
    // Every MIDI event due in this run is taken now, so none is left for the
    // base run, which would drop it; on the re-blocked path the stamps decide
    // the block. MIDI keeps its place beside the audio of the same time on
    // both paths (the re-blocked path delays both by one block).
    const timestamp_t end = GetClock() + static_cast<uint32_t>(count);
    if (midiAutomation_) {
        // Turns control changes that drive a parameter into automation events. Once converted they
        // are no longer UET_EVENT_MIDI, so the second loop leaves them in the list and the plug-in
        // does not get them as MIDI. Controllers with an empty list stay MIDI.
        for (WirebloomEvent* e = EventProcessor::events_.Tail(); e;) {
            // The neighbour is fetched first, because Insert may put the event elsewhere in the
            // list.
            WirebloomEvent* previous = EventList::Prev(e);
            const uint8_t* bytes = e->Data();
            if (e->eventType == UET_EVENT_MIDI && e->timeStamp < end && e->parm2 >= 3 && e->parm2 <= 4 &&
                bytes[0] >= 0xB0 && bytes[0] <= 0xBF && PassesChannel(bytes[0]) && bytes[1] < 128 &&
                !automation_[bytes[1]].empty()) {
                EventProcessor::events_.Unlink(e);
                // Both data bytes are taken out before the event's fields are reused; until then
                // parm2 holds the message size.
                const int32_t controller = bytes[1];
                const int32_t value = bytes[2];
                e->eventType = UET_VST_AUTOMATION;
                e->parm1 = controller;
                e->parm2 = value;
                Insert(e);
            }
            e = previous;
        }
    }
    for (WirebloomEvent* e = EventProcessor::events_.Head(); e;) {
        WirebloomEvent* next = EventList::Next(e);
        if (e->eventType == UET_EVENT_MIDI && e->timeStamp < end) {
            EventProcessor::events_.Unlink(e);
            const uint8_t* bytes = e->Data();
            const int32_t size = e->parm2;
            // Messages longer than 4 bytes and sysex skip the channel test. The stamp is stored as
            // its low 32 bits, which BuildVstEvents widens again.
            if (size > 0 && bytes != nullptr && (size > 4 || bytes[0] == 0xF0 || PassesChannel(bytes[0])) &&
                !ring_.Write(static_cast<int32_t>(e->timeStamp), bytes, size))
                ReportOnce(midiOverflowReported_, midiOverflowText_);
            // Deleted whether it was written, filtered out or dropped.
            DeleteEvent(e);
        }
        e = next;
    }
    ug_base::RunSubBlock(offset, count);
}

// Moves the ring's messages stamped before start + count into vstEvents_, replacing the previous
// list. Later ones stay in the ring for a following call, which is how the re-blocked path holds
// MIDI that belongs to the next block.
void ug_vst_plugin::BuildVstEvents(timestamp_t start, int count) {
    vstEvents_.Clear();
    const timestamp_t end = start + static_cast<timestamp_t>(count);
    while (!ring_.IsEmpty() && WidenTime(static_cast<uint32_t>(ring_.PeekTime()), start) < end) {
        int32_t time = 0;
        const uint8_t* first = nullptr;
        const uint8_t* second = nullptr;
        int32_t firstCount = 0;
        int32_t secondCount = 0;
        ring_.Read(time, first, firstCount, second, secondCount);
        // The offset within the call, with late events moved to its first sample: for a start of
        // 1000, a stamp of 1010 gives 10 and one of 990 gives 0.
        const auto delta = static_cast<int32_t>(
            std::max<int64_t>(0, static_cast<int64_t>(WidenTime(static_cast<uint32_t>(time), start) - start)));
        const uint8_t* bytes = first;
        int32_t size = firstCount;
        if (secondCount > 0) {
            // A message that wraps around the ring is joined here.
            size = std::min<int32_t>(firstCount + secondCount, static_cast<int32_t>(joining_.size()));
            const int32_t a = std::min(firstCount, size);
            std::memcpy(joining_.data(), first, static_cast<size_t>(a));
            std::memcpy(joining_.data() + a, second, static_cast<size_t>(size - a));
            bytes = joining_.data();
        }
        if (size <= 0)
            continue;
        if (bytes[0] == 0xF0) {
            VstMidiSysexEvent* event = vstEvents_.AddSysexEvent();
            event->deltaFrames = delta;
            event->dumpBytes = size;
            // Just the pointer is stored, so the bytes must stay in place until CallPlugin has
            // handed the list over. The ring is not written between the two, as RunSubBlock does
            // all its writing before the base run.
            event->sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
        } else {
            VstMidiEvent* event = vstEvents_.AddMidiEvent();
            event->deltaFrames = delta;
            const uint8_t data[4] = {bytes[0], size > 1 ? bytes[1] : uint8_t{0xFF}, size > 2 ? bytes[2] : uint8_t{0xFF},
                                     size > 3 ? bytes[3] : uint8_t{0}};
            std::memcpy(event->midiData, data, 4);
        }
    }
}

// ---- Processing ---------------------------------------------------------------------

void ug_vst_plugin::CallPlugin(bool replacing, int count) {
    // Silence past the call's input, and in the whole output (the
    // accumulating call adds to it).
    const auto length = static_cast<size_t>(bufferLength_);
    for (float* in : pluginInputs_)
        std::fill(in + count, in + length, 0.0f);
    for (float* out : pluginOutputs_)
        std::fill(out, out + length, 0.0f);
    // Fetched anew for each call, since the plug-in can go away between calls. The outputs are
    // already silent here, so the caller copies silence.
    AEffect* effect = host_->Effect();
    if (effect == nullptr) {
        // Stopped from the GUI thread, which showed its own message.
        SetProcessFunction(&ug_vst_plugin::ProcessSilence);
        return;
    }
    // Raised before the events are dispatched, so that MIDI a plug-in sends in answer to
    // effProcessEvents is accepted too.
    inPluginCall_.store(true, std::memory_order_relaxed);
    if (vstEvents_.Count() > 0)
        host_->DispatchAudio(effProcessEvents, 0, 0, vstEvents_.GetEvents(), 0.0f);
    try {
        // A host already marked as faulted is not entered; its output stays the silence filled in
        // above.
        if (!host_->IsFaulted()) {
            if (replacing)
                effect->processReplacing(effect, pluginInputs_.data(), pluginOutputs_.data(), count);
            else
                effect->process(effect, pluginInputs_.data(), pluginOutputs_.data(), count);
        }
    } catch (...) {
        // A hosted plug-in's exception stops that plug-in, not the audio thread.
        host_->MarkFaulted();
    }
    inPluginCall_.store(false, std::memory_order_relaxed);
    if (KeepFiniteOutput(count)) {
        nonFiniteCalls_ = 0;
    } else {
        ++nonFiniteTotal_;
        // One bad call is only silenced, and a finite one in between resets the count. The second
        // in a row stops the plug-in, and its specific message goes first: it sets faultReported_,
        // which keeps AfterPluginCall from adding the general one.
        if (++nonFiniteCalls_ >= 2 && !host_->IsFaulted()) {
            host_->MarkFaulted();
            ReportOnce(faultReported_, nonFiniteText_);
        }
    }
    AfterPluginCall();
}

// One bad sample silences every channel of the call. Just the first count samples are checked and
// cleared, as no more are copied out.
bool ug_vst_plugin::KeepFiniteOutput(int count) {
    bool finite = !host_->IsFaulted();
    for (size_t o = 0; finite && o < pluginOutputs_.size(); ++o) {
        const float* out = pluginOutputs_[o];
        finite = std::all_of(out, out + count, [](float v) { return std::isfinite(v); });
    }
    if (!finite) {
        for (float* out : pluginOutputs_)
            std::fill(out, out + count, 0.0f);
    }
    // A plug-in stopped by a throw is not counted as putting out non-finite values.
    return finite || host_->IsFaulted();
}

// Closes each plug-in call: a fault from any source ends in silence here, otherwise waiting GUI
// work leads to a refresh request.
void ug_vst_plugin::AfterPluginCall() {
    if (host_->IsFaulted()) {
        SetProcessFunction(&ug_vst_plugin::ProcessSilence);
        ReportOnce(faultReported_, faultText_);
        return;
    }
    if (owner_ && owner_->TakePendingGuiWork())
        RequestGuiRefresh();
}

void ug_vst_plugin::ReportOnce(bool& reported, const CString& text) {
    // Without an audio master the flag stays unset, so the message can still be shown later.
    if (reported || AudioMaster() == nullptr)
        return;
    reported = true;
    AudioMaster()->SendMessageBox(text, 0);
}

// Runs the plug-in once over exactly the engine's span. The offset applies to the graph's buffers;
// the plug-in's own are used from their start. count must not exceed bufferLength_.
void ug_vst_plugin::ProcessDirect(int offset, int count, bool replacing) {
    BuildVstEvents(GetClock(), count);
    pluginCallTime_ = GetClock();
    for (int i = 0; i < inputCount_; ++i) {
        const float* from = graphInputs_[static_cast<size_t>(i)] + offset;
        std::copy(from, from + count, pluginInputs_[static_cast<size_t>(i)]);
    }
    CallPlugin(replacing, count);
    for (int o = 0; o < outputCount_; ++o) {
        const float* from = pluginOutputs_[static_cast<size_t>(o)];
        std::copy(from, from + count, graphOutputs_[static_cast<size_t>(o)] + offset);
    }
}

void ug_vst_plugin::ProcessReblocked(int offset, int count, bool replacing) {
    // Input sample t of a block goes out at t + kBlock: while a block fills,
    // the output plays the previous block's result at the same positions,
    // so the delay is one block whatever the run lengths.
    timestamp_t base = GetClock() - static_cast<timestamp_t>(inputFill_);
    int done = 0;
    while (done < count) {
        // Takes as much as fits the block or is left in the run. With 20 samples waiting and a run
        // of 30, the first pass takes 12 and calls the plug-in, and the second takes 18, which
        // wait for the next run.
        const int n = std::min(kBlock - inputFill_, count - done);
        for (int i = 0; i < inputCount_; ++i) {
            const float* from = graphInputs_[static_cast<size_t>(i)] + offset + done;
            std::copy(from, from + n, pluginInputs_[static_cast<size_t>(i)] + inputFill_);
        }
        // Must come before the plug-in call below, which overwrites outputBlocks_ with the next
        // result.
        for (int o = 0; o < outputCount_; ++o) {
            const float* from = outputBlocks_[static_cast<size_t>(o)].data() + inputFill_;
            std::copy(from, from + n, graphOutputs_[static_cast<size_t>(o)] + offset + done);
        }
        inputFill_ += n;
        done += n;
        if (inputFill_ == kBlock) {
            BuildVstEvents(base, kBlock);
            // The result starts playing one block after its input, so MIDI the plug-in sends is
            // stamped from there and stays in step with its audio.
            pluginCallTime_ = base + kBlock;
            CallPlugin(replacing, kBlock);
            for (int o = 0; o < outputCount_; ++o) {
                const float* from = pluginOutputs_[static_cast<size_t>(o)];
                std::copy(from, from + kBlock, outputBlocks_[static_cast<size_t>(o)].data());
            }
            inputFill_ = 0;
            base += kBlock;
        }
    }
}

// These four wrappers fix the replacing flag, giving each path the signature SetProcessFunction
// takes.
void ug_vst_plugin::ProcessDirectReplacing(int offset, int count) noexcept { ProcessDirect(offset, count, true); }
void ug_vst_plugin::ProcessDirectAccumulating(int offset, int count) noexcept { ProcessDirect(offset, count, false); }
void ug_vst_plugin::ProcessReblockedReplacing(int offset, int count) noexcept { ProcessReblocked(offset, count, true); }
void ug_vst_plugin::ProcessReblockedAccumulating(int offset, int count) noexcept {
    ProcessReblocked(offset, count, false);
}

// Reads the ring empty and discards it, because RunSubBlock goes on writing MIDI; left alone, the
// ring would fill up and bring the overflow message.
void ug_vst_plugin::ProcessSilence(int offset, int count) noexcept {
    int32_t time;
    const uint8_t* first;
    const uint8_t* second;
    int32_t firstCount;
    int32_t secondCount;
    while (!ring_.IsEmpty())
        ring_.Read(time, first, firstCount, second, secondCount);
    for (float* out : graphOutputs_)
        std::fill(out + offset, out + offset + count, 0.0f);
}

// ---- The plug-in's host calls -------------------------------------------------------

void ug_vst_plugin::SendPluginMidi(const VstEvents* events) {
    // Only MIDI sent from inside our processing call: the output belongs to
    // the audio thread. An offset counts from the time the call's first
    // output sample leaves the module.
    if (events == nullptr || !inPluginCall_.load(std::memory_order_relaxed))
        return;
    // A negative event count makes the loop run zero times.
    const int32_t count = std::min(events->numEvents, kMaxEventsFromPlugin);
    for (int32_t i = 0; i < count; ++i) {
        // The plug-in's pointer array runs past the two slots the record declares.
        const VstEvent* event = (&events->events[0])[i];
        if (event == nullptr)
            continue;
        // A negative offset counts as 0.
        const timestamp_t time =
            pluginCallTime_ + static_cast<uint32_t>(std::clamp(event->deltaFrames, 0, kMaxEventDelta));
        if (event->type == kVstMidiType) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            // Status goes in the lowest byte: 0x90 0x3C 0x64 is packed as 0x643C90.
            const int32_t packed = static_cast<uint8_t>(midi->midiData[0]) |
                                   (static_cast<uint8_t>(midi->midiData[1]) << 8) |
                                   (static_cast<uint8_t>(midi->midiData[2]) << 16);
            midiOut_.Send(time, packed);
        } else if (event->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            // Sysex that is empty or larger than the limit is skipped whole, not shortened.
            if (sysex->sysexDump != nullptr && sysex->dumpBytes > 0 && sysex->dumpBytes <= kMaxSysexFromPlugin)
                midiOut_.SendBytes(time, sysex->sysexDump, sysex->dumpBytes);
        }
    }
}

VstTimeInfo* ug_vst_plugin::GetTimeInfo(int32_t filter) {
    // The master's time record is the audio thread's.
    if (!inPluginCall_.load(std::memory_order_relaxed) || AudioMaster() == nullptr)
        return nullptr;
    return AudioMaster()->SubBlockTimeInfo(filter);
}

// On the GUI side (a plug-in resumed, idled or edited there) the application
// sends the request, with a copy of the record, once the GUI-side locks are let go.
int32_t ug_vst_plugin::ForwardSetTime(void* time) {
    if (AudioMaster() == nullptr)
        return 0;
    return static_cast<int32_t>(AudioMaster()->CallHost(audioMasterSetTime, 0, 0, time, 0.0f));
}

// ---- MIDI automation ----------------------------------------------------------------

void ug_vst_plugin::BuildAutomationMap() {
    for (auto& list : automation_)
        list.clear();
    if (owner_ == nullptr)
        return;
    // Walks from the last parameter to the first, so each list holds higher indices first.
    for (int32_t i = owner_->GetParameterCount() - 1; i >= 0; --i) {
        parameter_vst* parameter = owner_->ParameterAt(i);
        if (parameter == nullptr)
            continue;
        const int32_t id = parameter->GetControllerId();
        int c = -1;
        switch (ControllerTypeOf(id)) {
        case kControllerCC: c = id & 0xFF; break;
        // RPN and NRPN parameters are filed under the controller that selects the number's upper
        // half; the lower half and data entry are added below.
        case kControllerRPN: c = 101; break;
        case kControllerNRPN: c = 99; break;
        default: break;
        }
        // The mask lets through values up to 255, but there are just 128 lists.
        if (c < 0 || c >= 128)
            continue;
        automation_[static_cast<size_t>(c)].push_back(parameter);
        // Controllers 0 to 31 have their fine half 32 higher, so a parameter on controller 7 is
        // also listed under 39.
        if (c < 32)
            automation_[static_cast<size_t>(c + 32)].push_back(parameter);
        // The selecting controllers (98 to 101) need a non-empty list, or RunSubBlock would leave
        // them as MIDI and ApplyAutomation would not learn the selected number. Controllers 6 and
        // 38 then carry the value's coarse and fine halves.
        if (c == 99 || c == 101) {
            automation_[static_cast<size_t>(c - 1)].push_back(parameter);
            automation_[6].push_back(parameter);
            automation_[38].push_back(parameter);
        }
    }
}

// Takes the events RunSubBlock converted; parm1 is the controller and parm2 its value.
void ug_vst_plugin::HandleEvent(WirebloomEvent* event) {
    if (event->eventType == UET_VST_AUTOMATION)
        ApplyAutomation(event->parm1, event->parm2);
    else
        ug_base::HandleEvent(event);
}

// Controllers 98 to 101 just update the selected number; others set the parameters listed for
// them. Selecting an RPN cancels the NRPN and the reverse, so data entry reaches one kind at a
// time. 0xFFFF means none selected, as two 7-bit halves reach at most 0x3FFF.
void ug_vst_plugin::ApplyAutomation(int k, int v) {
    switch (k) {
    case 98:
        nrpn_ = static_cast<uint16_t>((nrpn_ & 0x3F80) | v);
        rpn_ = 0xFFFF;
        return;
    case 99:
        // Replaces the upper seven bits and keeps the lower: controller 99 with 2, then 98 with 5,
        // selects 2 * 128 + 5 = 261.
        nrpn_ = static_cast<uint16_t>((nrpn_ & 0x7F) | (v << 7));
        rpn_ = 0xFFFF;
        return;
    case 100:
        rpn_ = static_cast<uint16_t>((rpn_ & 0x3F80) | v);
        nrpn_ = 0xFFFF;
        return;
    case 101:
        rpn_ = static_cast<uint16_t>((rpn_ & 0x7F) | (v << 7));
        nrpn_ = 0xFFFF;
        return;
    default: break;
    }
    if (k < 0 || k >= 128)
        return;
    // A list holds candidates, not matches: the one for controller 6 has every RPN and NRPN
    // parameter, and the number test picks out those selected now.
    for (parameter_vst* parameter : automation_[static_cast<size_t>(k)]) {
        const int32_t id = parameter->GetControllerId();
        const int32_t type = ControllerTypeOf(id);
        const auto number = static_cast<uint16_t>(id & 0xFFFF);
        int c = -1;
        if (type == kControllerCC)
            c = id & 0xFF;
        else if ((type == kControllerRPN && number == rpn_) || (type == kControllerNRPN && number == nrpn_))
            c = 6;
        bool matched = false;
        // The parameter's own controller sets the coarse half and the one 32 above it the fine
        // half. Value 39 on the list thus sets the fine half for a parameter on 7 but the coarse
        // half for one on 39.
        if (c >= 0 && k == c) {
            parameter->ControllerValue().SetMsb(v);
            matched = true;
        } else if (c >= 0 && c < 32 && k == c + 32) {
            parameter->ControllerValue().SetLsb(v);
            matched = true;
        }
        if (matched) {
            // Sent after either half, so a coarse and fine pair reaches the plug-in as two
            // changes.
            parameter->SendToPlugin();
            RequestGuiRefresh();
        }
    }
}
