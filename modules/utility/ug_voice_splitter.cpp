/*
 * Routes one voice of a polyphonic signal to its own output. Open works out this clone's place in
 * the chain and picks the matching plug, OnPlugStateChange passes the input's state on to it, and
 * the process functions copy the samples. A clone with no matching output keeps a null target and
 * sleeps.
 */
#include "modules/utility/ug_voice_splitter.h"

#include <algorithm>

#include "modules/sound/sound_pins.h"

ug_voice_splitter::ug_voice_splitter() { SetProcessFunction(&ug_voice_splitter::ProcessCopy); }

void ug_voice_splitter::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_voice_splitter::Open() {
    const int result = ug_base::Open();
    outputCount_ = GetPlugCount() - 1;
    position_ = 0;
    // Counts the clones ahead of this one. The original gets 0 and so pin 1; the third in the
    // chain gets 2 and pin 3.
    for (ug_base* m = GetOriginal(); m && m != this; m = m->NextClone())
        ++position_;
    SetProcessFunction(&ug_base::SleepWhenIdle);
    if (outputCount_ > 0 && position_ < outputCount_) {
        targetPin_ = position_ + 1;
        target_ = GetPlug(targetPin_);
        targetPtr_ = target_->GetSamplePtr();
    }
    return result;
}

void ug_voice_splitter::OnPlugStateChange(timestamp_t time, connector* /*c*/, state_type state) {
    if (target_ == nullptr)
        return;
    target_->TransmitState(time, state);
    if (state == ST_RUN) {
        SetProcessFunction(&ug_voice_splitter::ProcessCopy);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_voice_splitter::ProcessStatic);
    }
}

void ug_voice_splitter::ProcessCopy(int offset, int count) noexcept {
    if (targetPtr_ == nullptr)
        return;
    std::copy(inputPtr_ + offset, inputPtr_ + offset + count, targetPtr_ + offset);
}

void ug_voice_splitter::ProcessStatic(int offset, int count) noexcept {
    ProcessCopy(offset, count);
    CountdownStatic(count);
}
