// Block processing, host MIDI, suspend, resume and the stream settings.
#include <algorithm>
#include <cstring>

#include "core/ccontainer.h"
#include "engine/midi_ring_buffer.h"
#include "engine/path_latency.h"
#include "engine/wb_audio_master.h"
#include "gui/gui_side_lock.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/ug_vst_io.h"
#include "shell/wb_vst.h"
#include "platform/threads/thread_role.h"

namespace {

// All Notes Off on channel 1: status, then the two data bytes.
constexpr int32_t kAllNotesOff = 0xB0 | (0x7B << 8);

} // namespace

// ---- processing ------------------------------------------------------------------

int32_t WbVst::processEvents(VstEvents* events) {
    WB_AUDIO_THREAD();
    ThreadRoleScope role(ThreadRole::Audio);
    GuiSideLock::MarkAudioThread();
    hostEvents_.Store(events);
    return 1;
}

void WbVst::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    WB_AUDIO_THREAD();
    DoProcess(inputs, outputs, sampleFrames, true);
}

void WbVst::process(float** inputs, float** outputs, int32_t sampleFrames) {
    WB_AUDIO_THREAD();
    DoProcess(inputs, outputs, sampleFrames, false);
}

void WbVst::DoProcess(float** inputs, float** outputs, int32_t sampleFrames, bool replacing) {
    // busy is raised before active is read, and resume and suspend clear
    // active before they read busy (both sequentially consistent), so either
    // this call sees the effect inactive or they see it busy.
    ThreadRoleScope role(ThreadRole::Audio);
    GuiSideLock::MarkAudioThread();
    busy_.store(true);
    // Lowered on every way out, so that suspend, resume and close never wait
    // for a call that left by an exception.
    struct BusyScope {
        std::atomic<bool>& busy;
        ~BusyScope() { busy.store(false); }
    } scope{busy_};
    // The engine is looked at only once the effect is known to be active:
    // while it is not, the GUI thread may stop it ("refr").
    WbAudioMaster* engine = active_.load() ? app_.GetEngine() : nullptr;
    if (engine == nullptr) {
        // Nothing plays: the replacing call hands back silence, the
        // accumulating one adds nothing to what the host's buffers hold.
        if (replacing)
            WriteSilence(outputs, sampleFrames);
        return;
    }
    replacing_.store(replacing, std::memory_order_relaxed);
    if (outModule_ != nullptr)
        outModule_->SetHostBuffers(outputs);
    if (inModule_ != nullptr)
        inModule_->SetHostBuffers(inputs);
    // A resume that gave up while the previous block ran ends here, now that
    // the block is over: the graph hears All Notes Off as after any resume.
    if (resumeNotesOffPending_.exchange(false) && inModule_ != nullptr)
        inModule_->MidiOut().Send(engine->SampleClock(), kAllNotesOff);
    PassHostEvents();
    engine->ProcessBlock(sampleFrames);
    processedFrames_.fetch_add(sampleFrames);
    hostEvents_.Clear();
    if (outModule_ != nullptr && !outModule_->MidiRing().IsEmpty()) {
        const timestamp_t end = engine->SampleClock();
        SendMidiToHost(outModule_->MidiRing(), end - static_cast<uint32_t>(sampleFrames), sampleFrames);
        sendVstEventsToHost(outgoing_.GetEvents());
    }
}

void WbVst::WriteSilence(float** outputs, int32_t sampleFrames) const {
    if (outputs == nullptr || sampleFrames <= 0)
        return;
    for (int32_t channel = 0; channel < cEffect.numOutputs; ++channel) {
        if (float* samples = outputs[channel])
            std::fill_n(samples, sampleFrames, 0.0f);
    }
}

void WbVst::PassHostEvents() {
    WB_AUDIO_THREAD();
    const int32_t count = hostEvents_.Count();
    if (inModule_ == nullptr || count == 0)
        return;
    const timestamp_t blockStart = app_.GetEngine()->SampleClock();
    const midi_output& midi = inModule_->MidiOut();
    for (int32_t i = 0; i < count; ++i) {
        const HostEventQueue::Event& event = hostEvents_.At(i);
        const timestamp_t time = blockStart + static_cast<uint32_t>(event.deltaFrames);
        if (event.length == 0)
            midi.Send(time, event.packed);
        else
            midi.SendBytes(time, event.sysex, event.length);
    }
}

void WbVst::SendMidiToHost(MidiRingBuffer& ring, timestamp_t blockStart, int32_t blockLength) {
    WB_AUDIO_THREAD();
    outgoing_.Clear();
    // Messages that wrap in the ring are joined here one after the other; the
    // bytes read in one pass never exceed the ring, so every one fits.
    int32_t joinUsed = 0;
    while (!ring.IsEmpty()) {
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(ring.PeekTime()) - blockStart);
        if (d >= blockLength)
            break;
        int32_t time = 0;
        const uint8_t* first = nullptr;
        const uint8_t* second = nullptr;
        int32_t firstCount = 0;
        int32_t secondCount = 0;
        ring.Read(time, first, firstCount, second, secondCount);
        const uint8_t* bytes = first;
        int32_t length = firstCount;
        if (secondCount > 0) {
            const int32_t total = firstCount + secondCount;
            if (total > kJoinBufferSize - joinUsed)
                continue; // cannot happen with a ring no larger than the buffer
            unsigned char* joined = joinBuffer_ + joinUsed;
            std::memcpy(joined, first, static_cast<size_t>(firstCount));
            std::memcpy(joined + firstCount, second, static_cast<size_t>(secondCount));
            joinUsed += total;
            bytes = joined;
            length = total;
        }
        if (length <= 0 || bytes == nullptr)
            continue;
        const int32_t delta = std::max(d, 0);
        if (bytes[0] == 0xF0) {
            VstMidiSysexEvent* event = outgoing_.AddSysexEvent();
            event->deltaFrames = delta;
            event->dumpBytes = length;
            event->sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
        } else {
            VstMidiEvent* event = outgoing_.AddMidiEvent();
            event->deltaFrames = delta;
            const char preset[4] = {0, static_cast<char>(0xFF), static_cast<char>(0xFF), 0};
            std::memcpy(event->midiData, preset, 4);
            std::memcpy(event->midiData, bytes, static_cast<size_t>(std::min(length, 4)));
        }
    }
}

// ---- stream settings -------------------------------------------------------------

void WbVst::setSampleRate(float rate) {
    WB_GUI_THREAD();
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    restart_ = true;
}

void WbVst::setBlockSize(int32_t size) {
    WB_GUI_THREAD();
    if (size == blockSize)
        return;
    blockSize = size;
    restart_ = true;
}

bool WbVst::WaitForBlock(uint32_t pollMs, uint32_t limitMs, const char16_t* timeoutText) {
    const uint32_t start = GetTickCount();
    while (busy_.load()) {
        if (GetTickCount() - start >= limitMs) {
            ShowMessageBox(timeoutText, MB_ICONERROR);
            return false;
        }
        Sleep(pollMs);
    }
    return true;
}

void WbVst::resume() {
    WB_GUI_THREAD();
    const bool wasActive = active_.exchange(false);
    if (!WaitForBlock(kResumePollMs, kResumeWaitMs, u"Timeout during resume()")) {
        ResumeAroundRunningBlock(wasActive);
        return;
    }
    resumeNotesOffPending_.store(false);
    if (restart_) {
        app_.CloseAndStopEngine();
        restart_ = false;
    }
    app_.SetSampleRate(sampleRate);
    hostEvents_.Clear();
    if (root_ != nullptr && root_->FindMidiInPlug() != nullptr)
        wantEvents(1);
    needIdle();
    CWirebloomDocVST* document = app_.GetDocument();
    if (document == nullptr || document->GetTopContainer() == nullptr)
        return;
    app_.StartEngine(document->GetTopContainer());
    WbAudioMaster* engine = app_.GetEngine();
    if (engine == nullptr)
        return;
    // Hosts read the delay after resume: modules that process in blocks of
    // their own (a hosted plug-in on its re-blocked path) delay the output.
    setInitialDelay(outModule_ != nullptr ? PathLatency(*outModule_) : 0);
    ApplyPendingProgram();
    if (inModule_ != nullptr)
        inModule_->MidiOut().Send(engine->SampleClock(), kAllNotesOff);
    replacing_.store(true);
    active_.store(true);
}

void WbVst::ResumeAroundRunningBlock(bool wasActive) {
    // The engine of the running block must stay as it is: no rebuild (a new
    // rate or block size waits for the next resume) and no new graph. An
    // engine that exists runs on; its All Notes Off goes out at the start of
    // the next processing call, which begins only after this block has ended.
    WbAudioMaster* engine = app_.GetEngine();
    if (engine == nullptr) {
        active_.store(wasActive);
        return;
    }
    engine->SetRunning(true);
    ApplyPendingProgram();
    resumeNotesOffPending_.store(true);
    replacing_.store(true);
    active_.store(true);
}

void WbVst::ServiceGuiToDspAtNextBlock() {
    WbAudioMaster* engine = app_.GetEngine();
    if (engine == nullptr)
        return;
    // Whatever the GUI side wrote, however much, is committed (each writer
    // commits its message with Send), so the next block start takes it all.
    engine->RequestQueueService();
}

void WbVst::suspend() {
    WB_GUI_THREAD();
    StopBlocks(true);
}

void WbVst::StopBlocks(bool modulesHear) {
    active_.store(false);
    if (!WaitForBlock(kSuspendPollMs, kSuspendWaitMs, u"Timeout during suspend()"))
        return; // the engine of the running block stays untouched
    app_.SuspendEngine(modulesHear);
    // What the modules said as they paused (a recording that lost frames)
    // reaches the user now, not at a later idle call that a suspended
    // plug-in may never get.
    TakeDspReports();
}
