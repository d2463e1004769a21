// "Delay" and "Delay2" on the module bench: delay lengths, modulation,
// interpolation, feedback, draining and sleeping.
#include "modules/sound/ug_delay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/module_bench.h"

namespace {

constexpr float kRate = 44100.0f;
using D = ug_delay;

// An impulse of 1 at `at`, as a streaming input that stops streaming at `stop`.
void Impulse(ModuleBench& bench, uint32_t at, uint32_t stop) {
    bench.SetAudioStream(D::PN_IN, 0, [at](uint32_t t) { return t == at ? 1.0f : 0.0f; });
    bench.SetAudio(D::PN_IN, stop, 0.0f);
}

std::vector<size_t> NonZero(const std::vector<float>& out) {
    std::vector<size_t> at;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f)
            at.push_back(i);
    return at;
}

template <typename T>
std::unique_ptr<ModuleBench> RunDelay(float time, float modulation, bool interpolate, float feedback, int samples) {
    auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{kRate, 96});
    bench->Create<T>();
    bench->SetValue(D::PN_DELAY_TIME, 0, time);
    bench->SetAudio(D::PN_MODULATION, 0, modulation);
    bench->SetValue(D::PN_INTERPOLATE, 0, interpolate);
    bench->SetAudio(D::PN_FEEDBACK, 0, feedback);
    Impulse(*bench, 100, 200);
    bench->Run(samples, 512);
    return bench;
}

TEST(DelayLine, DelayFollowsLengthAndModulation) {
    struct Case {
        bool second;
        float time;
        float modulation;
        size_t delay;
    };
    const size_t L = 4410; // 0.1 s
    const Case cases[] = {
        {false, 0.1f, 0.5f, L - 1},     // Delay at +5 V: the full time (offset 1)
        {false, 0.1f, 0.0f, L - L / 2}, // 0 V: half
        {false, 0.1f, -0.5f, 0},        // -5 V: the sample just written
        {false, 0.1f, 0.25f, L - 1102}, // x = 0.25 L = 1102.5
        {true, 0.1f, 1.0f, L - 1},      // Delay2 at 10 V
        {true, 0.1f, 0.5f, L - L / 2},  // Delay2 at 5 V
        {true, 0.1f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        auto bench = c.second ? RunDelay<ug_delay2>(c.time, c.modulation, false, 0.0f, 10000)
                              : RunDelay<ug_delay>(c.time, c.modulation, false, 0.0f, 10000);
        const auto hits = NonZero(bench->Audio(D::PN_OUT));
        ASSERT_EQ(hits.size(), 1u) << c.modulation;
        EXPECT_EQ(hits[0], 100 + c.delay) << (c.second ? "Delay2 " : "Delay ") << c.modulation;
    }
}

TEST(DelayLine, DefaultDelayAndLimit) {
    ModuleBench bench({kRate, 96});
    auto& d = bench.Create<ug_delay>();
    Impulse(bench, 10, 20);
    bench.Run(12000, 512);
    EXPECT_EQ(d.BufferLength(), 11025);
    const auto hits = NonZero(bench.Audio(D::PN_OUT));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], 10u + 11024u);

    ModuleBench longest({kRate, 96});
    auto& l = longest.Create<ug_delay>();
    longest.SetValue(D::PN_DELAY_TIME, 0, 20.0f);
    longest.Run(10);
    EXPECT_EQ(l.BufferLength(), 441000);
}

TEST(DelayLine, InterpolationSplitsTheImpulse) {
    // x = 0.25 L = 1102.5: half of the impulse at each of two neighbours.
    auto bench = RunDelay<ug_delay>(0.1f, 0.25f, true, 0.0f, 10000);
    const auto& out = bench->Audio(D::PN_OUT);
    const auto hits = NonZero(out);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], 100u + 4410u - 1103u);
    EXPECT_EQ(hits[1], 100u + 4410u - 1102u);
    EXPECT_FLOAT_EQ(out[hits[0]], 0.5f);
    EXPECT_FLOAT_EQ(out[hits[1]], 0.5f);
}

TEST(DelayLine, StreamingModulation) {
    // The read offset follows each modulation sample.
    ModuleBench bench({kRate, 96});
    bench.Create<ug_delay2>();
    bench.SetValue(D::PN_DELAY_TIME, 0, 0.01f); // 440 samples: 0.01f is a little below 0.01
    bench.SetAudioStream(D::PN_MODULATION, 0, [](uint32_t t) { return t < 300 ? 1.0f : 0.5f; });
    bench.SetAudioStream(D::PN_IN, 0, [](uint32_t t) { return t == 100 || t == 400 ? 1.0f : 0.0f; });
    bench.Run(2000, 512);
    const auto hits = NonZero(bench.Audio(D::PN_OUT));
    ASSERT_EQ(hits.size(), 2u);
    // The first impulse is read with the half delay once modulation has
    // dropped (written at 100, read 220 samples later); the second too.
    EXPECT_EQ(hits[0], 100u + 440u - 220u);
    EXPECT_EQ(hits[1], 400u + 440u - 220u);
}

TEST(DelayLine, FeedbackRecirculates) {
    // Feedback 10 V: no loss, and the loop adds one sample (the previous output).
    auto bench = RunDelay<ug_delay>(0.01f, 0.5f, false, 1.0f, 3000);
    const auto& out = bench->Audio(D::PN_OUT);
    const auto hits = NonZero(out);
    ASSERT_GE(hits.size(), 4u);
    const size_t D1 = 439; // L = 440 (0.01f is a little below 0.01), offset 1
    EXPECT_EQ(hits[0], 100 + D1);
    for (size_t n = 1; n < 4; ++n) {
        EXPECT_EQ(hits[n], 100 + D1 + n * (D1 + 1));
        EXPECT_FLOAT_EQ(out[hits[n]], 1.0f);
    }
    EXPECT_FALSE(bench->IsAsleep());
}

TEST(DelayLine, DrainsThenSleeps) {
    auto bench = RunDelay<ug_delay>(0.01f, 0.5f, false, 0.0f, 5000);
    const auto states = bench->States(D::PN_OUT);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().second, ST_STATIC);
    // The last non-zero output is at 539; the line must stay silent for a
    // whole length (440 samples) after it before the output turns static.
    EXPECT_GE(states.back().first, 539u + 440u);
    EXPECT_LT(states.back().first, 539u + 440u + 2 * 96u);
    EXPECT_TRUE(bench->IsAsleep());
}

} // namespace
