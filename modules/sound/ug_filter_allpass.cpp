/*
 * Filters with a pole pair and zeros that mirror it, so that the phase of the signal changes but
 * not its level. CalcCoefficients turns pitch and resonance into a1_ and a2_, through the two
 * shared tables that Open fills or directly for a negative pitch. OnPlugStateChange calls it when
 * one of its pins changes, and while the pitch runs the sample loop calls it too. Run carries s1_
 * and s2_ from block to block.
 */
#include "modules/sound/ug_filter_allpass.h"

#include <algorithm>
#include <cmath>

#include "engine/ulookup.h"
#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

ug_filter_allpass::ug_filter_allpass() {
    WatchSettling(&ug_filter_allpass::Settled, &ug_filter_allpass::ProcessStatic, {PN_OUTPUT});
}

void ug_filter_allpass::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_filter_allpass::Open() {
    GetSharedLookupTable(u"ug_filter_allpass A", &tableA_, -1);
    GetSharedLookupTable(u"ug_filter_allpass B", &tableB_, -1);
    // Both tables are filled together, so A's flag stands for both. The entries depend on
    // frequency divided by sample rate, which lets one pair serve every rate.
    if (!tableA_->filled) {
        tableA_->SetSize(kFilterTableEntries);
        tableB_->SetSize(kFilterTableEntries);
        for (int i = 0; i < kFilterTableEntries; ++i) {
            const float w = kFilterTwoPi * static_cast<float>(i) / 512.0f;
            tableA_->SetValue(i, std::exp(-w));
            tableB_->SetValue(i, 2.0f * std::cos(w));
        }
        tableA_->filled = tableB_->filled = true;
    }
    ug_base::Open();
    SetProcessFunction(&ug_filter_allpass::ProcessModulated);
    s1_ = s2_ = 0.0f;
    return 0;
}

void ug_filter_allpass::CalcCoefficients(float p, float r) {
    // A resonance of 0 gives 0.5, 1 gives 2, and the limit of 4 is reached at about 2.33. The
    // negated comparison also turns a NaN into 0.5.
    float bw = r * 1.5f + 0.5f;
    if (!(bw > 0.5f))
        bw = 0.5f;
    if (!(bw < 4.0f))
        bw = 4.0f;
    float hz = PitchToHz(p, freqScale_);
    if (freqScale_ != 0 && !(hz > 0.0f))
        hz = 0.0f;
    float w = hz / GetSampleRate();
    if (!(w < 0.5f))
        w = 0.5f;
    if (p < 0.0f) {
        a1_ = std::exp(-kFilterPi * w * bw) * (2.0f * std::cos(kFilterTwoPi * w));
        a2_ = std::exp(-kFilterTwoPi * w * bw);
    } else {
        // Table A read at m gives the squared pole radius, and at half of m the radius itself. For
        // w = 0.25 and bw = 2, m is 0.5: a1_ is about 0 because the cosine vanishes, and a2_ is
        // about 0.043.
        float m = w * bw;
        if (!(m < 1.0f))
            m = 1.0f;
        a1_ = FilterTableRead(tableB_->GetData(), w) * FilterTableRead(tableA_->GetData(), 0.5f * m);
        a2_ = FilterTableRead(tableA_->GetData(), m);
    }
}

void ug_filter_allpass::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_RESONANCE) || changed == GetPlug(PN_PITCH) || changed == GetPlug(PN_FREQ_SCALE))
        CalcCoefficients(GetPlug(PN_PITCH)->GetValue(), GetPlug(PN_RESONANCE)->GetValue());
    if (changed == GetPlug(PN_SIGNAL))
        GetPlug(PN_OUTPUT)->TransmitState(time, ST_RUN);
    if (Runs(PN_PITCH))
        SetProcessFunction(&ug_filter_allpass::ProcessModulated);
    else
        SetProcessFunction(&ug_filter_allpass::Process);
    Unsettle();
}

bool ug_filter_allpass::Settled() {
    if (!std::isfinite(s1_))
        s1_ = 0.0f;
    if (!std::isfinite(s2_))
        s2_ = 0.0f;
    if (Runs(PN_SIGNAL))
        return false;
    const float x = GetPlug(PN_SIGNAL)->GetValue();
    const float d = std::fabs(s1_ - s2_);
    const float next = FilterFlush(x + s1_ * a1_ - s2_ * a2_);
    if (!(next == s1_ || double(d) < double(0.0000015f)))
        return false;
    s1_ = s2_ = x;
    return true;
}

template <bool Modulated>
void ug_filter_allpass::Run(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* resonance = resonancePtr_ + offset;
    float* out = outputPtr_ + offset;
    float s1 = s1_, s2 = s2_;
    for (int i = 0; i < count; ++i) {
        if constexpr (Modulated)
            CalcCoefficients(pitch[i], resonance[i]);
        const float a1 = a1_, a2 = a2_;
        const float c = s1 * a1;
        const float d = in[i] + c - s2 * a2;
        // The recursion weighs d, s1 and s2 by 1, -a1 and a2; the output uses the same weights in
        // reverse, which keeps the gain at 1. It must read s2 before the shift below.
        out[i] = s2 + a2 * d - c;
        s2 = s1;
        s1 = FilterFlush(d);
    }
    s1_ = s1;
    s2_ = s2;
}

void ug_filter_allpass::Process(int offset, int count) noexcept { Run<false>(offset, count); }
void ug_filter_allpass::ProcessModulated(int offset, int count) noexcept { Run<true>(offset, count); }

// Writes the input level that Settled stored in s1_, since a filter with unit gain at 0 Hz passes
// a constant unchanged.
void ug_filter_allpass::ProcessStatic(int offset, int count) noexcept {
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count, s1_);
    CountdownSettled(count);
}
