// "MIDI Filter": which messages pass the channel, note and velocity windows.
#include "modules/midi/ug_midi_filter.h"

#include <gtest/gtest.h>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using F = ug_midi_filter;

// The members stand in the order of the filter's window pins, and a short brace list sets only the
// leading ones. {3, 3} narrows the channels and keeps the full note and velocity ranges; {1, 16,
// 0, 127, 64} raises only the lowest velocity.
struct Windows {
    int32_t channelLo = 1, channelHi = 16, noteLo = 0, noteHi = 127, velocityLo = 0, velocityHi = 127;
};

TEST(MidiFilter, PassAndBlockTable) {
    struct Case {
        const char* name;
        Windows w;
        Bytes message;
        bool passes;
    };
    // Channel windows count from 1 while the status byte counts from 0, so {3, 3} lets 0x92
    // through and stops 0x91. The velocity window judges note-ons alone, and the note window
    // judges note-ons and note-offs but not key pressure. A low limit above the high one leaves an
    // empty window: with {5, 4}, 0xB4 on channel 5 fails the high limit.
    const Case cases[] = {
        {"defaults: note-on", {}, {0x90, 60, 100}, true},
        {"defaults: channel 16 controller", {}, {0xBF, 7, 100}, true},
        {"defaults: program change", {}, {0xC3, 5}, true},
        {"channel 3 only: channel 3", {3, 3}, {0x92, 60, 100}, true},
        {"channel 3 only: channel 2", {3, 3}, {0x91, 60, 100}, false},
        {"channel 3 only: channel 4 controller", {3, 3}, {0xB3, 1, 1}, false},
        {"channel 3 only: clock passes", {3, 3}, {0xF8}, true},
        {"channel 3 only: system exclusive passes", {3, 3}, {0xF0, 0x7E, 0x01, 0xF7}, true},
        {"velocity lo 64: 63 dropped", {1, 16, 0, 127, 64}, {0x90, 60, 63}, false},
        {"velocity lo 64: 64 passes", {1, 16, 0, 127, 64}, {0x90, 60, 64}, true},
        {"velocity lo 64: note-off passes", {1, 16, 0, 127, 64}, {0x80, 60, 10}, true},
        {"velocity lo 64: velocity 0 is a note-off", {1, 16, 0, 127, 64}, {0x90, 60, 0}, true},
        {"velocity hi 100: 101 dropped", {1, 16, 0, 127, 0, 100}, {0x90, 60, 101}, false},
        {"note window 40..50: 39 dropped", {1, 16, 40, 50}, {0x90, 39, 100}, false},
        {"note window 40..50: 50 passes", {1, 16, 40, 50}, {0x90, 50, 100}, true},
        {"note window 40..50: note-off 51 dropped", {1, 16, 40, 50}, {0x80, 51, 0}, false},
        {"note window 40..50: key pressure passes", {1, 16, 40, 50}, {0xA0, 60, 1}, true},
        {"note lo above hi: note-on dropped", {1, 16, 70, 60}, {0x90, 65, 100}, false},
        {"note lo above hi: note-off dropped", {1, 16, 70, 60}, {0x80, 65, 0}, false},
        {"note lo above hi: controller passes", {1, 16, 70, 60}, {0xB0, 1, 2}, true},
        {"channel lo above hi: channel message dropped", {5, 4}, {0xB4, 1, 2}, false},
        {"channel lo above hi: system message passes", {5, 4}, {0xFA}, true},
        {"truncated note-on dropped", {}, {0x90, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBench bench;
        bench.Create<ug_midi_filter>();
        // The loop below adds the index to PN_CHANNEL_LO, so this order must match six consecutive
        // pins.
        const int32_t values[] = {c.w.channelLo, c.w.channelHi, c.w.noteLo, c.w.noteHi, c.w.velocityLo, c.w.velocityHi};
        for (int i = 0; i < 6; ++i)
            bench.SetValue(F::PN_CHANNEL_LO + i, 0, values[i]);
        bench.SendMidi(F::PN_MIDI_IN, 40, c.message);
        bench.Run(200, 100);
        const auto sent = bench.Midi(F::PN_MIDI_OUT);
        if (c.passes) {
            // A wrong count ends the whole test here, before sent[0] could read an empty list.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].first, 40u);
            // The bytes must come out as sent: a note-on with velocity 0 leaves as 0x90, not
            // rewritten to 0x80.
            EXPECT_EQ(sent[0].second, c.message);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

// A window change applies from the next message on.
TEST(MidiFilter, WindowChangeTakesEffectAtOnce) {
    ModuleBench bench;
    bench.Create<ug_midi_filter>();
    bench.SendMidi(F::PN_MIDI_IN, 10, {0x90, 30, 100});
    // Note 30 is sent on both sides of this change: at 10 the lowest note is still the default 0,
    // at 60 it is 40. Note 45 at 70 shows that the filter still passes notes inside the new
    // window.
    bench.SetValue(F::PN_NOTE_LO, 50, int32_t(40));
    bench.SendMidi(F::PN_MIDI_IN, 60, {0x90, 30, 100});
    bench.SendMidi(F::PN_MIDI_IN, 70, {0x90, 45, 100});
    bench.Run(200, 64);
    const auto sent = bench.Midi(F::PN_MIDI_OUT);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 10u);
    EXPECT_EQ(sent[1].first, 70u);
    EXPECT_EQ(sent[1].second, (Bytes{0x90, 45, 100}));
}

} // namespace
