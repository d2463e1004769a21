// Seeded random sequences of host calls (blocks with notes and program
// changes, parameters, floods of values, programs, bank and program chunks,
// chunk and parameter reads, idle and editor idle calls, suspend and resume)
// replayed on fresh instances of packed plug-ins: the demo playing noise and
// a project of many parameters. What the host hears and reads is the same,
// byte for byte, on every run: with and without pauses between the calls
// (past the idle bound and the idle timer), and beside other instances on
// other threads. Also: a chunk read after blocks holds what the audio side
// reported, whatever the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/dynamic_library.h"
#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/multi_instance.h"

namespace mi = multi_instance;

namespace {

// The packed projects the replays run on.
struct Project {
    const char* name;
    std::vector<std::string> wbdemoArguments;
};
const Project kSawDemo{"saw", {}};
const Project kNoiseDemo{"noise", {"--waveform", "5"}};
const Project kManyParameters{"levels", {"--level-sliders", "44"}};

// Instances of a packed project, from one load of its library per process.
mi::EffectFactory Packed(const Project& project) {
    struct Loaded {
        DynamicLibrary library;
        AEffect* (*entry)(audioMasterCallback) = nullptr;
    };
    static std::map<std::string, std::unique_ptr<Loaded>> loaded;
    auto& slot = loaded[project.name];
    if (!slot) {
        slot = std::make_unique<Loaded>();
        std::string error;
        const std::string plugin = PackProject(project.name, project.wbdemoArguments, error);
        if (plugin.empty() || !slot->library.Open(plugin)) {
            ADD_FAILURE() << "cannot pack " << project.name << ": " << error;
            return {};
        }
        slot->entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(slot->library.Symbol("VSTPluginMain"));
    }
    AEffect* (*entry)(audioMasterCallback) = slot->entry;
    if (entry == nullptr)
        return {};
    return [entry] { return entry(&mi::Callback); };
}

int ParameterCount(const mi::EffectFactory& make) {
    AEffect* effect = make();
    if (effect == nullptr)
        return 0;
    const int count = effect->numParams;
    mi::Dispatch(effect, effClose);
    return count;
}

// How a replay runs: with pauses, what it keeps, and whether a host UI
// thread idles the instance and reads it during the blocks.
struct Run {
    bool pauses = false;
    mi::Keep keep = mi::Keep::kEverything;
    bool uiThread = false;
};

// The calls replayed on a fresh instance made and played on a thread of its own.
std::vector<float> ReplayAlone(const mi::EffectFactory& make, const std::vector<mi::Call>& calls,
                               const mi::Banks& banks, Run run) {
    std::vector<float> record;
    std::thread([&] {
        AEffect* effect = make();
        if (effect == nullptr)
            return;
        mi::Start(effect);
        const auto play = [&] { return mi::Replay(effect, calls, banks, run.pauses, run.keep); };
        record = run.uiThread ? mi::BesideUiThread(effect, play) : play();
        mi::Close(effect);
    }).join();
    return record;
}

struct ReplayCase {
    const Project* project;
    mi::ReplayOptions options;
};

std::vector<mi::Call> CallsOf(const mi::EffectFactory& make, mi::ReplayOptions options) {
    options.parameters = ParameterCount(make);
    return mi::RandomCalls(options);
}

} // namespace

TEST(Replays, TheSameCallsGiveTheSameBytesWithAndWithoutPauses) {
    const ReplayCase cases[] = {
        {&kNoiseDemo, {.seed = 11, .calls = 320, .banks = true, .floods = true}},
        {&kNoiseDemo, {.seed = 12, .calls = 320, .banks = true, .floods = true}},
        // Bank restores of every parameter and floods of 48 values before a
        // block: more than the DSP side's queue holds at once.
        {&kManyParameters, {.seed = 21, .calls = 260, .banks = true, .floods = true}},
        {&kManyParameters, {.seed = 22, .calls = 260, .banks = true, .floods = false}},
    };
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(std::string(c.project->name) + ", seed " + std::to_string(c.options.seed));
        const mi::EffectFactory make = Packed(*c.project);
        ASSERT_TRUE(make);
        const mi::Banks banks = mi::MakeBanks(make);
        ASSERT_FALSE(banks.b.empty());
        const std::vector<mi::Call> calls = CallsOf(make, c.options);
        const std::vector<float> straight = ReplayAlone(make, calls, banks, {});
        ASSERT_FALSE(straight.empty());
        const std::vector<float> again = ReplayAlone(make, calls, banks, {});
        const std::vector<float> paused = ReplayAlone(make, calls, banks, {.pauses = true});
        EXPECT_TRUE(mi::SameBytes(straight, again)) << "a second run parts at " << mi::FirstDifference(straight, again);
        EXPECT_TRUE(mi::SameBytes(straight, paused))
            << "the run with pauses parts at " << mi::FirstDifference(straight, paused) << " of " << straight.size();
    }
}

TEST(Replays, EightInstancesInParallelEachAsAloneWithNoisePlaying) {
    const mi::EffectFactory make = Packed(kNoiseDemo);
    ASSERT_TRUE(make);
    const mi::Banks banks = mi::MakeBanks(make);
    std::vector<std::vector<mi::Call>> calls;
    std::vector<std::vector<float>> alone;
    for (uint32_t i = 0; i < 8; ++i) {
        calls.push_back(CallsOf(make, {.seed = 100 + i, .calls = 220, .banks = true, .floods = true}));
        alone.push_back(ReplayAlone(make, calls.back(), banks, {}));
        ASSERT_FALSE(alone.back().empty());
    }
    for (bool pauses : {false, true}) {
        SCOPED_TRACE(pauses ? "with pauses" : "without pauses");
        const std::vector<std::vector<float>> together = mi::RunInParallel(
            make, calls.size(), [&](AEffect* effect, size_t i) { return mi::Replay(effect, calls[i], banks, pauses); },
            banks, false);
        ASSERT_EQ(together.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i)
            EXPECT_TRUE(mi::SameBytes(alone[i], together[i]))
                << "instance " << i << " parts from its run alone at " << mi::FirstDifference(alone[i], together[i]);
    }
}

// A program change by MIDI takes effect where the blocks put it: the reads
// and idle calls of a host's UI (parameters, the program, display texts,
// chunks, effIdle, effEditIdle), made between the blocks or on a thread of
// their own during them, never change what the instance plays. Lives of
// program changes 2 and 3 one or three blocks apart every ten blocks (a UI
// thread that takes the first late then does so between the two), and
// seeded lives of every host call, MIDI program changes among them. The UI
// thread's timing differs from run to run: it plays each life twice.
TEST(Replays, AProgramChangeByMidiPlaysTheSameWhateverTheHostsUiCalls) {
    struct Life {
        std::string what;
        const Project* project;
        std::vector<mi::Call> calls;
    };
    std::vector<Life> lives;
    for (const Project* project : {&kSawDemo, &kNoiseDemo}) {
        for (int apart : {1, 3})
            lives.push_back({"program changes " + std::to_string(apart) + " apart", project,
                             mi::ProgramChangeLife(120, 2, 3, apart)});
    }
    for (uint32_t seed : {31u, 32u, 33u, 34u}) {
        const Project& project = seed % 2 != 0 ? kNoiseDemo : kSawDemo;
        lives.push_back({"seed " + std::to_string(seed), &project,
                         mi::RandomCalls({.seed = seed, .calls = 200, .banks = true, .floods = false})});
    }
    const std::vector<mi::Call> reads = {{mi::Call::kReadParameters, 1}, {mi::Call::kReadChunk, 0}};
    const std::vector<mi::Call> idle = {{mi::Call::kIdle}, {mi::Call::kEditIdle}};
    for (const Life& life : lives) {
        SCOPED_TRACE(std::string(life.project->name) + ", " + life.what);
        const mi::EffectFactory make = Packed(*life.project);
        ASSERT_TRUE(make);
        const mi::Banks banks = mi::MakeBanks(make);
        const std::vector<mi::Call> quiet = mi::WithoutReadsOrIdle(life.calls);
        const std::vector<float> heard = ReplayAlone(make, quiet, banks, {.keep = mi::Keep::kAudio});
        ASSERT_FALSE(heard.empty());
        const struct {
            const char* what;
            std::vector<mi::Call> calls;
            bool uiThread;
        } runs[] = {
            {"as recorded", life.calls, false},
            {"reads after each block", mi::WithCallsAfterEachBlock(quiet, reads), false},
            {"idle calls after each block", mi::WithCallsAfterEachBlock(quiet, idle), false},
            {"a UI thread during the blocks", quiet, true},
            {"a UI thread during the blocks, again", quiet, true},
        };
        for (const auto& run : runs) {
            const std::vector<float> other =
                ReplayAlone(make, run.calls, banks, {.keep = mi::Keep::kAudio, .uiThread = run.uiThread});
            EXPECT_TRUE(mi::SameBytes(heard, other)) << "with " << run.what << " the audio parts at "
                                                     << mi::FirstDifference(heard, other) << " of " << heard.size();
        }
    }
}

// What the audio side reported during the blocks (the level meter's value
// follows its pin and is stored in the program) is in the chunk read after
// them, whether or not the clock passed the idle bound in between.
TEST(Replays, AChunkReadAfterBlocksHoldsTheAudioSidesReportsWhateverTheClock) {
    const mi::EffectFactory make = Packed(kNoiseDemo);
    ASSERT_TRUE(make);
    // An idle call after a pause runs an idle step in both runs; then blocks,
    // a program, and the reads: at once, or each after a pause past the
    // idle bound (as when a host saves a while after playing).
    const std::vector<mi::Call> calls = {{mi::Call::kIdle},
                                         {mi::Call::kBlock, 1, 60},
                                         {mi::Call::kBlock},
                                         {mi::Call::kBlock},
                                         {mi::Call::kProgram, 2},
                                         {mi::Call::kReadChunk, 0},
                                         {mi::Call::kReadParameters, 0},
                                         {mi::Call::kBlock},
                                         {mi::Call::kReadChunk, 1}};
    std::vector<float> records[2];
    for (bool paused : {false, true}) {
        std::thread([&] {
            AEffect* effect = make();
            ASSERT_NE(effect, nullptr);
            mi::Start(effect);
            std::vector<mi::Call> one(1);
            for (const mi::Call& call : calls) {
                const bool read = call.kind == mi::Call::kReadChunk || call.kind == mi::Call::kReadParameters;
                if (call.kind == mi::Call::kIdle || (paused && read))
                    std::this_thread::sleep_for(std::chrono::milliseconds(mi::kPauseMs));
                one[0] = call;
                const std::vector<float> part = mi::Replay(effect, one, {}, false);
                records[paused ? 1 : 0].insert(records[paused ? 1 : 0].end(), part.begin(), part.end());
            }
            mi::Close(effect);
        }).join();
    }
    ASSERT_FALSE(records[0].empty());
    EXPECT_TRUE(mi::SameBytes(records[0], records[1])) << "parts at " << mi::FirstDifference(records[0], records[1]);
}

// A processing call while the plug-in is suspended (or before its first
// resume) hands the host silence: the replacing call writes zeros over
// whatever the buffers held, the accumulating call adds nothing.
TEST(Replays, ABlockWhileSuspendedIsSilence) {
    const mi::EffectFactory make = Packed(kNoiseDemo);
    ASSERT_TRUE(make);
    AEffect* effect = make();
    ASSERT_NE(effect, nullptr);
    std::vector<std::vector<float>> out(static_cast<size_t>(effect->numOutputs), std::vector<float>(mi::kBlock));
    std::vector<float*> channels;
    for (auto& channel : out)
        channels.push_back(channel.data());
    // What the host's buffers give back after a call that found them full of 7.
    const auto block = [&](bool replacing) {
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 7.0f);
        if (replacing)
            effect->processReplacing(effect, nullptr, channels.data(), mi::kBlock);
        else
            effect->process(effect, nullptr, channels.data(), mi::kBlock);
        return out;
    };
    const std::vector<std::vector<float>> zeros(out.size(), std::vector<float>(mi::kBlock, 0.0f));
    const std::vector<std::vector<float>> sevens(out.size(), std::vector<float>(mi::kBlock, 7.0f));
    EXPECT_EQ(block(true), zeros) << "before the first resume";
    EXPECT_EQ(block(false), sevens) << "before the first resume";
    // A note of noise, some blocks long: not silent.
    const std::vector<mi::Call> note = {{mi::Call::kBlock, 1, 60}, {mi::Call::kBlock}, {mi::Call::kBlock}};
    const auto sounds = [&] {
        const std::vector<float> record = mi::Replay(effect, note, {}, false);
        return std::any_of(record.begin(), record.end(), [](float x) { return x != 0.0f; });
    };
    mi::Start(effect);
    EXPECT_TRUE(sounds()) << "once resumed";
    mi::Dispatch(effect, effMainsChanged, 0, 0);
    EXPECT_EQ(block(true), zeros) << "after suspend";
    EXPECT_EQ(block(false), sevens) << "after suspend";
    mi::Dispatch(effect, effMainsChanged, 0, 1);
    EXPECT_TRUE(sounds()) << "after the next resume";
    mi::Close(effect);
}
