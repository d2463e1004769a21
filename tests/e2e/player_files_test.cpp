// The files a packed project's players name, through the plug-in's binary
// interface and the tools: read on resume, before the first block (the first
// block opens nothing, and a render plays the file from its first sample);
// and a name that is no playable file (a FIFO, a device, a folder) makes
// neither the host nor the packer wait, nor fills memory: the module says
// what the name is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

constexpr int kFirstBlock = 512;

// The first block after resume, left channel.
std::vector<float> FirstBlockAfterResume(const std::string& plugin, const std::string& file,
                                         const std::string& movedTo) {
    DemoInstance instance(plugin, kFirstBlock);
    EXPECT_TRUE(instance.Loaded()) << instance.Error();
    if (!instance.Loaded())
        return {};
    instance.Dispatch(effMainsChanged, 0, 1);
    instance.Dispatch(effStartProcess);
    // What the first block still needs of the disk, it cannot find now.
    std::filesystem::rename(file, movedTo);
    std::vector<std::vector<float>> out(2, std::vector<float>(kFirstBlock, 1.0f));
    float* channels[] = {out[0].data(), out[1].data()};
    instance.Effect()->processReplacing(instance.Effect(), nullptr, channels, kFirstBlock);
    std::filesystem::rename(movedTo, file);
    return out[0];
}

TEST(PlayerFiles, TheFileIsReadOnResumeAndPlaysFromItsFirstSample) {
    const std::string file = ScratchPath("first-block.wav");
    const std::string moved = ScratchPath("first-block-moved.wav");
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes wav = Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(4000)));
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    std::string error;
    const std::string plugin = PackProject("first-block", {"--wave-player", file}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    const std::vector<float> first = FirstBlockAfterResume(plugin, file, moved);
    ASSERT_EQ(first.size(), static_cast<size_t>(kFirstBlock));
    // Sample j of the file is j * 8; at 5 V full scale is 0.5, and the first
    // output is the first sample after the silent history.
    for (int i = 0; i < 400; i += 7)
        EXPECT_NEAR(first[static_cast<size_t>(i)], (i + 1) * 8 / 32768.0f * 0.5f, 2e-5f) << i;
    // The same bytes on another render.
    EXPECT_EQ(FirstBlockAfterResume(plugin, file, moved), first);
}

// A Wave Player gated by the host's notes on eight voices, rendered as a
// host renders offline (it says so while it processes): every note plays,
// from the first block on, the same bytes on every render. Its voices share
// one read of the file (tests/modules_players/player_file_cache_test.cpp).
TEST(PlayerFiles, AnEightVoicePlayerRenderedOfflinePlaysEveryNoteTheSameEachTime) {
    const std::string file = ScratchPath("voices.wav");
    {
        // 220.5 Hz at 44.1 kHz: 200 frames a period, a few seconds of it.
        std::vector<int16_t> tone(44100 * 4);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * static_cast<double>(i) / 200.0)));
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes wav = Wav(Fmt(1, 1, 44100, 16), Pcm16(tone));
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    std::string error;
    const std::string plugin = PackProject("voices", {"--wave-player", file, "--polyphony", "8"}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    Score score;
    score.Seconds(3.0).Note(60, 100, 0.2, 1.0).Note(64, 100, 0.5, 2.0);
    std::vector<std::vector<float>> renders[2];
    for (auto& render : renders) {
        DemoInstance instance(plugin);
        ASSERT_TRUE(instance.Loaded()) << instance.Error();
        render = instance.Render(score);
        ASSERT_EQ(render.size(), 2u);
    }
    const std::vector<float>& left = renders[0][0];
    // Nothing before the first note; the first note alone; both notes (the
    // second starts 0.3 s, 66.15 periods, later: the sum is 1.78 times
    // either).
    const double before = Rms(left, 0, Frame(0.15));
    const double first = Rms(left, Frame(0.25), Frame(0.2));
    const double both = Rms(left, Frame(0.55), Frame(0.2));
    EXPECT_EQ(before, 0.0);
    EXPECT_NEAR(first, 8000.0 / 32768.0 * 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(both / first, 2.0 * std::cos(M_PI * 0.15), 0.05);
    EXPECT_TRUE(renders[0] == renders[1]) << "two offline renders differ";
}

// Every player kind, each naming a FIFO, a device and a folder: wbpack packs
// the project, wbhost reads its summary and renders it, all without waiting
// on the name, and the render says what the name is.
TEST(PlayerFiles, NamesThatAreNoPlayableFileNeitherHangNorFillMemory) {
    namespace fs = std::filesystem;
    const std::string folder = ScratchPath("odd-names") + "/";
    fs::create_directories(folder);
    const struct {
        const char* option;
        const char* extension;
        const char* message; // what the render shows before the name
    } players[] = {
        {"--wave-player", ".wav", "Wave Player : Can't open: "},
        {"--midi-player", ".mid",
         "MIDI Player : Cannot Find/Load this file.  Check your Audio Preferences MIDI path "
         "setting: "},
        {"--soundfont-player", ".sf2", "Soundfont Player: Can't load file: "},
    };
    for (const auto& p : players) {
        const std::string pipe = folder + "pipe" + p.extension;
        const std::string zero = folder + "zero" + p.extension;
        const std::string sub = folder + "folder" + p.extension;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", zero);
        fs::create_directories(sub);
        const struct {
            std::string name;
            const char* what;
        } names[] = {{pipe, " (is not a regular file)"}, {zero, " (is not a regular file)"}, {sub, " (is a folder)"}};
        for (const auto& n : names) {
            std::string error;
            const std::string plugin = PackProject(
                std::string("odd") + p.extension + "-" + fs::path(n.name).stem().string(), {p.option, n.name}, error);
            ASSERT_FALSE(plugin.empty()) << n.name << ": " << error;
            const ToolRun info = RunTool(WBHOST_PATH, {plugin, "--info"});
            EXPECT_EQ(info.status, 0) << n.name << ": " << info.err;
            const ToolRun render = RunTool(WBHOST_PATH, {plugin, "--seconds", "0.2"});
            EXPECT_EQ(render.status, 0) << n.name << ": " << render.err;
            EXPECT_EQ(render.Value("peak"), "0") << n.name;
            EXPECT_NE(render.err.find(std::string(p.message) + n.name + n.what), std::string::npos)
                << n.name << ": " << render.err;
        }
    }
}

} // namespace

namespace {

// A 3 s tone of `period` frames at 44.1 kHz, written as a WAV file.
void WriteTone(const std::string& path, int period) {
    std::vector<int16_t> tone(44100 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * static_cast<double>(i) / period)));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const Bytes wav = Wav(Fmt(1, 1, 44100, 16), Pcm16(tone));
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
}

// Eight voices from the host's notes to a Wave Player whose file follows the
// program: a.wav on program 0, b.wav on program 1.
struct ProgramFiles {
    std::string a;
    std::string b;
    std::string plugin;
};

const ProgramFiles& EightVoicesOnProgramFiles() {
    static const ProgramFiles files = [] {
        ProgramFiles made;
        made.a = ScratchPath("program-a.wav");
        made.b = ScratchPath("program-b.wav");
        WriteTone(made.a, 147); // whole periods between notes: the voices never cancel out
        WriteTone(made.b, 105);
        std::string error;
        made.plugin = PackProject(
            "program-files",
            {"--wave-player", made.a, "--program-file", made.a, "--program-file", made.b, "--polyphony", "8"}, error);
        EXPECT_FALSE(made.plugin.empty()) << error;
        return made;
    }();
    return files;
}

// A 0.2 s note every 0.25 s (every voice busy: a Wave Player plays its file
// on after the gate falls), and MIDI program changes at the given times.
Score NotesAndProgramChanges(const std::vector<std::pair<double, int>>& changes, bool hostIdles) {
    Score score;
    score.Seconds(8.5);
    score.hostIdles = hostIdles;
    for (double t = 0.0; t < 8.2; t += 0.25)
        score.Note(60, 100, t, 0.2);
    for (const auto& [at, program] : changes)
        score.midi.push_back({Frame(at), {0xC0, static_cast<uint8_t>(program)}});
    return score;
}

// The quarter-second segments of the render that are silent, from 0.25 s on.
std::vector<int> SilentSegments(const std::vector<float>& left) {
    std::vector<int> silent;
    for (int s = 1; s < 34; ++s)
        if (Rms(left, Frame(0.25 * s), Frame(0.25)) < 1e-3)
            silent.push_back(s);
    return silent;
}

} // namespace

// The program switches the file while every voice is busy, again and again:
// every note plays (the voices that a change stopped are free again), as
// the host says it renders offline and as a host that never says (answers 0
// to the process level) renders it faster than real time, with and without
// idle calls; every render repeats byte for byte.
TEST(PlayerFiles, AWavePlayerWhoseFileFollowsTheProgramPlaysEveryNote) {
    const ProgramFiles& files = EightVoicesOnProgramFiles();
    ASSERT_FALSE(files.plugin.empty());
    const std::vector<std::pair<double, int>> changeSets[] = {{{0.0, 0}, {1.95, 1}, {3.95, 0}, {5.95, 1}}, {{5.95, 1}}};
    for (const auto& changes : changeSets) {
        for (const int level : {static_cast<int>(kVstProcessLevelOffline), 0}) {
            for (const bool idles : {true, false}) {
                const std::string what = "level " + std::to_string(level) + (idles ? " idling" : "") + ", " +
                                         std::to_string(changes.size()) + " changes";
                std::vector<std::vector<float>> renders[2];
                for (auto& render : renders) {
                    DemoInstance instance(files.plugin);
                    ASSERT_TRUE(instance.Loaded()) << instance.Error();
                    instance.Host().SetProcessingLevel(level);
                    render = instance.Render(NotesAndProgramChanges(changes, idles));
                    ASSERT_EQ(render.size(), 2u);
                }
                const std::vector<int> silent = SilentSegments(renders[0][0]);
                EXPECT_TRUE(silent.empty()) << what << ": " << silent.size() << " silent quarter-seconds, the first at "
                                            << (silent.empty() ? 0.0 : 0.25 * silent.front()) << " s";
                EXPECT_TRUE(renders[0] == renders[1]) << what << ": two renders differ";
            }
        }
    }
}
