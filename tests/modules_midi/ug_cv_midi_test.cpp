// "Trigger to MIDI": gate crossings as note messages.
#include "modules/midi/ug_cv_midi.h"

#include <gtest/gtest.h>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using T = ug_cv_midi;

// Checks the two static conversions directly, without running the module.
TEST(TriggerToMidi, NoteAndVelocityConversions) {
    struct Case {
        float volts;
        int16_t scale;
        int32_t note;
    };
    // Scale 0 is 12 notes per volt with 5 V at note 69, rounded to the nearest: 5.04 V gives 69.48
    // and so 69, 5.05 V gives 69.6 and so 70. Scale 1 is 1 V per kHz, so 0.88 V is 880 Hz, note
    // 81. Results stay within 0 to 127, and zero or negative frequencies, which have no logarithm,
    // give 0.
    const Case notes[] = {
        {5.0f, 0, 69},   {6.0f, 0, 81},  {5.04f, 0, 69}, {5.05f, 0, 70}, {-10.0f, 0, 0},
        {20.0f, 0, 127}, {0.88f, 1, 81}, {0.44f, 1, 69}, {0.0f, 1, 0},   {-1.0f, 1, 0},
    };
    for (const Case& c : notes)
        EXPECT_EQ(T::NoteOfPitch(c.volts, c.scale), c.note) << c.volts << " V, scale " << c.scale;
    struct V {
        float value;
        int32_t velocity;
    };
    // Velocity truncates, so 0.5 * 127 = 63.5 becomes 63. The lowest result is 1, because a MIDI
    // note-on with velocity 0 counts as a note-off.
    for (V v : {V{0.0f, 1}, V{0.5f, 63}, V{1.0f, 127}, V{2.0f, 127}, V{-1.0f, 1}})
        EXPECT_EQ(T::VelocityOf(v.value), v.velocity) << v.value;
}

// Gate steps (static) with the pitch, velocity and channel of each case.
TEST(TriggerToMidi, StaticGateSteps) {
    struct Case {
        const char* name;
        float pitch, velocity;
        int32_t channel, scale;
        std::vector<Bytes> want;
    };
    // Pin levels are volts divided by 10: 0.088 is 0.88 V, note 81 at 1 V per kHz. The channel is
    // the low nibble of the status byte, so 9 gives 0x99 and 0x89.
    const Case cases[] = {
        {"5 V, 5 V, channel 1", 0.5f, 0.5f, 0, 0, {{0x90, 69, 63}, {0x80, 69, 64}}},
        {"channel all sends on 1", 0.6f, 1.0f, -1, 0, {{0x90, 81, 127}, {0x80, 81, 64}}},
        {"channel 10", 0.5f, 0.0f, 9, 0, {{0x99, 69, 1}, {0x89, 69, 64}}},
        {"1 V per kHz", 0.088f, 0.5f, 0, 1, {{0x90, 81, 63}, {0x80, 81, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBench bench;
        bench.Create<ug_cv_midi>();
        bench.SetAudio(T::PN_PITCH, 0, c.pitch);
        bench.SetAudio(T::PN_VELOCITY, 0, c.velocity);
        bench.SetValue(T::PN_CHANNEL, 0, c.channel);
        bench.SetValue(T::PN_FREQ_SCALE, 0, c.scale);
        bench.SetAudio(T::PN_GATE, 100, 0.5f);
        bench.SetAudio(T::PN_GATE, 150, 0.7f); // still high: no repeat
        bench.SetAudio(T::PN_GATE, 300, 0.0f);
        bench.Run(500, 64);
        const auto sent = bench.Midi(T::PN_MIDI_OUT);
        // Fatal on a mismatch, since the next lines index both messages.
        ASSERT_EQ(sent.size(), c.want.size());
        EXPECT_EQ(sent[0], std::make_pair(100u, c.want[0]));
        EXPECT_EQ(sent[1], std::make_pair(300u, c.want[1]));
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// A streaming square wave: one message per crossing at its own sample; the
// note-off keeps the note of its note-on though the pitch moved.
TEST(TriggerToMidi, StreamingGateCrossings) {
    ModuleBench bench({44100.0f, 96});
    bench.Create<ug_cv_midi>();
    bench.SetAudioStream(T::PN_PITCH, 0, [](uint32_t t) { return t < 20 ? 0.5f : 0.6f; });
    // High during samples 10 to 19, 30 to 39 and so on; 0.3 already counts as high.
    bench.SetAudioStream(T::PN_GATE, 0, [](uint32_t t) { return (t / 10) % 2 == 1 ? 0.3f : 0.0f; });
    bench.Run(96, 96);
    const auto sent = bench.Midi(T::PN_MIDI_OUT);
    std::vector<std::pair<uint32_t, Bytes>> want;
    for (uint32_t t = 10; t < 96; t += 20) {
        const uint8_t note = t < 20 ? 69 : 81; // the note-off at 20 keeps 69
        // Velocity is left unset, and 63 matches the pin's default of 5 V.
        want.push_back({t, {0x90, note, 63}});
        // The last note starts at 90 and would end at 100, past the run, so nine messages are
        // expected.
        if (t + 10 < 96)
            want.push_back({t + 10, {0x80, note, 64}});
    }
    EXPECT_EQ(sent, want);
}

} // namespace
