/*
 * Moves audio between the host's channel buffers and the engine's plug buffers, and keeps the GUI
 * and audio queues serviced. Open registers each module with the effect and sizes host_. Before a
 * processing call SetHostBuffers stores the host's pointers, and Copy and Output then advance them
 * by each sub-block they handle. Plug 0 is MIDI in both modules, so host channel i belongs to plug
 * i + 1. Service events on the output module repost themselves to pace the queues.
 */
#include "shell/ug_vst_io.h"

#include <cmath>
#include <cstring>

#include "catalogue/interface_object.h"
#include "engine/dsp_helpers.h"
#include "engine/wb_audio_master.h"
#include "engine/wirebloom_event.h"
#include "shell/cwirebloom_app.h"
#include "shell/wb_vst.h"
#include "platform/threads/thread_role.h"

namespace {

// The effect whose engine runs the module, or null (an engine without a
// plug-in around it, as in tests of the engine alone).
WbVst* EffectOf(ug_base& module) {
    WbAudioMaster* master = module.AudioMaster();
    auto* application = master ? dynamic_cast<CWirebloomAppVST*>(master->GetApplication()) : nullptr;
    return application ? application->GetEffect() : nullptr;
}

} // namespace

// ---- ug_vst_in -------------------------------------------------------------------

void ug_vst_in::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_vst_in::Open() {
    effect_ = EffectOf(*this);
    if (effect_ != nullptr)
        effect_->SetInputModule(this);
    // Binds the MIDI output to plug 0 unless it already has a plug, so that it is in place before
    // the base class opens.
    if (GetPlugCount() > 0 && midiOut_.GetPlug() == nullptr)
        midiOut_.SetPlug(GetPlug(0));
    ug_base::Open();
    host_.assign(static_cast<size_t>(AudioPlugCount()), nullptr);
    // Starts at 1 to leave out the MIDI plug: the audio outputs are announced as running from the
    // start.
    for (int i = 1; i < GetPlugCount(); ++i)
        GetPlug(i)->TransmitState(GetClock(), ST_RUN);
    // Without audio plugs there is nothing to copy per block, so the module may sleep; the effect
    // drives the MIDI output itself.
    if (AudioPlugCount() > 0)
        SetProcessFunction(&ug_vst_in::Copy);
    else
        SetProcessFunction(&ug_base::SleepWhenIdle);
    return 0;
}

int ug_vst_in::Close() {
    // The effect must let go of this module before effect_ is cleared, or it would keep a pointer
    // to a closed module.
    if (effect_ != nullptr)
        effect_->SetInputModule(nullptr);
    effect_ = nullptr;
    return ug_base::Close();
}

// The array must hold at least as many pointers as there were audio plugs at Open. A null array
// clears them all, and Copy then delivers silence.
void ug_vst_in::SetHostBuffers(float* const* inputs) {
    WB_AUDIO_THREAD();
    for (size_t i = host_.size(); i-- > 0;)
        host_[i] = inputs != nullptr ? inputs[i] : nullptr;
}

// The offset applies to the plug buffer only; the place in the host buffer is carried by host_[i].
// Calls with (0, 64) and (64, 32) read host samples 0 to 63 and 64 to 95, and leave the pointer at
// 96.
void ug_vst_in::Copy(int offset, int count) noexcept {
    for (size_t i = 0; i < host_.size(); ++i) {
        float* block = GetPlug(static_cast<int>(i) + 1)->GetSamplePtr() + offset;
        if (host_[i] != nullptr) {
            std::memcpy(block, host_[i], sizeof(float) * static_cast<size_t>(count));
            host_[i] += count;
        } else {
            std::memset(block, 0, sizeof(float) * static_cast<size_t>(count));
        }
    }
}

// ---- ug_vst_out ------------------------------------------------------------------

ug_vst_out::ug_vst_out() { SetFlag(UGF_MIXES_VOICES); }

void ug_vst_out::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_vst_out::Open() {
    effect_ = EffectOf(*this);
    if (effect_ != nullptr)
        effect_->SetOutputModule(this);
    ug_base::Open();
    host_.assign(static_cast<size_t>(AudioPlugCount()), nullptr);
    nonFiniteText_ = GetModuleName() + u" : " + kNonFiniteOutputText;
    nonFiniteReported_ = false;
    // Posts the first service event. HandleEvent posts each following one, so the chain must be
    // started here, once per Open.
    ScheduleQueueService();
    if (AudioPlugCount() > 0)
        SetProcessFunction(&ug_vst_out::Output);
    else
        SetProcessFunction(&ug_base::DoNothing);
    return 0;
}

int ug_vst_out::Close() {
    if (effect_ != nullptr)
        effect_->SetOutputModule(nullptr);
    effect_ = nullptr;
    return ug_base::Close();
}

void ug_vst_out::SetHostBuffers(float* const* outputs) {
    WB_AUDIO_THREAD();
    for (size_t i = host_.size(); i-- > 0;)
        host_[i] = outputs != nullptr ? outputs[i] : nullptr;
}

// Channels with a null pointer are skipped. For a source of 0.5, NaN, 0.25, replacing writes 0.5,
// 0, 0.25; accumulating onto 0.1 in each sample gives 0.6, 0.1, 0.35. Both count one replaced
// sample.
void ug_vst_out::Output(int offset, int count) noexcept {
    // Decided at every call: the host may alternate between its two
    // processing calls from one block to the next.
    const bool replacing = effect_ == nullptr || effect_->IsReplacing();
    int32_t replaced = 0;
    for (size_t i = 0; i < host_.size(); ++i) {
        float* destination = host_[i];
        if (destination == nullptr)
            continue;
        const float* source = GetPlug(static_cast<int>(i) + 1)->GetSamplePtr() + offset;
        // The host never receives a sample that is not finite: it goes out as 0.
        if (replacing) {
            // The bad samples are zeroed in the host's buffer after the copy, so the plug's own
            // buffer is left untouched.
            std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(count));
            replaced += ZeroNonFinite(destination, count);
        } else {
            for (int s = 0; s < count; ++s) {
                if (std::isfinite(source[s]))
                    destination[s] += source[s];
                else
                    ++replaced;
            }
        }
        host_[i] = destination + count;
    }
    if (replaced > 0 && !nonFiniteReported_)
        ReportNonFinite();
}

void ug_vst_out::ReportNonFinite() {
    // Once per engine start, through the DSP-to-GUI queue; the text was made
    // at Open, so nothing is allocated here.
    nonFiniteReported_ = true;
    AudioMaster()->SendMessageBox(nonFiniteText_, 0);
}

// Aims at about 100 services a second in whole sub-blocks. At 44100 Hz with sub-blocks of 64,
// 44100 / 6400 gives 6, so the period is 384 samples. With 512 the quotient is 0 and one sub-block
// of 512 is used. Raising a size below 1 to 1 avoids a division by zero.
int32_t ug_vst_out::ServicePeriod(int32_t subBlockSize, int32_t sampleRate) {
    if (subBlockSize < 1)
        subBlockSize = 1;
    const int32_t blocks = sampleRate / (100 * subBlockSize);
    return subBlockSize * (blocks > 0 ? blocks : 1);
}

void ug_vst_out::ScheduleQueueService() {
    period_ = ServicePeriod(AudioMaster()->GetSubBlockSize(), static_cast<int32_t>(GetSampleRate()));
    PostQueueService(GetClock() + static_cast<timestamp_t>(period_));
}

void ug_vst_out::PostQueueService(timestamp_t time) { AddEvent(AudioMaster()->MakeEvent(time, UET_SERVICE_QUEUES)); }

void ug_vst_out::HandleEvent(WirebloomEvent* event) {
    switch (event->eventType) {
    case UET_SERVICE_QUEUES:
        AudioMaster()->ServiceQueues();
        // Counted from the event's own time and not from the clock, so lateness does not add up: a
        // period of 384 gives 384, 768, 1152 after the start.
        PostQueueService(event->timeStamp + static_cast<timestamp_t>(period_));
        break;
    case UET_EVENT_MIDI: ring_.Write(static_cast<int32_t>(event->timeStamp), event->Data(), event->parm2); break;
    default: ug_midi_device::HandleEvent(event); break;
    }
}
