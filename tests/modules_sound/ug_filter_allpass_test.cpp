// "All Pass" against (a2 - a1 z^-1 + z^-2) / (1 - a1 z^-1 + a2 z^-2) with
// R = exp(-pi w bw), a1 = 2 R cos(2 pi w), a2 = R^2.
#include "modules/sound/ug_filter_allpass.h"

#include <gtest/gtest.h>

#include "tests/modules_sound/filter_bench.h"

namespace {

using namespace filter_bench;
using F = ug_filter_allpass;

std::complex<double> Reference(double fc, double bw, double hz) {
    const double w = fc / kRate;
    const double R = std::exp(-signal_analysis::kPi * w * bw);
    const double a1 = 2.0 * R * std::cos(2.0 * signal_analysis::kPi * w);
    const double a2 = R * R;
    const auto z1 = ZInv(hz);
    return (a2 - a1 * z1 + z1 * z1) / (1.0 - a1 * z1 + a2 * z1 * z1);
}

TEST(AllPassFilter, UnitMagnitudeAndPhaseTurn) {
    // Pitch 5 V (440 Hz), default Resonance: band width 1.25.
    auto setup = [](ModuleBench&) {};
    for (int k : {1, 10, 41, 200, 900}) {
        const auto h = Response<ug_filter_allpass>(F::PN_SIGNAL, F::PN_OUTPUT, k, setup);
        EXPECT_NEAR(std::abs(h), 1.0, 1e-3) << BinHz(k);
        EXPECT_NEAR(std::arg(h), std::arg(Reference(440.0, 1.25, BinHz(k))), 5e-3) << BinHz(k);
    }
    // At its frequency the phase has turned by about half a circle (exactly
    // as far as the pole radius lets it).
    const int k = 64; // 689 Hz: make it the centre
    const double fc = BinHz(k);
    auto centre = [fc](ModuleBench& b) {
        b.SetAudio(F::PN_PITCH, 0, static_cast<float>((std::log2(fc / 440.0) + 5.0) / 10.0));
        b.SetAudio(F::PN_RESONANCE, 0, 0.0f); // band width 0.5
    };
    const auto h = Response<ug_filter_allpass>(F::PN_SIGNAL, F::PN_OUTPUT, k, centre);
    EXPECT_NEAR(std::abs(h), 1.0, 1e-3);
    EXPECT_NEAR(std::arg(h), std::arg(Reference(fc, 0.5, fc)), 5e-3);
    EXPECT_GT(std::fabs(std::arg(h)), 0.9 * signal_analysis::kPi);
}

TEST(AllPassFilter, CoefficientLimits) {
    struct Case {
        float pitch;
        float resonance;
        short scale;
        double fc;
        double bw;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0, 440.0, 1.25},   {0.5f, 2.5f, 0, 440.0, 4.0}, // band width held at 4
        {0.5f, -1.0f, 0, 440.0, 0.5},                                // and at 0.5
        {1.6f, 0.5f, 0, 22050.0, 1.25},                              // above Nyquist: w = 0.5
        {-0.05f, 0.5f, 1, 0.0, 1.25},                                // negative kHz: 0 Hz
    };
    for (const Case& c : cases) {
        ModuleBench bench({kRate, 96});
        auto& f = bench.Create<ug_filter_allpass>();
        bench.SetValue(F::PN_FREQ_SCALE, 0, int32_t(c.scale));
        bench.SetAudio(F::PN_PITCH, 0, c.pitch);
        bench.SetAudio(F::PN_RESONANCE, 0, c.resonance);
        bench.Run(10);
        const double w = c.fc / kRate;
        const double R = std::exp(-signal_analysis::kPi * w * c.bw);
        EXPECT_NEAR(f.A1(), 2.0 * R * std::cos(2.0 * signal_analysis::kPi * w), 2e-4) << c.pitch;
        EXPECT_NEAR(f.A2(), R * R, 2e-4) << c.pitch;
    }
}

TEST(AllPassFilter, ConstantInputSettlesAndSleeps) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_filter_allpass>();
    bench.SetAudioStream(F::PN_SIGNAL, 0,
                         [](uint32_t t) { return t < 50 ? std::numeric_limits<float>::infinity() : -0.2f; });
    bench.SetAudio(F::PN_SIGNAL, 100, -0.2f);
    bench.Run(3 * 44100, 512);
    EXPECT_NEAR(bench.Audio(F::PN_OUTPUT).back(), -0.2f, 1e-6f);
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
