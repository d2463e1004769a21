// "Clipper" and "Comparator": values from tables of cases, stream states and
// sleep.
#include "modules/utility/ug_clipper.h"
#include "modules/utility/ug_comparator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/module_bench.h"

namespace {

using C = ug_clipper;
using K = ug_comparator;

// Volts in, volts out, with the limits static or streaming.
TEST(Clipper, Limits) {
    struct Case {
        float in, hi, lo, want;
    };
    const Case cases[] = {
        {7, 5, -2, 5},
        {-3, 5, -2, -2},
        {1, 5, -2, 1},
        {5, 5, -2, 5},
        {-2, 5, -2, -2},
        // Crossed limits (Lo 3 V above Hi 1 V): the Hi test comes first, so
        // only inputs not above Hi reach the Lo test.
        {2, 1, 3, 1},
        {4, 1, 3, 1},
        {0.5f, 1, 3, 3},
        {1, 1, 3, 3},
    };
    for (const Case& c : cases) {
        for (bool streaming : {false, true}) {
            ModuleBench bench;
            bench.Create<ug_clipper>();
            bench.SetAudio(C::PN_SIGNAL_IN, 0, c.in / 10);
            if (streaming)
                bench.SetAudioStream(C::PN_HI_LIMIT, 0, [&c](uint32_t) { return c.hi / 10; });
            else
                bench.SetAudio(C::PN_HI_LIMIT, 0, c.hi / 10);
            bench.SetAudio(C::PN_LO_LIMIT, 0, c.lo / 10);
            bench.Run(300, 100);
            const std::string label = std::to_string(c.in) + " in " + std::to_string(c.lo) + ".." +
                                      std::to_string(c.hi) + (streaming ? " streaming" : " static");
            EXPECT_EQ(bench.Audio(C::PN_SIGNAL_OUT)[150], c.want / 10) << label;
            EXPECT_EQ(bench.States(C::PN_SIGNAL_OUT).back(), std::make_pair(0u, streaming ? ST_RUN : ST_STATIC))
                << label;
            EXPECT_EQ(bench.IsAsleep(), !streaming) << label;
        }
    }
}

// The default limits clip a streaming signal at 5 V and -2 V.
TEST(Clipper, DefaultsClipAStream) {
    ModuleBench bench;
    bench.Create<ug_clipper>();
    const auto wave = [](uint32_t t) { return 0.8f * std::sin(0.03f * static_cast<float>(t)); };
    bench.SetAudioStream(C::PN_SIGNAL_IN, 0, wave);
    bench.Run(500, 100);
    for (uint32_t t = 0; t < 500; ++t)
        ASSERT_EQ(bench.Audio(C::PN_SIGNAL_OUT)[t], std::fmin(0.5f, std::fmax(-0.2f, wave(t)))) << t;
}

// Output = Hi while A > B, else Lo (equal inputs give Lo), for every
// combination of streaming inputs.
TEST(Comparator, Compare) {
    struct Case {
        float a, b;
        double hi, lo;
        bool high;
    };
    const Case cases[] = {{0.8f, 0.8f, 5, -5, false},
                          {0.3f, 0.2f, 5, -5, true},
                          {-0.1f, 0.2f, 5, -5, false},
                          {0.3f, 0.2f, 7.5, 1, true},
                          {0.1f, 0.2f, 7.5, 1, false}};
    for (const Case& c : cases) {
        for (int streams = 0; streams < 4; ++streams) {
            ModuleBench bench;
            bench.Create<ug_comparator>();
            const float a = c.a;
            const float b = c.b;
            if (streams & 1)
                bench.SetAudioStream(K::PN_INPUT_A, 0, [a](uint32_t) { return a; });
            else
                bench.SetAudio(K::PN_INPUT_A, 0, a);
            if (streams & 2)
                bench.SetAudioStream(K::PN_INPUT_B, 0, [b](uint32_t) { return b; });
            else
                bench.SetAudio(K::PN_INPUT_B, 0, b);
            bench.SetValue(K::PN_HI_OUT_VAL, 0, c.hi);
            bench.SetValue(K::PN_LO_OUT_VAL, 0, c.lo);
            bench.Run(300, 100);
            const float want = static_cast<float>((c.high ? c.hi : c.lo) * 0.10000000149011612);
            const std::string label =
                std::to_string(a) + " vs " + std::to_string(b) + " streams " + std::to_string(streams);
            EXPECT_EQ(bench.Audio(K::PN_OUTPUT)[150], want) << label;
            EXPECT_EQ(bench.States(K::PN_OUTPUT).back().second, streams ? ST_RUN : ST_STATIC) << label;
            EXPECT_EQ(bench.IsAsleep(), streams == 0) << label;
        }
    }
}

// A streaming A against a static B follows A sample by sample.
TEST(Comparator, StreamingInputAgainstConstant) {
    ModuleBench bench;
    bench.Create<ug_comparator>();
    const auto wave = [](uint32_t t) { return 0.5f * std::sin(0.05f * static_cast<float>(t)); };
    bench.SetAudioStream(K::PN_INPUT_A, 0, wave);
    bench.SetAudio(K::PN_INPUT_B, 0, 0.1f);
    bench.Run(400, 100);
    for (uint32_t t = 0; t < 400; ++t)
        ASSERT_EQ(bench.Audio(K::PN_OUTPUT)[t], wave(t) > 0.1f ? 0.5f : -0.5f) << t;
}

// With both inputs static, a new "Hi Out Val" gives the new output from the
// change, announced static, and the module sleeps again.
TEST(Comparator, NewOutputValueReachesAStaticOutput) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Create<ug_comparator>();
    bench.SetAudio(K::PN_INPUT_A, 0, 0.5f);
    bench.SetAudio(K::PN_INPUT_B, 0, 0.1f);
    bench.SetValue(K::PN_HI_OUT_VAL, 250, 2.0);
    bench.Run(200, 50);
    EXPECT_TRUE(bench.IsAsleep());
    bench.Run(200, 50);
    const auto& out = bench.Audio(K::PN_OUTPUT);
    EXPECT_EQ(out[249], 0.5f);
    EXPECT_EQ(out[250], static_cast<float>(2.0 * 0.10000000149011612));
    EXPECT_EQ(bench.States(K::PN_OUTPUT).back(), std::make_pair(250u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
