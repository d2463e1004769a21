// "MIDI In", "MIDI Out" and "MIDI Adder2".
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_automator.h"

#include <gtest/gtest.h>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Messages queued with a past time go out at the sub-block's first sample,
// times never decrease, and future messages wait for their sub-block.
TEST(MidiIn, SendsQueuedMessagesInTheirSubBlock) {
    ModuleBench bench({44100.0f, 96});
    auto& in = bench.Create<ug_midi_in>();
    bench.Run(96);
    const uint8_t a[] = {0x90, 60, 100};
    const uint8_t b[] = {0x80, 60, 0};
    const uint8_t c[] = {0xB0, 7, 20};
    const uint8_t d[] = {0xC0, 5};
    EXPECT_TRUE(in.QueueMidi(5, a, 3)); // before the coming sub-block 96..191
    EXPECT_TRUE(in.QueueMidi(150, b, 3));
    EXPECT_TRUE(in.QueueMidi(120, c, 3)); // earlier than the one before it
    EXPECT_TRUE(in.QueueMidi(300, d, 2)); // in sub-block 288..383
    bench.Run(192);
    auto events = bench.Events(0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].time, 96u);
    EXPECT_EQ(events[0].bytes, Bytes(a, a + 3));
    EXPECT_EQ(events[1].time, 150u);
    EXPECT_EQ(events[2].time, 150u);
    EXPECT_EQ(events[2].bytes, Bytes(c, c + 3));
    bench.Run(96);
    events = bench.Events(0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].time, 300u);
    EXPECT_EQ(events[3].bytes, Bytes(d, d + 2));
}

// The ring never overwrites unread messages: what does not fit is dropped.
TEST(MidiIn, FullRingDropsNewMessages) {
    ModuleBench bench;
    auto& in = bench.Create<ug_midi_in>();
    const uint8_t m[] = {0x90, 1, 2};
    int accepted = 0;
    for (int i = 0; i < 200; ++i)
        accepted += in.QueueMidi(10 + static_cast<uint32_t>(i), m, 3) ? 1 : 0;
    EXPECT_GT(accepted, 50);
    EXPECT_LT(accepted, 200);
    bench.Run(500);
    EXPECT_EQ(static_cast<int>(bench.Events(0).size()), accepted);
}

// The adder passes every message unchanged at its own time, system-exclusive
// blocks included; "MIDI Out" keeps nothing and falls asleep.
TEST(MidiAdder2, PassesMessagesUnchanged) {
    ModuleBench bench;
    bench.Create<ug_adder_midi>();
    const Bytes sysex = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    bench.SendMidi(ug_adder_midi::PN_IN, 10, {0x91, 64, 90});
    bench.SendMidi(ug_adder_midi::PN_IN, 10, {0xE0, 0, 0x40});
    bench.SendMidi(ug_adder_midi::PN_IN, 130, sysex);
    bench.Run(300, 100);
    const auto& events = bench.Events(ug_adder_midi::PN_OUT);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].time, 10u);
    EXPECT_EQ(events[0].bytes, (Bytes{0x91, 64, 90}));
    EXPECT_EQ(events[1].bytes, (Bytes{0xE0, 0, 0x40}));
    EXPECT_EQ(events[2].time, 130u);
    EXPECT_EQ(events[2].bytes, sysex);
    EXPECT_TRUE(bench.IsAsleep());
}

TEST(MidiOut, IgnoresWhatArrives) {
    ModuleBench bench;
    auto& out = bench.Create<ug_midi_out>();
    bench.SendMidi(0, 10, {0x90, 60, 100});
    bench.Run(300, 100);
    EXPECT_TRUE(bench.IsAsleep());
    EXPECT_FALSE(out.HasEvents());
}

// "MIDI Automator" keeps its pins and its place in the graph only: whatever
// reaches its "MIDI In" leaves nothing on its outputs.
TEST(MidiAutomator, HandlesNoMessage) {
    ModuleBench bench;
    auto& automator = bench.Create<ug_midi_automator>();
    EXPECT_NE(automator.GetFlags() & UGF_SORT_MARGIN, 0);
    const std::vector<Bytes> messages = {{0x90, 60, 100},
                                         {0xB0, 7, 64},
                                         {0xB0, 101, 0},
                                         {0xB0, 6, 12},
                                         {0xC0, 3},
                                         {0xE0, 0, 0x40},
                                         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}};
    uint32_t t = 10;
    for (const Bytes& m : messages)
        bench.SendMidi(1, t += 7, m);
    bench.Run(300, 100);
    EXPECT_TRUE(MidiMessages(bench, 2).empty());
    EXPECT_TRUE(MidiMessages(bench, 3).empty());
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
