// "Midi to CV" and its note-source base on the module bench. The voice
// allocator is a fake: it records every call and, for the output tests, plays
// each note on the module itself as a one-voice container would.
#include "modules/midi/ug_midi_to_cv.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using M = ug_midi_to_cv;

// Records bank selects and program changes.
class RecordingMidiToCv : public ug_midi_to_cv {
public:
    ug_base* Create() override { return new RecordingMidiToCv; }
    void OnBankSelect(int32_t channel, int32_t value) override { banks.push_back({channel, value}); }
    void SelectBankProgram(int32_t channel, int32_t program) override { programs.push_back({channel, program}); }
    void OnChannelChange() override { ++channelChanges; }
    std::vector<std::pair<int32_t, int32_t>> banks;
    std::vector<std::pair<int32_t, int32_t>> programs;
    int channelChanges = 0;
};

struct ParserBench {
    ModuleBench bench;
    RecordingMidiToCv& m;
    RecordingVoices voices;
    ParserBench() : m(static_cast<RecordingMidiToCv&>(bench.Install(new RecordingMidiToCv))) {
        m.SetVoiceAllocator(&voices);
    }
    std::vector<std::string> Feed(const std::vector<Bytes>& midi, uint32_t time = 10) {
        for (const Bytes& b : midi)
            bench.SendMidi(M::PN_MIDI_IN, time, b);
        bench.Run(100);
        return voices.calls;
    }
};

TEST(NoteSource, ParserCallsTheAllocator) {
    struct Case {
        const char* name;
        int32_t channel;
        std::vector<Bytes> midi;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"note-on and note-off",
         -1,
         {{0x90, 60, 100}, {0x80, 60, 64}},
         {"NoteOn 10 60 100 1 -1", "NoteOff 10 60 64 0 3"}},
        {"velocity 0 is a note-off", -1, {{0x92, 61, 0}}, {"NoteOff 10 61 0 0 3"}},
        // A channel other than "All" at the start releases every voice once.
        {"channel filter", 3, {{0x90, 60, 100}, {0x93, 62, 100}}, {"Release 0 -1 64", "NoteOn 10 62 100 1 -1"}},
        {"pedals",
         -1,
         {{0xB0, 64, 63}, {0xB0, 64, 64}, {0xB0, 69, 127}, {0xB0, 69, 0}},
         {"Pedal 10 0", "Pedal 10 1", "Pedal 10 1", "Pedal 10 0"}},
        {"all notes off",
         -1,
         {{0xB0, 120, 0}, {0xB0, 123, 0}},
         {"ClearHeld 10", "Release 10 -1 64", "ClearHeld 10", "Release 10 -1 64"}},
        {"key pressure", -1, {{0xA0, 60, 90}}, {"KeyPressure 10 60 90"}},
        {"tuning with any device id",
         3,
         {{0xF0, 0x7E, 0x55, 0x08, 0x02, 0x00, 0x00, 0xF7},
          {0xF0, 0x7F, 0x01, 0x08, 0x02, 0x00, 0x00, 0xF7},
          {0xF0, 0x7F, 0x01, 0x09, 0x02, 0x00, 0x00, 0xF7},
          {0xF0, 0x43, 0x01, 0x08, 0xF7},
          {0xF0, 0x7F, 0x08}},
         {"Release 0 -1 64", "Tuning 10 8", "Tuning 10 8"}},
        // Outside input: data bytes of 0x80 or above and short messages.
        {"bad data bytes",
         -1,
         {{0x90, 0x80, 100}, {0x90, 60, 0x90}, {0xA0, 0xC0, 1}, {0xB0, 64, 0x80}, {0x90, 60}},
         {}},
        {"mono allocation mode", -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserBench b;
        b.bench.SetValue(M::PN_CHANNEL, 0, int32_t(c.channel));
        EXPECT_EQ(b.Feed(c.midi), c.want);
    }
    ParserBench mono;
    mono.bench.SetValue(M::PN_MONO_MODE, 0, int32_t(1));
    mono.bench.SetValue(M::PN_MONO_NOTE_PRIORITY, 0, int32_t(2));
    EXPECT_EQ(mono.Feed({{0x90, 60, 100}, {0x80, 60, 0}}),
              (std::vector<std::string>{"NoteOn 10 60 100 516 -1", "NoteOff 10 60 0 1 2"}));
}

// Registered parameter 0 sets the bend range of the message's channel; other
// parameters leave it alone until 101 and 100 select 0 again.
TEST(NoteSource, BendRangeThroughRegisteredParameterZero) {
    ParserBench b;
    b.Feed({{0xB2, 6, 12}});
    EXPECT_EQ(b.m.ChannelState(2)->bendRange, 12.0f);
    EXPECT_EQ(b.m.ChannelState(0)->bendRange, 2.0f);
    b.Feed({{0xB2, 38, 64}});
    EXPECT_EQ(b.m.ChannelState(2)->bendRange, 12.5f);
    b.Feed({{0xB2, 99, 0}, {0xB2, 6, 3}, {0xB2, 101, 0}, {0xB2, 6, 4}});
    EXPECT_EQ(b.m.ChannelState(2)->bendRange, 12.5f);
    b.Feed({{0xB2, 100, 0}, {0xB2, 6, 5}});
    EXPECT_EQ(b.m.ChannelState(2)->bendRange, 5.5f);
}

TEST(NoteSource, BankSelectBendAndProgramChange) {
    ParserBench b;
    b.Feed({{0xB9, 0, 0}, {0xB0, 0, 0}, {0xB9, 0, 5}, {0xC4, 7}});
    EXPECT_EQ(b.m.banks, (std::vector<std::pair<int32_t, int32_t>>{{9, 128}, {0, 0}, {9, 5}}));
    EXPECT_EQ(b.m.programs, (std::vector<std::pair<int32_t, int32_t>>{{4, 7}}));
    struct Case {
        uint8_t lsb, msb;
        float bend;
    };
    for (const Case& c : {Case{0x00, 0x40, 0.0f}, Case{0x7F, 0x7F, 8191.0f / 8192.0f}, Case{0x00, 0x00, -1.0f}}) {
        b.Feed({{0xE5, c.lsb, c.msb}});
        EXPECT_EQ(b.m.ChannelState(5)->bend, c.bend);
    }
}

// The same channel again releases nothing; a new one releases every voice
// once (at the master's time, the start of the sub-block), then
// OnChannelChange.
TEST(NoteSource, ChannelChangeReleasesOnce) {
    ParserBench b;
    b.bench.SetValue(M::PN_CHANNEL, 50, int32_t(-1));
    b.bench.SetValue(M::PN_CHANNEL, 60, int32_t(4));
    b.bench.SetValue(M::PN_CHANNEL, 70, int32_t(4));
    b.bench.Run(100);
    EXPECT_EQ(b.voices.calls, (std::vector<std::string>{"Release 0 -1 64"}));
    EXPECT_EQ(b.m.channelChanges, 1);
}

// Clones share the channel table, run after voice 0, ignore MIDI and get
// program changes, bends and channel pressure from voice 0.
TEST(NoteSource, ClonesFollowVoiceZero) {
    ParserBench b;
    auto* clone = static_cast<RecordingMidiToCv*>(b.m.Clone());
    clone->OnPlugsCreated();
    b.bench.Container().AddModule(clone);
    b.bench.Run(10);
    EXPECT_EQ(clone->GetSortOrder(), b.m.GetSortOrder() - 1);
    EXPECT_EQ(clone->ChannelState(3), b.m.ChannelState(3));
    b.Feed({{0xC1, 9}, {0xD0, 127}});
    EXPECT_EQ(clone->programs, (std::vector<std::pair<int32_t, int32_t>>{{1, 9}}));
    b.bench.Run(100);
    EXPECT_FLOAT_EQ(clone->GetPlug(M::PN_AFTERTOUCH)->GetSamplePtr()[0], 1.0f);

    WirebloomEvent* e = b.bench.Master().MakeEvent(b.bench.Clock(), UET_EVENT_MIDI, M::PN_MIDI_IN, 3);
    e->inlineData[0] = 0x90;
    e->inlineData[1] = 60;
    e->inlineData[2] = 100;
    clone->HandleEvent(e);
    b.bench.Master().Pool().Release(e);
    EXPECT_TRUE(b.voices.calls.empty());
}

struct CvBench {
    ModuleBench bench;
    M& m;
    LoopbackVoices voices;
    explicit CvBench(ModuleBenchOptions o = {}) : bench(o), m(bench.Create<M>()), voices(&m) {
        m.SetVoiceAllocator(&voices);
    }
    const std::vector<float>& Out(int pin) const { return bench.Audio(pin); }
};

TEST(MidiToCv, PitchGateAndVelocity) {
    CvBench b;
    b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x90, 60, 127});
    b.bench.SendMidi(M::PN_MIDI_IN, 400, {0x90, 69, 64});
    b.bench.SendMidi(M::PN_MIDI_IN, 700, {0x90, 81, 100});
    b.bench.SendMidi(M::PN_MIDI_IN, 1000, {0x80, 81, 0});
    b.bench.Run(2000, 128);
    const auto& pitch = b.Out(M::PN_PITCH);
    const auto& gate = b.Out(M::PN_GATE);
    const auto& velocity = b.Out(M::PN_VELOCITY);
    EXPECT_EQ(pitch[50], 0.5f); // before the first note
    EXPECT_EQ(gate[50], 0.0f);
    EXPECT_NEAR(pitch[100], 0.425f, 1e-6f);
    EXPECT_NEAR(pitch[400], 0.5f, 1e-6f);
    EXPECT_NEAR(pitch[700], 0.6f, 1e-6f);
    // The gate rises 3 samples after the note-on; a new note drops it first.
    EXPECT_EQ(gate[102], 0.0f);
    EXPECT_EQ(gate[103], 1.0f);
    EXPECT_EQ(gate[400], 0.0f);
    EXPECT_EQ(gate[402], 0.0f);
    EXPECT_EQ(gate[403], 1.0f);
    // It falls 3 samples after the note-off.
    EXPECT_EQ(gate[1002], 1.0f);
    EXPECT_EQ(gate[1003], 0.0f);
    EXPECT_EQ(velocity[100], 1.0f); // velocity jumps outside mono legato
    EXPECT_FLOAT_EQ(velocity[400], 64.0f / 127.0f);
    EXPECT_TRUE(b.bench.IsAsleep());
}

// A note-off whose gate fall would land on the very sample the gate rose
// falls one sample later.
TEST(MidiToCv, GateStaysUpAtLeastOneSample) {
    CvBench b;
    b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x90, 60, 100});
    b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x80, 60, 0});
    b.bench.Run(300);
    const auto& gate = b.Out(M::PN_GATE);
    EXPECT_EQ(gate[102], 0.0f);
    EXPECT_EQ(gate[103], 1.0f);
    EXPECT_EQ(gate[104], 0.0f);
}

// Mono legato with Retrigger off: the gate stays up and the velocity moves
// along a cubic ramp of trunc(|dv| x 60 + 60) samples.
TEST(MidiToCv, MonoLegatoVelocityRamp) {
    CvBench b;
    b.bench.SetValue(M::PN_MONO_MODE, 0, int32_t(1));
    b.bench.SetValue(M::PN_RETRIGGER, 0, int32_t(0));
    b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x90, 60, 127});
    b.bench.SendMidi(M::PN_MIDI_IN, 500, {0x90, 64, 64});
    b.bench.Run(1000, 64);
    const auto& velocity = b.Out(M::PN_VELOCITY);
    const auto& gate = b.Out(M::PN_GATE);
    const float target = 64.0f / 127.0f;
    const int length = static_cast<int>((1.0f - target) * 60.0f + 60.0f); // 89
    EXPECT_EQ(velocity[499], 1.0f);
    EXPECT_GT(velocity[500], target);
    EXPECT_LT(velocity[500], 1.0f);
    EXPECT_NE(velocity[500 + length - 2], target);
    EXPECT_EQ(velocity[500 + length - 1], target);
    for (int i = 500; i < 600; ++i)
        ASSERT_EQ(gate[i], 1.0f) << i;
    EXPECT_NEAR(b.Out(M::PN_PITCH)[500], (64.0f - 69.0f) / 120.0f + 0.5f, 1e-6f); // no glide: a jump
}

// With "Portamento Time" at 5 V a legato note glides for 2^(5 - 2 - 20/3) s
// (79 ms); with Retrigger on the gate drops at the note-on.
TEST(MidiToCv, PortamentoGlide) {
    CvBench b;
    b.bench.SetValue(M::PN_MONO_MODE, 0, int32_t(1));
    b.bench.SetAudio(M::PN_PORTAMENTO, 0, 0.5f);
    b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x90, 60, 100});
    b.bench.SendMidi(M::PN_MIDI_IN, 1000, {0x90, 72, 100});
    b.bench.Run(10000, 256);
    const auto& pitch = b.Out(M::PN_PITCH);
    const double seconds = std::pow(2.0, 5.0 - 2.0 - 20.0 / 3.0);
    EXPECT_NEAR(seconds, 0.0787, 0.0005);
    const int glide = static_cast<int>(std::lround(seconds * 44100.0));
    const float from = 0.425f;
    const float to = 0.525f;
    EXPECT_NEAR(pitch[999], from, 1e-6f);
    EXPECT_NEAR(pitch[1000 + glide / 2], (from + to) / 2, 2e-4f);
    EXPECT_LT(pitch[1000 + glide - 3], to);
    EXPECT_NEAR(pitch[1000 + glide + 2], to, 1e-6f);
    EXPECT_EQ(b.Out(M::PN_GATE)[1000], 0.0f); // retriggered
    EXPECT_EQ(b.Out(M::PN_GATE)[1003], 1.0f);
    const auto states = b.bench.States(M::PN_PITCH);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], std::make_pair(1000u, ST_RUN));
    EXPECT_NEAR(static_cast<double>(states.back().first), 1000.0 + glide, 2.0);
}

// A full bend moves "Pitch" by bend range / 120 over rate / 60 samples; a
// note started later takes channel 1's bend; "Bend Range" 0 ignores bends.
TEST(MidiToCv, PitchBend) {
    for (int32_t range : {12, 0}) {
        CvBench b;
        b.bench.SetValue(M::PN_BEND_RANGE, 0, range);
        b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x90, 69, 100});
        b.bench.SendMidi(M::PN_MIDI_IN, 1000, {0xE1, 0x7F, 0x7F}); // channel 2, full up
        b.bench.SendMidi(M::PN_MIDI_IN, 3000, {0x90, 69, 100});
        b.bench.Run(4000, 100);
        const auto& pitch = b.Out(M::PN_PITCH);
        const float full = static_cast<float>(range) / 120.0f * 8191.0f / 8192.0f;
        EXPECT_NEAR(pitch[1000 + 367], 0.5f + full / 2, 2e-4f) << range;
        EXPECT_NEAR(pitch[1000 + 736], 0.5f + full, 1e-5f) << range;
        EXPECT_NEAR(pitch[2999], 0.5f + full, 1e-5f);
        EXPECT_NEAR(pitch[3000], 0.5f, 1e-6f); // unbent: channel 1's bend
    }
}

// Channel pressure ramps "Aftertouch" over 4 samples; a retune moves the
// pitch at once.
TEST(MidiToCv, AftertouchAndRetune) {
    CvBench b;
    b.bench.SendMidi(M::PN_MIDI_IN, 100, {0x90, 69, 100});
    b.bench.SendMidi(M::PN_MIDI_IN, 200, {0xD0, 127});
    b.bench.Run(300);
    WirebloomEvent* e = b.bench.Master().MakeEvent(b.bench.Clock() + 10, UET_KEY_TUNING, 70 * 16384, 69);
    b.m.AddEvent(e);
    b.bench.Run(100);
    const auto& after = b.Out(M::PN_AFTERTOUCH);
    EXPECT_EQ(after[199], 0.0f);
    EXPECT_FLOAT_EQ(after[200], 0.25f);
    EXPECT_FLOAT_EQ(after[203], 1.0f);
    EXPECT_NEAR(b.Out(M::PN_PITCH)[309], 0.5f, 1e-6f);
    EXPECT_NEAR(b.Out(M::PN_PITCH)[310], 0.5f + 1.0f / 120.0f, 1e-6f);
}

} // namespace
