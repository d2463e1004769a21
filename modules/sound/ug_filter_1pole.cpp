/*
 * Runs a one-pole recursion that moves the state y_ toward the input at a pace set by a_, then
 * outputs either that state or the input minus it. Open fetches a coefficient table for the sample
 * rate and starts in a modulated loop. After that, OnPlugStateChange refreshes a_ and picks one of
 * four loops by filter kind and by whether the pitch runs. Settled tests for a constant input that
 * the state has reached, the case ProcessStatic is for.
 */
#include "modules/sound/ug_filter_1pole.h"

#include <cmath>

#include "engine/ulookup.h"
#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

ug_filter_1pole::ug_filter_1pole() {
    WatchSettling(&ug_filter_1pole::Settled, &ug_filter_1pole::ProcessStatic, {PN_OUTPUT});
}

void ug_filter_1pole::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

float ug_filter_1pole::TableEntry(int i, float sampleRate) {
    const float c = -kFilterTwoPi / sampleRate;
    float hz = FilterTableHz(i);
    if (!(double(hz) < double(kFilterMaxRatio) * double(sampleRate)))
        hz = static_cast<float>(double(kFilterMaxRatio) * double(sampleRate));
    return std::exp(c * hz);
}

int ug_filter_1pole::Open() {
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_filter_1pole::InitStateFromInput));
    const float rate = GetSampleRate();
    GetSharedLookupTable(u"1 pole l", &table_, static_cast<int32_t>(rate));
    // The entries depend on the rate, so the rate is part of the table's key. The first filter at
    // a rate fills the table and later ones skip the loop.
    if (!table_->filled) {
        table_->SetSize(kFilterTableEntries);
        for (int i = 0; i < kFilterTableEntries; ++i)
            table_->SetValue(i, TableEntry(i, rate));
        table_->filled = true;
    }
    ug_base::Open();
    if (lowPass_)
        SetProcessFunction(&ug_filter_1pole::ProcessLowPassModulated);
    else
        SetProcessFunction(&ug_filter_1pole::ProcessHighPassModulated);
    y_ = 0.0f;
    return 0;
}

// A signal that is constant at the start becomes the state at once: with an input of 3 the
// low-pass begins at 3 rather than climbing from 0, and the high-pass begins at 0.
void ug_filter_1pole::InitStateFromInput() {
    if (GetPlug(PN_SIGNAL)->GetState() < ST_RUN)
        y_ = GetPlug(PN_SIGNAL)->GetValue();
}

void ug_filter_1pole::CalcCoefficient(float p) {
    // The table serves pitches from 0 to 1 on the octave scale, with higher ones held at 1, and
    // needs table_ from Open. Negative pitches and the kHz scale are computed directly.
    if (p >= 0.0f && freqScale_ == 0) {
        a_ = FilterTableRead(table_->GetData(), std::min(p, 1.0f));
        return;
    }
    const float rate = GetSampleRate();
    float hz = PitchToHz(p, freqScale_);
    if (!(double(hz) < double(kFilterMaxRatio) * double(rate)))
        hz = static_cast<float>(double(kFilterMaxRatio) * double(rate));
    // A negative frequency (kHz scale) would make the recursion diverge; it
    // is taken as 0 Hz, as the all-pass filter does.
    if (hz < 0.0f)
        hz = 0.0f;
    a_ = std::exp(-kFilterTwoPi * hz / rate);
}

void ug_filter_1pole::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_PITCH) || changed == GetPlug(PN_FREQ_SCALE))
        CalcCoefficient(GetPlug(PN_PITCH)->GetValue());
    if (changed == GetPlug(PN_SIGNAL))
        GetPlug(PN_OUTPUT)->TransmitState(time, ST_RUN);
    if (Runs(PN_PITCH)) {
        if (lowPass_)
            SetProcessFunction(&ug_filter_1pole::ProcessLowPassModulated);
        else
            SetProcessFunction(&ug_filter_1pole::ProcessHighPassModulated);
    } else if (lowPass_) {
        SetProcessFunction(&ug_filter_1pole::ProcessLowPass);
    } else {
        SetProcessFunction(&ug_filter_1pole::ProcessHighPass);
    }
    Unsettle();
}

bool ug_filter_1pole::Settled() {
    // A NaN or infinity would feed itself back through the recursion for good, so it is cleared
    // even while the signal runs.
    if (!std::isfinite(y_))
        y_ = 0.0f;
    if (Runs(PN_SIGNAL))
        return false;
    const float x = GetPlug(PN_SIGNAL)->GetValue();
    const float next = (y_ - x) * a_ + x;
    if (!(next == y_ || double(std::fabs(x - y_)) < double(0.000001f)))
        return false;
    // Closing the last gap lets ProcessStatic write the exact input for the low-pass and 0 for the
    // high-pass.
    y_ = x;
    return true;
}

template <bool LowPass, bool Modulated>
void ug_filter_1pole::Process(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    float* out = outputPtr_ + offset;
    float y = y_;
    float a = a_;
    for (int i = 0; i < count; ++i) {
        if constexpr (Modulated) {
            CalcCoefficient(pitch[i]);
            a = a_;
        }
        const float x = in[i];
        // With a at 0.9 and the state at 0, an input held at 1 gives y = 0.1, then 0.19; the
        // high-pass outputs 0.9, then 0.81.
        y = x + a * (y - x);
        y = FilterFlush(y);
        out[i] = LowPass ? y : x - y;
    }
    y_ = y;
}

void ug_filter_1pole::ProcessLowPass(int offset, int count) noexcept { Process<true, false>(offset, count); }
void ug_filter_1pole::ProcessLowPassModulated(int offset, int count) noexcept { Process<true, true>(offset, count); }
void ug_filter_1pole::ProcessHighPass(int offset, int count) noexcept { Process<false, false>(offset, count); }
void ug_filter_1pole::ProcessHighPassModulated(int offset, int count) noexcept { Process<false, true>(offset, count); }

void ug_filter_1pole::ProcessStatic(int offset, int count) noexcept {
    const float v = lowPass_ ? y_ : 0.0f;
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count, v);
    CountdownSettled(count);
}
