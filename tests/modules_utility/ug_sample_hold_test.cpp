// "Sample and Hold" and "Peak Follower": held values on hold edges, and
// the level against its first-order response computed here.
#include "modules/utility/ug_peak_det.h"
#include "modules/utility/ug_sample_hold.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/module_bench.h"

namespace {

using S = ug_sample_hold;
using D = ug_peak_det;

float Ramp(uint32_t t) { return 0.001f * static_cast<float>(t); }

// "Hold" from -5 V to +5 V samples once at the edge and holds through the
// positive stretch; a second sample needs "Hold" at 0 V or below first
// (exactly 0 V counts as low).
TEST(SampleAndHold, SamplesOnRisingEdges) {
    ModuleBench bench;
    bench.Create<ug_sample_hold>();
    bench.SetAudioStream(S::PN_AUDIO, 0, Ramp);
    bench.SetAudioStream(S::PN_HOLD, 0, [](uint32_t t) {
        if (t < 100)
            return -0.5f;
        if (t < 200)
            return 0.5f;
        if (t < 250)
            return 0.0f; // low: re-arms
        if (t < 300)
            return 0.3f;
        if (t < 320)
            return 0.0f;
        return 0.5f;
    });
    bench.Run(400, 100);
    const auto& out = bench.Audio(S::PN_OUTPUT);
    for (uint32_t t = 0; t < 400; ++t) {
        const float want = t < 100 ? 0.0f : t < 250 ? Ramp(100) : t < 320 ? Ramp(250) : Ramp(320);
        ASSERT_EQ(out[t], want) << t;
    }
    EXPECT_EQ(bench.States(S::PN_OUTPUT).back(), std::make_pair(0u, ST_RUN));
}

// The default "Hold" (8 V) is high from the start: the first sample is
// taken, held, and the static output lets the module sleep. A static change
// of "Hold" is passed on; one of "Audio" alone changes nothing held.
TEST(SampleAndHold, StaticHoldSamplesOnceAndSleeps) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Create<ug_sample_hold>();
    bench.SetAudio(S::PN_AUDIO, 0, 0.3f);
    bench.SetAudio(S::PN_AUDIO, 100, 0.6f);
    bench.SetAudio(S::PN_HOLD, 200, -0.1f);
    bench.SetAudio(S::PN_HOLD, 250, 0.2f);
    bench.Run(400, 50);
    const auto& out = bench.Audio(S::PN_OUTPUT);
    EXPECT_EQ(out[0], 0.3f);
    EXPECT_EQ(out[150], 0.3f);
    EXPECT_EQ(out[249], 0.3f);
    EXPECT_EQ(out[250], 0.6f);
    EXPECT_EQ(out[399], 0.6f);
    const auto states = bench.States(S::PN_OUTPUT);
    EXPECT_EQ(states.front(), std::make_pair(0u, ST_STATIC));
    EXPECT_EQ(states.back(), std::make_pair(250u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());
}

double Coefficient(double v, double rate) { return std::exp(-100.0 / (rate * std::fmax(v, 0.001))); }

// A constant input: the level rises with the attack time constant, falls
// with the decay one, converges to the absolute value, and keeps streaming.
TEST(PeakFollower, FollowsWithAttackAndDecay) {
    struct Case {
        float attack, decay;
    };
    const Case cases[] = {{0.8f, 0.7f}, {0.05f, 0.3f}, {0.001f, 0.0005f}, {-0.2f, 0.0f}};
    const double rate = 48000.0;
    for (const Case& c : cases) {
        ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
        bench.Create<ug_peak_det>();
        bench.SetAudio(D::PN_SIGNAL_IN, 0, -0.4f);
        bench.SetAudio(D::PN_SIGNAL_IN, 2000, 0.1f);
        bench.SetAudio(D::PN_ATTACK, 0, c.attack);
        bench.SetAudio(D::PN_DECAY, 0, c.decay);
        bench.Run(4000, 256);
        const auto& out = bench.Audio(D::PN_SIGNAL_OUT);
        const double a = Coefficient(c.attack, rate);
        const double d = Coefficient(c.decay, rate);
        for (uint32_t t : {0u, 10u, 100u, 1999u}) {
            const double want = 0.4 * (1.0 - std::pow(a, t + 1.0));
            ASSERT_NEAR(out[t], want, 1e-4) << "attack " << c.attack << " at " << t;
        }
        const double top = 0.4 * (1.0 - std::pow(a, 2000.0));
        for (uint32_t t : {2000u, 2100u, 3999u}) {
            const double want = 0.1 + (top - 0.1) * std::pow(d, t - 1999.0);
            ASSERT_NEAR(out[t], want, 1e-4) << "decay " << c.decay << " at " << t;
        }
        EXPECT_EQ(bench.States(D::PN_SIGNAL_OUT).front(), std::make_pair(0u, ST_RUN));
        EXPECT_EQ(bench.States(D::PN_SIGNAL_OUT).size(), 1u);
        EXPECT_FALSE(bench.IsAsleep());
    }
}

// Streaming rates are read per sample.
TEST(PeakFollower, StreamingRates) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    auto& follower = bench.Create<ug_peak_det>();
    const auto attack = [](uint32_t t) { return 0.01f + 0.0002f * static_cast<float>(t); };
    bench.SetAudio(D::PN_SIGNAL_IN, 0, 0.5f);
    bench.SetAudioStream(D::PN_ATTACK, 0, attack);
    bench.Run(300, 100);
    double level = 0.0;
    for (uint32_t t = 0; t < 300; ++t)
        level = 0.5 + (level - 0.5) * Coefficient(attack(t), 48000.0);
    EXPECT_NEAR(bench.Audio(D::PN_SIGNAL_OUT)[299], level, 1e-5);
    EXPECT_NEAR(follower.Level(), level, 1e-5);
}

} // namespace
