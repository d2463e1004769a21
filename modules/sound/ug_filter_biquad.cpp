#include "modules/sound/ug_filter_biquad.h"

#include <cmath>

#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr double kSettleThreshold = double(0.0000015f);
} // namespace

void ug_filter_biquad::ListPins(PlugDescriptionList& list)
{
    list.push_back(AudioPin(&signalPtr_, u"Signal", 0, u"0", u"", 0x200));
    list.push_back(AudioPin(&pitchPtr_, u"Pitch", 0, u"5", u"", 0x1,
                            u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz "
                            u"switchable"));
    list.push_back(AudioPin(&resonancePtr_, u"Resonance", 0, u"5", u"", 0x1,
                            u"Emphasises the Cutoff frequency"));
    list.push_back(AudioPin(&outputPtr_, u"Output", 1, u"0", u"", 0));
    list.push_back(EnumPin(&mode_, u"Mode", u"0", u"4 Pole LP", 0x100, u"Not used at present"));
    list.push_back(AudioPin(&boostCutPtr_, u"Boost/Cut", 0, u"0", u"10,-10,10,-10", 0x101,
                            u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"));
    list.push_back(EnumPin(&freqScale_, u"Freq Scale", u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                           u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
}

void ug_filter_biquad::CutoffCoefficients(float hz, float sampleRate, float& k, float& scale)
{
    const float f = 2.0f * hz / sampleRate;
    k = 3.6f * f - 1.6f * f * f - 1.0f;
    const float p = (k + 1.0f) * 0.5f;
    scale = std::exp((1.0f - p) * 1.386249f);
}

int ug_filter_biquad::Open()
{
    const float rate = GetSampleRate();
    GetSharedLookupTable(u"Moog LP Scale", &scaleTable_, static_cast<int32_t>(rate));
    GetSharedLookupTable(u"Moog LP kp", &kpTable_, static_cast<int32_t>(rate));
    if (!scaleTable_->filled) {
        scaleTable_->SetSize(kFilterTableEntries);
        kpTable_->SetSize(kFilterTableEntries);
        for (int i = 0; i < kFilterTableEntries; ++i) {
            float hz = FilterTableHz(i);
            if (!(hz < rate / 2.0f))
                hz = rate / 2.0f;
            float k, scale;
            CutoffCoefficients(hz, rate, k, scale);
            scaleTable_->SetValue(i, scale);
            kpTable_->SetValue(i, k);
        }
        scaleTable_->filled = true;
    }
    ug_base::Open();
    SetProcessFunction(&ug_filter_biquad::ProcessModulated);
    ResetLadder();
    return 0;
}

void ug_filter_biquad::ResetLadder()
{
    x1_ = y1_ = y2_ = y3_ = y4_ = 0.0f;
    y1old_ = y2old_ = y3old_ = 0.0f;
}

ug_filter_biquad::Coefficients ug_filter_biquad::ComputedCoefficients(float x) const
{
    const float rate = GetSampleRate();
    float hz = PitchToHz(x, freqScale_);
    if (!(double(hz) < double(kFilterMaxRatio) * double(rate)))
        hz = static_cast<float>(double(kFilterMaxRatio) * double(rate));
    // A negative frequency (kHz scale) would make the ladder diverge; it
    // is taken as 0 Hz, as the all-pass filter does.
    if (hz < 0.0f)
        hz = 0.0f;
    Coefficients c;
    CutoffCoefficients(hz, rate, c.k, c.scale);
    c.p = (c.k + 1.0f) * 0.5f;
    return c;
}

void ug_filter_biquad::CalcCoefficients(float x, float res)
{
    if (x >= 0.0f && freqScale_ == 0) {
        const float xc = x > 1.0f ? 1.0f : x;
        k_ = FilterTableRead(kpTable_->GetData(), xc);
        p_ = (k_ + 1.0f) * 0.5f;
        scale_ = FilterTableRead(scaleTable_->GetData(), xc);
    } else {
        const Coefficients c = ComputedCoefficients(x);
        k_ = c.k;
        p_ = c.p;
        scale_ = c.scale;
    }
    r_ = res * scale_;
}

void ug_filter_biquad::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/)
{
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_RESONANCE) || changed == GetPlug(PN_PITCH) ||
        changed == GetPlug(PN_FREQ_SCALE))
        CalcCoefficients(GetPlug(PN_PITCH)->GetValue(), GetPlug(PN_RESONANCE)->GetValue());
    if (changed == GetPlug(PN_SIGNAL))
        GetPlug(PN_OUTPUT)->TransmitState(time, ST_RUN);
    if (Runs(PN_PITCH) || Runs(PN_RESONANCE))
        SetProcessFunction(&ug_filter_biquad::ProcessModulated);
    else if (Runs(PN_SIGNAL))
        SetProcessFunction(&ug_filter_biquad::ProcessSignal);
    else
        SetProcessFunction(&ug_filter_biquad::ProcessStaticInput);
    if (settled_) {
        settled_ = false;
        PostFunctionEvent(GetClock() + 50, static_cast<ug_func>(&ug_filter_biquad::CheckSettled));
    }
}

void ug_filter_biquad::CheckSettled()
{
    if (!std::isfinite(y4_))
        ResetLadder();
    if (settled_)
        return;
    if (Runs(PN_SIGNAL)) {
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(GetSampleRate()),
                          static_cast<ug_func>(&ug_filter_biquad::CheckSettled));
        return;
    }
    const int subBlock = AudioMaster()->GetSubBlockSize();
    bool recheck = false;
    if (double(std::fabs(x1_)) < kSettleThreshold) {
        x1_ = 0.0f;
        if (double(std::fabs(y4_)) < kSettleThreshold && y4_ != 0.0f &&
            GetPlug(PN_SIGNAL)->GetValue() == 0.0f) {
            y4_ = 0.0f;
            recheck = true;
        }
        if (double(std::fabs(y1_)) < kSettleThreshold)
            y1_ = 0.0f;
        if (double(std::fabs(y2_)) < kSettleThreshold)
            y2_ = 0.0f;
        if (double(std::fabs(y3_)) < kSettleThreshold)
            y3_ = 0.0f;
    }
    if (!recheck) {
        const float* out = outputPtr_;
        bool constant = true;
        for (int i = 1; i < subBlock && constant; ++i)
            constant = out[i] == out[0];
        if (constant) {
            settled_ = true;
            GetPlug(PN_OUTPUT)->TransmitState(GetClock(), ST_STOP);
            SetProcessFunction(&ug_base::SleepWhenIdle);
            return;
        }
    }
    PostFunctionEvent(GetClock() + static_cast<uint32_t>(4 * subBlock),
                      static_cast<ug_func>(&ug_filter_biquad::CheckSettled));
}

// The ladder is one chain of dependent operations from y4 of one sample to
// y4 of the next, so the loop keeps the whole state, the coefficients
// included, in locals: the modulated path computes the coefficients inline
// (CalcCoefficients' steps, the table reads in the loop) beside the chain,
// and the denormal flushes leave the chain except for the rare small values.
template <bool Modulated, bool FlushStages>
void ug_filter_biquad::Run(int offset, int count)
{
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* resonance = resonancePtr_ + offset;
    float* out = outputPtr_ + offset;
    const float* kpTable = kpTable_->GetData();
    const float* scaleTable = scaleTable_->GetData();
    const bool octaveScale = freqScale_ == 0;
    float k = k_, p = p_, scale = scale_, r = r_;
    float x1 = x1_, y1 = y1_, y2 = y2_, y3 = y3_, y4 = y4_;
    float y1o = y1old_, y2o = y2old_, y3o = y3old_;
    for (int i = 0; i < count; ++i) {
        if constexpr (Modulated) {
            const float xp = pitch[i];
            if (__builtin_expect(xp >= 0.0f && octaveScale, 1)) {
                const float xc = xp > 1.0f ? 1.0f : xp;
                k = FilterTableRead(kpTable, xc);
                p = (k + 1.0f) * 0.5f;
                scale = FilterTableRead(scaleTable, xc);
            } else {
                const Coefficients c = ComputedCoefficients(xp);
                k = c.k;
                p = c.p;
                scale = c.scale;
            }
            r = resonance[i] * scale;
        }
        const float x = in[i] - r * y4;
        y1 = (x + x1) * p - k * y1;
        if constexpr (FlushStages)
            y1 = FilterFlushInRecursion(y1);
        y2 = (y1 + y1o) * p - k * y2;
        if constexpr (FlushStages)
            y2 = FilterFlushInRecursion(y2);
        y3 = (y2 + y2o) * p - k * y3;
        if constexpr (FlushStages)
            y3 = FilterFlushInRecursion(y3);
        y4 = (y3 + y3o) * p - k * y4;
        const float t = y4;
        y4 = y4 - y4 * y4 * y4 * 0.16666667f;
        if (std::signbit(y4) != std::signbit(t))
            y4 = 0.0f;
        x1 = x;
        y1o = y1;
        y2o = y2;
        y3o = y3;
        y4 = FilterFlushInRecursion(y4);
        out[i] = y4;
    }
    if constexpr (Modulated) {
        k_ = k;
        p_ = p;
        scale_ = scale;
        r_ = r;
    } else {
        x1 = FilterFlush(x1);
    }
    x1_ = x1;
    y1_ = y1;
    y2_ = y2;
    y3_ = y3;
    y4_ = y4;
    y1old_ = y1o;
    y2old_ = y2o;
    y3old_ = y3o;
}

void ug_filter_biquad::ProcessSignal(int offset, int count) { Run<false, false>(offset, count); }
void ug_filter_biquad::ProcessStaticInput(int offset, int count) { Run<false, true>(offset, count); }
void ug_filter_biquad::ProcessModulated(int offset, int count) { Run<true, false>(offset, count); }
