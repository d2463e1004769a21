// "1 Pole LP" and "1 Pole HP" against y = x + a (y - x), a = exp(-2 pi fc / rate).
#include "modules/sound/ug_filter_1pole.h"

#include <gtest/gtest.h>

#include "tests/modules_sound/filter_bench.h"

namespace {

using namespace filter_bench;
using F = ug_filter_1pole;

// Solving y = x + a (y - x) for the output gives (1 - a) / (1 - a z^-1), which is exactly 1 at 0
// Hz.
std::complex<double> LowPassReference(double fc, double hz) {
    const double a = std::exp(-2.0 * signal_analysis::kPi * fc / kRate);
    return (1.0 - a) / (1.0 - a * ZInv(hz));
}

TEST(OnePoleFilter, MagnitudeAgainstTheTransferFunction) {
    struct Case {
        float pitch;
        short scale;
        double fc;
    };
    // Pitch is volts / 10, with 5 V at 440 Hz and one octave per volt: 0.37 is 3.7 V, so 1.3
    // octaves below 440; -0.1 is -1 V, six octaves down, 440 / 64 = 6.875 Hz.
    const Case cases[] = {
        {0.5f, 0, 440.0}, // table path
        {0.37f, 0, 440.0 * std::pow(2.0, -1.3)},
        {-0.1f, 0, 6.875}, // computed below 0 V
        {0.2f, 1, 2000.0}, // 1 V/kHz
    };
    for (const Case& c : cases) {
        // Bins from about 22 Hz to 4.3 kHz, so the 440 Hz case is checked on both sides of its
        // cutoff.
        for (int k : {2, 40, 93, 400}) {
            auto setup = [&](ModuleBench& b) {
                b.SetValue(F::PN_FREQ_SCALE, 0, int32_t(c.scale));
                b.SetAudio(F::PN_PITCH, 0, c.pitch);
            };
            const auto want = LowPassReference(c.fc, BinHz(k));
            const auto lp = Response<ug_filter_1pole>(F::PN_SIGNAL, F::PN_OUTPUT, k, setup);
            // The low pass's pin indices drive the high pass too, so both modules must keep the
            // same pin order.
            const auto hp = Response<ug_filter_1pole_hp>(F::PN_SIGNAL, F::PN_OUTPUT, k, setup);
            EXPECT_NEAR(std::abs(lp), std::abs(want), 2e-3 * std::abs(want) + 1e-5)
                << c.pitch << " V/10 at " << BinHz(k) << " Hz";
            // The high pass is the input minus the low pass, so the complex response is subtracted
            // from 1 before the magnitude is taken.
            EXPECT_NEAR(std::abs(hp), std::abs(1.0 - want), 2e-3 * std::abs(1.0 - want) + 1e-5)
                << c.pitch << " at " << BinHz(k);
        }
    }
}

TEST(OnePoleFilter, TopOfTheTableAndClamp) {
    ModuleBench bench({kRate, 96});
    auto& f = bench.Create<ug_filter_1pole>();
    bench.SetAudio(F::PN_PITCH, 0, 1.3f);
    bench.Run(10);
    // 13 V would be eight octaves above 440 Hz; the pitch is held at 10 V, 440 * 32 = 14080 Hz.
    EXPECT_NEAR(f.Coefficient(), std::exp(-2.0 * signal_analysis::kPi * 14080.0 / kRate), 1e-6);
    // At a rate of 22050 the entry stops at 0.495 of the rate, 10914.75 Hz, just under Nyquist.
    EXPECT_NEAR(ug_filter_1pole::TableEntry(513, 22050.0f), std::exp(-2.0 * signal_analysis::kPi * 0.495), 1e-6);
}

// DC gains 1 and 0; the filter settles, holds the constant and sleeps; a
// non-finite state is reset at the next check.
TEST(OnePoleFilter, ConstantInputSettlesAndSleeps) {
    for (bool lowPass : {true, false}) {
        ModuleBench bench({kRate, 96});
        if (lowPass)
            bench.Create<ug_filter_1pole>();
        else
            bench.Create<ug_filter_1pole_hp>();
        // One NaN would stay in the recursion for good, so the final value is reached only if the
        // state is reset.
        bench.SetAudioStream(F::PN_SIGNAL, 0,
                             [](uint32_t t) { return t < 100 ? std::numeric_limits<float>::quiet_NaN() : 0.3f; });
        // Ends the stream at the same value, so the input turns constant without a step and the
        // filter can go to sleep.
        bench.SetAudio(F::PN_SIGNAL, 200, 0.3f);
        bench.Run(3 * 44100, 512);
        const auto& out = bench.Audio(F::PN_OUTPUT);
        EXPECT_NEAR(out.back(), lowPass ? 0.3f : 0.0f, 1e-6f);
        EXPECT_TRUE(bench.IsAsleep());
        const auto states = bench.States(F::PN_OUTPUT);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().second, ST_STATIC);
    }
}

} // namespace
