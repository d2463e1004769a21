/*
 * Runs one peaking-equaliser band as a second-order recursion on the last two inputs and outputs.
 * Open clears that history, and OnPlugStateChange turns the control values into coefficients and
 * picks the process function. Run does the filtering, recalculating the coefficients for each
 * sample while Pitch streams. Once Settled finds the history equal to a constant input, it stores
 * that input in held_, which ProcessStatic writes out instead of filtering.
 */
#include "modules/sound/ug_filter_eq_parametric.h"

#include <cmath>

#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

ug_filter_eq_parametric::ug_filter_eq_parametric() {
    WatchSettling(&ug_filter_eq_parametric::Settled, &ug_filter_eq_parametric::ProcessStatic, {PN_OUTPUT},
                  {.stopAfterCount = false});
}

void ug_filter_eq_parametric::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_filter_eq_parametric::Open() {
    ug_base::Open();
    // The modulated kernel derives its own coefficients, so it can run before any state change has
    // calculated them.
    SetProcessFunction(&ug_filter_eq_parametric::ProcessModulated);
    x1_ = x2_ = y1_ = y2_ = 0.0f;
    return 0;
}

void ug_filter_eq_parametric::CalcCoefficients(float p, float r, float g) {
    const double rate = GetSampleRate();
    double hz;
    if (freqScale_ == 0)
        hz = 440.0 * double(std::exp2(p * 10.0f - 5.0f));
    else
        hz = double(p) * 10000.0;
    // A negative width would put the poles outside the unit circle: the band
    // is as wide as the width's magnitude.
    const double bw = 10.0 * std::fabs(double(r));
    const float dB = g * 100.0f;
    // A is the square root of the peak gain: g = 0.1 is 10 dB, so A is about 1.78 and the gain at
    // the centre is A * A, about 3.16.
    const double A = std::pow(10.0, double(dB) / 40.0);
    const double w0 = double(kFilterPi) * 2.0 * hz / rate;
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    // The constant is half of ln 2, which turns a width in octaves into alpha. At 0 Hz the
    // quotient is 0 / 0, and the resulting NaN is caught by the test below.
    const double alpha = sn * std::sinh(0.34657359027997264 * bw * w0 / sn);
    if (!(hz > 0.0 && hz < rate / 2.0) || !std::isfinite(alpha) || !std::isfinite(A)) {
        // 0 Hz, the Nyquist frequency and beyond have no meaningful band:
        // the filter passes its input.
        b0_ = a0_ = 1.0f;
        b1_ = b2_ = a1_ = a2_ = 0.0f;
    } else {
        b0_ = static_cast<float>(1.0 + alpha * A);
        b1_ = static_cast<float>(-2.0 * cs);
        b2_ = static_cast<float>(1.0 - alpha * A);
        a0_ = static_cast<float>(1.0 + alpha / A);
        a1_ = static_cast<float>(-2.0 * cs);
        a2_ = static_cast<float>(1.0 - alpha / A);
    }
    // Dividing by a0_ here keeps the division out of the sample loop.
    nb0_ = b0_ / a0_;
    nb1_ = b1_ / a0_;
    nb2_ = b2_ / a0_;
    na1_ = a1_ / a0_;
    na2_ = a2_ / a0_;
}

void ug_filter_eq_parametric::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    UPlug* changed = ChangedPlug(c);
    // Frequency, width and boost are mixed in the same coefficients, so a change to one control
    // recalculates them all.
    if (changed == GetPlug(PN_BOOST_CUT) || changed == GetPlug(PN_RESONANCE) || changed == GetPlug(PN_PITCH) ||
        changed == GetPlug(PN_FREQ_SCALE))
        CalcCoefficients(GetPlug(PN_PITCH)->GetValue(), GetPlug(PN_RESONANCE)->GetValue(),
                         GetPlug(PN_BOOST_CUT)->GetValue());
    if (changed == GetPlug(PN_SIGNAL)) {
        GetPlug(PN_OUTPUT)->TransmitState(time, ST_RUN);
        Unsettle(static_cast<uint32_t>(GetSampleRate()));
    }
    if (Runs(PN_PITCH))
        SetProcessFunction(&ug_filter_eq_parametric::ProcessModulated);
    else
        SetProcessFunction(&ug_filter_eq_parametric::Process);
}

// The filter has settled when its state holds the constant input everywhere:
// the unit DC gain of the band makes both past inputs and both past outputs
// equal to it.
bool ug_filter_eq_parametric::Settled() {
    // A NaN or infinity in the past outputs would feed back into later ones. Clearing comes before
    // the Signal test so that it also happens while the input streams.
    if (!std::isfinite(x1_) || !std::isfinite(x2_) || !std::isfinite(y1_) || !std::isfinite(y2_))
        x1_ = x2_ = y1_ = y2_ = 0.0f;
    if (Runs(PN_SIGNAL))
        return false;
    const float x = GetPlug(PN_SIGNAL)->GetValue();
    const float movement = std::fabs(x1_ - x) + std::fabs(x2_ - x) + std::fabs(y1_ - x) + std::fabs(y2_ - x);
    if (!(double(movement) < double(0.0000015f)))
        return false;
    held_ = x;
    return true;
}

template <bool Modulated>
void ug_filter_eq_parametric::Run(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* resonance = resonancePtr_ + offset;
    const float* boost = boostCutPtr_ + offset;
    float* out = outputPtr_ + offset;
    float x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
    for (int i = 0; i < count; ++i) {
        if constexpr (Modulated)
            CalcCoefficients(pitch[i], resonance[i], boost[i]);
        const float x = in[i];
        // The past outputs are subtracted because the na coefficients keep the signs of the
        // denominator.
        const float y = nb0_ * x + nb1_ * x1 + nb2_ * x2 - na1_ * y1 - na2_ * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = y;
    }
    // The next call continues from this history, so it has to be written back.
    x1_ = x1;
    x2_ = x2;
    y1_ = y1;
    y2_ = y2;
}

void ug_filter_eq_parametric::Process(int offset, int count) noexcept { Run<false>(offset, count); }
void ug_filter_eq_parametric::ProcessModulated(int offset, int count) noexcept { Run<true>(offset, count); }

void ug_filter_eq_parametric::ProcessStatic(int offset, int count) noexcept {
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count, held_);
    CountdownSettled(count);
}
