// "Freq Analyser": magnitudes against a direct transform, the panel's bins and
// bands, and the pacing by the document's refresh mark.
#include "modules/utility/ug_freq_anal.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "types/conversions.h"
#include "core/cug.h"
#include "testing/module_bench.h"

namespace {

using F = ug_freq_anal;

// The panel's arrays, shared with the audio thread.
struct Panel {
    Panel() {
        for (auto& b : bins)
            b = -100.0f;
        for (auto& b : bands)
            b = 0.0f;
    }
    std::array<std::atomic<float>, 1024> bins;
    std::array<std::atomic<float>, 528> bands;
};

int RefreshCount(ModuleBench& bench) {
    int n = 0;
    for (const auto& m : bench.TakeGuiMessages())
        n += m.id == FourCharCode("refr");
    return n;
}

// |X[k]| of the Hann-windowed block by a direct sum, in double precision.
double DirectMagnitude(const std::vector<float>& x, int k) {
    std::complex<double> sum = 0.0;
    for (int n = 0; n < 1024; ++n) {
        const double s = std::sin(std::numbers::pi * n / 1024.0);
        sum += s * s * x[static_cast<size_t>(n)] * std::polar(1.0, -2.0 * std::numbers::pi * k * n / 1024.0);
    }
    return std::abs(sum);
}

TEST(FreqAnalyser, MagnitudesMatchADirectTransform) {
    std::vector<float> x(1024);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = 0.3f * std::sin(0.05f * static_cast<float>(n * n % 977)) + 0.1f * static_cast<float>(n % 7) - 0.2f;
    ModuleBench bench;
    auto& fa = bench.Create<ug_freq_anal>();
    bench.SetAudioStream(F::PN_SIGNAL_IN, 0, [&x](uint32_t t) { return t < 1024 ? x[t] : 0.0f; });
    bench.Run(1024, 256);
    const float* m = fa.Magnitudes();
    for (int k : {1, 2, 17, 64, 255, 300, 511}) {
        const double direct = DirectMagnitude(x, k);
        EXPECT_NEAR(m[k], direct, 1e-4 * (1.0 + direct)) << k;
    }
    EXPECT_NEAR(m[0], DirectMagnitude(x, 0) / 2.0, 1e-3);
    EXPECT_NEAR(m[512], DirectMagnitude(x, 512), 1e-3);
}

// A full-scale cosine on bin 64: m[64] = 256 and its neighbours 128 (the
// Hann window); the bin moves a quarter of the way towards 3.32 per spectrum,
// twice for the first spectrum. No new spectrum until the panel has handled
// its refresh.
TEST(FreqAnalyser, CosineBinAndRefreshPacing) {
    ModuleBench bench;
    auto& fa = bench.Create<ug_freq_anal>();
    CUG document;
    Panel panel;
    fa.SetDocumentModule(&document);
    fa.SetPanelArrays(panel.bins.data(), panel.bands.data());
    bench.SetAudioStream(F::PN_SIGNAL_IN, 0, [](uint32_t t) {
        return static_cast<float>(std::cos(2.0 * std::numbers::pi * 64.0 * (t % 1024) / 1024.0));
    });
    bench.Run(6000, 500);
    const float* m = fa.Magnitudes();
    EXPECT_NEAR(m[64], 256.0f, 1e-3f);
    EXPECT_NEAR(m[63], 128.0f, 1e-3f);
    EXPECT_NEAR(m[65], 128.0f, 1e-3f);
    EXPECT_NEAR(m[10], 0.0f, 1e-3f);
    const double v = 10.0 * std::log10(256.0 * 0.0083984375);
    EXPECT_NEAR(v, 3.32, 0.01);
    double expected = -100.0;
    expected = (3.0 * expected + v) / 4.0;
    expected = (3.0 * expected + v) / 4.0;
    EXPECT_NEAR(panel.bins[64], expected, 1e-3);
    EXPECT_EQ(panel.bins[600], -100.0f); // beyond the 512 written bins
    EXPECT_EQ(RefreshCount(bench), 1);
    EXPECT_TRUE(document.GetRefreshMark());

    // The GUI thread handles "refr": one more spectrum 1024 samples later.
    document.SetRefreshMark(false);
    bench.Run(3000, 500);
    expected = (3.0 * expected + v) / 4.0;
    EXPECT_NEAR(panel.bins[64], expected, 1e-3);
    EXPECT_EQ(RefreshCount(bench), 1);
    EXPECT_FALSE(bench.IsAsleep());
}

// Silence: every bin towards -130.76, every band -119.89.
TEST(FreqAnalyser, Silence) {
    ModuleBench bench;
    auto& fa = bench.Create<ug_freq_anal>();
    Panel panel;
    fa.SetPanelArrays(panel.bins.data(), panel.bands.data());
    bench.Run(30000, 512); // without a document nothing holds it back
    const double floorBin = 10.0 * std::log10(1e-11 * 0.0083984375);
    EXPECT_NEAR(floorBin, -130.76, 0.01);
    for (int k = 0; k < 512; ++k)
        ASSERT_NEAR(panel.bins[static_cast<size_t>(k)], floorBin, 0.05) << k;
    for (float b : panel.bands)
        ASSERT_NEAR(b, -119.89f, 0.01f);
}

// An impulse gives every bin the magnitude 1: a band reads the floor only
// where its lower edge lies above bin 511.5 (15,984.375 Hz at 32 kHz).
TEST(FreqAnalyser, BandsAboveTheLastBinReadTheFloor) {
    for (float rate : {32000.0f, 44100.0f}) {
        ModuleBench bench({rate, 96});
        auto& fa = bench.Create<ug_freq_anal>();
        Panel panel;
        fa.SetPanelArrays(panel.bins.data(), panel.bands.data());
        bench.SetAudioStream(F::PN_SIGNAL_IN, 0, [](uint32_t t) { return t == 512 ? 1.0f : 0.0f; });
        bench.Run(1024, 256);
        int floorBands = 0;
        for (int i = 0; i < 528; ++i) {
            const double s = i * (11.0 / 528.0);
            const double lower = 10.0 * std::pow(2.0, s - 11.0 / 528.0 / 2.0);
            const bool above = lower * 1024.0 / rate + 0.5 > 512.0;
            floorBands += above;
            if (above)
                EXPECT_NEAR(panel.bands[static_cast<size_t>(i)], -119.89f, 0.01f) << i;
            else
                EXPECT_GT(panel.bands[static_cast<size_t>(i)], -60.0f) << i;
        }
        EXPECT_EQ(floorBands > 0, rate == 32000.0f);
    }
}

} // namespace
