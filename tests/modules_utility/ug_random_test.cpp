// The source modules: "random" with the run-time library's generator, one
// sequence per engine, "1 KHz Tone" against the sine, and "Thrasher" doing
// nothing.
#include "modules/utility/ug_random.h"
#include "modules/utility/ug_test_tone.h"
#include "modules/utility/ug_thrasher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "platform/win/crt_random.h"
#include "testing/module_bench.h"

namespace {

// Runs the body on a thread whose own run-time generator was seeded with the
// time and drawn from, as a host's thread (or other code in its process) may
// have left it: the modules' draws must not depend on it, and must leave it
// alone. Returns the thread's next value after the body.
int OnUsedThread(const std::function<void()>& body) {
    int next = 0;
    std::thread thread([&] {
        CrtSrand(0x5EED1234u);
        CrtRand();
        body();
        next = CrtRand();
    });
    thread.join();
    return next;
}

// The thread's value after OnUsedThread's seed and one draw.
int UsedThreadSecondValue() {
    int value = 0;
    std::thread thread([&] {
        CrtSrand(0x5EED1234u);
        CrtRand();
        value = CrtRand();
    });
    thread.join();
    return value;
}

// The generator's first values from state 1: 41, 18467, 6334, 26500.
float Scaled(int r) { return static_cast<float>(r) * 3.0518509e-05f; }

// Every value event that leaves the trigger true draws (the default "1"
// draws at the start); a false trigger draws nothing. The output jumps to
// each value, is announced static and the module sleeps in between.
TEST(Random, DrawsOnEveryTrueTrigger) {
    const int threadNext = OnUsedThread([] {
        ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
        bench.Create<ug_random>();
        bench.SetValue(ug_random::PN_TRIGGER_IN, 200, true); // the same value again
        bench.SetValue(ug_random::PN_TRIGGER_IN, 300, false);
        bench.SetValue(ug_random::PN_TRIGGER_IN, 400, true);
        bench.Run(180, 60);
        EXPECT_TRUE(bench.IsAsleep());
        bench.Run(420, 60);
        const auto& out = bench.Audio(ug_random::PN_OUTPUT);
        EXPECT_EQ(out[2], Scaled(41));
        EXPECT_NEAR(out[2], 0.00125f, 1e-5f);
        EXPECT_EQ(out[199], Scaled(41));
        EXPECT_EQ(out[202], Scaled(18467));
        EXPECT_EQ(out[399], Scaled(18467));
        EXPECT_EQ(out[402], Scaled(6334));
        const auto states = bench.States(ug_random::PN_OUTPUT);
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[0], std::make_pair(0u, ST_STATIC));
        EXPECT_EQ(states[1], std::make_pair(200u, ST_STATIC));
        EXPECT_EQ(states[2], std::make_pair(400u, ST_STATIC));
        EXPECT_TRUE(bench.IsAsleep());
    });
    EXPECT_EQ(threadNext, UsedThreadSecondValue());
}

// Each engine draws its own sequence from the start: two instances rendered
// one after the other on one thread, or interleaved, play the same values.
TEST(Random, EachEngineDrawsItsOwnSequence) {
    OnUsedThread([] {
        ModuleBench first;
        ModuleBench second;
        first.Create<ug_random>();
        second.Create<ug_random>();
        for (ModuleBench* bench : {&first, &second}) {
            bench->SetValue(ug_random::PN_TRIGGER_IN, 100, false);
            bench->SetValue(ug_random::PN_TRIGGER_IN, 200, true);
        }
        first.Run(300, 100);
        second.Run(150, 50);
        ModuleBench third;
        third.Create<ug_random>();
        third.Run(10, 10);
        second.Run(150, 50);
        EXPECT_EQ(third.Audio(ug_random::PN_OUTPUT)[2], Scaled(41));
        for (ModuleBench* bench : {&first, &second}) {
            const auto& out = bench->Audio(ug_random::PN_OUTPUT);
            EXPECT_EQ(out[2], Scaled(41));
            EXPECT_EQ(out[202], Scaled(18467));
        }
    });
}

// A trigger false from the start leaves the output at 0 V and the generator
// untouched.
TEST(Random, FalseTriggerDrawsNothing) {
    const int threadNext = OnUsedThread([] {
        ModuleBench bench;
        bench.Create<ug_random>();
        bench.SetValue(ug_random::PN_TRIGGER_IN, 0, false);
        bench.Run(300, 100);
        for (float s : bench.Audio(ug_random::PN_OUTPUT))
            ASSERT_EQ(s, 0.0f);
        EXPECT_EQ(bench.Master().RandomState().Next(), 41);
    });
    EXPECT_EQ(threadNext, UsedThreadSecondValue());
}

// A 1 kHz sine of 5 V peak that streams from the start and never sleeps.
TEST(TestTone, OneKilohertzSine) {
    for (float rate : {48000.0f, 44100.0f}) {
        ModuleBench bench({.sampleRate = rate, .subBlockSize = 64});
        auto& tone = bench.Create<ug_test_tone>();
        bench.Run(9600, 512);
        const double increment = 2.0 * 3.14159265358979323846 * 1000.0 / rate;
        EXPECT_NEAR(tone.Increment(), increment, 1e-6);
        if (rate == 48000.0f) {
            EXPECT_NEAR(tone.Increment(), 0.1309, 1e-4);
        }
        const auto& out = bench.Audio(ug_test_tone::PN_SIGNAL_OUT);
        EXPECT_EQ(out[0], static_cast<float>(std::sin(static_cast<double>(tone.Increment())) * 0.5));
        float peak = 0.0f;
        for (size_t n = 0; n < out.size(); ++n) {
            // The phase is a float: its rounding drifts a little over the cycles.
            ASSERT_NEAR(out[n], 0.5 * std::sin((n + 1.0) * increment), 1e-3) << n;
            peak = std::fmax(peak, std::fabs(out[n]));
        }
        EXPECT_LE(peak, 0.5f);
        EXPECT_GT(peak, 0.4999f);
        const auto states = bench.States(ug_test_tone::PN_SIGNAL_OUT);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0], std::make_pair(0u, ST_RUN));
        EXPECT_FALSE(bench.IsAsleep());
    }
}

// "Freq" and "Resonance" stay at 0 V and never report a state; the module
// draws once from the generator when it opens.
TEST(Thrasher, DeclaresPinsAndDoesNothing) {
    OnUsedThread([] {
        ModuleBench bench;
        bench.Create<UThrasher>();
        EXPECT_EQ(bench.Module().GetPlugCount(), 4);
        bench.SetAudioStream(UThrasher::PN_SIGNAL_IN, 0, [](uint32_t t) { return 0.001f * t; });
        bench.SetValue(UThrasher::PN_NUMBER_OF_TEST_POINTS, 50, 5.0);
        bench.Run(300, 100);
        for (int pin : {int(UThrasher::PN_FREQ), int(UThrasher::PN_RESONANCE)}) {
            for (float s : bench.Audio(pin))
                ASSERT_EQ(s, 0.0f);
            EXPECT_TRUE(bench.States(pin).empty());
        }
        EXPECT_EQ(bench.Master().RandomState().Next(), 18467);
    });
}

} // namespace
