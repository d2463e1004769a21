// Block processing, host MIDI, suspend, resume and the stream settings.
#include <algorithm>
#include <cstring>

#include "core/ccontainer.h"
#include "engine/midi_ring_buffer.h"
#include "engine/wb_audio_master.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/ug_vst_io.h"
#include "shell/wb_vst.h"

namespace {

// All Notes Off on channel 1: status, then the two data bytes.
constexpr int32_t kAllNotesOff = 0xB0 | (0x7B << 8);

} // namespace

// ---- processing ------------------------------------------------------------------

int32_t WbVst::processEvents(VstEvents* events)
{
    pendingEvents_.store(events);
    return 1;
}

void WbVst::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    DoProcess(inputs, outputs, sampleFrames, true);
}

void WbVst::process(float** inputs, float** outputs, int32_t sampleFrames)
{
    DoProcess(inputs, outputs, sampleFrames, false);
}

void WbVst::DoProcess(float** inputs, float** outputs, int32_t sampleFrames, bool replacing)
{
    // busy is raised before active is read, and resume and suspend clear
    // active before they read busy (both sequentially consistent), so either
    // this call sees the effect inactive or they see it busy.
    busy_.store(true);
    // Lowered on every way out, so that suspend, resume and close never wait
    // for a call that left by an exception.
    struct BusyScope {
        std::atomic<bool>& busy;
        ~BusyScope() { busy.store(false); }
    } scope{busy_};
    // The engine is looked at only once the effect is known to be active:
    // while it is not, the GUI thread may stop it ("refr").
    if (!active_.load())
        return;
    WbAudioMaster* engine = app_.GetEngine();
    if (engine == nullptr)
        return;
    replacing_.store(replacing, std::memory_order_relaxed);
    if (outModule_ != nullptr)
        outModule_->SetHostBuffers(outputs);
    if (inModule_ != nullptr)
        inModule_->SetHostBuffers(inputs);
    if (VstEvents* events = pendingEvents_.load())
        PassHostEvents(events);
    engine->ProcessBlock(sampleFrames);
    pendingEvents_.store(nullptr);
    if (outModule_ != nullptr && !outModule_->MidiRing().IsEmpty()) {
        const timestamp_t end = engine->SampleClock();
        SendMidiToHost(outModule_->MidiRing(), end - static_cast<uint32_t>(sampleFrames), sampleFrames);
        sendVstEventsToHost(outgoing_.GetEvents());
    }
}

void WbVst::PassHostEvents(VstEvents* events)
{
    if (inModule_ == nullptr || events->numEvents <= 0)
        return;
    const timestamp_t blockStart = app_.GetEngine()->SampleClock();
    const midi_output& midi = inModule_->MidiOut();
    for (int32_t i = 0; i < events->numEvents; ++i) {
        // The host's pointer array runs past the two slots the record declares.
        const VstEvent* event = (&events->events[0])[i];
        if (event == nullptr)
            continue;
        const timestamp_t time = blockStart + static_cast<uint32_t>(std::max(event->deltaFrames, 0));
        if (event->type == kVstMidiType) {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(event);
            // Data bytes keep to 7 bits here, for every module that reads
            // them: a host byte of 0x80 or more is no MIDI data.
            const int32_t packed = static_cast<uint8_t>(m->midiData[0]) |
                                   ((static_cast<uint8_t>(m->midiData[1]) & 0x7F) << 8) |
                                   ((static_cast<uint8_t>(m->midiData[2]) & 0x7F) << 16);
            midi.Send(time, packed);
        } else if (event->type == kVstSysExType) {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(event);
            if (s->sysexDump != nullptr && s->dumpBytes > 0)
                midi.SendBytes(time, s->sysexDump, s->dumpBytes);
        }
    }
}

void WbVst::SendMidiToHost(MidiRingBuffer& ring, timestamp_t blockStart, int32_t blockLength)
{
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

void WbVst::setSampleRate(float rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    restart_ = true;
}

void WbVst::setBlockSize(int32_t size)
{
    if (size == blockSize)
        return;
    blockSize = size;
    restart_ = true;
}

bool WbVst::WaitForBlock(uint32_t sleepMs, const char16_t* timeoutText)
{
    for (int32_t polls = 0; busy_.load(); ++polls) {
        if (polls == kBusyPolls) {
            ShowMessageBox(timeoutText, MB_ICONERROR);
            return false;
        }
        Sleep(sleepMs);
    }
    return true;
}

void WbVst::resume()
{
    const bool wasActive = active_.exchange(false);
    if (!WaitForBlock(0, u"Timeout during resume()")) {
        // A block is still running: the engine it runs must stay as it is.
        active_.store(wasActive);
        return;
    }
    if (restart_) {
        app_.CloseAndStopEngine();
        restart_ = false;
    }
    app_.SetSampleRate(sampleRate);
    pendingEvents_.store(nullptr);
    if (root_ != nullptr && root_->FindMidiInPlug() != nullptr)
        wantEvents(1);
    CWirebloomDocVST* document = app_.GetDocument();
    if (document == nullptr || document->GetTopContainer() == nullptr)
        return;
    app_.StartEngine(document->GetTopContainer());
    WbAudioMaster* engine = app_.GetEngine();
    if (engine == nullptr)
        return;
    ApplyPendingProgram();
    if (inModule_ != nullptr)
        inModule_->MidiOut().Send(engine->SampleClock(), kAllNotesOff);
    replacing_.store(true);
    active_.store(true);
}

void WbVst::suspend()
{
    active_.store(false);
    if (!WaitForBlock(5, u"Timeout during suspend()"))
        return; // the engine of the running block stays untouched
    app_.SuspendEngine();
}
