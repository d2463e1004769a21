// The wave shapers against their curves computed here: straight lines
// through the points of a point list, a function sampled for a formula.
#include "modules/utility/ug_wave_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/ulookup.h"
#include "testing/module_bench.h"

namespace {

using W = ug_wave_shaper;
constexpr double kPi = 3.14159265358979323846;

struct Volts {
    double x, y;
};

// Straight lines through the points, in engine units; flat beyond the ends.
double ThroughPoints(const std::vector<Volts>& points, double in) {
    const double v = in * 10.0;
    if (v <= points.front().x)
        return points.front().y / 10.0;
    for (size_t k = 1; k < points.size(); ++k) {
        if (v <= points[k].x) {
            const Volts& a = points[k - 1];
            const Volts& b = points[k];
            return (a.y + (v - a.x) * (b.y - a.y) / (b.x - a.x)) / 10.0;
        }
    }
    return points.back().y / 10.0;
}

CString PointText(const std::vector<Volts>& points) {
    std::u16string text;
    for (const Volts& p : points) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "(%3.1f,%3.1f)", p.x, p.y);
        for (const char* s = buffer; *s; ++s)
            text.push_back(static_cast<char16_t>(*s));
    }
    return CString(text);
}

std::vector<Volts> Identity() {
    std::vector<Volts> points;
    for (int v = -5; v <= 5; ++v)
        points.push_back({double(v), double(v)});
    return points;
}

// A streaming input through the curve of a point list: the default list is
// the identity, a soft clip bends; inputs at or beyond the ends read the end
// entries.
TEST(WaveShaper, PointListCurves) {
    std::vector<Volts> clip = Identity();
    for (Volts& p : clip)
        p.y = std::fmax(-2.0, std::fmin(2.0, p.x));
    clip[9].y = 3.0; // a bump at 4 V
    const std::vector<Volts> curves[] = {Identity(), clip};
    const auto ramp = [](uint32_t t) { return -0.6f + 0.003f * static_cast<float>(t); }; // -6 V .. +6 V
    for (int c = 0; c < 2; ++c) {
        ModuleBench bench;
        bench.Create<ug_wave_shaper>();
        if (c == 1)
            bench.SetValue(W::PN_SHAPE, 0, PointText(curves[c]));
        bench.SetAudioStream(W::PN_SIGNAL_IN, 0, ramp);
        bench.Run(400, 100);
        const auto& out = bench.Audio(W::PN_SIGNAL_OUT);
        for (uint32_t t = 0; t < 400; t += 3)
            ASSERT_NEAR(out[t], ThroughPoints(curves[c], ramp(t)), 2.5e-3) << "curve " << c << " in " << ramp(t);
        const float* table = static_cast<W&>(bench.Module()).Table();
        EXPECT_EQ(out[0], table[0]);     // -6 V
        EXPECT_EQ(out[399], table[512]); // +6 V
        EXPECT_EQ(bench.States(W::PN_SIGNAL_OUT).back(), std::make_pair(0u, ST_RUN));
    }
}

// A list whose last point lies left of +5 V leaves the entries beyond it as
// they were: 0 in a fresh table.
TEST(WaveShaper, ShortPointListLeavesTheRestAtZero) {
    ModuleBench bench;
    auto& shaper = bench.Create<ug_wave_shaper>();
    bench.SetValue(W::PN_SHAPE, 0, CString(u"(-5.0,5.0)(-4.0,4.0)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)"));
    bench.SetAudio(W::PN_SIGNAL_IN, 0, -0.25f);
    bench.Run(10);
    const float* t = shaper.Table();
    EXPECT_NEAR(t[0], 0.5f, 1e-6f);
    EXPECT_NEAR(t[128], 0.25f, 2.5e-3f);
    for (int j = 256; j <= 513; ++j)
        ASSERT_EQ(t[j], 0.0f) << j;
    EXPECT_NEAR(bench.Audio(W::PN_SIGNAL_OUT)[5], 0.25f, 2.5e-3f);
}

// A static input followed by a new shape: the new output value from the
// change, announced static, then asleep again.
TEST(WaveShaper, ShapeChangeReachesAStaticOutput) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Create<ug_wave_shaper>();
    std::vector<Volts> inverted = Identity();
    for (Volts& p : inverted)
        p.y = -p.x;
    bench.SetAudio(W::PN_SIGNAL_IN, 0, 0.3f);
    bench.SetValue(W::PN_SHAPE, 300, PointText(inverted));
    bench.Run(250, 50);
    EXPECT_TRUE(bench.IsAsleep());
    bench.Run(250, 50);
    const auto& out = bench.Audio(W::PN_SIGNAL_OUT);
    EXPECT_NEAR(out[299], 0.3f, 2.5e-3f);
    EXPECT_NEAR(out[300], -0.3f, 2.5e-3f);
    EXPECT_EQ(bench.States(W::PN_SIGNAL_OUT).back(), std::make_pair(300u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());
}

// Each module has its own table, named after it; the name stays the same.
TEST(WaveShaper, OneTablePerModule) {
    ModuleBench a;
    ModuleBench b;
    auto& shaperA = a.Create<ug_wave_shaper>();
    auto& shaperB = b.Create<ug_wave_shaper>();
    EXPECT_NE(shaperA.TableName(), shaperB.TableName());
    EXPECT_EQ(shaperA.TableName(), shaperA.TableName());
    EXPECT_EQ(shaperA.TableName().Left(21), CString(u"ug_wave_shaper Curve "));
    a.Run(10);
    ULookup* table = a.Application().lookupTables.FindOrCreateFloatTable(shaperA.TableName(), -1);
    EXPECT_TRUE(table->filled);
    EXPECT_EQ(table->count, kWaveShapeEntries);
    EXPECT_EQ(table->GetData(), shaperA.Table());
}

TEST(WaveShaper, ParsePoints) {
    struct Case {
        const char16_t* text;
        int count;
        std::vector<WaveShapePoint> points;
    };
    const Case cases[] = {
        {u"(-5.0,-5.0)(5,5)", 2, {{0, 100}, {100, 0}}},
        {u"(1.5,2)(oops,3)", 2, {{65, 30}, {50, 20}}}, // unreadable text reads 0
        {u" (0,0) (2,-1", 1, {{50, 50}}},              // no closing parenthesis: stop
        {u"", 0, {}},
        {u")(1,1)", 0, {}},
    };
    for (const Case& c : cases) {
        WaveShapePoint points[kWaveShapePoints] = {};
        EXPECT_EQ(ParseWaveShapePoints(CString(c.text), points, kWaveShapePoints), c.count);
        for (size_t k = 0; k < c.points.size(); ++k) {
            EXPECT_FLOAT_EQ(points[k].x, c.points[k].x);
            EXPECT_FLOAT_EQ(points[k].y, c.points[k].y);
        }
    }
    // At most the capacity.
    WaveShapePoint points[kWaveShapePoints] = {};
    std::vector<Volts> many(20, Volts{1, 1});
    EXPECT_EQ(ParseWaveShapePoints(PointText(many), points, kWaveShapePoints), kWaveShapePoints);
}

// Points far off the plot or beyond the float range, and formulas whose
// values are not finite, leave no entry that is not finite: such entries
// play as 0 V.
TEST(WaveShaper, CurvesWithoutFiniteValuesPlayZero) {
    struct Case {
        const char16_t* shape;
        bool formula;
    };
    const Case cases[] = {
        {u"(-5,-5)(1e7,1e7)(5,5)", false},
        {u"(-5,-5)(-4,1e39)(0,0)(1e39,-1e39)", false},
        {u"(-5,1e38)(-4,-1e38)(-3,1e38)(5,5)", false},
        {u"inf", true},
    };
    ug_wave_shaper2::SetFormulaEvaluator([](const CString&, float x) {
        return x < 0.0f ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    });
    for (const Case& c : cases) {
        ModuleBench bench;
        ug_wave_shaper* shaper = c.formula ? &bench.Create<ug_wave_shaper2>() : &bench.Create<ug_wave_shaper>();
        bench.SetValue(W::PN_SHAPE, 0, CString(c.shape));
        bench.SetAudioStream(W::PN_SIGNAL_IN, 0, [](uint32_t t) { return -0.6f + 0.003f * static_cast<float>(t); });
        bench.Run(400);
        for (int j = 0; j < kWaveShapeEntries; ++j)
            ASSERT_TRUE(std::isfinite(shaper->Table()[j])) << CString(c.shape).ToUtf8() << " entry " << j;
        for (float v : bench.Audio(W::PN_SIGNAL_OUT))
            ASSERT_TRUE(std::isfinite(v)) << CString(c.shape).ToUtf8();
        if (c.formula) {
            EXPECT_EQ(shaper->Table()[100], 0.0f);
            EXPECT_EQ(shaper->Table()[400], 0.0f);
        }
    }
    ug_wave_shaper2::SetFormulaEvaluator(nullptr);
}

// The formula shaper samples its formula at 513 inputs, in engine units; a
// formula that fails at some x gives 0 there.
TEST(WaveShaper2, FormulaTable) {
    ModuleBench bench;
    auto& shaper = bench.Create<ug_wave_shaper2>();
    bench.SetAudioStream(W::PN_SIGNAL_IN, 0, [](uint32_t t) { return -0.5f + 0.0025f * static_cast<float>(t); });
    bench.Run(1);
    shaper.BuildCurveFromFormula([](const CString&, float x) { return 5.0f * std::sin(x / 3.1415927f); });
    const float* t = shaper.Table();
    for (int j = 0; j <= 512; ++j) {
        const double x = (j / 512.0 - 0.5) * 10.0;
        ASSERT_NEAR(t[j], 0.5 * std::sin(x / kPi), 1e-6) << j;
    }
    bench.Run(399);
    const double in = (-0.5 + 0.0025 * 200) * 10.0;
    EXPECT_NEAR(bench.Audio(W::PN_SIGNAL_OUT)[200], 0.5 * std::sin(in / kPi), 1e-4);

    shaper.BuildCurveFromFormula([](const CString&, float x) {
        const float r = 1.0f / x; // an evaluator answers 0 where the formula fails
        return std::isfinite(r) ? r : 0.0f;
    });
    EXPECT_EQ(t[256], 0.0f);
    EXPECT_NEAR(t[512], 0.1 * 0.2, 1e-7);
}

} // namespace
