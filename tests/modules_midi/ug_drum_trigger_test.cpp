// "Drum Trigger": drum notes as trigger and velocity outputs, the hi-hat
// decay, the minimum trigger length and the voices of wired drum groups. The
// voice allocator is a fake that plays each note on the module itself, as the
// container does with the drum voices.
#include "modules/midi/ug_drum_trigger.h"

#include <gtest/gtest.h>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using D = ug_drum_trigger;

struct DrumBench {
    ModuleBench bench;
    D& drums;
    LoopbackVoices voices;
    explicit DrumBench(bool wired = true) : drums(static_cast<D&>(bench.Install(new D))), voices(&drums) {
        drums.SetVoiceAllocator(&voices);
        // The bench wires every output, so every group gets a voice.
        if (wired)
            drums.AssignDrumVoices();
    }
};

TEST(DrumTrigger, NotesToDrums) {
    struct Case {
        int32_t note;
        int slot;
    };
    const Case cases[] = {
        {35, 0}, {36, 0}, {38, 1}, {40, 1}, {42, 2}, {44, 2}, {46, 2},  {56, 3},  {41, 4},  {43, 4},  {45, 4},  {47, 5},
        {48, 5}, {50, 6}, {39, 7}, {49, 8}, {57, 8}, {54, 9}, {51, 10}, {62, 11}, {64, 12}, {70, 13}, {37, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        DrumBench b;
        b.bench.SendMidi(D::PN_MIDI_IN, 10, {0x90, static_cast<uint8_t>(c.note), 127});
        b.bench.Run(400, 100);
        const int trig = D::TriggerPin(c.slot);
        const auto& trigger = b.bench.Audio(trig);
        const auto& velocity = b.bench.Audio(trig + 1);
        EXPECT_EQ(trigger[12], 0.0f);
        EXPECT_EQ(trigger[13], 1.0f); // rises three samples after the note-on
        EXPECT_LT(velocity[12], 1.0f);
        EXPECT_EQ(velocity[13], 1.0f); // a 4-sample linear ramp to 127/127
        ASSERT_EQ(b.voices.calls.size(), 1u);
        EXPECT_EQ(b.voices.calls[0], "NoteOn 10 " + std::to_string(b.drums.DrumKeyOfNote(c.note)) + " 127 -1 " +
                                         std::to_string(c.slot + 1));
        // No other drum moved.
        for (int s = 0; s < D::kSlots; ++s) {
            if (s != c.slot) {
                EXPECT_EQ(b.bench.Audio(D::TriggerPin(s)).back(), 0.0f) << s;
            }
        }
    }
}

TEST(DrumTrigger, IgnoredNotesAndMessages) {
    struct Case {
        const char* name;
        bool wired;
        std::vector<Bytes> midi;
    };
    const Case cases[] = {
        {"drum group not wired", false, {{0x90, 36, 100}, {0x80, 36, 0}}},
        {"no drum for the note", true, {{0x90, 60, 100}, {0x90, 30, 100}}},
        {"other messages", true, {{0xB0, 1, 2}, {0xE0, 0, 64}, {0xC0, 5}, {0xF0, 0x7E, 0x01, 0xF7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrumBench b(c.wired);
        for (const Bytes& m : c.midi)
            b.bench.SendMidi(D::PN_MIDI_IN, 10, m);
        b.bench.Run(300, 100);
        EXPECT_TRUE(b.voices.calls.empty());
        for (int s = 0; s < D::kSlots; ++s)
            EXPECT_EQ(b.bench.Audio(D::TriggerPin(s)).back(), 0.0f);
    }
}

// With "User1 Note #" at 36, note 36 plays User1, not Kick.
TEST(DrumTrigger, UserNoteComesFirst) {
    DrumBench b;
    b.bench.SetValue(D::PN_USER1_NOTE, 0, int32_t(36));
    b.bench.SendMidi(D::PN_MIDI_IN, 10, {0x90, 36, 100});
    b.bench.Run(200, 100);
    EXPECT_EQ(b.bench.Audio(D::TriggerPin(11))[13], 1.0f);
    EXPECT_EQ(b.bench.Audio(D::TriggerPin(0))[13], 0.0f);
}

// The three hi-hat notes set "Hi Hat Decay" from their decay inputs at the
// note-on time; other notes leave it.
TEST(DrumTrigger, HiHatDecay) {
    struct Case {
        int32_t note;
        float want;
    };
    for (Case c : {Case{46, 0.5f}, Case{44, 0.35f}, Case{42, 0.25f}}) {
        SCOPED_TRACE(c.note);
        DrumBench b;
        b.bench.SendMidi(D::PN_MIDI_IN, 50, {0x90, static_cast<uint8_t>(c.note), 100});
        b.bench.SendMidi(D::PN_MIDI_IN, 150, {0x90, 38, 100});
        b.bench.Run(400, 100);
        const auto& decay = b.bench.Audio(D::PN_HI_HAT_DECAY);
        EXPECT_EQ(decay[49], 0.0f);
        EXPECT_FLOAT_EQ(decay[50], c.want);
        EXPECT_FLOAT_EQ(decay[399], c.want);
        const auto states = b.bench.States(D::PN_HI_HAT_DECAY);
        EXPECT_EQ(states.back(), std::make_pair(50u, ST_STATIC));
    }
}

// The trigger stays high at least 20 ms after its note-on; a later note-off
// lowers it 3 samples after the note-off; a stale release is ignored.
TEST(DrumTrigger, TriggerLength) {
    const uint32_t min = 882; // 20 ms at 44100 Hz
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, Bytes>> midi;
        uint32_t fall;
    };
    const Case cases[] = {
        {"note-off after 5 ms", {{100, {0x90, 38, 100}}, {320, {0x80, 38, 0}}}, 100 + min},
        {"note-off after 50 ms", {{100, {0x90, 38, 100}}, {2305, {0x90, 38, 0}}}, 2308},
        {"second note-on overtakes the first release",
         {{100, {0x90, 38, 100}}, {150, {0x80, 38, 0}}, {500, {0x90, 38, 100}}, {600, {0x80, 38, 0}}},
         500 + min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrumBench b;
        EXPECT_EQ(b.bench.Clock(), 0u);
        for (const auto& m : c.midi)
            b.bench.SendMidi(D::PN_MIDI_IN, m.first, m.second);
        b.bench.Run(4000, 256);
        EXPECT_EQ(b.drums.MinimumTriggerLength(), int32_t(min));
        const auto& trigger = b.bench.Audio(D::TriggerPin(1));
        EXPECT_EQ(trigger[c.fall - 1], 1.0f);
        EXPECT_EQ(trigger[c.fall], 0.0f);
        EXPECT_EQ(trigger[3999], 0.0f);
        EXPECT_TRUE(b.bench.IsAsleep());
    }
}

// Only wired groups take voices, numbered in group order; the hi-hat group
// counts "Hi Hat Decay" as one of its outputs.
TEST(DrumTrigger, VoicesOfWiredGroups) {
    DrumBench b;
    for (int s = 0; s < D::kSlots; ++s)
        EXPECT_EQ(b.drums.Slot(s).voice, s + 1);
    DrumBench unwired(false);
    for (int s = 0; s < D::kSlots; ++s)
        EXPECT_EQ(unwired.drums.Slot(s).voice, -1);
}

} // namespace
