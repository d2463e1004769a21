// Player files are never opened on the audio thread. The file a module names
// when the engine opens it is read there (on resume) and plays from sample
// 0; files named while the engine runs are read on the engine's loader
// thread. The old file plays on until the new file starts at the sample
// FileStartRule gives; a host that never says how it renders and renders
// faster than real time waits there for what the disk has not given yet.
// Also the loader's own hand-over: superseded requests, the size of the
// newest, the offline wait, and what is freed where.
#include "modules/players/file_loader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "modules/players/file_schedule.h"
#include "modules/players/file_start_rule.h"
#include "modules/players/ug_midi_player.h"
#include "modules/players/ug_wave_in.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 64;
constexpr int kSlowOpenMs = 1000;

// A format-0 file, division 96: note-on of `key` at every quarter note for
// `beats` beats (120 bpm at 44100 Hz: every 22050 samples).
Bytes Notes(uint8_t key, int beats) {
    Bytes track;
    for (int i = 0; i < beats; ++i)
        track.insert(track.end(), {static_cast<uint8_t>(i == 0 ? 0 : 96), 0x90, key, 100});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    const uint32_t n = static_cast<uint32_t>(track.size());
    Bytes file = {'M',
                  'T',
                  'h',
                  'd',
                  0,
                  0,
                  0,
                  6,
                  0,
                  0,
                  0,
                  1,
                  0,
                  96,
                  'M',
                  'T',
                  'r',
                  'k',
                  static_cast<uint8_t>(n >> 24),
                  static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 8),
                  static_cast<uint8_t>(n)};
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Waits until `done` or 10 s; false (the caller fails naming what it waited
// for) when the deadline passed.
template <typename Done>
bool WaitUntil(Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs host blocks until `done` or 10 s; a short sleep per block (longer
// than the block's audio: a host that plays in real time) lets the loader
// thread work while the engine plays on. Keeps the longest block.
struct TimedRun {
    bool finished = false;
    Clock::duration longest{};
    template <typename Done>
    void Until(ModuleBench& bench, Done done) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            const auto began = Clock::now();
            bench.Run(kBlock, kBlock);
            longest = std::max(longest, Clock::now() - began);
            if (done()) {
                finished = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Every file the bench's application opened was opened off the audio thread.
void ExpectNoOpenOnTheAudioThread(ModuleBench& bench) {
    const std::vector<ThreadRole> roles = bench.Application().OpenedOnRoles();
    EXPECT_FALSE(roles.empty());
    EXPECT_EQ(std::count(roles.begin(), roles.end(), ThreadRole::Audio), 0);
}

// The sample times of the note-ons of a key.
std::vector<uint32_t> NoteOns(const ModuleBench& bench, uint8_t key) {
    std::vector<uint32_t> times;
    for (const auto& [time, bytes] : bench.Midi(ug_midi_player::PN_MIDI_OUT))
        if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[1] == key)
            times.push_back(time);
    return times;
}

// An application that is not the test bench's, as the plug-in's is.
class PlugInApplication : public IDspApplication {
public:
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue& GetDspToGuiQueue() override { return queue; }
    VstTimeInfo* GetTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    LookupTableRegistry& GetLookupTables() override { return tables; }
    interThreadQue queue{1000};
    LookupTableRegistry tables;
};

// Reading player files at once belongs to the test benches that ask for it:
// an engine of any other application hands its loads to the loader thread
// (it would otherwise open files on the audio thread), whatever benches run
// beside it in the process.
TEST(FileLoader, OnlyATestBenchReadsPlayerFilesAtOnce) {
    TestDspApplication bench;
    PlugInApplication plugIn;
    WbAudioMaster benchMaster(&bench);
    WbAudioMaster plugInMaster(&plugIn);
    EXPECT_TRUE(LoaderHooks::ReadsAtOnce(benchMaster));
    EXPECT_FALSE(LoaderHooks::ReadsAtOnce(plugInMaster));
    bench.backgroundFileLoads = true;
    EXPECT_FALSE(LoaderHooks::ReadsAtOnce(benchMaster));
}

// A host that never says how it renders, playing in real time: the block
// never waits for the disk. The old file plays on until the new one starts,
// at the first block start after the read, which is past where the rule puts
// it (the disk holds the open until the old file played its next note after
// the change, past that sample).
TEST(FileLoader, MidiPlayerReadsAChangedFileOffTheAudioThread) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    ModuleBench bench;
    bench.Application().backgroundFileLoads = true;
    bench.Create<ug_midi_player>();
    // The file a project starts with is read when the engine opens.
    bench.SetStoredValue(ug_midi_player::PN_FILE_NAME, CString::FromUtf8(first));
    bench.Run(kBlock * 400, kBlock);
    ASSERT_FALSE(NoteOns(bench, 60).empty());
    ASSERT_EQ(NoteOns(bench, 60).front(), 0u);

    bench.Application().disk->holdOpens = true;
    const uint32_t change = kBlock * 400 + 10;
    const timestamp_t due =
        FileStartRule::StartAt(change, std::filesystem::file_size(second), 44100.0, HostMode::Unsaid, kBlock);
    bench.SetValue(ug_midi_player::PN_FILE_NAME, change, CString::FromUtf8(second));
    TimedRun run;
    run.Until(bench, [&] { return NoteOns(bench, 60).back() > change && bench.Master().BlockStart() > due; });
    ASSERT_TRUE(run.finished) << "the old file stopped while the disk held the new one";
    bench.Application().disk->holdOpens = false;
    run.Until(bench, [&] { return !NoteOns(bench, 72).empty(); });
    ASSERT_TRUE(run.finished) << "the new file never played";
    // Late, in a host that never says: said once, when it starts (no block
    // waited for the disk and gave up).
    const std::vector<std::string> said = bench.TakeMessageBoxTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("second.mid came late from the disk: it started from its beginning, "), std::string::npos)
        << said[0];
    const uint32_t start = NoteOns(bench, 72).front();
    EXPECT_GT(start, due);
    EXPECT_EQ(start % kBlock, 0u) << "not at a block start";
    // The old file played on to the new one's start, and not past it.
    for (uint32_t t : NoteOns(bench, 60))
        EXPECT_LT(t, start);
    ExpectNoOpenOnTheAudioThread(bench);
}

// A host that renders offline: the changed file is taken at the request,
// however slow the disk, so that it starts at the same sample on every run.
TEST(FileLoader, MidiPlayerTakesAChangedFileAtTheRequestOffline) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    for (int render = 0; render < 2; ++render) {
        ModuleBench bench;
        bench.Application().backgroundFileLoads = true;
        bench.Application().processLevel = kVstProcessLevelOffline;
        bench.Create<ug_midi_player>();
        bench.SetStoredValue(ug_midi_player::PN_FILE_NAME, CString::FromUtf8(first));
        bench.Run(kBlock * 4, kBlock);
        bench.Application().openDelayMs = 300;
        const uint32_t change = kBlock * 4 + 10;
        bench.SetValue(ug_midi_player::PN_FILE_NAME, change, CString::FromUtf8(second));
        bench.Run(kBlock * 8, kBlock);
        ASSERT_FALSE(NoteOns(bench, 72).empty()) << render;
        EXPECT_EQ(NoteOns(bench, 72).front(), change) << render;
        ExpectNoOpenOnTheAudioThread(bench);
    }
}

TEST(FileLoader, WavePlayerReadsAChangedFileOffTheAudioThread) {
    TempFolder folder;
    const std::string first =
        folder.Write("first.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(4000, 8192))));
    const std::string second =
        folder.Write("second.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(4000, -16384))));
    ModuleBench bench;
    bench.Application().backgroundFileLoads = true;
    bench.Create<ug_wave_player>();
    // A gate that rises every 1024 samples and stays up for 512.
    bench.SetAudioStream(ug_wave_player::PN_GATE, 0, [](uint32_t t) { return (t % 1024) < 512 ? 1.0f : 0.0f; });
    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(first));
    bench.Run(kBlock * 64, kBlock);
    const std::vector<float>& out = bench.Audio(ug_wave_player::PN_LEFT_OUT);
    ASSERT_NEAR(out[100], 0.125f, 1e-4f); // 8192 / 32768 at 5 V full scale

    bench.Application().openDelayMs = kSlowOpenMs;
    const uint32_t change = kBlock * 64 + 1100;
    bench.SetValue(ug_wave_player::PN_FILE_NAME, change, CString::FromUtf8(second));
    TimedRun run;
    run.Until(bench, [&] { return std::any_of(out.begin() + change, out.end(), [](float v) { return v < -0.2f; }); });
    ASSERT_TRUE(run.finished) << "the new file never played";
    EXPECT_LT(run.longest, std::chrono::milliseconds(kSlowOpenMs / 4)) << "a block waited for the disk";
    bench.Run(kBlock * 4, kBlock);
    // The old file plays at each rise until the new one is taken, at a
    // block start past the rule's sample; the new one from the next rise.
    const auto firstNew = std::find_if(out.begin() + change, out.end(), [](float v) { return v < -0.2f; });
    const size_t newStart = static_cast<size_t>(firstNew - out.begin());
    const timestamp_t armed =
        FileStartRule::StartAt(change, std::filesystem::file_size(second), 44100.0, HostMode::Unsaid, kBlock);
    EXPECT_NEAR(out[(change / 1024 + 1) * 1024 + 100], 0.125f, 1e-4f) << "the old file stopped at the change";
    EXPECT_GT(newStart, armed);
    EXPECT_EQ(newStart % 1024, 0u) << "not at a rise of the gate";
    EXPECT_NEAR(out[newStart + 100], -0.25f, 1e-4f);
    ExpectNoOpenOnTheAudioThread(bench);
}

// The file a module names when the engine opens is read there, before the
// first block: it plays from the first sample, the same on every render,
// and the first block opens nothing. A name that first arrives in a block
// (wired from elsewhere) goes to the loader like a change.
TEST(FileLoader, TheFileNamedAtTheStartIsReadBeforeTheFirstBlock) {
    TempFolder folder;
    const std::string wave = folder.Write("start.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(64))));
    const std::string midi = folder.Write("start.mid", Notes(60, 2));
    for (int render = 0; render < 2; ++render) {
        ModuleBench bench;
        bench.Application().backgroundFileLoads = true;
        bench.Create<ug_wave_player>();
        bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(wave));
        bench.Run(kBlock, kBlock);
        const std::vector<float>& out = bench.Audio(ug_wave_player::PN_LEFT_OUT);
        // Sample j of the file is j * 8: the first output is the first sample
        // after the silent history (interpolated at the file's own speed).
        for (int i = 0; i < 40; ++i)
            EXPECT_NEAR(out[static_cast<size_t>(i)], (i + 1) * 8 / 32768.0f * 0.5f, 2e-5f) << render << " " << i;
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
        ExpectNoOpenOnTheAudioThread(bench);
    }
    ModuleBench player;
    player.Application().backgroundFileLoads = true;
    player.Create<ug_midi_player>();
    player.SetStoredValue(ug_midi_player::PN_FILE_NAME, CString::FromUtf8(midi));
    player.Run(kBlock, kBlock);
    ASSERT_FALSE(NoteOns(player, 60).empty());
    EXPECT_EQ(NoteOns(player, 60).front(), 0u);
    ExpectNoOpenOnTheAudioThread(player);

    // The blocks go on to the one before the file is due, and on once the
    // loader answered: a disk that keeps up.
    ModuleBench late;
    late.Application().backgroundFileLoads = true;
    late.Create<ug_midi_player>();
    late.SetValue(ug_midi_player::PN_FILE_NAME, 0, CString::FromUtf8(midi));
    const timestamp_t due =
        FileStartRule::StartAt(0, std::filesystem::file_size(midi), 44100.0, HostMode::Unsaid, kBlock);
    late.Run(static_cast<int>(due / kBlock * kBlock), kBlock);
    // The loader's second answer: the first is the default name's, read at
    // the start.
    ASSERT_TRUE(WaitUntil([&] { return FileLoader::Of(late.Master()).Answers() == 2; })) << "the read never ended";
    late.Run(kBlock * 4, kBlock);
    ASSERT_FALSE(NoteOns(late, 60).empty());
    EXPECT_EQ(NoteOns(late, 60).front(), due);
    ExpectNoOpenOnTheAudioThread(late);
}

// A name that is not a regular file (a FIFO, a device, a folder, a file of
// the kernel's process file system, a loop of links) is refused without a
// read, and a relative name that climbs out of the data folder is refused:
// the module
// says what the name is, and nothing plays. Both at the start (read on
// resume) and as a change (read by the loader).
TEST(FileLoader, NamesThatAreNotPlayableFilesAreRefusedWithoutARead) {
    namespace fs = std::filesystem;
    TempFolder folder;
    const std::string data = folder.Path("data") + "/";
    fs::create_directories(data + "songs.wav");
    fs::create_directories(data + "songs.mid");
    folder.Write("secret.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(64))));
    folder.Write("secret.mid", Notes(60, 2));
    ASSERT_EQ(::mkfifo((data + "pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((data + "pipe.mid").c_str(), 0600), 0);
    for (const char* extension : {".wav", ".mid"}) {
        fs::create_symlink("/dev/zero", data + "zero" + extension);
        fs::create_symlink("/proc/self/mem", data + "mem" + extension);
    }
    // A name given without its extension that is a loop of links: what the
    // system says of it, not that the name with the extension is missing.
    fs::create_symlink(data + "loop", data + "loop");
    const struct {
        const char* name;
        const char* what;
    } cases[] = {
        {"pipe", " (is not a regular file)"},
        {"zero", " (is not a regular file)"},
        {"mem", " (is not a regular file)"},
        {"songs", " (is a folder)"},
        {"../secret", " (leaves the data folder)"},
        {"..\\secret", " (leaves the data folder)"},
        {"loop", " (Too many levels of symbolic links)"},
    };
    for (const auto& c : cases) {
        for (bool change : {false, true}) {
            const CString name = CString::FromUtf8(c.name);
            const std::string shown = std::string(c.name) + c.what;
            {
                ModuleBench bench;
                bench.Application().backgroundFileLoads = true;
                bench.Application().dataFolder = CString::FromUtf8(data);
                auto& player = bench.Create<ug_wave_player>();
                if (change)
                    bench.SetValue(ug_wave_player::PN_FILE_NAME, kBlock * 2, name);
                else
                    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, name);
                TimedRun run;
                run.Until(bench, [&] { return bench.Clock() > kBlock * 2 && !player.RequestPending(); });
                // (A change follows the default name's own message.)
                const auto boxes = bench.TakeMessageBoxTexts();
                ASSERT_EQ(boxes.size(), change ? 2u : 1u) << c.name;
                EXPECT_EQ(boxes.back(), "ug_wave_player : Can't open: " + shown +
                                            ". Check: filename is correct, check it's a WAVE file")
                    << c.name << " " << change;
                EXPECT_FALSE(player.IsFileOpen());
                const auto& out = bench.Audio(ug_wave_player::PN_LEFT_OUT);
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; })) << c.name;
                ExpectNoOpenOnTheAudioThread(bench);
            }
            {
                ModuleBench bench;
                bench.Application().backgroundFileLoads = true;
                bench.Application().dataFolder = CString::FromUtf8(data);
                auto& player = bench.Create<ug_midi_player>();
                if (change)
                    bench.SetValue(ug_midi_player::PN_FILE_NAME, kBlock * 2, name);
                else
                    bench.SetStoredValue(ug_midi_player::PN_FILE_NAME, name);
                TimedRun run;
                run.Until(bench, [&] { return bench.Clock() > kBlock * 2 && !player.RequestPending(); });
                const auto boxes = bench.TakeMessageBoxTexts();
                ASSERT_EQ(boxes.size(), change ? 2u : 1u) << c.name;
                EXPECT_EQ(boxes.back(),
                          "ug_midi_player : Cannot Find/Load this file.  Check your Audio Preferences MIDI path "
                          "setting: " +
                              shown)
                    << c.name << " " << change;
                EXPECT_TRUE(NoteOns(bench, 60).empty()) << c.name;
                ExpectNoOpenOnTheAudioThread(bench);
            }
        }
    }
}

// A loader whose loads the test holds: each load says it started, then waits
// until the test lets its name go (or the loader is torn down).
struct HeldLoads {
    struct Named : LoadedFile {
        CString name;
        std::atomic<int>* alive = nullptr;
        std::thread::id* freedOn = nullptr;
        ~Named() override {
            if (freedOn)
                *freedOn = std::this_thread::get_id();
            alive->fetch_sub(1);
        }
    };
    std::atomic<int> alive{0};
    std::thread::id freedOn;
    std::mutex mutex;
    std::vector<CString> started;  // under mutex
    std::vector<CString> released; // under mutex
    std::atomic<bool> stop{false};
    // Moves the load's progress while it is held.
    std::atomic<bool> moving{false};

    bool Started(const CString& name) {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::find(started.begin(), started.end(), name) != started.end();
    }
    void Release(const CString& name) {
        const std::lock_guard<std::mutex> lock(mutex);
        released.push_back(name);
    }
    bool Released(const CString& name) {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::find(released.begin(), released.end(), name) != released.end();
    }
    FileRef<LoadedFile> Load(const CString& name, LoadJob& job) {
        // The size a load says first is the length of the name.
        job.SayOpenedSize(static_cast<uint64_t>(name.GetLength()));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            started.push_back(name);
        }
        while (!Released(name) && !stop.load()) {
            if (moving.load())
                job.Add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto* file = new Named;
        file->name = name;
        file->alive = &alive;
        file->freedOn = &freedOn;
        alive.fetch_add(1);
        return FileRef<LoadedFile>(file);
    }
    FileLoader::LoadFunction Function() {
        return [this](const CString& name, LoadJob& job) { return Load(name, job); };
    }
    static const CString& NameOf(const FileRef<LoadedFile>& file) { return static_cast<const Named&>(*file).name; }
};

// Lets every held load go when a test ends early, before its loader joins.
struct LetGoOnExit {
    HeldLoads& loads;
    ~LetGoOnExit() { loads.stop.store(true); }
};

// A result made for a request that a newer one superseded never reaches the
// audio side, in either order: the older load still runs when the newer
// request is made (the loader drops its result), or its result already
// waits in the slot, not taken yet (the audio side must not take it). The
// newer load is held meanwhile. Taken by polling and by an offline render's
// wait alike; everything let go of is freed on the loader thread.
TEST(FileLoader, ANewerRequestSupersedesAnOlderOneLoadingOrWaitingInTheSlot) {
    for (const bool olderAnswered : {false, true}) {
        for (const bool wait : {false, true}) {
            SCOPED_TRACE(std::string(olderAnswered ? "the older result waits in the slot" : "the older load runs") +
                         (wait ? ", taken by a wait" : ", taken by polling"));
            HeldLoads loads;
            {
                FileLoader loader;
                FileRequest& request = loader.NewRequest(loads.Function());
                const LetGoOnExit letGo{loads};
                ASSERT_TRUE(request.Ask(CString(u"old"), 0));
                ASSERT_TRUE(WaitUntil([&] { return loads.Started(CString(u"old")); }))
                    << "the first load never started";
                if (olderAnswered) {
                    loads.Release(CString(u"old"));
                    ASSERT_TRUE(WaitUntil([&] { return loader.Answers() == 1; })) << "the first load never answered";
                }
                ASSERT_TRUE(request.Ask(CString(u"new"), 0));
                EXPECT_FALSE(request.Take());
                loads.Release(CString(u"old"));
                // The loader is done with the old request before it starts
                // the new load.
                ASSERT_TRUE(WaitUntil([&] { return loads.Started(CString(u"new")); }))
                    << "the newer load never started";
                FileRef<LoadedFile> taken;
                if (wait) {
                    std::thread release([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        loads.Release(CString(u"new"));
                    });
                    FileSchedule schedule;
                    taken = schedule.Asked(request, 0, 44100.0, HostMode::Offline, {.nextBlock = kBlock}).taken;
                    release.join();
                } else {
                    taken = request.Take();
                    EXPECT_FALSE(taken) << "the superseded result reached the audio side: "
                                        << (taken ? HeldLoads::NameOf(taken).ToUtf8() : "");
                    EXPECT_TRUE(request.Pending());
                    loads.Release(CString(u"new"));
                    ASSERT_TRUE(WaitUntil([&] { return bool(taken = request.Take()); }))
                        << "the newer result never came";
                }
                ASSERT_TRUE(taken);
                EXPECT_EQ(HeldLoads::NameOf(taken), CString(u"new"));
                EXPECT_FALSE(request.Pending());
                taken.reset();
                EXPECT_FALSE(request.Ask(CString(std::u16string(FileRequest::kMaxText + 1, u'x')), 0));
                FileLoader::Drop(request);
                ASSERT_TRUE(WaitUntil([&] { return loads.alive.load() == 0; })) << "a result was never freed";
                EXPECT_NE(loads.freedOn, std::this_thread::get_id()) << "freed on the thread that let it go";
            }
            EXPECT_EQ(loads.alive.load(), 0);
        }
    }
}

// The size of the file a load opened is said before the load ends, for the
// newest request only: the audio side reads the newest request's size while
// its load is held, never an older one's.
TEST(FileLoader, TheSizeIsSaidBeforeTheReadAndBelongsToTheNewestRequest) {
    HeldLoads loads;
    FileLoader loader;
    FileRequest& request = loader.NewRequest(loads.Function());
    const LetGoOnExit letGo{loads};
    uint64_t bytes = 0;
    EXPECT_FALSE(request.OpenedSize(bytes)) << "a size with nothing asked";
    ASSERT_TRUE(request.Ask(CString(u"old"), 0));
    ASSERT_TRUE(WaitUntil([&] { return loads.Started(CString(u"old")); })) << "the first load never started";
    ASSERT_TRUE(request.OpenedSize(bytes));
    EXPECT_EQ(bytes, 3u);
    // A newer request: the old load's size is not its size.
    ASSERT_TRUE(request.Ask(CString(u"newest"), 0));
    EXPECT_FALSE(request.OpenedSize(bytes) && bytes == 3u) << "the superseded load's size was taken";
    loads.Release(CString(u"old"));
    ASSERT_TRUE(WaitUntil([&] { return request.OpenedSize(bytes); })) << "the newest load's size never came";
    EXPECT_EQ(bytes, 6u);
    EXPECT_FALSE(request.Take()) << "a result while its load is held";
    loads.Release(CString(u"newest"));
    FileRef<LoadedFile> taken;
    ASSERT_TRUE(WaitUntil([&] { return bool(taken = request.Take()); }));
    EXPECT_EQ(HeldLoads::NameOf(taken), CString(u"newest"));
    EXPECT_FALSE(request.OpenedSize(bytes)) << "a size with nothing pending";
    FileLoader::Drop(request);
}

// An offline render waits for a load as long as it moves, and gives up on
// one that stopped (a disk that hangs) after the stall limit: the result then
// comes at the first block start after it is ready, late by the samples from
// the request to there. Nothing pending: no wait.
TEST(FileLoader, AnOfflineWaitLastsWhileTheLoadMoves) {
    HeldLoads loads;
    FileLoader loader;
    FileRequest& request = loader.NewRequest(loads.Function());
    const LetGoOnExit letGo{loads};
    FileSchedule schedule;
    EXPECT_FALSE(schedule.Step(request, 0, {.nextBlock = kBlock}).taken);

    ASSERT_TRUE(request.Ask(CString(u"stuck"), 1000));
    const auto asked = Clock::now();
    FileSchedule::Outcome outcome = schedule.Asked(request, 1000, 44100.0, HostMode::Offline, {.nextBlock = 1024});
    const auto waited = Clock::now() - asked;
    EXPECT_GE(waited, std::chrono::milliseconds(ProgressWord::kStallLimitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(ProgressWord::kStallLimitMs + 1000));
    EXPECT_FALSE(outcome.taken);
    EXPECT_TRUE(outcome.gaveUp);
    EXPECT_TRUE(outcome.again);
    EXPECT_EQ(outcome.next, 1024u); // the next block start
    EXPECT_TRUE(schedule.LateToSay());
    loads.Release(CString(u"stuck"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A late step never waits again.
    const auto stepped = Clock::now();
    outcome = schedule.Step(request, 1024, {.nextBlock = 2048});
    EXPECT_LT(Clock::now() - stepped, std::chrono::milliseconds(100));
    ASSERT_TRUE(outcome.taken) << "the stuck result never came";
    EXPECT_TRUE(outcome.late);
    EXPECT_TRUE(outcome.gaveUp);
    EXPECT_EQ(outcome.lateSamples, 24u);

    // Moving for longer than the stall limit, then done.
    loads.moving.store(true);
    ASSERT_TRUE(request.Ask(CString(u"slow"), 3000));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressWord::kStallLimitMs * 3 / 2));
        loads.Release(CString(u"slow"));
    });
    outcome = schedule.Asked(request, 3000, 44100.0, HostMode::Offline, {.nextBlock = 3072});
    release.join();
    ASSERT_TRUE(outcome.taken) << "the wait gave up on a load that moved";
    EXPECT_EQ(HeldLoads::NameOf(outcome.taken), CString(u"slow"));
    EXPECT_FALSE(outcome.late);
    FileLoader::Drop(request);
}

// A wait that reaches its total limit while the read still moves gives up
// as too slow, with how much was read since the request and the file's
// size; one that sees no progress for its stall limit, as stalled. (The
// schedule's limits, shortened: ProgressWord's are 2 s and 30 s.)
TEST(FileLoader, AWaitThatEndsWhileTheReadStillMovesIsTooSlowNotStalled) {
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "a read that moves" : "a read that stopped");
        HeldLoads loads;
        loads.moving.store(moving);
        FileLoader loader;
        FileRequest& request = loader.NewRequest(loads.Function());
        const LetGoOnExit letGo{loads};
        FileSchedule schedule({std::chrono::milliseconds(200), std::chrono::milliseconds(400)});
        ASSERT_TRUE(request.Ask(CString(u"slow-file"), 1000));
        const FileSchedule::Outcome outcome =
            schedule.Asked(request, 1000, 44100.0, HostMode::Offline, {.nextBlock = 1024});
        EXPECT_FALSE(outcome.taken);
        EXPECT_TRUE(outcome.gaveUp);
        EXPECT_EQ(outcome.tooSlow, moving);
        if (moving) {
            // A byte a millisecond for 0.4 s.
            EXPECT_GT(outcome.readBytes, 100u);
            EXPECT_LT(outcome.readBytes, 1000u);
            EXPECT_EQ(outcome.fileBytes, 9u); // the name's length, as the load says
            EXPECT_EQ(outcome.waitedMs, 400);
        }
        loads.Release(CString(u"slow-file"));
        FileLoader::Drop(request);
    }
}

// How a wait that gave up is said: too slow with how much was read, of how
// much, in how long; or stalled.
TEST(FileLoader, AWaitThatGaveUpSaysWhy) {
    ModuleBench bench;
    bench.Create<ug_midi_player>();
    bench.Run(64, 64);
    bench.TakeMessageBoxTexts();
    FileSchedule::Outcome slow{
        .gaveUp = true, .tooSlow = true, .readBytes = 12'345'678, .fileBytes = 148'000'000, .waitedMs = 30'000};
    SayGivenUpFile(bench.Module(), u"FluidR3_GM.sf2", slow);
    slow.fileBytes = 0;
    SayGivenUpFile(bench.Module(), u"FluidR3_GM.sf2", slow);
    SayGivenUpFile(bench.Module(), u"FluidR3_GM.sf2", {.gaveUp = true});
    EXPECT_EQ(
        bench.TakeMessageBoxTexts(),
        (std::vector<std::string>{
            "ug_midi_player : FluidR3_GM.sf2 came too slowly from the disk: 12.3 MB of 148.0 MB read in 30 s; "
            "what played before plays on until it is read",
            "ug_midi_player : FluidR3_GM.sf2 came too slowly from the disk: 12.3 MB read in 30 s; what played "
            "before plays on until it is read",
            "ug_midi_player : FluidR3_GM.sf2 stalled on the disk: what played before plays on until it is read"}));
}

// A load that throws ends its request: the audio side takes an object with
// nothing to play and a notice that says why (memory running out only when
// it did), and the slot takes newer requests as before.
TEST(FileLoader, ALoadThatThrowsIsAnsweredAndSaysWhy) {
    struct Plain : LoadedFile {};
    struct Case {
        const char16_t* name;
        std::function<void()> fail;
        const char16_t* said;
    };
    const Case cases[] = {
        {u"big.wav", [] { throw std::bad_alloc(); }, u"Can't load big.wav (memory ran out)"},
        {u"odd.wav", [] { throw std::runtime_error("bad chunk"); }, u"Can't load odd.wav (bad chunk)"},
        {u"any.wav", [] { throw 42; }, u"Can't load any.wav (the load failed)"},
    };
    for (const Case& c : cases) {
        FileLoader loader;
        FileRequest& request = loader.NewRequest([&c](const CString& name, LoadJob&) -> FileRef<LoadedFile> {
            if (name == CString(c.name))
                c.fail();
            return FileRef<LoadedFile>(new Plain);
        });
        ASSERT_TRUE(request.Ask(CString(c.name), 0));
        FileSchedule schedule;
        const FileRef<LoadedFile> taken =
            schedule.Asked(request, 0, 44100.0, HostMode::Offline, {.nextBlock = kBlock}).taken;
        ASSERT_TRUE(taken) << "the request of a load that threw was never answered";
        EXPECT_FALSE(taken->playable);
        EXPECT_EQ(taken->notice, CString(c.said));
        EXPECT_FALSE(request.Pending());
        ASSERT_TRUE(request.Ask(CString(u"next.wav"), 64));
        EXPECT_TRUE(schedule.Asked(request, 64, 44100.0, HostMode::Offline, {.nextBlock = 2 * kBlock}).taken);
        FileLoader::Drop(request);
    }
}

// A Wave Player whose load throws (memory ran out while it found its file)
// hears of it: it says why, and the file it played plays on.
TEST(FileLoader, AWavePlayerWhoseLoadThrowsSaysWhyAndPlaysOn) {
    TempFolder folder;
    const std::string first =
        folder.Write("first.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(4000, 8192))));
    ModuleBench bench;
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = kVstProcessLevelOffline;
    bench.Create<ug_wave_player>();
    bench.SetAudioStream(ug_wave_player::PN_GATE, 0, [](uint32_t t) { return (t % 1024) < 512 ? 1.0f : 0.0f; });
    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(first));
    bench.Run(kBlock * 16, kBlock);
    (void)bench.TakeMessageBoxTexts();
    bench.Application().findsThrow = true;
    const std::string second = folder.Path("second.wav");
    bench.SetValue(ug_wave_player::PN_FILE_NAME, kBlock * 16, CString::FromUtf8(second));
    bench.Run(kBlock * 32, kBlock);
    EXPECT_EQ(bench.TakeMessageBoxTexts(),
              std::vector<std::string>{"ug_wave_player : Can't load " + second + " (memory ran out)"});
    const std::vector<float>& out = bench.Audio(ug_wave_player::PN_LEFT_OUT);
    EXPECT_NEAR(out[2048 + 100], 0.125f, 1e-4f) << "the file it played stopped";
}

// Offline, a read that waits behind another player's read on the one loader
// thread is waited for as long as the loader moves, however long that is
// beyond the stall limit: the loader's progress counts, not the slot's.
TEST(FileLoader, AnOfflineReadQueuedBehindAnotherIsWaitedForWhileTheLoaderMoves) {
    HeldLoads loads;
    FileLoader loader;
    FileRequest& first = loader.NewRequest(loads.Function());
    FileRequest& queued = loader.NewRequest(loads.Function());
    const LetGoOnExit letGo{loads};
    ASSERT_TRUE(first.Ask(CString(u"long"), 0));
    ASSERT_TRUE(WaitUntil([&] { return loads.Started(CString(u"long")); }));
    ASSERT_TRUE(queued.Ask(CString(u"queued"), 0));
    loads.Release(CString(u"queued"));
    // The long read moves, and ends past one and a half stall limits.
    loads.moving.store(true);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressWord::kStallLimitMs * 3 / 2));
        loads.Release(CString(u"long"));
    });
    FileSchedule schedule;
    const FileSchedule::Outcome outcome = schedule.Asked(queued, 0, 44100.0, HostMode::Offline, {.nextBlock = kBlock});
    release.join();
    ASSERT_TRUE(outcome.taken) << "the wait gave up while the loader read another file";
    EXPECT_EQ(HeldLoads::NameOf(outcome.taken), CString(u"queued"));
    EXPECT_FALSE(outcome.gaveUp);
    FileLoader::Drop(first);
    FileLoader::Drop(queued);
}

} // namespace

namespace {

// An 8-voice Wave Player naming `file` while blocks run, all voices at once.
void NameWhileRunning(ModuleBench& bench, int voices, const std::string& file, uint32_t at) {
    for (int v = 0; v < voices; ++v) {
        bench.ScriptVoice(v);
        bench.SetAudio(ug_wave_player::PN_GATE, 0, 0.0f);
        bench.SetValue(ug_wave_player::PN_FILE_NAME, at, CString::FromUtf8(file));
    }
}

bool AnyVoiceLoading(const ModuleBench& bench, int voices) {
    for (int v = 0; v < voices; ++v)
        if (static_cast<ug_wave_in&>(bench.Voice(v)).RequestPending())
            return true;
    return false;
}

} // namespace

// Offline, on a disk that takes longer to open the file than a wait lasts:
// the wait at the request gives up once for the player (its other voices,
// which asked for the same file at the same sample, do not wait for it
// again), which says so then, the file is taken when it comes, and the
// player says which file came late and how much of it was not played, once.
TEST(FileLoader, AFileThatComesLateOfflineIsSaidOnceAndWaitedForOnce) {
    constexpr int kVoices = 8;
    TempFolder folder;
    const std::string file =
        folder.Write("late.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(4000, 8192))));
    ModuleBench bench({.voices = kVoices});
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = kVstProcessLevelOffline;
    bench.Create<ug_wave_player>();
    NameWhileRunning(bench, kVoices, file, kBlock);
    bench.Run(kBlock, kBlock);
    (void)bench.TakeMessageBoxTexts(); // the default name's
    bench.Application().openDelayMs = ProgressWord::kStallLimitMs + 500;
    const auto asked = Clock::now();
    bench.Run(kBlock, kBlock); // the request: the wait gives up
    // Each voice waiting its own stall limit would take eight of them.
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(ProgressWord::kStallLimitMs * 3))
        << "the voices waited for one load one after the other";
    TimedRun run;
    run.Until(bench, [&] { return !AnyVoiceLoading(bench, kVoices); });
    ASSERT_TRUE(run.finished) << "the late file never came";
    for (int v = 0; v < kVoices; ++v)
        EXPECT_TRUE(static_cast<ug_wave_in&>(bench.Voice(v)).IsFileOpen()) << v;
    const std::vector<std::string> boxes = bench.TakeMessageBoxTexts();
    ASSERT_EQ(boxes.size(), 2u) << (boxes.empty() ? "nothing was said" : boxes.back());
    EXPECT_EQ(boxes[0],
              "ug_wave_player : " + file + " stalled on the disk: what played before plays on until it is read");
    const std::string said = "ug_wave_player : " + file + " came late from the disk: its first ";
    EXPECT_EQ(boxes[1].substr(0, said.size()), said) << boxes[1];
    EXPECT_NE(boxes[1].find(" s were not played"), std::string::npos) << boxes[1];
}

// Offline, a file whose wait gave up and which then comes refused (no WAVE
// file) was never played: the player says the stall when the wait gives up,
// then why the file is refused, and not that its first seconds were not
// played; the file before plays on.
TEST(FileLoader, AFileThatComesLateAndRefusedIsSaidRefusedOnly) {
    TempFolder folder;
    const std::string good =
        folder.Write("good.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(4000, 8192))));
    const std::string refused = folder.Write("refused.wav", Bytes(64, 'x'));
    ModuleBench bench;
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = kVstProcessLevelOffline;
    auto& player = bench.Create<ug_wave_player>();
    NameWhileRunning(bench, 1, good, kBlock);
    bench.Run(kBlock, kBlock);
    bench.Run(kBlock, kBlock);
    const auto* before = player.FileData();
    ASSERT_NE(before, nullptr) << "the first file was not taken";
    (void)bench.TakeMessageBoxTexts();
    bench.Application().openDelayMs = ProgressWord::kStallLimitMs + 500;
    NameWhileRunning(bench, 1, refused, 2 * kBlock + 10);
    bench.Run(kBlock, kBlock); // the request: the wait gives up
    TimedRun run;
    run.Until(bench, [&] { return !player.RequestPending(); });
    ASSERT_TRUE(run.finished) << "the refusal never came";
    EXPECT_EQ(player.FileData(), before) << "the file before did not play on";
    const std::vector<std::string> boxes = bench.TakeMessageBoxTexts();
    ASSERT_EQ(boxes.size(), 2u) << (boxes.empty() ? "nothing was said" : boxes.back());
    EXPECT_NE(boxes[0].find(" stalled on the disk"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1].find("came late"), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[1].find("Can't open: " + refused), std::string::npos) << boxes[1];
}

// An engine closed in the middle of a long read (the host closes plug-ins on
// its UI thread), its four voices playing the file, returns within 0.2 s
// however long a piece of the read takes, and no read starts after it: what
// was read by then is all that is read, but for the piece under way.
TEST(FileLoader, AnEngineClosedDuringASlowReadReturnsAtOnceAndReadsNoMore) {
    constexpr int kVoices = 4;
    TempFolder folder;
    // 4 MB of samples: sixteen pieces of a quarter megabyte, each read
    // slowed by 300 ms, 4.8 s for the whole read.
    const std::string file =
        folder.Write("long.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(2 * 1024 * 1024, 8192))));
    auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{.voices = kVoices});
    bench->Application().backgroundFileLoads = true;
    bench->Create<ug_wave_player>();
    for (int v = 0; v < kVoices; ++v) {
        bench->ScriptVoice(v);
        bench->SetValue(ug_wave_player::PN_FILE_NAME, kBlock, CString::FromUtf8(file));
    }
    bench->Run(kBlock, kBlock);
    const std::shared_ptr<TestDspApplication::Disk> disk = bench->Application().disk;
    disk->readDelayMs = 300;
    bench->Run(kBlock, kBlock); // the request; no block reaches the file's start
    // Past the header's small reads, into the pieces of the samples.
    ASSERT_TRUE(WaitUntil([&] { return disk->bytesRead.load() > 256 * 1024; })) << "the read never started";
    const auto began = Clock::now();
    bench.reset();
    EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(200)) << "the close waited for the read";
    const uint64_t atClose = disk->bytesRead.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_LE(disk->bytesRead.load(), atClose + 256 * 1024) << "the read went on after the close";
}

// A MIDI Player that plays `first` from the start, its files read on the
// loader thread, run for its first block, after which the host answers
// `level` to the process level, and on up to frame `until`.
void PlayFromTheStart(ModuleBench& bench, const std::string& first, int32_t level, int until = kBlock) {
    bench.Application().backgroundFileLoads = true;
    // The file of the start is there from the first block, which waits for
    // it: the host does not say it plays live there.
    bench.Application().processLevel = kVstProcessLevelUnknown;
    bench.Create<ug_midi_player>();
    bench.SetStoredValue(ug_midi_player::PN_FILE_NAME, CString::FromUtf8(first));
    bench.Run(kBlock, kBlock);
    bench.Application().processLevel = level;
    if (until > kBlock)
        bench.Run(until - kBlock, kBlock);
}

// Holds the blocks until the loader has made `reads` reads and left the
// last one's answer in the slot; false when it never did.
bool UntilRead(ModuleBench& bench, uint64_t reads) {
    FileLoader& loader = FileLoader::Of(bench.Master());
    if (!WaitUntil([&] { return loader.Reads() == reads; }))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

// A host that says it plays in real time never waits for the disk: a file
// whose read is late at the sample the rule gives (1000 + 4410, for 42 bytes)
// starts at the first block start after the read is done (6400 here, where
// the test holds the blocks until the disk has answered).
TEST(FileLoader, ALiveHostStartsALateFileAtTheFirstBlockStartAfterTheRead) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    ASSERT_EQ(std::filesystem::file_size(second), 42u);
    ASSERT_EQ(FileStartRule::StartAt(1000, 42, 44100.0, HostMode::Live, kBlock), 5410);
    ModuleBench bench;
    PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
    bench.Application().openDelayMs = 1500;
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1000, CString::FromUtf8(second));
    const auto began = Clock::now();
    bench.Run(6400 - 1024, kBlock);
    ASSERT_LT(Clock::now() - began, std::chrono::milliseconds(1000)) << "a block waited for the disk";
    EXPECT_TRUE(NoteOns(bench, 72).empty());
    ASSERT_TRUE(UntilRead(bench, 2)) << "the read never ended";
    bench.Run(kBlock * 4, kBlock);
    ASSERT_FALSE(NoteOns(bench, 72).empty());
    EXPECT_EQ(NoteOns(bench, 72).front(), 6400u);
    // The old file played on to there: its note at 0 only (the next is at 22050).
    EXPECT_EQ(NoteOns(bench, 60), std::vector<uint32_t>{0});
}

// A host that says it plays in real time, at the engine's start as in its
// blocks, on a disk whose open of the start's file hangs longer than a wait
// lasts: neither the resume nor the first block waits for it (a wait would
// give up at its stall limit and say the stall), the blocks run without the
// file, and it plays from the start the rule fixes, as a file asked in a
// block does.
TEST(FileLoader, ARealTimeHostWaitsNeitherAtItsResumeNorInItsFirstBlock) {
    TempFolder folder;
    const std::string midi = folder.Write("start.mid", Notes(60, 100));
    ModuleBench bench;
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = kVstProcessLevelRealtime;
    bench.Application().openDelayMs = ProgressWord::kStallLimitMs + 500;
    bench.Create<ug_midi_player>();
    bench.SetStoredValue(ug_midi_player::PN_FILE_NAME, CString::FromUtf8(midi));
    bench.Run(kBlock * 4, kBlock);
    ASSERT_TRUE(WaitUntil([&] { return FileLoader::Of(bench.Master()).Answers() == 1; })) << "the read never ended";
    // Read by its start, which the rule fixes as for a change asked there.
    const timestamp_t start =
        FileStartRule::StartAt(0, std::filesystem::file_size(midi), 44100.0, HostMode::Live, kBlock);
    bench.Run(static_cast<int>(start) + kBlock - kBlock * 4, kBlock);
    ASSERT_FALSE(NoteOns(bench, 60).empty()) << "the file never played";
    EXPECT_EQ(NoteOns(bench, 60).front(), start);
    // A wait for the open would have given up at its stall limit, and said so.
    for (const std::string& said : bench.TakeMessageBoxTexts())
        EXPECT_EQ(said.find("stalled"), std::string::npos) << said;
    ExpectNoOpenOnTheAudioThread(bench);
}

// Offline, a read that gives nothing for two seconds (an open that hangs for
// 2.6 s) is given up: the block waits 2 s and no more, the old file plays on,
// the new one starts at the first block start after it is read (23040 here),
// and the player says the stall when it gives up, then which file came late
// and how much of it was not played, once: (23040 - 1000) / 44100 = 0.4998 s.
// Once for each request: the resume's request for the file changed on disk,
// late as well, is said again.
TEST(FileLoader, AnOfflineReadThatStallsIsGivenUpAfterTwoSecondsAndSaidOncePerRequest) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    ModuleBench bench;
    PlayFromTheStart(bench, first, kVstProcessLevelOffline, 960);
    (void)bench.TakeMessageBoxTexts();
    bench.Application().openDelayMs = ProgressWord::kStallLimitMs + 600;
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1000, CString::FromUtf8(second));
    const auto asked = Clock::now();
    bench.Run(kBlock, kBlock); // the request's block: the wait gives up
    const auto waited = Clock::now() - asked;
    EXPECT_GE(waited, std::chrono::milliseconds(ProgressWord::kStallLimitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(ProgressWord::kStallLimitMs + 400));
    bench.Run(23040 - 1024, kBlock);
    ASSERT_LT(Clock::now() - asked, std::chrono::milliseconds(ProgressWord::kStallLimitMs + 550))
        << "the blocks after the give-up waited";
    EXPECT_TRUE(NoteOns(bench, 72).empty());
    ASSERT_TRUE(UntilRead(bench, 2)) << "the read never ended";
    bench.Run(kBlock * 4, kBlock);
    ASSERT_FALSE(NoteOns(bench, 72).empty());
    EXPECT_EQ(NoteOns(bench, 72).front(), 23040u);
    EXPECT_EQ(NoteOns(bench, 60), (std::vector<uint32_t>{0, 22049}));
    EXPECT_EQ(
        bench.TakeMessageBoxTexts(),
        (std::vector<std::string>{
            "ug_midi_player : " + second + " stalled on the disk: what played before plays on until it is read",
            "ug_midi_player : " + second + " came late from the disk: it started from its beginning, 0.50 s late"}));

    // The file changes on disk while the host is suspended; the resume asks
    // for it again at the first block, where its read comes late as well:
    // that request is said late too (the first request's notice, said
    // once, does not stand for it).
    std::filesystem::remove(second);
    (void)folder.Write("second.mid", Notes(74, 4));
    static_cast<ug_midi_player&>(bench.Voice(0)).OnHostResume();
    bench.Run(kBlock, kBlock); // the first block asks: the wait gives up
    ASSERT_TRUE(UntilRead(bench, 3)) << "the read after the resume never ended";
    bench.Run(kBlock * 4, kBlock);
    ASSERT_FALSE(NoteOns(bench, 74).empty()) << "the file changed on disk never played";
    const std::vector<std::string> afterResume = bench.TakeMessageBoxTexts();
    ASSERT_EQ(afterResume.size(), 2u);
    EXPECT_EQ(afterResume[0],
              "ug_midi_player : " + second + " stalled on the disk: what played before plays on until it is read");
    const std::string late = "ug_midi_player : " + second + " came late from the disk: it started from its beginning, ";
    EXPECT_EQ(afterResume[1].substr(0, late.size()), late) << afterResume[1];
}

// Voices of an eight-voice Wave Player asleep while its file changed on
// disk, the name away and back (offline): the next note of a voice that
// slept through plays the new samples, as voice 0's does; a voice holding the
// old file's note stops at the sample the new file is taken at.
TEST(FileLoader, AVoiceAsleepAtAChangePlaysTheNewFileAtItsNextNote) {
    constexpr int kVoices = 8;
    TempFolder folder;
    const std::string file =
        folder.Write("shared.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(20000, 8192))));
    const std::string away = folder.Write("away.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(64))));
    ModuleBench bench({.voices = kVoices});
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = kVstProcessLevelOffline;
    bench.Create<ug_wave_player>();
    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(file));
    for (int v = 0; v < kVoices; ++v) {
        bench.ScriptVoice(v);
        bench.SetAudio(ug_wave_player::PN_GATE, 0, 0.0f);
    }
    // Voice 1 holds a note of the old file through the change; voice 5
    // sleeps until 12288.
    bench.ScriptVoice(1);
    bench.SetAudio(ug_wave_player::PN_GATE, 256, 1.0f);
    bench.ScriptVoice(5);
    bench.SetAudio(ug_wave_player::PN_GATE, 12288, 1.0f);
    bench.Run(2048, kBlock);
    // Renamed over with other samples.
    const Bytes other = Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(20000, -8192)));
    folder.Write("shared.wav.next", other);
    std::filesystem::rename(folder.Path("shared.wav.next"), file);
    // The value reaches the voices that are awake (a voice asleep takes no
    // value change): voices 0 and 1.
    for (int v = 0; v < 2; ++v) {
        bench.ScriptVoice(v);
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 4096, CString::FromUtf8(away));
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 8192, CString::FromUtf8(file));
    }
    bench.Run(16384 - 2048, kBlock);
    const std::vector<float>& held = bench.Audio(ug_wave_player::PN_LEFT_OUT, 1);
    EXPECT_NEAR(held[4095], 8192 / 32768.0f * 0.5f, 1e-4f);
    EXPECT_EQ(held[4096], 0.0f) << "the old file's note went on past the change";
    const std::vector<float>& slept = bench.Audio(ug_wave_player::PN_LEFT_OUT, 5);
    EXPECT_NEAR(slept[12288 + 100], -8192 / 32768.0f * 0.5f, 1e-4f) << "the voice that slept played the old file";
}

// Offline, a name changed at the sample where notes start: the notes play the
// new file, on voice 0 and on a clone alike (the file is taken before the
// gates are scanned at that sample).
TEST(FileLoader, ANoteAtTheChangesOwnSamplePlaysTheNewFile) {
    TempFolder folder;
    const std::string before =
        folder.Write("before.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(8000, 8192))));
    const std::string after =
        folder.Write("after.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(8000, -8192))));
    ModuleBench bench({.voices = 2});
    bench.Application().backgroundFileLoads = true;
    bench.Application().processLevel = kVstProcessLevelOffline;
    bench.Create<ug_wave_player>();
    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(before));
    for (int v = 0; v < 2; ++v) {
        bench.ScriptVoice(v);
        bench.SetAudio(ug_wave_player::PN_GATE, 0, 0.0f);
        bench.SetAudio(ug_wave_player::PN_GATE, 4096, 1.0f);
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 4096, CString::FromUtf8(after));
    }
    bench.Run(8192, kBlock);
    for (int v = 0; v < 2; ++v)
        EXPECT_NEAR(bench.Audio(ug_wave_player::PN_LEFT_OUT, v)[4096 + 100], -8192 / 32768.0f * 0.5f, 1e-4f) << v;
}

// Runs the bench's blocks of kBlock at the pace of the audio (a host
// pacing in real time), up to `frames` in all.
static void PaceUntil(ModuleBench& bench, int64_t frames) {
    while (static_cast<int64_t>(bench.Master().SampleClock()) < frames) {
        const auto next = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(1e6 * kBlock / 44100.0));
        bench.Run(kBlock, kBlock);
        std::this_thread::sleep_until(next);
    }
}

// A host that never says how it renders, pacing in real time (judged live:
// it never waits): a file whose open takes 1.6 s comes late, and that is
// said once, when it starts; one whose open never ends before the host
// suspends is said at the suspend, once, and not again when it comes, nor
// when a newer name supersedes it.
TEST(FileLoader, AFileLateInAHostThatNeverSaysIsSaidOnce) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    const std::string third = folder.Write("third.mid", Notes(48, 4));
    enum class After { comes, comesAfterTheSuspend, newerNameAfterTheSuspend };
    for (const After after : {After::comes, After::comesAfterTheSuspend, After::newerNameAfterTheSuspend}) {
        const bool comes = after == After::comes;
        SCOPED_TRACE(comes                                  ? "it comes"
                     : after == After::comesAfterTheSuspend ? "it comes after the suspend"
                                                            : "a newer name after the suspend");
        ModuleBench bench;
        PlayFromTheStart(bench, first, kVstProcessLevelUnknown);
        PaceUntil(bench, 4 * kBlock);
        bench.TakeMessageBoxTexts();
        const uint32_t change = 4 * kBlock + 10;
        const timestamp_t due = FileStartRule::StartAt(change, 42, 44100.0, HostMode::Unsaid, kBlock);
        if (comes)
            bench.Application().openDelayMs = 1600;
        else
            bench.Application().disk->holdOpens = true;
        bench.SetValue(ug_midi_player::PN_FILE_NAME, change, CString::FromUtf8(second));
        PaceUntil(bench, static_cast<int64_t>(due) + 10 * kBlock);
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "said before it came";
        if (comes) {
            ASSERT_TRUE(UntilRead(bench, 2)) << "the read never ended";
            PaceUntil(bench, static_cast<int64_t>(bench.Master().SampleClock()) + 4 * kBlock);
            ASSERT_FALSE(NoteOns(bench, 72).empty()) << "the late file never played";
            const std::vector<std::string> said = bench.TakeMessageBoxTexts();
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("second.mid came late from the disk: it started from its beginning, "),
                      std::string::npos)
                << said[0];
            continue;
        }
        bench.Module().OnHostSuspend();
        const std::vector<std::string> said = bench.TakeMessageBoxTexts();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("second.mid came late from the disk: it had not come "), std::string::npos) << said[0];
        bench.Module().OnHostSuspend();
        if (after == After::newerNameAfterTheSuspend) {
            const auto named = static_cast<uint32_t>(bench.Master().SampleClock()) + 10;
            bench.SetValue(ug_midi_player::PN_FILE_NAME, named, CString::FromUtf8(third));
            PaceUntil(bench, named + kBlock);
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "said again at the newer name";
        }
        bench.Application().disk->holdOpens = false;
        // The file named last plays (the bound only ends a test that fails).
        const uint8_t key = after == After::comesAfterTheSuspend ? 72 : 48;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (NoteOns(bench, key).empty() && Clock::now() < deadline)
            PaceUntil(bench, static_cast<int64_t>(bench.Master().SampleClock()) + kBlock);
        EXPECT_FALSE(NoteOns(bench, key).empty()) << "the file named last never played";
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "said twice";
    }
}

// ---- a player's requests, in order ------------------------------------------------

// The start a host that says real time gives a request for `file` at
// `asked`.
int64_t LiveStart(int64_t asked, const std::string& file) {
    return static_cast<int64_t>(FileStartRule::StartAt(
        static_cast<timestamp_t>(asked), std::filesystem::file_size(file), 44100.0, HostMode::Live, kBlock));
}

// Holds the blocks until the loader left `answers` answers in slots in all;
// false when it never did.
bool UntilAnswered(ModuleBench& bench, uint64_t answers) {
    FileLoader& loader = FileLoader::Of(bench.Master());
    return WaitUntil([&] { return loader.Answers() >= answers; });
}

// Two requests in one host block of a host that says real time, the second
// asked before the first's start was fixed: each keeps its place, from its
// own start (the rule's, for its size) to the next one's. A later request
// whose own start would come first starts where the one before it does,
// which then plays nowhere: starts never go back.
TEST(PlayerFile, EachRequestKeepsItsPlaceAndStartsNeverGoBack) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string small = folder.Write("small.mid", Notes(72, 4));
    const std::string large = folder.Write("large.mid", Notes(72, 100'000));
    const std::string third = folder.Write("third.mid", Notes(84, 4));
    struct Case {
        const char* name;
        const std::string& second;
        int64_t secondAt, thirdAt;
    };
    for (const Case& c : {Case{"the second's start first", small, 1100, 1300},
                          Case{"the third's own start first", large, 1100, 1150}}) {
        SCOPED_TRACE(c.name);
        const int64_t secondStart = LiveStart(c.secondAt, c.second);
        const int64_t thirdStart = std::max(LiveStart(c.thirdAt, third), secondStart);
        ModuleBench bench;
        PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
        bench.SetValue(ug_midi_player::PN_FILE_NAME, static_cast<uint32_t>(c.secondAt), CString::FromUtf8(c.second));
        bench.SetValue(ug_midi_player::PN_FILE_NAME, static_cast<uint32_t>(c.thirdAt), CString::FromUtf8(third));
        bench.Run(kBlock * 8, kBlock);
        // Both read before their starts: what plays is the rule's alone.
        ASSERT_TRUE(UntilAnswered(bench, 3)) << "the reads never ended";
        PaceUntil(bench, thirdStart + 1024);
        if (secondStart < thirdStart) {
            EXPECT_EQ(NoteOns(bench, 72), std::vector<uint32_t>{static_cast<uint32_t>(secondStart)});
        } else {
            EXPECT_TRUE(NoteOns(bench, 72).empty()) << "a request whose start the next one reached played";
        }
        EXPECT_EQ(NoteOns(bench, 84), std::vector<uint32_t>{static_cast<uint32_t>(thirdStart)});
        EXPECT_EQ(NoteOns(bench, 60), std::vector<uint32_t>{0});
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    }
}

// Two requests a sample apart in a host that says real time, the earlier
// one for a file so much larger that its start comes after the later one's
// own: the later one starts where the earlier one does, which plays nowhere.
// So too when the later one's start was fixed first (the earlier one's open
// held past the sample where the rule needs its size, the later one naming
// the file that plays, whose size is known): the earlier one's start, fixed
// when its size comes, takes the later one's with it: starts never go back.
TEST(PlayerFile, ALaterStartFixedFirstMovesWithTheEarlierOne) {
    TempFolder folder;
    // 400 kB: a start 88 samples after a small file's, past the block after
    // the size is needed. The large file's: 176.
    const std::string first = folder.Write("first.mid", Notes(60, 100'000));
    const std::string large = folder.Write("large.mid", Notes(72, 200'000));
    const int64_t largeStart = LiveStart(1100, large);
    const int64_t sizeNeeded = static_cast<int64_t>(FileStartRule::SizeNeededAt(1100, 44100.0, HostMode::Live, kBlock));
    const int64_t blockAfter = (sizeNeeded / kBlock + 1) * kBlock;
    ASSERT_GT(LiveStart(1101, first), blockAfter);
    ASSERT_GT(largeStart, LiveStart(1101, first));
    for (const bool laterSizeFirst : {false, true}) {
        SCOPED_TRACE(laterSizeFirst ? "the later one's size known first" : "the earlier one's size known first");
        ModuleBench bench;
        PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
        bench.TakeMessageBoxTexts();
        bench.Application().disk->holdOpens = laterSizeFirst;
        bench.SetValue(ug_midi_player::PN_FILE_NAME, 1100, CString::FromUtf8(large));
        bench.SetValue(ug_midi_player::PN_FILE_NAME, 1101, CString::FromUtf8(first));
        if (laterSizeFirst) {
            // Up to the block after the size was needed: the large file is
            // late there, and the later request's start is fixed.
            bench.Run(static_cast<int>(blockAfter) - 1024, kBlock);
            bench.Application().disk->holdOpens = false;
        } else {
            bench.Run(kBlock * 2, kBlock);
        }
        ASSERT_TRUE(UntilAnswered(bench, 2)) << "the large file's read never ended";
        bench.Run(static_cast<int>(largeStart + 1024 - bench.Clock()), kBlock);
        EXPECT_EQ(NoteOns(bench, 60), (std::vector<uint32_t>{0, static_cast<uint32_t>(largeStart)}));
        EXPECT_TRUE(NoteOns(bench, 72).empty()) << "a request whose start the next one reached played";
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    }
}

// A request whose size is needed at the sample where the one before it
// starts, and not known there (its open held), is late from there: the
// starts cross, and the one before plays nowhere (not even until the late
// one comes); what played before plays on until then.
TEST(PlayerFile, ARequestLateAtTheStartOfTheOneBeforeCrossesIt) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string large = folder.Write("large.mid", Notes(72, 200'000));
    const std::string late = folder.Write("late.mid", Notes(84, 4));
    const int64_t largeStart = LiveStart(1100, large);
    // The late one's size is needed at the large one's start.
    const auto asked = static_cast<uint32_t>(
        largeStart - static_cast<int64_t>(FileStartRule::SizeNeededAt(0, 44100.0, HostMode::Live, kBlock)));
    ASSERT_EQ(static_cast<int64_t>(FileStartRule::SizeNeededAt(asked, 44100.0, HostMode::Live, kBlock)), largeStart);
    ModuleBench bench;
    PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
    bench.TakeMessageBoxTexts();
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1100, CString::FromUtf8(large));
    bench.Run(kBlock * 2, kBlock);
    ASSERT_TRUE(UntilAnswered(bench, 2)) << "the large file's read never ended";
    ASSERT_GT(asked, bench.Clock());
    bench.Application().disk->holdOpens = true;
    bench.SetValue(ug_midi_player::PN_FILE_NAME, asked, CString::FromUtf8(late));
    bench.Run(static_cast<int>(largeStart + 4 * kBlock - bench.Clock()), kBlock);
    bench.Application().disk->holdOpens = false;
    ASSERT_TRUE(UntilAnswered(bench, 3)) << "the late file's read never ended";
    const auto resumed = bench.Clock();
    bench.Run(4 * kBlock, kBlock);
    EXPECT_TRUE(NoteOns(bench, 72).empty()) << "the request whose start the late one crossed played";
    EXPECT_EQ(NoteOns(bench, 60), std::vector<uint32_t>{0});
    EXPECT_EQ(NoteOns(bench, 84), std::vector<uint32_t>{resumed});
    const std::vector<std::string> said = bench.TakeMessageBoxTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("late.mid came late from the disk"), std::string::npos) << said[0];
}

// A Wave Player's clone runs each sub-block after voice 0 ran all of it: a
// clone that hears the old name at a sample before the new one's (a clone
// that slept hears it when it wakes) asks nothing, whether it hears the new
// name after it or not (offline: each name it asked would be read and taken
// at once). The new file plays on, read once.
TEST(PlayerFile, ACloneThatHearsAnOldNameLateAsksNothing) {
    TempFolder folder;
    const std::string old = folder.Write("old.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(8000, 8192))));
    const std::string next =
        folder.Write("next.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(8000, -8192))));
    for (const bool newNameAfter : {true, false}) {
        SCOPED_TRACE(newNameAfter ? "the new name after the old one" : "the old name alone");
        ModuleBench bench({.voices = 2});
        bench.Application().backgroundFileLoads = true;
        bench.Application().processLevel = kVstProcessLevelOffline;
        bench.Create<ug_wave_player>();
        bench.SetStoredValue(ug_wave_player::PN_FILE_NAME, CString::FromUtf8(old));
        for (int v = 0; v < 2; ++v) {
            bench.ScriptVoice(v);
            bench.SetAudio(ug_wave_player::PN_GATE, 0, 0.0f);
        }
        bench.ScriptVoice(0);
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 1100, CString::FromUtf8(next));
        bench.SetAudio(ug_wave_player::PN_GATE, 2048, 1.0f);
        // One host block holds both samples.
        bench.ScriptVoice(1);
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 1090, CString::FromUtf8(old));
        if (newNameAfter)
            bench.SetValue(ug_wave_player::PN_FILE_NAME, 1100, CString::FromUtf8(next));
        bench.Run(1024, kBlock);
        const uint64_t answers = FileLoader::Of(bench.Master()).Answers();
        bench.Run(4096 - 1024, kBlock);
        EXPECT_EQ(FileLoader::Of(bench.Master()).Answers(), answers + 1) << "a name was asked again";
        EXPECT_NEAR(bench.Audio(ug_wave_player::PN_LEFT_OUT, 0)[2048 + 100], -8192 / 32768.0f * 0.5f, 1e-4f)
            << "the old file came back";
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    }
}

// A request for the file that plays takes it again without a read, and one
// for a file being read joins that read: a change, its reversal and the
// change again, on a slow disk, open the new file once and play each file
// from its request's start.
TEST(PlayerFile, ARequestJoinsTheReadOfItsFile) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    ModuleBench bench;
    PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
    const size_t opened = bench.Application().OpenedOnRoles().size();
    bench.Application().openDelayMs = 300;
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1100, CString::FromUtf8(second));
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1300, CString::FromUtf8(first));
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1500, CString::FromUtf8(second));
    bench.Run(kBlock * 8, kBlock);
    ASSERT_TRUE(UntilAnswered(bench, 2)) << "the read never ended";
    const int64_t last = LiveStart(1500, second);
    PaceUntil(bench, last + 1024);
    EXPECT_EQ(bench.Application().OpenedOnRoles().size(), opened + 1) << "a file was opened again";
    EXPECT_EQ(NoteOns(bench, 72),
              (std::vector<uint32_t>{static_cast<uint32_t>(LiveStart(1100, second)), static_cast<uint32_t>(last)}));
    EXPECT_EQ(NoteOns(bench, 60), (std::vector<uint32_t>{0, static_cast<uint32_t>(LiveStart(1300, first))}));
    EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
}

// A file that has not come when the next request starts played nowhere:
// that is said once, when its passage ends, and nothing more when its read
// ends later or the host stops; it is never said to have come late, and the
// file the next request names (on time) is said nothing of.
TEST(PlayerFile, AFileWhosePassageEndsBeforeItComesIsSaidOnce) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    const std::string second = folder.Write("second.mid", Notes(72, 4));
    ModuleBench bench;
    PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
    bench.TakeMessageBoxTexts();
    bench.Application().disk->holdOpens = true;
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1100, CString::FromUtf8(second));
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1300, CString::FromUtf8(first));
    PaceUntil(bench, LiveStart(1300, first) + 1024);
    std::vector<std::string> said = bench.TakeMessageBoxTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("second.mid was not read in time to play: the next file started "), std::string::npos)
        << said[0];
    bench.Application().disk->holdOpens = false;
    ASSERT_TRUE(UntilAnswered(bench, 2)) << "the read never ended";
    bench.Run(kBlock * 16, kBlock);
    bench.Module().OnHostSuspend();
    said = bench.TakeMessageBoxTexts();
    EXPECT_TRUE(said.empty()) << said[0];
    EXPECT_TRUE(NoteOns(bench, 72).empty()) << "the file played after its passage";
    EXPECT_EQ(NoteOns(bench, 60), (std::vector<uint32_t>{0, static_cast<uint32_t>(LiveStart(1300, first))}));
}

// More requests on their way than a player holds (16, in one host block):
// the oldest whose start is not reached is dropped, and that is said; every
// other plays its passage, from its own start.
TEST(PlayerFile, ARequestPastTheBoundIsDroppedAndSaid) {
    TempFolder folder;
    const std::string first = folder.Write("first.mid", Notes(60, 100));
    std::vector<std::string> files;
    for (int i = 0; i < 17; ++i)
        files.push_back(folder.Write("f" + std::to_string(i) + ".mid", Notes(static_cast<uint8_t>(61 + i), 4)));
    ModuleBench bench;
    PlayFromTheStart(bench, first, kVstProcessLevelRealtime, 1024);
    bench.TakeMessageBoxTexts();
    for (int i = 0; i < 17; ++i)
        bench.SetValue(ug_midi_player::PN_FILE_NAME, static_cast<uint32_t>(1030 + i), CString::FromUtf8(files[i]));
    bench.Run(kBlock, kBlock);
    ASSERT_TRUE(UntilAnswered(bench, 17)) << "the reads never ended";
    PaceUntil(bench, LiveStart(1046, files[16]) + 1024);
    const std::vector<std::string> said = bench.TakeMessageBoxTexts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("f0.mid was not played: more than 16 changes were on their way"), std::string::npos)
        << said[0];
    EXPECT_TRUE(NoteOns(bench, 61).empty()) << "the dropped request played";
    for (int i = 1; i < 17; ++i)
        EXPECT_EQ(NoteOns(bench, static_cast<uint8_t>(61 + i)),
                  std::vector<uint32_t>{static_cast<uint32_t>(LiveStart(1030 + i, files[i]))})
            << files[i];
}
