// The files and SoundFont banks that a program names, as users meet them:
// packed plug-ins driven through their binary interface by the host of
// tests/e2e/host_rig.h, which answers a chosen process level, paces its
// blocks in real time or renders as fast as it can, idles the plug-in from
// a UI thread, and slows or stalls the reads of chosen files from outside
// the plug-in.
//
// - a live host (levels 2 and 0, paced) never waits for a read: no block
//   over 10 ms, and the new bank or file plays once it is read;
// - a host that never says and renders faster than real time, a host that
//   renders offline with a UI thread idling, a sample-rate change between
//   blocks: every render the same bytes;
// - voices asleep at a change on disk play the file as it now is;
// - a note on a program change's own sample plays the new bank or file;
// - a stalled read offline is said once and bounded;
// - a resume whose changed bank or WAV stalls returns, and the file comes late;
// - a close during a slow read returns at once and opens nothing;
// - one loader thread an instance, whatever its voices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/file_start_rule.h"
#include "modules/players/progress_wait.h"
#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "testing/sf2_fixture.h"
#include "testing/wav_fixture.h"

namespace {

using host_rig::ChangeOnDisk;
using host_rig::Clock;
using host_rig::DiskChange;
using host_rig::HostSettings;
using host_rig::Midi;
using host_rig::ReadRule;
using host_rig::ReadThrottle;
using host_rig::RigHost;
using host_rig::SameBytes;
using host_rig::WriteBytes;

constexpr double kHostRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kOffline = kVstProcessLevelOffline;
const char* const kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
int Blocks(double seconds) { return static_cast<int>(std::ceil(seconds * kHostRate / kBlock)); }

// ---- the files -----------------------------------------------------------------------

// A mono 16-bit WAV at the host's rate: `seconds` of one sample value, then
// `silence` seconds of zeros.
std::vector<uint8_t> LevelWav(int16_t level, double seconds, double silence = 0.0) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kHostRate), level);
    samples.resize(samples.size() + static_cast<size_t>(silence * kHostRate), 0);
    return wav_fixture::Wav(wav_fixture::Fmt(1, 1, 48000, 16), wav_fixture::Pcm16(samples));
}

// What one Wave Player voice plays of a sample value (5 V full scale).
double WaveLevel(int16_t level) { return level / 32768.0 * 0.5; }

// The test bank, and the same at a quarter of its level with `padding`
// silent sample words after its samples (a bigger file, read for longer).
std::vector<uint8_t> LoudBank() { return sf2test::StandardBank().Build(); }
std::vector<uint8_t> QuietBank(size_t padding) {
    sf2test::Bank quiet = sf2test::StandardBank();
    for (int16_t& s : quiet.samples)
        s = static_cast<int16_t>(s / 4);
    quiet.samples.insert(quiet.samples.end(), padding, 0);
    return quiet.Build();
}

// A Wave Player whose file follows the program (one file a program), gated
// by the host's notes on `voices` voices.
std::string WavePrograms(const std::string& name, const std::vector<std::string>& files, int voices) {
    std::vector<std::string> arguments{"--wave-player", files.front()};
    for (const std::string& f : files) {
        arguments.push_back("--program-file");
        arguments.push_back(f);
    }
    arguments.push_back("--polyphony");
    arguments.push_back(std::to_string(voices));
    std::string error;
    const std::string plugin = PackProject(name, arguments, error);
    EXPECT_FALSE(plugin.empty()) << error;
    return plugin;
}

// A SoundFont player whose bank follows the program (one bank a program).
std::string BankPrograms(const std::string& name, const std::vector<std::string>& banks) {
    std::vector<std::string> arguments{"--soundfont-player", banks.front()};
    for (const std::string& b : banks) {
        arguments.push_back("--program-bank");
        arguments.push_back(b);
    }
    arguments.push_back("--polyphony");
    arguments.push_back("8");
    std::string error;
    const std::string plugin = PackProject(name, arguments, error);
    EXPECT_FALSE(plugin.empty()) << error;
    return plugin;
}

// The test bank as program 0 and the quiet one (with `padding`) as program
// 1, written as NAME-a.sf2 and NAME-b.sf2; "" when they could not be.
std::string LoudAndQuietBanks(const std::string& name, size_t padding) {
    const std::string a = ScratchPath(name + "-a.sf2");
    const std::string b = ScratchPath(name + "-b.sf2");
    if (!WriteBytes(a, LoudBank()) || !WriteBytes(b, QuietBank(padding)))
        return "";
    return BankPrograms(name + "-bank", {a, b});
}

Midi NoteOn(int key, int velocity = 100, int offset = 0, int channel = 0) {
    return {offset, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)};
}
Midi NoteOff(int key, int offset = 0, int channel = 0) {
    return {offset, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0};
}
// Program changes for the SoundFont player go on the second MIDI channel:
// on its own channel a change also selects that preset of the bank playing.
Midi ProgramChange(int program, int offset = 0, int channel = 0) {
    return {offset, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program), 0};
}

// Mean and peak of the left channel over [start, start + n).
double Mean(const std::vector<float>& x, int64_t start, int64_t n) {
    double sum = 0.0;
    for (int64_t i = start; i < start + n; ++i)
        sum += x[static_cast<size_t>(i)];
    return sum / static_cast<double>(n);
}
double Peak(const std::vector<float>& x, int64_t start, int64_t n) {
    double peak = 0.0;
    for (int64_t i = start; i < start + n; ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(x[static_cast<size_t>(i)])));
    return peak;
}

class HostFilePath : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host_rig::ReadsInterposed()) << "the test's read throttle is not in place"; }
};

// ---- a live host never waits -----------------------------------------------------------

enum class Kind { bank, wav };

// A player's kind, and the level the host answers in its blocks.
struct HostCase {
    const char* name;
    Kind kind;
    int level;
};

class LiveHost : public HostFilePath, public ::testing::WithParamInterface<HostCase> {};

// A host pacing 256-frame blocks in real time, answering 2 or 0, with a UI
// thread idling the plug-in; a program change names FluidR3_GM (148 MB,
// read at 100 MB/s) or a WAV read in about a second. No block takes over
// 10 ms, the old bank or file plays on (every struck block) until the new
// one plays, and the new one plays once read: never in a block that ended
// before its read did, nor before the start rule's sample; and from then on
// never the old one again.
TEST_P(LiveHost, NoBlockWaitsForASlowReadAndTheNewFilePlaysOnceRead) {
    const HostCase& tc = GetParam();
    std::string plugin;
    std::string slowFile;
    uint64_t slowBytes = 0;
    if (tc.kind == Kind::bank) {
        if (!std::filesystem::exists(kFluid))
            GTEST_SKIP() << kFluid << " is not installed (scripts/install-deps installs it)";
        const std::string small = ScratchPath("live-small.sf2");
        ASSERT_TRUE(WriteBytes(small, LoudBank()));
        plugin = BankPrograms("live-bank", {small, kFluid});
        slowFile = "FluidR3_GM.sf2";
        slowBytes = std::filesystem::file_size(kFluid);
    } else {
        const std::string a = ScratchPath("live-a.wav");
        const std::string b = ScratchPath("live-b.wav");
        // Each note's sound ends before the next note (the player plays on
        // after a note ends, to the end of the file). The new file is read
        // in about a second.
        ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 0.03)));
        ASSERT_TRUE(WriteBytes(b, LevelWav(-2000, 0.03)));
        plugin = WavePrograms("live-wav", {a, b}, 1);
        slowFile = "live-b.wav";
        slowBytes = std::filesystem::file_size(b);
    }
    ASSERT_FALSE(plugin.empty());
    const ReadThrottle throttle({.pattern = slowFile, .bytesPerSecond = tc.kind == Kind::bank ? 100e6 : 3e3});
    RigHost host(plugin, {.level = tc.level, .realTime = true, .uiIdleMs = 10, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();

    // Which file a struck block played (a note struck at the start of
    // every 8th block). The bank: the test bank's note (key 40) sounds as it
    // did in block kFirst, FluidR3's piano otherwise. The WAV: the level of
    // the file, played from its start. A host that says real time waits for
    // nothing: the file of the start comes 0.1 s after its first block
    // (where the rule puts it), before block kFirst.
    constexpr int kFirst = 24;
    enum class Heard { old, fresh, silence, other };
    const auto measure = [&](int64_t block) {
        const std::vector<float>& left = host.Output()[0];
        const int64_t at = block * kBlock;
        if (tc.kind == Kind::wav)
            return Mean(left, at + 64, kBlock - 64);
        double difference = 0.0;
        for (int64_t i = 0; i < kBlock; ++i)
            difference = std::max(difference, std::fabs(static_cast<double>(left[static_cast<size_t>(at + i)]) -
                                                        left[static_cast<size_t>(kFirst * kBlock + i)]));
        return difference;
    };
    const auto heard = [&](int64_t block) {
        const double m = measure(block);
        if (tc.kind == Kind::bank) {
            if (m < 1e-6)
                return Heard::old;
            return Rms(host.Output()[0], block * kBlock, kBlock) > 1e-3 ? Heard::fresh : Heard::other;
        }
        if (std::fabs(m - WaveLevel(1000)) < 0.1 * WaveLevel(1000))
            return Heard::old;
        if (std::fabs(m - WaveLevel(-2000)) < 0.1 * WaveLevel(1000))
            return Heard::fresh;
        return Heard::other;
    };
    constexpr int kChange = 40;
    Clock::time_point changedAt;
    int firstFresh = -1;
    const int limit = kChange + Blocks(10.0);
    for (int b = 0; b < limit && (firstFresh < 0 || b < firstFresh + 40); ++b) {
        std::vector<Midi> events;
        if (b % 8 == 0) {
            events.push_back(NoteOff(40));
            events.push_back(NoteOn(40));
        }
        if (b == kChange) {
            changedAt = Clock::now();
            host.SetProgram(1);
        }
        host.Block(events);
        if (b >= kChange && firstFresh < 0 && b % 8 == 0 && heard(b) == Heard::fresh)
            firstFresh = b;
    }
    // No block waits: none in which the thread slept or waited takes 10 ms
    // (a block that only lost the processor on a busy machine may).
    EXPECT_LT(host.LongestWaitingBlock(), 0.010)
        << "block " << host.LongestWaitingBlockAt() << " (the change before block " << kChange << ") waited "
        << host.LongestWaitingBlock() * 1000 << " ms; the longest block took " << host.LongestBlock() * 1000 << " ms";
    ASSERT_GE(firstFresh, 0) << "the new " << (tc.kind == Kind::bank ? "bank" : "file") << " never played (the last "
                             << "struck block: " << measure((host.Frames() / kBlock - 1) / 8 * 8) << ")";
    // The throttle sees the reads it slows (a file mapped into memory it
    // would not).
    EXPECT_GT(throttle.BytesRead(), slowBytes / 2) << "the slowed file was not read through the throttle";
    // The old one up to the new one's coming, while the change is pending
    // too; the new one from there.
    for (int b = kFirst; b < firstFresh; b += 8)
        EXPECT_EQ(heard(b), Heard::old) << "block " << b << " (the change before block " << kChange
                                        << ", the new one first in block " << firstFresh << "): " << measure(b);
    for (int b = firstFresh; b < static_cast<int>(host.BlockTimes().size()); b += 8)
        EXPECT_EQ(heard(b), Heard::fresh) << "block " << b << ", after the new one played: " << measure(b);
    // Once read, and no earlier: the block that first played it ended after
    // the last read of the file returned, and its note came at the start
    // rule's sample or later.
    const auto start = static_cast<int64_t>(
        FileStartRule::StartAt(static_cast<timestamp_t>(kChange) * kBlock, slowBytes, kHostRate,
                               tc.level == kVstProcessLevelRealtime ? HostMode::Live : HostMode::Unsaid, kBlock));
    ASSERT_LT(static_cast<size_t>(firstFresh) + 1, host.BlockTimes().size());
    EXPECT_GT(host.BlockTimes()[static_cast<size_t>(firstFresh) + 1], throttle.LastRead())
        << "the new one played in a block that ended before its read did";
    EXPECT_GE(int64_t{firstFresh} * kBlock, start) << "the new one played before the start rule's sample";
    RecordProperty("played_after_read_s",
                   std::to_string(Seconds(host.BlockTimes()[static_cast<size_t>(firstFresh)] - throttle.LastRead())));
    RecordProperty("played_after_change_s",
                   std::to_string(Seconds(host.BlockTimes()[static_cast<size_t>(firstFresh)] - changedAt)));
    RecordProperty("longest_block_ms", std::to_string(host.LongestBlock() * 1000));
}

INSTANTIATE_TEST_SUITE_P(Levels, LiveHost,
                         ::testing::Values(HostCase{"FluidR3AtLevel2", Kind::bank, kVstProcessLevelRealtime},
                                           HostCase{"FluidR3AtLevel0", Kind::bank, kVstProcessLevelUnknown},
                                           HostCase{"WavAtLevel2", Kind::wav, kVstProcessLevelRealtime},
                                           HostCase{"WavAtLevel0", Kind::wav, kVstProcessLevelUnknown}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- renders that repeat ---------------------------------------------------------------

struct RepeatCase {
    const char* name;
    Kind kind;
    int uiIdleMs;
};

class FasterThanRealTime : public HostFilePath, public ::testing::WithParamInterface<RepeatCase> {};

// A host that never says how it renders (answers 0) and renders as fast as
// it can, programs alternating (the second program's file read slowly,
// 0.1 s a read), a note 230 blocks after each change (past the new file's
// start: 1.05 s and 5 blocks later, FileStartRule): every note plays the
// program's file, and three renders are the same bytes, with a UI thread
// idling every 5 ms or without one.
TEST_P(FasterThanRealTime, EveryRenderIsTheSameAndEveryNotePlays) {
    const RepeatCase& tc = GetParam();
    std::string plugin;
    std::string slowName;
    int channel = 0;
    if (tc.kind == Kind::wav) {
        const std::string a = ScratchPath("fast-a.wav");
        const std::string b = ScratchPath("fast-b.wav");
        ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 0.02)));
        ASSERT_TRUE(WriteBytes(b, LevelWav(-2000, 0.02, 0.08)));
        plugin = WavePrograms("fast-wav", {a, b}, 8);
        slowName = "fast-b.wav";
    } else {
        const std::string a = ScratchPath("fast-a.sf2");
        const std::string b = ScratchPath("fast-b.sf2");
        ASSERT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, QuietBank(4000)));
        plugin = BankPrograms("fast-bank", {a, b});
        slowName = "fast-b.sf2";
        channel = 1;
    }
    ASSERT_FALSE(plugin.empty());
    constexpr int kChanges = 10;
    constexpr int kApart = 240;
    const int blocks = 10 + kChanges * kApart + 10;
    std::vector<std::vector<std::vector<float>>> renders;
    for (int run = 0; run < 3; ++run) {
        const ReadThrottle throttle({.pattern = slowName, .bytesPerSecond = tc.kind == Kind::wav ? 100e3 : 80e3});
        RigHost host(plugin, {.level = kVstProcessLevelUnknown, .uiIdleMs = tc.uiIdleMs, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        host.Resume();
        for (int b = 0; b < blocks; ++b) {
            std::vector<Midi> events;
            if (b == 2)
                events.push_back(NoteOn(40));
            if (b == 4)
                events.push_back(NoteOff(40));
            const int k = (b - 10) / kApart;
            if (b >= 10 && k < kChanges && (b - 10) % kApart == 0)
                events.push_back(ProgramChange(1 - k % 2, 0, channel));
            if (b >= 10 && k < kChanges && (b - 10) % kApart == 230)
                events.push_back(NoteOn(40 + k % 8));
            if (b >= 10 && k < kChanges && (b - 10) % kApart == 235)
                events.push_back(NoteOff(40 + k % 8));
            host.Block(events);
        }
        renders.push_back(host.Output());
    }
    const std::vector<float>& left = renders[0][0];
    const double loud = Peak(left, 2 * kBlock, 2 * kBlock);
    ASSERT_GT(loud, 0.005) << "the first note is silent";
    // Notes on the second program play at a quarter of the level (the bank)
    // or at minus twice it (the file).
    int silent = 0;
    for (int k = 0; k < kChanges; ++k) {
        const int64_t at = (10 + k * kApart + 230) * kBlock;
        const bool second = k % 2 == 0;
        if (tc.kind == Kind::wav) {
            const double level = Mean(left, at + 64, 512);
            const double expected = WaveLevel(second ? -2000 : 1000);
            silent += std::fabs(level) < 1e-4;
            EXPECT_NEAR(level, expected, 0.1 * WaveLevel(1000)) << "note " << k;
        } else {
            const double peak = Peak(left, at, kBlock);
            silent += peak < 1e-4;
            EXPECT_NEAR(peak, second ? loud / 4 : loud, loud / 10) << "note " << k;
        }
    }
    EXPECT_EQ(silent, 0) << silent << " of " << kChanges << " notes silent";
    for (size_t run = 1; run < renders.size(); ++run)
        EXPECT_TRUE(SameBytes(renders[run], renders[0])) << "render " << run << " differs from the first";
}

INSTANTIATE_TEST_SUITE_P(Players, FasterThanRealTime,
                         ::testing::Values(RepeatCase{"EightVoiceWav", Kind::wav, 0},
                                           RepeatCase{"EightVoiceWavWithUiThread", Kind::wav, 5},
                                           RepeatCase{"Bank", Kind::bank, 0},
                                           RepeatCase{"BankWithUiThread", Kind::bank, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- exports one after another in one instance ------------------------------------------

// A host that never says how it renders, as Ardour exports: one instance
// renders the same 8 s four times as fast as it can (program changes 0, 1,
// 0, 1 at 0, 1.95, 3.95 and 5.95 s on the notes' channel, between TimGM6mb
// and FluidR3_GM; a note every 0.25 s), idling 0.5 s at the pace of the
// audio between the renders while a UI thread idles. Each render after the
// first starts from what the one before left playing; from the sample where
// its first program change has taken effect (TimGM6mb 0.13 s in) every one
// is the same.
TEST_F(HostFilePath, ExportsOneAfterAnotherAreTheSameOnceTheFirstChangeIsTaken) {
    if (!std::filesystem::exists(kFluid) || !std::filesystem::exists(kTim))
        GTEST_SKIP() << "Debian's SoundFonts are missing (./scripts/install-deps)";
    const std::string plugin = BankPrograms("exports-bank", {kTim, kFluid});
    ASSERT_FALSE(plugin.empty());
    constexpr int kFrames = 1024;
    const int exportBlocks = static_cast<int>(8.0 * kHostRate / kFrames);
    RigHost host(plugin,
                 {.level = kVstProcessLevelUnknown, .uiIdleMs = 5, .sampleRate = kHostRate, .blockSize = kFrames});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    std::vector<int64_t> starts;
    double slowest = 1e9; // the lowest speed of an export, in times real time
    for (int e = 0; e < 4; ++e) {
        starts.push_back(host.Frames());
        const Clock::time_point began = Clock::now();
        for (int b = 0; b < exportBlocks; ++b) {
            const int64_t from = static_cast<int64_t>(b) * kFrames;
            std::vector<Midi> events;
            for (int64_t f = from; f < from + kFrames; ++f) {
                const int offset = static_cast<int>(f - from);
                const int64_t quarter = static_cast<int64_t>(kHostRate / 4);
                if (f == 0)
                    events.push_back(ProgramChange(0, offset));
                for (int k = 1; k < 4; ++k) {
                    if (f == static_cast<int64_t>((2.0 * k - 0.05) * kHostRate))
                        events.push_back(ProgramChange(k % 2, offset));
                }
                if (f % quarter == static_cast<int64_t>(0.2 * kHostRate))
                    events.push_back(NoteOff(48 + static_cast<int>((f / quarter * 5) % 12), offset));
                if (f % quarter == 0)
                    events.push_back(NoteOn(48 + static_cast<int>((f / quarter * 5) % 12), 100, offset));
            }
            host.Block(events);
        }
        slowest = std::min(slowest, 8.0 / Seconds(Clock::now() - began));
        for (int b = 0; b < Blocks(0.5) / 4; ++b) {
            host.Block();
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(1e6 * kFrames / kHostRate)));
        }
    }
    // The host's pace rule promises these waits to a host that renders at
    // 2 times real time or more; a machine too busy to render this fast
    // (a sanitizer build beside other work) is not such a host.
    if (slowest < 2.5)
        GTEST_SKIP() << "an export ran at " << slowest << " times real time, slower than the renders the rule waits in";
    const std::vector<float>& left = host.Output()[0];
    const auto from = static_cast<int64_t>(0.13 * kHostRate) + 1;
    const int64_t length = exportBlocks * kFrames - from;
    ASSERT_GT(Peak(left, starts[1] + from, length), 0.01) << "the second export is silent";
    for (size_t e = 2; e < starts.size(); ++e) {
        int64_t first = -1;
        double worst = 0.0;
        for (int64_t i = 0; i < length; ++i) {
            const double d = std::fabs(left[static_cast<size_t>(starts[e] + from + i)] -
                                       left[static_cast<size_t>(starts[1] + from + i)]);
            if (d > 0.0 && first < 0)
                first = from + i;
            worst = std::max(worst, d);
        }
        EXPECT_EQ(first, -1) << "export " << e + 1 << " differs from the second from "
                             << static_cast<double>(first) / kHostRate << " s, by up to " << worst;
    }
}

// ---- voices that a bank change stops ---------------------------------------------------------

// Offline, twenty program changes each name the other bank while a note is
// held: the new bank stops that note at its start, before its note-off.
// Then a chord of eight notes on the first bank plays as on an instance
// that never changed: every voice a change stopped is free again (before,
// each such stop kept its voice busy for good, and the chord lost notes).
TEST_F(HostFilePath, NotesThatABankChangeStopsGiveTheirVoicesBack) {
    const std::string plugin = LoudAndQuietBanks("voices", 0);
    ASSERT_FALSE(plugin.empty());
    constexpr int kChanges = 20;
    const auto chord = [&](bool changes) {
        RigHost host(plugin, {.level = kOffline, .sampleRate = kHostRate});
        EXPECT_TRUE(host.Loaded()) << host.Error();
        if (!host.Loaded())
            return std::vector<float>{};
        host.Resume();
        for (int i = 0; changes && i < kChanges; ++i) {
            const int key = 48 + i % 12;
            host.Block({NoteOn(key, 50)});
            host.Block({ProgramChange(i % 2 == 0 ? 1 : 0, 10, 1)});
            host.Block({NoteOff(key)});
            for (int k = 0; k < 10; ++k)
                host.Block();
        }
        std::vector<Midi> notes;
        for (int key = 48; key < 56; ++key)
            notes.push_back(NoteOn(key, 50));
        const auto start = static_cast<size_t>(host.Frames());
        host.Block(notes);
        for (int k = 0; k < 10; ++k)
            host.Block();
        const std::vector<float>& left = host.Output()[0];
        return std::vector<float>(left.begin() + static_cast<std::ptrdiff_t>(start), left.end());
    };
    const std::vector<float> changed = chord(true);
    const std::vector<float> fresh = chord(false);
    ASSERT_EQ(changed.size(), fresh.size());
    const auto n = static_cast<int64_t>(fresh.size());
    ASSERT_GT(Rms(fresh, 0, n), 0.005) << "the chord is silent";
    EXPECT_NEAR(Rms(changed, 0, n), Rms(fresh, 0, n), 0.01 * Rms(fresh, 0, n))
        << "after the changes the chord plays at " << Rms(changed, 0, n) << ", on a fresh instance at "
        << Rms(fresh, 0, n);
}

// Offline, a chord of 24 notes held on the eight voices of a SoundFont
// player (the notes after the eighth take voices from the others: every
// voice holds one, voice 0 included), then a program change to
// another bank mid-block while they are held: every voice stops at the new
// bank's start (offline, the change's sample), none plays on, where the same
// chord without the change sounds on.
TEST_F(HostFilePath, ANewBankStopsTheNoteOfEveryVoice) {
    const std::string plugin = LoudAndQuietBanks("every-voice", 0);
    ASSERT_FALSE(plugin.empty());
    constexpr int kChangeBlock = 8;
    constexpr int kOffset = 10;
    const auto held = [&](bool change) {
        RigHost host(plugin, {.level = kOffline, .sampleRate = kHostRate});
        EXPECT_TRUE(host.Loaded()) << host.Error();
        if (!host.Loaded())
            return std::vector<float>{};
        host.Resume();
        std::vector<Midi> chord;
        for (int key = 48; key < 72; ++key)
            chord.push_back(NoteOn(key, 50)); // the looped sample: held, it sounds on
        host.Block(chord);
        for (int b = 1; b < kChangeBlock + 8; ++b)
            host.Block(change && b == kChangeBlock ? std::vector<Midi>{ProgramChange(1, kOffset, 1)}
                                                   : std::vector<Midi>{});
        return host.Output()[0];
    };
    const std::vector<float> changed = held(true);
    const std::vector<float> kept = held(false);
    ASSERT_EQ(changed.size(), kept.size());
    const int64_t start = kChangeBlock * kBlock + kOffset;
    const auto rest = static_cast<int64_t>(kept.size()) - start;
    ASSERT_GT(Peak(kept, start + rest - kBlock, kBlock), 0.01) << "the chord does not sound on";
    EXPECT_GT(Peak(changed, start - kBlock, kBlock), 0.01) << "the chord is silent before the change";
    EXPECT_EQ(FirstDifference(changed, kept, 0), start) << "the chord changed elsewhere than at the new bank's start";
    // (A held note that lost its voice to a later one takes a voice the stop
    // freed back a little later, on the new bank.)
    EXPECT_EQ(Peak(changed, start, kBlock), 0.0) << "a note plays on past the new bank's start";
}

// ---- the notes a new bank or file stops --------------------------------------------------

// Holds a host that never waits (level 2, paced) until the loader has read
// the file of `bytes` that the throttle watches (all but the headers a load
// skips), and for a second more, in which the loader hands it over: the file
// is then on time for its start, however busy the machine.
void AwaitRead(const ReadThrottle& reads, uint64_t bytes) {
    constexpr uint64_t kSkipped = 64 * 1024;
    const Clock::time_point asked = Clock::now();
    while (reads.BytesRead() + kSkipped < bytes) {
        ASSERT_LT(Seconds(Clock::now() - asked), 60.0) << "the file was never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// TimGM6mb (which a host that says real time takes where the rule puts it:
// its render lets it come first, the blocks up to there silent), then a
// MIDI program change a block and 10 samples later naming FluidR3_GM,
// which starts where the rule puts it (0.84 s later in a host that says
// real time, 1.79 s and 4 blocks in one that never says); a note every 20
// blocks, held 60. Every note struck before that sample, before or after
// the start was fixed (0.1 s or 1.05 s and 4 blocks after the change),
// stops there, whichever
// voice holds it: the render equals an offline one whose change sits at
// that sample, but for the samples from there to the end of its block,
// where the offline render takes the bank and stops the notes. A host that
// never says, rendering as fast as it can (it waits for the read), and one
// that says real time, paced, whose bank is read before the start's block
// (it never waits: a late bank would start late).
TEST_F(HostFilePath, NotesStruckBeforeANewBankStartsStopThereAsOfflineWithTheChangeThere) {
    if (!std::filesystem::exists(kFluid) || !std::filesystem::exists(kTim))
        GTEST_SKIP() << "Debian's SoundFonts are missing (./scripts/install-deps)";
    const std::string plugin = BankPrograms("stops-bank", {kTim, kFluid});
    ASSERT_FALSE(plugin.empty());
    const auto fluidBytes = static_cast<uint64_t>(std::filesystem::file_size(kFluid));
    const auto timBytes = static_cast<uint64_t>(std::filesystem::file_size(kTim));
    // The blocks before the notes: in a host that says real time, up to
    // the first bank's start (none where the first block waits for it).
    int warmBlocks = 0;
    constexpr int kNoteBlocks = 400;
    const auto render = [&](const HostSettings& settings, int64_t changeAt, int64_t start) {
        const int kBlocks = warmBlocks + kNoteBlocks;
        const int64_t startBlock = start / kBlock;
        const ReadThrottle reads({.pattern = ".sf2"});
        RigHost host(plugin, settings);
        if (!host.Loaded()) {
            ADD_FAILURE() << host.Error();
            return std::vector<std::vector<float>>{};
        }
        host.Resume();
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<Midi> events;
            const int n = b - warmBlocks; // the notes' block
            if (n >= 0 && n % 20 == 0)
                events.push_back(NoteOn(48 + (n / 20 * 5) % 12, 100));
            if (n >= 0 && n % 20 == 0 && n >= 60)
                events.push_back(NoteOff(48 + ((n - 60) / 20 * 5) % 12));
            if (b == changeAt / kBlock)
                events.push_back(ProgramChange(1, static_cast<int>(changeAt % kBlock), 1));
            std::stable_sort(events.begin(), events.end(),
                             [](const Midi& x, const Midi& y) { return x.offset < y.offset; });
            // Paced in real time, the host never waits: each bank is read
            // before its start's block comes. The pace starts again after
            // the hold for the first bank: a host catching up on it would
            // hand over the change's next 0.1 s at once, before the loader
            // could say the new bank's size, and the bank would come late.
            if (settings.realTime && warmBlocks > 0 && b == warmBlocks - 1) {
                AwaitRead(reads, timBytes);
                host.SetRealTime(true);
            }
            if (settings.realTime && b == startBlock)
                AwaitRead(reads, timBytes + fluidBytes);
            host.Block(events);
        }
        return host.Output();
    };
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "level 2, paced in real time" : "level 0, as fast as it can");
        warmBlocks =
            paced
                ? static_cast<int>(FileStartRule::StartAt(0, timBytes, kHostRate, HostMode::Live, kBlock) / kBlock) + 1
                : 0;
        const int64_t change = int64_t{warmBlocks} * kBlock + kBlock + 10;
        const int64_t start = static_cast<int64_t>(
            FileStartRule::StartAt(change, fluidBytes, kHostRate, paced ? HostMode::Live : HostMode::Unsaid, kBlock));
        const auto offline = render({.level = kOffline, .sampleRate = kHostRate}, start, start);
        ASSERT_FALSE(offline.empty());
        ASSERT_GT(Peak(offline[0], start, (warmBlocks + kNoteBlocks) * kBlock - start), 0.01) << "FluidR3_GM is silent";
        const int64_t startBlockEnd = (start / kBlock + 1) * kBlock;
        const auto played = render({.level = paced ? kVstProcessLevelRealtime : kVstProcessLevelUnknown,
                                    .realTime = paced,
                                    .sampleRate = kHostRate},
                                   change, start);
        ASSERT_FALSE(played.empty());
        for (size_t c = 0; c < played.size(); ++c) {
            int64_t first = -1;
            int64_t differing = 0;
            for (int64_t i = 0; i < static_cast<int64_t>(played[c].size()); ++i) {
                if (i >= start && i < startBlockEnd)
                    continue;
                if (played[c][static_cast<size_t>(i)] != offline[c][static_cast<size_t>(i)]) {
                    differing++;
                    first = first < 0 ? i : first;
                }
            }
            EXPECT_EQ(differing, 0) << "channel " << c << ": " << differing << " samples differ from the offline "
                                    << "render, the first at " << first << " (the start at " << start << ")";
        }
    }
}

struct SwitchCase {
    const char* name;
    int level;
    bool realTime;
    bool noteFirst;     // a chord of three struck in the first block, the change after it; else the change, then a note
    bool suspendResume; // a suspend and a resume right after the change
};

class TheFirstFileSwitch : public HostFilePath, public ::testing::WithParamInterface<SwitchCase> {};

// A 4-voice Wave Player whose program names its file: the first switch
// after the instance opens, where the host does not render offline (the new
// file starts where FileStartRule puts it: 0.1 s and its size at 200 MB/s
// after the change in a host that says real time, 1.05 s and 5 blocks in
// one that never says). Notes
// struck before that start, before the change (a chord, on three voices) or
// after it (the change before the first block, where the file read for the
// start has not played yet; and with a suspend and resume after it), play
// the old file, held, until the new file starts, and stop there: they never
// play the new file.
TEST_P(TheFirstFileSwitch, ANoteBeforeTheStartPlaysTheOldFileAndStopsThere) {
    const SwitchCase& tc = GetParam();
    const std::string a = ScratchPath("first-switch-a.wav");
    const std::string b = ScratchPath("first-switch-b.wav");
    ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 3.0)) && WriteBytes(b, LevelWav(-2000, 1.0)));
    const std::string plugin = WavePrograms("first-switch", {a, b}, 4);
    ASSERT_FALSE(plugin.empty());
    const auto bBytes = static_cast<uint64_t>(std::filesystem::file_size(b));
    const ReadThrottle reads({.pattern = "first-switch-b.wav"});
    RigHost host(plugin, {.level = tc.level, .realTime = tc.realTime, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    // A host that says real time waits for nothing: the file of the start
    // comes 0.1 s after its first block (where the rule puts it), before
    // any note.
    if (tc.level == kVstProcessLevelRealtime) {
        for (int b = 0; b < Blocks(1.0); ++b)
            host.Block();
    }
    const std::vector<Midi> struck =
        tc.noteFirst ? std::vector<Midi>{NoteOn(60), NoteOn(64), NoteOn(67)} : std::vector<Midi>{NoteOn(60)};
    if (tc.noteFirst)
        host.Block(struck);
    const int64_t change = host.Frames();
    host.SetProgram(1);
    if (tc.suspendResume) {
        host.Suspend();
        host.Resume();
    }
    const int64_t start = static_cast<int64_t>(FileStartRule::StartAt(
        change, bBytes, kHostRate, tc.level == kVstProcessLevelRealtime ? HostMode::Live : HostMode::Unsaid, kBlock));
    const int64_t note = tc.noteFirst ? change - kBlock : change + kBlock;
    constexpr int kHeld = 80;
    while (host.Frames() < std::max(note + kHeld * kBlock, start + 20 * kBlock)) {
        // Paced in real time, the host never waits: the file is read before
        // the start's block comes.
        if (tc.realTime && host.Frames() <= start && host.Frames() + kBlock > start)
            AwaitRead(reads, bBytes);
        host.Block(host.Frames() == note ? struck : std::vector<Midi>{});
    }
    const std::vector<float>& left = host.Output()[0];
    const int64_t sounding = start - note - 64;
    const double held = static_cast<double>(struck.size()) * WaveLevel(1000);
    EXPECT_NEAR(Mean(left, note + 64, sounding), held, 0.05 * held)
        << "the notes before the new file's start: " << Peak(left, note + 64, sounding) << " at most";
    const int64_t after = host.Frames() - start;
    EXPECT_LT(Peak(left, start, after), 1e-4) << "the held notes after the new file's start (at their level "
                                              << Mean(left, start, after) / WaveLevel(1000) << " of the old file's)";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TheFirstFileSwitch,
    ::testing::Values(SwitchCase{"ChangeFirstLevel0Fast", kVstProcessLevelUnknown, false, false, false},
                      SwitchCase{"ChangeFirstLevel2Paced", kVstProcessLevelRealtime, true, false, false},
                      SwitchCase{"ChangeSuspendResumeLevel0Fast", kVstProcessLevelUnknown, false, false, true},
                      SwitchCase{"NoteFirstLevel0Fast", kVstProcessLevelUnknown, false, true, false},
                      SwitchCase{"NoteFirstLevel2Paced", kVstProcessLevelRealtime, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });
// (Not a host that says real time with a suspend and resume before its
// first block: it waits for nothing, so the file of the start, which no
// block took, is never played once the change supersedes it.)

// ---- voices asleep at a change on disk -----------------------------------------------------

struct DiskCase {
    const char* name;
    DiskChange change;
    bool offline;
};

class SleepingVoices : public HostFilePath, public ::testing::WithParamInterface<DiskCase> {};

// An 8-voice Wave Player: eight notes play the file (0.3 s of one level)
// on every voice, the voices fall asleep, the file changes on disk
// (renamed over, rewritten in place at its size with its times kept, or cut
// to its first 0.05 s), the program goes away and back, and eight notes
// again: every voice plays the file as it is now (the new level; or nothing
// past the 0.05 s left), offline and in a live host (level 2, paced).
TEST_P(SleepingVoices, EveryVoicePlaysTheFileAsItIsOnDiskAfterItIsNamedAgain) {
    const DiskCase& tc = GetParam();
    const std::string a = ScratchPath(std::string("sleep-a-") + tc.name + ".wav");
    const std::string b = ScratchPath(std::string("sleep-b-") + tc.name + ".wav");
    const std::vector<uint8_t> oldBytes = LevelWav(1000, 0.3);
    const std::vector<uint8_t> newBytes = LevelWav(-2000, 0.3);
    ASSERT_TRUE(WriteBytes(a, oldBytes) && WriteBytes(b, LevelWav(300, 0.3)));
    const std::string plugin = WavePrograms(std::string("sleep-") + tc.name, {a, b}, 8);
    ASSERT_FALSE(plugin.empty());
    RigHost host(plugin, {.level = tc.offline ? kOffline : kVstProcessLevelRealtime,
                          .realTime = !tc.offline,
                          .uiIdleMs = 10,
                          .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    // A live host waits for nothing: its first blocks play before the file
    // comes (0.1 s after the first block, where the rule puts it).
    if (!tc.offline) {
        for (int i = 0; i < Blocks(1.0); ++i)
            host.Block();
    }
    const auto eightNotes = [&](bool on) {
        std::vector<Midi> events;
        for (int key = 60; key < 68; ++key)
            events.push_back(on ? NoteOn(key) : NoteOff(key));
        return events;
    };
    const auto play = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
            host.Block();
    };
    const int64_t firstNotes = host.Frames();
    host.Block(eightNotes(true));
    play(Blocks(0.1));
    host.Block(eightNotes(false));
    play(Blocks(0.4)); // the file ends at 0.3 s: every voice asleep
    const std::vector<float>& left = host.Output()[0];
    ASSERT_NEAR(Mean(left, firstNotes + 2400, 4800), 8 * WaveLevel(1000), 0.02) << "eight voices on the old file";

    ASSERT_EQ(newBytes.size(), oldBytes.size());
    // Truncated: the header and the first 0.05 s of samples are left.
    ASSERT_TRUE(ChangeOnDisk(a, tc.change, newBytes, oldBytes.size() - static_cast<size_t>(0.25 * kHostRate) * 2));
    host.SetProgram(1);
    play(Blocks(0.2));
    host.SetProgram(0);
    play(Blocks(0.3));

    const int64_t notes = host.Frames();
    host.Block(eightNotes(true));
    play(Blocks(0.1));
    host.Block(eightNotes(false));
    play(Blocks(0.4));
    const std::vector<float>& out = host.Output()[0];
    if (tc.change == DiskChange::truncated) {
        // What is left is 0.05 s long: nothing sounds after it.
        EXPECT_LT(Peak(out, notes + 4800, 7200), 1e-4) << "a voice played the old file to its old end";
    } else {
        const double level = Mean(out, notes + 2400, 4800);
        EXPECT_NEAR(level, 8 * WaveLevel(-2000), 0.25 * std::fabs(WaveLevel(-2000)))
            << "the eight voices' sum: " << (8 * WaveLevel(-2000) - level) / (WaveLevel(-2000) - WaveLevel(1000))
            << " of them played the old file";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SleepingVoices,
                         ::testing::Values(DiskCase{"RenamedOverOffline", DiskChange::renamedOver, true},
                                           DiskCase{"RewrittenTimesKeptOffline", DiskChange::rewrittenTimesKept, true},
                                           DiskCase{"TruncatedOffline", DiskChange::truncated, true},
                                           DiskCase{"RenamedOverLive", DiskChange::renamedOver, false},
                                           DiskCase{"RewrittenTimesKeptLive", DiskChange::rewrittenTimesKept, false},
                                           DiskCase{"TruncatedLive", DiskChange::truncated, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a sample-rate change between blocks --------------------------------------------------

struct RateCase {
    const char* name;
    int level;
    bool realTime;
    bool timBank; // the second program names TimGM6mb, else a small bank
};

class RateChange : public HostFilePath, public ::testing::WithParamInterface<RateCase> {};

// A SoundFont player whose bank follows the program, a UI thread idling it;
// a life: notes, a program change to the other bank (by the host or by
// MIDI), a suspend, a new sample rate and a resume (around the change or
// some blocks after it), the program back and the same again. Each life,
// played twice, gives one output (at level 0 and offline as fast as the
// host can, at level 2 paced in real time).
TEST_P(RateChange, EveryLifeGivesOneOutput) {
    const RateCase& tc = GetParam();
    const std::string a = ScratchPath("rate-a.sf2");
    std::string b = ScratchPath("rate-b.sf2");
    ASSERT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, QuietBank(100000)));
    if (tc.timBank) {
        if (!std::filesystem::exists(kTim))
            GTEST_SKIP() << kTim << " is not installed (scripts/install-deps installs it)";
        b = kTim;
    }
    const std::string plugin = BankPrograms(tc.timBank ? "rate-tim" : "rate-small", {a, b});
    ASSERT_FALSE(plugin.empty());
    constexpr int kBlocks = 64;
    constexpr int kChanges[] = {8, 36};
    // A life: the program changes by the host (between blocks) or by MIDI
    // (in the block, on the second channel); the rate changes `k` blocks
    // later, or (k < 0) the program changes while the engine is suspended
    // for the rate change.
    struct Life {
        bool midi;
        int k;
    };
    // Read slowly (0.1 s for the small bank) where the host waits for it;
    // in time for the start rule's sample where it does not (paced at level 2).
    const ReadRule slow{.pattern = tc.timBank ? "TimGM6mb.sf2" : "rate-b.sf2",
                        .bytesPerSecond = tc.realTime ? 0.0 : (tc.timBank ? 30e6 : 2e6)};
    const auto live = [&](const Life& l) {
        const ReadThrottle throttle(slow);
        RigHost host(plugin, {.level = tc.level, .realTime = tc.realTime, .uiIdleMs = 5, .sampleRate = kHostRate});
        EXPECT_TRUE(host.Loaded()) << host.Error();
        if (!host.Loaded())
            return std::vector<std::vector<float>>{};
        host.Resume();
        for (int block = 0; block < kBlocks; ++block) {
            std::vector<Midi> events;
            for (const int change : kChanges) {
                const int program = change == kChanges[0] ? 1 : 0;
                if (block == change && l.k >= 0) {
                    if (l.midi)
                        events.push_back(ProgramChange(program, 100, 1));
                    else
                        host.SetProgram(program);
                }
                if (block == change + std::max(l.k, 0)) {
                    host.Suspend();
                    if (l.k < 0)
                        host.SetProgram(program);
                    host.SetSampleRate(host.SampleRate() == 48000.0 ? 44100.0 : 48000.0);
                    host.Resume();
                }
            }
            if (block % 16 == 0) {
                events.push_back(NoteOn(60, 50, 10));
                events.push_back(NoteOn(40, 100, 10));
            }
            if (block % 16 == 10) {
                events.push_back(NoteOff(60));
                events.push_back(NoteOff(40));
            }
            std::stable_sort(events.begin(), events.end(),
                             [](const Midi& x, const Midi& y) { return x.offset < y.offset; });
            host.Block(events);
        }
        return host.Output();
    };
    const Life lives[] = {{false, -1}, {false, 0}, {false, 1}, {true, 1}, {true, 6}};
    int differing = 0;
    for (const Life& l : lives) {
        const auto first = live(l);
        const auto second = live(l);
        ASSERT_FALSE(first.empty());
        const std::string what = std::string(l.midi ? "a MIDI" : "a host") + " program change, the rate change " +
                                 (l.k < 0 ? "around it" : std::to_string(l.k) + " blocks after it");
        EXPECT_GT(Peak(first[0], 0, kBlocks * kBlock), 0.005) << what << ": silent";
        differing += !SameBytes(first, second);
        EXPECT_TRUE(SameBytes(first, second)) << what << ": two outputs";
    }
    EXPECT_EQ(differing, 0) << differing << " of " << std::size(lives) << " lives gave more than one output";
}

INSTANTIATE_TEST_SUITE_P(Levels, RateChange,
                         ::testing::Values(RateCase{"Level0", kVstProcessLevelUnknown, false, false},
                                           RateCase{"Level2Paced", kVstProcessLevelRealtime, true, false},
                                           RateCase{"Offline", kOffline, false, false},
                                           RateCase{"Level0TimGM6mb", kVstProcessLevelUnknown, false, true},
                                           RateCase{"OfflineTimGM6mb", kOffline, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Offline, a UI thread idling every 5 ms, a program change every 37 blocks
// between TimGM6mb and FluidR3_GM (by MIDI, or by the host), notes
// throughout: three renders, the same bytes.
TEST_F(HostFilePath, OfflineWithAnIdlingUiThreadEveryRenderIsTheSame) {
    for (const char* bank : {kTim, kFluid}) {
        if (!std::filesystem::exists(bank))
            GTEST_SKIP() << bank << " is not installed (scripts/install-deps installs it)";
    }
    const std::string plugin = BankPrograms("offline-real-banks", {kTim, kFluid});
    ASSERT_FALSE(plugin.empty());
    constexpr int kBlocks = 37 * 3;
    // The changes by MIDI in the block, or by the host between blocks.
    for (const bool midi : {true, false}) {
        SCOPED_TRACE(midi ? "MIDI program changes" : "the host's program changes");
        std::vector<std::vector<std::vector<float>>> renders;
        for (int run = 0; run < 3; ++run) {
            const ReadThrottle reads({.pattern = "FluidR3_GM.sf2"});
            RigHost host(plugin, {.level = kOffline, .uiIdleMs = 5, .sampleRate = kHostRate});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            for (int b = 0; b < kBlocks; ++b) {
                std::vector<Midi> events;
                if (b % 37 == 0 && b > 0) {
                    if (midi)
                        events.push_back(ProgramChange((b / 37) % 2, 0, 1));
                    else
                        host.SetProgram((b / 37) % 2);
                }
                if (b % 8 == 1)
                    events.push_back(NoteOn(60 + (b / 8) % 5, 90, 17));
                if (b % 8 == 6)
                    events.push_back(NoteOff(60 + (b / 8) % 5, 3));
                host.Block(events);
            }
            renders.push_back(host.Output());
            EXPECT_GT(reads.Opens(), 0) << "FluidR3_GM was not read";
        }
        ASSERT_GT(Peak(renders[0][0], 0, kBlocks * kBlock), 0.005) << "the render is silent";
        for (size_t run = 1; run < renders.size(); ++run)
            EXPECT_TRUE(SameBytes(renders[run], renders[0])) << "render " << run << " differs from the first";
    }
}

// ---- a note on the program change's sample -----------------------------------------------

struct SampleCase {
    const char* name;
    Kind kind;
};

// A plug-in packed as `name` whose program 0 plays STEM-a and program 1
// STEM-b: loud and quiet WAVs (on `voices` voices) or banks. Program 1 names
// its file without the extension when `extension` is false.
struct TwoPrograms {
    std::string plugin; // "" when the files or the plug-in could not be made
    int channel = 0;    // the MIDI channel of its program changes
};
TwoPrograms TwoFilePrograms(Kind kind, const std::string& stem, const std::string& name, int voices = 4,
                            bool extension = true) {
    const bool wav = kind == Kind::wav;
    const std::string suffix = wav ? ".wav" : ".sf2";
    const std::string a = ScratchPath(stem + "-a" + suffix);
    const std::string b = ScratchPath(stem + "-b");
    const bool written = wav ? WriteBytes(a, LevelWav(1000, 1.0)) && WriteBytes(b + suffix, LevelWav(-2000, 1.0))
                             : WriteBytes(a, LoudBank()) && WriteBytes(b + suffix, QuietBank(0));
    if (!written)
        return {};
    const std::string named = extension ? b + suffix : b;
    if (wav)
        return {WavePrograms(name, {a, named}, voices), 0};
    return {BankPrograms(name, {a, named}), 1};
}

class NoteOnTheChange : public HostFilePath, public ::testing::WithParamInterface<SampleCase> {};

// Offline, a MIDI program change and a note at the same sample, in the
// middle of a block: the note plays the new bank or file, as in a render
// where the new program was chosen before the start (not a few samples of
// the old one, then silence).
TEST_P(NoteOnTheChange, TheNotePlaysTheNewBankOrFile) {
    const SampleCase& tc = GetParam();
    const bool wav = tc.kind == Kind::wav;
    const TwoPrograms made = TwoFilePrograms(tc.kind, "same-sample", wav ? "same-sample-wav" : "same-sample-bank");
    const std::string& plugin = made.plugin;
    const int channel = made.channel;
    const int key = wav ? 60 : 55;
    ASSERT_FALSE(plugin.empty());
    constexpr int kChangeBlock = 6;
    constexpr int kOffset = 100;
    // The change and the note; or the note alone, the new program chosen
    // before the start.
    const auto render = [&](bool change) {
        RigHost host(plugin, {.level = kOffline, .uiIdleMs = 5, .sampleRate = kHostRate});
        EXPECT_TRUE(host.Loaded()) << host.Error();
        if (!host.Loaded())
            return std::vector<float>{};
        host.SetProgram(change ? 0 : 1);
        host.Resume();
        for (int b = 0; b < 40; ++b) {
            std::vector<Midi> events;
            if (b == kChangeBlock) {
                if (change)
                    events.push_back(ProgramChange(1, kOffset, channel));
                events.push_back(NoteOn(key, 50, kOffset));
            }
            host.Block(events);
        }
        return host.Output()[0];
    };
    const std::vector<float> changed = render(true);
    const std::vector<float> reference = render(false);
    ASSERT_FALSE(changed.empty() || reference.empty());
    const int64_t at = kChangeBlock * kBlock + kOffset;
    ASSERT_GT(Peak(reference, at, 4000), 0.005) << "the new program's note is silent";
    double worst = 0.0;
    int64_t worstAt = at;
    for (int64_t i = at; i < at + 8000; ++i) {
        const double d = std::fabs(changed[static_cast<size_t>(i)] - reference[static_cast<size_t>(i)]);
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LT(worst, 1e-4) << "sample " << worstAt - at
                           << " after the change: " << changed[static_cast<size_t>(worstAt)]
                           << ", the new program's note plays " << reference[static_cast<size_t>(worstAt)]
                           << " (the note's RMS over its first 8000 samples " << Rms(changed, at, 8000) << ", "
                           << Rms(reference, at, 8000) << " on the new program)";
}

// In the bank's case the player parses the note itself from the MIDI that
// feeds the patch automator too.
INSTANTIATE_TEST_SUITE_P(Players, NoteOnTheChange,
                         ::testing::Values(SampleCase{"Wav", Kind::wav}, SampleCase{"Bank", Kind::bank}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a stalled read --------------------------------------------------------------------

class StalledRead : public HostFilePath, public ::testing::WithParamInterface<SampleCase> {};

// Offline, a program change names a file whose reads stop (for 20 s, far
// longer than the 2 s without progress that a wait allows); notes every 20
// blocks; a UI thread idles. The render waits once, for the 2 s and not for
// the stall (bounds that a loaded machine keeps: a block under 8 s, the
// render under 14 s); the stall is said once, when the wait
// gives up (a read that never comes before the render ends too), and how
// much of the file was not played once, when the read ends: a read that
// never ends is said by the stall alone.
TEST_P(StalledRead, AStalledReadOfflineIsSaidOnceAndBounded) {
    const SampleCase& tc = GetParam();
    std::string plugin;
    std::string stalled;
    int channel = 0;
    if (tc.kind == Kind::wav) {
        const std::string a = ScratchPath("stalled-a.wav");
        const std::string b = ScratchPath("stalled-b.wav");
        ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 1.0)) && WriteBytes(b, LevelWav(-2000, 1.0)));
        plugin = WavePrograms("stalled-wav", {a, b}, 4);
        stalled = "stalled-b.wav";
    } else {
        const std::string a = ScratchPath("stalled-a.sf2");
        const std::string b = ScratchPath("stalled-b.sf2");
        ASSERT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, QuietBank(0)));
        plugin = BankPrograms("stalled-bank", {a, b});
        stalled = "stalled-b.sf2";
        channel = 1;
    }
    ASSERT_FALSE(plugin.empty());
    // The disk answers before the close, or the render ends first.
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the disk answers" : "the render ends first");
        testing::internal::CaptureStderr();
        double longest = 0.0;
        double total = 0.0;
        {
            ReadThrottle throttle({.pattern = stalled, .stall = std::chrono::milliseconds(20000)});
            RigHost host(plugin, {.level = kOffline, .uiIdleMs = 5, .sampleRate = kHostRate});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            const Clock::time_point start = Clock::now();
            for (int b = 0; b < 300; ++b) {
                std::vector<Midi> events;
                if (b == 10)
                    events.push_back(ProgramChange(1, 0, channel));
                if (b % 20 == 0)
                    events.push_back(NoteOn(55, 50));
                if (b % 20 == 15)
                    events.push_back(NoteOff(55));
                host.Block(events);
            }
            total = Seconds(Clock::now() - start);
            longest = host.LongestBlock();
            // The read goes on; how late it came is said when it comes.
            if (answers) {
                throttle.Release();
                for (int b = 0; b < 100; ++b) {
                    host.Block();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            host.Close();
            throttle.Release();
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_LT(longest, 8.0) << "a block waited " << longest << " s";
        EXPECT_LT(total, 14.0) << "the render took " << total << " s";
        int stalls = 0;
        int lates = 0;
        std::string late;
        for (size_t from = 0; from < messages.size();) {
            const size_t end = std::min(messages.find('\n', from), messages.size());
            const std::string l = messages.substr(from, end - from);
            if (l.find(stalled + " stalled on the disk") != std::string::npos)
                ++stalls;
            if (l.find(stalled + " came late") != std::string::npos) {
                ++lates;
                late = l;
            }
            from = end + 1;
        }
        EXPECT_EQ(stalls, 1) << "messages:\n" << messages;
        // How late, once, when it came; a file that never came is said once,
        // by the stall: nothing more at the suspend.
        EXPECT_EQ(lates, answers ? 1 : 0) << "messages:\n" << messages;
        if (answers) {
            EXPECT_NE(late.find_first_of("0123456789"), std::string::npos) << "no seconds in: " << late;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Players, StalledRead,
                         ::testing::Values(SampleCase{"Bank", Kind::bank}, SampleCase{"Wav", Kind::wav}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a note struck in a block played, around a change from the WAV of
// level 1000 to the one of -2000, or from the test bank (its peak `loud`) to
// the quiet one.
enum class Heard { old, fresh, silence, other };
Heard HeardOf(double level, bool bank, double loud) {
    const double before = bank ? loud : WaveLevel(1000);
    const double after = bank ? loud / 4 : WaveLevel(-2000);
    if (std::fabs(level - before) < std::fabs(before) / 10)
        return Heard::old;
    if (std::fabs(level - after) < std::fabs(after) / 10)
        return Heard::fresh;
    return std::fabs(level) < 1e-4 ? Heard::silence : Heard::other;
}

// Strikes a note a block (`struck`) until the new file sounds (`fresh`),
// then four more: its read ends on the loader thread at a time of its own
// (the bound only ends a test that fails).
void StrikeUntilTheNewOneSounds(const std::function<void()>& struck, const std::function<bool()>& fresh) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (!fresh() && Clock::now() < deadline) {
        struck();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int b = 0; b < 4; ++b)
        struck();
}

class StalledResume : public HostFilePath, public ::testing::WithParamInterface<SampleCase> {};

// A bank or WAV changed on disk while the host suspended is read again
// after the resume, and that read stalls (for 8 s, longer than the 2 s
// without progress that a wait allows). The resume returns without reading
// it (the host's thread reads nothing; the first block asks for it), the
// stall is said, the blocks play the file from before the suspend, and once
// the disk lets go the new one plays from the start of the first block
// after its read, late, which is said once.
TEST_P(StalledResume, AResumeWhoseFileStallsReturnsAndTakesTheFileLate) {
    const SampleCase& tc = GetParam();
    const bool bank = tc.kind == Kind::bank;
    const std::string name = bank ? "resume-held.sf2" : "resume-held.wav";
    const std::string path = ScratchPath(name);
    // A WAV note ends within its block (the player plays on to the file's end
    // after the note's off).
    ASSERT_TRUE(WriteBytes(path, bank ? LoudBank() : LevelWav(1000, 0.004)));
    const std::string plugin =
        bank ? BankPrograms("resume-held-bank", {path}) : WavePrograms("resume-held-wav", {path}, 1);
    ASSERT_FALSE(plugin.empty());
    testing::internal::CaptureStderr();
    // A note struck at the start of each block; what it played: the bank's
    // peak, the WAV's level (within its 192 samples, after the first
    // samples' interpolation).
    std::vector<double> played;
    double loud = 0.0; // the test bank's peak
    const auto heard = [&](double level) { return HeardOf(level, bank, loud); };
    uint64_t readByResume = 0;
    {
        RigHost host(plugin, {.level = kOffline, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        const auto struck = [&] {
            // The WAV's gate falls within the block, so that the next note's
            // rises.
            host.Block(bank ? std::vector<Midi>{NoteOff(40), NoteOn(40)}
                            : std::vector<Midi>{NoteOn(40), NoteOff(40, 200)});
            const int64_t at = host.Frames() - kBlock;
            played.push_back(bank ? Peak(host.Output()[0], at, kBlock) : Mean(host.Output()[0], at + 32, 128));
        };
        host.Resume();
        for (int b = 0; b < 4; ++b)
            struck();
        loud = played.front();
        host.Suspend();
        ASSERT_TRUE(ChangeOnDisk(path, DiskChange::renamedOver, bank ? QuietBank(0) : LevelWav(-2000, 0.004), 0));
        ReadThrottle throttle({.pattern = name, .stall = std::chrono::milliseconds(8000)});
        host.Resume();
        readByResume = throttle.BytesRead() + static_cast<uint64_t>(throttle.Stalled());
        for (int b = 0; b < 4; ++b)
            struck();
        throttle.Release();
        StrikeUntilTheNewOneSounds(struck, [&] { return heard(played.back()) == Heard::fresh; });
        host.Close();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readByResume, 0u) << "the resume read the file";
    ASSERT_GT(std::fabs(played.front()), 0.01) << "the file is silent";
    // The old file until the new one, then the new one: every note sounds,
    // and the file from before the suspend plays after the resume.
    const size_t firstNew = static_cast<size_t>(
        std::find_if(played.begin(), played.end(), [&](double l) { return heard(l) == Heard::fresh; }) -
        played.begin());
    EXPECT_GE(firstNew, 8u) << "the new file played before the disk let go";
    EXPECT_LT(firstNew, played.size()) << "the new file never played";
    bool oldAfterResume = false;
    for (size_t b = 0; b < played.size(); ++b) {
        const Heard h = heard(played[b]);
        const Heard expected = b < firstNew ? Heard::old : Heard::fresh;
        if (h != expected)
            ADD_FAILURE() << "block " << b << " played " << played[b] << (b < firstNew ? ", before" : ", after")
                          << " the new file";
        oldAfterResume = oldAfterResume || (b >= 4 && b < 8 && h == Heard::old);
    }
    EXPECT_TRUE(oldAfterResume) << "the file from before the suspend did not play after the resume";
    int stalls = 0;
    int lates = 0;
    for (size_t at = 0; (at = messages.find(name + " stalled on the disk", at)) != std::string::npos; ++at)
        ++stalls;
    for (size_t at = 0; (at = messages.find(name + " came late", at)) != std::string::npos; ++at)
        ++lates;
    EXPECT_EQ(stalls, 1) << "messages:\n" << messages;
    EXPECT_EQ(lates, 1) << "messages:\n" << messages;
}

INSTANTIATE_TEST_SUITE_P(Players, StalledResume,
                         ::testing::Values(SampleCase{"Bank", Kind::bank}, SampleCase{"Wav", Kind::wav}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a bank cut short ---------------------------------------------------------------------

// A bank whose file ends before the end its header declares (its last bytes
// missing, every chunk it names read): named by a program change offline, and
// named by the program the instance opens on, it plays, and its being cut
// short is said once each time it is read.
TEST_F(HostFilePath, ABankCutShortPlaysAndIsSaid) {
    std::vector<uint8_t> cut = QuietBank(0);
    // The form's declared size, 1000 bytes more than the file holds.
    const uint32_t declared = (cut[4] | cut[5] << 8 | cut[6] << 16 | static_cast<uint32_t>(cut[7]) << 24) + 1000;
    for (int i = 0; i < 4; ++i)
        cut[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
    const std::string a = ScratchPath("cut-a.sf2");
    const std::string b = ScratchPath("cut-short.sf2");
    ASSERT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, cut));
    struct Case {
        const char* name;
        std::vector<std::string> banks;
        bool change;
    };
    for (const Case& tc : {Case{"named by a program change", {a, b}, true}, Case{"opened on", {b, a}, false}}) {
        SCOPED_TRACE(tc.name);
        const std::string plugin = BankPrograms(std::string("cut-") + (tc.change ? "change" : "open"), tc.banks);
        ASSERT_FALSE(plugin.empty());
        testing::internal::CaptureStderr();
        double peak = 0.0;
        {
            RigHost host(plugin, {.level = kOffline, .uiIdleMs = 5, .sampleRate = kHostRate});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            if (tc.change)
                host.Block({ProgramChange(1, 0, 1)});
            const auto start = static_cast<int64_t>(host.Frames());
            host.Block({NoteOn(55, 50)});
            for (int i = 0; i < 20; ++i)
                host.Block();
            peak = Peak(host.Output()[0], start, 10 * kBlock);
            host.Close();
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        const std::string said = "cut-short.sf2 is cut short: it plays as far as its data reaches";
        int times = 0;
        for (size_t at = messages.find(said); at != std::string::npos; at = messages.find(said, at + 1))
            ++times;
        EXPECT_EQ(times, 1) << "said " << times << " times in: " << messages;
        EXPECT_GT(peak, 0.001) << "the cut bank is silent";
    }
}

// A bank or file that a new instance cannot read (a deleted file, a loop of
// links, a bank that is no SoundFont) is said once, with the system's
// reason where it gave one, though the instance reads it at its open and
// again at its first resume. A relative name that is not found says the
// folder it was looked for in: the one beside the plug-in, named after it.
TEST_F(HostFilePath, AFileThatCannotBeReadIsSaidOnceWithWhy) {
    const std::string good = ScratchPath("why-good.sf2");
    const std::string deleted = ScratchPath("why-deleted.sf2");
    const std::string loop = ScratchPath("why-loop.sf2");
    const std::string garbage = ScratchPath("why-garbage.sf2");
    const std::string deletedWave = ScratchPath("why-deleted.wav");
    ASSERT_TRUE(WriteBytes(good, LoudBank()) && WriteBytes(deleted, LoudBank()) &&
                WriteBytes(garbage, std::vector<uint8_t>(100, 'x')) && WriteBytes(deletedWave, LevelWav(1000, 0.1)));
    std::filesystem::remove(loop);
    std::filesystem::create_symlink(loop, loop);
    struct Case {
        const char* name;
        std::string named;
        bool wave;
        std::string said;
    };
    const Case cases[] = {
        {"deleted", deleted, false, "Can't load file: " + deleted + " (No such file or directory)"},
        {"loop", loop, false, "Can't load file: " + loop + " (Too many levels of symbolic links)"},
        {"garbage", garbage, false,
         "Can't load file: " + garbage + " (it is not a SoundFont 2 bank: it does not begin with a \"RIFF\" chunk)\n"},
        {"deleted wave", deletedWave, true, "Can't open: " + deletedWave + " (No such file or directory)."},
        {"relative", "why-nowhere.sf2", false,
         "Can't load file: why-nowhere.sf2 (No such file or directory; looked in {folder})"},
        {"relative wave", "why-nowhere.wav", true,
         "Can't open: why-nowhere.wav (No such file or directory; looked in {folder})."},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string plugin = tc.wave ? WavePrograms(std::string("why-") + tc.name, {tc.named}, 2)
                                           : BankPrograms(std::string("why-") + tc.name, {tc.named, good});
        ASSERT_FALSE(plugin.empty());
        const std::filesystem::path library(plugin);
        std::string said = tc.said;
        if (const size_t at = said.find("{folder}"); at != std::string::npos)
            said.replace(at, 8, (library.parent_path() / library.stem()).string() + "/");
        std::filesystem::remove(deleted);
        std::filesystem::remove(deletedWave);
        testing::internal::CaptureStderr();
        {
            RigHost host(plugin, {.level = kOffline, .uiIdleMs = 5, .sampleRate = kHostRate});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            for (int i = 0; i < 8; ++i)
                host.Block();
            host.Close();
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        int times = 0;
        for (size_t at = messages.find(said); at != std::string::npos; at = messages.find(said, at + 1))
            ++times;
        EXPECT_EQ(times, 1) << "said " << times << " times in: " << messages;
        ASSERT_TRUE(WriteBytes(deleted, LoudBank()) && WriteBytes(deletedWave, LevelWav(1000, 0.1)));
    }
}

// ---- a close during a slow read -------------------------------------------------------------

class CloseDuringRead : public HostFilePath, public ::testing::WithParamInterface<SampleCase> {};

// A program change names a 16 MB file read at 1 MB/s while eight notes
// sound; the host plays on for 0.1 s, stops, and 0.3 s into the read
// suspends and closes the instance: both return within 0.2 s, and no read of
// the file starts after the close began.
TEST_P(CloseDuringRead, ACloseReturnsAtOnceAndStartsNoRead) {
    const SampleCase& tc = GetParam();
    std::string plugin;
    std::string slow;
    int channel = 0;
    if (tc.kind == Kind::wav) {
        const std::string a = ScratchPath("closing-a.wav");
        const std::string b = ScratchPath("closing-b.wav");
        ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 2.0)) && WriteBytes(b, LevelWav(-2000, 170.0)));
        plugin = WavePrograms("closing-wav", {a, b}, 8);
        slow = "closing-b.wav";
    } else {
        const std::string a = ScratchPath("closing-a.sf2");
        const std::string b = ScratchPath("closing-b.sf2");
        ASSERT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, QuietBank(8 << 20)));
        plugin = BankPrograms("closing-bank", {a, b});
        slow = "closing-b.sf2";
        channel = 1;
    }
    ASSERT_FALSE(plugin.empty());
    const ReadThrottle throttle({.pattern = slow, .bytesPerSecond = 1e6});
    RigHost host(plugin,
                 {.level = kVstProcessLevelRealtime, .realTime = true, .uiIdleMs = 10, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    std::vector<Midi> notes;
    for (int key = 60; key < 68; ++key)
        notes.push_back(NoteOn(key, 50));
    host.Block(notes);
    for (int b = 0; b < 10; ++b)
        host.Block();
    // The change, and blocks for 0.1 s (before the start rule's sample);
    // then the host stops playing and closes the instance 0.3 s into the
    // read.
    host.Block({ProgramChange(1, 0, channel)});
    const Clock::time_point asked = Clock::now();
    for (int b = 0; b < Blocks(0.1); ++b)
        host.Block();
    while (Clock::now() - asked < std::chrono::milliseconds(300) || throttle.BytesRead() == 0) {
        ASSERT_LT(Seconds(Clock::now() - asked), 5.0) << "the file was never read; opens " << throttle.Opens();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int opensBefore = throttle.Opens();
    const uint64_t readBefore = throttle.BytesRead();
    const double closed = host.Close();
    const int opensDuring = throttle.Opens() - opensBefore;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(closed, 0.2) << "suspend and close took " << closed << " s";
    EXPECT_EQ(opensDuring, 0) << "the close opened the file " << opensDuring << " times";
    EXPECT_EQ(throttle.Opens(), opensBefore) << "the file was opened after the close";
    EXPECT_LT(throttle.BytesRead() - readBefore, 2u << 20) << "the read went on after the close";
    RecordProperty("opens_before_close", std::to_string(opensBefore));
}

INSTANTIATE_TEST_SUITE_P(Players, CloseDuringRead,
                         ::testing::Values(SampleCase{"Bank", Kind::bank}, SampleCase{"EightVoiceWav", Kind::wav}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- creation and close wait for no disk ----------------------------------------------------

// How long a stalled disk holds a call here: far longer than any call of the
// plug-in takes, so a call that waited for it is told by the stall having
// ended (or the file having been touched), never by a clock.
constexpr std::chrono::seconds kDiskHolds{10};

class NoDiskAtCreation : public HostFilePath, public ::testing::WithParamInterface<SampleCase> {};

// The files a project's players name hold every read and look for 10 s
// while a host creates the instance and, before its first resume, restores
// a program and a chunk: nothing of them is opened, looked at or read on the
// host's thread. Released, the first resume reads them and they play.
TEST_P(NoDiskAtCreation, CreationOpensLooksAtAndReadsNothingOfAPlayersFile) {
    const SampleCase& tc = GetParam();
    // The files' names, not the plug-in's, hold the pattern.
    const TwoPrograms made =
        TwoFilePrograms(tc.kind, "unread", tc.kind == Kind::wav ? "creation-wav" : "creation-bank", 2);
    const std::string& plugin = made.plugin;
    const int channel = made.channel;
    ASSERT_FALSE(plugin.empty());
    ReadThrottle throttle({.pattern = "unread-", .stall = kDiskHolds, .stallLooks = true});
    RigHost host(plugin, {.level = kOffline, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.SetProgram(1);
    void* data = nullptr;
    const intptr_t size = host.Dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    host.SetProgram(0);
    host.Dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), const_cast<uint8_t*>(chunk.data()));
    EXPECT_EQ(throttle.Opens(), 0) << "a player's file was opened at creation";
    EXPECT_EQ(throttle.Looks(), 0) << "a player's file was looked at at creation";
    EXPECT_EQ(throttle.BytesRead(), 0u);

    throttle.Release();
    host.Resume();
    host.Block({ProgramChange(0, 0, channel), NoteOn(55, 100, 10)});
    for (int b = 0; b < 8; ++b)
        host.Block();
    EXPECT_GT(throttle.BytesRead(), 0u) << "the first resume read nothing";
    EXPECT_GT(Peak(host.Output()[0], 0, host.Frames()), 0.01) << "the file read at the resume did not play";
}

INSTANTIATE_TEST_SUITE_P(Players, NoDiskAtCreation,
                         ::testing::Values(SampleCase{"Bank", Kind::bank}, SampleCase{"Wav", Kind::wav}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StalledLoadCase {
    const char* name;
    Kind kind;
    bool extension; // the program names its file with its extension; without: the name as given is looked at
};

class CloseWhileTheDiskHolds : public HostFilePath, public ::testing::WithParamInterface<StalledLoadCase> {};

// A live host's program change names a file whose reads, or the look at its
// name as given (a name without its extension), the disk holds for 10 s; the
// host closes the instance while the loader's call is held: the close
// returns with the call still held (it waits for no disk call).
TEST_P(CloseWhileTheDiskHolds, ACloseReturnsWhileTheLoadersCallIsHeld) {
    const StalledLoadCase& tc = GetParam();
    const std::string stem = std::string("held-") + tc.name;
    const TwoPrograms made = TwoFilePrograms(tc.kind, stem, stem, 2, tc.extension);
    const std::string& plugin = made.plugin;
    const int channel = made.channel;
    ASSERT_FALSE(plugin.empty());
    ReadThrottle throttle({.pattern = stem + "-b", .stall = kDiskHolds, .stallLooks = !tc.extension});
    RigHost host(plugin, {.level = kVstProcessLevelRealtime, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    host.Block({ProgramChange(1, 0, channel)});
    const Clock::time_point asked = Clock::now();
    while (throttle.Stalled() == 0) {
        ASSERT_LT(Clock::now() - asked, kDiskHolds / 2) << "the loader never reached the disk";
        host.Block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(tc.extension ? throttle.Opens() : throttle.Looks(), 1);
    const double closed = host.Close();
    EXPECT_GT(throttle.Stalled(), 0) << "the close waited " << closed << " s for the held disk call";
}

INSTANTIATE_TEST_SUITE_P(Players, CloseWhileTheDiskHolds,
                         ::testing::Values(StalledLoadCase{"BankRead", Kind::bank, true},
                                           StalledLoadCase{"BankLook", Kind::bank, false},
                                           StalledLoadCase{"WavRead", Kind::wav, true},
                                           StalledLoadCase{"WavLook", Kind::wav, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- resumes and a held disk ------------------------------------------------------------

// Resumes `host` from a thread of its own, as a host's UI thread does (the
// rig answers the user level there, whatever it answers in blocks): the wall
// time it took, in seconds.
double ResumeFromUiThread(RigHost& host) {
    const Clock::time_point began = Clock::now();
    std::thread([&host] { host.Resume(); }).join();
    return Seconds(Clock::now() - began);
}

// How often `said` occurs in `messages`.
int Said(const std::string& messages, const std::string& said) {
    int times = 0;
    for (size_t at = messages.find(said); at != std::string::npos; at = messages.find(said, at + 1))
        ++times;
    return times;
}

struct FirstResumeCase {
    const char* name;
    int level; // what the host answers in its blocks ("user" on the thread that resumes, but 0)
};

class FirstResumeWhileTheDiskHolds : public HostFilePath, public ::testing::WithParamInterface<FirstResumeCase> {};

// The file a Wave Player names is held by the disk (every read, until the
// test lets go) at the engine's first resume, which the host makes from its
// UI thread. A host that never says (on any thread) waits at the resume, up
// to the wait's stall limit and no longer. Any other answers "user" there,
// about its UI thread: the resume returns before the disk lets go, and the
// first block decides. A host that plays live (it says real time or "user"
// in its blocks) waits nowhere: blocks run silent, no wait gives up, and
// once the disk lets go the file plays. One that renders offline waits in
// its first block: that block lasts the wait's stall limit at least. Every
// host that waits says the stall once; the file plays once the disk lets go,
// and its lateness is said once, at every level.
TEST_P(FirstResumeWhileTheDiskHolds, TheResumeReturnsAndOnlyARenderWaitsInItsFirstBlock) {
    const FirstResumeCase& tc = GetParam();
    const bool live = tc.level == kVstProcessLevelRealtime || tc.level == kVstProcessLevelUser;
    const bool waitsAtResume = tc.level == kVstProcessLevelUnknown;
    const std::string name = std::string("first-resume-") + tc.name + ".wav";
    const std::string path = ScratchPath(name);
    ASSERT_TRUE(WriteBytes(path, LevelWav(1000, 0.004)));
    const std::string plugin = WavePrograms(std::string("first-resume-") + tc.name, {path}, 1);
    ASSERT_FALSE(plugin.empty());
    const auto limit = std::chrono::milliseconds(ProgressWord::kStallLimitMs);
    testing::internal::CaptureStderr();
    std::vector<double> played;
    double resumed = 0.0;
    double firstBlock = 0.0;
    bool heldAfterResume = false;
    size_t beforeRelease = 0;
    {
        ReadThrottle throttle({.pattern = name, .stall = kDiskHolds});
        RigHost host(plugin, {.level = tc.level, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        const auto struck = [&] {
            host.Block({NoteOn(40), NoteOff(40, 200)});
            played.push_back(Mean(host.Output()[0], host.Frames() - kBlock + 32, 128));
        };
        resumed = ResumeFromUiThread(host);
        // The read is still held (the resume did not end by reading it).
        heldAfterResume = throttle.BytesRead() == 0;
        struck();
        firstBlock = host.LongestBlock();
        // The loader reaches the held disk (the bound only ends a test that
        // fails).
        const Clock::time_point asked = Clock::now();
        while (throttle.Stalled() == 0 && Clock::now() - asked < kDiskHolds / 2) {
            struck();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(throttle.Stalled(), 0) << "the loader never reached the disk";
        // Past the file's start (in a live host, 0.1 s and its read at the
        // rule's speed after the first block): held until then, it is late.
        for (int b = 0; b < Blocks(0.5); ++b)
            struck();
        EXPECT_EQ(throttle.BytesRead(), 0u);
        if (!live && !waitsAtResume) {
            EXPECT_EQ(host.LongestBlockAt(), 0) << "a later block than the first waited";
        }
        beforeRelease = played.size();
        throttle.Release();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (std::fabs(played.back() - WaveLevel(1000)) > WaveLevel(1000) / 10 && Clock::now() < deadline) {
            struck();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int b = 0; b < 4; ++b)
            struck();
        host.Close();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(heldAfterResume) << "the resume read the held file";
    EXPECT_LT(resumed, Seconds(kDiskHolds)) << "the resume waited for the held disk";
    if (waitsAtResume) {
        EXPECT_GE(resumed, Seconds(limit)) << "the resume did not wait for the file";
    } else if (!live) {
        EXPECT_GE(firstBlock, Seconds(limit))
            << "the first block did not wait for the file (the resume took " << resumed << " s)";
    }
    // Silent until the file came, then the file.
    const auto firstPlayed = std::find_if(
        played.begin(), played.end(), [](double l) { return std::fabs(l - WaveLevel(1000)) <= WaveLevel(1000) / 10; });
    ASSERT_NE(firstPlayed, played.end()) << "the file never played";
    EXPECT_GE(static_cast<size_t>(firstPlayed - played.begin()), beforeRelease)
        << "the file played before the disk let go";
    // A live host never waits, so no wait of it gives up.
    EXPECT_EQ(Said(messages, name + " stalled on the disk"), live ? 0 : 1) << "messages:\n" << messages;
    EXPECT_EQ(Said(messages, name + " came late"), 1) << "messages:\n" << messages;
}

INSTANTIATE_TEST_SUITE_P(Hosts, FirstResumeWhileTheDiskHolds,
                         ::testing::Values(FirstResumeCase{"Offline", kVstProcessLevelOffline},
                                           FirstResumeCase{"NeverSays", kVstProcessLevelUnknown},
                                           FirstResumeCase{"User", kVstProcessLevelUser},
                                           FirstResumeCase{"Live", kVstProcessLevelRealtime}),
                         [](const auto& info) { return std::string(info.param.name); });

class ResumeWhileAChangeIsPending : public HostFilePath, public ::testing::WithParamInterface<HostCase> {};

// A program change names a file (or bank) whose reads the disk holds; the
// host suspends before it came and resumes from its UI thread. The resume
// returns before the disk lets go and reads nothing; the old file plays on
// (a note struck each block) until the new one comes after the disk lets
// go, then the new one. Offline the change's block waited and gave up
// (said once); at every level the lateness is said once.
TEST_P(ResumeWhileAChangeIsPending, TheResumeReturnsAndTheOldFilePlaysUntilTheNewOneComes) {
    const HostCase& tc = GetParam();
    const bool bank = tc.kind == Kind::bank;
    const std::string stem = std::string("pending-") + tc.name;
    TwoPrograms made;
    if (bank) {
        made = TwoFilePrograms(tc.kind, stem, stem);
    } else {
        // A WAV note ends within its block (the player plays on to the
        // file's end after the note's off).
        const std::string a = ScratchPath(stem + "-a.wav");
        const std::string b = ScratchPath(stem + "-b.wav");
        ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 0.004)) && WriteBytes(b, LevelWav(-2000, 0.004)));
        made.plugin = WavePrograms(stem, {a, b}, 1);
    }
    ASSERT_FALSE(made.plugin.empty());
    const std::string held = stem + "-b";
    double loud = 0.0; // the test bank's peak
    const auto heard = [&](double level) { return HeardOf(level, bank, loud); };
    testing::internal::CaptureStderr();
    std::vector<double> played;
    double resumed = 0.0;
    uint64_t readByResume = 0;
    size_t afterResume = 0;
    size_t beforeRelease = 0;
    {
        ReadThrottle throttle({.pattern = held, .stall = kDiskHolds});
        RigHost host(made.plugin, {.level = tc.level, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        // A note each block; a WAV note ends within its block (so that the
        // next one rises again).
        const auto struck = [&](std::vector<Midi> events = {}) {
            if (bank) {
                events.push_back(NoteOff(55));
                events.push_back(NoteOn(55, 100, 1));
            } else {
                events.push_back(NoteOn(40, 100, 1));
                events.push_back(NoteOff(40, 200));
            }
            host.Block(events);
            const int64_t at = host.Frames() - kBlock;
            played.push_back(bank ? Peak(host.Output()[0], at, kBlock) : Mean(host.Output()[0], at + 33, 128));
        };
        host.Resume();
        // The first file comes (a live host's first blocks may be silent;
        // the bound only ends a test that fails).
        const Clock::time_point started = Clock::now();
        do {
            struck();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::fabs(played.back()) < 0.01 && Clock::now() - started < std::chrono::seconds(20));
        ASSERT_GT(std::fabs(played.back()), 0.01) << "the file is silent";
        loud = played.back();
        for (int b = 0; b < 4; ++b)
            struck();
        struck({ProgramChange(1, 0, made.channel)});
        // The loader reaches the held disk (the bound only ends a test that
        // fails).
        const Clock::time_point asked = Clock::now();
        while (throttle.Stalled() == 0 && Clock::now() - asked < kDiskHolds / 2) {
            struck();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(throttle.Stalled(), 0) << "the loader never reached the disk";
        host.Suspend();
        const uint64_t readBefore = throttle.BytesRead();
        const int opensBefore = throttle.Opens();
        resumed = ResumeFromUiThread(host);
        readByResume = throttle.BytesRead() - readBefore + static_cast<uint64_t>(throttle.Opens() - opensBefore);
        afterResume = played.size();
        for (int b = 0; b < 40; ++b)
            struck();
        beforeRelease = played.size();
        throttle.Release();
        StrikeUntilTheNewOneSounds(struck, [&] { return heard(played.back()) == Heard::fresh; });
        host.Close();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_LT(resumed, Seconds(kDiskHolds)) << "the resume waited for the held disk";
    EXPECT_EQ(readByResume, 0u) << "the resume opened or read the file";
    const auto fresh = std::find_if(played.begin(), played.end(), [&](double l) { return heard(l) == Heard::fresh; });
    ASSERT_NE(fresh, played.end()) << "the new file never played";
    const auto firstNew = static_cast<size_t>(fresh - played.begin());
    EXPECT_GE(firstNew, beforeRelease) << "the new file played before the disk let go";
    // Every note sounds: the old file up to the new one's coming, the new
    // one from there.
    bool oldAfterResume = false;
    for (size_t b = afterResume; b < played.size(); ++b) {
        const Heard h = heard(played[b]);
        const Heard expected = b < firstNew ? Heard::old : Heard::fresh;
        if (h != expected)
            ADD_FAILURE() << "block " << b << " played " << played[b] << (b < firstNew ? ", before" : ", after")
                          << " the new file";
        oldAfterResume = oldAfterResume || (b < beforeRelease && h == Heard::old);
    }
    EXPECT_TRUE(oldAfterResume) << "the old file did not play after the resume";
    const bool offline = tc.level == kVstProcessLevelOffline;
    EXPECT_EQ(Said(messages, "stalled on the disk"), offline ? 1 : 0) << "messages:\n" << messages;
    EXPECT_EQ(Said(messages, "came late"), 1) << "messages:\n" << messages;
}

INSTANTIATE_TEST_SUITE_P(Players, ResumeWhileAChangeIsPending,
                         ::testing::Values(HostCase{"WavLive", Kind::wav, kVstProcessLevelRealtime},
                                           HostCase{"WavOffline", Kind::wav, kVstProcessLevelOffline},
                                           HostCase{"BankLive", Kind::bank, kVstProcessLevelRealtime},
                                           HostCase{"BankOffline", Kind::bank, kVstProcessLevelOffline}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SoundFont bank unchanged on disk while the host suspended: the resume,
// from the host's UI thread, opens and looks at nothing of it (its opens and
// looks are held for 10 s: a resume that made one would still be held); the
// first blocks have the loader look at it, read nothing of it and keep the
// bank that played, and a note held across the suspend and resume's blocks
// plays on.
TEST_F(HostFilePath, ASoundFontResumeOpensAndLooksAtNothingOnTheHostsThread) {
    const std::string path = ScratchPath("resume-looks.sf2");
    ASSERT_TRUE(WriteBytes(path, LoudBank()));
    const std::string plugin = BankPrograms("resume-looks-bank", {path});
    ASSERT_FALSE(plugin.empty());
    RigHost host(plugin, {.level = kVstProcessLevelRealtime, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    // The bank comes (the bound only ends a test that fails).
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    do {
        host.Block({NoteOff(55), NoteOn(55, 50, 1)});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Peak(host.Output()[0], host.Frames() - kBlock, kBlock) < 0.01 && Clock::now() < deadline);
    ASSERT_LT(Clock::now(), deadline) << "the bank never played";
    host.Suspend();
    ReadThrottle throttle({.pattern = "resume-looks.sf2", .stall = kDiskHolds, .stallLooks = true});
    const double resumed = ResumeFromUiThread(host);
    EXPECT_EQ(throttle.Opens(), 0) << "the resume opened the bank";
    EXPECT_EQ(throttle.Looks(), 0) << "the resume looked at the bank";
    EXPECT_LT(resumed, Seconds(kDiskHolds)) << "the resume waited for the held disk";
    throttle.Release();
    const int64_t from = host.Frames();
    host.Block({NoteOn(55, 50, 1)});
    // The loader looks at the bank (the bound only ends a test that fails).
    const Clock::time_point looked = Clock::now();
    while (throttle.Opens() == 0 && Clock::now() - looked < std::chrono::seconds(20)) {
        host.Block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int b = 0; b < 40; ++b)
        host.Block();
    EXPECT_GT(throttle.Opens(), 0) << "nothing looked at the bank after the resume";
    EXPECT_EQ(throttle.BytesRead(), 0u) << "the unchanged bank was read again";
    // The note sounds on through every block (the bank kept: no stop at a
    // new one).
    for (int64_t at = from + kBlock; at + kBlock <= host.Frames(); at += kBlock)
        EXPECT_GT(Peak(host.Output()[0], at, kBlock), 0.001) << "silent at frame " << at;
    host.Close();
}

// ---- what a close lets go of -----------------------------------------------------------------

// Offline, a program change names a 32 MB bank, which plays for 0.5 s while
// a UI thread idles (the panel shows it); then the host closes the instance:
// the bank's data is let go of by another thread than the one that closes
// (the instance's loader thread), the bank the panel shows included.
TEST_F(HostFilePath, ACloseLetsTheLoaderThreadFreeTheBank) {
    constexpr size_t kPadding = 16 << 20; // sample words: 32 MB
    const std::string a = ScratchPath("freed-a.sf2");
    const std::string b = ScratchPath("freed-b.sf2");
    ASSERT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, QuietBank(kPadding)));
    const std::string plugin = BankPrograms("freed-bank", {a, b});
    ASSERT_FALSE(plugin.empty());
    RigHost host(plugin, {.level = kOffline, .uiIdleMs = 5, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    host.Block({ProgramChange(1, 0, 1), NoteOn(55, 50, 10)});
    for (int i = 0; i < Blocks(0.5); ++i) {
        host.Block();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const size_t before = host_rig::ThreadsThatUnmapped(2 * kPadding).size();
    host.Close();
    // The loader thread may end after the close returned (on a loaded
    // machine, seconds after it).
    std::vector<int> threads;
    for (int i = 0; i < 3000 && threads.size() <= before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threads = host_rig::ThreadsThatUnmapped(2 * kPadding);
    }
    ASSERT_GT(threads.size(), before) << "the bank was never let go of";
    for (size_t i = before; i < threads.size(); ++i)
        EXPECT_NE(threads[i], host_rig::ThisThread()) << "the closing thread freed the bank";
}

// ---- one loader thread an instance ---------------------------------------------------------

// The threads an instance adds to the process (opened, resumed, a program
// change read, notes on every voice) are as many whatever its voice count,
// and none is left once it is closed.
TEST_F(HostFilePath, AnInstanceStartsAsManyThreadsWhateverItsVoices) {
    const std::string a = ScratchPath("threads-a.wav");
    const std::string b = ScratchPath("threads-b.wav");
    ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 0.5)) && WriteBytes(b, LevelWav(-2000, 0.5)));
    // The process's own threads (those the first instance starts for all).
    RigHost first(WavePrograms("threads-first", {a, b}, 1),
                  {.level = kVstProcessLevelRealtime, .sampleRate = kHostRate});
    ASSERT_TRUE(first.Loaded()) << first.Error();
    first.Resume();
    first.Block({NoteOn(60)});
    std::vector<int> added;
    for (const int voices : {1, 4, 8}) {
        const std::string plugin = WavePrograms("threads-" + std::to_string(voices), {a, b}, voices);
        ASSERT_FALSE(plugin.empty());
        const int before = host_rig::ProcessThreads();
        {
            RigHost host(plugin, {.level = kVstProcessLevelRealtime, .sampleRate = kHostRate});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            std::vector<Midi> notes;
            for (int key = 60; key < 60 + voices; ++key)
                notes.push_back(NoteOn(key));
            host.Block(notes);
            host.SetProgram(1);
            for (int i = 0; i < Blocks(0.3); ++i)
                host.Block();
            added.push_back(host_rig::ProcessThreads() - before);
        }
        int after = host_rig::ProcessThreads();
        for (int i = 0; i < 100 && after > before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            after = host_rig::ProcessThreads();
        }
        EXPECT_EQ(after, before) << voices << " voices: threads left after the close";
    }
    EXPECT_EQ(added[1], added[0]) << "4 voices added " << added[1] << " threads, 1 voice " << added[0];
    EXPECT_EQ(added[2], added[0]) << "8 voices added " << added[2] << " threads, 1 voice " << added[0];
}

// ---- the host's pace, judged by each instance on its own blocks ---------------------------

// Two instances on one host thread (block by block, one after the other, as
// a host without parallel tracks runs them) that never says how it renders
// and renders as fast as it can; each switches between two banks, the
// second instance 4 blocks after the first, and both read the second bank
// from one slow disk (80 KB/s): the first instance's wait for its read
// falls between the second's request and its start. Every note after a
// change plays the program's bank, and three renders are the same bytes.
TEST_F(HostFilePath, TwoInstancesRenderingFastRepeatEveryRender) {
    const std::string plugin = LoudAndQuietBanks("pair", 4000);
    ASSERT_FALSE(plugin.empty());
    // The first change comes once the process has judged a window of blocks.
    constexpr int kFirst = 80;
    constexpr int kChanges = 6;
    // A note 230 blocks after each change: past the new bank's start.
    constexpr int kApart = 240;
    constexpr int kLag = 4;
    const int blocks = kFirst + kChanges * kApart + 10;
    std::vector<std::vector<std::vector<float>>> renders[2];
    for (int run = 0; run < 3; ++run) {
        const ReadThrottle throttle({.pattern = "pair-b.sf2", .bytesPerSecond = 80e3});
        RigHost first(plugin, {.level = kVstProcessLevelUnknown, .sampleRate = kHostRate});
        RigHost second(plugin, {.level = kVstProcessLevelUnknown, .sampleRate = kHostRate});
        ASSERT_TRUE(first.Loaded() && second.Loaded()) << first.Error() << second.Error();
        first.Resume();
        second.Resume();
        for (int block = 0; block < blocks; ++block) {
            for (int i = 0; i < 2; ++i) {
                const int b = block - i * kLag;
                std::vector<Midi> events;
                if (b == 2)
                    events.push_back(NoteOn(40));
                if (b == 4)
                    events.push_back(NoteOff(40));
                const int k = (b - kFirst) / kApart;
                if (b >= kFirst && k < kChanges && (b - kFirst) % kApart == 0)
                    events.push_back(ProgramChange(1 - k % 2, 0, 1));
                if (b >= kFirst && k < kChanges && (b - kFirst) % kApart == 230)
                    events.push_back(NoteOn(40 + k % 8));
                if (b >= kFirst && k < kChanges && (b - kFirst) % kApart == 235)
                    events.push_back(NoteOff(40 + k % 8));
                (i == 0 ? first : second).Block(events);
            }
        }
        renders[0].push_back(first.Output());
        renders[1].push_back(second.Output());
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the first instance" : "the second instance");
        const std::vector<float>& left = renders[i][0][0];
        const double loud = Peak(left, (2 + i * kLag) * kBlock, 2 * kBlock);
        ASSERT_GT(loud, 0.005) << "the first note is silent";
        for (int k = 0; k < kChanges; ++k) {
            const int64_t at = (kFirst + i * kLag + k * kApart + 230) * kBlock;
            EXPECT_NEAR(Peak(left, at, kBlock), k % 2 == 0 ? loud / 4 : loud, loud / 10) << "note " << k;
        }
        for (size_t run = 1; run < renders[i].size(); ++run)
            EXPECT_TRUE(SameBytes(renders[i][run], renders[i][0])) << "render " << run << " differs from the first";
    }
}

// Two instances of one host, each on a thread of its own, rendering as fast
// as they can in a host that never says how it renders: the host runs them
// block by block together and waits for both before the next block (as a
// host that gives each track a thread of its own renders). Each switches
// between a loud and a quiet bank every 40 blocks of 4096 frames (large
// blocks: the render runs far faster than twice real time on a busy
// machine too), the second 3 blocks after the first, and every bank is read
// from one slow disk: the first instance's block waits about 0.8 s where
// its bank is due, 3 blocks (0.26 s of audio) before the second's is due,
// whose banks are larger and read 0.3 s longer. The first instance's wait held the second one too: it is judged
// faster where its bank is due and waits for it there. Every note after a
// change plays the program's bank, and three renders are the same bytes.
TEST_F(HostFilePath, PinnedInstancesOfOneHostRepeatWhenOneWaits) {
    // One plug-in (one library, whose instances share the process's
    // record of waits) with a loud and a quiet bank for each instance: the
    // first instance's programs 0 and 1, the second's 2 and 3, the second's
    // banks 1.75 times as large. Both read at once, at one rate: the first
    // is read once both read its size (0.8 s), the second 0.3 s later.
    constexpr size_t kPadding = 200'000;
    const auto base = static_cast<double>(QuietBank(0).size());
    const auto firstBytes = base + 2.0 * kPadding;
    const auto secondPadding = static_cast<size_t>((1.75 * firstBytes - base) / 2);
    std::vector<std::string> files;
    for (const size_t padding : {kPadding, secondPadding}) {
        sf2test::Bank loud = sf2test::StandardBank();
        loud.samples.insert(loud.samples.end(), padding, 0);
        files.push_back(ScratchPath("pinwait-" + std::to_string(files.size()) + ".sf2"));
        ASSERT_TRUE(WriteBytes(files.back(), loud.Build()));
        files.push_back(ScratchPath("pinwait-" + std::to_string(files.size()) + ".sf2"));
        ASSERT_TRUE(WriteBytes(files.back(), QuietBank(padding)));
    }
    const std::string plugin = BankPrograms("pinned-bank", files);
    ASSERT_FALSE(plugin.empty());
    const double bytesPerSecond = 2 * firstBytes / 0.8;

    // A bank starts some 17 blocks after its change, before the next change.
    constexpr int kFrames = 4096;
    constexpr int kFirst = 20;
    constexpr int kChanges = 4;
    constexpr int kApart = 40;
    constexpr int kLag = 3;
    // A note 3 blocks after the block that holds each change's start (the
    // larger bank's; both about 1.05 s and 5 blocks after the change).
    const auto secondBytes = std::filesystem::file_size(files[3]);
    const int kNoteAfter =
        static_cast<int>(FileStartRule::StartAt(0, secondBytes, kHostRate, HostMode::Unsaid, kFrames) / kFrames) + 3;
    ASSERT_LT(kNoteAfter + 10, kApart);
    const int blocks = kFirst + kChanges * kApart + kLag;
    std::vector<std::vector<std::vector<float>>> renders[2];
    for (int run = 0; run < 3; ++run) {
        const ReadThrottle throttle({.pattern = "pinwait", .bytesPerSecond = bytesPerSecond});
        std::barrier together(2);
        std::vector<float> out[2];
        std::string errors[2];
        const auto instance = [&](int i) {
            // One after the other into the host, then block by block together.
            if (i == 1)
                together.arrive_and_wait();
            RigHost host(plugin, {.level = kVstProcessLevelUnknown, .sampleRate = kHostRate, .blockSize = kFrames});
            if (i == 0)
                together.arrive_and_wait();
            if (!host.Loaded()) {
                errors[i] = host.Error();
                together.arrive_and_drop();
                return;
            }
            host.Resume();
            together.arrive_and_wait();
            for (int block = 0; block < blocks; ++block) {
                const int b = block - i * kLag;
                std::vector<Midi> events;
                if (b == 2)
                    events.push_back(NoteOn(40));
                if (b == 4)
                    events.push_back(NoteOff(40));
                const int k = (b - kFirst) / kApart;
                if (b >= kFirst && k < kChanges && (b - kFirst) % kApart == 0)
                    events.push_back(ProgramChange(2 * i + 1 - k % 2, 0, 1));
                const int n = (b - kFirst - kNoteAfter) / kApart;
                if (b >= kFirst + kNoteAfter && n < kChanges && (b - kFirst - kNoteAfter) % kApart == 0)
                    events.push_back(NoteOn(40 + n));
                if (b >= kFirst + kNoteAfter && n < kChanges && (b - kFirst - kNoteAfter) % kApart == 5)
                    events.push_back(NoteOff(40 + n));
                host.Block(events);
                together.arrive_and_wait();
            }
            out[i] = host.Output()[0];
        };
        std::thread other(instance, 1);
        instance(0);
        other.join();
        ASSERT_TRUE(errors[0].empty() && errors[1].empty()) << errors[0] << errors[1];
        renders[0].push_back({out[0]});
        renders[1].push_back({out[1]});
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the instance that waits 0.8 s" : "the instance beside it");
        const std::vector<float>& left = renders[i][0][0];
        const double loud = Peak(left, (2 + i * kLag) * kFrames, 2 * kFrames);
        ASSERT_GT(loud, 0.005) << "the first note is silent";
        for (int k = 0; k < kChanges; ++k) {
            const int64_t at = int64_t{kFirst + i * kLag + k * kApart + kNoteAfter} * kFrames;
            EXPECT_NEAR(Peak(left, at, kFrames), k % 2 == 0 ? loud / 4 : loud, loud / 10) << "note " << k;
        }
        for (size_t run = 1; run < renders[i].size(); ++run)
            EXPECT_TRUE(SameBytes(renders[i][run], renders[i][0])) << "render " << run << " differs from the first";
    }
}

// The blocks from `from` on in which the host's thread waited.
std::vector<int64_t> WaitedFrom(const RigHost& host, int64_t from) {
    std::vector<int64_t> waited;
    for (int64_t b : host.WaitingBlocks()) {
        if (b >= from)
            waited.push_back(b);
    }
    return waited;
}

std::string Listed(const std::vector<int64_t>& blocks) {
    std::string text;
    for (int64_t b : blocks)
        text += " " + std::to_string(b);
    return text;
}

// A host that never says how it renders, pacing 8192-frame blocks (0.17 s)
// in real time; a program names a small WAV read slowly (in about a
// second), so that the request and the sample where the file is due fall in
// one block. No block from the change on waits, and the new file plays once
// read.
TEST_F(HostFilePath, ALiveHostWithLargeBlocksNeverWaitsForASmallFile) {
    const std::string a = ScratchPath("large-a.wav");
    const std::string b = ScratchPath("large-slow-b.wav");
    ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 0.5)) && WriteBytes(b, LevelWav(-2000, 0.5)));
    const std::string plugin = WavePrograms("large-blocks", {a, b}, 1);
    ASSERT_FALSE(plugin.empty());
    constexpr int kFrames = 8192;
    constexpr int kChange = 8;
    const ReadThrottle throttle({.pattern = "large-slow", .bytesPerSecond = 48e3});
    RigHost host(plugin,
                 {.level = kVstProcessLevelUnknown, .realTime = true, .sampleRate = kHostRate, .blockSize = kFrames});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    int fresh = -1;
    for (int block = 0; block < kChange + 20 && fresh < 0; ++block) {
        if (block == kChange)
            host.SetProgram(1);
        host.Block({NoteOff(40), NoteOn(40)});
        const double level = Mean(host.Output()[0], int64_t{block} * kFrames + 64, 512);
        if (block > kChange && std::fabs(level - WaveLevel(-2000)) < 0.1 * WaveLevel(1000))
            fresh = block;
    }
    EXPECT_EQ(WaitedFrom(host, kChange), std::vector<int64_t>{})
        << "blocks that waited:" << Listed(host.WaitingBlocks());
    EXPECT_GT(fresh, kChange) << "the new file never played";
}

// A host that never says how it renders plays 1.6 s paced in real time (as
// a host plays before it exports), then 200 blocks as fast as it can, then
// 400 paced, twice; in each fast stretch a program names FluidR3_GM, read at
// 100 MB/s, 100 blocks before the stretch ends: the bank is due (1.05 s and
// 4 blocks after the request) 0.54 s into the paced stretch, while its read
// goes on. No paced block waits (the first of each stretch starts at once,
// as fast as the blocks before it): the engine, which saw the host pace,
// judges it live within 2 x (its margin + a block) of paced audio,
// engine/host_pace.h.
TEST_F(HostFilePath, AHostThatAlternatesRenderingAndPacingNeverHoldsAPacedBlock) {
    if (!std::filesystem::exists(kFluid))
        GTEST_SKIP() << kFluid << " is not installed (scripts/install-deps installs it)";
    const std::string small = ScratchPath("alternate-small.sf2");
    ASSERT_TRUE(WriteBytes(small, LoudBank()));
    const std::string plugin = BankPrograms("alternate-bank", {small, kFluid});
    ASSERT_FALSE(plugin.empty());
    const ReadThrottle throttle({.pattern = "FluidR3_GM.sf2", .bytesPerSecond = 100e6});
    RigHost host(plugin, {.level = kVstProcessLevelUnknown, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    std::vector<int64_t> pacedFrom;
    int64_t block = 0;
    host.SetRealTime(true);
    for (; block < 300; ++block)
        host.Block();
    for (int round = 0; round < 2; ++round) {
        host.SetRealTime(false);
        for (int i = 0; i < 200; ++i, ++block) {
            std::vector<Midi> events;
            if (i == 10 && round > 0)
                events.push_back(ProgramChange(0, 0, 1));
            if (i == 100)
                events.push_back(ProgramChange(1, 0, 1));
            host.Block(events);
        }
        host.SetRealTime(true);
        pacedFrom.push_back(block + 1);
        for (int i = 0; i < 400; ++i, ++block)
            host.Block();
        std::vector<int64_t> held;
        for (int64_t b : WaitedFrom(host, pacedFrom.back())) {
            if (b < block)
                held.push_back(b);
        }
        EXPECT_EQ(held, std::vector<int64_t>{}) << "round " << round << ", paced from block " << pacedFrom.back();
    }
}

// A host that never says how it renders, pacing 256-frame blocks in real
// time, in which this plug-in's blocks take most of each period (a chord of
// 64 FluidR3_GM voices, the host's rate chosen from how long such a block
// takes on this machine, so that it takes about 0.9 of the period, or all
// of it on a machine too slow for that: the host then runs behind, block
// after block); a program names a bank read slowly. No block from the
// change on waits for it.
TEST_F(HostFilePath, ALiveHostWhoseBlocksTakeMostOfThePeriodNeverWaitsForAFile) {
    if (!std::filesystem::exists(kFluid))
        GTEST_SKIP() << kFluid << " is not installed (scripts/install-deps installs it)";
    const std::string slow = ScratchPath("busy-slow.sf2");
    ASSERT_TRUE(WriteBytes(slow, QuietBank(4000)));
    std::string error;
    const std::string plugin = PackProject(
        "busy-bank",
        {"--soundfont-player", kFluid, "--program-bank", kFluid, "--program-bank", slow, "--polyphony", "64"}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    std::vector<Midi> chord;
    for (int k = 0; k < 64; ++k)
        chord.push_back(NoteOn(30 + k));
    // How long a block of the chord takes here: the median of 60, handed
    // over back to back.
    double cost = 0.0;
    {
        RigHost host(plugin, {.level = kVstProcessLevelUnknown, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        host.Resume();
        host.Block(chord);
        for (int b = 0; b < 70; ++b)
            host.Block();
        std::vector<double> took;
        for (size_t i = 10; i + 1 < host.BlockTimes().size(); ++i)
            took.push_back(Seconds(host.BlockTimes()[i + 1] - host.BlockTimes()[i]));
        std::sort(took.begin(), took.end());
        cost = took[took.size() / 2];
    }
    const double rate = std::clamp(0.9 * kBlock / cost, 8000.0, 192000.0);
    RecordProperty("busy_rate", std::to_string(rate));
    const ReadThrottle throttle({.pattern = "busy-slow", .bytesPerSecond = 5e3});
    RigHost host(plugin, {.level = kVstProcessLevelUnknown, .realTime = true, .sampleRate = rate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    const int half = static_cast<int>(0.5 * rate / kBlock) + 8;
    host.Block(chord);
    for (int b = 1; b < half; ++b)
        host.Block();
    ASSERT_GT(Peak(host.Output()[0], int64_t{half - 1} * kBlock, kBlock), 0.01) << "the chord is silent";
    host.SetProgram(1);
    for (int b = 0; b < half; ++b)
        host.Block();
    EXPECT_EQ(WaitedFrom(host, half), std::vector<int64_t>{})
        << "at " << rate << " Hz, a block taking " << cost * 1e3
        << " ms; blocks that waited:" << Listed(host.WaitingBlocks());
}

// ---- the host's pace: patterns that flipped the judgment of before -------------------------

// A slow bank (the test bank at a quarter of its level, 4 MB: the loader
// reads it in 4 pieces, its progress moving at each), named by program 1,
// for a disk slowed so that a piece takes at most 0.5 s.
struct SlowBank {
    std::string plugin;
    uint64_t bytes = 0;
    std::string pattern;
};
SlowBank MakeSlowBank(const std::string& name) {
    SlowBank made;
    const std::string a = ScratchPath(name + "-a.sf2");
    const std::string b = ScratchPath(name + "-slow.sf2");
    EXPECT_TRUE(WriteBytes(a, LoudBank()) && WriteBytes(b, QuietBank(2'000'000)));
    made.plugin = BankPrograms(name, {a, b});
    made.bytes = std::filesystem::file_size(b);
    made.pattern = name + "-slow.sf2";
    return made;
}

// A note struck at every block start (the one before let go of), so that
// each block plays the bank it starts with.
std::vector<Midi> Restruck(std::vector<Midi> more = {}) {
    std::vector<Midi> events{NoteOff(40), NoteOn(40)};
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

// The first block, from `from` on, whose note plays the quiet bank (a
// quarter of the loud one's peak): its index in `starts` (the blocks' first
// samples), or -1.
int FirstQuietBlock(const std::vector<float>& left, const std::vector<int64_t>& starts, size_t from, double loud) {
    for (size_t b = from; b + 1 < starts.size(); ++b) {
        const int64_t n = starts[b + 1] - starts[b];
        if (n > 64 && std::fabs(Peak(left, starts[b], n) - loud / 4) < loud / 10)
            return static_cast<int>(b);
    }
    return -1;
}

// The block of `starts` that holds sample `at`.
int BlockHolding(const std::vector<int64_t>& starts, int64_t at) {
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
}

// The quiet bank, due at sample `start`, first plays (from block `from`
// on) in the block that holds the start or the next (a note struck before
// the start plays the old bank): a failure names `what`.
void ExpectTheBankFromItsStart(const std::vector<float>& left, const std::vector<int64_t>& starts, size_t from,
                               double loud, int64_t start, const std::string& what) {
    const int due = BlockHolding(starts, start);
    const int quiet = FirstQuietBlock(left, starts, from, loud);
    ASSERT_GE(quiet, 0) << what << ": the bank never played";
    EXPECT_GE(quiet, due) << what << ": the bank played before its start";
    EXPECT_LE(quiet, due + 1) << what << ": the bank did not play from its start (block " << due << ")";
}

// The renders of one host's test of the bank's start, each checked as it
// comes; a failure names `what` and the run.
class RestruckRenders {
public:
    explicit RestruckRenders(std::string what) : what_(std::move(what)) {}
    // The first note of `output` (whose blocks start at `starts`, the end of
    // the last one after them) sounds, and the quiet bank, due at `start`,
    // plays from its start (looked for from block `from` on). False when the
    // first note is silent (a failure): nothing more can be told.
    [[nodiscard]] bool Check(const std::vector<std::vector<float>>& output, const std::vector<int64_t>& starts,
                             size_t from, int64_t start) {
        const std::vector<float>& left = output[0];
        const double loud = Peak(left, starts[0], starts[1] - starts[0]);
        EXPECT_GT(loud, 0.005) << "the first note is silent";
        if (loud <= 0.005)
            return false;
        ExpectTheBankFromItsStart(left, starts, from, loud, start, what_ + " " + std::to_string(renders_.size()));
        renders_.push_back(output);
        return true;
    }
    // Every render checked is the same bytes as the first.
    void ExpectAlike() const {
        for (size_t run = 1; run < renders_.size(); ++run)
            EXPECT_TRUE(SameBytes(renders_[run], renders_[0])) << what_ << " " << run << " differs from the first";
    }

private:
    std::string what_;
    std::vector<std::vector<std::vector<float>>> renders_;
};

// A host that never says how it renders, pacing in real time a period of
// 4096 (or 8192) frames handed over as 8 (or 16) blocks of 512 back to back
// (as hosts that split their period, or process ahead, do) for 6 s; a
// program names a bank read in about 1 s. No block waits for it (before,
// one waited 0.9 s: the blocks of each burst were taken for a render), and
// the bank plays once read (with 5 s to come on a loaded machine).
TEST_F(HostFilePath, ALiveHostThatSplitsItsPeriodNeverWaitsForAFile) {
    const SlowBank bank = MakeSlowBank("split-period");
    ASSERT_FALSE(bank.plugin.empty());
    for (const int period : {4096, 8192}) {
        SCOPED_TRACE(std::to_string(period) + " frames as blocks of 512");
        const ReadThrottle throttle({.pattern = bank.pattern, .bytesPerSecond = 4e6});
        RigHost host(bank.plugin, {.level = kVstProcessLevelUnknown,
                                   .realTime = true,
                                   .sampleRate = kHostRate,
                                   .blockSize = period,
                                   .subBlocks = period / 512});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        host.Resume();
        const int periods = static_cast<int>(6.0 * kHostRate / period);
        std::vector<int64_t> starts;
        for (int b = 0; b < periods; ++b) {
            starts.push_back(host.Frames());
            host.Block(Restruck(b == 2 ? std::vector<Midi>{ProgramChange(1, 0, 1)} : std::vector<Midi>{}));
        }
        starts.push_back(host.Frames());
        EXPECT_EQ(host.WaitingBlocks(), std::vector<int64_t>{})
            << "blocks that waited:" << Listed(host.WaitingBlocks());
        const std::vector<float>& left = host.Output()[0];
        const double loud = Peak(left, 0, period);
        ASSERT_GT(loud, 0.005) << "the first note is silent";
        EXPECT_GE(FirstQuietBlock(left, starts, 3, loud), 3) << "the bank never played";
    }
}

// One second of live play (a host that never says, paced in real time, in
// blocks of 2048 or 4096 frames), a stop of 0.3 s, then an export as fast
// as the host can, whose first block names a bank read in about 0.5 s:
// the bank plays from where the rule puts it (the block that holds its
// start, or the next: a note struck before the start plays the old bank),
// and ten exports are the same bytes. (Before, the first change started 70
// to 106 s into such an export, at another sample each time.)
TEST_F(HostFilePath, AnExportAfterLivePlayStartsItsFirstBankWhereTheRulePutsIt) {
    const SlowBank bank = MakeSlowBank("export-after-live");
    ASSERT_FALSE(bank.plugin.empty());
    for (const int frames : {2048, 4096}) {
        SCOPED_TRACE(std::to_string(frames) + "-frame blocks");
        RestruckRenders renders("export");
        for (int run = 0; run < 10; ++run) {
            const ReadThrottle throttle({.pattern = bank.pattern, .bytesPerSecond = 8e6});
            RigHost host(
                bank.plugin,
                {.level = kVstProcessLevelUnknown, .realTime = true, .sampleRate = kHostRate, .blockSize = frames});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            std::vector<int64_t> starts;
            while (host.Frames() < static_cast<int64_t>(kHostRate)) {
                starts.push_back(host.Frames());
                host.Block(Restruck());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            host.SetRealTime(false);
            const size_t first = starts.size();
            const int64_t change = host.Frames();
            while (host.Frames() < change + static_cast<int64_t>(3.0 * kHostRate)) {
                starts.push_back(host.Frames());
                host.Block(Restruck(starts.size() == first + 1 ? std::vector<Midi>{ProgramChange(1, 0, 1)}
                                                               : std::vector<Midi>{}));
            }
            starts.push_back(host.Frames());
            const auto start = static_cast<int64_t>(FileStartRule::StartAt(static_cast<timestamp_t>(change), bank.bytes,
                                                                           kHostRate, HostMode::Unsaid, frames));
            if (!renders.Check(host.Output(), starts, first, start))
                return;
        }
        renders.ExpectAlike();
    }
}

// A host that never says renders at 8 times real time, in blocks of 512,
// and hands over one short block (8 frames, then 160 us of its own work,
// 0.96 of those frames' period; or 0 frames) right before the block that
// holds the sample where a bank asked for at its fifth block was due by
// the rule of before (0.1 s and its size after the request), and one right
// before the block that holds its start now. The bank plays where the rule
// puts it, in three renders alike (before, the one block flipped the
// judgment there and the bank started late).
TEST_F(HostFilePath, ARenderWithAShortBlockStartsItsBankWhereTheRulePutsIt) {
    const SlowBank bank = MakeSlowBank("short-block");
    ASSERT_FALSE(bank.plugin.empty());
    constexpr int kFrames = 512;
    for (const int shortFrames : {8, 0}) {
        SCOPED_TRACE(std::to_string(shortFrames) + "-frame block");
        RestruckRenders renders("render");
        for (int run = 0; run < 3; ++run) {
            const ReadThrottle throttle({.pattern = bank.pattern, .bytesPerSecond = 2e6});
            RigHost host(bank.plugin,
                         {.level = kVstProcessLevelUnknown, .sampleRate = kHostRate, .blockSize = kFrames});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            host.Resume();
            constexpr int64_t kChange = 4 * kFrames;
            const int64_t before = kChange + std::llround((0.1 + static_cast<double>(bank.bytes) / 200e6) * kHostRate);
            const auto start =
                static_cast<int64_t>(FileStartRule::StartAt(kChange, bank.bytes, kHostRate, HostMode::Unsaid, kFrames));
            std::vector<int64_t> starts;
            std::vector<int64_t> shortAt = {before, start};
            const Clock::time_point began = Clock::now();
            const auto keepPace = [&] {
                std::this_thread::sleep_until(began +
                                              std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(host.Frames() / kHostRate / 8)));
            };
            while (host.Frames() < start + static_cast<int64_t>(kHostRate)) {
                const int64_t at = host.Frames();
                if (!shortAt.empty() && at + kFrames > shortAt.front()) {
                    shortAt.erase(shortAt.begin());
                    keepPace();
                    starts.push_back(at);
                    host.Block(Restruck(), shortFrames);
                    std::this_thread::sleep_for(std::chrono::microseconds(160));
                }
                keepPace();
                starts.push_back(host.Frames());
                host.Block(Restruck(host.Frames() == kChange ? std::vector<Midi>{ProgramChange(1, 0, 1)}
                                                             : std::vector<Midi>{}));
            }
            starts.push_back(host.Frames());
            if (!renders.Check(host.Output(), starts, 5, start))
                return;
        }
        renders.ExpectAlike();
    }
}

// Four instances in one process, each on a thread of its own: two hosts
// that never say pace 256-frame blocks in real time, two render as fast as
// they can; at their tenth block each names the slow bank, which the four
// read together from one slow disk (in about 2 s). No paced block waits
// (before, the paced ones' blocks took 2.3 to 3.6 s: the one verdict of the
// process was the renders'); each render plays the bank from where the
// rule puts it, and twice alike.
TEST_F(HostFilePath, TwoPacedAndTwoRenderingInstancesInOneProcessAreEachJudgedOnTheirOwnBlocks) {
    const SlowBank bank = MakeSlowBank("four-hosts");
    ASSERT_FALSE(bank.plugin.empty());
    struct Played {
        std::vector<std::vector<float>> output;
        std::vector<int64_t> waiting;
        std::vector<int64_t> starts;
        std::string error;
    };
    std::vector<std::vector<Played>> runs;
    for (int run = 0; run < 2; ++run) {
        const ReadThrottle throttle({.pattern = bank.pattern, .bytesPerSecond = 8e6});
        std::vector<Played> played(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                const bool paced = i < 2;
                RigHost host(bank.plugin,
                             {.level = kVstProcessLevelUnknown, .realTime = paced, .sampleRate = kHostRate});
                if (!host.Loaded()) {
                    played[static_cast<size_t>(i)].error = host.Error();
                    return;
                }
                host.Resume();
                std::vector<int64_t>& starts = played[static_cast<size_t>(i)].starts;
                for (int b = 0; b < Blocks(4.0); ++b) {
                    starts.push_back(host.Frames());
                    host.Block(Restruck(b == 10 ? std::vector<Midi>{ProgramChange(1, 0, 1)} : std::vector<Midi>{}));
                }
                starts.push_back(host.Frames());
                played[static_cast<size_t>(i)].output = host.Output();
                played[static_cast<size_t>(i)].waiting = host.WaitingBlocks();
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (int i = 0; i < 4; ++i) {
            const Played& p = played[static_cast<size_t>(i)];
            ASSERT_TRUE(p.error.empty()) << p.error;
            SCOPED_TRACE("run " + std::to_string(run) + ", instance " + std::to_string(i));
            if (i < 2) {
                EXPECT_EQ(p.waiting, std::vector<int64_t>{}) << "paced blocks that waited:" << Listed(p.waiting);
                continue;
            }
            const std::vector<float>& left = p.output[0];
            const double loud = Peak(left, 0, kBlock);
            ASSERT_GT(loud, 0.005) << "the first note is silent";
            const auto start = static_cast<int64_t>(
                FileStartRule::StartAt(10 * kBlock, bank.bytes, kHostRate, HostMode::Unsaid, kBlock));
            ExpectTheBankFromItsStart(left, p.starts, 11, loud, start, "the render");
        }
        runs.push_back(std::move(played));
    }
    for (int i = 2; i < 4; ++i)
        EXPECT_TRUE(SameBytes(runs[1][static_cast<size_t>(i)].output, runs[0][static_cast<size_t>(i)].output))
            << "instance " << i << " rendered other bytes the second time";
}

// ---- dense notes across a file switch ---------------------------------------------------

// The longest stretch of exact silence in left[from, to), and where it
// starts.
struct Silence {
    int64_t at = -1;
    int64_t length = 0;
};
Silence LongestSilence(const std::vector<float>& left, int64_t from, int64_t to) {
    Silence longest;
    int64_t run = 0;
    for (int64_t i = from; i < to; ++i) {
        run = left[static_cast<size_t>(i)] == 0.0f ? run + 1 : 0;
        if (run > longest.length)
            longest = {i - run + 1, run};
    }
    return longest;
}

// An 8-voice Wave Player on two 3 s files, a program change to the second
// file, and short notes (25 frames) every 62.5 frames from 0.1 s before the
// change to 1.5 s after it, in blocks of 1024 in a host that never says and
// renders as fast as it can, and in one that says offline (the file taken at
// the change, inside a sub-block whose notes take their voices before the
// player hears of it; by MIDI, and by the host between blocks): every note
// sounds, across the new file's start too.
TEST_F(HostFilePath, DenseNotesAcrossAFileSwitchAllSound) {
    const std::string a = ScratchPath("dense-switch-a.wav");
    const std::string b = ScratchPath("dense-switch-b.wav");
    ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 3.0)) && WriteBytes(b, LevelWav(-2000, 3.0)));
    const std::string plugin = WavePrograms("dense-switch", {a, b}, 8);
    ASSERT_FALSE(plugin.empty());
    constexpr int kHostBlock = 1024;
    const int64_t midiChange = 93600;
    const int64_t first = midiChange - 4800;
    const int64_t last = midiChange + 72000;
    // Notes at tick multiples of 5 (a tick is 12.5 frames), 2 ticks long.
    std::vector<std::pair<int64_t, Midi>> notes;
    int k = 0;
    for (int64_t tick = first * 2 / 25; tick * 25 / 2 < last; tick += 5, ++k) {
        const int key = 48 + 7 * (k % 4);
        notes.push_back({tick * 25 / 2, NoteOn(key)});
        notes.push_back({(tick + 2) * 25 / 2, NoteOff(key)});
    }
    struct Case {
        int level;
        HostMode mode;
        bool byHost; // effSetProgram before the block that holds the MIDI change's sample
    };
    for (const Case& c : {Case{kVstProcessLevelUnknown, HostMode::Unsaid, false},
                          Case{kVstProcessLevelOffline, HostMode::Offline, false},
                          Case{kVstProcessLevelOffline, HostMode::Offline, true}}) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.byHost ? ", by the host" : ", by MIDI"));
        const int64_t change = c.byHost ? midiChange / kHostBlock * kHostBlock : midiChange;
        std::vector<std::pair<int64_t, Midi>> events = notes;
        if (!c.byHost)
            events.push_back({change, ProgramChange(1)});
        std::stable_sort(events.begin(), events.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        RigHost host(plugin, {.level = c.level, .sampleRate = kHostRate, .blockSize = kHostBlock});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        host.Resume();
        size_t next = 0;
        while (host.Frames() < last + 48000) {
            const int64_t at = host.Frames();
            if (c.byHost && at == change)
                host.SetProgram(1);
            std::vector<Midi> block;
            for (; next < events.size() && events[next].first < at + kHostBlock; ++next) {
                Midi m = events[next].second;
                m.offset = static_cast<int>(events[next].first - at);
                block.push_back(m);
            }
            host.Block(block, kHostBlock);
        }
        const std::vector<float>& left = host.Output()[0];
        const Silence silence = LongestSilence(left, first + 100, last);
        const int64_t start = static_cast<int64_t>(
            FileStartRule::StartAt(change, std::filesystem::file_size(b), kHostRate, c.mode, kHostBlock));
        EXPECT_LT(silence.length, 63) << "silent for " << silence.length << " frames from " << silence.at
                                      << " (the change at " << change << ", the new file's start at " << start << ")";
    }
}

// ---- a late file: what plays and what is said -------------------------------------------

// A note struck at the start of a block, of `key`, released 200 frames in
// (a Wave Player plays its file on to its end after that).
std::vector<Midi> StruckAndReleased(int key) { return {NoteOn(key), NoteOff(key, 200)}; }

// Strikes a note every fourth block until the first program's file sounds
// at `level` (a host that says real time takes it where the rule puts it, or
// late, after its first blocks; the bound only ends a test that fails): the
// frame of the block whose note played it, or -1. A silent note's voice goes
// idle in the blocks between, so that each note finds every voice free.
int64_t StrikeUntilTheFileSounds(RigHost& host, int key, double level) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        const int64_t at = host.Frames();
        host.Block(StruckAndReleased(key));
        if (std::fabs(Mean(host.Output()[0], at + 64, kBlock - 64) - level) < std::fabs(level) / 10)
            return at;
        for (int i = 0; i < 3; ++i)
            host.Block();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

struct LateCase {
    const char* name;
    int level;  // what the host answers in its blocks
    bool paced; // its blocks handed over in real time; else as fast as the plug-in takes them
};

class ALateFileLive : public HostFilePath, public ::testing::WithParamInterface<LateCase> {};

// A two-voice Wave Player in a host that plays live (it says real time, or
// "user", in its blocks): a note of the first file (1 s long) struck and
// released, sounding on; a program change names a file whose reads the disk
// holds (opened, its size known), so that its start (0.1 s after the change)
// passes without it; 20 blocks after that start a second note. The change concerns no note while
// its file is not there: the first note sounds on past the start, and the
// second takes a free voice, so both sound (the file's level twice). The
// first note found every voice free (StrikeUntilTheFileSounds), as the
// second does but for the first note's: a voice freed by mistake at the
// start would be the one the second note takes.
TEST_P(ALateFileLive, ANoteStruckAfterTheStartOfAFileThatHasNotComeLeavesTheSoundingNoteAlone) {
    const LateCase& tc = GetParam();
    const std::string stem = std::string("late-live-") + tc.name;
    const std::string a = ScratchPath(stem + "-a.wav");
    const std::string b = ScratchPath(stem + "-b.wav");
    ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 1.0)) && WriteBytes(b, LevelWav(-2000, 1.0)));
    const std::string plugin = WavePrograms(stem, {a, b}, 2);
    ASSERT_FALSE(plugin.empty());
    ReadThrottle throttle({.pattern = stem + "-b.wav", .stall = std::chrono::seconds(20)});
    RigHost host(plugin, {.level = tc.level, .realTime = tc.paced, .sampleRate = kHostRate});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    const int64_t first = StrikeUntilTheFileSounds(host, 60, WaveLevel(1000));
    ASSERT_GE(first, 0) << "the first file never played";
    for (int i = 0; i < 4; ++i)
        host.Block();
    const int64_t change = host.Frames();
    host.SetProgram(1);
    const auto start = static_cast<int64_t>(
        FileStartRule::StartAt(change, std::filesystem::file_size(b), kHostRate, HostMode::Live, kBlock));
    // The change's block asks for the file; the blocks wait until the loader
    // is held in its read (it has opened the file and said its size), so
    // that the start is fixed ahead, in time, whatever the machine's speed.
    host.Block();
    const Clock::time_point asked = Clock::now();
    while (throttle.Stalled() == 0 && Clock::now() - asked < kDiskHolds / 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(throttle.Stalled(), 0) << "the loader never reached the disk";
    while (host.Frames() < start + 20 * kBlock)
        host.Block();
    const int64_t second = host.Frames();
    host.Block({NoteOn(64), NoteOff(64, 200)});
    for (int i = 0; i < 4; ++i)
        host.Block();
    EXPECT_EQ(throttle.BytesRead(), 0u) << "the held file was read";
    const std::vector<float>& left = host.Output()[0];
    const double one = WaveLevel(1000);
    EXPECT_NEAR(Mean(left, start - 2 * kBlock, 2 * kBlock), one, 0.05 * one) << "the first note before the start";
    EXPECT_NEAR(Mean(left, start, second - start), one, 0.05 * one) << "the first note past the start";
    EXPECT_NEAR(Mean(left, second + 64, 4 * kBlock), 2 * one, 0.05 * one)
        << "the two notes after the second was struck (" << Mean(left, second + 64, 4 * kBlock) / one
        << " of them sound)";
    throttle.Release();
    host.Close();
}

INSTANTIATE_TEST_SUITE_P(Levels, ALateFileLive,
                         ::testing::Values(LateCase{"Level2", kVstProcessLevelRealtime, false},
                                           LateCase{"Level2Paced", kVstProcessLevelRealtime, true},
                                           LateCase{"Level1", kVstProcessLevelUser, false},
                                           LateCase{"Level1Paced", kVstProcessLevelUser, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The peak of a note of the test bank (program 0 of `plugin`) offline.
double LoudPeak(const std::string& plugin) {
    RigHost host(plugin, {.level = kOffline, .sampleRate = kHostRate});
    EXPECT_TRUE(host.Loaded()) << host.Error();
    if (!host.Loaded())
        return 0.0;
    host.Resume();
    host.Block({NoteOn(55, 100, 1)});
    return Peak(host.Output()[0], 0, kBlock);
}

struct LateSaidCase {
    const char* name;
    Kind kind;
    int level;   // what the host answers in its blocks
    bool change; // named by a program change; else by the program the first resume plays
};

class ALateFileIsSaid : public HostFilePath, public ::testing::WithParamInterface<LateSaidCase> {};

// A host that plays live (it says "user" or real time in its blocks,
// rendering as fast as it can) and a bank or WAV whose reads the disk holds:
// named by the program of the first resume (made from the host's UI thread),
// or by a program change once the first file plays. No block waits for it:
// no wait gives up on it ("stalled on the disk" is never said), the first
// block included, and the blocks play what was there (silence, or the first
// file, a note struck each block) until the disk lets go; then the file
// plays, and its lateness is said once.
TEST_P(ALateFileIsSaid, NoBlockWaitsAndTheLatenessIsSaidOnce) {
    const LateSaidCase& tc = GetParam();
    const bool bank = tc.kind == Kind::bank;
    const std::string stem = std::string("late-said-") + tc.name;
    TwoPrograms made;
    if (bank) {
        made = TwoFilePrograms(tc.kind, stem, stem);
    } else {
        // A WAV note ends within its block (the player plays on to the
        // file's end after the note's off).
        const std::string a = ScratchPath(stem + "-a.wav");
        const std::string b = ScratchPath(stem + "-b.wav");
        ASSERT_TRUE(WriteBytes(a, LevelWav(1000, 0.004)) && WriteBytes(b, LevelWav(-2000, 0.004)));
        made.plugin = WavePrograms(stem, tc.change ? std::vector<std::string>{a, b} : std::vector<std::string>{b}, 1);
    }
    ASSERT_FALSE(made.plugin.empty());
    const std::string held = stem + "-b" + (bank ? ".sf2" : ".wav");
    double loud = 0.0; // the test bank's peak
    const auto heard = [&](double level) { return HeardOf(level, bank, loud); };
    testing::internal::CaptureStderr();
    std::vector<double> played;
    size_t pending = 0;
    size_t beforeRelease = 0;
    {
        ReadThrottle throttle({.pattern = held, .stall = kDiskHolds});
        RigHost host(made.plugin, {.level = tc.level, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        const auto struck = [&](std::vector<Midi> events = {}) {
            if (bank) {
                events.push_back(NoteOff(55));
                events.push_back(NoteOn(55, 100, 1));
            } else {
                events.push_back(NoteOn(40, 100, 1));
                events.push_back(NoteOff(40, 200));
            }
            host.Block(events);
            const int64_t at = host.Frames() - kBlock;
            played.push_back(bank ? Peak(host.Output()[0], at, kBlock) : Mean(host.Output()[0], at + 33, 128));
        };
        if (bank && !tc.change)
            host.SetProgram(1);
        ResumeFromUiThread(host);
        if (tc.change) {
            // The first file comes (a live host's first blocks may be
            // silent; the bound only ends a test that fails).
            const Clock::time_point started = Clock::now();
            do {
                struck();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } while (std::fabs(played.back()) < 0.01 && Clock::now() - started < std::chrono::seconds(20));
            ASSERT_GT(std::fabs(played.back()), 0.01) << "the first file is silent";
            loud = played.back();
            for (int b = 0; b < 4; ++b)
                struck();
            pending = played.size();
            struck({ProgramChange(1, 0, made.channel)});
        } else if (bank) {
            loud = LoudPeak(made.plugin);
        }
        // The loader reaches the held disk (the bound only ends a test that
        // fails), and the blocks go on past the file's start.
        const Clock::time_point asked = Clock::now();
        while (throttle.Stalled() == 0 && Clock::now() - asked < kDiskHolds / 2)
            struck();
        ASSERT_GT(throttle.Stalled(), 0) << "the loader never reached the disk";
        for (int b = 0; b < Blocks(0.5); ++b)
            struck();
        EXPECT_EQ(throttle.BytesRead(), 0u);
        beforeRelease = played.size();
        throttle.Release();
        StrikeUntilTheNewOneSounds(struck, [&] { return heard(played.back()) == Heard::fresh; });
        host.Close();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    const auto fresh = std::find_if(played.begin(), played.end(), [&](double l) { return heard(l) == Heard::fresh; });
    ASSERT_NE(fresh, played.end()) << "the held file never played";
    const auto firstNew = static_cast<size_t>(fresh - played.begin());
    EXPECT_GE(firstNew, beforeRelease) << "the held file played before the disk let go";
    // What was there until the file came: the first file (every note), or
    // silence before the first resume's file.
    for (size_t b = pending; b < firstNew; ++b) {
        const Heard h = heard(played[b]);
        EXPECT_EQ(h, tc.change ? Heard::old : Heard::silence) << "block " << b << " played " << played[b];
    }
    for (size_t b = firstNew; b < played.size(); ++b)
        EXPECT_EQ(heard(played[b]), Heard::fresh) << "block " << b << " played " << played[b];
    EXPECT_EQ(Said(messages, "stalled on the disk"), 0) << "a block waited; messages:\n" << messages;
    EXPECT_EQ(Said(messages, held + " came late"), 1) << "messages:\n" << messages;
    EXPECT_EQ(Said(messages, "had not come"), 0) << "messages:\n" << messages;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ALateFileIsSaid,
    ::testing::Values(LateSaidCase{"FirstResumeWavLevel1", Kind::wav, kVstProcessLevelUser, false},
                      LateSaidCase{"FirstResumeBankLevel1", Kind::bank, kVstProcessLevelUser, false},
                      LateSaidCase{"FirstResumeWavLevel2", Kind::wav, kVstProcessLevelRealtime, false},
                      LateSaidCase{"ChangeWavLevel1", Kind::wav, kVstProcessLevelUser, true},
                      LateSaidCase{"ChangeBankLevel1", Kind::bank, kVstProcessLevelUser, true},
                      LateSaidCase{"ChangeWavLevel2", Kind::wav, kVstProcessLevelRealtime, true},
                      LateSaidCase{"ChangeBankLevel2", Kind::bank, kVstProcessLevelRealtime, true}),
    [](const auto& info) { return std::string(info.param.name); });

class AFileThatNeverComes : public HostFilePath, public ::testing::WithParamInterface<FirstResumeCase> {};

// The file a Wave Player names is held by the disk from the first resume
// (made from the host's UI thread) until after the host closes the
// instance, 200 blocks later: its request never came. That is said once, in
// one message, at every level: a render that waited for it and gave up
// says so, and not a second time when the host stops.
TEST_P(AFileThatNeverComes, ItIsSaidOnce) {
    const FirstResumeCase& tc = GetParam();
    const std::string name = std::string("never-comes-") + tc.name + ".wav";
    const std::string path = ScratchPath(name);
    ASSERT_TRUE(WriteBytes(path, LevelWav(1000, 0.004)));
    const std::string plugin = WavePrograms(std::string("never-comes-") + tc.name, {path}, 1);
    ASSERT_FALSE(plugin.empty());
    testing::internal::CaptureStderr();
    {
        ReadThrottle throttle({.pattern = name, .stall = std::chrono::seconds(30)});
        RigHost host(plugin, {.level = tc.level, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        ResumeFromUiThread(host);
        for (int b = 0; b < 200; ++b)
            host.Block({NoteOn(40), NoteOff(40, 200)});
        EXPECT_EQ(throttle.BytesRead(), 0u);
        EXPECT_LT(Peak(host.Output()[0], 0, host.Frames()), 1e-4) << "the held file played";
        host.Close();
        throttle.Release();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Said(messages, name), 1) << "messages:\n" << messages;
}

INSTANTIATE_TEST_SUITE_P(Hosts, AFileThatNeverComes,
                         ::testing::Values(FirstResumeCase{"Offline", kVstProcessLevelOffline},
                                           FirstResumeCase{"NeverSays", kVstProcessLevelUnknown},
                                           FirstResumeCase{"User", kVstProcessLevelUser},
                                           FirstResumeCase{"Live", kVstProcessLevelRealtime}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a bank that a slow disk brings -------------------------------------------------------

// A host that never says how it renders, pacing 256-frame blocks in real
// time (judged live: it never waits), a note struck every 8 blocks, and MIDI
// program changes every second between the test bank and a quiet one of
// 4 MB on a disk that reads 1 MB a second (as a bank on a network share
// is): a change names the quiet bank while its read from an earlier request
// is still under way. The read runs once to its end (the file's bytes are
// read once: it is never dropped and started over); each request plays from
// its own start (the start rule's sample) to the next one's. The quiet bank
// plays once read: never in a block that ended before its read did; in the
// passage of its own where it first plays, from there to that passage's
// end; in every passage of its own after that, whole; the test bank
// everywhere else (before the quiet bank came, the test bank plays on).
// What is said is what happened: the test bank, on time at every start,
// never came late; the quiet one came late at most once (in the passage it
// came in), and no block waited.
TEST_F(HostFilePath, ABankOnASlowDiskPlaysOnceReadWhileProgramsChangeEverySecond) {
    const std::string plugin = LoudAndQuietBanks("slow-share", 2'000'000);
    ASSERT_FALSE(plugin.empty());
    const std::string quietName = "slow-share-b.sf2";
    const auto quietBytes = static_cast<uint64_t>(std::filesystem::file_size(ScratchPath(quietName)));
    const auto loudBytes = static_cast<uint64_t>(std::filesystem::file_size(ScratchPath("slow-share-a.sf2")));
    // The first change once the host's pace is judged; then one a second.
    // Change k names the quiet bank when k is even.
    const int64_t firstChange = Blocks(2.0) * kBlock;
    const int64_t apart = Blocks(1.0) * kBlock;
    const auto startOf = [&](int k) {
        return static_cast<int64_t>(FileStartRule::StartAt(static_cast<timestamp_t>(firstChange + k * apart),
                                                           k % 2 == 0 ? quietBytes : loudBytes, kHostRate,
                                                           HostMode::Unsaid, kBlock));
    };
    // The request whose passage holds `at` (-1 before the first), and
    // whether a start lies within two blocks of it (a note there may play
    // either bank).
    const auto passageOf = [&](int64_t at, int changes) {
        int k = -1;
        bool nearAStart = false;
        for (int j = 0; j < changes; ++j) {
            k = startOf(j) <= at ? j : k;
            nearAStart = nearAStart || std::llabs(startOf(j) - at) < 2 * kBlock;
        }
        return std::pair<int, bool>{k, nearAStart};
    };
    testing::internal::CaptureStderr();
    std::vector<double> peaks; // each struck block's, by block / 8
    double loud = 0.0;
    int firstQuiet = -1; // the passage in which the quiet bank first played
    int64_t firstQuietBlock = -1;
    bool playedBeforeItsRead = false;
    uint64_t bytesRead = 0;
    int changes = 0;
    {
        const ReadThrottle throttle({.pattern = quietName, .bytesPerSecond = 1e6});
        RigHost host(plugin, {.level = kVstProcessLevelUnknown, .realTime = true, .sampleRate = kHostRate});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        host.Resume();
        // Until two passages of the quiet bank after the one it first played
        // in are over (the bound only ends a test that fails).
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        for (int64_t b = 0; Clock::now() < deadline; ++b) {
            const int64_t at = b * kBlock;
            if (firstQuiet >= 0 && changes > firstQuiet + 5 && startOf(firstQuiet + 5) <= at)
                break;
            std::vector<Midi> events;
            if (b % 8 == 0) {
                events.push_back(NoteOff(40));
                events.push_back(NoteOn(40));
            }
            if (at >= firstChange && (at - firstChange) % apart == 0) {
                events.push_back(ProgramChange(changes % 2 == 0 ? 1 : 0, 0, 1));
                ++changes;
            }
            host.Block(events);
            if (b % 8 != 0)
                continue;
            peaks.push_back(Peak(host.Output()[0], at, kBlock));
            loud = b == 0 ? peaks.back() : loud;
            const auto [k, nearAStart] = passageOf(at, changes);
            if (firstQuiet < 0 && !nearAStart && loud > 0.005 && std::fabs(peaks.back() - loud / 4) < loud / 10) {
                firstQuiet = k;
                firstQuietBlock = b;
            }
        }
        // The block that first played the quiet bank ended after the last
        // read of it returned (the next block began after that).
        if (firstQuietBlock >= 0 && static_cast<size_t>(firstQuietBlock) + 1 < host.BlockTimes().size())
            playedBeforeItsRead = host.BlockTimes()[static_cast<size_t>(firstQuietBlock) + 1] <= throttle.LastRead();
        bytesRead = throttle.BytesRead();
        host.Close();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_GT(loud, 0.005) << "the first note is silent";
    EXPECT_LE(bytesRead, quietBytes) << "the quiet bank's read was started over";
    ASSERT_GE(firstQuiet, 0) << "the quiet bank never played (" << bytesRead << " bytes of its " << quietBytes
                             << " read)";
    EXPECT_EQ(firstQuiet % 2, 0) << "the quiet bank first played in a passage of the test bank";
    EXPECT_FALSE(playedBeforeItsRead) << "the quiet bank played in a block that ended before its read did";
    // Each struck note against what its passage plays.
    for (size_t i = 1; i < peaks.size(); ++i) {
        const auto b = static_cast<int64_t>(i) * 8;
        const auto [k, nearAStart] = passageOf(b * kBlock, changes);
        if (nearAStart)
            continue;
        const bool quiet = k >= 0 && k % 2 == 0 && (k > firstQuiet || (k == firstQuiet && b >= firstQuietBlock));
        EXPECT_NEAR(peaks[i], quiet ? loud / 4 : loud, loud / 10)
            << "the note of block " << b << ", in the passage of request " << k << " (from "
            << (k >= 0 ? startOf(k) : 0) << "; the quiet bank first played in block " << firstQuietBlock << ", request "
            << firstQuiet << ")";
    }
    EXPECT_EQ(Said(messages, "slow-share-a.sf2 came late"), 0) << "messages:\n" << messages;
    EXPECT_LE(Said(messages, quietName + " came late"), 1) << "messages:\n" << messages;
    EXPECT_EQ(Said(messages, "stalled on the disk"), 0) << "messages:\n" << messages;
}

} // namespace
