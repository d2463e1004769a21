// Pitch conversion and band-limited wavetable sets, checked against values
// computed here from first principles.
#include "modules/sound/osc_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

std::vector<int32_t> PitchTable(float rate) {
    std::vector<int32_t> t(kOscTableEntries);
    FillOscPitchEntries(t, rate);
    return t;
}

double IncrementToHz(uint32_t inc, double rate) { return double(inc) * rate / 4294967296.0; }

TEST(OscPitch, OctaveScaleFollowsOneVoltPerOctave) {
    const float rate = 44100.0f;
    const auto T = PitchTable(rate);
    const uint32_t t0 = static_cast<uint32_t>(std::llround(3520.0 * 4294967296.0 / 44100.0));
    EXPECT_EQ(static_cast<uint32_t>(T[0]), t0);
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), 0.5f), t0 >> 3); // 440 Hz
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), 0.0f), t0 >> 8); // 13.75 Hz
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), -0.5f), t0 >> 13);
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), 1.7f), 0xFFFFFFFFu);
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), 1.6f), 0xFFFFFFFFu); // T[0] << 8 overflows
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), -100.0f), 0u);
    EXPECT_EQ(OscOctavePitchToIncrement(T.data(), std::nanf("")), 0xFFFFFFFFu);

    // Every voltage between gives 440 * 2^(V - 5) Hz to within the table's
    // interpolation error.
    for (float v = -3.0f; v <= 9.0f; v += 0.37f) {
        const double want = 440.0 * std::pow(2.0, double(v / 10.0f) * 10.0 - 5.0) * 4294967296.0 / 44100.0;
        const double got = OscOctavePitchToIncrement(T.data(), v / 10.0f);
        EXPECT_NEAR(got, want, 2.0 + want * 5e-7) << v << " V";
    }
    // At 96 kHz, 9 V still fits without losing bits.
    const auto T96 = PitchTable(96000.0f);
    EXPECT_NEAR(IncrementToHz(OscOctavePitchToIncrement(T96.data(), 0.9f), 96000.0), 7040.0, 0.01);
}

TEST(OscPitch, KilohertzScale) {
    struct Case {
        float x;
        uint32_t want;
    };
    const float rate = 48000.0f;
    const Case cases[] = {
        {-0.1f, 0u},
        {0.0f, 0u},
        {0.125f, static_cast<uint32_t>(std::llround(1250.0 * 4294967296.0 / 48000.0))},
        {2.4f, 0x80000000u},
        {5.0f, 0x80000000u},
        {std::nanf(""), 0x80000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OscKhzPitchToIncrement(c.x, rate), c.want) << c.x;
}

TEST(OscWavetables, TableCountsAndHarmonicLimits) {
    struct Case {
        const OscWavetableSet* set;
        std::vector<int> tops; // highest harmonic of each table, poorest first
    };
    const Case cases[] = {
        {&OscSawSet(), {1, 2, 3, 5, 8, 12, 17, 25, 36, 51, 73, 104, 148, 210, 256}},
        {&OscSmoothSawSet(), {1, 2, 3, 5, 8, 12, 17, 25, 36, 51, 73, 104, 148, 210, 256}},
        {&OscTriangleSet(), {1, 3, 5, 9, 13, 19, 27, 39, 57, 81, 115, 163, 231, 255}},
        {&OscSineSet(), {1}},
        {&OscCosineSet(), {1}},
    };
    const double d2 = std::pow(2.0, -2.0 / 12.0);
    const double d1 = std::pow(2.0, -1.0 / 12.0);
    for (const Case& c : cases) {
        const OscWavetableSet& set = *c.set;
        ASSERT_EQ(set.size(), c.tops.size());
        const size_t n = set.size();
        for (size_t i = 0; i < n; ++i) {
            const int top = c.tops[n - 1 - i];
            const double U = 2147483648.0 / top * d2;
            const uint32_t upper = static_cast<uint32_t>(U);
            EXPECT_EQ(set[i]->upperLimit, upper) << "table " << i;
            if (i == 0) {
                EXPECT_EQ(set[i]->lowerKeepBound, 0u);
                EXPECT_EQ(set[i]->richerUpperLimit, 0u);
            } else {
                EXPECT_EQ(set[i]->richerUpperLimit, set[i - 1]->upperLimit);
                const double richer = 2147483648.0 / c.tops[n - i] * d2;
                EXPECT_EQ(set[i]->lowerKeepBound, static_cast<uint32_t>(richer * d1)) << "table " << i;
            }
        }
    }
    const Uwavetable& silent = OscSilentTable();
    EXPECT_EQ(silent.upperLimit, 0xFFFFFFFFu);
    EXPECT_EQ(silent.lowerKeepBound, OscSineSet()[0]->upperLimit);
    EXPECT_EQ(silent.richerUpperLimit, OscSineSet()[0]->upperLimit);
    for (int j = 0; j < kOscTableEntries; ++j)
        EXPECT_EQ(silent.GetValue(j), 0.0f);
}

// The spectrum of each table, by DFT over its 512 points, holds exactly the
// harmonics the table is meant to hold, at the amplitudes of the series.
TEST(OscWavetables, TableSpectraMatchTheSeries) {
    const double pi = std::acos(-1.0);
    auto harmonic = [&](const Uwavetable& t, int h) {
        double re = 0, im = 0;
        for (int j = 0; j < 512; ++j) {
            re += t.GetValue(j) * std::cos(2 * pi * h * j / 512.0);
            im += t.GetValue(j) * std::sin(2 * pi * h * j / 512.0);
        }
        return std::complex<double>(re, im) * (2.0 / 512.0);
    };
    // Plain saw: sine partials of amplitude 0.32 / h, negative (rising ramp).
    const OscWavetableSet& saw = OscSawSet();
    const Uwavetable& rich = *saw[0];
    for (int h : {1, 2, 7, 100, 255})
        EXPECT_NEAR(harmonic(rich, h).imag(), -0.32 / h, 1e-6) << h;
    EXPECT_NEAR(std::abs(harmonic(rich, 200)), 0.32 / 200, 1e-6);
    EXPECT_LT(std::abs(harmonic(*saw[saw.size() - 2], 3)), 1e-6); // the two-harmonic table
    // Triangle: odd sine partials 0.405 / h^2, alternating.
    const Uwavetable& tri = *OscTriangleSet()[0];
    EXPECT_NEAR(harmonic(tri, 1).imag(), 0.405, 1e-6);
    EXPECT_NEAR(harmonic(tri, 3).imag(), -0.405 / 9, 1e-6);
    EXPECT_LT(std::abs(harmonic(tri, 2)), 1e-6);
    // Smoothed saw: the window rolls off the top partials.
    const Uwavetable& smooth = *OscSmoothSawSet()[0];
    EXPECT_NEAR(harmonic(smooth, 1).imag(), -0.32, 1e-6);
    const double win = 0.54 + 0.46 * std::cos(pi * 199.0 / 256.0);
    EXPECT_NEAR(harmonic(smooth, 200).imag(), -0.32 / 200 * win, 1e-6);
    // The cosine set is a cosine of 0.5.
    EXPECT_NEAR(OscCosineSet()[0]->GetValue(0), 0.5f, 1e-7);
    EXPECT_NEAR(harmonic(*OscCosineSet()[0], 1).real(), 0.5, 1e-6);
}

TEST(OscWavetables, ShapesAndReads) {
    const float* saw = OscSawSet()[0]->GetData();
    EXPECT_NEAR(OscReadTable(saw, 0), 0.0f, 1e-6f);
    EXPECT_LT(OscReadTable(saw, 0x04000000u), -0.4f); // just after the start
    EXPECT_GT(OscReadTable(saw, 0xFC000000u), 0.4f);  // just before the end
    EXPECT_NEAR(OscReadTable(saw, 0x80000000u), 0.0f, 1e-6f);
    const float* tri = OscTriangleSet()[0]->GetData();
    EXPECT_NEAR(OscReadTable(tri, 0x40000000u), 0.5f, 2e-3f);
    // Halfway between two points the read is their mean.
    EXPECT_FLOAT_EQ(OscReadTable(tri, (5u << 23) + (1u << 22)), 0.5f * (tri[5] + tri[6]));
    // The table repeats the start of the cycle at 512 and 513.
    EXPECT_NEAR(tri[512], tri[0], 1e-6f);
    EXPECT_NEAR(tri[513], tri[1], 1e-6f);
    // Difference of two saws: high (about +1 swing above the mean) for w/2^32.
    const uint32_t w = 0x40000000u; // a quarter
    int high_rich = 0;
    for (uint32_t k = 0; k < 256; ++k)
        high_rich += OscReadTableDifference(saw, k << 24, w) > 0.2f;
    EXPECT_NEAR(high_rich, 64, 3);
}

TEST(OscWavetables, SelectionPicksRichestUsableTable) {
    const OscWavetableSet& saw = OscSawSet();
    // An increment below a table's limit uses it; from the limit on, the next poorer.
    for (size_t i = 0; i + 1 < saw.size(); ++i) {
        EXPECT_EQ(&OscSelectTable(saw, saw[i]->upperLimit - 1), saw[i].get());
        EXPECT_EQ(&OscSelectTable(saw, saw[i]->upperLimit), saw[i + 1].get());
    }
    EXPECT_EQ(&OscSelectTable(saw, 1), saw[0].get());
    EXPECT_EQ(&OscSelectTable(saw, saw.back()->upperLimit + 1), &OscSilentTable());
    EXPECT_EQ(&OscSelectTable(OscSineSet(), 0xFFFFFFFFu), &OscSilentTable());
}

TEST(OscNoise, GeneratorIsTheDefinedSequence) {
    uint32_t s = 0;
    uint32_t ref = 0;
    for (int i = 0; i < 1000; ++i) {
        const float v = OscNoise::Next(s);
        ref = ref * 1664525u + 1013904223u;
        const double want = double(ref & 0x7FFFFF) / 8388608.0 - 0.5;
        ASSERT_EQ(double(v), want);
        ASSERT_GE(v, -0.5f);
        ASSERT_LT(v, 0.5f);
    }
}

} // namespace
