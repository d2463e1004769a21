// A SoundFont player packed into a plug-in and driven through its binary
// interface by a host that restores state after state (bank chunks naming
// different SoundFont files) from a thread of its own while notes sound and
// blocks of every size run. Each restore makes the player's panel load its
// bank anew and hand it to the voices, which take it on the audio thread: a
// bank let go of while the audio side is taking it is freed under it, which
// the sanitizers stop the run for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/players/file_start_rule.h"
#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "testing/sf2_fixture.h"
#include "tests/torture/torture_host.h"

namespace {

using host_rig::ChangeOnDisk;
using host_rig::DiskChange;
using host_rig::WriteBytes;

constexpr int kLongestBlock = 512;
constexpr int kRestores = 500;

// Resumes the instance and runs blocks of the length the caller asks for.
class BlockHost {
public:
    explicit BlockHost(DemoInstance& instance) : instance_(instance) {
        outputs_.assign(static_cast<size_t>(instance.Effect()->numOutputs), std::vector<float>(kLongestBlock, 0.0f));
        for (auto& c : outputs_)
            out_.push_back(c.data());
        instance.Dispatch(effMainsChanged, 0, 1);
        instance.Dispatch(effStartProcess);
    }
    // One block of `frames`; its output's peak over all channels, or NaN
    // when a sample is not finite.
    float Block(int frames) {
        AEffect* effect = instance_.Effect();
        effect->processReplacing(effect, nullptr, out_.data(), frames);
        float peak = 0.0f;
        for (const auto& c : outputs_) {
            for (int i = 0; i < frames; ++i) {
                if (!std::isfinite(c[static_cast<size_t>(i)]))
                    return NAN;
                peak = std::max(peak, std::fabs(c[static_cast<size_t>(i)]));
            }
        }
        return peak;
    }
    // The channels of the last block, one after the other.
    std::vector<float> LastBlock(int frames) const {
        std::vector<float> samples;
        for (const auto& c : outputs_)
            samples.insert(samples.end(), c.begin(), c.begin() + frames);
        return samples;
    }

private:
    DemoInstance& instance_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> out_;
};

// The blocks of a host that plays live wait for no read: they play nothing
// until the bank the project names is read. Strikes the one-shot note (key
// 40) a block, paced as a sound card paces them, until it sounds; false if
// it never does (the bound only ends a test that fails).
bool UntilTheBankSounds(DemoInstance& player, BlockHost& host) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        TortureEvents strike;
        strike.AddMidi(0, 0x80, 40, 0);
        strike.AddMidi(0, 0x90, 40, 100);
        player.Dispatch(effProcessEvents, 0, 0, strike.Block());
        if (host.Block(kLongestBlock / 2) > 0.002f)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(HostEdgesSoundFont, BankChunksRestoredFromAnotherThreadWhileNotesSound) {
    // Two bank files of one content: the panel loads a bank whenever the
    // path differs from the one it holds.
    const std::vector<uint8_t> bank = sf2test::StandardBank().Build();
    const std::string paths[2] = {ScratchPath("reload-a.sf2"), ScratchPath("reload-b.sf2")};
    std::string plugins[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WriteBytes(paths[i], bank)) << paths[i];
        std::string error;
        plugins[i] =
            PackProject("soundfont-" + std::to_string(i), {"--soundfont-player", paths[i], "--polyphony", "16"}, error);
        ASSERT_FALSE(plugins[i].empty()) << error;
    }
    // The state a host saved of each: the same project naming the other file.
    std::vector<uint8_t> states[2];
    {
        DemoInstance saved(plugins[1]);
        ASSERT_TRUE(saved.Loaded()) << saved.Error();
        states[1] = saved.GetChunk();
    }
    DemoInstance player(plugins[0]);
    ASSERT_TRUE(player.Loaded()) << player.Error();
    states[0] = player.GetChunk();
    ASSERT_FALSE(states[0].empty());
    ASSERT_NE(states[0], states[1]) << "the chunk names no bank file";

    BlockHost host(player);
    ASSERT_TRUE(UntilTheBankSounds(player, host)) << "the project's bank never sounded";
    // Held notes on the bank's looped samples (preset "Grand", keys 48-60,
    // soft): they sound for as long as they are held.
    TortureEvents notes;
    for (uint8_t key : {48, 52, 55, 60})
        notes.AddMidi(0, 0x90, key, 50);
    ASSERT_EQ(player.Dispatch(effProcessEvents, 0, 0, notes.Block()), 1);
    EXPECT_GT(host.Block(512), 0.001f) << "the held notes do not sound";

    std::atomic<bool> stop{false};
    std::atomic<int> restores{0};
    std::thread restorer([&] {
        for (int i = 1; !stop.load(); ++i) {
            player.SetChunk(states[i % 2]);
            // The host's UI thread idles its plug-ins now and then.
            if (i % 16 == 0)
                player.Dispatch(effEditIdle);
            restores.fetch_add(1);
        }
    });
    // Blocks of every length up to 256, paced as a sound card paces them, so
    // that the voices take each bank at any point of the panel's next load.
    // A bank the panel lets go of while a voice is taking it is freed only
    // within that short stretch: hundreds of restores give the race its
    // chance.
    std::mt19937 random(28);
    std::uniform_int_distribution<int> length(1, kLongestBlock / 2);
    std::uniform_int_distribution<int> pause(0, 1000);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    bool finite = true;
    int blocks = 0;
    while (elapsed() < std::chrono::seconds(4) || restores.load() < kRestores) {
        if (elapsed() > std::chrono::seconds(20))
            break;
        finite = !std::isnan(host.Block(length(random))) && finite;
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ++blocks;
    }
    stop = true;
    restorer.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(restores.load(), kRestores) << "too few restores for a race in " << blocks << " blocks";

    // The state restored last is the one the plug-in keeps (its channel
    // choices too), and its bank plays new notes (a new bank ends the notes
    // that sounded).
    const int last = restores.load() % 2;
    player.Dispatch(effEditIdle);
    EXPECT_EQ(player.GetChunk(), states[last]);
    // The audio side takes the last bank within a few blocks; notes that
    // start before it does end with the hand-over.
    for (int i = 0; i < 8; ++i) {
        player.Dispatch(effEditIdle);
        host.Block(512);
    }
    TortureEvents replay;
    for (uint8_t key : {48, 52, 55, 60})
        replay.AddMidi(0, 0x80, key, 0);
    for (uint8_t key : {50, 57})
        replay.AddMidi(100, 0x90, key, 50);
    ASSERT_EQ(player.Dispatch(effProcessEvents, 0, 0, replay.Block()), 1);
    float level = 0.0f;
    for (int i = 0; i < 8; ++i)
        level = std::max(level, host.Block(512));
    EXPECT_GT(level, 0.001f) << "notes played after the restores are silent";
}

// ---- program changes that name another bank --------------------------------------

// The bytes the calling thread has read so far (the kernel's count of its
// read calls, whatever they read).
uint64_t ThreadReadBytes() {
    std::FILE* file = std::fopen("/proc/thread-self/io", "r");
    if (file == nullptr)
        return 0;
    unsigned long long bytes = 0;
    const int found = std::fscanf(file, "rchar: %llu", &bytes);
    std::fclose(file);
    return found == 1 ? bytes : 0;
}

// Two banks told apart by their level: the standard bank, and the same at a
// quarter of its level, padded with 4 MB of silent samples, so that a read
// of it on a host thread shows in that thread's count.
// The one-shot sample reads 0.125, and its edges ring in the interpolation.
constexpr float kLoudPeak = 0.139f;
constexpr float kQuietPeak = kLoudPeak / 4;
constexpr size_t kQuietPadding = 2 << 20; // sample words

struct ProgramBanks {
    std::string plugin; // program 0: the loud bank, program 1: the quiet one
    std::string error;
};

const ProgramBanks& TwoProgramBanks() {
    static const ProgramBanks banks = [] {
        ProgramBanks made;
        sf2test::Bank quiet = sf2test::StandardBank();
        for (int16_t& s : quiet.samples)
            s = static_cast<int16_t>(s / 4);
        quiet.samples.insert(quiet.samples.end(), kQuietPadding, 0);
        const std::string loudPath = ScratchPath("program-loud.sf2");
        const std::string quietPath = ScratchPath("program-quiet.sf2");
        if (!WriteBytes(loudPath, sf2test::StandardBank().Build()) || !WriteBytes(quietPath, quiet.Build())) {
            made.error = "cannot write the banks";
            return made;
        }
        made.plugin = PackProject("program-banks",
                                  {"--soundfont-player", loudPath, "--program-bank", loudPath, "--program-bank",
                                   quietPath, "--polyphony", "4"},
                                  made.error);
        return made;
    }();
    return banks;
}

// Which bank a block played: a note struck at its start on the one-shot
// sample (key 40 of preset "Grand": 50 samples at the bank's level).
enum class Heard { silence, loud, quiet, other };

void PrintTo(Heard heard, std::ostream* out) {
    static const char* const kNames[] = {"silence", "loud", "quiet", "other"};
    *out << kNames[static_cast<int>(heard)];
}

Heard Classify(float peak) {
    if (peak < 0.002f)
        return Heard::silence;
    if (std::fabs(peak - kLoudPeak) < kLoudPeak / 10)
        return Heard::loud;
    if (std::fabs(peak - kQuietPeak) < kQuietPeak / 10)
        return Heard::quiet;
    return Heard::other;
}

Heard StruckBlock(DemoInstance& player, BlockHost& host) {
    TortureEvents strike;
    strike.AddMidi(0, 0x80, 40, 0);
    strike.AddMidi(0, 0x90, 40, 100);
    player.Dispatch(effProcessEvents, 0, 0, strike.Block());
    return Classify(host.Block(kLongestBlock / 2));
}

// A host switches programs, whose "File Name" values name two banks, from
// the thread that runs its blocks (between two blocks: hosts that send
// program changes in time with the audio do) or from another thread (its UI
// thread): the bank of the new program is read on neither, and the player
// plays the old bank until the new one is read, then the new one, and never
// the old one again.
TEST(HostEdgesSoundFont, AProgramChangeReadsItsBankOffTheCallingThread) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    for (const bool fromBlockThread : {true, false}) {
        SCOPED_TRACE(fromBlockThread ? "from the thread that runs the blocks" : "from another thread");
        DemoInstance player(banks.plugin);
        ASSERT_TRUE(player.Loaded()) << player.Error();
        ASSERT_EQ(player.Effect()->numPrograms, 2);
        BlockHost host(player);
        ASSERT_TRUE(UntilTheBankSounds(player, host)) << "the first program's bank never sounded";
        ASSERT_EQ(StruckBlock(player, host), Heard::loud);

        uint64_t readOnCaller = 0;
        auto change = [&] {
            const uint64_t before = ThreadReadBytes();
            player.SetProgram(1);
            readOnCaller = ThreadReadBytes() - before;
        };
        if (fromBlockThread)
            change();
        else
            std::thread(change).join();
        EXPECT_EQ(player.GetProgram(), 1);
        // A few hundred bytes: the counter's own file.
        EXPECT_LT(readOnCaller, 64u * 1024u) << "the new program's bank was read on the thread that chose it";

        // The blocks that follow, paced by a clock as a sound card paces
        // them, until the quiet bank sounds: the loud one until then, every
        // block's note whole. The new bank starts at a block start (late, in
        // a host that plays live), where that block's note plays it, or where
        // the start rule puts it, far enough into its block (the change came
        // at a block start) for the note struck there to sound its sample
        // on the loud bank before it stops at the new bank's start.
        std::vector<Heard> heard;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (heard.empty() || heard.back() != Heard::quiet) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the new program's bank never sounded";
            heard.push_back(StruckBlock(player, host));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The old bank plays on while the new one is read: no note is lost.
        for (size_t i = 0; i + 1 < heard.size(); ++i)
            EXPECT_EQ(heard[i], Heard::loud) << "block " << i << " of " << heard.size() << " before the quiet bank";
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(StruckBlock(player, host), Heard::quiet) << "the old bank came back";
    }
}

// A host that renders offline gets the new program's bank at the block after
// the change (the block waits for the read), so that the render is the same
// on every run.
TEST(HostEdgesSoundFont, AnOfflineRenderPlaysTheNewBankFromTheNextBlock) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    struct Render {
        std::vector<Heard> heard;
        std::vector<float> samples;
    };
    auto render = [&] {
        Render r;
        DemoInstance player(banks.plugin);
        EXPECT_TRUE(player.Loaded()) << player.Error();
        if (!player.Loaded())
            return r;
        player.Host().SetProcessing(true); // answers that it renders offline
        BlockHost host(player);
        for (int block = 0; block < 12; ++block) {
            // Back to the first bank too: read again, as the program names it.
            if (block == 4 || block == 8)
                player.SetProgram(block == 4 ? 1 : 0);
            r.heard.push_back(StruckBlock(player, host));
            const std::vector<float> samples = host.LastBlock(kLongestBlock / 2);
            r.samples.insert(r.samples.end(), samples.begin(), samples.end());
        }
        player.Host().SetProcessing(false);
        return r;
    };
    std::vector<Heard> expected(12, Heard::loud);
    std::fill(expected.begin() + 4, expected.begin() + 8, Heard::quiet);
    const Render first = render();
    EXPECT_EQ(first.heard, expected);
    for (int run = 1; run < 3; ++run) {
        const Render again = render();
        EXPECT_EQ(again.heard, expected) << "run " << run;
        EXPECT_TRUE(again.samples == first.samples) << "run " << run << " rendered other samples";
    }
}

} // namespace

namespace {

// A host switches programs by MIDI program changes in the stream, rendering
// as fast as it can (an export): the bank of the new program plays from the
// sample the start rule gives, on every run, with or without idle calls and
// state reads between the blocks. A host that never says how it renders
// (answers 0, as some hosts do in their exports) gets it the request plus
// 0.1 s plus the file's size at 200 MB/s later, waiting there for a late read
// while it renders faster than real time; one that says it renders offline
// at the request. (One that says it plays in real time never waits: a late
// read starts late, so its render faster than real time may not repeat.) A program change on the player's own
// MIDI channel also selects that preset on the bank playing there, and the
// panel follows that choice.
// The MIDI channel of the program changes (the notes are on channel 0, the
// player's) and the process level the host answers (-1: "user" at the
// resume, made from its UI thread, and offline in its blocks, as a host that
// renders does).
struct ProgramChangeCase {
    int channel;
    int level;
};

// A MIDI program change in block `block`, `offset` frames in; with
// `bankSelect`, a bank select (controller 0) of that bank instead.
struct ProgramChange {
    int block, offset, program;
    bool bankSelect = false;
};
enum class HostCalls { none, idle, idleAndChunk };
// What a render played: each block's note as heard, and every sample.
struct ProgramRender {
    std::vector<Heard> heard;
    std::vector<float> samples;
};

// Renders `blocks` blocks of `frames` frames through `plugin` as fast as it
// can: a note struck at each block's start on channel 0, then the MIDI
// `more(block, events)` adds to the block, the host answering the process
// level `level` (-1: "user" at the resume, offline in the blocks), and
// `calls` between the blocks.
template <typename MoreEvents>
ProgramRender RenderStruckBlocks(const std::string& plugin, int level, HostCalls calls, int blocks, int frames,
                                 MoreEvents more) {
    ProgramRender r;
    DemoInstance player(plugin);
    EXPECT_TRUE(player.Loaded()) << player.Error();
    if (!player.Loaded())
        return r;
    if (level >= 0) {
        player.Host().SetProcessing(true);
        player.Host().SetProcessingLevel(level);
    }
    BlockHost host(player);
    if (level < 0)
        player.Host().SetProcessing(true);
    for (int block = 0; block < blocks; ++block) {
        TortureEvents events;
        events.AddMidi(0, 0x80, 40, 0);
        events.AddMidi(0, 0x90, 40, 100);
        more(block, events);
        player.Dispatch(effProcessEvents, 0, 0, events.Block());
        r.heard.push_back(Classify(host.Block(frames)));
        const std::vector<float> samples = host.LastBlock(frames);
        r.samples.insert(r.samples.end(), samples.begin(), samples.end());
        if (calls != HostCalls::none)
            player.Dispatch(effEditIdle);
        if (calls == HostCalls::idleAndChunk)
            player.GetChunk();
    }
    player.Host().SetProcessing(false);
    return r;
}

// The program changes on the case's channel, struck after each block's note.
ProgramRender RenderProgramChanges(const std::string& plugin, std::span<const ProgramChange> changes,
                                   const ProgramChangeCase& tc, HostCalls calls, int blocks, int frames) {
    return RenderStruckBlocks(plugin, tc.level, calls, blocks, frames, [&](int block, TortureEvents& events) {
        for (const ProgramChange& c : changes) {
            if (c.block != block)
                continue;
            if (c.bankSelect)
                events.AddMidi(c.offset, static_cast<uint8_t>(0xB0 | tc.channel), 0, static_cast<uint8_t>(c.program));
            else
                events.AddMidi(c.offset, static_cast<uint8_t>(0xC0 | tc.channel), static_cast<uint8_t>(c.program), 0);
        }
    });
}

// Renders the changes with no calls, with idle calls, and with idle calls
// and state reads between the blocks: `check` looks at each render's blocks
// (given what calls it had), and every render equals the one without calls,
// sample for sample.
template <typename Check>
void ExpectEveryRenderAlike(const std::string& plugin, std::span<const ProgramChange> changes,
                            const ProgramChangeCase& tc, int blocks, int frames, Check check) {
    std::vector<float> first;
    for (const HostCalls calls : {HostCalls::none, HostCalls::idle, HostCalls::idleAndChunk}) {
        const ProgramRender r = RenderProgramChanges(plugin, changes, tc, calls, blocks, frames);
        const std::string what = "calls " + std::to_string(static_cast<int>(calls));
        ASSERT_EQ(r.heard.size(), static_cast<size_t>(blocks)) << what;
        check(r.heard, what);
        if (calls == HostCalls::none)
            first = r.samples;
        else
            EXPECT_TRUE(r.samples == first) << what << " rendered other samples";
    }
}

TEST(HostEdgesSoundFont, MidiProgramChangesPlayTheirBankFromTheRulesSampleInEveryRender) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    constexpr int kFrames = kLongestBlock / 2;
    // In a host that never says, a small bank starts 1.05 s and 5 blocks (of
    // the 512 frames the host announced) after its change: 191 blocks here.
    constexpr int kBlocks = 450;
    // Program changes: to the quiet bank, and back to the loud one.
    using Change = ProgramChange;
    const Change changes[] = {{4, 100, 1}, {220, 30, 0}};
    using Calls = HostCalls;
    using Render = ProgramRender;
    const ProgramChangeCase cases[] = {{1, 0}, {1, kVstProcessLevelOffline}, {0, 0}, {0, kVstProcessLevelOffline}};
    for (const ProgramChangeCase& tc : cases) {
        SCOPED_TRACE("program changes on MIDI channel " + std::to_string(tc.channel + 1) + ", process level " +
                     std::to_string(tc.level));
        auto render = [&](Calls calls) {
            return RenderProgramChanges(banks.plugin, changes, tc, calls, kBlocks, kFrames);
        };
        // The first block whose note (struck at its start) plays the bank a
        // change asks for: the rule's sample counts from the change's own
        // sample; the block it falls in, or the next (a note struck before
        // the start stops there and plays the new bank from the next block).
        const HostMode mode = tc.level == kVstProcessLevelOffline ? HostMode::Offline : HostMode::Unsaid;
        auto firstBlockOf = [&](const Change& c, const std::string& path) {
            const timestamp_t start =
                FileStartRule::StartAt(static_cast<timestamp_t>(c.block * kFrames + c.offset),
                                       std::filesystem::file_size(path), kRate, mode, kLongestBlock);
            const int within = static_cast<int>(start / kFrames);
            return std::pair<int, int>{within, within + 1};
        };
        const auto quietFrom = firstBlockOf(changes[0], ScratchPath("program-quiet.sf2"));
        const auto loudFrom = firstBlockOf(changes[1], ScratchPath("program-loud.sf2"));
        ASSERT_LT(quietFrom.second, changes[1].block);

        const Render first = render(Calls::none);
        ASSERT_EQ(first.heard.size(), static_cast<size_t>(kBlocks));
        auto firstHeard = [&](const Render& r, Heard what, int from) {
            for (int b = from; b < kBlocks; ++b) {
                if (r.heard[static_cast<size_t>(b)] == what)
                    return b;
            }
            return kBlocks;
        };
        const int quiet = firstHeard(first, Heard::quiet, changes[0].block);
        EXPECT_GE(quiet, quietFrom.first) << "the quiet bank played before the rule's sample";
        EXPECT_LE(quiet, quietFrom.second) << "the quiet bank did not play from the rule's sample";
        const int loud = firstHeard(first, Heard::loud, changes[1].block);
        EXPECT_GE(loud, loudFrom.first) << "the loud bank came back before the rule's sample";
        EXPECT_LE(loud, loudFrom.second) << "the loud bank did not come back at the rule's sample";
        for (int b = quiet + 1; b < changes[1].block; ++b)
            EXPECT_EQ(first.heard[static_cast<size_t>(b)], Heard::quiet) << "block " << b;
        for (int b = loud + 1; b < kBlocks; ++b)
            EXPECT_EQ(first.heard[static_cast<size_t>(b)], Heard::loud) << "block " << b;
        // On the player's channel the change also selects its preset on the
        // bank playing until the new one comes: that bank may not have it.
        const int loudUntil = tc.channel == 0 ? changes[0].block : quiet - 1;
        for (int b = 0; b < loudUntil; ++b)
            EXPECT_EQ(first.heard[static_cast<size_t>(b)], Heard::loud) << "block " << b;

        for (const Calls calls : {Calls::none, Calls::idle, Calls::idleAndChunk}) {
            const Render again = render(calls);
            for (size_t b = 0; b < again.heard.size() && b < first.heard.size(); ++b) {
                if (again.heard[b] != first.heard[b]) {
                    ADD_FAILURE() << "calls " << static_cast<int>(calls) << ": block " << b << " heard "
                                  << ::testing::PrintToString(again.heard[b]) << ", the render without calls "
                                  << ::testing::PrintToString(first.heard[b]);
                    break;
                }
            }
            EXPECT_TRUE(again.samples == first.samples)
                << "calls " << static_cast<int>(calls) << " rendered other samples";
        }
    }
}

// A MIDI program change on the player's channel right after the new bank
// starts, naming the program already chosen: it selects its preset (one the
// bank lacks: silence) on the new bank, and that choice stays in every
// render. The panel, taking the new bank at the idle step after that block,
// shows the value's preset and sends the player nothing.
TEST(HostEdgesSoundFont, AMidiPresetChosenAfterTheNewBankStartsStaysInEveryRender) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    constexpr int kFrames = kLongestBlock / 2;
    // Past the new bank's start in a host that never says (189 blocks).
    constexpr int kBlocks = 230;
    for (const int level : {0, static_cast<int>(kVstProcessLevelOffline)}) {
        SCOPED_TRACE("process level " + std::to_string(level));
        const ProgramChangeCase tc{0, level};
        // The block in which the quiet bank starts: the first whose note
        // plays it (a note that found no zone on the bank before is struck
        // again when the bank starts). The change comes in its last frame.
        std::vector<ProgramChange> changes = {{4, 100, 1}};
        const ProgramRender plain = RenderProgramChanges(banks.plugin, changes, tc, HostCalls::none, kBlocks, kFrames);
        const auto quiet = std::find(plain.heard.begin() + 5, plain.heard.end(), Heard::quiet);
        ASSERT_NE(quiet, plain.heard.end()) << "the quiet bank never played";
        const int started = static_cast<int>(quiet - plain.heard.begin());
        changes.push_back({started, kFrames - 1, 1});
        ExpectEveryRenderAlike(
            banks.plugin, changes, tc, kBlocks, kFrames, [&](const std::vector<Heard>& heard, const std::string& what) {
                for (int b = started + 1; b < kBlocks; ++b)
                    EXPECT_EQ(heard[static_cast<size_t>(b)], Heard::silence) << what << ": block " << b;
            });
    }
}

} // namespace

namespace {

// The bank a program names is changed on disk while the engine runs (renamed
// over, rewritten in place at its size with its times kept, truncated), then
// named again: by a program change away and back, or by a resume of the
// engine that stayed built across a suspend. The file as it is on disk then
// plays (the changed bank; when it cannot be read, the bank played before
// plays on), from the first block after the naming, in a host that says it
// renders offline.
TEST(HostEdgesSoundFont, ABankFileChangedOnDiskIsReadAgainWhenNamedAgain) {
    const std::string named = ScratchPath("changing-named.sf2");
    const std::string other = ScratchPath("changing-other.sf2");
    const std::vector<uint8_t> loud = sf2test::StandardBank().Build();
    // The same bank at a quarter of the level: the same size.
    sf2test::Bank quieter = sf2test::StandardBank();
    for (int16_t& s : quieter.samples)
        s = static_cast<int16_t>(s / 4);
    const std::vector<uint8_t> quiet = quieter.Build();
    ASSERT_EQ(quiet.size(), loud.size());
    ASSERT_TRUE(WriteBytes(named, loud) && WriteBytes(other, quiet));
    std::string error;
    const std::string plugin = PackProject(
        "changing-banks",
        {"--soundfont-player", named, "--program-bank", named, "--program-bank", other, "--polyphony", "4"}, error);
    ASSERT_FALSE(plugin.empty()) << error;

    enum class Naming { awayAndBack, suspendResume };
    for (const Naming naming : {Naming::awayAndBack, Naming::suspendResume}) {
        for (const DiskChange change :
             {DiskChange::renamedOver, DiskChange::rewrittenTimesKept, DiskChange::truncated}) {
            SCOPED_TRACE((naming == Naming::awayAndBack ? std::string("away and back, ") : "suspend and resume, ") +
                         std::to_string(static_cast<int>(change)));
            ASSERT_TRUE(WriteBytes(named, loud));
            DemoInstance player(plugin);
            ASSERT_TRUE(player.Loaded()) << player.Error();
            player.Host().SetProcessing(true); // answers that it renders offline
            BlockHost host(player);
            ASSERT_EQ(StruckBlock(player, host), Heard::loud);

            ASSERT_TRUE(ChangeOnDisk(named, change, quiet, loud.size() / 2));

            switch (naming) {
            case Naming::awayAndBack:
                player.SetProgram(1);
                EXPECT_EQ(StruckBlock(player, host), Heard::quiet) << "the other program's bank";
                player.SetProgram(0);
                break;
            case Naming::suspendResume:
                player.Dispatch(effStopProcess);
                player.Dispatch(effMainsChanged, 0, 0);
                player.Dispatch(effMainsChanged, 0, 1);
                player.Dispatch(effStartProcess);
                break;
            }
            // A bank that cannot be read any more keeps the one played
            // before it playing (the failure is said): the other program's,
            // or the one read before the suspend.
            Heard expected = Heard::quiet;
            if (change == DiskChange::truncated)
                expected = naming == Naming::awayAndBack ? Heard::quiet : Heard::loud;
            for (int block = 0; block < 3; ++block)
                EXPECT_EQ(StruckBlock(player, host), expected) << "block " << block << " after the naming";
            player.Host().SetProcessing(false);
        }
    }
}

} // namespace

namespace {

// One bank, named by both programs with other presets on channel 1: program
// 0 plays "Grand" there, program 1 "Soft" (bank 0 program 1: key 40 on the
// one-shot sample at a quarter of its level).
struct TablePrograms {
    std::string plugin;
    std::string error;
};

// The value of a program: the bank's path, then the 16 channels' bank,
// program and on (channel 10 the drum bank), as the panel writes it.
std::string ProgramValue(const std::string& path, int firstProgram) {
    std::string value = path;
    char entry[16];
    for (int c = 0; c < 16; ++c) {
        std::snprintf(entry, sizeof entry, ",%3d %3d %1d", c == 9 ? 128 : 0, c == 0 ? firstProgram : 0, 1);
        value += entry;
    }
    return value + ",";
}

const TablePrograms& TwoTablesOfOneBank() {
    static const TablePrograms made = [] {
        TablePrograms m;
        sf2test::Bank bank = sf2test::StandardBank();
        const auto soft = static_cast<uint32_t>(bank.samples.size());
        bank.samples.insert(bank.samples.end(), 50, static_cast<int16_t>(sf2test::kLoopedLevel / 4));
        bank.samples.insert(bank.samples.end(), 8, 0);
        const auto sample = static_cast<int16_t>(bank.sampleHeaders.size());
        bank.sampleHeaders.push_back({"Soft", soft, soft + 50, soft, soft + 50, 44100, 60, 0, 0, 1});
        const auto instrument = static_cast<int16_t>(bank.instruments.size());
        bank.instruments.push_back({"Soft", {{{SF2_SAMPLE_ID, sample}}}});
        bank.presets.push_back({"Soft", 1, 0, {{{SF2_INSTRUMENT, instrument}}}});
        const std::string path = ScratchPath("two-tables.sf2");
        if (!WriteBytes(path, bank.Build())) {
            m.error = "cannot write the bank";
            return m;
        }
        m.plugin = PackProject("two-tables",
                               {"--soundfont-player", path, "--program-bank", ProgramValue(path, 0), "--program-bank",
                                ProgramValue(path, 1), "--polyphony", "4"},
                               m.error);
        return m;
    }();
    return made;
}

// MIDI program changes between two programs that name the same bank with
// other presets on channel 1: nothing is read, notes struck after the change
// play the new program's preset, and every render is the same, with or
// without idle calls and state reads between the blocks, whatever the host
// says of how it renders.
TEST(HostEdgesSoundFont, MidiProgramChangesNamingTheSameBankPlayTheirPresetsFromTheChange) {
    const TablePrograms& programs = TwoTablesOfOneBank();
    ASSERT_FALSE(programs.plugin.empty()) << programs.error;
    constexpr int kFrames = kLongestBlock / 2;
    constexpr int kBlocks = 40;
    using Change = ProgramChange;
    const Change changes[] = {{4, 100, 1}, {20, 30, 0}};
    using Case = ProgramChangeCase;
    const Case cases[] = {{1, -1}, {0, -1}, {1, 0}, {0, 0}, {1, kVstProcessLevelOffline}, {0, kVstProcessLevelOffline}};
    // The preset of each block's note: the new program's from the block
    // after the change's. The note of the change's own block may play
    // either (on channel 1 the change also selects its preset there).
    std::vector<Heard> expected(kBlocks, Heard::loud);
    std::fill(expected.begin() + changes[0].block + 1, expected.begin() + changes[1].block + 1, Heard::quiet);
    auto expect = [&](const std::vector<Heard>& heard, const std::string& what) {
        for (size_t b = 0; b < heard.size(); ++b) {
            const bool changeBlock = std::any_of(std::begin(changes), std::end(changes),
                                                 [b](const Change& c) { return static_cast<size_t>(c.block) == b; });
            if (!changeBlock) {
                EXPECT_EQ(heard[b], expected[b]) << what << ": block " << b;
            }
        }
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE("program changes on MIDI channel " + std::to_string(tc.channel + 1) + ", process level " +
                     std::to_string(tc.level));
        ExpectEveryRenderAlike(programs.plugin, changes, tc, kBlocks, kFrames, expect);
    }
}

// A bank select by MIDI on the player's channel right after a program change
// that names the same bank with another table: the channel plays the
// selected bank (which the bank lacks: silence) until the next program
// change, with or without idle calls. The panel, following the program
// change at an idle step, shows the table's choice and sends the player
// nothing, so it never selects the table's bank there again.
TEST(HostEdgesSoundFont, ABankSelectByMidiAfterAProgramChangeKeepsItsChoiceInEveryRender) {
    const TablePrograms& programs = TwoTablesOfOneBank();
    ASSERT_FALSE(programs.plugin.empty()) << programs.error;
    constexpr int kFrames = kLongestBlock / 2;
    constexpr int kBlocks = 30;
    using Change = ProgramChange;
    const Change changes[] = {{4, 100, 1}, {4, 200, 1, true}, {20, 30, 0}};
    std::vector<Heard> expected(kBlocks, Heard::loud);
    std::fill(expected.begin() + 5, expected.begin() + 21, Heard::silence);
    for (const int level : {-1, 0, static_cast<int>(kVstProcessLevelOffline)}) {
        SCOPED_TRACE("process level " + std::to_string(level));
        const ProgramChangeCase tc{0, level};
        ExpectEveryRenderAlike(programs.plugin, changes, tc, kBlocks, kFrames,
                               [&](const std::vector<Heard>& heard, const std::string& what) {
                                   for (size_t b = 0; b < heard.size(); ++b) {
                                       if (b != 4) {
                                           EXPECT_EQ(heard[b], expected[b]) << what << ": block " << b;
                                       }
                                   }
                               });
    }
}

// A message later in a block that changes what channel 1's notes play (a
// program change on the player's channel, which also selects its preset
// there; one on another channel, whose program names another table; a bank
// select; a pitch bend) leaves the note struck at the block's start as it
// is up to the message's sample. That note sounds on a voice after the one
// whose module parses the MIDI, which runs the whole sub-block, message
// included, before the note's voice runs: the notes of these renders never
// wrap round to the first voice, however the allocator's search goes on.
TEST(HostEdgesSoundFont, AMessageLaterInTheBlockLeavesTheNoteStruckBeforeItAsItWas) {
    const TablePrograms& programs = TwoTablesOfOneBank();
    ASSERT_FALSE(programs.plugin.empty()) << programs.error;
    constexpr int kFrames = kLongestBlock / 2;
    constexpr int kBlocks = 4;
    constexpr int kAt = 30;
    struct Case {
        const char* name;
        std::array<uint8_t, 3> message;
    };
    const Case cases[] = {
        {"program change on the player's channel", {0xC0, 1, 0}},
        {"program change on another channel", {0xC1, 1, 0}},
        {"bank select of a bank the file lacks", {0xB0, 0, 5}},
        {"pitch bend", {0xE0, 0, 127}},
    };
    const ProgramRender plain =
        RenderStruckBlocks(programs.plugin, -1, HostCalls::none, kBlocks, kFrames, [](int, TortureEvents&) {});
    ASSERT_EQ(plain.heard, std::vector<Heard>(kBlocks, Heard::loud));
    for (const Case& c : cases) {
        for (int block = 1; block + 1 < kBlocks; ++block) {
            SCOPED_TRACE(std::string(c.name) + " in block " + std::to_string(block));
            const ProgramRender r = RenderStruckBlocks(
                programs.plugin, -1, HostCalls::none, kBlocks, kFrames, [&](int b, TortureEvents& events) {
                    if (b == block)
                        events.AddMidi(kAt, c.message[0], c.message[1], c.message[2]);
                });
            ASSERT_EQ(r.samples.size(), plain.samples.size());
            // Block after block, each channel's frames one after the other.
            const auto channels = r.samples.size() / (static_cast<size_t>(kBlocks) * kFrames);
            const size_t blockStart = static_cast<size_t>(block) * channels * kFrames;
            const auto same = [&](size_t from, size_t count) {
                return std::equal(r.samples.begin() + from, r.samples.begin() + from + count,
                                  plain.samples.begin() + from);
            };
            EXPECT_TRUE(same(0, blockStart)) << "the blocks before the message's";
            for (size_t ch = 0; ch < channels; ++ch)
                EXPECT_TRUE(same(blockStart + ch * kFrames, kAt)) << "channel " << ch << " before the message";
            EXPECT_FALSE(r.samples == plain.samples) << "the message changed nothing, not even the next note";
        }
    }
}

} // namespace

namespace {

// The one-shot sample (key 40 of "Grand", 50 samples) struck every 64 frames.
constexpr int kOneShotKey = 40;
// Keys 40 to 43 in turn: the one-shot sample at each (about 150 frames)
// sounds on a voice of its own while the next notes are struck.
constexpr int kOneShotKeys = 4;

} // namespace

// Notes every 64 frames on four voices while a program change on MIDI
// channel 2 switches the bank, at every block size, offline, in a host that
// never says how it renders and one that says real time: every voice plays
// the old bank up to the new one's start (to the sample, the same as with no
// change) and the new one from there: the render from the start on is the
// one of the new bank with only the notes struck from there on (offline, the
// note struck earlier in the change's block, whose voice runs after voice 0
// took the bank, stops there too). Offline the start is the change itself; a
// host that never says gets the bank where the start rule puts it; one that
// says real time (and paces its blocks, as such a host does) there or, late,
// from the first block after the read, which has two seconds to come.
TEST(HostEdgesSoundFont, EveryVoiceSwitchesBanksAtTheStartSampleWithNoNoteLost) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const int64_t change = 5125;
    const uint64_t bytes = std::filesystem::file_size(ScratchPath("program-quiet.sf2"));
    const int offline = kVstProcessLevelOffline;
    for (const int level : {offline, 0, static_cast<int>(kVstProcessLevelRealtime)}) {
        for (const int block : {64, 256, 4096}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", blocks of " + std::to_string(block));
            const HostMode mode = level == offline ? HostMode::Offline : level == 0 ? HostMode::Unsaid : HostMode::Live;
            const auto due = static_cast<int64_t>(FileStartRule::StartAt(change, bytes, kRate, mode, block));
            const bool live = level == static_cast<int>(kVstProcessLevelRealtime);
            const int64_t end = due + 6000 + Frame(live ? 2.0 : 0.2);
            Score plain = DenseNotes(0, end, {}, 1, kOneShotKey);
            Score withChange = DenseNotes(0, end, {{change, 0xC1, 1}}, 1, kOneShotKey);
            plain.paced = withChange.paced = live;
            const std::vector<float> old = LeftOfRender(banks.plugin, level, block, plain);
            const std::vector<float> switched = LeftOfRender(banks.plugin, level, block, withChange);
            ASSERT_EQ(switched.size(), old.size());
            const int64_t start = FirstDifference(switched, old, 0);
            if (live)
                EXPECT_GE(start, due);
            else
                EXPECT_EQ(start, due);
            ASSERT_LT(start, end - 2000);
            EXPECT_EQ(FirstFrameNotPlaying(switched, banks.plugin, block, 0xC1, 1, start,
                                           static_cast<int64_t>(switched.size()), end, 1, kOneShotKey),
                      static_cast<int64_t>(switched.size()))
                << "the new bank's notes from the start " << start << " are not what they are alone";
        }
    }
}

// A program change to the quiet bank and back to the loud one, in a host that
// never says how it renders, the reversal coming after the quiet bank's
// start was fixed and before that start: the quiet bank plays from its start
// to the reversal's, the loud one from there, each note from its first
// sample, at every block size.
TEST(HostEdgesSoundFont, AChangeAndItsReversalAfterTheStartWasFixedPlayBothBanks) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const int64_t change = 5125;
    const uint64_t quiet = std::filesystem::file_size(ScratchPath("program-quiet.sf2"));
    const uint64_t loud = std::filesystem::file_size(ScratchPath("program-loud.sf2"));
    for (const int block : {64, 256, 4096}) {
        const auto fixedAt = static_cast<int64_t>(FileStartRule::SizeNeededAt(change, kRate, HostMode::Unsaid, block));
        const auto quietAt =
            static_cast<int64_t>(FileStartRule::StartAt(change, quiet, kRate, HostMode::Unsaid, block));
        const int64_t back = fixedAt + (quietAt - fixedAt) / 2;
        const auto loudAt = static_cast<int64_t>(FileStartRule::StartAt(back, loud, kRate, HostMode::Unsaid, block));
        SCOPED_TRACE("blocks of " + std::to_string(block) + ", back at " + std::to_string(back));
        ASSERT_LT(fixedAt, back);
        const int64_t end = loudAt + 6000;
        const std::vector<float> played = LeftOfRender(
            banks.plugin, 0, block, DenseNotes(0, end, {{change, 0xC1, 1}, {back, 0xC1, 0}}, 1, kOneShotKey));
        const std::vector<float> old = LeftOfRender(banks.plugin, 0, block, DenseNotes(0, end, {}, 1, kOneShotKey));
        ASSERT_EQ(played.size(), old.size());
        const auto size = static_cast<int64_t>(played.size());
        EXPECT_EQ(FirstDifference(played, old, 0), quietAt);
        EXPECT_EQ(FirstFrameNotPlaying(played, banks.plugin, block, 0xC1, 1, quietAt, loudAt, end, 1, kOneShotKey),
                  loudAt)
            << "the quiet bank's notes are not what they are alone";
        EXPECT_EQ(FirstFrameNotPlaying(played, banks.plugin, block, 0xC1, 0, loudAt, size, end, 1, kOneShotKey), size)
            << "the loud bank's notes from the reversal's start are not what they are alone";
    }
}

// A host that renders offline sets the program between two blocks: the new
// bank plays from that block's first sample (the notes struck there
// included, on several keys, so that each sounds on a voice of its own), at
// every block size.
TEST(HostEdgesSoundFont, AProgramSetBetweenBlocksOfflinePlaysItsBankFromThatBlock) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const int64_t end = 5120 + 6000;
    for (const int block : {64, 256, 4096}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        const int64_t at = 5120 / block * block + block; // a block start
        Score withProgram = DenseNotes(0, end, {}, kOneShotKeys, kOneShotKey);
        withProgram.programs.push_back({at, 1});
        const std::vector<float> switched = LeftOfRender(banks.plugin, kVstProcessLevelOffline, block, withProgram);
        const std::vector<float> old = LeftOfRender(banks.plugin, kVstProcessLevelOffline, block,
                                                    DenseNotes(0, end, {}, kOneShotKeys, kOneShotKey));
        ASSERT_EQ(switched.size(), old.size());
        EXPECT_EQ(FirstDifference(switched, old, 0), at);
        EXPECT_EQ(FirstFrameNotPlaying(switched, banks.plugin, block, 0xC1, 1, at,
                                       static_cast<int64_t>(switched.size()), end, kOneShotKeys, kOneShotKey),
                  static_cast<int64_t>(switched.size()));
    }
}

// Offline, a note on each of four keys every 64 frames and a change of bank
// on a note's own sample at a block start (5120 and the next three block
// starts, so that the note struck there sounds on one voice after another):
// by the host between two blocks, or by a MIDI program change that comes
// after the note in the block's events, or before it; either bank first,
// blocks of 64 and 256. The note struck at the change's sample plays the new
// bank from its first sample: up to the change the render is the one
// without it, and from there the one of the new bank with only the notes
// struck from there on.
TEST(HostEdgesSoundFont, ANoteOnTheNewBanksStartSamplePlaysTheNewBank) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    struct Case {
        const char* name;
        bool byHost;       // effSetProgram before the block that starts at the change
        bool afterTheNote; // the MIDI program change after the note in the block's events; else before it
    };
    const Case cases[] = {{"set by the host between blocks", true, false},
                          {"a MIDI program change after the note", false, true},
                          {"a MIDI program change before the note", false, false}};
    for (const Case& c : cases) {
        for (const int first : {0, 1}) {
            for (const int block : {64, 256}) {
                for (int64_t at = 5120; at < 5120 + 4 * block; at += block) {
                    SCOPED_TRACE(std::string(c.name) + ", program " + std::to_string(first) + " first, blocks of " +
                                 std::to_string(block) + ", the change at " + std::to_string(at));
                    const int next = 1 - first;
                    const int64_t end = at + 6000;
                    const Score plain =
                        DenseNotes(0, end, {{0, 0xC1, static_cast<uint8_t>(first)}}, kOneShotKeys, kOneShotKey);
                    Score changed = plain;
                    const Score::Midi change{at, {0xC1, static_cast<uint8_t>(next)}};
                    if (c.byHost)
                        changed.programs.push_back({at, next});
                    else if (c.afterTheNote)
                        changed.midi.push_back(change); // the events of one frame keep their order
                    else
                        changed.midi.insert(changed.midi.begin(), change);
                    const std::vector<float> old = LeftOfRender(banks.plugin, kVstProcessLevelOffline, block, plain);
                    const std::vector<float> switched =
                        LeftOfRender(banks.plugin, kVstProcessLevelOffline, block, changed);
                    ASSERT_EQ(switched.size(), old.size());
                    ASSERT_GT(Rms(old, at - 256, 256), 0.005) << "the old bank is silent";
                    const auto size = static_cast<int64_t>(switched.size());
                    EXPECT_EQ(FirstDifference(switched, old, 0), at);
                    const int64_t differs = FirstFrameNotPlaying(switched, banks.plugin, block, 0xC1, next, at, size,
                                                                 end, kOneShotKeys, kOneShotKey);
                    EXPECT_EQ(differs, size)
                        << "from " << differs << " the new bank's notes are not what they are alone (its RMS over "
                        << "the 64 frames from the change " << Rms(switched, at, 64) << ")";
                }
            }
        }
    }
}

// In a host that never says how it renders, a program change whose bank
// starts where the start rule puts it, a note on each of four keys every 64
// frames and one of them struck on that very sample (the step that takes the
// bank and the note come at one sample, in whichever order the events fall):
// at every block size, the note struck there plays the new bank from its
// first sample, and every note before it the old one up to there.
TEST(HostEdgesSoundFont, ANoteOnTheStartTheRuleFixedPlaysTheNewBank) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const uint64_t bytes = std::filesystem::file_size(ScratchPath("program-quiet.sf2"));
    for (const int block : {32, 64, 256, 4096}) {
        // A change whose start falls on a note's sample.
        auto startOf = [&](int64_t asked) {
            return static_cast<int64_t>(FileStartRule::StartAt(asked, bytes, kRate, HostMode::Unsaid, block));
        };
        int64_t change = 5125;
        while (startOf(change) % 64 != 0 && change < 5125 + 64 * 64)
            ++change;
        const int64_t start = startOf(change);
        SCOPED_TRACE("blocks of " + std::to_string(block) + ", the change at " + std::to_string(change) +
                     " starts at " + std::to_string(start));
        ASSERT_EQ(start % 64, 0);
        const int64_t end = start + 6000;
        const std::vector<float> old =
            LeftOfRender(banks.plugin, 0, block, DenseNotes(0, end, {}, kOneShotKeys, kOneShotKey));
        const std::vector<float> switched =
            LeftOfRender(banks.plugin, 0, block, DenseNotes(0, end, {{change, 0xC1, 1}}, kOneShotKeys, kOneShotKey));
        ASSERT_EQ(switched.size(), old.size());
        const auto size = static_cast<int64_t>(switched.size());
        EXPECT_EQ(FirstDifference(switched, old, 0), start);
        const int64_t differs =
            FirstFrameNotPlaying(switched, banks.plugin, block, 0xC1, 1, start, size, end, kOneShotKeys, kOneShotKey);
        EXPECT_EQ(differs, size) << "from " << differs << " the new bank's notes are not what they are alone";
    }
}

namespace {

// The longest stretch of exact silence in x[from, to): its length, and
// where it starts.
std::pair<int64_t, int64_t> LongestSilence(const std::vector<float>& x, int64_t from, int64_t to) {
    std::pair<int64_t, int64_t> longest{0, -1};
    int64_t run = 0;
    for (int64_t i = from; i < to; ++i) {
        run = x[static_cast<size_t>(i)] == 0.0f ? run + 1 : 0;
        if (run > longest.first)
            longest = {run, i - run + 1};
    }
    return longest;
}

} // namespace

// Where the render in [from, to) is exactly silent for a stretch that does
// not end on a note's first sample (every 64 frames), or for 64 frames or
// more: a note that never sounded, or sounded late ("" when none).
std::string LostOrLateNote(const std::vector<float>& x, int64_t from, int64_t to) {
    int64_t run = 0;
    for (int64_t i = from; i < to; ++i) {
        if (x[static_cast<size_t>(i)] == 0.0f) {
            ++run;
            continue;
        }
        if (run >= 64 || (run > 0 && i % 64 != 0))
            return "silent for " + std::to_string(run) + " frames up to " + std::to_string(i);
        run = 0;
    }
    return run >= 64 ? "silent for the last " + std::to_string(run) + " frames" : "";
}

// A program change to the quiet bank and back to the loud one, in a host
// that never says how it renders and renders as fast as it can, a note on
// each of four keys every 64 frames, at every block size: the reversal 0.05 s
// after the change (before the quiet bank's start is fixed), or halfway
// between that fix and the quiet bank's start, each moved to the first
// sample whose bank starts on a note's sample. Whichever bank each note
// plays, every note sounds from its first sample: the one-shot notes
// overlap, so the render is exactly silent only where a bank's start stopped
// the notes before it, and then only until the next note's first sample.
TEST(HostEdgesSoundFont, AChangeAndItsReversalLoseNoNoteAndDelayNone) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const uint64_t quiet = std::filesystem::file_size(ScratchPath("program-quiet.sf2"));
    const uint64_t loud = std::filesystem::file_size(ScratchPath("program-loud.sf2"));
    // The first sample at or after `from` asked at which a file of `bytes`
    // starts on a note's sample, so that a note is struck on each start.
    auto onANote = [](int64_t from, uint64_t bytes, int block) {
        int64_t asked = from;
        while (FileStartRule::StartAt(asked, bytes, kRate, HostMode::Unsaid, block) % 64 != 0 && asked < from + 4096)
            ++asked;
        return asked;
    };
    auto startOf = [](int64_t asked, uint64_t bytes, int block) {
        return static_cast<int64_t>(FileStartRule::StartAt(asked, bytes, kRate, HostMode::Unsaid, block));
    };
    for (const bool beforeTheFix : {true, false}) {
        for (const int block : {32, 64, 256, 4096}) {
            const int64_t change = onANote(5125, quiet, block);
            const auto fixedAt =
                static_cast<int64_t>(FileStartRule::SizeNeededAt(change, kRate, HostMode::Unsaid, block));
            const int64_t quietAt = startOf(change, quiet, block);
            const int64_t back =
                onANote(beforeTheFix ? change + Frame(0.05) : fixedAt + (quietAt - fixedAt) / 2, loud, block);
            const int64_t loudAt = startOf(back, loud, block);
            SCOPED_TRACE(std::string(beforeTheFix ? "back 0.05 s later" : "back after the start was fixed") +
                         ", blocks of " + std::to_string(block) + ": starts at " + std::to_string(quietAt) + " and " +
                         std::to_string(loudAt));
            ASSERT_EQ(quietAt % 64, 0);
            ASSERT_EQ(loudAt % 64, 0);
            ASSERT_EQ(fixedAt < back, !beforeTheFix);
            const int64_t end = std::max(quietAt, loudAt) + 6000;
            const std::vector<float> played =
                LeftOfRender(banks.plugin, 0, block,
                             DenseNotes(0, end, {{change, 0xC1, 1}, {back, 0xC1, 0}}, kOneShotKeys, kOneShotKey));
            ASSERT_GE(static_cast<int64_t>(played.size()), end);
            EXPECT_EQ(LostOrLateNote(played, 64, end), "");
        }
    }
}

// A program change to the quiet bank and back to the loud one a note later,
// in a host that never says how it renders: the loud bank, named again, is
// due before the quiet one would start (the quiet bank's passage vanishes),
// and is read anew. It names the file every note plays: no note is cut, and
// the render is the one without the changes.
TEST(HostEdgesSoundFont, AReversalWhoseStartComesFirstCutsNoNote) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const int64_t change = 5125;
    const int64_t back = change + 64;
    const uint64_t quiet = std::filesystem::file_size(ScratchPath("program-quiet.sf2"));
    const uint64_t loud = std::filesystem::file_size(ScratchPath("program-loud.sf2"));
    for (const int block : {32, 64, 256}) {
        const auto quietAt =
            static_cast<int64_t>(FileStartRule::StartAt(change, quiet, kRate, HostMode::Unsaid, block));
        const auto loudAt = static_cast<int64_t>(FileStartRule::StartAt(back, loud, kRate, HostMode::Unsaid, block));
        SCOPED_TRACE("blocks of " + std::to_string(block) + ": starts at " + std::to_string(quietAt) + " and " +
                     std::to_string(loudAt));
        ASSERT_LT(loudAt, quietAt);
        const int64_t end = quietAt + 6000;
        const std::vector<float> played =
            LeftOfRender(banks.plugin, 0, block,
                         DenseNotes(0, end, {{change, 0xC1, 1}, {back, 0xC1, 0}}, kOneShotKeys, kOneShotKey));
        const std::vector<float> old =
            LeftOfRender(banks.plugin, 0, block, DenseNotes(0, end, {}, kOneShotKeys, kOneShotKey));
        ASSERT_EQ(played.size(), old.size());
        EXPECT_EQ(FirstDifference(played, old, 0), static_cast<int64_t>(played.size()));
    }
}

// A program change to the quiet bank and back to the loud one 0.05 s later,
// in a host that never says how it renders and renders as fast as it can,
// notes on four keys every 64 frames, at every block size: the reversal
// comes before the quiet bank's start was fixed, and each request still
// keeps its place: the quiet bank plays from its start to the loud one's
// (each where the start rule puts it), each note from its first sample, and
// no note is silent.
TEST(HostEdgesSoundFont, AChangeAndItsReversalBeforeTheStartWasFixedPlayBothBanks) {
    const ProgramBanks& banks = TwoProgramBanks();
    ASSERT_FALSE(banks.plugin.empty()) << banks.error;
    const int64_t change = 5125;
    const int64_t back = change + Frame(0.05);
    const uint64_t quiet = std::filesystem::file_size(ScratchPath("program-quiet.sf2"));
    const uint64_t loud = std::filesystem::file_size(ScratchPath("program-loud.sf2"));
    for (const int block : {32, 256, 4096}) {
        const auto fixedAt = static_cast<int64_t>(FileStartRule::SizeNeededAt(change, kRate, HostMode::Unsaid, block));
        const auto quietAt =
            static_cast<int64_t>(FileStartRule::StartAt(change, quiet, kRate, HostMode::Unsaid, block));
        const auto loudAt = static_cast<int64_t>(FileStartRule::StartAt(back, loud, kRate, HostMode::Unsaid, block));
        SCOPED_TRACE("blocks of " + std::to_string(block) + ": the quiet bank due from " + std::to_string(quietAt) +
                     " to " + std::to_string(loudAt));
        ASSERT_LT(back, fixedAt);
        ASSERT_LT(quietAt, loudAt);
        const int64_t end = loudAt + 6000;
        const std::vector<float> played =
            LeftOfRender(banks.plugin, 0, block,
                         DenseNotes(0, end, {{change, 0xC1, 1}, {back, 0xC1, 0}}, kOneShotKeys, kOneShotKey));
        const std::vector<float> old =
            LeftOfRender(banks.plugin, 0, block, DenseNotes(0, end, {}, kOneShotKeys, kOneShotKey));
        ASSERT_EQ(played.size(), old.size());
        const auto size = static_cast<int64_t>(played.size());
        const auto [silent, silentAt] = LongestSilence(played, 64, end);
        EXPECT_LT(silent, 64) << "silent for " << silent << " frames from " << silentAt;
        EXPECT_EQ(FirstDifference(played, old, 0), quietAt);
        EXPECT_EQ(
            FirstFrameNotPlaying(played, banks.plugin, block, 0xC1, 1, quietAt, loudAt, end, kOneShotKeys, kOneShotKey),
            loudAt)
            << "the quiet bank's notes are not what they are alone";
        EXPECT_EQ(
            FirstFrameNotPlaying(played, banks.plugin, block, 0xC1, 0, loudAt, size, end, kOneShotKeys, kOneShotKey),
            size)
            << "the loud bank's notes from the reversal's start are not what they are alone";
    }
}
