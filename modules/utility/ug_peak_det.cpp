/*
 * Rectifies the input and smooths it with one pole, using one coefficient while the level rises
 * and another while it falls. A state change on a rate pin refreshes that pin's cached coefficient
 * and picks the loop: cached values while both rates are constant, per-sample values otherwise.
 * Both loops load and store the same level_, so a switch between them continues from the last
 * level.
 */
#include "modules/utility/ug_peak_det.h"

#include <cmath>

#include "modules/sound/sound_pins.h"

namespace {
inline float Follow(float level, float in, float attack, float decay) {
    const float m = std::fabs(in);
    // The coefficient is the share of the gap that remains: level 0, input 1 and attack 0.9 give 1
    // + (0 - 1) * 0.9 = 0.1, so values near 1 are slow.
    level = m + (level - m) * (level < m ? attack : decay);
    // Not an identity in float arithmetic: denormal levels flush to 0.
    return (level + 1e-18f) - 1e-18f;
}
} // namespace

void ug_peak_det::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_peak_det::Open() {
    const int result = ug_base::Open();
    GetPlug(PN_SIGNAL_OUT)->TransmitState(GetClock(), ST_RUN);
    return result;
}

float ug_peak_det::RateToCoefficient(float v) const {
    const float rate = v > 0.001f ? v : 0.001f; // also a rate that is not a number
    // At 44100 Hz a rate of 0.8 gives exp(-100 / 35280), about 0.9972; the floor on rate keeps the
    // divisor above 0.
    return std::exp(-100.0f / (GetSampleRate() * rate));
}

void ug_peak_det::OnPlugStateChange(timestamp_t, connector* c, state_type) {
    UPlug* changed = ChangedPlug(c);
    UPlug* attack = GetPlug(PN_ATTACK);
    UPlug* decay = GetPlug(PN_DECAY);
    if (changed == attack)
        attackCoefficient_ = RateToCoefficient(attack->GetValue());
    if (changed == decay)
        decayCoefficient_ = RateToCoefficient(decay->GetValue());
    if (attack->GetState() == ST_RUN || decay->GetState() == ST_RUN) {
        SetProcessFunction(&ug_peak_det::ProcessStreamingRates);
    } else {
        // The output keeps streaming: there is no static countdown to run.
        SetProcessFunction(&ug_peak_det::ProcessFixedRates);
        ResetStaticCountdown();
    }
}

void ug_peak_det::ProcessFixedRates(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    float* out = outputPtr_ + offset;
    const float attack = attackCoefficient_;
    const float decay = decayCoefficient_;
    float level = level_;
    for (int i = 0; i < count; ++i) {
        level = Follow(level, in[i], attack, decay);
        out[i] = level;
    }
    level_ = level;
}

void ug_peak_det::ProcessStreamingRates(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    const float* attack = attackPtr_ + offset;
    const float* decay = decayPtr_ + offset;
    float* out = outputPtr_ + offset;
    float level = level_;
    for (int i = 0; i < count; ++i) {
        level = Follow(level, in[i], RateToCoefficient(attack[i]), RateToCoefficient(decay[i]));
        out[i] = level;
    }
    level_ = level;
}
