// The files a packed project's players name, through the plug-in's binary
// interface and the tools: read on resume, before the first block (the first
// block opens nothing, and a render plays the file from its first sample);
// and a name that is no playable file (a FIFO, a device, a folder) makes
// neither the host nor the packer wait, nor fills memory: the module says
// what the name is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/players/file_start_rule.h"
#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

constexpr int kFirstBlock = 512;

// The first block after resume, left channel.
std::vector<float> FirstBlockAfterResume(const std::string& plugin) {
    DemoInstance instance(plugin, kFirstBlock);
    EXPECT_TRUE(instance.Loaded()) << instance.Error();
    if (!instance.Loaded())
        return {};
    // Resumed from the host's UI thread, which answers "user"; its blocks
    // answer offline, as a host that renders does.
    instance.Dispatch(effMainsChanged, 0, 1);
    instance.Dispatch(effStartProcess);
    instance.Host().SetProcessing(true);
    std::vector<std::vector<float>> out(2, std::vector<float>(kFirstBlock, 1.0f));
    float* channels[] = {out[0].data(), out[1].data()};
    instance.Effect()->processReplacing(instance.Effect(), nullptr, channels, kFirstBlock);
    instance.Host().SetProcessing(false);
    return out[0];
}

// The file the project names is asked for on resume and, in a host that
// renders offline, waited for in the first block: it plays from its first
// sample, the same bytes on every render.
TEST(PlayerFiles, TheFileAskedOnResumePlaysFromItsFirstSample) {
    const std::string file = ScratchPath("first-block.wav");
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
    const std::vector<float> first = FirstBlockAfterResume(plugin);
    ASSERT_EQ(first.size(), static_cast<size_t>(kFirstBlock));
    // Sample j of the file is j * 8; at 5 V full scale is 0.5, and the first
    // output is the first sample after the silent history.
    for (int i = 0; i < 400; i += 7)
        EXPECT_NEAR(first[static_cast<size_t>(i)], (i + 1) * 8 / 32768.0f * 0.5f, 2e-5f) << i;
    // The same bytes on another render.
    EXPECT_EQ(FirstBlockAfterResume(plugin), first);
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
    const std::string folder = FreshFolder("odd-names") + "/";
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

// A tone of `period` frames at 44.1 kHz (3 s, or `frames`), written as a
// WAV file.
void WriteTone(const std::string& path, int period, size_t frames = 44100 * 3) {
    std::vector<int16_t> tone(frames);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * static_cast<double>(i) / period)));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const Bytes wav = Wav(Fmt(1, 1, 44100, 16), Pcm16(tone));
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
}

// Voices from the host's notes to a Wave Player whose file follows the
// program: a.wav on program 0, b.wav on program 1.
struct ProgramFiles {
    std::string a;
    std::string b;
    std::string plugin;
};

ProgramFiles MakeProgramFiles(const std::string& name, int voices, size_t frames = 44100 * 3) {
    ProgramFiles made;
    made.a = ScratchPath(name + "-a.wav");
    made.b = ScratchPath(name + "-b.wav");
    WriteTone(made.a, 147, frames); // whole periods between notes: the voices never cancel out
    WriteTone(made.b, 105, frames);
    std::string error;
    made.plugin = PackProject(name,
                              {"--wave-player", made.a, "--program-file", made.a, "--program-file", made.b,
                               "--polyphony", std::to_string(voices)},
                              error);
    EXPECT_FALSE(made.plugin.empty()) << error;
    return made;
}

const ProgramFiles& EightVoicesOnProgramFiles() {
    static const ProgramFiles files = MakeProgramFiles("program-files", 8);
    return files;
}

// One voice, which stays awake while its file plays on: it takes a new name
// at the sample the change reaches it.
const ProgramFiles& OneVoiceOnProgramFiles() {
    static const ProgramFiles files = MakeProgramFiles("program-files-1", 1);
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

// The file a program names at the start (through a "Text Entry" that holds
// it per program) plays from the first block after the first resume, in a
// host that says it renders offline or never says, however long it idles
// before the block: the first block waits for it. (A host that says real
// time waits for nothing: its first blocks play what is there.)
TEST(PlayerFiles, TheFileAProgramNamesAtTheStartPlaysFromTheFirstBlock) {
    const ProgramFiles& files = EightVoicesOnProgramFiles();
    ASSERT_FALSE(files.plugin.empty());
    for (const int level : {static_cast<int>(kVstProcessLevelOffline), 0}) {
        for (const int idles : {0, 20}) {
            DemoInstance instance(files.plugin);
            ASSERT_TRUE(instance.Loaded()) << instance.Error();
            instance.Host().SetProcessingLevel(level);
            instance.Dispatch(effMainsChanged, 0, 1);
            instance.Dispatch(effStartProcess);
            for (int i = 0; i < idles; ++i)
                instance.Dispatch(effIdle);
            Score score;
            score.Seconds(512 / kRate).Note(60, 100, 0.0, 0.2);
            const std::vector<std::vector<float>> out = instance.Render(score);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_GT(Rms(out[0], 0, 512), 0.01) << "level " << level << ", " << idles << " idle calls";
        }
    }
}

// A program change while the engine runs, in a host that never says it
// renders offline and renders faster than real time: the old file plays on,
// a note after the change included, until the new one is taken where
// FileStartRule puts it from the sample the DSP side took the new name; the
// voice stops there, and the next note plays the new file; the same on every
// render, with idle calls or without. (The exact samples on a module are
// checked in tests/modules_players/file_loader_test.cpp.)
TEST(PlayerFiles, AFileNamedByAProgramChangeStartsWhereTheRulePutsIt) {
    const ProgramFiles& files = OneVoiceOnProgramFiles();
    ASSERT_FALSE(files.plugin.empty());
    const int64_t change = Frame(0.9);
    // The new file starts 1.05 s and 5 blocks after the change (the rule in
    // a host that never says): the next note comes after that.
    const int64_t next = Frame(2.1);
    const uint64_t bytes = std::filesystem::file_size(files.b);
    std::vector<std::vector<float>> renders[2][2];
    for (const bool idles : {true, false}) {
        Score score;
        score.Seconds(2.5);
        score.hostIdles = idles;
        score.Note(60, 100, 0.0, 0.5).Note(60, 100, 0.95, 0.1).Note(60, 100, 2.1, 0.3);
        score.midi.push_back({change, {0xC0, 1}});
        for (auto& render : renders[idles]) {
            DemoInstance instance(files.plugin);
            ASSERT_TRUE(instance.Loaded()) << instance.Error();
            instance.Host().SetProcessingLevel(0);
            render = instance.Render(score);
            ASSERT_EQ(render.size(), 2u);
        }
        EXPECT_TRUE(renders[idles][0] == renders[idles][1]) << "two renders differ";
    }
    EXPECT_TRUE(renders[0][0] == renders[1][0]) << "idle calls changed the render";
    const std::vector<float>& left = renders[0][0][0];
    EXPECT_GT(Rms(left, change - 2000, 2000), 0.01) << "the old file did not play before the change";
    // The note after the change plays the old file's tone (147 frames a
    // period) up to where the new file is taken, and stops there.
    const auto taken = static_cast<int64_t>(FileStartRule::StartAt(change, bytes, kRate, HostMode::Unsaid, 512));
    EXPECT_NEAR(MeasuredPitch(left, Frame(0.95) + 200, 1500, kRate / 147.0), kRate / 147.0, 1.0);
    EXPECT_GT(Rms(left, taken - 400, 300), 0.01) << "the old file stopped before the take";
    EXPECT_TRUE(std::all_of(left.begin() + taken, left.begin() + next, [](float v) { return v == 0.0f; }))
        << "the old file went on past the take";
    // The next note: the new file's tone, 105 frames a period.
    EXPECT_NEAR(MeasuredPitch(left, next + 1000, 4000, kRate / 105.0), kRate / 105.0, 1.0);
}

namespace {} // namespace

// Notes every 64 frames on sixteen voices while a program change switches
// the Wave Player's file, at every process level and block size (files of
// 300 frames: a voice is free again before a note needs it, so that no note
// waits for a voice taken from another): every voice
// plays the old file up to the new one's start (to the sample, the same as
// with no change) and the new one from there: the render from the start on
// is the one of the new file with only the notes struck from there on.
// Offline the start is the change itself; a host that never says gets it
// where the start rule puts it; one that says real time there or, late,
// from the first block after the read. The host that says real time paces
// its blocks (one that runs ahead of the loader would take its files late,
// at blocks that differ from render to render), and its first file comes
// where the start rule puts it, after its first blocks: its notes and the
// change begin a second later, when that file plays in every render.
TEST(PlayerFiles, EveryVoiceSwitchesFilesAtTheStartSampleWithNoNoteLost) {
    static const ProgramFiles files = MakeProgramFiles("switch-dense", 16, 300);
    ASSERT_FALSE(files.plugin.empty());
    const uint64_t bytes = std::filesystem::file_size(files.b);
    const int offline = kVstProcessLevelOffline;
    for (const int level : {offline, 0, static_cast<int>(kVstProcessLevelRealtime)}) {
        for (const int block : {64, 256, 4096}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", blocks of " + std::to_string(block));
            const bool live = level == static_cast<int>(kVstProcessLevelRealtime);
            const HostMode mode = level == offline ? HostMode::Offline : level == 0 ? HostMode::Unsaid : HostMode::Live;
            // On the notes' grid of 64 frames.
            const int64_t first = live ? Frame(1.0) / 64 * 64 : 0;
            const int64_t change = first + 5125;
            const auto due = static_cast<int64_t>(FileStartRule::StartAt(change, bytes, kRate, mode, block));
            const int64_t end = due + 6000 + Frame(0.2);
            Score plain = DenseNotes(first, end, {});
            Score withChange = DenseNotes(first, end, {{change, 0xC0, 1}});
            plain.paced = withChange.paced = live;
            const std::vector<float> old = LeftOfRender(files.plugin, level, block, plain);
            const std::vector<float> switched = LeftOfRender(files.plugin, level, block, withChange);
            ASSERT_EQ(switched.size(), old.size());
            const int64_t start = FirstDifference(switched, old, 0);
            if (live)
                EXPECT_GE(start, due);
            else
                EXPECT_EQ(start, due);
            ASSERT_LT(start, end - 2000);
            const int64_t differs = FirstFrameNotPlaying(switched, files.plugin, block, 0xC0, 1, start,
                                                         static_cast<int64_t>(switched.size()), end, 8, 60);
            EXPECT_EQ(differs, static_cast<int64_t>(switched.size()))
                << "from " << differs << " (start " << start << ") the new file's notes are not what they are alone";
        }
    }
}

namespace {

// A program change at 5125 to the second file (program 1) and back to the
// first (program 0) `back` frames later (or, with `back` 0, between the
// second file's fixed start and that start), with notes every 64 frames, at
// process level `level` in blocks of `block`: each request plays from its own
// start (where the start rule puts it for the host) to the next one's. The
// files are of one size, so the starts keep the requests' distance and the
// second file plays as long as it was asked for, shifted by the rule.
void ExpectTheReversalPlaysWhatItNames(const ProgramFiles& files, int level, int block, int64_t back) {
    const uint64_t bytes = std::filesystem::file_size(files.b);
    const int offline = kVstProcessLevelOffline;
    // A host that says real time paces its blocks, and its notes begin a
    // second in, when its first file plays in every render (as in
    // EveryVoiceSwitchesFilesAtTheStartSampleWithNoNoteLost).
    const bool live = level == static_cast<int>(kVstProcessLevelRealtime);
    const int64_t first = live ? Frame(1.0) / 64 * 64 : 0;
    const int64_t there = first + 5125;
    const HostMode mode = level == offline ? HostMode::Offline : level == 0 ? HostMode::Unsaid : HostMode::Live;
    const auto fixedAt = static_cast<int64_t>(FileStartRule::SizeNeededAt(there, kRate, mode, block));
    const auto secondAt = static_cast<int64_t>(FileStartRule::StartAt(there, bytes, kRate, mode, block));
    const int64_t reversal = back > 0 ? there + back : fixedAt + (secondAt - fixedAt) / 2;
    const auto firstAt = static_cast<int64_t>(FileStartRule::StartAt(reversal, bytes, kRate, mode, block));
    SCOPED_TRACE("level " + std::to_string(level) + ", blocks of " + std::to_string(block) + ", back at " +
                 std::to_string(reversal) + ": the second file due from " + std::to_string(secondAt) + " to " +
                 std::to_string(firstAt));
    ASSERT_EQ(firstAt - secondAt, reversal - there);
    const int64_t end = firstAt + 6000;
    Score reversed = DenseNotes(first, end, {{there, 0xC0, 1}, {reversal, 0xC0, 0}});
    Score plain = DenseNotes(first, end, {});
    reversed.paced = plain.paced = live;
    const std::vector<float> played = LeftOfRender(files.plugin, level, block, reversed);
    const std::vector<float> old = LeftOfRender(files.plugin, level, block, plain);
    ASSERT_EQ(played.size(), old.size());
    const auto size = static_cast<int64_t>(played.size());
    // A host that says real time waits for no read: the second file plays
    // from its start, or late from the first block after its read, or (read
    // after its passage) not at all.
    const int64_t from = ::FirstDifference(played, old, 0);
    if (live) {
        EXPECT_GE(from, secondAt);
    } else {
        EXPECT_EQ(from, secondAt);
    }
    if (from >= firstAt)
        return;
    EXPECT_EQ(FirstFrameNotPlaying(played, files.plugin, block, 0xC0, 1, from, firstAt, end, 8, 60), firstAt)
        << "the second file's notes are not what they are alone";
    EXPECT_EQ(FirstFrameNotPlaying(played, files.plugin, block, 0xC0, 0, firstAt, size, end, 8, 60), size)
        << "the first file's notes from the reversal's start are not what they are alone";
}

const ProgramFiles& SixteenVoicesOnShortFiles() {
    static const ProgramFiles files = MakeProgramFiles("switch-back", 16, 300);
    return files;
}

// Two programs that name one file (a 3 s tone) on an 8-voice Wave Player.
const ProgramFiles& EightVoicesOnOneFileTwice() {
    static const ProgramFiles files = [] {
        ProgramFiles made;
        made.a = made.b = ScratchPath("one-file-twice.wav");
        WriteTone(made.a, 147);
        std::string error;
        made.plugin = PackProject(
            "one-file-twice",
            {"--wave-player", made.a, "--program-file", made.a, "--program-file", made.a, "--polyphony", "8"}, error);
        EXPECT_FALSE(made.plugin.empty()) << error;
        return made;
    }();
    return files;
}

} // namespace

// A program change to a program that names the file already playing
// concerns no note: notes held and released (a Wave Player plays its file on
// to its end) sound on, and a note struck at the change's sample or just
// after it plays as it would without the change. The render is the one
// without the change, sample for sample: by MIDI on a note's own sample or
// 59 samples before one, by the host between blocks, offline and in a host
// that never says how it renders.
TEST(PlayerFiles, AChangeToAProgramNamingTheSameFileChangesNothing) {
    const ProgramFiles& files = EightVoicesOnOneFileTwice();
    ASSERT_FALSE(files.plugin.empty());
    const int64_t note = Frame(1.05);
    struct Case {
        const char* name;
        int64_t at;  // the change's frame
        bool byHost; // effSetProgram before the block that holds `at`; else a MIDI program change there
    };
    const Case cases[] = {{"on a note's sample", note, false},
                          {"59 samples before a note", note - 59, false},
                          {"between blocks", note / 512 * 512, true},
                          {"between notes", Frame(0.75), false}};
    const auto score = [&](const Case* change) {
        Score s;
        s.Seconds(2.0);
        s.Note(60, 100, 0.2, 0.1).Note(67, 100, 1.05, 0.2);
        if (change != nullptr && change->byHost)
            s.programs.push_back({change->at, 1});
        else if (change != nullptr)
            s.midi.push_back({change->at, {0xC0, 1}});
        return s;
    };
    for (const int level : {static_cast<int>(kVstProcessLevelOffline), 0}) {
        const std::vector<float> plain = LeftOfRender(files.plugin, level, 512, score(nullptr));
        ASSERT_GT(Rms(plain, Frame(1.1), Frame(0.4)), 0.01) << "the notes are silent";
        for (const Case& c : cases) {
            SCOPED_TRACE("level " + std::to_string(level) + ", a change " + c.name);
            const std::vector<float> changed = LeftOfRender(files.plugin, level, 512, score(&c));
            ASSERT_EQ(changed.size(), plain.size());
            const int64_t differs = ::FirstDifference(changed, plain, 0);
            EXPECT_EQ(differs, static_cast<int64_t>(plain.size()))
                << "from frame " << differs << " (the change at " << c.at << "): RMS over 1.05 to 1.5 s "
                << Rms(changed, Frame(1.05), Frame(0.45)) << ", without the change "
                << Rms(plain, Frame(1.05), Frame(0.45));
        }
    }
}

// A program change to the second file and back (A, B, A): the files play
// where the calls put them, each note from its first sample, the second file
// for as long as it was asked for. Offline from the change to the reversal;
// in a host that never says or says real time shifted by the start rule
// (1.05 s and some blocks in one that never says): back 0.05 s or 0.8 s
// later, before the second file's start was fixed (its size is needed 0.1 s
// after the change at the earliest), and back after its start was fixed,
// before that start.
TEST(PlayerFiles, AChangeAndItsReversalPlayWhatTheyName) {
    const ProgramFiles& files = SixteenVoicesOnShortFiles();
    ASSERT_FALSE(files.plugin.empty());
    const int offline = kVstProcessLevelOffline;
    struct Case {
        int level;
        std::vector<int> blocks;
        int64_t back; // frames after the change; 0: between the second file's fixed start and that start
    };
    const Case cases[] = {{offline, {64}, Frame(0.05)},
                          {0, {64, 256, 4096}, Frame(0.05)},
                          {0, {64, 256, 4096}, Frame(0.8)},
                          {kVstProcessLevelRealtime, {64, 256, 4096}, Frame(0.05)},
                          {0, {64, 256, 4096}, 0}};
    for (const Case& c : cases)
        for (const int block : c.blocks)
            ExpectTheReversalPlaysWhatItNames(files, c.level, block, c.back);
}

// Offline in blocks longer than 64 frames the reversal (at 7330) and the
// notes after it (from 7360) fall in one sub-block, whose notes take their
// voices before the player hears the name; every voice still plays the
// second file: the first note after the reversal plays on a voice that the
// second file leaves there, from its own sample.
TEST(PlayerFiles, AChangeAndItsReversalOfflineInLongBlocksPlayWhatTheyName) {
    const ProgramFiles& files = SixteenVoicesOnShortFiles();
    ASSERT_FALSE(files.plugin.empty());
    for (const int block : {256, 4096})
        ExpectTheReversalPlaysWhatItNames(files, kVstProcessLevelOffline, block, Frame(0.05));
}

namespace {

// A MIDI file (format 0, 96 ticks a quarter note) of `notes` short notes of
// `key`, one every eighth note.
Bytes RepeatedNotes(uint8_t key, int notes) {
    Bytes track;
    for (int i = 0; i < notes; ++i) {
        const uint8_t events[] = {static_cast<uint8_t>(i == 0 ? 0 : 38), 0x90, key, 100, 10, 0x80, key, 0};
        track.insert(track.end(), std::begin(events), std::end(events));
    }
    const uint8_t end[] = {0, 0xFF, 0x2F, 0};
    track.insert(track.end(), std::begin(end), std::end(end));
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<uint32_t>(track.size());
    for (const int shift : {24, 16, 8, 0})
        file.push_back(static_cast<uint8_t>(size >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The keys of the note-ons the plug-in sent its host from `from` on.
std::vector<int> KeysStruck(DemoInstance& instance, size_t from) {
    std::vector<int> keys;
    const auto& events = instance.Host().MidiFromPlugin();
    for (size_t i = from; i < events.size(); ++i)
        if (events[i].bytes.size() == 3 && (events[i].bytes[0] & 0xF0) == 0x90 && events[i].bytes[2] > 0)
            keys.push_back(events[i].bytes[1]);
    return keys;
}

} // namespace

// A MIDI Player's file changed on disk (another file renamed over it) while
// the host suspended the plug-in: after the resume it plays the new file,
// as a fresh instance that reads the new file does, and nothing of the old.
TEST(PlayerFiles, AMidiPlayerPlaysItsFileAsChangedWhileSuspended) {
    const std::string file = ScratchPath("changed-while-suspended.mid");
    ASSERT_TRUE(host_rig::WriteBytes(file, RepeatedNotes(60, 64)));
    std::string error;
    const std::string plugin = PackProject("midi-changed-while-suspended", {"--midi-player", file}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    Score second;
    second.Seconds(1.0);
    std::vector<int> resumed;
    {
        DemoInstance instance(plugin);
        ASSERT_TRUE(instance.Loaded()) << instance.Error();
        instance.Render(second);
        const std::vector<int> before = KeysStruck(instance, 0);
        ASSERT_FALSE(before.empty()) << "the MIDI Player played nothing";
        EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](int k) { return k == 60; }));
        instance.Dispatch(effStopProcess);
        instance.Dispatch(effMainsChanged, 0, 0);
        ASSERT_TRUE(host_rig::ChangeOnDisk(file, host_rig::DiskChange::renamedOver, RepeatedNotes(72, 64), 0));
        const size_t seen = instance.Host().MidiFromPlugin().size();
        instance.Dispatch(effMainsChanged, 0, 1);
        instance.Dispatch(effStartProcess);
        instance.Render(second);
        resumed = KeysStruck(instance, seen);
    }
    std::vector<int> fresh;
    {
        DemoInstance instance(plugin);
        ASSERT_TRUE(instance.Loaded()) << instance.Error();
        instance.Render(second);
        fresh = KeysStruck(instance, 0);
    }
    ASSERT_FALSE(fresh.empty()) << "a fresh instance played nothing of the new file";
    EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](int k) { return k == 72; }));
    ASSERT_FALSE(resumed.empty()) << "nothing played after the resume";
    EXPECT_TRUE(std::all_of(resumed.begin(), resumed.end(), [&](int k) { return k == fresh.front(); }))
        << "after the resume the MIDI Player played keys other than the new file's, the first " << resumed.front();
}
