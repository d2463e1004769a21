/*
 * Turns a volume into a gain and multiplies the signal by it, doing as little per sample as the
 * inputs allow. Open fills the shared curve tables; OnPlugStateChange then picks a process
 * function from the states of signal and volume and keeps staticGain_ for a volume that holds
 * still. Streaming volumes go through the linear or the table kernel, and the table kernel falls
 * back to VolumeToGain above the table's range. The table and the formula of a curve must
 * therefore stay in step.
 */
#include "modules/utility/ug_vca.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/lane_kernel.h"
#include "engine/lane_samples.h"
#include "engine/ulookup.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr int32_t kCurveEntries = 514; // 0..512 cover 0..10 V, 513 is a guard
constexpr float kCurveSteps = 512.0f;

// Fills a curve table once per process: entries 1..513 in increasing order,
// then entry 0 (0 for every curve).
template <typename Entry>
void FillCurve(ULookup* table, Entry entry, bool entryZeroComputed) {
    // The tables are shared, so a later module finds the mark set and leaves the entries alone.
    if (table->filled)
        return;
    table->SetSize(kCurveEntries);
    for (int32_t q = entryZeroComputed ? 0 : 1; q < kCurveEntries; ++q)
        table->SetValue(q, entry(q));
    // The table kernel reads this entry for volumes that are zero, negative or not numbers, so it
    // must be 0 to give silence.
    table->SetValue(0, 0.0f);
    table->filled = true;
}

// The factor k stretches the cut-off exponential so that it runs from 0 at v = 0 to 1 at v = 1; v
// = 0.5 gives about 0.18.
float TruncExp(float v) {
    const float k = 1.0f / (1.0f - std::exp(-3.0f));
    return 1.0f - (1.0f - std::exp(-3.0f * (1.0f - v))) * k;
}

float DbOld(float v) {
    float c = (v - 1.0f) * 5.0f;
    // Below v = 0.2 the exponent falls three times as fast, joining without a step at -4: v = 0.1
    // turns -4.5 into -5.5. BuildDbCurveOld has the same bend in units ten times as large.
    if (c < -4.0f)
        c = (c + 4.0f) * 3.0f - 4.0f;
    return std::pow(10.0f, c);
}
} // namespace

float DecibelResponse(float x) {
    const float t = (x - 1.0f) * 3.8888888f;
    const float u = t * 0.5f;
    float r = std::pow(10.0f, u);
    // The sine reaches 1 at x = 0.1, so the fade joins the curve without a step; at x = 0.05 it
    // scales the result by about 0.71.
    if (x < 0.1f)
        r = r * std::sin(x * 1.5707963705062866f * 10.0f);
    return r;
}

void BuildDbCurve(ug_base* module, ULookup** table) {
    module->GetSharedLookupTable(u"db Curve", table, -1);
    FillCurve(
        *table, [](int32_t q) { return DecibelResponse(static_cast<float>(q) / kCurveSteps); }, true);
}

void BuildDbCurveOld(ug_base* module, ULookup** table) {
    module->GetSharedLookupTable(u"db Curve - old", table, -1);
    FillCurve(
        *table,
        [](int32_t q) {
            float d = static_cast<float>(q) * 50.0f / kCurveSteps - 50.0f;
            if (d < -40.0f)
                d = (d + 40.0f) * 3.0f - 40.0f;
            return std::pow(10.0f, d * 0.1f);
        },
        false);
}

void ug_vca::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_vca::Open() {
    GetSharedLookupTable(u"UVCA Trunc Exp Curve", &expTable_, -1);
    FillCurve(
        expTable_, [](int32_t q) { return TruncExp(static_cast<float>(q) / kCurveSteps); }, false);
    BuildDbCurve(this, &dbTable_);
    BuildDbCurveOld(this, &dbOldTable_);
    return ug_base::Open();
}

bool ug_vca::HasPolyphonicNonLinearInput() const {
    return GetPlug(PN_SIGNAL)->HasFlag(UPF_POLYPHONIC) && GetPlug(PN_VOLUME)->HasFlag(UPF_POLYPHONIC);
}

float ug_vca::VolumeToGain(float v) const {
    if (!(v > 0.0f))
        return 0.0f; // also -0 and a value that is not a number
    float g = v;
    switch (responseCurve_) {
    case kDecibelOld: g = DbOld(v); break;
    case kExponential: g = TruncExp(v); break;
    case kDecibel: g = DecibelResponse(v); break;
    default: break; // linear
    }
    // The factor is 1 at v = 0.001 and falls in proportion below it: v = 0.0005 halves the gain.
    if (v < 0.001f)
        g = g * v * 1000.0f; // fade to silence below 10 mV
    // Not an identity in float arithmetic: denormal results flush to 0.
    return (g + 1e-18f) - 1e-18f;
}

// The table pointer is left as it was for the linear curve, whose kernel does not use it.
void ug_vca::SelectCurveTable() {
    switch (responseCurve_) {
    case kDecibelOld: currentTable_ = dbOldTable_->GetData(); break;
    case kExponential: currentTable_ = expTable_->GetData(); break;
    case kDecibel: currentTable_ = dbTable_->GetData(); break;
    default: break; // linear reads no table
    }
}

void ug_vca::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    UPlug* volume = GetPlug(PN_VOLUME);
    if (changed == GetPlug(PN_RESPONSE_CURVE)) {
        SelectCurveTable();
        // The kept gain depends on the curve as well as the volume, so a change of either one
        // recomputes it.
        staticGain_ = VolumeToGain(volume->GetValue());
    }
    if (changed == volume && state < ST_RUN)
        staticGain_ = VolumeToGain(volume->GetValue());

    const state_type s0 = GetPlug(PN_SIGNAL)->GetState();
    const state_type s1 = volume->GetState();
    state_type out = s0 > s1 ? s0 : s1;
    // A signal resting at zero makes the output static even while the volume streams.
    // ProcessStatic may then use an older gain, but the product is 0 for any finite gain.
    if (s0 < ST_RUN && GetPlug(PN_SIGNAL)->GetValue() == 0.0f)
        out = ST_STATIC;
    if (s1 < ST_RUN) {
        const float v = volume->GetValue();
        if (responseCurve_ == kLinear ? v == 0.0f : v <= 0.0f)
            out = ST_STATIC;
    }
    if (out < ST_RUN) {
        SetProcessFunction(&ug_vca::ProcessStatic);
        ResetStaticCountdown();
    } else if (s1 < ST_RUN) {
        SetProcessFunction(&ug_vca::ProcessFixedGain, &LaneKernel<ug_vca, Gain<kFixedGain>>::Lanes);
    } else if (responseCurve_ == kLinear) {
        SetProcessFunction(&ug_vca::ProcessLinear, &LaneKernel<ug_vca, Gain<kLinearGain>>::Lanes);
    } else {
        // Covers a volume that starts streaming before any change of the response curve has
        // selected a table.
        if (currentTable_ == nullptr)
            SelectCurveTable();
        SetProcessFunction(&ug_vca::ProcessTableCurve, &LaneKernel<ug_vca, Gain<kTableCurve>>::Lanes);
    }
    GetPlug(PN_OUTPUT)->TransmitState(time, out);
}

namespace {

template <typename T>
[[gnu::always_inline]] inline T TableCurveSample(const ug_vca& vca, const float* table, T signal, T v) {
    // Volumes above 10 V take the formula below. Their table lanes, negative
    // volumes (sign bit set), zero and values that are not numbers read entry
    // 0, so the index stays within 0..512; h is never negative, so
    // truncation gives its floor.
    const T h = ((v > 0.0f) & (v <= 1.0f)) ? v * kCurveSteps : T{};
    const auto index = TruncLanes(h);
    // The fraction between two entries: v = 0.3 gives h = 153.6, so entries 153 and 154 are
    // blended with f = 0.6. At v = 1 the index is 512 and the guard entry is read with f = 0.
    const T f = h - FloatLanes<T>(index);
    T below, above;
    if constexpr (kLanes<T> == 1) {
        below = table[index];
        above = table[index + 1];
    } else {
        const float* at[kLanes<T>];
        // The index is never negative: its zero extension costs nothing, where
        // a sign extension is one more instruction a lane.
        for (int l = 0; l < kLanes<T>; ++l)
            at[l] = table + static_cast<uint32_t>(index[l]);
        LoadLanePairs(at, below, above);
    }
    T out = signal * (below + f * (above - below));
    // The table ends at 10 V, so lanes above it are recomputed one by one from the formula; one
    // test skips the loop when no lane needs it.
    if (AnyLane(v > 1.0f)) {
        for (int l = 0; l < kLanes<T>; ++l) {
            if (LaneOf(v, l) > 1.0f)
                SetLane(out, l, LaneOf(signal, l) * vca.VolumeToGain(LaneOf(v, l)));
        }
    }
    return out;
}

} // namespace

template <ug_vca::Kernel K>
template <typename T>
[[gnu::always_inline]] inline void ug_vca::Gain<K>::Samples(int at) const noexcept {
    const T x = LoadLanes<T>(signal + at);
    T y;
    if constexpr (K == kTableCurve)
        y = TableCurveSample(vca, table, x, LoadLanes<T>(volume + at));
    else if constexpr (K == kLinearGain) {
        const T v = LoadLanes<T>(volume + at);
        // Written as a test for above zero so that negative volumes and values that are not
        // numbers both give a gain of 0.
        y = x * (v > 0.0f ? v : T{});
    } else
        y = x * gain;
    StoreLanes(out + at, y);
}

void ug_vca::ProcessTableCurve(int offset, int count) noexcept {
    LaneKernel<ug_vca, Gain<kTableCurve>>::Run1(*this, offset, count);
}

void ug_vca::ProcessLinear(int offset, int count) noexcept {
    LaneKernel<ug_vca, Gain<kLinearGain>>::Run1(*this, offset, count);
}

void ug_vca::ProcessFixedGain(int offset, int count) noexcept {
    LaneKernel<ug_vca, Gain<kFixedGain>>::Run1(*this, offset, count);
}

void ug_vca::ProcessStatic(int offset, int count) noexcept {
    // One signal sample stands for the whole block: either the signal holds still, or the volume
    // is at rest with a gain of 0.
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count, signalPtr_[offset] * staticGain_);
    CountdownStatic(count);
}
