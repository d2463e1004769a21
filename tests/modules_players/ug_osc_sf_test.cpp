// "Soundfont Oscillator" on the module bench, playing the test bank with the
// looped sample's root key moved to 69 (5 V).
#include "modules/players/ug_osc_sf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "testing/loop_seams.h"
#include "testing/module_bench.h"
#include "platform/vst2/vst2_interface.h"
#include "testing/sf2_fixture.h"
#include "testing/wav_fixture.h"
#include "modules/players/file_start_rule.h"

namespace {

using namespace sf2test;
using O = ug_osc_sf;

struct BankRelease {
    void operator()(SoundFontData* d) const {
        if (d)
            d->Release();
    }
};
using BankPtr = std::unique_ptr<SoundFontData, BankRelease>;

Bank OscBank() {
    Bank b = StandardBank();
    b.sampleHeaders[kLooped].root = 69;
    return b;
}

struct OscBench {
    BankPtr bank;
    SoundFontPanelState panel;
    ModuleBench bench;
    O& m;
    // The panel hands its bank over when the engine starts (none: no bank).
    explicit OscBench(int program, const Bank& b = OscBank(), bool withBank = true)
        : bank(LoadBank(b.Build())), m(bench.Create<O>()) {
        if (withBank) {
            bank->AddRef();
            panel.HandOverAtStart(bank.get());
        }
        m.SetPanel(&panel);
        bench.SetValue(O::PN_PATCH, 0, int32_t{program});
    }
    float Left(size_t t) const { return bench.Audio(O::PN_LEFT).at(t); }
    float Right(size_t t) const { return bench.Audio(O::PN_RIGHT).at(t); }
    bool Reported(uint32_t t, state_type s) const {
        for (auto [time, state] : bench.States(O::PN_LEFT)) {
            if (time == t && state == s)
                return true;
        }
        return false;
    }
};

constexpr double kUnity = 16777216.0;

TEST(SoundfontOscillator, KeyAndVelocityOfVoltages) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float pitch;
        int key;
    } keys[] = {{0.5f, 69}, {0.5f + 1.0f / 120.0f, 70}, {0.9875f, 127}, {1.5f, 127}, {-0.079f, 0}, {-0.5f, 0},
                {nan, 0}};
    for (const Case& c : keys)
        EXPECT_EQ(O::KeyOfPitch(c.pitch), c.key) << c.pitch;
    struct VCase {
        float value;
        int velocity;
    } velocities[] = {{1.0f, 127}, {0.0f, 0}, {0.8f, 101}, {2.0f, 127}, {-1.0f, 0}, {nan, 0}};
    for (const VCase& c : velocities)
        EXPECT_EQ(O::VelocityOfValue(c.value), c.velocity) << c.value;
}

TEST(SoundfontOscillator, PitchSetsThePlaybackSpeed) {
    struct Case {
        const char* what;
        int program;
        float pitch;
        double ratio;
    } cases[] = {
        {"5 V at the root key", 3, 0.5f, 1.0},
        {"6 V: an octave up", 3, 0.6f, 2.0},
        {"4 V: an octave down", 3, 0.4f, 0.5},
        {"6 V at scale tuning 50", 2, 0.6f, std::sqrt(2.0)},
        {"10 V: key 127, speed still follows", 3, 1.0f, 32.0},
    };
    for (const Case& c : cases) {
        OscBench o(c.program);
        o.bench.SetAudio(O::PN_PITCH, 0, c.pitch);
        o.bench.SetAudio(O::PN_GATE, 10, 0.5f);
        o.bench.Run(100);
        ASSERT_TRUE(o.m.IsPlaying()) << c.what;
        EXPECT_NEAR(o.m.PhaseIncrement() / kUnity, c.ratio, c.ratio * 2e-6) << c.what;
    }
}

TEST(SoundfontOscillator, StreamingPitchIsFollowedEverySample) {
    OscBench o(3);
    o.bench.SetAudio(O::PN_GATE, 10, 0.5f);
    o.bench.SetAudioStream(O::PN_PITCH, 0, [](uint32_t t) { return t < 200 ? 0.5f : 0.6f; });
    o.bench.Run(150);
    EXPECT_NEAR(o.m.PhaseIncrement() / kUnity, 1.0, 2e-6);
    o.bench.Run(150);
    EXPECT_NEAR(o.m.PhaseIncrement() / kUnity, 2.0, 4e-6);
}

TEST(SoundfontOscillator, GateStartsAndRestartsTheSample) {
    OscBench o(3); // mode 3, looped while the gate is high
    o.bench.SetAudio(O::PN_GATE, 100, 0.5f);
    o.bench.SetAudio(O::PN_GATE, 300, 0.6f); // another value above 0: again
    o.bench.Run(300);
    EXPECT_TRUE(o.Reported(0, ST_STATIC)); // silent at the start
    EXPECT_TRUE(o.Reported(100, ST_RUN));
    EXPECT_NEAR(o.Left(250), 0.125f, 1e-5f);
    EXPECT_GE(o.m.Position(), 20); // looping in 20-80
    o.bench.Run(10);
    EXPECT_LT(o.m.Position(), 20); // started again at 300
    // The gate falls: mode 3 leaves its loop and plays to the sample end.
    o.bench.SetAudio(O::PN_GATE, 400, 0.0f);
    o.bench.Run(400);
    EXPECT_FALSE(o.m.IsPlaying());
    EXPECT_FLOAT_EQ(o.Left(690), 0.0f);
}

TEST(SoundfontOscillator, LoopedZoneSoundsOnAfterTheGateFalls) {
    OscBench o(0); // "Grand": key 60 at low velocity is the looped zone
    o.bench.SetAudio(O::PN_PITCH, 0, 0.5f - 9.0f / 120.0f);
    o.bench.SetAudio(O::PN_VELOCITY, 0, 0.3f);
    o.bench.SetAudio(O::PN_GATE, 10, 0.5f);
    o.bench.SetAudio(O::PN_GATE, 200, 0.0f);
    o.bench.Run(3000);
    EXPECT_TRUE(o.m.IsPlaying());
    EXPECT_NEAR(o.Left(2900), 0.125f, 1e-5f);
    EXPECT_FLOAT_EQ(o.Right(2900), o.Left(2900));
}

// While the gate holds a looped note, its wraps are as smooth as the loop's
// inside; a mode-3 note whose gate fell plays on past the loop end (the
// bank's words there are not the loop's start).
TEST(SoundfontOscillator, HeldLoopWrapsWithoutAClick) {
    for (const loop_seams::SeamCase& c : loop_seams::kSeamCases) {
        OscBench o(c.program, LoopSeamBank());
        o.bench.SetAudio(O::PN_PITCH, 0, 0.5f + (61 - 69) / 120.0f); // root 60: taps between the words
        o.bench.SetAudio(O::PN_GATE, 10, 0.5f);
        if (c.releasedAt)
            o.bench.SetAudio(O::PN_GATE, c.releasedAt, 0.0f);
        const std::vector<size_t> wraps = loop_seams::RunFindingWraps(o.bench, o.m, 6000);
        EXPECT_TRUE(loop_seams::SeamNote(o.bench.Audio(O::PN_LEFT), o.bench.Audio(O::PN_RIGHT), wraps, c.releasedAt))
            << c.what;
    }
}

TEST(SoundfontOscillator, StereoZoneSplitsLeftAndRight) {
    OscBench o(0);
    o.bench.SetAudio(O::PN_PITCH, 0, 0.5f - 9.0f / 120.0f); // key 60, velocity 101: the pair
    o.bench.SetAudio(O::PN_GATE, 10, 0.5f);
    o.bench.Run(200);
    // The right sample's root key 60 is the key: 100 words at one a sample.
    EXPECT_NEAR(o.Left(50), kLeftLevel / 131072.0f, 1e-5f);
    EXPECT_NEAR(o.Right(50), kRightLevel / 131072.0f, 1e-5f);
    EXPECT_TRUE(o.Reported(110, ST_STATIC)); // stopped at the sample end
    EXPECT_FLOAT_EQ(o.Left(150), 0.0f);
}

TEST(SoundfontOscillator, StreamingGateStartsAtEachRisingSample) {
    OscBench o(0);
    // Key 40: the one-shot zone, 50 words at 2^(-20/12) a sample: 159 samples.
    o.bench.SetAudio(O::PN_PITCH, 0, 0.5f - 29.0f / 120.0f);
    o.bench.SetAudioStream(O::PN_GATE, 0, [](uint32_t t) { return (t % 400) >= 37 && (t % 400) < 237 ? 0.5f : 0.0f; });
    o.bench.Run(1200);
    for (uint32_t start : {37u, 437u, 837u}) {
        EXPECT_TRUE(o.Reported(start, ST_RUN)) << start;
        EXPECT_TRUE(o.Reported(start + 159, ST_STATIC)) << start;
        EXPECT_GT(o.Left(start + 100), 0.1f) << start;
        EXPECT_FLOAT_EQ(o.Left(start + 300), 0.0f) << start;
    }
}

TEST(SoundfontOscillator, PatchChangeWhilePlayingRestartsWithTheNewPreset) {
    OscBench o(3);
    o.bench.SetAudio(O::PN_GATE, 10, 0.5f);
    o.bench.SetValue(O::PN_PATCH, 500, int32_t{2});
    o.bench.Run(600);
    EXPECT_TRUE(o.m.IsPlaying());
    EXPECT_EQ(o.m.Zone().GetGenerator(SF2_SCALE_TUNING), 50);
    EXPECT_EQ(o.bank->Channel(0).program, 2);
}

TEST(SoundfontOscillator, SilentWithoutBankOrWithRomSamples) {
    OscBench none(3, OscBank(), false);
    none.bench.SetAudio(O::PN_GATE, 10, 0.5f);
    none.bench.Run(200);
    EXPECT_FALSE(none.m.IsPlaying());
    EXPECT_FLOAT_EQ(none.Left(100), 0.0f);

    OscBench rom(3);
    rom.bench.SetValue(O::PN_BANK, 10, int32_t{1});
    rom.bench.SetValue(O::PN_PATCH, 10, int32_t{5});
    rom.bench.SetAudio(O::PN_GATE, 20, 0.5f);
    rom.bench.Run(200);
    EXPECT_TRUE(rom.m.RomSampleFlag());
    EXPECT_FALSE(rom.m.IsPlaying());
}

// An oscillator whose value the test sets (a bench has no parameter to hold
// it); its clones are of its kind.
class NamedOscillator : public O {
public:
    std::u16string value;
    ug_base* Create() override { return new NamedOscillator; }

protected:
    std::u16string_view NamedValue() const override { return value; }
};

// Two voices of a NamedOscillator in a live host (it never waits; banks
// load in the background), whose value names `first`; each voice's gate is
// low, at the looped zone's pitch.
struct LiveVoices {
    ModuleBench bench{{.voices = 2}};
    NamedOscillator& osc;
    explicit LiveVoices(const std::string& first) : osc(Setup(bench)) {
        osc.value = CString::FromUtf8(first).Str();
        for (int v = 0; v < 2; ++v) {
            bench.ScriptVoice(v);
            bench.SetAudio(O::PN_GATE, 0, 0.0f);
            // "Grand": key 60 at low velocity is the looped zone.
            bench.SetAudio(O::PN_PITCH, 0, 0.5f - 9.0f / 120.0f);
            bench.SetAudio(O::PN_VELOCITY, 0, 0.3f);
        }
    }
    static NamedOscillator& Setup(ModuleBench& bench) {
        bench.Application().backgroundFileLoads = true;
        // The bank of the start is there from the first block, which waits
        // for it: the host says nothing of how it renders until the engine
        // runs (SayLiveBetweenBlocks).
        bench.Application().processLevel = kVstProcessLevelUnknown;
        return bench.Create<NamedOscillator>();
    }
    // Once the engine runs: the host says it plays live, in its blocks and
    // between them (a value the test sets between blocks is asked for as
    // the value's parameter asks it at a block start, on the host's audio
    // thread). One that never says would start the bank later
    // (FileStartRule).
    void SayLiveBetweenBlocks() {
        bench.Application().processLevel = kVstProcessLevelRealtime;
        bench.Application().processLevelOutsideBlocks = kVstProcessLevelRealtime;
    }
};

// In a polyphonic container voice 0 is suspended with its voice while its
// value names another bank: the bank's start comes, and a
// clone's next note plays the new bank (the clone makes voice 0's schedule
// steps when it gets to them first).
TEST(SoundfontOscillator, AClonesNoteAfterTheStartPlaysTheNewBankWhileVoiceZeroIsSuspended) {
    wav_fixture::TempFolder folder;
    Bank quiet = OscBank();
    for (int16_t& s : quiet.samples)
        s = static_cast<int16_t>(s / 4);
    const std::string loud = folder.Write("loud.sf2", OscBank().Build());
    const std::string soft = folder.Write("quiet.sf2", quiet.Build());
    LiveVoices voices(loud);
    ModuleBench& bench = voices.bench;
    NamedOscillator& osc = voices.osc;
    bench.ScriptVoice(1);
    bench.SetAudio(O::PN_GATE, 256, 1.0f);
    bench.SetAudio(O::PN_GATE, 1024, 0.0f);
    bench.SetAudio(O::PN_GATE, 16384, 1.0f);
    bench.Run(2048, 64);
    voices.SayLiveBetweenBlocks();
    ASSERT_NEAR(bench.Audio(O::PN_LEFT, 1).at(512), 0.125f, 1e-5f);
    // Voice 0's voice is suspended (as a voice allocator does with a voice
    // that fell silent): its module is not, since it runs the steps of the
    // schedule that every voice's timeline reads.
    osc.Suspend();
    // The new bank starts 0.1 s and a little after the request.
    osc.value = CString::FromUtf8(soft).Str();
    osc.OnValueFromGui(nullptr);
    // Read before the blocks go on (a live host waits for nothing).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bench.Run(16384, 64);
    EXPECT_NEAR(bench.Audio(O::PN_LEFT, 1).at(16384 + 200), 0.125f / 4, 1e-5f)
        << "the clone's note played the old bank";
}

// A live host (it never waits): the value names a bank 8 MB bigger, whose
// start is fixed 0.1 s after the request, once its size is known, and
// comes 0.04 s after that. A clone's gate rises between the two (its looped
// zone would sound as long as the gate is high): the note plays the old
// bank until the start, and stops there (the new bank read by then).
// Two live voices on a loud bank, run kRun samples, and a bank 8 MB bigger
// for their value to name next, its samples divided by `quieter`: its start,
// fixed 0.1 s after the request, lies 0.04 s after that.
struct BigBankAhead {
    static constexpr timestamp_t kRun = 2048;
    wav_fixture::TempFolder folder;
    std::string later;
    LiveVoices voices;
    explicit BigBankAhead(int16_t quieter)
        : later(folder.Write("big.sf2", Big(quieter).Build())), voices(folder.Write("loud.sf2", OscBank().Build())) {
        voices.bench.Run(kRun, 64);
        voices.SayLiveBetweenBlocks();
    }
    static Bank Big(int16_t quieter) {
        Bank big = OscBank();
        for (int16_t& s : big.samples)
            s = static_cast<int16_t>(s / quieter);
        big.samples.insert(big.samples.end(), size_t{4} << 20, 0);
        return big;
    }
};

TEST(SoundfontOscillator, AClonesNoteStruckAfterTheStartIsFixedStopsAtTheStart) {
    BigBankAhead ahead(1);
    const std::string& later = ahead.later;
    ModuleBench& bench = ahead.voices.bench;
    NamedOscillator& osc = ahead.voices.osc;
    constexpr timestamp_t kRun = BigBankAhead::kRun;
    // Asked at voice 0's clock (which stands still while it sleeps).
    const timestamp_t asked = osc.GetClock();
    FileLoader& loader = FileLoader::Of(*osc.AudioMaster());
    const uint64_t answers = loader.Answers();
    osc.value = CString::FromUtf8(later).Str();
    osc.OnValueFromGui(nullptr);
    // The start is fixed where the size is needed, by the file's size. The
    // bank is read before the blocks go on: it is there at its start.
    const auto bytes = static_cast<uint64_t>(std::filesystem::file_size(later));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (loader.Answers() == answers) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loader never read the bank";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double rate = osc.GetSampleRate();
    const timestamp_t fixed = FileStartRule::SizeNeededAt(asked, rate, HostMode::Live, 64);
    const timestamp_t start = FileStartRule::StartAt(asked, bytes, rate, HostMode::Live, 64);
    ASSERT_GT(start, fixed + 1000);
    ASSERT_GT(fixed, kRun);
    const timestamp_t rise = fixed + 500;
    bench.ScriptVoice(1);
    bench.SetAudio(O::PN_GATE, rise, 1.0f);
    bench.Run(start + 2048 - kRun, 64);
    const std::vector<float>& left = bench.Audio(O::PN_LEFT, 1);
    EXPECT_NEAR(left.at(rise + 100), 0.125f, 1e-5f) << "the note did not play the old bank";
    float after = 0.0f;
    for (size_t t = start; t < left.size(); ++t)
        after = std::max(after, std::fabs(left[t]));
    EXPECT_EQ(after, 0.0f) << "the note sounded on after the new bank's start";
}

// A live host: the value names a quieter bank 8 MB bigger, read at once, whose start
// is fixed 0.1 s after the request (the step planned then) and lies 0.04 s
// further. A clone's note struck before that step runs no step of its own:
// the bank is not taken at the planned step, before its start, and a note
// struck between the two plays the old bank.
TEST(SoundfontOscillator, ANoteBeforeTheStartIsFixedRunsNoStepAheadOfItsTime) {
    BigBankAhead ahead(4);
    const std::string& later = ahead.later;
    ModuleBench& bench = ahead.voices.bench;
    NamedOscillator& osc = ahead.voices.osc;
    FileLoader& loader = FileLoader::Of(*osc.AudioMaster());
    const uint64_t answers = loader.Answers();
    const timestamp_t asked = osc.GetClock();
    osc.value = CString::FromUtf8(later).Str();
    osc.OnValueFromGui(nullptr);
    // The bank is read and handed over before any block runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (loader.Answers() == answers) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loader never read the bank";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double rate = osc.GetSampleRate();
    const timestamp_t fixed = FileStartRule::SizeNeededAt(asked, rate, HostMode::Live, 64);
    const timestamp_t start =
        FileStartRule::StartAt(asked, std::filesystem::file_size(later), rate, HostMode::Live, 64);
    ASSERT_GT(start, fixed + 1000);
    bench.ScriptVoice(1);
    bench.SetAudio(O::PN_GATE, asked + 500, 1.0f);
    bench.ScriptVoice(0);
    const timestamp_t between = fixed + 500;
    bench.SetAudio(O::PN_GATE, between, 1.0f);
    bench.Run(start + 2048 - BigBankAhead::kRun, 64);
    EXPECT_NEAR(bench.Audio(O::PN_LEFT, 0).at(between + 100), 0.125f, 1e-5f)
        << "a note before the start played the new bank";
}

// A live host whose disk has not answered the open of the bank the value
// names next: before it comes, the value names the bank that plays again,
// which is on time and ends the other's passage. The notice names the bank
// that was not read, and nothing is said of the one that plays.
TEST(SoundfontOscillator, ABankNotReadInTimeIsTheOneItsNoticeNames) {
    wav_fixture::TempFolder folder;
    const std::string loud = folder.Write("loud.sf2", OscBank().Build());
    const std::string held = folder.Write("held.sf2", OscBank().Build());
    LiveVoices voices(loud);
    ModuleBench& bench = voices.bench;
    NamedOscillator& osc = voices.osc;
    bench.Run(2048, 64);
    voices.SayLiveBetweenBlocks();
    (void)bench.TakeMessageBoxTexts();
    bench.Application().disk->holdOpens = true;
    osc.value = CString::FromUtf8(held).Str();
    osc.OnValueFromGui(nullptr);
    bench.Run(4096, 64);
    const timestamp_t back = osc.GetClock();
    osc.value = CString::FromUtf8(loud).Str();
    osc.OnValueFromGui(nullptr);
    const timestamp_t start =
        FileStartRule::StartAt(back, std::filesystem::file_size(loud), osc.GetSampleRate(), HostMode::Live, 64);
    bench.Run(static_cast<int>(start - back) + 2048, 64);
    const std::vector<std::string> said = bench.TakeMessageBoxTexts();
    bench.Application().disk->holdOpens = false;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("held.sf2 was not read in time to play"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find("loud.sf2"), std::string::npos) << said[0];
}

} // namespace
