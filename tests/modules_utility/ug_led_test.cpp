// "LED Indicator" and "Peak Meter": the values published on "patchValue".
#include "modules/utility/ug_led.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/module_bench.h"

namespace {

using Published = std::vector<std::pair<uint32_t, float>>;

Published Values(const ModuleBench& bench, int pin) {
    Published out;
    for (const auto& e : bench.Events(pin))
        out.emplace_back(e.time, e.AsFloat());
    return out;
}

TEST(LedIndicator, PinsAndTimerPeriod) {
    struct Case {
        float rate;
        int32_t period;
    };
    for (const Case c : {Case{44100.0f, 7350}, Case{48000.0f, 8000}}) {
        ModuleBench bench({c.rate, 96});
        auto& led = bench.Create<ug_led>();
        bench.Run(10, 10);
        EXPECT_EQ(led.TimerPeriod(), c.period);
        // Pins 6 and 7 are panel pins without DSP plugs.
        EXPECT_EQ(led.GetPlugCount(), 6);
        EXPECT_EQ(bench.Pin(u"patchValue"), ug_led::PN_PATCH_VALUE);
        EXPECT_NEAR(led.GetPlug(ug_led::PN_THRESHOLD)->GetSamplePtr()[0], 0.3333f, 1e-7f);
        EXPECT_NE(led.GetFlags() & UGF_TAKES_VOICE_SIGNAL, 0);
        EXPECT_NE(led.GetFlags() & UGF_MIXES_VOICES, 0);
    }
}

// One sample above the threshold lights the lamp at once; it goes out at the
// first tick after a whole period without one; the module then sleeps.
TEST(LedIndicator, LightsAtOnceAndGoesOutAtATick) {
    ModuleBench bench;
    bench.Create<ug_led>();
    bench.SetAudio(ug_led::PN_SIGNAL_IN, 1000, 0.5f);
    bench.SetAudio(ug_led::PN_SIGNAL_IN, 1001, 0.0f);
    bench.Run(30000, 512);
    const Published expected = {{0, 0.0f}, {1000, 1000.0f}, {14700, 0.0f}};
    EXPECT_EQ(Values(bench, ug_led::PN_PATCH_VALUE), expected);
    EXPECT_TRUE(bench.IsAsleep());
}

// The input must be greater than the threshold; equal or not a number does
// not count. A streaming input keeps the timer running.
TEST(LedIndicator, ThresholdComparison) {
    struct Case {
        float input;
        bool lit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{0.25f, false}, Case{0.2500001f, true}, Case{nan, false}, Case{-1.0f, false}}) {
        ModuleBench bench;
        auto& led = bench.Create<ug_led>();
        bench.SetAudio(ug_led::PN_THRESHOLD, 0, 0.25f);
        bench.SetAudioStream(ug_led::PN_SIGNAL_IN, 0, [c](uint32_t t) { return t == 3000 ? c.input : 0.0f; });
        bench.Run(20000, 512);
        bool lit = false;
        for (const auto& v : Values(bench, ug_led::PN_PATCH_VALUE))
            lit = lit || v.second == 1000.0f;
        EXPECT_EQ(lit, c.lit) << c.input;
        EXPECT_TRUE(led.TimerRunning());
        EXPECT_FALSE(bench.IsAsleep());
    }
}

// Settled readings of a static input, by scale.
TEST(PeakMeter, SettledReadings) {
    struct Case {
        int32_t response;
        float peak;
        float shown;
    };
    const Case cases[] = {
        {0, 0.5f, 10.0f},   {0, 0.05f, 5.0f},
        {0, 0.0f, -10.0f},  {0, 1.0f, 10.0f * (0.01f * (10.0f * std::log10(2.0f) * 5.0f + 100.0f))},
        {1, 0.5f, 10.0f},   {1, 0.25f, 5.0f},
        {0, -0.5f, -10.0f},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        auto& meter = bench.Create<ug_peak_meter>();
        bench.SetValue(ug_peak_meter::PN_RESPONSE, 0, c.response);
        bench.SetAudio(ug_peak_meter::PN_SIGNAL_IN, 0, c.peak);
        bench.Run(60000, 512);
        const auto values = Values(bench, ug_peak_meter::PN_PATCH_VALUE);
        ASSERT_FALSE(values.empty());
        EXPECT_NEAR(values.back().second, c.shown, 1e-4f) << c.response << " " << c.peak;
        EXPECT_FALSE(meter.TimerRunning()) << c.peak;
    }
}

// A sudden drop falls by 5 units per tick: 10 to -10 in four ticks, and the
// timer stops once the display has settled (the display does not stick at
// the level's own value on the way down).
TEST(PeakMeter, FallsAtMostHalfScalePerTick) {
    ModuleBench bench;
    auto& meter = bench.Create<ug_peak_meter>();
    bench.SetAudio(ug_peak_meter::PN_SIGNAL_IN, 0, 0.5f);
    bench.SetAudio(ug_peak_meter::PN_SIGNAL_IN, 30000, 0.0f);
    bench.Run(100000, 512);
    Published after;
    for (const auto& v : Values(bench, ug_peak_meter::PN_PATCH_VALUE))
        if (v.first > 30000)
            after.push_back(v);
    ASSERT_GE(after.size(), 4u);
    const float steps[] = {5.0f, 0.0f, -5.0f, -10.0f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(after[i].second, steps[i], 1e-4f) << i;
        EXPECT_EQ(after[i].first, 30000u + 7350u * static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(after.back().second, -10.0f);
    EXPECT_FALSE(meter.TimerRunning());
}

// A rising signal shows at once; negative peaks are not counted.
TEST(PeakMeter, RisesAtOnceAndIgnoresNegativePeaks) {
    ModuleBench bench;
    bench.Create<ug_peak_meter>();
    bench.SetValue(ug_peak_meter::PN_RESPONSE, 0, int32_t{1});
    bench.SetAudioStream(ug_peak_meter::PN_SIGNAL_IN, 0,
                         [](uint32_t t) { return t == 8000 ? 0.4f : (t == 9000 ? -0.9f : 0.0f); });
    bench.Run(16000, 512);
    const auto values = Values(bench, ug_peak_meter::PN_PATCH_VALUE);
    // Ticks at 0, 7350 (nothing new: not published), 14700.
    const Published expected = {{0, 0.0f}, {14700, 8.0f}};
    EXPECT_EQ(values, expected);
}

} // namespace
