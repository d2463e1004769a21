// Arithmetic modules: formulas in volts, the choice of routine by stream
// state (static zero shortcut of the products) and "Ceil"/"Floor".
#include "modules/utility/ug_math_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "testing/module_bench.h"

namespace {

using M = ug_math_base;

// The output (in volts) of a module with both inputs static at v1, v2 volts.
template <class T>
float StaticVolts(float v1, float v2) {
    ModuleBench bench({44100.0f, 32});
    bench.Create<T>();
    // Samples hold a tenth of the voltage, so 8 V goes in as 0.8 and the result is multiplied by
    // 10 on the way out.
    bench.SetAudio(M::PN_IN1, 0, v1 / 10.0f);
    bench.SetAudio(M::PN_IN2, 0, v2 / 10.0f);
    bench.Run(64, 32);
    // Both inputs are set at sample 0 and then stay put, so one early sample stands for the whole
    // output.
    return bench.Audio(M::PN_OUT)[5] * 10.0f;
}

TEST(MathModules, FormulasInVolts) {
    struct Case {
        const char* what;
        std::function<float(float, float)> run;
        float v1, v2, want;
    };
    // The same inputs separate the two products: "multiply" works in volts, 5 * 2 = 10 V, while
    // the ring modulator multiplies raw samples, 0.5 * 0.2 = 0.1, which is 1 V. The quantiser
    // rounds halves upwards, not away from zero: -2.5 V by 1 V gives floor((0.05 - 0.25) / 0.1) =
    // -2, and -2.6 V gives floor(-2.1) = -3.
    const Case cases[] = {
        {"divide 8/8", StaticVolts<ug_math_div>, 8.0f, 8.0f, 1.0f},
        {"divide 6/-3", StaticVolts<ug_math_div>, 6.0f, -3.0f, -2.0f},
        {"multiply 5*2", StaticVolts<ug_math_mult>, 5.0f, 2.0f, 10.0f},
        {"subtract 5-2", StaticVolts<ug_math_sub>, 5.0f, 2.0f, 3.0f},
        {"ring mod 5*2", StaticVolts<ug_multiplier>, 5.0f, 2.0f, 1.0f},
        {"quantise 2.4 by 1", StaticVolts<ug_quantiser>, 2.4f, 1.0f, 2.0f},
        {"quantise 2.5 by 1", StaticVolts<ug_quantiser>, 2.5f, 1.0f, 3.0f},
        {"quantise -2.5 by 1", StaticVolts<ug_quantiser>, -2.5f, 1.0f, -2.0f},
        {"quantise -2.6 by 1", StaticVolts<ug_quantiser>, -2.6f, 1.0f, -3.0f},
        {"quantise 2.4 by 0.5", StaticVolts<ug_quantiser>, 2.4f, 0.5f, 2.5f},
    };
    // The conversions from volts to samples and back round in float, hence a tolerance rather than
    // equality.
    for (const Case& c : cases)
        EXPECT_NEAR(c.run(c.v1, c.v2), c.want, 1e-5) << c.what;
}

// Division by a 0 V input 2 follows IEEE rules; quantiser steps at or below
// 1e-8 V use the step 1e-9 (in sample units).
TEST(MathModules, UnguardedDivisionAndSmallestQuantiserStep) {
    // Infinity survives the scaling back to volts, so it can be compared exactly; NaN equals
    // nothing, itself included, so 0/0 needs isnan.
    EXPECT_EQ(StaticVolts<ug_math_div>(3.0f, 0.0f), INFINITY);
    EXPECT_EQ(StaticVolts<ug_math_div>(-3.0f, 0.0f), -INFINITY);
    EXPECT_TRUE(std::isnan(StaticVolts<ug_math_div>(0.0f, 0.0f)));
    // Zero, negative and NaN steps must all end at the same smallest step; a NaN fails every
    // ordered comparison, so a limit written the other way round could let it through.
    for (float step : {0.0f, -1.0f, NAN}) {
        const double s = 1e-9f;
        const float x = 0.123456f;
        // The quotient is about 1.23e8, where floats lie 8 apart, so the inner cast to float
        // decides the result and has to be repeated here for the exact comparison to hold.
        const float want = static_cast<float>(s * std::floor(static_cast<float>((s * 0.5 + x) / s)));
        EXPECT_EQ(StaticVolts<ug_quantiser>(x * 10.0f, step) / 10.0f, want) << step;
        // Floats near 0.123 are about 7.5e-9 apart, so this tolerance accepts only x itself: the
        // smallest step leaves the signal as it was.
        EXPECT_NEAR(want, x, 1e-9);
    }
}

// Stream states: a product with a static zero input is static even while the
// other input streams; "Subtract" and "Divide" have no such shortcut.
TEST(MathModules, StaticZeroShortcutOfTheProducts) {
    // Stays between 0.2 and 0.4, so a zero product can only come from input 2.
    auto noise = [](uint32_t t) { return 0.3f + 0.1f * std::sin(0.05f * static_cast<float>(t)); };
    struct Case {
        const char* what;
        std::function<ug_base&(ModuleBench&)> make;
        // In sample units, unlike the volts of the tables above: 0.05 is 0.5 V.
        float in2;
        bool streams;
    };
    const Case cases[] = {
        {"multiply by 0", [](ModuleBench& b) -> ug_base& { return b.Create<ug_math_mult>(); }, 0.0f, false},
        {"multiply by 0.5 V", [](ModuleBench& b) -> ug_base& { return b.Create<ug_math_mult>(); }, 0.05f, true},
        {"ring mod by 0", [](ModuleBench& b) -> ug_base& { return b.Create<ug_multiplier>(); }, 0.0f, false},
        {"subtract 0", [](ModuleBench& b) -> ug_base& { return b.Create<ug_math_sub>(); }, 0.0f, true},
        {"divide by 0", [](ModuleBench& b) -> ug_base& { return b.Create<ug_math_div>(); }, 0.0f, true},
    };
    for (const Case& c : cases) {
        ModuleBench bench({44100.0f, 32});
        c.make(bench);
        bench.SetAudioStream(M::PN_IN1, 0, noise);
        bench.SetAudio(M::PN_IN2, 0, c.in2);
        bench.Run(160, 32);
        const auto states = bench.States(M::PN_OUT);
        ASSERT_FALSE(states.empty()) << c.what;
        // The last reported state is the one that counts, since earlier reports may precede the
        // settled routine.
        EXPECT_EQ(states.back().second, c.streams ? ST_RUN : ST_STATIC) << c.what;
        EXPECT_EQ(bench.IsAsleep(), !c.streams) << c.what;
        if (!c.streams) {
            // Checked from sample 0, so no product of the streaming input may leak out before the
            // shortcut takes hold.
            for (float s : bench.Audio(M::PN_OUT))
                ASSERT_EQ(s, 0.0f) << c.what;
        }
    }
}

// Each routine: both streaming, input 1 streaming, input 2 streaming, and a
// later static change recomputing the held value at its own sample.
TEST(MathModules, RoutinesByStreamState) {
    // Starts at 0.1 and rises, so it can serve as a divisor without reaching zero.
    auto ramp = [](uint32_t t) { return 0.1f + 0.001f * static_cast<float>(t); };
    {
        // Input 1 streams alone up to sample 63, both stream from 64 to 127, and input 2 streams
        // alone from 128. Samples 20, 100 and 150 each fall inside one of these stretches.
        ModuleBench bench({44100.0f, 32});
        bench.Create<ug_math_div>();
        bench.SetAudioStream(M::PN_IN1, 0, ramp);
        bench.SetAudio(M::PN_IN2, 0, 0.4f);
        bench.SetAudioStream(M::PN_IN2, 64, ramp);
        bench.SetAudio(M::PN_IN1, 128, 0.8f);
        bench.Run(192, 32);
        const auto& out = bench.Audio(M::PN_OUT);
        // The factor 0.1 turns a quotient in volts into samples: 1.2 V / 4 V = 0.3 V, stored as
        // 0.03. The order of operations and casts differs between the three expectations, one for
        // each routine.
        EXPECT_FLOAT_EQ(out[20], ramp(20) * static_cast<float>(0.1f / 0.4f));                // input 2 static
        EXPECT_FLOAT_EQ(out[100], static_cast<float>(ramp(100) * double(0.1f) / ramp(100))); // both
        EXPECT_FLOAT_EQ(out[150], static_cast<float>(0.8f * double(0.1f)) / ramp(150));      // input 1 static
    }
    {
        ModuleBench bench({44100.0f, 32});
        auto& m = bench.Create<ug_math_sub>();
        bench.SetAudio(M::PN_IN1, 0, 0.5f);
        bench.SetAudio(M::PN_IN2, 0, 0.2f);
        // Sample 200 lies inside the 32-sample block that starts at 192, so the new value must
        // begin mid-block: 199 still holds 0.3 and 200 already has 0.4.
        bench.SetAudio(M::PN_IN2, 200, 0.1f);
        bench.Run(400, 32);
        const auto& out = bench.Audio(M::PN_OUT);
        EXPECT_FLOAT_EQ(out[199], 0.3f);
        EXPECT_FLOAT_EQ(out[200], 0.4f);
        EXPECT_FLOAT_EQ(static_cast<ug_math_base&>(m).HeldOutput(), 0.4f);
        const auto states = bench.States(M::PN_OUT);
        EXPECT_EQ(states.back(), std::make_pair(200u, ST_STATIC));
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// The other operations' routines: input 2 static, both streaming, input 1
// static, each giving the operation's value at its sample.
template <class T>
std::vector<float> ThreeRoutines() {
    ModuleBench bench({44100.0f, 32});
    bench.Create<T>();
    // Uses the same switch points, 64 and 128, as the division test; the lambdas in
    // RoutinesOfEachOperation must mirror these signals.
    bench.SetAudioStream(M::PN_IN1, 0, [](uint32_t t) { return 0.1f + 0.003f * static_cast<float>(t); });
    bench.SetAudio(M::PN_IN2, 0, 0.07f);
    bench.SetAudioStream(M::PN_IN2, 64, [](uint32_t t) { return 0.02f + 0.001f * static_cast<float>(t); });
    bench.SetAudio(M::PN_IN1, 128, 0.43f);
    bench.Run(192, 32);
    return bench.Audio(M::PN_OUT);
}

TEST(MathModules, RoutinesOfEachOperation) {
    auto in1 = [](uint32_t t) { return t < 128 ? 0.1f + 0.003f * static_cast<float>(t) : 0.43f; };
    auto in2 = [](uint32_t t) { return t < 64 ? 0.07f : 0.02f + 0.001f * static_cast<float>(t); };
    struct Case {
        const char* name;
        std::vector<float> (*run)();
        std::function<float(float, float)> op;
    };
    // Division is absent because RoutinesByStreamState covers it. For the quantiser at sample 100,
    // the inputs are 0.4 and 0.12, so floor((0.06 + 0.4) / 0.12) = 3 and the output is 0.36.
    const Case cases[] = {
        {"multiply", ThreeRoutines<ug_math_mult>, [](float a, float b) { return static_cast<float>(a * 10.0 * b); }},
        {"subtract", ThreeRoutines<ug_math_sub>, [](float a, float b) { return a - b; }},
        {"ring mod", ThreeRoutines<ug_multiplier>, [](float a, float b) { return a * b; }},
        {"quantise", ThreeRoutines<ug_quantiser>,
         [](float a, float b) { return static_cast<float>(b * std::floor(static_cast<float>((b * 0.5 + a) / b))); }},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = c.run();
        for (uint32_t t : {20u, 100u, 150u})
            EXPECT_FLOAT_EQ(out[t], c.op(in1(t), in2(t))) << c.name << " at " << t;
    }
}

// Polyphony: only a module whose two inputs both carry per-voice signals
// asks for the modules upstream to be made per voice.
TEST(MathModules, NonLinearOnlyWithTwoPerVoiceInputs) {
    ModuleBench bench;
    auto& m = bench.Create<ug_multiplier>();
    EXPECT_FALSE(m.HasPolyphonicNonLinearInput());
    // With one per-voice input the product stays linear, a1 * b + a2 * b = (a1 + a2) * b, so
    // voices can be summed before it. With two, that no longer holds.
    m.GetPlug(M::PN_IN1)->SetFlag(UPF_POLYPHONIC);
    EXPECT_FALSE(m.HasPolyphonicNonLinearInput());
    m.GetPlug(M::PN_IN2)->SetFlag(UPF_POLYPHONIC);
    EXPECT_TRUE(m.HasPolyphonicNonLinearInput());
}

template <class T>
float RoundVolts(float volts) {
    ModuleBench bench({44100.0f, 32});
    bench.Create<T>();
    bench.SetAudio(ug_generic_1_1::PN_IN, 0, volts / 10.0f);
    bench.Run(32, 32);
    // Returned in sample units, not scaled back to volts, which is why the caller divides the
    // wanted value by 10.
    return bench.Audio(ug_generic_1_1::PN_OUT)[3];
}

TEST(MathModules, CeilAndFloorToWholeVolts) {
    struct Case {
        bool ceil;
        float volts;
        float want;
    };
    // Values a rounding error away from a whole volt count as that volt: 2.0000003 V must not be
    // raised to 3, nor 1.9999997 V lowered to 1. The negative cases show that ceil moves towards
    // zero there and floor away from it.
    const Case cases[] = {
        {true, 2.0000003f, 2.0f},  {true, 2.1f, 3.0f},  {true, -2.9f, -2.0f},  {true, 0.0f, 0.0f},
        {false, 1.9999997f, 2.0f}, {false, 2.9f, 2.0f}, {false, -2.1f, -3.0f}, {false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const float got = c.ceil ? RoundVolts<ug_math_ceil>(c.volts) : RoundVolts<ug_math_floor>(c.volts);
        EXPECT_FLOAT_EQ(got, c.want / 10.0f) << (c.ceil ? "ceil " : "floor ") << c.volts;
    }
}

} // namespace
