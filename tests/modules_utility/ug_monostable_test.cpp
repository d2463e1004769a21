// "Monostable": pulse lengths from "Pulse Length", edges during a pulse, and
// pulse ends while the module sleeps.
#include "modules/utility/ug_monostable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "testing/module_bench.h"

namespace {

using M = ug_monostable;

// The pulses in an output: (start, length) pairs.
std::vector<std::pair<uint32_t, uint32_t>> PulsesIn(const std::vector<float>& out) {
    std::vector<std::pair<uint32_t, uint32_t>> pulses;
    for (uint32_t t = 0; t < out.size(); ++t) {
        if (out[t] == 0.5f && (t == 0 || out[t - 1] != 0.5f))
            pulses.emplace_back(t, 0);
        if (out[t] == 0.5f)
            ++pulses.back().second;
        else
            EXPECT_EQ(out[t], 0.0f) << t;
    }
    return pulses;
}

// Pulse lengths at 44,100 Hz: 0.1 V gives 441 samples, 10 V one second, 0 V
// and below one sample.
TEST(Monostable, PulseLengths) {
    struct Case {
        float lengthVolts;
        uint32_t want;
    };
    const Case cases[] = {{0.1f, 441}, {10.0f, 44100}, {0.0f, 1}, {-3.0f, 1}, {0.0002f, 1}, {0.001f, 4}};
    for (const Case& c : cases) {
        ModuleBench bench({44100.0f, 96});
        bench.Create<M>();
        bench.SetAudio(M::PN_PULSE_LENGTH, 0, c.lengthVolts / 10.0f);
        bench.SetAudio(M::PN_IN, 1000, 0.5f);
        bench.Run(static_cast<int>(c.want) + 2000, 512);
        const auto pulses = PulsesIn(bench.Audio(M::PN_OUT));
        ASSERT_EQ(pulses.size(), 1u) << c.lengthVolts;
        EXPECT_EQ(pulses[0], std::make_pair(1000u, c.want)) << c.lengthVolts;
        const auto states = bench.States(M::PN_OUT);
        ASSERT_EQ(states.size(), 3u) << c.lengthVolts;
        EXPECT_EQ(states[1], std::make_pair(1000u, ST_STATIC));
        EXPECT_EQ(states[2], std::make_pair(1000u + c.want, ST_STATIC));
        EXPECT_TRUE(bench.IsAsleep()) << c.lengthVolts;
    }
}

// Streaming inputs, pulse length 100 samples (at 10 kHz, 0.1 V): a second
// rising edge or a falling edge inside a pulse changes nothing; an edge at
// the end sample starts a new pulse at once (the output stays high); a
// sample that is not a number changes nothing.
TEST(Monostable, EdgesDuringAndAfterAPulse) {
    struct Case {
        const char* what;
        std::function<float(uint32_t)> in;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    };
    auto high = [](uint32_t t, uint32_t from, uint32_t to) { return t >= from && t < to; };
    const Case cases[] = {
        {"re-trigger inside",
         [=](uint32_t t) { return high(t, 50, 60) || high(t, 80, 90) ? 0.5f : 0.0f; },
         {{50, 100}}},
        {"fall inside", [=](uint32_t t) { return high(t, 50, 55) ? 0.5f : 0.0f; }, {{50, 100}}},
        {"edge at end", [=](uint32_t t) { return high(t, 50, 60) || high(t, 150, 160) ? 0.5f : 0.0f; }, {{50, 200}}},
        {"edge after end",
         [=](uint32_t t) { return high(t, 50, 60) || high(t, 170, 180) ? 0.5f : 0.0f; },
         {{50, 100}, {170, 100}}},
        {"not a number", [=](uint32_t t) { return t >= 40 && t < 300 ? NAN : 0.0f; }, {}},
        {"not a number while high",
         [=](uint32_t t) { return t >= 60 && t < 300 ? NAN : (t >= 50 ? 0.5f : 0.0f); },
         {{50, 100}}},
    };
    for (const Case& c : cases) {
        ModuleBench bench({10000.0f, 32});
        bench.Create<M>();
        bench.SetAudio(M::PN_PULSE_LENGTH, 0, 0.01f);
        bench.SetAudioStream(M::PN_IN, 0, c.in);
        bench.Run(400, 64);
        EXPECT_EQ(PulsesIn(bench.Audio(M::PN_OUT)), c.want) << c.what;
    }
}

// Static input: a pulse exactly one sub-block long starting on a sub-block
// boundary ends on time, and a pulse of several sub-blocks ends at its end
// sample through its function event.
TEST(Monostable, StaticInputPulsesEndOnTime) {
    struct Case {
        uint32_t start;
        float lengthSamples;
    };
    const Case cases[] = {{64, 32}, {64, 31}, {70, 32}, {64, 500}, {70, 1000}};
    for (const Case& c : cases) {
        ModuleBench bench({10000.0f, 32});
        bench.Create<M>();
        bench.SetAudio(M::PN_PULSE_LENGTH, 0, c.lengthSamples / 10000.0f);
        bench.SetAudio(M::PN_IN, c.start, 0.5f);
        const uint32_t length = static_cast<uint32_t>(c.lengthSamples);
        bench.Run(static_cast<int>(c.start + length + 200), 64);
        EXPECT_EQ(PulsesIn(bench.Audio(M::PN_OUT)), (std::vector<std::pair<uint32_t, uint32_t>>{{c.start, length}}))
            << c.start << " " << length;
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// A static rising edge at the end sample of a short pulse starts the next
// pulse there, as a streaming one does.
TEST(Monostable, StaticEdgeAtTheEndSample) {
    ModuleBench bench({10000.0f, 32});
    bench.Create<M>();
    bench.SetAudio(M::PN_PULSE_LENGTH, 0, 0.001f); // 10 samples
    bench.SetAudio(M::PN_IN, 50, 0.5f);
    bench.SetAudio(M::PN_IN, 55, 0.0f);
    bench.SetAudio(M::PN_IN, 60, 0.5f);
    bench.SetAudio(M::PN_IN, 65, 0.0f);
    bench.Run(200, 64);
    EXPECT_EQ(PulsesIn(bench.Audio(M::PN_OUT)), (std::vector<std::pair<uint32_t, uint32_t>>{{50, 20}}));
}

} // namespace
