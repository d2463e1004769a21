#include "modules/utility/ug_voice_monitor.h"

#include "engine/graph_builder.h"
#include "engine/wb_audio_master.h"

ug_voice_monitor::ug_voice_monitor() {
    // Runs after every sorted module of the sub-block.
    SetSortOrder(0);
}

ug_base* ug_voice_monitor::Clone() {
    auto* clone = static_cast<ug_voice_monitor*>(ug_adder2::Clone());
    if (VoiceList* voices = AsVoiceList(GetContainer()); voices && voices->GetVoiceCount() > 0)
        clone->voice_ = voices->GetVoice(voices->GetVoiceCount() - 1);
    return clone;
}

int ug_voice_monitor::Open() {
    const int result = ug_adder2::Open();
    // It watches stream states only; its output stays silent. Nothing is
    // decided before the first state report of a watched output.
    anyInputStreaming_ = 2;
    ChooseProcess();
    return result;
}

void ug_voice_monitor::ChooseProcess() {
    if (anyInputStreaming_ != 0)
        SetProcessFunction(&ug_voice_monitor::Watch, &ug_voice_monitor::WatchLanes);
    else
        SetProcessFunction(&ug_base::DoNothing);
}

void ug_voice_monitor::Watch(int, int) noexcept {}

void ug_voice_monitor::WatchLanes(ug_base* const*, int, int, int, int) noexcept {}

void ug_voice_monitor::HandleEvent(WirebloomEvent* e) {
    if (e->eventType != UET_EVENT_STREAMING_START && e->eventType != UET_EVENT_STREAMING_STOP) {
        ug_adder2::HandleEvent(e);
        return;
    }
    GetPlug(e->parm1)->SetState(e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STOP);
    silenceCountdown_.Restart(AudioMaster()->GetSubBlockSize());
    anyInputStreaming_ = 0;
    for (int i = GetPlugCount() - 1; i >= PN_IN; --i) {
        if (GetPlug(i)->GetState() == ST_RUN) {
            anyInputStreaming_ = 2;
            break;
        }
    }
    ChooseProcess();
}

void ug_voice_monitor::RunSubBlock(int offset, int count) noexcept {
    ug_adder2::RunSubBlock(offset, count);
    // Only a call that reaches the end of the sub-block decides.
    if (anyInputStreaming_ != 0 || offset + count != AudioMaster()->GetSubBlockSize())
        return;
    const bool silentSubBlockLeft = silenceCountdown_.Count(count, {.belowZero = true});
    if (voice_ == nullptr || voice_->noteSource == nullptr)
        return;
    // Still held, or released less than 3 samples before the end of this
    // sub-block.
    if (voice_->releaseTime == kVoiceHeld || voice_->releaseTime + 3 >= GetClock())
        return;
    if (!deactivated_) {
        WirebloomEvent* e = AudioMaster()->MakeEvent(AudioMaster()->SubBlockEnd(), UET_DEACTIVATE_VOICE);
        e->pointer = voice_;
        e->parm1 = voice_->notesTaken;
        voice_->noteSource->AddEvent(e);
        deactivated_ = true;
    } else if (!silentSubBlockLeft) {
        WirebloomEvent* e = AudioMaster()->MakeEvent(GetClock(), UET_SUSPEND);
        e->pointer = voice_;
        e->parm1 = voice_->notesTaken;
        voice_->noteSource->AddEvent(e);
        deactivated_ = false;
    }
}
