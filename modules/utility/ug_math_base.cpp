/*
 * Runs the two-input arithmetic routines and the one-input rounding ones, on samples where 0.1
 * stands for one volt. A change of either input's state leads OnPlugStateChange to install the
 * routine for that mix of held and moving inputs, and block processing then goes straight to it.
 * With a static result, ProcessStatic computes one sample into heldOutput_ and hands over to
 * ProcessFill, which repeats it. The derived classes supply the arithmetic, mostly by passing a
 * function object to the base class's stream templates.
 */
#include "modules/utility/ug_math_base.h"

#include <cmath>

// Constants are single-precision values widened for the computation.
namespace {
constexpr double kTenth = 0.1f;          // 0.100000001490116
// Absorbs float error at whole volts. 0.3f times 10 is 3.00000012, which a bare ceil would take to
// 4; less the guard it is 2.9999995 and gives 3.
constexpr double kRoundingGuard = 6e-7f; // 6.000000212e-7
constexpr float kSmallestStep = 1e-9f;

// Takes floor(x / s + 0.5), so -0.25 with a step of 0.1 goes up to -0.2.
float Quantise(float x, float step) {
    const double s = step > kSmallestStep ? step : kSmallestStep; // also for a step that is not a number
    // Narrowing to float before the floor matters: for x 0.25 and step 0.1 the double quotient is
    // 2.99999996, which would floor to 2, while as a float it is 3 and the result is 0.3.
    const float q = static_cast<float>((s * 0.5 + x) / s);
    const float whole = static_cast<float>(std::floor(q));
    return static_cast<float>(s * whole);
}

// The operations as function objects, so that each routine inlines its own.
// The tenfold product is computed in double, as the module always has.
constexpr auto MultiplyTenfold = [](float a, float b) { return static_cast<float>(a * 10.0 * b); };
constexpr auto Subtract = [](float a, float b) { return a - b; };
constexpr auto Multiply = [](float a, float b) { return a * b; };
constexpr auto QuantiseBy = [](float x, float step) { return Quantise(x, step); };
} // namespace

// Reads both plugs afresh instead of using the arguments, since the choice depends on the pair of
// states and not just on the input that changed.
void ug_math_base::OnPlugStateChange(timestamp_t time, connector*, state_type) {
    const state_type s1 = GetPlug(PN_IN1)->GetState();
    const state_type s2 = GetPlug(PN_IN2)->GetState();
    int d = s1 > s2 ? s1 : s2;
    if (zeroShortcut_) {
        // A product with a static zero is static whatever the other input does.
        if (s1 < ST_RUN && GetPlug(PN_IN1)->GetValue() == 0.0f)
            d = ST_STATIC;
        if (s2 < ST_RUN && GetPlug(PN_IN2)->GetValue() == 0.0f)
            d = ST_STATIC;
    }
    // Has to be tested first: after the zero shortcut one input may still be running, and the
    // later branches would pick a streaming routine for it.
    if (d < ST_RUN) {
        ResetStaticCountdown();
        SetProcessFunction(&ug_math_base::ProcessStatic);
    } else if (s1 < ST_RUN) {
        SetProcessFunction(&ug_math_base::ProcessInput2);
    } else if (s2 < ST_RUN) {
        SetProcessFunction(&ug_math_base::ProcessInput1);
    } else {
        SetProcessFunction(&ug_math_base::ProcessBoth);
    }
    // Two stopped inputs are also reported as ST_STATIC, because the output is about to be
    // computed anew.
    GetPlug(PN_OUT)->TransmitState(time, d == ST_RUN ? ST_RUN : ST_STATIC);
}

bool ug_math_base::HasPolyphonicNonLinearInput() const {
    return GetPlug(PN_IN1)->HasFlag(UPF_POLYPHONIC) && GetPlug(PN_IN2)->HasFlag(UPF_POLYPHONIC);
}

// Needs a count of at least 1. For a single sample the input 1 form reads both inputs at offset,
// so it serves although neither input streams.
void ug_math_base::ProcessStatic(int offset, int count) noexcept {
    ProcessInput1Streaming(offset, 1);
    heldOutput_ = out_[offset];
    // Later blocks skip the computation until OnPlugStateChange installs another routine.
    SetProcessFunction(&ug_math_base::ProcessFill);
    if (count >= 2)
        ProcessFill(offset + 1, count - 1);
}

void ug_math_base::ProcessFill(int offset, int count) noexcept {
    float* out = out_ + offset;
    const float v = heldOutput_;
    for (int i = 0; i < count; ++i)
        out[i] = v;
    // Charges the samples written to the countdown that OnPlugStateChange restarted.
    CountdownStatic(count);
}

// ---- Divide ------------------------------------------------------------------

void ug_math_div::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// 8 V over 2 V is 0.8 * 0.1 / 0.2 = 0.4, or 4 V. A zero divisor yields infinity, or NaN for 0 / 0.
void ug_math_div::ProcessBothStreaming(int offset, int count) noexcept {
    const float* a = in1_ + offset;
    const float* b = in2_ + offset;
    float* out = out_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(a[i] * kTenth / b[i]);
}

// Multiplies by a reciprocal rounded to float, so the last bit can differ from the streaming form;
// that is why Divide does not use the StreamInput1 template.
void ug_math_div::ProcessInput1Streaming(int offset, int count) {
    const float* a = in1_ + offset;
    float* out = out_ + offset;
    const float k = static_cast<float>(kTenth / in2_[offset]);
    for (int i = 0; i < count; ++i)
        out[i] = a[i] * k;
}

void ug_math_div::ProcessInput2Streaming(int offset, int count) {
    const float* b = in2_ + offset;
    float* out = out_ + offset;
    const float k = static_cast<float>(in1_[offset] * kTenth);
    for (int i = 0; i < count; ++i)
        out[i] = k / b[i];
}

// ---- Multiply ----------------------------------------------------------------

void ug_math_mult::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// 5 V times 2 V is 0.5 * 10 * 0.2 = 1.0, or 10 V.
void ug_math_mult::ProcessBothStreaming(int offset, int count) noexcept { StreamBoth(offset, count, MultiplyTenfold); }
void ug_math_mult::ProcessInput1Streaming(int offset, int count) { StreamInput1(offset, count, MultiplyTenfold); }
void ug_math_mult::ProcessInput2Streaming(int offset, int count) { StreamInput2(offset, count, MultiplyTenfold); }

// ---- Subtract ----------------------------------------------------------------

void ug_math_sub::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_math_sub::ProcessBothStreaming(int offset, int count) noexcept { StreamBoth(offset, count, Subtract); }
void ug_math_sub::ProcessInput1Streaming(int offset, int count) { StreamInput1(offset, count, Subtract); }
// The template still passes input 1 as the first operand, so the order of the subtraction holds.
void ug_math_sub::ProcessInput2Streaming(int offset, int count) { StreamInput2(offset, count, Subtract); }

// ---- Ring Modulator / Level Adj ------------------------------------------------

void ug_multiplier::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// Without the tenfold factor 5 V and 2 V give 0.5 * 0.2 = 0.1, or 1 V.
void ug_multiplier::ProcessBothStreaming(int offset, int count) noexcept { StreamBoth(offset, count, Multiply); }
void ug_multiplier::ProcessInput1Streaming(int offset, int count) { StreamInput1(offset, count, Multiply); }
void ug_multiplier::ProcessInput2Streaming(int offset, int count) { StreamInput2(offset, count, Multiply); }

// ---- Quantiser ----------------------------------------------------------------

void ug_quantiser::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_quantiser::ProcessBothStreaming(int offset, int count) noexcept { StreamBoth(offset, count, QuantiseBy); }
void ug_quantiser::ProcessInput1Streaming(int offset, int count) { StreamInput1(offset, count, QuantiseBy); }
void ug_quantiser::ProcessInput2Streaming(int offset, int count) { StreamInput2(offset, count, QuantiseBy); }

// ---- Ceil / Floor ----------------------------------------------------------------

void ug_math_ceil::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    // Scales to volts, rounds and scales back: -0.25 becomes -2.5, then -2, then -0.2.
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(kTenth * std::ceil(10.0 * in[i] - kRoundingGuard));
}

// Adds the guard where Ceil subtracts it: 0.7f times 10 is 6.9999999, which would floor to 6, but
// with the guard it gives 7.
void ug_math_floor::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(kTenth * std::floor(10.0 * in[i] + kRoundingGuard));
}
