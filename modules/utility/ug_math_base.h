// Arithmetic modules. ug_math_base keeps one routine per combination of
// streaming and static inputs, so that a static input is read once per span
// and the output turns static when both inputs are static (or, for the
// products, when one input is a static 0). "Ceil" and "Floor" are one-in
// one-out modules.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include "modules/utility/ug_generic_1_1.h"
#include "catalogue/module_descriptor.h"

class ug_math_base : public ug_base {
public:
    enum Pin { PN_IN1, PN_IN2, PN_OUT, kPinCount };

    // [audio] Chooses the routine and reports the output's state.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // Graph build: true when both inputs carry per-voice signals.
    bool HasPolyphonicNonLinearInput() const override;

    virtual void ProcessBothStreaming(int offset, int count) noexcept = 0;
    // Input 2 static: its value is read once at offset.
    virtual void ProcessInput1Streaming(int offset, int count) = 0;
    // Input 1 static: its value is read once at offset.
    virtual void ProcessInput2Streaming(int offset, int count) = 0;

    void ProcessBoth(int offset, int count) noexcept { ProcessBothStreaming(offset, count); }
    void ProcessInput1(int offset, int count) noexcept { ProcessInput1Streaming(offset, count); }
    void ProcessInput2(int offset, int count) noexcept { ProcessInput2Streaming(offset, count); }
    // Both inputs static: one sample computed, the rest filled.
    void ProcessStatic(int offset, int count) noexcept;
    void ProcessFill(int offset, int count) noexcept;

    float HeldOutput() const { return heldOutput_; }

    // The pin table of a two-input module: two audio inputs and an audio
    // output, bound to in1_, in2_ and out_.
    static constexpr std::array<ModulePin, kPinCount> MathPins(const char16_t* in1Name, const char16_t* in1Default,
                                                               int32_t in1Flags, const char16_t* hint,
                                                               const char16_t* in2Name, const char16_t* in2Default,
                                                               int32_t in2Flags, const char16_t* outName,
                                                               const char16_t* outDefault,
                                                               const char16_t* in2Hint = u"") {
        return {{
            {PN_IN1, Bind<&ug_math_base::in1_>, in1Name, kPinIn, DT_AUDIO, in1Default, u"", in1Flags, hint},
            {PN_IN2, Bind<&ug_math_base::in2_>, in2Name, kPinIn, DT_AUDIO, in2Default, u"", in2Flags, in2Hint},
            {PN_OUT, Bind<&ug_math_base::out_>, outName, kPinOut, DT_AUDIO, outDefault},
        }};
    }

protected:
    // The three streaming routines of an operation out = op(in1, in2) whose
    // held-input forms compute exactly what the streaming form would: the
    // static input is read once at offset.
    template <typename Op>
    void StreamBoth(int offset, int count, Op op) {
        const float* a = in1_ + offset;
        const float* b = in2_ + offset;
        float* out = out_ + offset;
        for (int i = 0; i < count; ++i)
            out[i] = op(a[i], b[i]);
    }
    template <typename Op>
    void StreamInput1(int offset, int count, Op op) {
        const float* a = in1_ + offset;
        float* out = out_ + offset;
        const float b = in2_[offset];
        for (int i = 0; i < count; ++i)
            out[i] = op(a[i], b);
    }
    template <typename Op>
    void StreamInput2(int offset, int count, Op op) {
        const float* b = in2_ + offset;
        float* out = out_ + offset;
        const float a = in1_[offset];
        for (int i = 0; i < count; ++i)
            out[i] = op(a, b[i]);
    }

    float* in1_ = nullptr;
    float* in2_ = nullptr;
    float* out_ = nullptr;
    bool zeroShortcut_ = false;
    float heldOutput_ = 0.0f;
};

// "Divide": V1 / V2 (x1 * 0.1 / x2), unguarded.
class ug_math_div : public ug_math_base {
public:
    static constexpr auto kPins = MathPins(u"Input 1", u"8", IO_LINEAR_INPUT, u"Input 1 is Divided by Input 2",
                                           u"Input 2", u"8", IO_NON_LINEAR, u"Output", u"0");
    static constexpr ModuleDescriptor kType{"Divide", 507, 312, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_math_div; }
    void ListPins(PlugDescriptionList& list) override;
    void ProcessBothStreaming(int offset, int count) noexcept override;
    void ProcessInput1Streaming(int offset, int count) override;
    void ProcessInput2Streaming(int offset, int count) override;
};
WB_CHECK_PIN_TABLE(ug_math_div::kPins, ug_math_base::kPinCount);

// "Multiply": V1 * V2 (x1 * 10 * x2).
class ug_math_mult : public ug_math_base {
public:
    static constexpr auto kPins = MathPins(u"Input 1", u"8", IO_LINEAR_INPUT, u"The 2 inputs are Multiplied",
                                           u"Input 2", u"8", IO_NON_LINEAR, u"Output", u"0");
    static constexpr ModuleDescriptor kType{"Multiply", 506, 312, MTF_STRUCTURE_VIEW, kPins};
    ug_math_mult() { zeroShortcut_ = true; }
    ug_base* Create() override { return new ug_math_mult; }
    void ListPins(PlugDescriptionList& list) override;
    void ProcessBothStreaming(int offset, int count) noexcept override;
    void ProcessInput1Streaming(int offset, int count) override;
    void ProcessInput2Streaming(int offset, int count) override;
};
WB_CHECK_PIN_TABLE(ug_math_mult::kPins, ug_math_base::kPinCount);

// "Subtract": V1 - V2.
class ug_math_sub : public ug_math_base {
public:
    static constexpr auto kPins = MathPins(u"Input 1", u"8", IO_NON_LINEAR, u"Input 2 is Subtracted from Input 1",
                                           u"Input 2", u"8", IO_NON_LINEAR, u"Output", u"0");
    static constexpr ModuleDescriptor kType{"Subtract", 508, 312, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_math_sub; }
    void ListPins(PlugDescriptionList& list) override;
    void ProcessBothStreaming(int offset, int count) noexcept override;
    void ProcessInput1Streaming(int offset, int count) override;
    void ProcessInput2Streaming(int offset, int count) override;
};
WB_CHECK_PIN_TABLE(ug_math_sub::kPins, ug_math_base::kPinCount);

// "Ring Modulator" and "Level Adj": x1 * x2 (V1 * V2 / 10).
class ug_multiplier : public ug_math_base {
public:
    static constexpr auto kPins =
        MathPins(u"Input 1", u"8", IO_LINEAR_INPUT,
                 u"The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 ",
                 u"Input 2", u"8", IO_LINEAR_INPUT, u"Output", u"0");
    static constexpr ModuleDescriptor kRingModulatorType{"Ring Modulator", 461, 317, MTF_STRUCTURE_VIEW, kPins};
    static constexpr ModuleDescriptor kLevelAdjType{"Level Adj", 411, 303, MTF_STRUCTURE_VIEW, kPins};
    ug_multiplier() { zeroShortcut_ = true; }
    ug_base* Create() override { return new ug_multiplier; }
    void ListPins(PlugDescriptionList& list) override;
    void ProcessBothStreaming(int offset, int count) noexcept override;
    void ProcessInput1Streaming(int offset, int count) override;
    void ProcessInput2Streaming(int offset, int count) override;
};
WB_CHECK_PIN_TABLE(ug_multiplier::kPins, ug_math_base::kPinCount);

// "Quantiser": the nearest multiple of the step, halves rounded up; steps
// not above 1e-9 count as 1e-9.
class ug_quantiser : public ug_math_base {
public:
    static constexpr auto kPins = MathPins(u"Signal In", u"0", IO_NON_LINEAR, u"", u"Step Size", u"1", IO_NON_LINEAR,
                                           u"Signal Out", u"", u"Quantisation step size in Volts");
    static constexpr ModuleDescriptor kType{"Quantiser", 503, 303, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_quantiser; }
    void ListPins(PlugDescriptionList& list) override;
    void ProcessBothStreaming(int offset, int count) noexcept override;
    void ProcessInput1Streaming(int offset, int count) override;
    void ProcessInput2Streaming(int offset, int count) override;
};
WB_CHECK_PIN_TABLE(ug_quantiser::kPins, ug_math_base::kPinCount);

// "Ceil": the input rounded up to a whole volt.
class ug_math_ceil : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"Ceil", 512, 312, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_math_ceil; }
    void SubProcess(int offset, int count) noexcept override;
};

// "Floor": the input rounded down to a whole volt.
class ug_math_floor : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"Floor", 511, 312, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_math_floor; }
    void SubProcess(int offset, int count) noexcept override;
};
