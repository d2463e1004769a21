// "Soundfont Player" on the module bench, playing the test bank. The voice
// allocator is a one-voice loopback: every note goes back to the module as
// the container's allocator would send it to a voice.
#include "modules/players/ug_sample_player2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "testing/loop_seams.h"
#include "testing/module_bench.h"
#include "testing/sf2_fixture.h"

namespace {

using namespace sf2test;
using P = ug_sample_player2;
using Bytes = std::vector<uint8_t>;

class LoopbackVoices : public VoiceAllocatorLink {
public:
    explicit LoopbackVoices(ug_base* m) : module(m) {}
    void NoteOn(timestamp_t t, int32_t key, int32_t velocity, int32_t, int32_t) override {
        ++noteOns;
        WirebloomEvent* e = module->AudioMaster()->MakeEvent(t, UET_NOTE_ON, key * 16384, key);
        e->parm3 = velocity;
        module->AddEvent(e);
    }
    void NoteOff(timestamp_t t, int32_t key, float velocity, bool, int32_t) override {
        WirebloomEvent* e = module->AudioMaster()->MakeEvent(t, UET_NOTE_OFF, 0, key);
        e->parm3 = static_cast<int32_t>(velocity * 127.0f);
        module->AddEvent(e);
    }
    void SetHoldPedal(timestamp_t, bool) override {}
    void ReleaseKey(timestamp_t, int32_t, int32_t) override {}
    void KeyAftertouch(timestamp_t, int32_t, int32_t) override {}
    void ClearHeldKeys(timestamp_t) override {}
    void RetryPendingNotes(timestamp_t) override { ++retries; }
    void StopKey(timestamp_t, int32_t) override {}
    void OnTuningSysex(timestamp_t, const uint8_t*, int32_t) override {}
    int32_t GetVoiceCount() override { return 1; }
    ug_base* module;
    int noteOns = 0;
    int retries = 0;
};

struct BankRelease {
    void operator()(SoundFontData* d) const {
        if (d)
            d->Release();
    }
};
using BankPtr = std::unique_ptr<SoundFontData, BankRelease>;

// The bench with a panel that holds the bank (its own reference).
struct PlayerBench {
    BankPtr bank;
    SoundFontPanelState panel;
    ModuleBench bench;
    P& m;
    LoopbackVoices voices;
    // The panel hands its bank over when the engine starts (none: no bank).
    explicit PlayerBench(const Bank& b = StandardBank(), ModuleBenchOptions options = {}, bool withBank = true)
        : bank(LoadBank(b.Build())), bench(options), m(bench.Create<P>()), voices(&m) {
        if (withBank) {
            bank->AddRef();
            panel.HandOverAtStart(bank.get());
        }
        m.SetPanel(&panel);
        m.SetVoiceAllocator(&voices);
    }
    void Midi(uint32_t t, Bytes bytes) { bench.SendMidi(P::PN_MIDI_IN, t, std::move(bytes)); }
    float Left(size_t t) const { return bench.Audio(P::PN_LEFT_OUT).at(t); }
    float Right(size_t t) const { return bench.Audio(P::PN_RIGHT_OUT).at(t); }
    // The last stream-state report on "Left Out" up to sample t.
    state_type StateAt(uint32_t t) const {
        state_type s = ST_STOP;
        for (auto [time, state] : bench.States(P::PN_LEFT_OUT)) {
            if (time <= t)
                s = state;
        }
        return s;
    }
};

constexpr double kUnity = 16777216.0;

TEST(SoundfontPlayer, LoopedZoneSustainsUntilItsReleaseEnds) {
    PlayerBench p;
    p.Midi(10, {0x90, 60, 10}); // keys 48-60, velocities 0-63: looped mono
    p.bench.Run(3000);
    EXPECT_EQ(p.m.PhaseIncrement(), 16777216); // root key, equal rates
    EXPECT_EQ(p.StateAt(10), ST_RUN);
    EXPECT_NEAR(p.Left(10), 0.125f / 43.07f, 1e-4f); // one step of a 43-sample attack
    EXPECT_NEAR(p.Left(2900), 0.125f, 1e-5f);        // sustain 1.0 x a 16384 sample
    EXPECT_FLOAT_EQ(p.Right(2900), p.Left(2900));
    EXPECT_EQ(p.m.GetEnvelopeState(), P::ENV_SUSTAIN);
    // The global zone's release (1200 timecents: 2 s) runs from note-off.
    p.Midi(3000, {0x80, 60, 0});
    p.bench.Run(3000 + 44100);
    EXPECT_NEAR(p.Left(3000 + 44100), 0.0625f, 2e-4f);
    p.bench.Run(44200);
    EXPECT_EQ(p.StateAt(3000 + 88200 + 1), ST_STATIC); // stopped: reported static
    EXPECT_FLOAT_EQ(p.Left(3000 + 88210), 0.0f);
    EXPECT_EQ(p.m.GetEnvelopeState(), P::ENV_IDLE);
}

TEST(SoundfontPlayer, StereoPairPlaysLeftOnLeftAndRightOnRight) {
    PlayerBench p;
    p.Midi(0, {0x90, 60, 100}); // velocities 64-127: the zone names the left sample
    p.bench.Run(1000);
    EXPECT_TRUE(p.m.HasPartner());
    // Sustain level 1 from sample 86; the 100-word samples end at 100.
    EXPECT_NEAR(p.Left(90), kLeftLevel / 131072.0f, 1e-5f);
    EXPECT_NEAR(p.Right(90), kRightLevel / 131072.0f, 1e-5f);
    EXPECT_EQ(p.StateAt(101), ST_STATIC);

    // Left and right samples whose links lead nowhere (every link 0, as in
    // banks in the wild): the named sample sounds on both outputs.
    Bank unlinked = StandardBank();
    unlinked.sampleHeaders[kLeft].link = 0;
    unlinked.sampleHeaders[kRight].link = 0;
    PlayerBench mono(unlinked);
    mono.Midi(0, {0x90, 60, 100});
    mono.bench.Run(1000);
    EXPECT_FALSE(mono.m.HasPartner());
    EXPECT_NEAR(mono.Left(90), kLeftLevel / 131072.0f, 1e-5f);
    EXPECT_NEAR(mono.Right(90), kLeftLevel / 131072.0f, 1e-5f);
}

TEST(SoundfontPlayer, PhaseIncrementFollowsKeyTuningAndRates) {
    struct Case {
        int program;
        int key;
        float engineRate;
        double expected; // times 2^24
    } cases[] = {
        {0, 60, 44100.0f, 1.0},
        {0, 48, 44100.0f, 0.5},
        {0, 60, 48000.0f, 44100.0 / 48000.0},
        {3, 72, 44100.0f, 2.0},            // "Held": root 60
        {2, 81, 44100.0f, std::sqrt(2.0)}, // scale tuning 50, root 69
        {2, 69, 44100.0f, 1.0},
    };
    for (const Case& c : cases) {
        PlayerBench p(StandardBank(), {.sampleRate = c.engineRate, .subBlockSize = 96});
        p.bench.SetValue(P::PN_PATCH, 0, int32_t{c.program});
        p.Midi(5, {0x90, static_cast<uint8_t>(c.key), 10});
        p.bench.Run(200);
        EXPECT_NEAR(p.m.PhaseIncrement() / kUnity, c.expected, 1e-6) << c.program << "/" << c.key;
    }
}

TEST(SoundfontPlayer, PitchBendMovesTheSoundingNoteAndTheNextOne) {
    PlayerBench p;
    p.Midi(0, {0x90, 60, 10});
    p.Midi(500, {0xE0, 0x7F, 0x7F}); // full up: 2 semitones x 8191/8192
    p.bench.Run(600);
    const double bent = std::exp2(2.0 * 8191.0 / 8192.0 / 12.0);
    EXPECT_NEAR(p.m.PhaseIncrement() / kUnity, bent, 1e-6);
    p.Midi(700, {0x90, 60, 10});
    p.bench.Run(800);
    EXPECT_NEAR(p.m.PhaseIncrement() / kUnity, bent, 1e-6);
}

TEST(SoundfontPlayer, SampleModesDecideWhereTheVoiceStops) {
    struct Case {
        const char* what;
        int program, key;
        uint32_t noteOff;  // 0: held throughout
        uint32_t silentBy; // 0: still sounding at the end
    } cases[] = {
        // 50 words at 2^(-20/12) words a sample: 159 samples.
        {"one-shot held stops at its end", 0, 40, 0, 10 + 159 + 2},
        {"mode 3 held loops", 3, 60, 0, 0},
        {"mode 3 after note-off plays to the sample end", 3, 60, 2000, 2000 + 100},
        {"mode 1 held loops", 0, 60, 0, 0},
    };
    for (const Case& c : cases) {
        PlayerBench p;
        p.bench.SetValue(P::PN_PATCH, 0, int32_t{c.program});
        p.Midi(10, {0x90, static_cast<uint8_t>(c.key), 10});
        if (c.noteOff)
            p.Midi(c.noteOff, {0x80, static_cast<uint8_t>(c.key), 0});
        p.bench.Run(4000);
        if (c.silentBy) {
            EXPECT_EQ(p.StateAt(c.silentBy), ST_STATIC) << c.what;
            EXPECT_FLOAT_EQ(p.Left(c.silentBy), 0.0f) << c.what;
            EXPECT_EQ(p.Left(3999), 0.0f) << c.what;
        } else {
            EXPECT_EQ(p.StateAt(3999), ST_RUN) << c.what;
            EXPECT_GT(p.Left(3999), 0.1f) << c.what;
        }
    }
}

TEST(SoundfontPlayer, ZeroSustainStopsTheVoiceAtTheEndOfTheDecay) {
    Bank b = StandardBank();
    b.instruments[0].zones[1].insert(b.instruments[0].zones[1].begin(), {SF2_VOL_ENV_SUSTAIN, 1000});
    PlayerBench p(b);
    p.Midi(10, {0x90, 60, 10});
    p.bench.Run(1000);
    // Attack and decay of -12000 timecents: 43 samples each.
    EXPECT_EQ(p.StateAt(10 + 43 + 43), ST_STATIC);
    EXPECT_FLOAT_EQ(p.Left(200), 0.0f);
}

TEST(SoundfontPlayer, EveryChannelPlaysChannelOnesPreset) {
    PlayerBench p;
    p.Midi(10, {0x94, 60, 10}); // channel 5
    p.Midi(20, {0xC4, 3});      // a program change on channel 5
    p.Midi(30, {0x94, 60, 10});
    p.bench.Run(300);
    EXPECT_EQ(p.voices.noteOns, 2);
    EXPECT_EQ(p.m.Zone().GetGenerator(SF2_SAMPLE_MODES), 1); // still "Grand"
    EXPECT_NEAR(p.Left(250), 0.125f, 1e-5f);
    EXPECT_EQ(p.bank->Channel(4).program, 3);
}

TEST(SoundfontPlayer, DisabledChannelsAndMissingBanksIgnoreMidi) {
    PlayerBench p;
    p.bank->Channel(2).enabled = 0;
    p.Midi(10, {0x92, 60, 10});
    p.Midi(20, {0xC2, 3});
    p.bench.Run(200);
    EXPECT_EQ(p.voices.noteOns, 0);
    EXPECT_EQ(p.bank->Channel(2).program, 255);

    PlayerBench none(StandardBank(), {}, false);
    none.Midi(10, {0x90, 60, 10});
    none.bench.Run(200);
    EXPECT_EQ(none.voices.noteOns, 0);
    EXPECT_FLOAT_EQ(none.Left(150), 0.0f);
}

TEST(SoundfontPlayer, RomSamplesAreSilentAndFlagged) {
    PlayerBench p;
    // Program 5 of bank 1: ROM samples only.
    p.Midi(100, {0xB0, 0, 1});
    p.Midi(100, {0xC0, 5});
    p.Midi(150, {0x90, 60, 10});
    p.bench.Run(400);
    EXPECT_TRUE(p.m.RomSampleFlag());
    EXPECT_FLOAT_EQ(p.Left(300), 0.0f);
    p.Midi(500, {0xB0, 0, 0});
    p.Midi(500, {0xC0, 0});
    p.Midi(550, {0x90, 60, 10});
    p.bench.Run(400);
    EXPECT_FALSE(p.m.RomSampleFlag());
    EXPECT_NEAR(p.Left(790), 0.125f, 1e-5f);
}

TEST(SoundfontPlayer, RetryEventsGoToTheVoiceAllocator) {
    PlayerBench p;
    p.bench.Run(10);
    p.m.AddEvent(p.bench.Master().MakeEvent(50, UET_RETRY_NOTES));
    p.bench.Run(100);
    EXPECT_EQ(p.voices.retries, 1);
}

// Where a held note wraps, its taps read the loop's start (and, once round,
// its end), so the wrap is as smooth as the loop's inside: the second
// difference there stays of the order of the sine's own. The bank's words
// after the loop end and before its start differ from the loop's, so a read
// past either end shows as a click. A released mode-3 note leaves the loop
// and plays those words.
TEST(SoundfontPlayer, HeldLoopWrapsWithoutAClick) {
    for (const loop_seams::SeamCase& c : loop_seams::kSeamCases) {
        PlayerBench p(LoopSeamBank());
        p.bench.SetValue(P::PN_PATCH, 0, int32_t{c.program});
        p.Midi(10, {0x90, 61, 100}); // a semitone up: taps between the words
        if (c.releasedAt)
            p.Midi(c.releasedAt, {0x80, 61, 0});
        const std::vector<size_t> wraps = loop_seams::RunFindingWraps(p.bench, p.m, 6000);
        EXPECT_TRUE(
            loop_seams::SeamNote(p.bench.Audio(P::PN_LEFT_OUT), p.bench.Audio(P::PN_RIGHT_OUT), wraps, c.releasedAt))
            << c.what;
    }
}

// Sample headers and offsets that point outside the sample block or give
// impossible loops never read outside the bank.
TEST(SoundfontPlayer, DamagedSamplePositionsAreNeverReadOutsideTheBank) {
    struct Case {
        const char* what;
        uint32_t start, end, loopStart, loopEnd;
        Generators extra;
        bool sounds; // at sample 150
    } cases[] = {
        {"end past the block", 0, 0xFFFFFF00u, 20, 80, {}, true},
        {"loop end before loop start: no loop", 0, 100, 80, 20, {}, false},
        {"loop past the end: no loop", 0, 100, 20, 5000, {}, false},
        {"start past the block", 100000, 100100, 100020, 100080, {}, false},
        {"start before the block", 0, 100, 20, 80, {{SF2_START_COARSE_OFFSET, -5}}, false},
        {"loop offsets far out", 0, 100, 20, 80, {{SF2_LOOP_END_COARSE_OFFSET, 30000}}, false},
        {"start after the loop: wraps into it", 381, 382, 20, 80, {}, true},
        {"start at the last word, no loop", 381, 382, 80, 20, {}, false},
    };
    for (const Case& c : cases) {
        Bank b = StandardBank();
        Sample& s = b.sampleHeaders[kLooped];
        s.start = c.start;
        s.end = c.end;
        s.loopStart = c.loopStart;
        s.loopEnd = c.loopEnd;
        Generators& zone = b.instruments[0].zones[1];
        zone.insert(zone.begin(), c.extra.begin(), c.extra.end());
        PlayerBench p(b);
        p.Midi(10, {0x90, 60, 10});
        p.bench.Run(400);
        if (c.sounds)
            EXPECT_GT(p.Left(150), 0.1f) << c.what;
        else
            EXPECT_FLOAT_EQ(p.Left(150), 0.0f) << c.what;
    }
}

} // namespace
