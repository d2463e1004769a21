// "Pan" and "X-Mix" against the fade laws and the volume response computed
// here in double precision.
#include "modules/utility/ug_pan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ulookup.h"
#include "testing/module_bench.h"

namespace {

using P = ug_pan;
using X = ug_cross_fade;
constexpr double kPi = 3.14159265358979323846;

// Gains of a fade position x (0 left .. 1 right end of the position range).
double LawGain(int law, double x) {
    switch (law) {
    case 0: return x;
    case 1: return std::sin(x * kPi / 2.0);
    default: return std::sqrt(x);
    }
}
double DbVolume(double v) {
    double r = std::pow(10.0, (v - 1.0) * 3.8888888 * 0.5);
    if (v < 0.1)
        r *= std::sin(v * kPi / 2.0 * 10.0);
    return v <= 0.0 ? 0.0 : r;
}
double Clamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }

auto Wave(float amplitude) {
    return [amplitude](uint32_t t) { return amplitude * std::sin(0.05f * static_cast<float>(t)); };
}

// Static position and volume: both outputs are Input x law gain x volume
// gain, reported static, and the module sleeps.
TEST(Pan, StaticGainsOfTheFadeLaws) {
    struct Case {
        int16_t law;
        float pan;
        float volume;
        double left;
        double right;
    };
    const Case cases[] = {
        {0, -0.5f, 1.0f, 1.0, 0.0}, // -5 V: all left
        {0, 0.0f, 1.0f, 0.5, 0.5},
        {1, 0.0f, 1.0f, std::sin(kPi / 4), std::sin(kPi / 4)},
        {2, 0.0f, 1.0f, std::sqrt(0.5), std::sqrt(0.5)},
        {1, 0.9f, 1.0f, 0.0, 1.0},                     // beyond +5 V clamps
        {2, -0.8f, 1.0f, 1.0, 0.0},                    // beyond -5 V clamps
        {0, 0.0f, 0.8f, 0.5 * 0.40842, 0.5 * 0.40842}, // the default volume
        {0, -0.5f, 1.2f, 2.4484, 0.0},                 // above 10 V keeps rising
        {2, 0.25f, 0.37f, LawGain(2, 0.25) * DbVolume(0.37), LawGain(2, 0.75) * DbVolume(0.37)},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        bench.Create<ug_pan>();
        bench.SetValue(P::PN_FADE_LAW, 0, int32_t(c.law));
        bench.SetAudio(P::PN_INPUT, 0, 0.5f);
        bench.SetAudio(P::PN_PAN, 0, c.pan);
        bench.SetAudio(P::PN_VOLUME, 0, c.volume);
        bench.Run(400, 100);
        const std::string label = "law " + std::to_string(c.law) + " pan " + std::to_string(c.pan);
        EXPECT_NEAR(bench.Audio(P::PN_LEFT_OUT)[10], 0.5 * c.left, 3e-4) << label;
        EXPECT_NEAR(bench.Audio(P::PN_RIGHT_OUT)[10], 0.5 * c.right, 3e-4) << label;
        EXPECT_TRUE(bench.IsAsleep()) << label;
        for (int pin : {int(P::PN_LEFT_OUT), int(P::PN_RIGHT_OUT)}) {
            ASSERT_FALSE(bench.States(pin).empty());
            EXPECT_EQ(bench.States(pin).back(), std::make_pair(0u, ST_STATIC)) << label;
        }
    }
}

// A static volume of 0 V, or a static input of exactly 0, makes both
// outputs static zeros however the other inputs stream.
TEST(Pan, ZeroVolumeOrInputIsStaticSilence) {
    for (bool zeroVolume : {true, false}) {
        ModuleBench bench;
        bench.Create<ug_pan>();
        if (zeroVolume) {
            bench.SetAudioStream(P::PN_INPUT, 0, Wave(0.5f));
            bench.SetAudio(P::PN_VOLUME, 0, 0.0f);
        } else {
            bench.SetAudio(P::PN_INPUT, 0, 0.0f);
            bench.SetAudioStream(P::PN_VOLUME, 0, Wave(1.0f));
        }
        bench.SetAudioStream(P::PN_PAN, 0, Wave(0.4f));
        bench.Run(400, 100);
        for (int pin : {int(P::PN_LEFT_OUT), int(P::PN_RIGHT_OUT)}) {
            for (float s : bench.Audio(pin))
                ASSERT_EQ(s, 0.0f);
            EXPECT_EQ(bench.States(pin).back().second, ST_STATIC);
        }
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// A streaming position reads the law per sample; the fade law can change
// while it streams, and the new law applies from the change.
TEST(Pan, StreamingPositionAndFadeLawChange) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Create<ug_pan>();
    const auto pan = Wave(0.6f); // sweeps beyond both ends
    bench.SetAudio(P::PN_INPUT, 0, 0.8f);
    bench.SetAudioStream(P::PN_PAN, 0, pan);
    bench.SetAudio(P::PN_VOLUME, 0, 1.0f);
    bench.SetValue(P::PN_FADE_LAW, 0, int32_t(1));
    bench.SetValue(P::PN_FADE_LAW, 250, int32_t(0));
    bench.Run(500, 100);
    for (uint32_t t = 0; t < 500; t += 7) {
        const int law = t < 250 ? 1 : 0;
        const double x = Clamp01(0.5 - pan(t));
        EXPECT_NEAR(bench.Audio(P::PN_LEFT_OUT)[t], 0.8 * LawGain(law, x), 2e-4) << t;
        EXPECT_NEAR(bench.Audio(P::PN_RIGHT_OUT)[t], 0.8 * LawGain(law, 1.0 - x), 2e-4) << t;
    }
    EXPECT_EQ(bench.States(P::PN_LEFT_OUT).front(), std::make_pair(0u, ST_RUN));
    EXPECT_FALSE(bench.IsAsleep());
}

// A streaming volume follows the "db Curve" up to 10 V and the formula
// above it.
TEST(Pan, StreamingVolume) {
    ModuleBench bench;
    bench.Create<ug_pan>();
    const auto volume = [](uint32_t t) { return -0.1f + 0.004f * static_cast<float>(t); }; // -1 V .. 15 V
    bench.SetAudio(P::PN_INPUT, 0, 1.0f);
    bench.SetAudio(P::PN_PAN, 0, 0.0f);
    bench.SetAudioStream(P::PN_VOLUME, 0, volume);
    bench.SetValue(P::PN_FADE_LAW, 0, int32_t(0));
    bench.Run(400, 100);
    for (uint32_t t = 0; t < 400; t += 9) {
        const double want = 0.5 * DbVolume(volume(t));
        EXPECT_NEAR(bench.Audio(P::PN_LEFT_OUT)[t], want, 1e-3 * want + 2e-5) << t;
    }
}

// With everything static, a new fade law changes the constant outputs: they
// carry the new gains from the change and are announced as static again.
TEST(Pan, FadeLawChangeReachesStaticOutputs) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Create<ug_pan>();
    bench.SetAudio(P::PN_INPUT, 0, 1.0f);
    bench.SetAudio(P::PN_PAN, 0, 0.2f);
    bench.SetAudio(P::PN_VOLUME, 0, 1.0f);
    bench.SetValue(P::PN_FADE_LAW, 0, int32_t(0));
    bench.SetValue(P::PN_FADE_LAW, 300, int32_t(2));
    bench.Run(600, 100);
    EXPECT_NEAR(bench.Audio(P::PN_LEFT_OUT)[299], 0.3, 1e-6);
    EXPECT_NEAR(bench.Audio(P::PN_LEFT_OUT)[300], std::sqrt(0.3), 2e-4);
    EXPECT_NEAR(bench.Audio(P::PN_RIGHT_OUT)[300], std::sqrt(0.7), 2e-4);
    for (int pin : {int(P::PN_LEFT_OUT), int(P::PN_RIGHT_OUT)})
        EXPECT_EQ(bench.States(pin).back(), std::make_pair(300u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());
}

TEST(Pan, SharedTables) {
    ModuleBench bench;
    bench.Create<ug_pan>();
    bench.Run(10);
    auto& tables = bench.Application().lookupTables;
    ULookup* sqrtTable = tables.FindOrCreateFloatTable(u"Equal Power Curve", -1);
    ULookup* sinTable = tables.FindOrCreateFloatTable(u"Sin Equal Power Curve", -1);
    for (int i : {0, 1, 128, 256, 511, 512, 513}) {
        EXPECT_NEAR(sqrtTable->GetValue(i), std::sqrt(i / 512.0), 1e-7) << i;
        EXPECT_NEAR(sinTable->GetValue(i), std::sin(i * kPi / 1024.0), 1e-6) << i;
    }
    EXPECT_TRUE(tables.FindOrCreateFloatTable(u"db Curve", -1)->filled);
}

// Per-voice inputs: the input with the position or the volume.
TEST(Pan, PolyphonicNonLinearInput) {
    struct Case {
        bool input, pan, volume, want;
    };
    const Case cases[] = {
        {true, false, false, false}, {true, true, false, true}, {true, false, true, true}, {false, true, true, false}};
    for (const Case& c : cases) {
        ModuleBench bench;
        auto& pan = bench.Create<ug_pan>();
        if (c.input)
            pan.GetPlug(P::PN_INPUT)->SetFlag(UPF_POLYPHONIC);
        if (c.pan)
            pan.GetPlug(P::PN_PAN)->SetFlag(UPF_POLYPHONIC);
        if (c.volume)
            pan.GetPlug(P::PN_VOLUME)->SetFlag(UPF_POLYPHONIC);
        EXPECT_EQ(pan.HasPolyphonicNonLinearInput(), c.want);
    }
}

// "Mix" at +5 V passes "Input A" alone, at -5 V "Input B" alone, between
// them the law's mix.
TEST(XMix, MixPositions) {
    const auto a = Wave(0.7f);
    const auto b = [](uint32_t t) { return 0.3f - 0.001f * static_cast<float>(t); };
    struct Case {
        int16_t law;
        float mix;
    };
    const Case cases[] = {{1, 0.5f}, {1, -0.5f}, {0, 0.5f}, {0, 0.0f}, {1, 0.0f}, {2, 0.2f}, {2, -0.9f}};
    for (const Case& c : cases) {
        ModuleBench bench;
        bench.Create<ug_cross_fade>();
        bench.SetAudioStream(X::PN_INPUT_A, 0, a);
        bench.SetAudioStream(X::PN_INPUT_B, 0, b);
        bench.SetAudio(X::PN_MIX, 0, c.mix);
        bench.SetValue(X::PN_FADE_LAW, 0, int32_t(c.law));
        bench.Run(300, 100);
        const double x = Clamp01(0.5 - c.mix);
        for (uint32_t t = 0; t < 300; t += 11) {
            const double want = a(t) * LawGain(c.law, 1.0 - x) + b(t) * LawGain(c.law, x);
            ASSERT_NEAR(bench.Audio(X::PN_SIGNAL_OUT)[t], want, 2e-4) << "law " << c.law << " mix " << c.mix;
        }
        if (c.mix == 0.5f) {
            EXPECT_EQ(bench.Audio(X::PN_SIGNAL_OUT)[123], a(123));
        }
    }
}

// A streaming "Mix" makes the output stream although both inputs are
// static; a static mix of static inputs sleeps, and a new fade law reaches
// the static output.
TEST(XMix, StreamStates) {
    {
        ModuleBench bench;
        bench.Create<ug_cross_fade>();
        bench.SetAudio(X::PN_INPUT_A, 0, 0.4f);
        bench.SetAudio(X::PN_INPUT_B, 0, -0.2f);
        const auto mix = Wave(0.5f);
        bench.SetAudioStream(X::PN_MIX, 0, mix);
        bench.Run(300, 100);
        EXPECT_EQ(bench.States(X::PN_SIGNAL_OUT).back(), std::make_pair(0u, ST_RUN));
        const double x = Clamp01(0.5 - mix(77));
        EXPECT_NEAR(bench.Audio(X::PN_SIGNAL_OUT)[77], 0.4 * LawGain(1, 1 - x) - 0.2 * LawGain(1, x), 2e-4);
        EXPECT_FALSE(bench.IsAsleep());
    }
    {
        ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
        bench.Create<ug_cross_fade>();
        bench.SetAudio(X::PN_INPUT_A, 0, 0.4f);
        bench.SetAudio(X::PN_INPUT_B, 0, 0.0f);
        bench.SetAudio(X::PN_MIX, 0, 0.0f);
        bench.SetValue(X::PN_FADE_LAW, 0, int32_t(0));
        bench.SetValue(X::PN_FADE_LAW, 200, int32_t(1));
        bench.Run(400, 100);
        EXPECT_NEAR(bench.Audio(X::PN_SIGNAL_OUT)[199], 0.2, 1e-6);
        EXPECT_NEAR(bench.Audio(X::PN_SIGNAL_OUT)[200], 0.4 * std::sin(kPi / 4), 2e-4);
        EXPECT_EQ(bench.States(X::PN_SIGNAL_OUT).back(), std::make_pair(200u, ST_STATIC));
        EXPECT_TRUE(bench.IsAsleep());
    }
}

} // namespace
