// "ADSR" and "8 Stage Env" on the module bench: segment times and sequences.
#include "modules/sound/ug_envelope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "testing/lane_widths.h"
#include "testing/module_bench.h"

namespace {

constexpr float kRate = 44100.0f;
using A = ug_adsr;
using E = ug_8_stage;

// Seconds a 10 V change takes at a rate voltage, written out here.
double SegmentSeconds(double volts) { return std::pow(2.0, (volts * 1200.0 - 8000.0) / 1200.0); }

// First sample at or after `from` where the output reaches `level` (from
// below when rising, else from above).
size_t Reach(const std::vector<float>& out, size_t from, float level, bool rising) {
    for (size_t i = from; i < out.size(); ++i)
        if (rising ? out[i] >= level : out[i] <= level)
            return i;
    return out.size();
}

TEST(Envelope, FullScaleSegmentTimes) {
    struct Case {
        float rate;
        double seconds;
    };
    const Case cases[] = {{0.0f, 0.00984}, {0.5f, 0.315}, {1.0f, 10.08}};
    for (const Case& c : cases) {
        ModuleBench bench({kRate, 96});
        bench.Create<ug_adsr>();
        bench.SetAudio(A::PN_ATTACK, 0, c.rate);
        bench.SetAudio(A::PN_SUSTAIN, 0, 1.0f);
        const double samples = SegmentSeconds(c.rate * 10.0) * kRate;
        EXPECT_NEAR(samples / kRate, c.seconds, c.seconds * 0.001);
        bench.Run(static_cast<int>(samples) + 2000, 4096);
        const auto& out = bench.Audio(A::PN_OUT);
        // The ramp is summed step by step in single precision, so it may touch
        // the top a little early; the segment ends where the output lands on
        // exactly 10 V and stays.
        size_t top = out.size();
        while (top > 0 && out[top - 1] == 1.0f)
            --top;
        EXPECT_NEAR(double(top), samples, 2.0) << c.rate;
        EXPECT_NEAR(out[top / 2], 0.5f, 0.005f);
        EXPECT_EQ(out.back(), 1.0f);
    }
}

TEST(Envelope, AdsrSequence) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_adsr>();
    bench.SetAudio(A::PN_GATE, 0, 0.0f);
    bench.SetAudio(A::PN_GATE, 1000, 0.5f);
    bench.SetAudio(A::PN_GATE, 20000, 0.0f);
    bench.Run(40000, 512);
    const auto& out = bench.Audio(A::PN_OUT);
    const double attack = SegmentSeconds(0.0) * kRate;
    const double decay = 0.3 * SegmentSeconds(5.0) * kRate;
    const double release = 0.7 * SegmentSeconds(4.0) * kRate;
    EXPECT_EQ(out[999], 0.0f);
    const size_t top = Reach(out, 1000, 1.0f, true);
    EXPECT_NEAR(double(top - 1000), attack, 2.0);
    const size_t sustain = Reach(out, top, 0.7f, false);
    EXPECT_NEAR(double(sustain - top), decay, 3.0);
    for (size_t i = sustain; i < 20000; ++i)
        ASSERT_FLOAT_EQ(out[i], 0.7f) << i;
    const size_t zero = Reach(out, 20000, 0.0f, false);
    EXPECT_NEAR(double(zero - 20000), release, 3.0);
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_TRUE(bench.IsAsleep());
    const auto states = bench.States(A::PN_OUT);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().second, ST_STATIC);
}

TEST(Envelope, ReleaseDuringAttackSkipsTheDecay) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_adsr>();
    bench.SetAudio(A::PN_ATTACK, 0, 0.5f);
    bench.SetAudio(A::PN_GATE, 4410, 0.0f);
    bench.Run(20000, 512);
    const auto& out = bench.Audio(A::PN_OUT);
    const float peak = out[4409];
    EXPECT_NEAR(peak, 4410.0 / (SegmentSeconds(5.0) * kRate), 0.001);
    for (size_t i = 4410; i < 20000; ++i)
        ASSERT_LE(out[i], out[i - 1]) << i;
    const size_t zero = Reach(out, 4410, 0.0f, false);
    EXPECT_NEAR(double(zero - 4410), peak * SegmentSeconds(4.0) * kRate, 3.0);
}

TEST(Envelope, OverallLevelScalesWithoutChangingTimes) {
    ModuleBench full({kRate, 96}), half({kRate, 96}), none({kRate, 96});
    full.Create<ug_adsr>();
    half.Create<ug_adsr>();
    none.Create<ug_adsr>();
    half.SetAudio(A::PN_OVERALL, 0, 0.5f);
    none.SetAudio(A::PN_OVERALL, 0, 0.0f);
    for (ModuleBench* b : {&full, &half, &none})
        b->Run(8000, 512);
    for (size_t i = 0; i < 8000; ++i) {
        ASSERT_NEAR(half.Audio(A::PN_OUT)[i], 0.5f * full.Audio(A::PN_OUT)[i], 1e-6f) << i;
        ASSERT_EQ(none.Audio(A::PN_OUT)[i], 0.0f) << i;
    }
}

TEST(Envelope, EightStageDefaults) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_8_stage>();
    bench.SetAudio(E::PN_GATE, 30000, 0.0f);
    bench.Run(50000, 512);
    const auto& out = bench.Audio(E::PN_OUT);
    const double s0 = 1.0 * SegmentSeconds(2.0) * kRate; // up to 10 V
    const double s1 = 0.4 * SegmentSeconds(5.0) * kRate; // down to 6 V
    const double s2 = 0.2 * SegmentSeconds(6.0) * kRate; // up to 8 V, hold
    const double s3 = 0.6 * SegmentSeconds(3.0) * kRate; // release: to 2 V
    const double s4 = 0.2 * SegmentSeconds(6.0) * kRate; // to 0, "Level 4" ignored
    const size_t t0 = Reach(out, 0, 1.0f, true);
    EXPECT_NEAR(double(t0), s0, 2.0);
    const size_t t1 = Reach(out, t0, 0.6f, false);
    EXPECT_NEAR(double(t1 - t0), s1, 3.0);
    const size_t t2 = Reach(out, t1, 0.8f, true);
    EXPECT_NEAR(double(t2 - t1), s2, 3.0);
    EXPECT_FLOAT_EQ(out[29999], 0.8f);
    const size_t t3 = Reach(out, 30000, 0.2f, false);
    EXPECT_NEAR(double(t3 - 30000), s3, 3.0);
    const size_t t4 = Reach(out, t3, 0.0f, false);
    EXPECT_NEAR(double(t4 - t3), s4, 3.0);
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(Envelope, EightStageSelectors) {
    // End Seg 0: a rising gate ramps to 0 at "Rate 0" and never rises.
    {
        ModuleBench bench({kRate, 96});
        bench.Create<ug_8_stage>();
        bench.SetValue(E::PN_END_SEG, 0, int32_t(0));
        bench.Run(5000, 512);
        for (float v : bench.Audio(E::PN_OUT))
            ASSERT_EQ(v, 0.0f);
    }
    // Releasing during segment 0 skips segments 1 to 3 and falls at "Rate 4".
    {
        ModuleBench bench({kRate, 96});
        bench.Create<ug_8_stage>();
        bench.SetAudio(E::PN_GATE, 500, 0.0f);
        bench.Run(12000, 512);
        const auto& out = bench.Audio(E::PN_OUT);
        const float peak = out[499];
        for (size_t i = 500; i < out.size(); ++i)
            ASSERT_LE(out[i], out[i - 1]) << i;
        const size_t zero = Reach(out, 500, 0.0f, false);
        EXPECT_NEAR(double(zero - 500), peak * SegmentSeconds(6.0) * kRate, 3.0);
    }
    // "Sus Seg" None: runs through to the end and rests at 0 with the gate high.
    {
        ModuleBench bench({kRate, 96});
        bench.Create<ug_8_stage>();
        bench.SetValue(E::PN_SUS_SEG, 0, int32_t(10));
        bench.Run(44100, 512);
        const auto& out = bench.Audio(E::PN_OUT);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.99f);
        EXPECT_EQ(out.back(), 0.0f);
        EXPECT_TRUE(bench.IsAsleep());
    }
}

TEST(Envelope, SustainChangesAndVoiceReuse) {
    ModuleBench bench({kRate, 96});
    auto& adsr = bench.Create<ug_adsr>();
    bench.SetAudio(A::PN_SUSTAIN, 10000, 0.4f); // while holding: a jump, no ramp
    bench.Run(10500, 512);
    const auto& out = bench.Audio(A::PN_OUT);
    EXPECT_FLOAT_EQ(out[9999], 0.7f);
    EXPECT_FLOAT_EQ(out[10000], 0.4f);
    // A reused voice starts again from 0 at its end segment; with the gate
    // still high since the last attack (never released) nothing starts.
    adsr.Suspend();
    adsr.Resume();
    bench.Run(2000, 512);
    EXPECT_EQ(adsr.CurrentSegment(), 2);
    EXPECT_EQ(adsr.Level(), 0.0f);
    // The gate falls and rises again: a new attack, from 0.
    bench.SetAudio(A::PN_GATE, 13000, 0.0f);
    bench.SetAudio(A::PN_GATE, 13100, 1.0f);
    bench.Run(1000, 512);
    EXPECT_EQ(out[13099], 0.0f);
    EXPECT_LT(out[13100], 0.01f);
    EXPECT_GT(out[13300], 0.3f);
}

// Voices in lanes render the bytes that they render one at a time: eleven
// voices of one envelope whose gates rise and fall at times of their own
// (some ramp side by side while others start, end a segment, hold or sleep),
// each with its own rates and level, in host blocks that cut the sub-blocks
// into spans of every length, at four, eight and sixteen lanes.
TEST(Envelope, VoicesInLanesRenderAsVoicesAlone) {
    constexpr int kVoices = 11;
    constexpr int kSamples = 6000;
    auto render = [](int width, int hostBlock) {
        ModuleBench bench({.sampleRate = kRate, .subBlockSize = 64, .voices = kVoices});
        bench.Master().SetLaneWidth(width);
        bench.Create<ug_adsr>();
        for (int v = 0; v < kVoices; ++v) {
            bench.ScriptVoice(v);
            const auto at = [v](int t) { return static_cast<uint32_t>(t + 97 * v); };
            bench.SetAudio(A::PN_ATTACK, 0, 0.05f + 0.02f * static_cast<float>(v % 4));
            bench.SetAudio(A::PN_DECAY, 0, 0.1f + 0.03f * static_cast<float>(v % 3));
            bench.SetAudio(A::PN_RELEASE, 0, 0.12f);
            bench.SetAudio(A::PN_OVERALL, 0, 0.5f + 0.04f * static_cast<float>(v));
            bench.SetAudio(A::PN_GATE, 0, 0.0f);
            bench.SetAudio(A::PN_GATE, at(10), 1.0f);
            bench.SetAudio(A::PN_GATE, at(2500), 0.0f);
            bench.SetAudio(A::PN_GATE, at(4000), 1.0f);
        }
        bench.Run(kSamples, hostBlock);
        EXPECT_TRUE(width == 1 || bench.Master().LaneBatchesRun() > 0) << "width " << width;
        std::vector<std::vector<float>> out;
        for (int v = 0; v < kVoices; ++v)
            out.push_back(bench.Audio(A::PN_OUT, v));
        return out;
    };
    for (int hostBlock : {64, 37}) {
        const auto alone = render(1, hostBlock);
        for (int width : VectorLaneWidths()) {
            const auto lanes = render(width, hostBlock);
            for (int v = 0; v < kVoices; ++v) {
                ASSERT_EQ(lanes[v].size(), alone[v].size());
                for (size_t i = 0; i < alone[v].size(); ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(lanes[v][i]), std::bit_cast<uint32_t>(alone[v][i]))
                        << "host block " << hostBlock << ", width " << width << ", voice " << v << ", sample " << i;
            }
        }
    }
}

} // namespace
