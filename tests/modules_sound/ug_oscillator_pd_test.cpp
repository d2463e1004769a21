// "Phase Dist Osc" on the module bench.
#include "modules/sound/ug_oscillator_pd.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/module_bench.h"
#include "tests/modules_sound/signal_analysis.h"

namespace sa = signal_analysis;

namespace {

using P = ug_oscillator_pd;
constexpr float kRate = 44100.0f;

std::unique_ptr<ModuleBench> RunPd(int wave1, int wave2, float depth, float pitch, int samples, float rate = kRate) {
    auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{rate, 96});
    bench->Create<ug_oscillator_pd>();
    bench->SetValue(P::PN_WAVE1, 0, int32_t(wave1));
    bench->SetValue(P::PN_WAVE2, 0, int32_t(wave2));
    bench->SetAudio(P::PN_DEPTH, 0, depth);
    bench->SetAudio(P::PN_PITCH, 0, pitch);
    bench->Run(samples, 512);
    return bench;
}

TEST(PhaseDistOsc, ZeroDepthIsACosineFromItsPeak) {
    // Every bending wave at depth 0: 0.5 cos of the phase (Dbl Sine: twice
    // the phase). The 7 Hz high-pass takes off a little.
    for (int wave : {int(P::PD_SAW), int(P::PD_SQUARE), int(P::PD_PULSE), int(P::PD_SAW_PULSE), int(P::PD_DBL_SINE)}) {
        auto bench = RunPd(wave, P::PD_NONE, 0.0f, 0.5f, 2000);
        const auto& out = bench->Audio(P::PN_OUT);
        const double cycles = wave == P::PD_DBL_SINE ? 2.0 : 1.0;
        for (size_t n = 0; n < 400; ++n) {
            const double want = 0.5 * std::cos(2.0 * sa::kPi * cycles * 440.0 * double(n) / kRate);
            ASSERT_NEAR(out[n], want, 0.01) << "wave " << wave << " sample " << n;
        }
        EXPECT_NEAR(out[0], 0.5f, 1e-4f);
    }
}

TEST(PhaseDistOsc, DblSineIsAnOctaveUp) {
    auto bench = RunPd(P::PD_DBL_SINE, P::PD_NONE, 0.0f, 0.5f, 70000);
    const auto mag = sa::Spectrum(bench->Audio(P::PN_OUT), 1024, 65536);
    EXPECT_NEAR(sa::PeakFrequency(mag, kRate / 65536.0), 880.0, 0.05);
}

TEST(PhaseDistOsc, DepthBendsAndSaturates) {
    // More depth, more upper harmonics; from 9.7 V on nothing changes.
    auto harmonics = [](float depth) {
        auto bench = RunPd(P::PD_SAW, P::PD_NONE, depth, 0.5f, 70000);
        const auto mag = sa::Spectrum(bench->Audio(P::PN_OUT), 1024, 65536);
        const double bin = kRate / 65536.0;
        return mag[size_t(std::lround(3 * 440.0 / bin))] / mag[size_t(std::lround(440.0 / bin))];
    };
    EXPECT_LT(harmonics(0.0f), 1e-4);
    EXPECT_GT(harmonics(0.5f), 0.05);
    EXPECT_GT(harmonics(0.97f), harmonics(0.5f));
    auto a = RunPd(P::PD_SAW, P::PD_NONE, 0.97f, 0.5f, 3000);
    auto b = RunPd(P::PD_SAW, P::PD_NONE, 1.0f, 0.5f, 3000);
    EXPECT_EQ(a->Audio(P::PN_OUT), b->Audio(P::PN_OUT));
}

TEST(PhaseDistOsc, TwoWavesAlternateByCycle) {
    // Wave1 Saw, Wave2 Reso1: odd cycles differ from even ones; with Wave2
    // Saw every cycle is alike. 441 Hz at 44100 Hz: 100 samples a cycle.
    const float pitch = static_cast<float>((std::log2(441.0 / 440.0) + 5.0) / 10.0);
    auto mixed = RunPd(P::PD_SAW, P::PD_RESO1, 0.5f, pitch, 3000);
    auto same = RunPd(P::PD_SAW, P::PD_SAW, 0.5f, pitch, 3000);
    auto alone = RunPd(P::PD_SAW, P::PD_NONE, 0.5f, pitch, 3000);
    const auto& m = mixed->Audio(P::PN_OUT);
    double diff = 0, repeat = 0;
    for (size_t n = 1000; n < 1100; ++n) {
        diff += std::fabs(m[n] - m[n + 100]);
        repeat += std::fabs(m[n] - m[n + 200]);
    }
    EXPECT_GT(diff, 5.0);
    EXPECT_LT(repeat * 5.0, diff); // the high-pass drifts a little between cycles
    EXPECT_EQ(same->Audio(P::PN_OUT), alone->Audio(P::PN_OUT));
}

TEST(PhaseDistOsc, SilentAboveTheCosineLimit) {
    // 10.5 V: 19912 Hz, beyond 2^(-1/6) of Nyquist.
    auto bench = RunPd(P::PD_SAW, P::PD_NONE, 0.5f, 1.05f, 2000);
    for (float v : bench->Audio(P::PN_OUT))
        ASSERT_EQ(v, 0.0f);
}

// Each instance keeps the high-pass coefficient of its own rate, whatever
// another instance opened at another rate set.
TEST(PhaseDistOsc, HighPassCoefficientBelongsToTheInstance) {
    ModuleBench a({44100.0f, 96}), b({96000.0f, 96});
    auto& oa = a.Create<ug_oscillator_pd>();
    auto& ob = b.Create<ug_oscillator_pd>();
    a.Run(10);
    b.Run(10);
    EXPECT_FLOAT_EQ(oa.HighPassCoefficient(), 2.0f * std::sin(7.0f * 3.1415927f / 44100.0f));
    EXPECT_FLOAT_EQ(ob.HighPassCoefficient(), 2.0f * std::sin(7.0f * 3.1415927f / 96000.0f));
}

} // namespace
