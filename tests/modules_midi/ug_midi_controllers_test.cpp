// "Controllers": controller, bend and pressure values as ramped voltages.
#include "modules/midi/ug_midi_controllers.h"

#include <gtest/gtest.h>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using C = ug_midi_controllers;

// The value each output settles at after a list of messages (all at time 10).
TEST(Controllers, SettledOutputs) {
    struct Case {
        const char* name;
        std::vector<int32_t> types; // the four "Type" pins
        std::vector<Bytes> midi;
        int pin;
        float want;
    };
    const std::vector<int32_t> defaults{1, 2, 3, 4};
    const Case cases[] = {
        {"mod wheel MSB 64 then LSB 0",
         defaults,
         {{0xB0, 1, 64}, {0xB0, 33, 0}},
         C::PN_CONTROLLER0,
         64 * 128 / 16256.0f},
        {"then LSB 127",
         defaults,
         {{0xB0, 1, 64}, {0xB0, 33, 0}, {0xB0, 33, 127}},
         C::PN_CONTROLLER0,
         (8192 + 127) / 16256.0f},
        {"LSB first keeps it under a new MSB",
         defaults,
         {{0xB0, 34, 5}, {0xB0, 2, 10}},
         C::PN_CONTROLLER0 + 1,
         (10 * 128 + 5) / 16256.0f},
        {"volume 127 is exactly 10 V", {7, 2, 3, 4}, {{0xB5, 7, 127}}, C::PN_CONTROLLER0, 1.0f},
        {"highest 14-bit value", defaults, {{0xB0, 4, 127}, {0xB0, 36, 127}}, C::PN_CONTROLLER0 + 3, 16383 / 16256.0f},
        {"type 40 is MSB only",
         {40, 2, 3, 4},
         {{0xB0, 40, 100}, {0xB0, 72, 50}},
         C::PN_CONTROLLER0,
         100 * 128 / 16256.0f},
        {"type none ignores controller 31", {-1, 2, 3, 4}, {{0xB0, 31, 100}, {0xB0, 63, 100}}, C::PN_CONTROLLER0, 0.0f},
        {"bend centre", defaults, {{0xE0, 0x00, 0x40}}, C::PN_BENDER, 0.0f},
        {"bend top", defaults, {{0xE3, 0x7F, 0x7F}}, C::PN_BENDER, 8191.0f / 8192.0f},
        {"bend bottom", defaults, {{0xE0, 0x00, 0x00}}, C::PN_BENDER, -1.0f},
        {"pressure on any channel", defaults, {{0xDC, 127}}, C::PN_AFTERTOUCH, 1.0f},
        {"note messages ignored", defaults, {{0x90, 1, 100}, {0xA0, 1, 100}}, C::PN_CONTROLLER0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBench bench;
        bench.Create<ug_midi_controllers>();
        bench.SetValue(C::PN_CHANNEL, 0, int32_t(3)); // the channel pin filters nothing
        for (int n = 0; n < 4; ++n)
            bench.SetValue(C::PN_TYPE0 + n, 0, c.types[static_cast<size_t>(n)]);
        for (const Bytes& b : c.midi)
            bench.SendMidi(C::PN_MIDI_IN, 10, b);
        bench.Run(3000, 256);
        EXPECT_FLOAT_EQ(bench.Audio(c.pin).back(), c.want);
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// A linear ramp over a sixtieth of a second, reported as running while it
// moves and static at its end.
TEST(Controllers, RampLengthAndStates) {
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        const int32_t length = rate == 44100.0f ? 735 : 800;
        EXPECT_EQ(C::RampLength(rate), length);
        ModuleBench bench({rate, 96});
        bench.Create<ug_midi_controllers>();
        bench.SendMidi(C::PN_MIDI_IN, 100, {0xD0, 127});
        bench.Run(3000, 256);
        const auto& out = bench.Audio(C::PN_AFTERTOUCH);
        EXPECT_EQ(out[99], 0.0f);
        EXPECT_NEAR(out[100], 1.0f / length, 1e-6f);
        EXPECT_NEAR(out[100 + length / 2], 0.5f, 2.0f / length);
        EXPECT_EQ(out[100 + length - 1], 1.0f);
        EXPECT_LT(out[100 + length - 2], 1.0f);
        const auto states = bench.States(C::PN_AFTERTOUCH);
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states[states.size() - 2], std::make_pair(100u, ST_RUN));
        EXPECT_EQ(states.back(), std::make_pair(uint32_t(100 + length - 1), ST_STATIC));
    }
}

// A second change during a ramp starts from the value reached so far.
TEST(Controllers, SecondChangeRampsFromThePresentValue) {
    ModuleBench bench;
    bench.Create<ug_midi_controllers>();
    bench.SendMidi(C::PN_MIDI_IN, 0, {0xD0, 127});
    bench.SendMidi(C::PN_MIDI_IN, 300, {0xD0, 0});
    bench.Run(3000, 100);
    const auto& out = bench.Audio(C::PN_AFTERTOUCH);
    const float reached = out[299];
    EXPECT_NEAR(reached, 300.0f / 735.0f, 1e-3f);
    // The new ramp leaves from where the first one stood (within one step).
    EXPECT_NEAR(out[300], reached, 2.0f / 735.0f);
    EXPECT_LT(out[301], out[300]);
    EXPECT_EQ(out[300 + 734], 0.0f);
}

} // namespace
