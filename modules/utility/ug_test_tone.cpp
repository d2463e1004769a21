/*
 * Makes the sine from a running phase that carries over from block to block; Open derives the step
 * per sample from the sample rate, so it must run before Process.
 */
#include "modules/utility/ug_test_tone.h"

#include <cmath>

#include "modules/sound/sound_pins.h"

ug_test_tone::ug_test_tone() { SetProcessFunction(&ug_test_tone::Process); }

void ug_test_tone::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_test_tone::Open() {
    const int result = ug_base::Open();
    GetPlug(PN_SIGNAL_OUT)->TransmitState(GetClock(), ST_RUN);
    phase_ = 0.0f;
    // One thousand turns in radians, spread over a second of samples: at 48000 Hz about 0.1309 a
    // sample, or 48 samples a cycle.
    increment_ = 6283.185546875f / GetSampleRate();
    return result;
}

void ug_test_tone::Process(int offset, int count) noexcept {
    float* out = outputPtr_ + offset;
    float phase = phase_;
    const float increment = increment_;
    for (int i = 0; i < count; ++i) {
        phase = phase + increment;
        out[i] = static_cast<float>(std::sin(static_cast<double>(phase)) * 0.5);
        if (phase > 6.283185307179586)
            phase = phase - 6.2831854820251465f;
    }
    phase_ = phase;
}
