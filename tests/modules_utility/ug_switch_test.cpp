// The switches with a given number of spare plugs, as the engine makes them
// from the document module's plugs.
#include "modules/utility/ug_switch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/module_bench.h"

namespace {

using OneToMany = WithSparePlugs<ug_switch, 1>;
using ManyToOne = WithSparePlugs<ug_switch2, 0>;

constexpr int kSubBlock = 32;
ModuleBenchOptions Options() { return {.sampleRate = 44100.0f, .subBlockSize = kSubBlock}; }

float Wave(uint32_t t) { return 0.1f + 0.5f * std::sin(0.07f * static_cast<float>(t)); }

// The input reaches the chosen output (a choice beyond the spares selects
// the last, a negative one the first); the others carry zeros and are
// announced static at the first report.
TEST(Switch1ToMany, ChoiceSelectsAClampedOutput) {
    struct Case {
        int spares;
        int16_t choice;
        int selected;
    };
    const Case cases[] = {{3, 0, 0}, {3, 1, 1}, {3, 2, 2}, {3, 7, 2}, {3, -4, 0}, {1, 0, 0}, {1, 3, 0}};
    for (const Case& c : cases) {
        ModuleBench bench(Options());
        auto& sw = static_cast<ug_switch&>(bench.Install(new OneToMany(c.spares)));
        bench.SetValue(ug_switch::PN_CHOICE, 0, int32_t(c.choice));
        bench.SetAudioStream(ug_switch::PN_INPUT, 0, Wave);
        bench.Run(300, 100);
        EXPECT_EQ(sw.CurrentOutputPin(), c.selected + 2);
        for (int k = 0; k < c.spares; ++k) {
            const auto& out = bench.Audio(k + 2);
            const std::string label = "choice " + std::to_string(c.choice) + " output " + std::to_string(k);
            for (uint32_t t = 0; t < 300; t += 13)
                ASSERT_EQ(out[t], k == c.selected ? Wave(t) : 0.0f) << label << " at " << t;
            ASSERT_FALSE(bench.States(k + 2).empty()) << label;
            EXPECT_EQ(bench.States(k + 2).back(), std::make_pair(0u, k == c.selected ? ST_RUN : ST_STATIC)) << label;
        }
    }
}

// Moving the choice from output 0 to output 1 while the input streams: 0
// carries zeros for one sub-block and is then left alone; 1 carries the
// input from the change.
TEST(Switch1ToMany, DeselectedOutputIsSilencedForOneSubBlock) {
    ModuleBench bench(Options());
    auto& sw = static_cast<ug_switch&>(bench.Install(new OneToMany(2)));
    bench.SetValue(ug_switch::PN_CHOICE, 0, int32_t(0));
    bench.SetValue(ug_switch::PN_CHOICE, 200, int32_t(1));
    bench.SetAudioStream(ug_switch::PN_INPUT, 0, Wave);
    bench.Run(500, 100);
    const auto& out0 = bench.Audio(2);
    const auto& out1 = bench.Audio(3);
    for (uint32_t t = 0; t < 500; ++t) {
        ASSERT_EQ(out0[t], t < 200 ? Wave(t) : 0.0f) << t;
        ASSERT_EQ(out1[t], t < 200 ? 0.0f : Wave(t)) << t;
    }
    EXPECT_EQ(bench.States(2).back(), std::make_pair(200u, ST_STATIC));
    EXPECT_EQ(bench.States(3).back(), std::make_pair(200u, ST_RUN));
    EXPECT_EQ(sw.GetProcessFunction(), static_cast<process_func_ptr>(&ug_switch::ProcessCopy));
}

// A static input is copied for one sub-block, then the switch sleeps; with
// no spare plug at all it sleeps at once.
TEST(Switch1ToMany, StaticInputAndNoSpareSleep) {
    for (int spares : {2, 0}) {
        ModuleBench bench(Options());
        bench.Install(new OneToMany(spares));
        bench.SetValue(ug_switch::PN_CHOICE, 0, int32_t(1));
        bench.SetAudio(ug_switch::PN_INPUT, 0, 0.25f);
        bench.Run(300, 100);
        EXPECT_TRUE(bench.IsAsleep()) << spares;
        if (spares > 0) {
            EXPECT_EQ(bench.Audio(3)[5], 0.25f);
            EXPECT_EQ(bench.Audio(2)[5], 0.0f);
            EXPECT_EQ(bench.States(3).back(), std::make_pair(0u, ST_STATIC));
        }
    }
}

// The chosen input reaches "Output" (clamped choice) with its stream state.
TEST(SwitchManyTo1, ChoiceSelectsAClampedInput) {
    const float constants[3] = {0.2f, -0.3f, 0.45f};
    struct Case {
        int16_t choice;
        int selected;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {9, 2}, {-1, 0}};
    for (const Case& c : cases) {
        for (bool streaming : {false, true}) {
            ModuleBench bench(Options());
            auto& sw = static_cast<ug_switch2&>(bench.Install(new ManyToOne(3)));
            bench.SetValue(ug_switch2::PN_CHOICE, 0, int32_t(c.choice));
            for (int k = 0; k < 3; ++k) {
                const float v = constants[k];
                if (streaming)
                    bench.SetAudioStream(k + 2, 0, [v](uint32_t t) { return v + Wave(t); });
                else
                    bench.SetAudio(k + 2, 0, v);
            }
            bench.Run(300, 100);
            const std::string label = "choice " + std::to_string(c.choice) + (streaming ? " streaming" : " static");
            EXPECT_EQ(sw.SelectedInput(), c.selected) << label;
            const float v = constants[c.selected];
            EXPECT_EQ(bench.Audio(ug_switch2::PN_OUTPUT)[150], streaming ? v + Wave(150) : v) << label;
            EXPECT_EQ(bench.States(ug_switch2::PN_OUTPUT).back().second, streaming ? ST_RUN : ST_STATIC) << label;
            EXPECT_EQ(bench.IsAsleep(), !streaming) << label;
        }
    }
}

// A static selected input sleeps; choosing a streaming input restarts the
// copy at the change time.
TEST(SwitchManyTo1, SelectingAStreamingInputWakesIt) {
    ModuleBench bench(Options());
    bench.Install(new ManyToOne(2));
    bench.SetValue(ug_switch2::PN_CHOICE, 0, int32_t(0));
    bench.SetValue(ug_switch2::PN_CHOICE, 250, int32_t(1));
    bench.SetAudio(2, 0, 0.3f);
    bench.SetAudioStream(3, 0, Wave);
    bench.Run(200, 100);
    EXPECT_TRUE(bench.IsAsleep());
    bench.Run(300, 100);
    const auto& out = bench.Audio(ug_switch2::PN_OUTPUT);
    EXPECT_EQ(out[100], 0.3f);
    for (uint32_t t = 250; t < 500; t += 7)
        ASSERT_EQ(out[t], Wave(t)) << t;
    EXPECT_EQ(bench.States(ug_switch2::PN_OUTPUT).back(), std::make_pair(250u, ST_RUN));
    EXPECT_FALSE(bench.IsAsleep());
}

// With no spare plug the output is static silence and the switch sleeps.
TEST(SwitchManyTo1, NoSpareOutputsSilence) {
    ModuleBench bench(Options());
    auto& sw = static_cast<ug_switch2&>(bench.Install(new ManyToOne(0)));
    bench.SetValue(ug_switch2::PN_CHOICE, 0, int32_t(2));
    bench.Run(300, 100);
    EXPECT_EQ(sw.SelectedInput(), -1);
    for (float s : bench.Audio(ug_switch2::PN_OUTPUT))
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(bench.States(ug_switch2::PN_OUTPUT).back().second, ST_STATIC);
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
