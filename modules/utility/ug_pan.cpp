/*
 * Pans one signal to two outputs with a volume control, and crossfades two signals into one
 * output, with a sine, square-root or linear fade law. Open fetches the shared curve tables; after
 * that each plug change refreshes the cached leftGain_ and rightGain_ from stopped controls and
 * picks the process method. Gains are computed per sample while a control runs, are fixed while
 * only audio runs, and a static variant also counts down when the output is constant. The X-Mix
 * works on the Pan's members: panPtr_ carries its mix and leftPtr_ its output.
 */
#include "modules/utility/ug_pan.h"

#include <cmath>

#include "engine/ulookup.h"
#include "modules/sound/sound_pins.h"
#include "modules/utility/ug_vca.h"

namespace {
constexpr int32_t kCurveEntries = 514; // 0..512 cover 0..1, 513 is a guard
constexpr float kCurveSteps = 512.0f;

// The tables are shared by name, so another module may have filled this one already; the flag is
// set last, after every entry is written.
template <typename Entry>
void FillCurve(ULookup* table, Entry entry) {
    if (table->filled)
        return;
    table->SetSize(kCurveEntries);
    for (int32_t i = 0; i < kCurveEntries; ++i)
        table->SetValue(i, entry(i));
    table->filled = true;
}

// The larger of two stream states.
state_type Largest(state_type a, state_type b) { return a > b ? a : b; }
} // namespace

void BuildEqualPowerTables(ug_base* module, ULookup** sqrtTable, ULookup** sinTable) {
    module->GetSharedLookupTable(u"Equal Power Curve", sqrtTable, -1);
    FillCurve(*sqrtTable, [](int32_t i) { return static_cast<float>(std::sqrt(i / 512.0)); });
    module->GetSharedLookupTable(u"Sin Equal Power Curve", sinTable, -1);
    // Pi as the float constant, as the tables have always been computed.
    const double pi = static_cast<double>(3.1415927410125732f);
    FillCurve(*sinTable, [pi](int32_t i) { return static_cast<float>(std::sin(i * pi * 0.5 / 512.0)); });
}

// Linear interpolation between neighbouring entries: x = 0.3 gives h = 153.6, so 0.6 of the way
// from entry 153 to 154. Negative values, -0 and NaN give entry 0. The caller must keep x at or
// below 1; x = 1 reads entry 512 and, with weight 0, the guard entry 513.
float ReadCurveTable(const float* table, float x) {
    if (std::signbit(x) || std::isnan(x))
        return table[0];
    const float h = x * kCurveSteps;
    const float n = std::floor(h);
    const int index = static_cast<int>(n);
    return table[index] + (h - n) * (table[index + 1] - table[index]);
}

// ---- Pan ------------------------------------------------------------------------

void ug_pan::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// The tables must exist before SelectFadeTable, which takes a data pointer from one of them.
int ug_pan::Open() {
    BuildEqualPowerTables(this, &sqrtTable_, &sinTable_);
    BuildDbCurve(this, &dbTable_);
    SelectFadeTable();
    return ug_base::Open();
}

// True only when pin 0 is polyphonic together with pin 1 or pin 4; pin 0 alone is not enough.
bool ug_pan::HasPolyphonicNonLinearInput() const {
    // By pin position, for the X-Mix too.
    return GetPlug(0)->HasFlag(UPF_POLYPHONIC) &&
           (GetPlug(4)->HasFlag(UPF_POLYPHONIC) || GetPlug(1)->HasFlag(UPF_POLYPHONIC));
}

// Any law but equal power selects the square root. Equal intensity also gets that pointer, but its
// code paths do not read it. Call this after each change of fadeLaw_, because the table loops use
// the cached pointer.
void ug_pan::SelectFadeTable() {
    currentTable_ = fadeLaw_ == kEqualPower ? sinTable_->GetData() : sqrtTable_->GetData();
}

// Turns a position of -0.5..0.5 into a fade of 1..0: -0.5 gives 1 (all left, or all input B in the
// X-Mix), 0 gives 0.5, 0.2 gives 0.3. Positions outside are clamped, which keeps both x and 1 - x
// within the curve tables.
float ug_pan::FadePosition(float p) {
    float x = 0.5f - p;
    if (!(x > 0.0f))
        x = 0.0f; // also a position that is not a number
    if (!(x < 1.0f))
        x = 1.0f;
    return x;
}

// Sets the gains from the position alone; the Pan multiplies its volume in afterwards. At position
// 0.2 the linear law gives 0.3 and 0.7.
void ug_pan::ComputeGains(float position) {
    const float x = FadePosition(position);
    if (fadeLaw_ == kEqualIntensity) {
        leftGain_ = x;
        rightGain_ = 1.0f - x;
    } else {
        leftGain_ = ReadCurveTable(currentTable_, x);
        rightGain_ = ReadCurveTable(currentTable_, 1.0f - x);
    }
}

// Up to 1 the gain comes from the dB curve, and NaN also goes that way, to entry 0. Above 1 it
// grows exponentially: 1.2 gives 10^0.389, about 2.45.
float ug_pan::VolumeToGain(float v) const {
    if (!(v > 1.0f))
        return ReadCurveTable(dbTable_->GetData(), v);
    const float g = std::pow(10.0f, (v - 1.0f) * 3.8888888f * 0.5f);
    // Not an identity in float arithmetic: denormal results flush to 0.
    return (g + 1e-18f) - 1e-18f;
}

void ug_pan::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    UPlug* input = GetPlug(PN_INPUT);
    UPlug* pan = GetPlug(PN_PAN);
    UPlug* volume = GetPlug(PN_VOLUME);
    UPlug* fadeLaw = GetPlug(PN_FADE_LAW);
    if (changed == fadeLaw)
        SelectFadeTable();
    // The cached gains combine pan and volume, so a change of either recomputes both. A running
    // control is skipped here, as the per-sample loops read its buffer; when it stops, this step
    // supplies the fixed gains.
    if ((changed == volume || changed == pan || changed == fadeLaw) && state < ST_RUN) {
        ComputeGains(pan->GetValue());
        const float g = VolumeToGain(volume->GetValue());
        leftGain_ *= g;
        rightGain_ *= g;
    }

    const state_type s0 = input->GetState();
    const state_type s1 = pan->GetState();
    const state_type s4 = volume->GetState();
    if (s1 == ST_RUN || s4 == ST_RUN) {
        if (fadeLaw_ == kEqualIntensity)
            SetProcessFunction(&ug_pan::ProcessLinearLaw);
        else
            SetProcessFunction(&ug_pan::ProcessTableLaw);
    } else if (s0 == ST_RUN) {
        SetProcessFunction(&ug_pan::ProcessFixedGains);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_pan::ProcessStatic);
    }

    state_type e = Largest(Largest(s0, s1), s4);
    // A stopped input at 0 or a stopped volume at 0 makes the outputs constant, even while the pan
    // runs. The block below then replaces the per-sample method chosen above.
    if (s0 < ST_RUN && input->GetValue() == 0.0f)
        e = ST_STATIC;
    if (s4 < ST_RUN && volume->GetValue() == 0.0f)
        e = ST_STATIC;
    if (e < ST_RUN) {
        ResetStaticCountdown();
        SetProcessFunction(&ug_pan::ProcessStatic);
        // A new fade law alone leaves every audio input stopped, yet the
        // constant outputs change: announce them so that sleeping receivers
        // read the new value.
        e = ST_STATIC;
    }
    GetPlug(PN_LEFT_OUT)->TransmitState(time, e);
    GetPlug(PN_RIGHT_OUT)->TransmitState(time, e);
}

// Leaves leftGain_ and rightGain_ alone. With input 0.8, pan 0.2 and a volume gain of 1, left is
// 0.24 and right 0.56.
void ug_pan::ProcessLinearLaw(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    const float* pan = panPtr_ + offset;
    const float* volume = volumePtr_ + offset;
    float* left = leftPtr_ + offset;
    float* right = rightPtr_ + offset;
    for (int i = 0; i < count; ++i) {
        const float x = FadePosition(pan[i]);
        const float g = VolumeToGain(volume[i]);
        left[i] = in[i] * x * g;
        right[i] = (1.0f - x) * in[i] * g;
    }
}

void ug_pan::ProcessTableLaw(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    const float* pan = panPtr_ + offset;
    const float* volume = volumePtr_ + offset;
    float* left = leftPtr_ + offset;
    float* right = rightPtr_ + offset;
    const float* table = currentTable_;
    // Seeded from the members so that an empty span writes them back unchanged.
    float lg = leftGain_;
    float rg = rightGain_;
    for (int i = 0; i < count; ++i) {
        const float x = FadePosition(pan[i]);
        const float g = VolumeToGain(volume[i]);
        lg = ReadCurveTable(table, x) * g;
        rg = ReadCurveTable(table, 1.0f - x) * g;
        left[i] = in[i] * lg;
        right[i] = in[i] * rg;
    }
    leftGain_ = lg;
    rightGain_ = rg;
}

void ug_pan::ProcessFixedGains(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    float* left = leftPtr_ + offset;
    float* right = rightPtr_ + offset;
    const float lg = leftGain_;
    const float rg = rightGain_;
    for (int i = 0; i < count; ++i) {
        left[i] = in[i] * lg;
        right[i] = in[i] * rg;
    }
}

void ug_pan::ProcessStatic(int offset, int count) noexcept {
    ProcessFixedGains(offset, count);
    CountdownStatic(count);
}

// ---- X-Mix ------------------------------------------------------------------------

void ug_cross_fade::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_cross_fade::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    UPlug* mix = GetPlug(PN_MIX);
    UPlug* fadeLaw = GetPlug(PN_FADE_LAW);
    if (changed == fadeLaw)
        SelectFadeTable();
    if ((changed == mix || changed == fadeLaw) && state < ST_RUN)
        ComputeGains(mix->GetValue());

    state_type d = Largest(GetPlug(PN_INPUT_A)->GetState(), GetPlug(PN_INPUT_B)->GetState());
    if (mix->GetState() == ST_RUN) {
        if (fadeLaw_ != kEqualIntensity)
            SetProcessFunction(&ug_cross_fade::ProcessTableLaw);
        else
            SetProcessFunction(&ug_cross_fade::ProcessLinearLaw);
        // A moving mix changes the blend even when both inputs are stopped, so the output must
        // count as running.
        d = ST_RUN;
    } else if (d == ST_RUN) {
        SetProcessFunction(&ug_cross_fade::ProcessFixedGains);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_cross_fade::ProcessStatic);
        // As for the Pan: a new fade law alone changes the constant output.
        d = ST_STATIC;
    }
    GetPlug(PN_SIGNAL_OUT)->TransmitState(time, d);
}

// B is weighted by x and A by 1 - x: a mix of 0.2 gives 0.3 of B and 0.7 of A.
void ug_cross_fade::ProcessLinearLaw(int offset, int count) noexcept {
    const float* a = inputPtr_ + offset;
    const float* b = inputBPtr_ + offset;
    const float* mix = panPtr_ + offset;
    float* out = leftPtr_ + offset;
    for (int i = 0; i < count; ++i) {
        const float x = FadePosition(mix[i]);
        out[i] = b[i] * x + (1.0f - x) * a[i];
    }
}

void ug_cross_fade::ProcessTableLaw(int offset, int count) noexcept {
    const float* a = inputPtr_ + offset;
    const float* b = inputBPtr_ + offset;
    const float* mix = panPtr_ + offset;
    float* out = leftPtr_ + offset;
    const float* table = currentTable_;
    float lg = leftGain_;
    float rg = rightGain_;
    for (int i = 0; i < count; ++i) {
        const float x = FadePosition(mix[i]);
        lg = ReadCurveTable(table, x);
        rg = ReadCurveTable(table, 1.0f - x);
        out[i] = a[i] * rg + b[i] * lg;
    }
    leftGain_ = lg;
    rightGain_ = rg;
}

// leftGain_ belongs to input B and rightGain_ to A, as ComputeGains and the table loop leave them.
void ug_cross_fade::ProcessFixedGains(int offset, int count) noexcept {
    const float* a = inputPtr_ + offset;
    const float* b = inputBPtr_ + offset;
    float* out = leftPtr_ + offset;
    const float lg = leftGain_;
    const float rg = rightGain_;
    for (int i = 0; i < count; ++i)
        out[i] = a[i] * rg + b[i] * lg;
}

void ug_cross_fade::ProcessStatic(int offset, int count) noexcept {
    ProcessFixedGains(offset, count);
    CountdownStatic(count);
}
