// The "Moog Filter" type (class ug_filter_biquad, whose name is older than
// the type's): the ladder's process functions, its settle test, and its
// batched form (RunLanes, RunLaneGroups), which runs up to two groups of
// voices in SIMD lanes in one sample loop.
#include "modules/sound/ug_filter_biquad.h"

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

#include "engine/lane_samples.h"
#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr double kSettleThreshold = double(0.0000015f);
} // namespace

ug_filter_biquad::ug_filter_biquad() { WatchSettling(&ug_filter_biquad::Settled, nullptr, {PN_OUTPUT}); }

void ug_filter_biquad::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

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
    st_.x1 = st_.y1 = st_.y2 = st_.y3 = st_.y4 = 0.0f;
    st_.y1old = st_.y2old = st_.y3old = 0.0f;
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
        st_.k = FilterTableRead(kpTable_->GetData(), xc);
        st_.p = (st_.k + 1.0f) * 0.5f;
        st_.scale = FilterTableRead(scaleTable_->GetData(), xc);
    } else {
        const Coefficients c = ComputedCoefficients(x);
        st_.k = c.k;
        st_.p = c.p;
        st_.scale = c.scale;
    }
    st_.r = res * st_.scale;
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
    if (!std::isfinite(st_.y4))
        ResetLadder();
    if (Runs(PN_SIGNAL))
        return false;
    const int subBlock = AudioMaster()->GetSubBlockSize();
    bool recheck = false;
    if (double(std::fabs(st_.x1)) < kSettleThreshold) {
        st_.x1 = 0.0f;
        if (double(std::fabs(st_.y4)) < kSettleThreshold && st_.y4 != 0.0f && GetPlug(PN_SIGNAL)->GetValue() == 0.0f) {
            st_.y4 = 0.0f;
            recheck = true;
        }
        if (double(std::fabs(st_.y1)) < kSettleThreshold)
            st_.y1 = 0.0f;
        if (double(std::fabs(st_.y2)) < kSettleThreshold)
            st_.y2 = 0.0f;
        if (double(std::fabs(st_.y3)) < kSettleThreshold)
            st_.y3 = 0.0f;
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

// The output stage of one sample (a float or lanes): the soft clip, then the
// flush.
template <typename T>
[[gnu::always_inline]] inline T LadderOutput(T y4) {
    return FilterFlushInRecursion(LadderClip(y4));
}

// The output stage over lanes without its selects, for a stretch that is
// checked afterwards: the clip's arithmetic alone, while `signs` collects
// the lanes whose clip flipped the sign (the sign bit of their difference).
// Where no sign flipped and no output of the stretch lies below the flush's
// limit (Exact), every select would have kept the clipped value, so the
// stretch is exact; the selects and the flush's two additions then stay off
// the chain from one sample to the next. The magnitudes are checked on the
// stored outputs after the stretch, which keeps the sample loop to one
// watch register per group.
template <typename V>
struct LadderWatch {
    using I = LaneMask<V>;
    I signs{};

    [[gnu::always_inline]] V operator()(V y4) {
        const V c = y4 - y4 * y4 * y4 * 0.16666667f;
        signs |= (I)c ^ (I)y4;
        return c;
    }
    // Whether no lane needed a select, given the stretch's outputs (`n`
    // vectors, `stride` apart): no sign flipped and no magnitude lay below
    // the flush's limit (a NaN's bits lie above every finite value's, and
    // the flush gives a NaN back unchanged).
    bool Exact(const V* out, int n, int stride) const {
        constexpr int32_t limit = std::bit_cast<int32_t>(kFilterFlushUnchanged);
        I least = I{} + 0x7fffffff;
        for (int i = 0; i < n; ++i) {
            const I magnitude = (I)out[i * stride] & 0x7fffffff;
            least = magnitude < least ? magnitude : least;
        }
        return !AnyLane(signs < 0) && !AnyLane(least < limit);
    }
};

// One sample through the ladder; `output` is the output stage. After a
// sample each stage's old value (y1o, y2o, y3o) is the stage's value, so
// from the second sample of a run on (Carried) the stage's own value stands
// for it and the loop carries five values rather than eight; y1o to y3o are
// then left behind and the caller writes the stages' values in their place.
template <bool FlushStages, bool Carried = false, typename T, typename Output>
[[gnu::always_inline]] inline T LadderSample(Ladder<T>& s, T in, T k, T p, T r, Output&& output) {
    const T x = in - r * s.y4;
    const T y1o = Carried ? s.y1 : s.y1o;
    const T y2o = Carried ? s.y2 : s.y2o;
    const T y3o = Carried ? s.y3 : s.y3o;
    s.y1 = (x + s.x1) * p - k * s.y1;
    if constexpr (FlushStages)
        s.y1 = FilterFlushInRecursion(s.y1);
    s.y2 = (s.y1 + y1o) * p - k * s.y2;
    if constexpr (FlushStages)
        s.y2 = FilterFlushInRecursion(s.y2);
    s.y3 = (s.y2 + y2o) * p - k * s.y3;
    if constexpr (FlushStages)
        s.y3 = FilterFlushInRecursion(s.y3);
    s.y4 = output((s.y3 + y3o) * p - k * s.y4);
    s.x1 = x;
    if constexpr (!Carried) {
        s.y1o = s.y1;
        s.y2o = s.y2;
        s.y3o = s.y3;
    }
    return s.y4;
}

template <bool FlushStages, typename T>
[[gnu::always_inline]] inline T LadderSample(Ladder<T>& s, T in, T k, T p, T r) {
    return LadderSample<FlushStages>(s, in, k, p, r, [](T y4) { return LadderOutput(y4); });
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
    float k = st_.k, p = st_.p, scale = st_.scale, r = st_.r;
    Ladder<float> s{st_.x1, st_.y1, st_.y2, st_.y3, st_.y4, st_.y1old, st_.y2old, st_.y3old};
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
        st_.k = k;
        st_.p = p;
        st_.scale = scale;
        st_.r = r;
    } else {
        s.x1 = FilterFlush(s.x1);
    }
    st_.x1 = s.x1;
    st_.y1 = s.y1;
    st_.y2 = s.y2;
    st_.y3 = s.y3;
    st_.y4 = s.y4;
    st_.y1old = s.y1o;
    st_.y2old = s.y2o;
    st_.y3old = s.y3o;
}

// ---- lanes -----------------------------------------------------------------------

namespace {

// Samples a lane kernel takes at a time: its inputs are gathered into lane
// vectors and its outputs scattered back in stretches of this length.
constexpr int kLaneStretch = 16;

// Reads `n` samples from `at` on of G groups of lanes, lane l's from
// rows[l], as one vector per sample and group.
template <typename V, int G>
[[gnu::always_inline]] inline void GatherGroups(const float* const* rows, int at, int n, V (*to)[G]) {
    constexpr int W = kLanes<V>, B = kLaneBlock<V>;
    for (int g = 0; g < G; ++g) {
        int i = 0;
        for (; i + B <= n; i += B) {
            V block[B];
            LoadLaneRows<V>(rows + g * W, at + i, block);
            for (int b = 0; b < B; ++b)
                to[i + b][g] = block[b];
        }
        for (; i < n; ++i)
            for (int j = 0; j < W; ++j)
                to[i][g][j] = rows[g * W + j][at + i];
    }
}

// Writes what GatherGroups reads back to the first `laneCount` rows.
template <typename V, int G>
[[gnu::always_inline]] inline void ScatterGroups(float* const* rows, int laneCount, int at, int n, const V (*from)[G]) {
    constexpr int W = kLanes<V>, B = kLaneBlock<V>;
    for (int g = 0; g < G; ++g) {
        const int count = laneCount - g * W < W ? laneCount - g * W : W;
        if (count <= 0)
            break;
        int i = 0;
        for (; i + B <= n; i += B) {
            V block[B];
            for (int b = 0; b < B; ++b)
                block[b] = from[i + b][g];
            StoreLaneRows<V>(rows + g * W, count, at + i, block);
        }
        for (; i < n; ++i)
            for (int j = 0; j < count; ++j)
                rows[g * W + j][at + i] = from[i][g][j];
    }
}

} // namespace

namespace {

// Where a sample of every lane reads the coefficient tables, as
// ModulatedCoefficients computes it lane by lane: `table` holds the lanes
// that read the tables at all (a pitch of 0 V or more on the octave scale),
// the others read entry 0 and take the computed path afterwards.
template <typename V>
struct TablePosition {
    LaneMask<V> table, index;
    V fraction;
};

template <typename V>
[[gnu::always_inline]] inline TablePosition<V> TablePositionOf(V x, LaneMask<V> octave) {
    TablePosition<V> at;
    at.table = (x >= 0.0f) & octave;
    const V one = V{} + 1.0f;
    V xc = x > 1.0f ? one : x;
    xc = at.table ? xc : V{};
    const V position = xc * kFilterTableSteps;
    at.index = TruncLanes(position);
    at.fraction = position - FloatLanes<V>(at.index);
    return at;
}

// Each lane's two neighbouring entries of the kp and scale tables at `index`.
template <typename V>
[[gnu::always_inline]] inline void LoadTablePairs(const float* kp, const float* scale, LaneMask<V> index, V& k0, V& k1,
                                                  V& s0, V& s1) {
    if constexpr (kLanes<V> <= 8) {
        // Each lane's two neighbouring entries in one load.
        const float* kAt[kLanes<V>];
        const float* sAt[kLanes<V>];
        // The index is never negative: zero-extended, at no cost.
        for (int l = 0; l < kLanes<V>; ++l) {
            kAt[l] = kp + static_cast<uint32_t>(index[l]);
            sAt[l] = scale + static_cast<uint32_t>(index[l]);
        }
        LoadLanePairs(kAt, k0, k1);
        LoadLanePairs(sAt, s0, s1);
    } else {
        k0 = GatherLanes<V>(kp, index);
        k1 = GatherLanes<V>(kp + 1, index);
        s0 = GatherLanes<V>(scale, index);
        s1 = GatherLanes<V>(scale + 1, index);
    }
}

} // namespace

// The modulated path's coefficients for a stretch of samples of one group of
// lanes, the operations of ModulatedCoefficients lane by lane: the table
// index, fraction and interpolation as vectors. A lane outside the tables
// (a negative pitch, the kHz scale, not a number) takes the computed path
// alone, as the scalar code does. On entry k[i * stride] holds sample i's
// pitch and r[i * stride] its resonance; on return they and p[i * stride]
// hold the sample's coefficients, `scale` the last sample's scale.
//
// A cutoff that an envelope moves crosses a table step every few dozen
// samples, so over a stretch each lane's index mostly stays within two
// neighbouring steps: the stretch then reads the entries at its lowest and
// highest index once and picks between them per sample, rather than loading
// every lane's entries at every sample. The picked entries, and the
// differences taken of them, are the very values a per-sample read gives.
template <typename V>
[[gnu::always_inline]] inline void ug_filter_biquad::StretchCoefficients(const LaneTables& t, LaneMask<V> octave,
                                                                         const ug_filter_biquad* const* f, int n,
                                                                         int stride, V* k, V* p, V* r, V& scale) {
    using I = LaneMask<V>;
    TablePosition<V> at[kLaneStretch];
    I lowest = I{} + kFilterTableEntries, highest = I{} - 1, table = I{} - 1;
    for (int i = 0; i < n; ++i) {
        at[i] = TablePositionOf(k[i * stride], octave);
        lowest = at[i].index < lowest ? at[i].index : lowest;
        highest = at[i].index > highest ? at[i].index : highest;
        table &= at[i].table;
    }
    // Sample i's coefficients from its table entries (k0 and s0, and the
    // steps dk and ds to the next entries), the lanes outside the tables
    // then in place of what the table read gave.
    const bool allTable = AllLanes(table);
    const auto store = [&](int i, V k0, V dk, V s0, V ds) __attribute__((always_inline)) {
        V kc = k0 + at[i].fraction * dk;
        V pc = (kc + 1.0f) * 0.5f;
        V sc = s0 + at[i].fraction * ds;
        if (__builtin_expect(!allTable, 0)) {
            for (int l = 0; l < kLanes<V>; ++l) {
                if (at[i].table[l])
                    continue;
                const Coefficients c = f[l]->ComputedCoefficients(k[i * stride][l]);
                kc[l] = c.k;
                pc[l] = c.p;
                sc[l] = c.scale;
            }
        }
        k[i * stride] = kc;
        p[i * stride] = pc;
        r[i * stride] = r[i * stride] * sc;
        scale = sc;
    };
    if (__builtin_expect(AllLanes(highest - lowest <= 1), 1)) {
        V k0[2], k1[2], s0[2], s1[2];
        LoadTablePairs(t.kp, t.scale, lowest, k0[0], k1[0], s0[0], s1[0]);
        LoadTablePairs(t.kp, t.scale, highest, k0[1], k1[1], s0[1], s1[1]);
        const V dk[2] = {k1[0] - k0[0], k1[1] - k0[1]};
        const V ds[2] = {s1[0] - s0[0], s1[1] - s0[1]};
        for (int i = 0; i < n; ++i) {
            const I upper = at[i].index > lowest;
            store(i, upper ? k0[1] : k0[0], upper ? dk[1] : dk[0], upper ? s0[1] : s0[0], upper ? ds[1] : ds[0]);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        V k0, k1, s0, s1;
        LoadTablePairs(t.kp, t.scale, at[i].index, k0, k1, s0, s1);
        store(i, k0, k1 - k0, s0, s1 - s0);
    }
}

// Run over G groups of W lanes in one sample loop: each lane is one filter's
// Run, its state and coefficients in its lane of its group's vectors. The
// groups' ladders are independent chains, so the processor overlaps them.
// Lanes past laneCount repeat the last filter's inputs and are never written
// back.
template <int W, int G, bool Modulated, bool FlushStages>
[[gnu::always_inline]] inline void ug_filter_biquad::RunLaneGroups(ug_base* const* lanes, int laneCount, int offset,
                                                                   int count) noexcept {
    using V = LaneFloat<W>;
    using I = LaneMask<V>;
    constexpr int L = W * G;
    ug_filter_biquad* f[L];
    const float* in[L];
    const float* pitch[L];
    const float* resonance[L];
    float* out[L];
    float* state[L];
    V k[G], p[G], r[G], scale[G];
    I octave[G];
    Ladder<V> s[G];
    for (int l = 0; l < L; ++l) {
        ug_filter_biquad* q = static_cast<ug_filter_biquad*>(lanes[l < laneCount ? l : laneCount - 1]);
        f[l] = q;
        in[l] = q->signalPtr_ + offset;
        pitch[l] = q->pitchPtr_ + offset;
        resonance[l] = q->resonancePtr_ + offset;
        out[l] = q->outputPtr_ + offset;
        state[l] = reinterpret_cast<float*>(&q->st_);
        octave[l / W][l % W] = q->freqScale_ == 0 ? -1 : 0;
    }
    for (int g = 0; g < G; ++g) {
        V c[sizeof(State) / sizeof(float)];
        for (int at = 0; at < kStateFloats; at += kLaneBlock<V>)
            LoadLaneRows<V>(state + g * W, at, c + at);
        r[g] = c[0];
        k[g] = c[1];
        p[g] = c[2];
        scale[g] = c[3];
        s[g] = {c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]};
    }
    // Every filter of one engine reads the tables of its sample rate.
    const LaneTables tables{f[0]->kpTable_->GetData(), f[0]->scaleTable_->GetData()};
    V x[kLaneStretch][G], y[kLaneStretch][G];
    V kAt[Modulated ? kLaneStretch : 1][G], pAt[Modulated ? kLaneStretch : 1][G], rAt[Modulated ? kLaneStretch : 1][G];
    for (int done = 0; done < count; done += kLaneStretch) {
        const int n = count - done < kLaneStretch ? count - done : kLaneStretch;
        GatherGroups<V, G>(in, done, n, x);
        if constexpr (Modulated) {
            GatherGroups<V, G>(pitch, done, n, kAt);
            GatherGroups<V, G>(resonance, done, n, rAt);
            for (int g = 0; g < G; ++g)
                StretchCoefficients(tables, octave[g], f + g * W, n, G, &kAt[0][g], &pAt[0][g], &rAt[0][g], scale[g]);
        }
        // The stretch's samples of group g; `output` makes its output
        // stage. A run's first sample takes the stages' old values as stored.
        const auto sample = [&](int i, int g, auto& output) __attribute__((always_inline)) {
            if constexpr (Modulated)
                return LadderSample<FlushStages, true>(s[g], x[i][g], kAt[i][g], pAt[i][g], rAt[i][g], output);
            else
                return LadderSample<FlushStages, true>(s[g], x[i][g], k[g], p[g], r[g], output);
        };
        const auto first = [&](int g, auto& output) __attribute__((always_inline)) {
            if constexpr (Modulated)
                return LadderSample<FlushStages>(s[g], x[0][g], kAt[0][g], pAt[0][g], rAt[0][g], output);
            else
                return LadderSample<FlushStages>(s[g], x[0][g], k[g], p[g], r[g], output);
        };
        struct Exact {
            [[gnu::always_inline]] V operator()(V y4) const { return LadderOutput(y4); }
        };
        Exact exact;
        const auto exactGroup = [&](int g) {
            int i = 0;
            if (done == 0)
                y[i++][g] = first(g, exact);
            for (; i < n; ++i)
                y[i][g] = sample(i, g, exact);
        };
        if constexpr (FlushStages) {
            for (int g = 0; g < G; ++g)
                exactGroup(g);
        } else {
            // The groups side by side, each watched; a group with a lane that
            // needed a select goes back to the stretch's start and runs it
            // again alone with the selects.
            Ladder<V> start[G];
            LadderWatch<V> watch[G];
            for (int g = 0; g < G; ++g)
                start[g] = s[g];
            int i = 0;
            if (done == 0) {
                for (int g = 0; g < G; ++g)
                    y[0][g] = first(g, watch[g]);
                i = 1;
            }
            // Every group in one sample's body, so that their chains overlap.
            for (; i < n; ++i) {
#pragma GCC unroll 16
                for (int g = 0; g < G; ++g)
                    y[i][g] = sample(i, g, watch[g]);
            }
            for (int g = 0; g < G; ++g) {
                if (__builtin_expect(!watch[g].Exact(&y[0][g], n, G), 0)) {
                    s[g] = start[g];
                    exactGroup(g);
                }
            }
        }
        ScatterGroups<V, G>(out, laneCount, done, n, y);
        if constexpr (Modulated) {
            for (int g = 0; g < G; ++g) {
                k[g] = kAt[n - 1][g];
                p[g] = pAt[n - 1][g];
                r[g] = rAt[n - 1][g];
            }
        }
    }
    for (int g = 0; g * W < laneCount; ++g) {
        // A run that is not modulated leaves the coefficients as they came.
        // After the run's first sample the old values are the stages' own.
        V x1 = s[g].x1;
        if constexpr (!Modulated)
            x1 = FilterFlush(x1);
        const V c[sizeof(State) / sizeof(float)] = {r[g],    k[g],    p[g],    scale[g], x1,  s[g].y1, s[g].y2, s[g].y3,
                                                    s[g].y4, s[g].y1, s[g].y2, s[g].y3,  V{}, V{},     V{},     V{}};
        const int rows = laneCount - g * W < W ? laneCount - g * W : W;
        for (int at = 0; at < kStateFloats; at += kLaneBlock<V>)
            StoreLaneRows<V>(state + g * W, rows, at, c + at);
    }
}

template <int G, bool Modulated, bool FlushStages>
void ug_filter_biquad::RunLaneGroups4(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    RunLaneGroups<4, G, Modulated, FlushStages>(lanes, laneCount, offset, count);
}

template <int G, bool Modulated, bool FlushStages>
void ug_filter_biquad::RunLaneGroups8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    RunLaneGroups<8, G, Modulated, FlushStages>(lanes, laneCount, offset, count);
}

template <int G, bool Modulated, bool FlushStages>
void ug_filter_biquad::RunLaneGroups16(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    RunLaneGroups<16, G, Modulated, FlushStages>(lanes, laneCount, offset, count);
}

namespace {

// The kernels of one lane width, by the number of groups interleaved (1 to
// kMaxInterleave). Two groups' ladders and watches about fill the sixteen
// vector registers; with more, stages and watches go to the stack every
// sample and each reload waits on its store, which costs more than the wider
// overlap gains (64 voices at eight lanes: two groups a call run the fixed
// cutoff about 8 % faster than eight).
constexpr int kMaxInterleave = 2;
using LaneKernels = std::array<lane_group_func_ptr, kMaxInterleave>;

// The widest vector that the run of `remaining` lanes fills more than half of,
// at most `width`.
int KernelWidth(int remaining, int width) {
    int w = width;
    while (w > 4 && remaining * 2 <= w)
        w /= 2;
    return w;
}

} // namespace

// Every clone the engine hands, in runs of up to kMaxInterleave groups of
// lanes; the last group of a run may be partly filled.
template <bool Modulated, bool FlushStages>
void ug_filter_biquad::RunLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept {
    if (count <= 0)
        return; // the kernels take the stages' old values as their own after a sample
    const auto kernels = []<int W, std::size_t... g>(std::integral_constant<int, W>, std::index_sequence<g...>) {
        if constexpr (W == 4)
            return LaneKernels{&RunLaneGroups4<int(g) + 1, Modulated, FlushStages>...};
        else if constexpr (W == 8)
            return LaneKernels{&RunLaneGroups8<int(g) + 1, Modulated, FlushStages>...};
        else
            return LaneKernels{&RunLaneGroups16<int(g) + 1, Modulated, FlushStages>...};
    };
    static constexpr LaneKernels k4 =
        kernels(std::integral_constant<int, 4>{}, std::make_index_sequence<kMaxInterleave>{});
    static constexpr LaneKernels k8 =
        kernels(std::integral_constant<int, 8>{}, std::make_index_sequence<kMaxInterleave>{});
    static constexpr LaneKernels k16 =
        kernels(std::integral_constant<int, 16>{}, std::make_index_sequence<kMaxInterleave>{});
    for (int first = 0; first < laneCount;) {
        const int remaining = laneCount - first;
        const int w = KernelWidth(remaining, width);
        int groups = (remaining + w - 1) / w;
        if (groups > kMaxInterleave)
            groups = kMaxInterleave;
        const int n = remaining < groups * w ? remaining : groups * w;
        const LaneKernels& kernels = w == 16 ? k16 : w == 8 ? k8 : k4;
        kernels[groups - 1](lanes + first, n, offset, count);
        first += n;
    }
}

void ug_filter_biquad::ProcessSignal(int offset, int count) noexcept { Run<false, false>(offset, count); }
void ug_filter_biquad::ProcessStaticInput(int offset, int count) noexcept { Run<false, true>(offset, count); }
void ug_filter_biquad::ProcessModulated(int offset, int count) noexcept { Run<true, false>(offset, count); }
