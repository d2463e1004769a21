// "SV Filter": DC behaviour, settling, and the settle check with only
// Hi Pass wired.
#include "modules/sound/ug_filter_sv.h"

#include <gtest/gtest.h>

#include "tests/modules_sound/filter_bench.h"

namespace {

using namespace filter_bench;
using F = ug_filter_sv;

TEST(SvFilter, ConstantInputGivesLowPassEqualInputAndSleeps) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_filter_sv>();
    bench.SetAudioStream(F::PN_SIGNAL, 0, [](uint32_t t) {
        return t < 40 ? std::numeric_limits<float>::quiet_NaN() : 0.4f * std::sin(0.01f * t);
    });
    bench.SetAudio(F::PN_SIGNAL, 3000, 0.35f);
    bench.Run(4 * 44100, 512);
    EXPECT_NEAR(bench.Audio(F::PN_LOW_PASS).back(), 0.35f, 1e-6f);
    EXPECT_NEAR(bench.Audio(F::PN_HI_PASS).back(), 0.0f, 1e-6f);
    EXPECT_NEAR(bench.Audio(F::PN_BAND_PASS).back(), 0.0f, 1e-6f);
    EXPECT_NEAR(bench.Audio(F::PN_BAND_REJECT).back(), 0.35f, 1e-6f);
    EXPECT_TRUE(bench.IsAsleep());
}

TEST(SvFilter, CoefficientTablesAndLimits) {
    EXPECT_NEAR(ug_filter_sv::CutoffTableEntry(256, kRate), 2.0 * signal_analysis::kPi * 440.0 / kRate, 1e-6);
    EXPECT_NEAR(ug_filter_sv::ResonanceLimitEntry(0), 0.78, 1e-6);
    EXPECT_NEAR(ug_filter_sv::ResonanceLimitEntry(256), 1.17424, 1e-4);
    EXPECT_NEAR(ug_filter_sv::ResonanceLimitEntry(511), 1.8927, 1e-3);
    struct Case {
        float r;
        float q;
    };
    for (const Case& c :
         {Case{0.0f, 2.0f}, Case{1.0f, 0.0016f}, Case{2.0f, 0.0016f}, Case{-1.0f, 2.0f}, Case{0.5f, 1.0f}})
        EXPECT_NEAR(2.0f - 2.0f * ug_filter_sv::ClampResonance(c.r), c.q, 1e-6f) << c.r;
}

TEST(SvFilter, LowPassFollowsTheTwoIntegratorResponse) {
    // low(z) / x(z) for low += f band; high = x - q band - low; band += f high.
    const double f = 2.0 * signal_analysis::kPi * 440.0 / kRate, q = 1.0;
    for (int k : {5, 41, 300}) {
        auto setup = [](ModuleBench& b) { b.SetAudio(F::PN_RESONANCE, 0, 0.5f); };
        const auto h = Response<ug_filter_sv>(F::PN_SIGNAL, F::PN_LOW_PASS, k, setup);
        const auto z1 = ZInv(BinHz(k));
        // From the recursion: L = z1 L + f z1 B, B = z1 B + f (X - q z1 B - L).
        const auto want = f * f * z1 / ((1.0 - z1) * (1.0 - z1 + f * q * z1) + f * f * z1);
        EXPECT_NEAR(std::abs(h), std::abs(want), 3e-3 * std::abs(want)) << BinHz(k);
    }
}

// With only Hi Pass wired the Low Pass buffer is never written; the settle
// check must not take its stillness for a settled filter and cut the tail.
TEST(SvFilter, HighPassOnlyKeepsItsTail) {
    ModuleBench bench({kRate, 96});
    auto& f = bench.Create<ug_filter_sv>();
    for (int pin : {F::PN_LOW_PASS, F::PN_BAND_PASS, F::PN_BAND_REJECT}) {
        UPlug* plug = f.GetPlug(pin);
        while (!plug->connectors.empty())
            delete plug->connectors.front();
    }
    bench.SetAudio(F::PN_RESONANCE, 0, 0.9992f);
    bench.SetAudioStream(F::PN_SIGNAL, 0, [](uint32_t t) { return 0.1f * std::sin(0.0627f * t); });
    bench.SetAudio(F::PN_SIGNAL, 1000, 0.0f);
    bench.Run(50000, 512);
    const auto& hp = bench.Audio(F::PN_HI_PASS);
    float tail = 0.0f;
    for (size_t i = 44200; i < 50000; ++i)
        tail = std::max(tail, std::fabs(hp[i]));
    EXPECT_GT(tail, 1e-3f);
}

} // namespace
