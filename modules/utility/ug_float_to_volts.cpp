/*
 * Turns each new float value into a target that output_ ramps to. OnPlugStateChange sets the
 * target and switches to ProcessRamp, which goes back to SleepWhenIdle once output_ allows it, so
 * samples are worked out only around changes.
 */
#include "modules/utility/ug_float_to_volts.h"

#include "modules/sound/sound_pins.h"

namespace {
constexpr int32_t kFastLength = 4;
constexpr float kTenth = 0.1f;
} // namespace

ug_float_to_volts::ug_float_to_volts() { output_.Init(RampOutput::kLinear, kFastLength); }

// PN_VOLTS_OUT is not bound here; Open hands that plug to output_.
void ug_float_to_volts::BindHostControl(int32_t pinIndex, UPlug* plug) {
    switch (pinIndex) {
    case PN_SMOOTHING: plug->SetValuePtr(&smoothing_); break;
    case PN_FLOAT_IN: plug->SetValuePtr(&floatIn_); break;
    default: break;
    }
}

int ug_float_to_volts::Open() {
    const int result = ug_base::Open();
    output_.AttachPlug(GetPlug(PN_VOLTS_OUT));
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return result;
}

void ug_float_to_volts::Resume() {
    ug_base::Resume();
    output_.RestartStaticCountdown();
}

int32_t ug_float_to_volts::RampLength(timestamp_t time) const {
    if (time == 0)
        return 0; // the first value is taken at once
    switch (smoothing_) {
    case kFast: return kFastLength;
    // At 44100 Hz this is 1378 samples.
    case kSmooth: return static_cast<int32_t>(GetSampleRate()) / 32; // about 30 ms
    // Covers kNone and stored values outside the list.
    default: return 0;
    }
}

void ug_float_to_volts::OnPlugStateChange(timestamp_t time, connector* c, state_type) {
    if (ChangedPlug(c) != GetPlug(PN_FLOAT_IN))
        return; // a new smoothing takes effect at the next value
    output_.SetTarget(time, floatIn_ * kTenth, RampLength(time));
    SetProcessFunction(&ug_float_to_volts::ProcessRamp);
}

void ug_float_to_volts::ProcessRamp(int offset, int count) noexcept {
    // Starts true; output_ gets it by reference and can clear it to stay awake.
    bool maySleep = true;
    output_.Process(offset, count, maySleep);
    if (maySleep)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}
