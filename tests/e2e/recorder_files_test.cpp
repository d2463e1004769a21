// Recordings through the plug-in's binary interface: a "Wave Recorder" of a
// player's outputs and a "MIDI Recorder" of the host's MIDI write the files
// kept from an earlier build, byte for byte; and once the host suspends the
// plug-in, the file on disk is whole (everything recorded so far, with a
// header that says so) without waiting for the plug-in to close; and a host
// that renders offline, far faster than real time, gets every frame; and a
// file one instance records is refused to another instance or process, and
// stays whole; and a host with a limit on the size of its files runs on
// past it; and a host that never says how it renders, rendering faster than
// real time onto a slow disk, gets every frame; and a close whose recorder's
// disk stalls returns within the limits of a wait on a disk, says what was
// left out, and the writer, on its own, leaves a whole file after the host
// unloaded the plug-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "tests/modules_players/kept_recording.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

// Polls until the recording is the kept file (the writer works on a thread
// of its own), for at most 10 s.
::testing::AssertionResult BecomesKept(const std::string& path, const std::string& kept) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ::testing::AssertionResult result = kept_recording::IsKept(path, kept);
    while (!result && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = kept_recording::IsKept(path, kept);
    }
    return result;
}

// `frames` of 16-bit stereo at `rate` that no two neighbours share.
Bytes PatternWav(int frames, uint32_t rate) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (size_t j = 0; j < samples.size(); ++j)
        samples[j] = static_cast<int16_t>((j * 37) % 20000) - 10000;
    return Wav(Fmt(1, 2, rate, 16), Pcm16(samples));
}

// The samples of a 16-bit stereo take that are not the recorder's
// conversion of what the plug-in played (`out`, two channels).
size_t DifferingSamples(const Bytes& take, const std::vector<std::vector<float>>& out, int frames) {
    const auto recorded = [](float x) {
        return static_cast<int16_t>(std::nearbyint(std::clamp(x, -0.999f, 0.999f) * 32768.0f));
    };
    size_t differing = 0;
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        for (size_t c = 0; c < 2; ++c) {
            if (static_cast<int16_t>(ReadLe16(take, 44 + (i * 2 + c) * 2)) != recorded(out[c][i]))
                ++differing;
        }
    }
    return differing;
}

struct RecorderCase {
    const char* name;
    const char* player;
    Bytes played; // the player's file
    const char* extension;
    const char* kept;
    Score score;
};

TEST(RecorderFiles, ThePluginWritesTheKeptRecordingWholeAfterSuspendAndClose) {
    Score notes;
    notes.Seconds(0.6).Note(60, 100, 0.01, 0.2).Note(64, 90, 0.25, 0.1, 3).Controller(7, 100, 0.3);
    notes.midi.push_back({Frame(0.4), {0xC1, 5}});
    notes.midi.push_back({Frame(0.45), {0xF8}});
    Score silence;
    silence.Seconds(0.3);
    const Bytes midiFile = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,  0, 1, 0,    96,   'M',
                            'T', 'r', 'k', 0,   0, 0, 8, 0, 0x90, 60, 1, 0, 0xFF, 0x2F, 0};
    const RecorderCase cases[] = {
        {"wave", "--wave-player", Wav(Fmt(1, 2, 44100, 16), Pcm16(Ramp(30000))), ".wav", "plugin-wave-recorder.wav",
         silence},
        {"midi", "--midi-player", midiFile, ".mid", "plugin-midi-recorder.mid", notes},
    };
    for (const RecorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string played = ScratchPath(std::string("recorder-played-") + c.name + c.extension);
        const std::string recording = ScratchPath(std::string("recorder-take-") + c.name + c.extension);
        ASSERT_TRUE(host_rig::WriteBytes(played, c.played)) << played;
        std::remove(recording.c_str());
        std::string error;
        const std::string plugin =
            PackProject(std::string("recorder-") + c.name, {c.player, played, "--recorder", recording}, error);
        ASSERT_FALSE(plugin.empty()) << error;
        {
            DemoInstance instance(plugin);
            ASSERT_TRUE(instance.Loaded()) << instance.Error();
            instance.Render(c.score);
            instance.Dispatch(effStopProcess);
            instance.Dispatch(effMainsChanged, 0, 0);
            if (!kept_recording::Updating()) {
                EXPECT_TRUE(BecomesKept(recording, c.kept)) << "after suspend";
            }
        }
        EXPECT_TRUE(kept_recording::IsKept(recording, c.kept)) << "after close";
    }
}

// Two instances of one project record to one name, or a host in another
// process plays it while an instance records: the later recorder is refused
// with a message that says why, and the first recording is whole (the file
// kept from an earlier build, byte for byte). The first instance stays
// resumed, and so keeps its file open, until the others have tried.
TEST(RecorderFiles, AFileBeingRecordedIsRefusedToAnotherInstanceAndProcess) {
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", Wav(Fmt(1, 2, 44100, 16), Pcm16(Ramp(30000))));
    const std::string recording = folder.Path("take.wav");
    std::string error;
    const std::string plugin =
        PackProject("recorder-shared", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    const std::string refused =
        "File open error : " + recording + " (is being written by another recording, so it is not replaced)";
    Score silence;
    silence.Seconds(0.3);
    {
        DemoInstance first(plugin);
        ASSERT_TRUE(first.Loaded()) << first.Error();
        first.Render(silence);
        {
            DemoInstance second(plugin);
            ASSERT_TRUE(second.Loaded()) << second.Error();
            testing::internal::CaptureStderr();
            second.Render(silence);
            second.Dispatch(effMainsChanged, 0, 0);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find(refused), std::string::npos) << said;
        }
        const ToolRun other = RunTool(WBHOST_PATH, {plugin, "--seconds", "0.2"});
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_NE(other.err.find(refused), std::string::npos) << other.err;
        first.Dispatch(effStopProcess);
        first.Dispatch(effMainsChanged, 0, 0);
    }
    EXPECT_TRUE(kept_recording::IsKept(recording, "plugin-wave-recorder.wav"));
    // The recording is over: the name is free again.
    const ToolRun after = RunTool(WBHOST_PATH, {plugin, "--seconds", "0.2"});
    EXPECT_EQ(after.err.find("File open error"), std::string::npos) << after.err;
}

// A host that renders offline (our own host says so) runs many times faster
// than real time, so the recorder's ring of a few seconds fills long before
// the writer thread looks at it: the recorder waits for the writer then, and
// the take holds every frame the plug-in played, in order.
TEST(RecorderFiles, AnOfflineRenderFasterThanRealTimeIsRecordedWhole) {
    constexpr int kSeconds = 40;
    constexpr int kFrames = kSeconds * 44100;
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", PatternWav(kFrames, 44100));
    const std::string recording = folder.Path("take.wav");
    std::string error;
    const std::string plugin =
        PackProject("recorder-offline", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    Score score;
    score.Seconds(kSeconds);
    std::vector<std::vector<float>> out;
    {
        DemoInstance instance(plugin);
        ASSERT_TRUE(instance.Loaded()) << instance.Error();
        out = instance.Render(score);
    }
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), static_cast<size_t>(kFrames));
    const Bytes take = folder.Read("take.wav");
    ASSERT_EQ(take.size(), 44u + static_cast<size_t>(kFrames) * 4);
    EXPECT_EQ(ReadLe32(take, 40), static_cast<uint32_t>(kFrames) * 4);
    EXPECT_EQ(DifferingSamples(take, out, kFrames), 0u);
}

// A host that never says how it renders (as Ardour exports) renders 12 s
// as fast as it can while the recording's writes go at 400 KB/s (the take
// needs some 6 s): the ring of 4 s fills, the recorder waits for its writer
// as it makes progress, and the take holds every frame the plug-in played,
// with nothing said.
TEST(RecorderFiles, ARenderFasterThanRealTimeOntoASlowDiskIsRecordedWhole) {
    ASSERT_TRUE(host_rig::ReadsInterposed());
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kBlocks = static_cast<int>(12 * kRate / kBlock);
    constexpr int kFrames = kBlocks * kBlock;
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", PatternWav(kFrames, 48000));
    const std::string recording = folder.Path("slow-take.wav");
    std::string error;
    const std::string plugin = PackProject("recorder-fast", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    std::vector<std::vector<float>> out;
    std::string said;
    {
        const host_rig::ReadThrottle throttle({.pattern = "slow-take", .bytesPerSecond = 400e3, .writes = true});
        host_rig::RigHost host(plugin, {.level = kVstProcessLevelUnknown, .sampleRate = kRate, .blockSize = kBlock});
        ASSERT_TRUE(host.Loaded()) << host.Error();
        host.Resume();
        testing::internal::CaptureStderr();
        for (int b = 0; b < kBlocks; ++b)
            host.Block();
        host.Close();
        said = testing::internal::GetCapturedStderr();
        out = host.Output();
    }
    EXPECT_EQ(said.find("Recording incomplete"), std::string::npos) << said;
    ASSERT_EQ(out.size(), 2u);
    const Bytes take = folder.Read("slow-take.wav");
    ASSERT_EQ(take.size(), 44u + static_cast<size_t>(kFrames) * 4);
    EXPECT_EQ(DifferingSamples(take, out, kFrames), 0u);
}

// Why a recording left frames out, as the plug-in says it: the disk's doing
// when the writer made no progress (a disk that stops, whether the host
// waits for the writer, offline, or not, in real time); the host's speed
// when the writer kept writing while the host outran it (a host that says
// it plays in real time but hands over bursts of 6 s of audio at once, with
// a pause between them in which the writer moves, onto a disk that writes
// 100 KB/s: 6 s of 16-bit stereo are 1.1 MB, the ring holds 4 s). The pause
// lets the writer make room for 2 s of audio, so that the second burst is
// judged faster than real time again (its engine's verdict, which the pause
// brought down) before the ring is full, however slowly a sanitizer's build
// or a busy machine runs it: every piece is left out where the host ran
// faster than real time.
TEST(RecorderFiles, TheRecorderSaysWhetherTheDiskOrTheHostsSpeedLeftFramesOut) {
    ASSERT_TRUE(host_rig::ReadsInterposed());
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kBurst = static_cast<int>(6 * kRate / kBlock); // blocks
    constexpr char kDisk[] = "the disk did not keep up";
    constexpr char kSpeed[] = "the host rendered faster than the writer could write";
    const struct {
        const char* name;
        int level;
        host_rig::ReadRule disk;
        const char* cause;
        const char* notCause;
    } cases[] = {
        {"offline, the disk stops",
         kVstProcessLevelOffline,
         {.pattern = "cause-take", .stall = std::chrono::seconds(120), .writes = true, .stallAfter = 1 << 18},
         kDisk,
         kSpeed},
        {"real time, the disk stops",
         kVstProcessLevelRealtime,
         {.pattern = "cause-take", .stall = std::chrono::seconds(120), .writes = true, .stallAfter = 1 << 18},
         kDisk,
         kSpeed},
        {"bursts faster than the writer",
         kVstProcessLevelRealtime,
         {.pattern = "cause-take", .bytesPerSecond = 100e3, .writes = true},
         kSpeed,
         kDisk},
    };
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", PatternWav(3 * kBurst * kBlock, 48000));
    const std::string recording = folder.Path("cause-take.wav");
    std::string error;
    const std::string plugin = PackProject("recorder-cause", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        {
            host_rig::RigHost host(plugin, {.level = c.level, .sampleRate = kRate, .blockSize = kBlock});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            testing::internal::CaptureStderr();
            {
                const host_rig::ReadThrottle disk(c.disk);
                host.Resume();
                // A disk that stops has stopped before anything is left
                // out: the host plays at about its pace until the writer
                // has written all the disk takes (however slowly a busy
                // machine runs the writer).
                const auto stopped = host_rig::Clock::now() + std::chrono::seconds(60);
                while (c.disk.stallAfter > 0 && disk.BytesWritten() < c.disk.stallAfter &&
                       host_rig::Clock::now() < stopped) {
                    host.Block();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                for (int b = 0; b < kBurst; ++b)
                    host.Block();
                // A pause in which the slow writer writes 2 s of audio (the
                // stopped disk writes nothing: the pause ends at once).
                constexpr uint64_t kRoom = static_cast<uint64_t>(2 * kRate) * 4;
                const uint64_t written = disk.BytesWritten();
                const auto deadline = host_rig::Clock::now() + std::chrono::seconds(30);
                while (c.disk.bytesPerSecond > 0 && disk.BytesWritten() < written + kRoom &&
                       host_rig::Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (int b = 0; b < kBurst; ++b)
                    host.Block();
                // The disk writes at full speed again before the plug-in closes.
            }
            host.Close();
            said = testing::internal::GetCapturedStderr();
        }
        EXPECT_NE(said.find(std::string("Recording incomplete: ") + c.cause), std::string::npos) << said;
        EXPECT_EQ(said.find(c.notCause), std::string::npos) << said;
    }
}

// A host that plays at real-time pace, saying so (level 2) or saying nothing
// (level 0), onto a disk that writes 40 KB/s while the take needs 188 KB/s:
// once the ring's 4 s are full, pieces are left out while the writer goes on
// writing (a piece of 64 KB every 1.6 s, over the 3 s of the run that
// follow), and the plug-in says it was the disk. Before, a writer that moved
// between the pieces left out was said as the host's speed, though the host
// played at exactly real time.
TEST(RecorderFiles, ASlowDiskUnderAHostAtRealTimePaceIsSaidAsTheDisk) {
    ASSERT_TRUE(host_rig::ReadsInterposed());
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kBlocks = static_cast<int>(8 * kRate / kBlock);
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", PatternWav(kBlocks * kBlock, 48000));
    const std::string recording = folder.Path("paced-take.wav");
    std::string error;
    const std::string plugin = PackProject("recorder-paced", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    for (const int level : {kVstProcessLevelRealtime, kVstProcessLevelUnknown}) {
        SCOPED_TRACE(level == kVstProcessLevelRealtime ? "a host that says real time" : "a host that never says");
        std::string said;
        {
            host_rig::RigHost host(plugin,
                                   {.level = level, .realTime = true, .sampleRate = kRate, .blockSize = kBlock});
            ASSERT_TRUE(host.Loaded()) << host.Error();
            testing::internal::CaptureStderr();
            {
                const host_rig::ReadThrottle disk({.pattern = "paced-take", .bytesPerSecond = 40e3, .writes = true});
                host.Resume();
                for (int b = 0; b < kBlocks; ++b)
                    host.Block();
                // The disk writes at full speed again before the plug-in closes.
            }
            host.Close();
            said = testing::internal::GetCapturedStderr();
        }
        EXPECT_NE(said.find("Recording incomplete: the disk did not keep up"), std::string::npos) << said;
        EXPECT_EQ(said.find("the host rendered faster"), std::string::npos) << said;
    }
}

// A host whose process has a limit on the size of its files (ulimit -f) and
// leaves SIGXFSZ at its default action, which ends the process: the plug-in's
// recording stops at the limit with the system's reason, the host renders
// on to its end and exits normally, and the file keeps the whole frames
// before the limit, as its header says. The host runs in a child process
// that sets the limit for itself; what it prints on its standard output is
// not kept (that could be a file the limit cuts).
TEST(RecorderFiles, AHostUnderAFileSizeLimitRendersOnAndTheRecordingStopsAtIt) {
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", Wav(Fmt(1, 2, 44100, 16), Pcm16(Ramp(30000))));
    const std::string recording = folder.Path("take.wav");
    std::string error;
    const std::string plugin = PackProject("recorder-limit", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    // A second of 16-bit stereo (4 bytes a frame); the limit ends inside
    // the 1001st frame.
    constexpr uint32_t kKept = 1000;
    const auto host = [&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 44 + kKept * 4 + 2;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(nowhere, STDOUT_FILENO);
        ::execl(WBHOST_PATH, WBHOST_PATH, plugin.c_str(), "--seconds", "1", static_cast<char*>(nullptr));
        std::_Exit(127);
    };
    const std::string said = "Error writing file : " + recording +
                             " \\(File too large\\).*Recording incomplete: the file could not be written, so "
                             "43100 sample frames \\(0\\.98 s\\) were left out";
    EXPECT_EXIT(host(), ::testing::ExitedWithCode(0), said);
    const Bytes take = folder.Read("take.wav");
    ASSERT_EQ(take.size(), 44u + kKept * 4);
    EXPECT_EQ(ReadLe32(take, 40), kKept * 4);
    EXPECT_EQ(ReadLe32(take, 4), 36 + kKept * 4);
}

// A host closes the plug-in while its recorder's disk stalls (40 s, held by
// the test and let go of after the close): the close returns within 3 s
// (the writer is given up after 2 s without progress), says how many frames
// the disk held and were left out, and the host unloads the library at
// once. When the disk moves again, the writer, still running after the
// unload, ends on its own without a crash, and leaves a whole WAV file: the
// frames it had written by the close, each the plug-in's, with a header that
// counts them; with the frames said, every frame played. The host is a
// child process, whose end shows whether the writer touched what the close
// and the unload freed.
TEST(RecorderFiles, ACloseWhoseDiskStallsReturnsAndTheWriterEndsOnItsOwnAfterTheUnload) {
    ASSERT_TRUE(host_rig::ReadsInterposed());
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr uint64_t kStallAfter = 1 << 18;
    const TempFolder folder;
    const std::string played = folder.Write("played.wav", PatternWav(static_cast<int>(20 * kRate), 48000));
    const std::string recording = folder.Path("held-take.wav");
    std::string error;
    const std::string plugin = PackProject("recorder-held", {"--wave-player", played, "--recorder", recording}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    const auto host = [&] {
        const int threadsBefore = host_rig::ProcessThreads();
        host_rig::ReadThrottle disk(
            {.pattern = "held-take", .stall = std::chrono::seconds(40), .writes = true, .stallAfter = kStallAfter});
        double closeSeconds = 0.0;
        std::string said;
        std::vector<std::vector<float>> out;
        {
            host_rig::RigHost rig(plugin,
                                  {.level = kVstProcessLevelRealtime, .sampleRate = kRate, .blockSize = kBlock});
            if (!rig.Loaded()) {
                std::fprintf(stderr, "not loaded: %s\n", rig.Error().c_str());
                std::_Exit(3);
            }
            rig.Resume();
            // Until the writer is held inside a write, then a second more.
            const auto until = host_rig::Clock::now() + std::chrono::seconds(60);
            while (disk.Stalled() == 0 && host_rig::Clock::now() < until) {
                rig.Block();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (int b = 0; b < static_cast<int>(kRate / kBlock); ++b)
                rig.Block();
            // What the close says, kept aside (the death test captures the
            // child's standard error already).
            const std::string saidPath = folder.Path("said.txt");
            const int saidFile = ::open(saidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int standardError = ::dup(STDERR_FILENO);
            ::dup2(saidFile, STDERR_FILENO);
            closeSeconds = rig.Close();
            ::dup2(standardError, STDERR_FILENO);
            ::close(standardError);
            ::close(saidFile);
            const Bytes saidBytes = folder.Read("said.txt");
            said.assign(saidBytes.begin(), saidBytes.end());
            out = rig.Output();
        } // the library is unloaded here, the writer still held
        std::fprintf(stderr, "%s", said.c_str());
        if (disk.Stalled() == 0) {
            std::fprintf(stderr, "the writer was not held at the close\n");
            std::_Exit(4);
        }
        if (closeSeconds > 3.0) {
            std::fprintf(stderr, "the close took %.3f s\n", closeSeconds);
            std::_Exit(5);
        }
        disk.Release();
        const auto until = host_rig::Clock::now() + std::chrono::seconds(60);
        while (host_rig::ProcessThreads() > threadsBefore && host_rig::Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (host_rig::ProcessThreads() > threadsBefore) {
            std::fprintf(stderr, "the writer did not end\n");
            std::_Exit(6);
        }
        std::smatch leftOut;
        const std::regex leftOutSaid(
            "Recording incomplete: the disk held the writer at the close, so ([0-9]+) sample frames");
        if (!std::regex_search(said, leftOut, leftOutSaid)) {
            std::fprintf(stderr, "nothing said of what was left out\n");
            std::_Exit(7);
        }
        const Bytes take = folder.Read("held-take.wav");
        const uint64_t frames = take.size() >= 44 ? (take.size() - 44) / 4 : 0;
        const uint64_t total = out.empty() ? 0 : out[0].size();
        const bool whole = take.size() >= 44 && (take.size() - 44) % 4 == 0 && ReadLe32(take, 4) == take.size() - 8 &&
                           ReadLe32(take, 40) == take.size() - 44;
        if (!whole || frames * 4 < kStallAfter / 2 || frames + std::stoull(leftOut[1]) != total ||
            DifferingSamples(take, out, static_cast<int>(frames)) != 0) {
            std::fprintf(stderr, "the file is not whole: %zu bytes, header %u and %u, %llu of %llu frames written\n",
                         take.size(), take.size() >= 44 ? ReadLe32(take, 4) : 0u,
                         take.size() >= 44 ? ReadLe32(take, 40) : 0u, static_cast<unsigned long long>(frames),
                         static_cast<unsigned long long>(total));
            std::_Exit(8);
        }
        std::fprintf(stderr, "the writer ended, the file whole\n");
        std::_Exit(0);
    };
    EXPECT_EXIT(host(), ::testing::ExitedWithCode(0),
                "Recording incomplete: the disk held the writer at the close, so [0-9]+ sample frames(.|\n)*"
                "the writer ended, the file whole");
}

} // namespace
