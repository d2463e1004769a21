// "Moog Filter": small-signal DC gain 1 / (1 + r) and a 24 dB per octave
// slope, with r = Resonance * exp((1 - p) * 1.386249), p = (k + 1) / 2,
// k = 3.6 f - 1.6 f^2 - 1, f = 2 fc / rate.
#include "modules/sound/ug_filter_biquad.h"

#include <gtest/gtest.h>

#include "tests/modules_sound/filter_bench.h"

namespace {

using namespace filter_bench;
using F = ug_filter_biquad;

double FeedbackFor(double fc, double resonance)
{
    const double f = 2.0 * fc / kRate;
    const double k = 3.6 * f - 1.6 * f * f - 1.0;
    const double p = (k + 1.0) * 0.5;
    return resonance * std::exp((1.0 - p) * 1.386249);
}

TEST(MoogFilter, SmallSignalDcGain)
{
    for (float resonance : {0.0f, 0.5f, 0.8f}) {
        ModuleBench bench({kRate, 96});
        auto& f = bench.Create<ug_filter_biquad>();
        bench.SetAudio(F::PN_RESONANCE, 0, resonance);
        bench.SetAudio(F::PN_SIGNAL, 0, 0.001f);
        bench.Run(20000, 512);
        const double r = FeedbackFor(440.0, resonance);
        EXPECT_NEAR(f.FeedbackAmount(), r, 1e-3 * (1.0 + r));
        EXPECT_NEAR(bench.Audio(F::PN_OUTPUT).back(), 0.001 / (1.0 + r), 2e-7) << resonance;
    }
}

TEST(MoogFilter, FourPoleSlope)
{
    // Cutoff 220 Hz, no resonance: an octave well above it loses 24 dB (and
    // a little more from the stages' zeros at Nyquist, 2 cos(w/2) each).
    auto setup = [](ModuleBench& b) {
        b.SetAudio(F::PN_PITCH, 0, 0.4f);
        b.SetAudio(F::PN_RESONANCE, 0, 0.0f);
    };
    const int k1 = 150, k2 = 300;  // 1615 Hz and 3230 Hz
    const auto h1 = Response<ug_filter_biquad>(F::PN_SIGNAL, F::PN_OUTPUT, k1, setup, 0.01);
    const auto h2 = Response<ug_filter_biquad>(F::PN_SIGNAL, F::PN_OUTPUT, k2, setup, 0.01);
    auto zeros = [](double hz) { return std::pow(std::cos(signal_analysis::kPi * hz / kRate), 4); };
    const double db = 20.0 * std::log10(std::abs(h2) / std::abs(h1) / (zeros(BinHz(k2)) / zeros(BinHz(k1))));
    EXPECT_NEAR(db, -24.0, 1.0);
    // "Mode" and "Boost/Cut" change nothing.
    auto extra = [&](ModuleBench& b) {
        setup(b);
        b.SetValue(F::PN_MODE, 0, int32_t(3));
        b.SetAudio(F::PN_BOOST_CUT, 0, 0.7f);
    };
    EXPECT_EQ(Response<ug_filter_biquad>(F::PN_SIGNAL, F::PN_OUTPUT, k1, extra, 0.01), h1);
}

TEST(MoogFilter, SilenceSettlesAndSleepsAndNonFiniteIsCleared)
{
    ModuleBench bench({kRate, 96});
    bench.Create<ug_filter_biquad>();
    bench.SetAudio(F::PN_RESONANCE, 0, 0.9f);
    bench.SetAudioStream(F::PN_SIGNAL, 0, [](uint32_t t) {
        return t < 300 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * std::sin(0.05f * t);
    });
    bench.SetAudio(F::PN_SIGNAL, 50000, 0.0f);
    bench.Run(3 * 44100, 512);
    const auto& out = bench.Audio(F::PN_OUTPUT);
    EXPECT_TRUE(std::isfinite(out[49000]));
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_TRUE(bench.IsAsleep());
    const auto states = bench.States(F::PN_OUTPUT);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().second, ST_STATIC);
}

} // namespace
