// The lifetime of the threads that read the files and banks a player's
// program names, under ThreadSanitizer: instances of a SoundFont player and
// of a Wave Player whose file follows the program, made in this process and
// driven through the binary interface by the test host (tests/e2e/host_rig.h)
// answering level 0 or 2, with a UI thread idling them, while every read of
// their files is slowed: each life opens, resumes, changes programs,
// suspends and resumes at another sample rate (the engine built anew), and
// closes, each while a read is under way or just as one starts. No loader
// may touch what the host thread is tearing down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/player_project.h"
#include "testing/sf2_fixture.h"
#include "testing/soundfont_project.h"
#include "testing/wav_fixture.h"
#include "shell/vst_entry.h"
#include "tests/e2e/host_rig.h"
#include "tests/tsan/in_process_demo.h"

namespace {

using host_rig::HostSettings;
using host_rig::Midi;
using host_rig::ReadThrottle;
using host_rig::RigHost;

// A folder of its own for the files, taken away at the end.
class Files {
public:
    Files() : folder_(std::filesystem::temp_directory_path() / ("lifetime-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
    }
    ~Files() { std::filesystem::remove_all(folder_); }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = (folder_ / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr) << path;
        if (file != nullptr) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            std::fclose(file);
        }
        return path;
    }

private:
    std::filesystem::path folder_;
};

std::vector<uint8_t> LevelWav(int16_t level, double seconds) {
    return wav_fixture::Wav(wav_fixture::Fmt(1, 1, 48000, 16),
                            wav_fixture::Pcm16(std::vector<int16_t>(static_cast<size_t>(seconds * 48000), level)));
}

std::vector<uint8_t> PaddedBank(size_t padding) {
    sf2test::Bank bank = sf2test::StandardBank();
    bank.samples.insert(bank.samples.end(), padding, 0);
    return bank.Build();
}

// One life: every step lands while a read of a file is under way, or just
// as one starts (`k` blocks after the request that starts it); the resume
// is at another sample rate.
void Life(const RigHost::Entry& entry, int level, int k) {
    RigHost host(entry, {.level = level, .uiIdleMs = 2, .sampleRate = 48000.0});
    ASSERT_TRUE(host.Loaded()) << host.Error();
    host.Resume();
    std::vector<Midi> notes;
    for (uint8_t key = 55; key < 59; ++key)
        notes.push_back({0, 0x90, key, 60});
    host.Block(notes);
    host.Block();
    host.SetProgram(1);
    for (int b = 0; b < k; ++b)
        host.Block();
    // A resume at another rate builds the engine anew.
    host.Suspend();
    host.SetSampleRate(44100.0);
    host.Resume();
    host.Block();
    host.SetProgram(0);
    for (int b = 0; b < k; ++b)
        host.Block();
    host.Close();
}

TEST(LoaderLifetime, OpenResumeProgramChangeAndCloseDuringSlowReads) {
    const Files files;
    const std::string wavA = files.Write("a.wav", LevelWav(1000, 1.0));
    const std::string wavB = files.Write("b.wav", LevelWav(-2000, 3.0));
    const std::string bankA = files.Write("a.sf2", PaddedBank(0));
    const std::string bankB = files.Write("b.sf2", PaddedBank(200000));
    EnsureShellRegistrations(); // the project writers look the module types up
    PlayerProjectOptions wave;
    wave.fileName = CString::FromUtf8(wavA);
    wave.voices = 4;
    wave.programFiles = {CString::FromUtf8(wavA), CString::FromUtf8(wavB)};
    SoundFontProjectOptions soundFont;
    soundFont.programBanks = {CString::FromUtf8(bankA), CString::FromUtf8(bankB)};
    soundFont.polyphony = 4;
    const struct {
        const char* name;
        RigHost::Entry entry;
    } players[] = {{"Wave Player", InProcessEntry(WritePlayerProject(wave))},
                   {"SoundFont player", InProcessEntry(WriteSoundFontProject(soundFont))}};
    // Every file of the folder at 2 MB/s: a read of b.sf2 or b.wav takes
    // about 0.2 s.
    const ReadThrottle throttle({.pattern = "lifetime-", .bytesPerSecond = 2e6});
    for (const auto& player : players) {
        for (const int level : {0, 2}) {
            SCOPED_TRACE(std::string(player.name) + ", level " + std::to_string(level));
            // One block after the request most often lands the resume on
            // the start of the read.
            for (const int k : {0, 1, 1, 2, 3, 1})
                Life(player.entry, level, k);
        }
    }
    EXPECT_GT(throttle.Opens(), 0) << "no read passed through the throttle";
}

} // namespace
