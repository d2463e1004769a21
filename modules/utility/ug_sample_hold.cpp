/*
 * Runs a two-state latch over the samples of the hold signal, keeping armed_ and held_ between
 * blocks so that an edge at a block border is still seen. State changes choose whether the loop
 * runs on its own or with a static countdown.
 */
#include "modules/utility/ug_sample_hold.h"

#include "modules/sound/sound_pins.h"

void ug_sample_hold::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_sample_hold::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_sample_hold::Process);
    audioPtr_ = GetPlug(PN_AUDIO)->GetSamplePtr();
    holdPtr_ = GetPlug(PN_HOLD)->GetSamplePtr();
    outputPtr_ = GetPlug(PN_OUTPUT)->GetSamplePtr();
    return result;
}

void ug_sample_hold::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    if (ChangedPlug(c) == GetPlug(PN_HOLD))
        GetPlug(PN_OUTPUT)->TransmitState(time, state);
    if (GetPlug(PN_AUDIO)->GetState() == ST_RUN || GetPlug(PN_HOLD)->GetState() == ST_RUN) {
        SetProcessFunction(&ug_sample_hold::Process);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_sample_hold::ProcessStatic);
    }
}

void ug_sample_hold::Process(int offset, int count) noexcept {
    const float* audio = audioPtr_ + offset;
    const float* hold = holdPtr_ + offset;
    float* out = outputPtr_ + offset;
    bool armed = armed_;
    float held = held_;
    for (int i = 0; i < count; ++i) {
        // Acts only on a crossing: hold 0, 1, 1, 0 over audio 5, 6, 7, 8 gives 0, 6, 6, 6 from a
        // fresh start, and the last sample re-arms.
        if ((hold[i] > 0.0f) == armed) {
            if (armed)
                held = audio[i];
            armed = !armed;
        }
        out[i] = held;
    }
    armed_ = armed;
    held_ = held;
}

void ug_sample_hold::ProcessStatic(int offset, int count) noexcept {
    Process(offset, count);
    CountdownStatic(count);
}
