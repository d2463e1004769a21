// Recordings through the plug-in's binary interface: a "Wave Recorder" of a
// player's outputs and a "MIDI Recorder" of the host's MIDI write the files
// kept from an earlier build, byte for byte; and once the host suspends the
// plug-in, the file on disk is whole (everything recorded so far, with a
// header that says so) without waiting for the plug-in to close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/modules_players/kept_recording.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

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
        WriteFile(played, c.played);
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

} // namespace
