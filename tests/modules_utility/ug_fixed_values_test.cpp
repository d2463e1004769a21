// "Fixed Values" and "FloatToVolts".
#include "modules/utility/ug_fixed_values.h"
#include "modules/utility/ug_float_to_volts.h"

#include <gtest/gtest.h>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/interface_object.h"
#include "testing/module_bench.h"

namespace {

// Two wired "Spare Value" outputs, as the document's duplicates give.
class TwoValues : public ug_fixed_values {
public:
    // Overridden so that a copy made through Create() is again a TwoValues and lists the two extra
    // pins.
    ug_base* Create() override { return new TwoValues; }
    void ListPins(PlugDescriptionList& list) override {
        ug_fixed_values::ListPins(list); // the spare makes no plug
        for (int i = 0; i < 2; ++i)
            list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Spare Value", 1, DT_AUDIO,
                                               u"0", u"", IO_AUTO_RENAME | IO_KEEPS_VALUE));
    }
};

TEST(FixedValues, OutputsHoldTheirTextsAndTheModuleSleeps) {
    ModuleBench bench({44100.0f, 32});
    auto& m = bench.Install(new TwoValues);
    // The texts are in volts and the samples in tenths of that: "5" is heard as 0.5 and "-2.5" as
    // -0.25. Both are set before the first Run, because the outputs must hold them from sample 0.
    m.GetPlug(0)->ParseValue(u"5");
    m.GetPlug(1)->ParseValue(u"-2.5");
    bench.Run(200, 64);
    for (uint32_t t = 0; t < 200; ++t) {
        ASSERT_EQ(bench.Audio(0)[t], 0.5f) << t;
        ASSERT_EQ(bench.Audio(1)[t], -0.25f) << t;
    }
    for (int pin : {0, 1}) {
        const auto states = bench.States(pin);
        // Exactly one report per output: static at sample 0, then nothing more for the remaining
        // samples.
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0], std::make_pair(0u, ST_STATIC));
    }
    EXPECT_TRUE(bench.IsAsleep());
}

// The plugs made from the type's pin table, pointed at the module's members
// as the engine does for a type that lists no pins of its own.
struct TableFloatToVolts : WithPinTable<ug_float_to_volts> {
    TableFloatToVolts() : WithPinTable(kFloatToVoltsPins.pins, kFloatToVoltsPins.count) {}
};

using F = ug_float_to_volts;

TEST(FloatToVolts, FirstValueIsTakenAtOnceWhateverTheSmoothing) {
    // A value timed at sample 0 must fill the output from sample 0 in all three modes. If it were
    // smoothed like a later change, mode 2 would need 1378 samples at this rate, and the 128
    // samples checked would show a ramp.
    for (int32_t smoothing : {0, 1, 2}) {
        ModuleBench bench({44100.0f, 32});
        bench.Install(new TableFloatToVolts);
        bench.SetValue(F::PN_SMOOTHING, 0, smoothing);
        bench.SetValue(F::PN_FLOAT_IN, 0, 3.0f);
        bench.Run(128, 64);
        for (uint32_t t = 0; t < 128; ++t)
            ASSERT_EQ(bench.Audio(F::PN_VOLTS_OUT)[t], 3.0f * 0.1f) << smoothing << " " << t;
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// A change from 0 to 10 at sample 100: "None" jumps, "Fast" ramps over 4
// samples, "Smooth" over the sample rate / 32 samples.
TEST(FloatToVolts, RampLengthsBySmoothing) {
    struct Case {
        int32_t smoothing;
        float rate;
        uint32_t length;
    };
    // The length counts the samples from the change up to and including the one that reaches the
    // target. 48000 / 32 is 1500; 44100 / 32 is 1378.125, cut to 1378.
    const Case cases[] = {{0, 44100.0f, 1}, {1, 44100.0f, 4}, {2, 48000.0f, 1500}, {2, 44100.0f, 1378}};
    for (const Case& c : cases) {
        ModuleBench bench({c.rate, 32});
        bench.Install(new TableFloatToVolts);
        bench.SetValue(F::PN_SMOOTHING, 0, c.smoothing);
        // By sample 100 the output has already settled on 0, so this value counts as a change and
        // not as the first value, which would skip the ramp.
        bench.SetValue(F::PN_FLOAT_IN, 100, 10.0f);
        // The ramp ends at sample 99 + length, so the extra 300 leave 200 settled samples in which
        // the module can fall asleep.
        bench.Run(static_cast<int>(c.length) + 300, 64);
        const auto& out = bench.Audio(F::PN_VOLTS_OUT);
        EXPECT_EQ(out[99], 0.0f) << c.smoothing;
        // The first step is taken on sample 100 itself. With length 4, out[100] is 0.25, out[102]
        // is still below 1 and out[103] is 1. With length 1 this index is 99, the sample before
        // the jump.
        EXPECT_LT(out[100 + c.length - 2], 1.0f) << c.smoothing;
        EXPECT_FLOAT_EQ(out[100 + c.length - 1], 1.0f) << c.smoothing;
        EXPECT_NEAR(out[100], 1.0f / static_cast<float>(c.length), 1e-6) << c.smoothing;
        const auto states = bench.States(F::PN_VOLTS_OUT);
        ASSERT_FALSE(states.empty());
        // ST_STATIC belongs to the sample that reaches the target, not the one after it: 103 for
        // length 4, 100 for length 1.
        EXPECT_EQ(states.back(), std::make_pair(100u + c.length - 1, ST_STATIC)) << c.smoothing;
        // A jump has no ramp, so ST_RUN is expected only for the longer lengths.
        if (c.length > 1) {
            EXPECT_EQ(states[states.size() - 2], std::make_pair(100u, ST_RUN)) << c.smoothing;
        }
        EXPECT_TRUE(bench.IsAsleep());
    }
}

TEST(FloatToVolts, SmoothingAloneChangesNothing) {
    ModuleBench bench({44100.0f, 32});
    bench.Install(new TableFloatToVolts);
    bench.SetValue(F::PN_FLOAT_IN, 0, 2.0f);
    bench.SetValue(F::PN_SMOOTHING, 100, int32_t(0));
    bench.Run(300, 64);
    for (float s : bench.Audio(F::PN_VOLTS_OUT))
        ASSERT_EQ(s, 2.0f * 0.1f);
    // The new smoothing applies at the next value.
    bench.SetValue(F::PN_FLOAT_IN, 400, 5.0f);
    // Times count from the start of the bench, so this second run covers samples 300 to 499 and
    // includes the change at 400.
    bench.Run(200, 64);
    // Reaching 0.5 on the very sample of the change shows that smoothing 0 is in force; a 4-sample
    // ramp from 0.2 would only be at about 0.275 here.
    EXPECT_EQ(bench.Audio(F::PN_VOLTS_OUT)[400], 5.0f * 0.1f);
}

} // namespace
