// The voices of a polyphonic "Wave Player" (each a clone of the module) play
// one file: it is opened and read once, and every voice holds the same copy,
// whether the name is there when the engine opens or arrives while it runs.
// A name that arrives while blocks run starts at the sample FileStartRule
// gives (at the request in an offline render), however slow the disk: the
// block that reaches that sample first waits for the load, so that every
// voice plays and the render is the same on every run.
#include "modules/players/file_loader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/file_start_rule.h"
#include "modules/players/ug_wave_in.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;
using Clock = std::chrono::steady_clock;

constexpr int kVoices = 8;
constexpr int kBlock = 64;
constexpr int kSamples = 8192;
constexpr uint32_t kNamedAt = kBlock; // a name that arrives while blocks run
constexpr float kLevel = 8192 / 32768.0f * 0.5f;

std::string WriteFile(TempFolder& folder) {
    return folder.Write("shared.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(20000, 8192))));
}

enum class Named { AtOpen, WhileRunning };

// The sample from which the file plays: the start, or the rule's sample for
// the name that arrives at kNamedAt in a host that does not say it renders
// offline (the furthest a render of these tests puts it).
uint32_t PlaysFrom(Named named, const std::string& file) {
    return named == Named::AtOpen ? 0u
                                  : static_cast<uint32_t>(FileStartRule::StartAt(
                                        kNamedAt, std::filesystem::file_size(file), 44100.0, HostMode::Unsaid, kBlock));
}

// Voice v's gate rises here, after the file is there, and stays up.
uint32_t RiseOf(int voice, uint32_t from) { return from + 256 + 512 * static_cast<uint32_t>(voice); }

// A player of `voices` voices naming `file`, each voice gated at its own
// time.
void Script(ModuleBench& bench, int voices, const std::string& file, Named named) {
    const CString name = CString::FromUtf8(file);
    if (named == Named::AtOpen)
        bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, name);
    for (int v = 0; v < voices; ++v) {
        bench.ScriptVoice(v);
        bench.SetAudio(ug_wave_player::PN_GATE, 0, 0.0f);
        bench.SetAudio(ug_wave_player::PN_GATE, RiseOf(v, PlaysFrom(named, file)), 1.0f);
        if (named == Named::WhileRunning)
            bench.SetValue(ug_wave_player::PN_FILE_NAME, kNamedAt, name);
    }
}

ug_wave_player& Voice(ModuleBench& bench, int v) { return static_cast<ug_wave_player&>(bench.Voice(v)); }

// Runs the render, as fast as the bench goes: the block that reaches the
// sample the file starts from waits for it there. False when a voice's file
// never came (a load that stalled past the wait's limit).
bool RunUntilLoaded(ModuleBench& bench, int voices, uint32_t playsFrom) {
    bench.Run(static_cast<int>(playsFrom) + kSamples, kBlock);
    for (int v = 0; v < voices; ++v)
        if (Voice(bench, v).RequestPending() || !Voice(bench, v).IsFileOpen())
            return false;
    return true;
}

// What the voices play; the bytes of a render.
std::vector<std::vector<float>> Outputs(const ModuleBench& bench, int voices) {
    std::vector<std::vector<float>> out;
    for (int v = 0; v < voices; ++v)
        out.push_back(bench.Audio(ug_wave_player::PN_LEFT_OUT, v));
    return out;
}

// Every voice plays the file from its gate's rise.
void ExpectEveryVoicePlays(const std::vector<std::vector<float>>& out, uint32_t playsFrom, const std::string& what) {
    for (size_t v = 0; v < out.size(); ++v) {
        const uint32_t rise = RiseOf(static_cast<int>(v), playsFrom);
        ASSERT_GT(out[v].size(), rise + 100) << what << " voice " << v;
        EXPECT_NEAR(out[v][rise + 100], kLevel, 1e-4f) << what << " voice " << v;
    }
}

// How long one case's renders may take before they count as never ending:
// far above the second they take, so the bound holds on a loaded machine.
constexpr unsigned kRenderLimitSeconds = 60;

// The child's side of RunBounded.
[[noreturn]] void RunAndExit(const std::function<void()>& body) {
    std::signal(SIGALRM, [](int) {
        static constexpr char kSaid[] = "the render never ended: a voice loops at one sample\n";
        (void)!::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
        std::_Exit(3);
    });
    ::alarm(kRenderLimitSeconds);
    body();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs `body` in a child process, which fails this test when an assertion of
// `body` fails (its messages are the child's) or when it has not ended
// within kRenderLimitSeconds: a voice that loops at one sample (a step it
// finds due that its player does not take) fails by assertion instead of
// holding the run until the hang limit.
void RunBounded(const std::function<void()>& body) { EXPECT_EXIT(RunAndExit(body), ::testing::ExitedWithCode(0), ""); }

// The case of TheVoicesOfAPlayerShareOneReadOfTheirFile named `named`.
void ExpectTheVoicesShareOneRead(const std::string& file, Named named, const std::string& what) {
    // What one voice reads.
    uint64_t oneRead = 0;
    {
        ModuleBench bench;
        bench.Application().backgroundFileLoads = true;
        bench.Create<ug_wave_player>();
        Script(bench, 1, file, named);
        ASSERT_TRUE(RunUntilLoaded(bench, 1, PlaysFrom(named, file))) << what;
        oneRead = bench.Application().bytesRead.load();
        ASSERT_GT(oneRead, 20000u * 2) << what;
    }
    ModuleBench bench({.voices = kVoices});
    bench.Application().backgroundFileLoads = true;
    bench.Create<ug_wave_player>();
    Script(bench, kVoices, file, named);
    ASSERT_TRUE(RunUntilLoaded(bench, kVoices, PlaysFrom(named, file))) << what << ": a voice's file never came";
    EXPECT_EQ(bench.Application().bytesRead.load(), oneRead) << what;
    if (named == Named::AtOpen) {
        EXPECT_EQ(bench.Application().OpenedOnRoles().size(), 1u);
    }
    const ug_wave_in::WaveFileData* copy = Voice(bench, 0).FileData();
    ASSERT_NE(copy, nullptr) << what;
    for (int v = 1; v < kVoices; ++v)
        EXPECT_EQ(Voice(bench, v).FileData(), copy) << what << " voice " << v;
    ExpectEveryVoicePlays(Outputs(bench, kVoices), PlaysFrom(named, file), what);
    if (named == Named::AtOpen) {
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    }
}

TEST(SharedReads, TheVoicesOfAPlayerShareOneReadOfTheirFile) {
    TempFolder folder;
    const std::string file = WriteFile(folder);
    for (const Named named : {Named::AtOpen, Named::WhileRunning}) {
        const std::string what = named == Named::AtOpen ? "named at open" : "named while running";
        SCOPED_TRACE(what);
        RunBounded([&] { ExpectTheVoicesShareOneRead(file, named, what); });
    }
}

// A file that changed on disk since the cache read it is read anew by the
// next request of its name; an unchanged one is shared without a read.
TEST(SharedReads, AFileWrittenOverIsReadAnew) {
    TempFolder folder;
    const std::string file = WriteFile(folder);
    // A second name of the file (a link changes the file's status, which
    // counts as a change: made first).
    const std::string other = folder.Path("other.wav");
    std::filesystem::create_hard_link(file, other);
    ModuleBench bench({.voices = 2});
    bench.Create<ug_wave_player>();
    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(file));
    bench.Run(kBlock, kBlock);
    FileLoader& loader = FileLoader::Of(bench.Master());
    ASSERT_EQ(loader.Reads(), 1u);
    const ug_wave_in::WaveFileData* first = Voice(bench, 0).FileData();
    ASSERT_NE(first, nullptr);
    WbAudioMaster* master = &bench.Master();
    FileRequest& request = loader.NewRequest(
        [master](const CString& name, LoadJob& job) { return ug_wave_in::LoadFile(*master, name, job); });

    // The same file again, under its name and by another: shared.
    for (const std::string& name : {file, other}) {
        const FileRef<LoadedFile> loaded = FileLoader::LoadNow(request, CString::FromUtf8(name));
        ASSERT_TRUE(loaded && loaded->playable) << name;
        EXPECT_EQ(loaded.get(), first) << name;
    }
    EXPECT_EQ(loader.Reads(), 1u);

    // Written over with other samples: a new read, another copy.
    folder.Write("shared.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(300, -8192))));
    const uint64_t before = request.Progress();
    const FileRef<LoadedFile> loaded = FileLoader::LoadNow(request, CString::FromUtf8(file));
    ASSERT_TRUE(loaded && loaded->playable);
    EXPECT_NE(loaded.get(), first);
    EXPECT_EQ(static_cast<const ug_wave_in::WaveFileData&>(*loaded).data.size(), 600u);
    EXPECT_EQ(loader.Reads(), 2u);
    EXPECT_GT(request.Progress(), before);
    FileLoader::Drop(request);
}

// The ways a file changes under its name, each keeping what the way keeps.
enum class Change { RenamedOver, CopiedInPlaceWithTimesKept, Truncated };

// Changes `path` (the 20000 samples of 8192 that WriteFile wrote) the given
// way: its samples become -8192 (all of them, or 300 of them when cut
// short).
void ChangeOnDisk(const std::string& path, Change change) {
    namespace fs = std::filesystem;
    const Bytes other = Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(20000, -8192)));
    switch (change) {
    case Change::RenamedOver: {
        const std::string next = path + ".next";
        std::ofstream(next, std::ios::binary)
            .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
        fs::rename(next, path);
        break;
    }
    case Change::CopiedInPlaceWithTimesKept: {
        // As cp -p (or a copy and touch -r) leaves it: the same inode, size
        // and modification time; only the change time tells.
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        break;
    }
    case Change::Truncated: {
        // Cut to the header and 300 samples, which are made -8192.
        Bytes shortened = Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(20000, -8192)));
        shortened.resize(shortened.size() - 2 * (20000 - 300));
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(shortened.data()), static_cast<std::streamsize>(shortened.size()));
        break;
    }
    }
}

// A file changed on disk while a player holds it (and another voice keeps
// the old copy alive in the cache) is read again each time it is named: when
// the player's name goes away and comes back, and when the host resumes. The
// new samples play from the next rise of the gate.
TEST(SharedReads, AFileChangedOnDiskIsReadAgainWhenNamedAgain) {
    const struct {
        Change change;
        const char* what;
        size_t bytes; // the data the new read holds
    } changes[] = {
        {Change::RenamedOver, "renamed over", 40000},
        {Change::CopiedInPlaceWithTimesKept, "copied in place with its times kept", 40000},
        {Change::Truncated, "truncated", 600},
    };
    for (const auto& c : changes) {
        for (const bool resume : {false, true}) {
            const std::string what = std::string(c.what) + (resume ? ", resumed" : ", named again");
            TempFolder folder;
            const std::string file = WriteFile(folder);
            const std::string away = folder.Write("away.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(64))));
            ModuleBench bench({.voices = 2});
            bench.Application().backgroundFileLoads = true;
            bench.Application().processLevel = kVstProcessLevelOffline;
            bench.Create<ug_wave_player>();
            bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(file));
            bench.ScriptVoice(0);
            // A gate that rises every 1024 samples and stays up for 512.
            bench.SetAudioStream(ug_wave_player::PN_GATE, 0, [](uint32_t t) { return (t % 1024) < 512 ? 1.0f : 0.0f; });
            bench.Run(kBlock * 16, kBlock);
            const std::vector<float>& out = bench.Audio(ug_wave_player::PN_LEFT_OUT);
            ASSERT_NEAR(out[100], kLevel, 1e-4f) << what;
            const ug_wave_in::WaveFileData* old = Voice(bench, 0).FileData();
            ASSERT_EQ(Voice(bench, 1).FileData(), old) << what;

            ChangeOnDisk(file, c.change);
            const uint32_t at = bench.Clock();
            if (resume) {
                Voice(bench, 0).OnHostResume();
            } else {
                bench.SetValue(ug_wave_player::PN_FILE_NAME, at, CString::FromUtf8(away));
                bench.SetValue(ug_wave_player::PN_FILE_NAME, at + kBlock, CString::FromUtf8(file));
            }
            bench.Run(kBlock * 64, kBlock);
            const ug_wave_in::WaveFileData* now = Voice(bench, 0).FileData();
            ASSERT_NE(now, nullptr) << what;
            EXPECT_NE(now, old) << what << ": the old read plays on";
            EXPECT_EQ(now->data.size(), c.bytes) << what;
            // The next rise after the change plays the new samples.
            const uint32_t rise = (at / 1024 + 2) * 1024;
            ASSERT_GT(out.size(), rise + 100) << what;
            EXPECT_NEAR(out[rise + 100], -kLevel, 1e-4f) << what;
        }
    }
}

struct Render {
    std::vector<std::vector<float>> out;
    bool openedOnTheAudioThread = false;
    Clock::duration longest{}; // the longest block
};

// A name that arrives while blocks run, on a disk that takes `openMs` to
// open a file, the host saying it renders offline, in real time, or nothing
// (`level`): blocks run back to back, as fast as the host asks for them.
Render RenderWithSlowDisk(const std::string& file, int32_t level, int openMs) {
    Render render;
    ModuleBench bench({.voices = kVoices});
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = level;
    bench.Create<ug_wave_player>();
    Script(bench, kVoices, file, Named::WhileRunning);
    bench.Run(kBlock, kBlock); // open, and the default name's message
    (void)bench.TakeMessageBoxTexts();
    bench.Application().openDelayMs = openMs;
    const int samples = static_cast<int>(PlaysFrom(Named::WhileRunning, file)) + kSamples - kBlock;
    for (int done = 0; done < samples; done += kBlock) {
        const auto began = Clock::now();
        bench.Run(kBlock, kBlock);
        render.longest = std::max(render.longest, Clock::now() - began);
    }
    render.out = Outputs(bench, kVoices);
    const std::vector<ThreadRole> roles = bench.Application().OpenedOnRoles();
    render.openedOnTheAudioThread = std::count(roles.begin(), roles.end(), ThreadRole::Audio) > 0;
    return render;
}

// Offline, and in a host that never says how it renders but renders faster
// than real time (an export), every voice plays from its rise, the same bytes
// on every run however slow the disk: the block at the file's start waits for
// it. A host that says it plays in real time never waits: no block is held
// by the disk's second and a half.
TEST(SharedReads, EveryRenderPlaysTheFileFromTheSameSampleHoweverSlowTheDisk) {
    TempFolder folder;
    const std::string file = WriteFile(folder);
    constexpr int kOpenMs = 1500;
    for (const int32_t level : {kVstProcessLevelOffline, kVstProcessLevelUnknown}) {
        const std::string what = level == kVstProcessLevelOffline ? "offline" : "never says, faster than real time";
        const Render first = RenderWithSlowDisk(file, level, kOpenMs);
        ExpectEveryVoicePlays(first.out, PlaysFrom(Named::WhileRunning, file), what);
        EXPECT_FALSE(first.openedOnTheAudioThread);
        const Render second = RenderWithSlowDisk(file, level, 0);
        EXPECT_TRUE(first.out == second.out) << "two renders differ " << what;
    }
    const Render live = RenderWithSlowDisk(file, kVstProcessLevelRealtime, kOpenMs);
    EXPECT_LT(live.longest, std::chrono::milliseconds(kOpenMs / 4)) << "a block of a real-time host waited";
    EXPECT_FALSE(live.openedOnTheAudioThread);
}

} // namespace
