#include "modules/sound/ug_filter_biquad.h"

#include <cmath>

#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr double kSettleThreshold = double(0.0000015f);
} // namespace

ug_filter_biquad::ug_filter_biquad() { WatchSettling(&ug_filter_biquad::Settled, nullptr, {PN_OUTPUT}); }

void ug_filter_biquad::ListPins(PlugDescriptionList& list) {
    list.push_back(AudioPin(&signalPtr_, u"Signal", 0, u"0", u"", IO_LINEAR_INPUT));
    list.push_back(AudioPin(&pitchPtr_, u"Pitch", 0, u"5", u"", IO_NON_LINEAR,
                            u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz "
                            u"switchable"));
    list.push_back(
        AudioPin(&resonancePtr_, u"Resonance", 0, u"5", u"", IO_NON_LINEAR, u"Emphasises the Cutoff frequency"));
    list.push_back(AudioPin(&outputPtr_, u"Output", 1, u"0", u"", 0));
    list.push_back(EnumPin(&mode_, u"Mode", u"0", u"4 Pole LP", IO_PRIVATE, u"Not used at present"));
    list.push_back(AudioPin(&boostCutPtr_, u"Boost/Cut", 0, u"0", u"10,-10,10,-10", IO_NON_LINEAR | IO_PRIVATE,
                            u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"));
    list.push_back(EnumPin(&freqScale_, u"Freq Scale", u"0", u"1 Volt/Octave, 1 Volt/kHz ",
                           IO_NON_LINEAR | IO_MINIMISED,
                           u"Switches between 1 Volt per Octave or 1 Volt per kHz response."));
}

void ug_filter_biquad::CutoffCoefficients(float hz, float sampleRate, float& k, float& scale) {
    const float f = 2.0f * hz / sampleRate;
    k = 3.6f * f - 1.6f * f * f - 1.0f;
    const float p = (k + 1.0f) * 0.5f;
    scale = std::exp((1.0f - p) * 1.386249f);
}

int ug_filter_biquad::Open() {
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
    SetProcessFunction(&ug_filter_biquad::ProcessModulated, &RunLanes<true, false>);
    ResetLadder();
    return 0;
}

void ug_filter_biquad::ResetLadder() {
    x1_ = y1_ = y2_ = y3_ = y4_ = 0.0f;
    y1old_ = y2old_ = y3old_ = 0.0f;
}

ug_filter_biquad::Coefficients ug_filter_biquad::ComputedCoefficients(float x) const {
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

void ug_filter_biquad::CalcCoefficients(float x, float res) {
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

void ug_filter_biquad::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_RESONANCE) || changed == GetPlug(PN_PITCH) || changed == GetPlug(PN_FREQ_SCALE))
        CalcCoefficients(GetPlug(PN_PITCH)->GetValue(), GetPlug(PN_RESONANCE)->GetValue());
    if (changed == GetPlug(PN_SIGNAL))
        GetPlug(PN_OUTPUT)->TransmitState(time, ST_RUN);
    if (Runs(PN_PITCH) || Runs(PN_RESONANCE))
        SetProcessFunction(&ug_filter_biquad::ProcessModulated, &RunLanes<true, false>);
    else if (Runs(PN_SIGNAL))
        SetProcessFunction(&ug_filter_biquad::ProcessSignal, &RunLanes<false, false>);
    else
        SetProcessFunction(&ug_filter_biquad::ProcessStaticInput, &RunLanes<false, true>);
    Unsettle(50);
}

bool ug_filter_biquad::Settled() {
    if (!std::isfinite(y4_))
        ResetLadder();
    if (Runs(PN_SIGNAL))
        return false;
    const int subBlock = AudioMaster()->GetSubBlockSize();
    bool recheck = false;
    if (double(std::fabs(x1_)) < kSettleThreshold) {
        x1_ = 0.0f;
        if (double(std::fabs(y4_)) < kSettleThreshold && y4_ != 0.0f && GetPlug(PN_SIGNAL)->GetValue() == 0.0f) {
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
        if (constant)
            return true;
    }
    RecheckSettlingAfter(static_cast<uint32_t>(4 * subBlock));
    return false;
}

ug_filter_biquad::Coefficients ug_filter_biquad::ModulatedCoefficients(float x, const float* kpTable,
                                                                       const float* scaleTable,
                                                                       bool octaveScale) const {
    if (__builtin_expect(x >= 0.0f && octaveScale, 1)) {
        const float xc = x > 1.0f ? 1.0f : x;
        Coefficients c;
        c.k = FilterTableRead(kpTable, xc);
        c.p = (c.k + 1.0f) * 0.5f;
        c.scale = FilterTableRead(scaleTable, xc);
        return c;
    }
    return ComputedCoefficients(x);
}

namespace {

// The ladder's state, in one lane type: float for one module, a lane
// vector for several (engine/lanes.h). One source for both keeps a lane
// bit for bit the module alone.
template <typename T>
struct Ladder {
    T x1, y1, y2, y3, y4, y1o, y2o, y3o;
};

// The output stage's soft clip; a result whose sign flipped is 0.
[[gnu::always_inline]] inline float LadderClip(float y4) {
    const float t = y4;
    y4 = y4 - y4 * y4 * y4 * 0.16666667f;
    if (std::signbit(y4) != std::signbit(t))
        y4 = 0.0f;
    return y4;
}

template <typename V>
[[gnu::always_inline]] inline V LadderClip(V y4) {
    const V t = y4;
    y4 = y4 - y4 * y4 * y4 * 0.16666667f;
    return LaneSignsDiffer(y4, t) ? V{} : y4;
}

// One sample through the ladder.
template <bool FlushStages, typename T>
[[gnu::always_inline]] inline T LadderSample(Ladder<T>& s, T in, T k, T p, T r) {
    const T x = in - r * s.y4;
    s.y1 = (x + s.x1) * p - k * s.y1;
    if constexpr (FlushStages)
        s.y1 = FilterFlushInRecursion(s.y1);
    s.y2 = (s.y1 + s.y1o) * p - k * s.y2;
    if constexpr (FlushStages)
        s.y2 = FilterFlushInRecursion(s.y2);
    s.y3 = (s.y2 + s.y2o) * p - k * s.y3;
    if constexpr (FlushStages)
        s.y3 = FilterFlushInRecursion(s.y3);
    s.y4 = LadderClip((s.y3 + s.y3o) * p - k * s.y4);
    s.x1 = x;
    s.y1o = s.y1;
    s.y2o = s.y2;
    s.y3o = s.y3;
    s.y4 = FilterFlushInRecursion(s.y4);
    return s.y4;
}

} // namespace

// The ladder is one chain of dependent operations from y4 of one sample to
// y4 of the next, so the loop keeps the whole state, the coefficients
// included, in locals: the modulated path computes the coefficients inline
// (CalcCoefficients' steps, the table reads in the loop) beside the chain,
// and the denormal flushes leave the chain except for the rare small values.
template <bool Modulated, bool FlushStages>
void ug_filter_biquad::Run(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* resonance = resonancePtr_ + offset;
    float* out = outputPtr_ + offset;
    const float* kpTable = kpTable_->GetData();
    const float* scaleTable = scaleTable_->GetData();
    const bool octaveScale = freqScale_ == 0;
    float k = k_, p = p_, scale = scale_, r = r_;
    Ladder<float> s{x1_, y1_, y2_, y3_, y4_, y1old_, y2old_, y3old_};
    for (int i = 0; i < count; ++i) {
        if constexpr (Modulated) {
            const Coefficients c = ModulatedCoefficients(pitch[i], kpTable, scaleTable, octaveScale);
            k = c.k;
            p = c.p;
            scale = c.scale;
            r = resonance[i] * scale;
        }
        out[i] = LadderSample<FlushStages>(s, in[i], k, p, r);
    }
    if constexpr (Modulated) {
        k_ = k;
        p_ = p;
        scale_ = scale;
        r_ = r;
    } else {
        s.x1 = FilterFlush(s.x1);
    }
    x1_ = s.x1;
    y1_ = s.y1;
    y2_ = s.y2;
    y3_ = s.y3;
    y4_ = s.y4;
    y1old_ = s.y1o;
    y2old_ = s.y2o;
    y3old_ = s.y3o;
}

// Run over W lanes: each lane is one filter's Run, its state and its
// coefficients in lane l of the vectors. Lanes past laneCount repeat the
// last filter's inputs and are never written back.
template <int W, bool Modulated, bool FlushStages>
[[gnu::always_inline]] inline void ug_filter_biquad::RunLaneGroup(ug_base* const* lanes, int laneCount, int offset,
                                                                  int count) noexcept {
    using V = LaneFloat<W>;
    ug_filter_biquad* f[W];
    const float* in[W];
    const float* pitch[W];
    const float* resonance[W];
    float* out[W];
    V k, p, r;
    float scale[W];
    Ladder<V> s;
    for (int l = 0; l < W; ++l) {
        f[l] = static_cast<ug_filter_biquad*>(lanes[l < laneCount ? l : laneCount - 1]);
        in[l] = f[l]->signalPtr_ + offset;
        pitch[l] = f[l]->pitchPtr_ + offset;
        resonance[l] = f[l]->resonancePtr_ + offset;
        out[l] = f[l]->outputPtr_ + offset;
        k[l] = f[l]->k_;
        p[l] = f[l]->p_;
        r[l] = f[l]->r_;
        scale[l] = f[l]->scale_;
        s.x1[l] = f[l]->x1_;
        s.y1[l] = f[l]->y1_;
        s.y2[l] = f[l]->y2_;
        s.y3[l] = f[l]->y3_;
        s.y4[l] = f[l]->y4_;
        s.y1o[l] = f[l]->y1old_;
        s.y2o[l] = f[l]->y2old_;
        s.y3o[l] = f[l]->y3old_;
    }
    for (int i = 0; i < count; ++i) {
        V x;
        for (int l = 0; l < W; ++l)
            x[l] = in[l][i];
        if constexpr (Modulated) {
            for (int l = 0; l < W; ++l) {
                const Coefficients c = f[l]->ModulatedCoefficients(pitch[l][i], f[l]->kpTable_->GetData(),
                                                                   f[l]->scaleTable_->GetData(), f[l]->freqScale_ == 0);
                k[l] = c.k;
                p[l] = c.p;
                scale[l] = c.scale;
                r[l] = resonance[l][i] * c.scale;
            }
        }
        const V y = LadderSample<FlushStages>(s, x, k, p, r);
        for (int l = 0; l < laneCount; ++l)
            out[l][i] = y[l];
    }
    for (int l = 0; l < laneCount; ++l) {
        if constexpr (Modulated) {
            f[l]->k_ = k[l];
            f[l]->p_ = p[l];
            f[l]->scale_ = scale[l];
            f[l]->r_ = r[l];
            f[l]->x1_ = s.x1[l];
        } else {
            f[l]->x1_ = FilterFlush(float(s.x1[l]));
        }
        f[l]->y1_ = s.y1[l];
        f[l]->y2_ = s.y2[l];
        f[l]->y3_ = s.y3[l];
        f[l]->y4_ = s.y4[l];
        f[l]->y1old_ = s.y1o[l];
        f[l]->y2old_ = s.y2o[l];
        f[l]->y3old_ = s.y3o[l];
    }
}

template <bool Modulated, bool FlushStages>
void ug_filter_biquad::RunLaneGroup8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    RunLaneGroup<8, Modulated, FlushStages>(lanes, laneCount, offset, count);
}

template <bool Modulated, bool FlushStages>
void ug_filter_biquad::RunLanes(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    if (laneCount <= 4)
        RunLaneGroup<4, Modulated, FlushStages>(lanes, laneCount, offset, count);
    else
        RunLaneGroup8<Modulated, FlushStages>(lanes, laneCount, offset, count);
}

void ug_filter_biquad::ProcessSignal(int offset, int count) noexcept { Run<false, false>(offset, count); }
void ug_filter_biquad::ProcessStaticInput(int offset, int count) noexcept { Run<false, true>(offset, count); }
void ug_filter_biquad::ProcessModulated(int offset, int count) noexcept { Run<true, false>(offset, count); }
