// "Parametric EQ": the peaking biquad's gain at its centre is 10^(dB / 20);
// far from it the gain is 1.
#include "modules/sound/ug_filter_eq_parametric.h"

#include <gtest/gtest.h>

#include "tests/modules_sound/filter_bench.h"

namespace {

using namespace filter_bench;
using F = ug_filter_eq_parametric;

TEST(ParametricEq, GainAtTheCentre) {
    const int k = 64; // 689 Hz
    const float pitch = static_cast<float>((std::log2(BinHz(k) / 440.0) + 5.0) / 10.0);
    struct Case {
        float boost;
        float resonance;
        double db;
    };
    const Case cases[] = {
        {0.1f, 0.1f, 10.0},
        {-0.1f, 0.1f, -10.0},
        {0.05f, 0.3f, 5.0},
        {0.0f, 0.5f, 0.0},
        {0.2f, 0.0f, 0.0}, // zero band width: passes the input
        // A negative width is as wide as its magnitude (it used to diverge).
        {0.1f, -0.1f, 10.0},
        {0.0f, -0.5f, 0.0},
        {-0.05f, -0.3f, -5.0},
    };
    for (const Case& c : cases) {
        auto setup = [&](ModuleBench& b) {
            b.SetAudio(F::PN_PITCH, 0, pitch);
            b.SetAudio(F::PN_RESONANCE, 0, c.resonance);
            b.SetAudio(F::PN_BOOST_CUT, 0, c.boost);
        };
        const auto h = Response<ug_filter_eq_parametric>(F::PN_SIGNAL, F::PN_OUTPUT, k, setup);
        EXPECT_NEAR(20.0 * std::log10(std::abs(h)), c.db, 0.01) << c.boost << " " << c.resonance;
        // Five octaves away, one octave wide: almost untouched.
        const auto far = Response<ug_filter_eq_parametric>(F::PN_SIGNAL, F::PN_OUTPUT, 2, setup);
        if (std::fabs(c.resonance) <= 0.1f) {
            EXPECT_NEAR(20.0 * std::log10(std::abs(far)), 0.0, 0.3) << c.boost;
        }
    }
}

TEST(ParametricEq, ConstantInputSettlesAndSleeps) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_filter_eq_parametric>();
    bench.SetAudio(F::PN_BOOST_CUT, 0, 0.1f);
    bench.SetAudioStream(F::PN_SIGNAL, 0,
                         [](uint32_t t) { return t < 30 ? std::numeric_limits<float>::quiet_NaN() : 0.25f; });
    bench.SetAudio(F::PN_SIGNAL, 1000, 0.25f);
    bench.Run(4 * 44100, 512);
    EXPECT_NEAR(bench.Audio(F::PN_OUTPUT).back(), 0.25f, 2e-6f);
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
