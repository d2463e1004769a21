// Programs as hosts meet them: a program change by MIDI, what the host is
// told of a program the plug-in switched to, and sessions restored the ways
// Linux hosts restore them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"

namespace {

constexpr int kDemoPrograms = 4;

std::vector<float> Parameters(DemoInstance& synth) {
    std::vector<float> values;
    for (int i = 0; i < synth.Effect()->numParams; ++i)
        values.push_back(synth.GetParameter(i));
    return values;
}

// Each program's values as a fresh instance has them.
std::vector<std::vector<float>> ProgramValues() {
    std::vector<std::vector<float>> values;
    for (int p = 0; p < kDemoPrograms; ++p) {
        DemoInstance reference;
        EXPECT_TRUE(reference.Loaded()) << reference.Error();
        reference.SetProgram(p);
        values.push_back(Parameters(reference));
    }
    return values;
}

// The demo's program names, as it stores them.
std::string ProgramName(int program) {
    static const char* const kNames[kDemoPrograms] = {"Bright Saw", "Soft Pad", "Resonant Pluck", "Dark Bass"};
    return kNames[program];
}

std::string CurrentProgramName(DemoInstance& synth) {
    char text[256] = {};
    synth.Dispatch(effGetProgramName, 0, 0, text);
    return text;
}

// What a host keeps of a session: its own program number (the last it chose,
// or the plug-in's once the plug-in said its display changed), the bank
// chunk, and every parameter's value.
struct Session {
    int hostProgram = 0;
    std::vector<uint8_t> bank;
    std::vector<float> values;
};

Session Save(DemoInstance& synth, const HostCallLog& log, int hostProgram) {
    Session session;
    session.hostProgram = log.Count(audioMasterUpdateDisplay) > 0 ? synth.GetProgram() : hostProgram;
    session.bank = synth.GetChunk(false);
    session.values = Parameters(synth);
    return session;
}

// How each host puts a session back.
enum class Restore {
    BankChunkOnly,         // MusE
    ChunkThenProgram,      // Ardour
    ChunkProgramAndValues, // Qtractor
};

void RestoreInto(DemoInstance& synth, const Session& session, Restore how) {
    synth.SetChunk(session.bank);
    if (how == Restore::BankChunkOnly)
        return;
    synth.SetProgram(session.hostProgram);
    if (how == Restore::ChunkThenProgram)
        return;
    for (size_t i = 0; i < session.values.size(); ++i)
        synth.SetParameter(static_cast<int>(i), session.values[i]);
}

Score ProgramChangeThenNote(int program, int channel = 0) {
    Score score;
    score.Seconds(0.3);
    score.midi.push_back({Frame(0.05), {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)}});
    score.Note(57, 100, 0.1, 0.1);
    return score;
}

// A Standard MIDI File (480 ticks a quarter, 120 bpm): an optional program
// change, then a note of one quarter (0.5 s) from the start.
std::vector<uint8_t> SongWithProgram(int program) {
    std::vector<uint8_t> track;
    if (program >= 0)
        track.insert(track.end(), {0x00, 0xC0, static_cast<uint8_t>(program)});
    track.insert(track.end(), {0x00, 0x90, 0x39, 0x64, 0x83, 0x60, 0x80, 0x39, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<uint32_t>(track.size());
    file.insert(file.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

double RenderedRms(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{Demo().plugin};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ToolRun run = RunTool(WBHOST_PATH, all);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return std::stod(run.Value("rms").empty() ? "0" : run.Value("rms"));
}

} // namespace

TEST(DemoSynthPrograms, AProgramChangeInAMidiFileRendersLikeChoosingThatProgram) {
    const std::string song = ScratchPath("program-change.mid");
    const std::string plain = ScratchPath("no-program-change.mid");
    for (const auto& [path, program] : {std::pair{song, 3}, std::pair{plain, -1}}) {
        const std::vector<uint8_t> bytes = SongWithProgram(program);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    const double changed = RenderedRms({"--midi", song});
    const double chosen = RenderedRms({"--midi", plain, "--program", "3"});
    const double unchanged = RenderedRms({"--midi", plain});
    EXPECT_NEAR(changed, chosen, chosen * 1e-3);
    EXPECT_GT(std::abs(changed - unchanged), chosen * 0.1) << changed << " vs " << unchanged;
}

TEST(DemoSynthPrograms, AProgramChangeByMidiIsTheOneTheHostSeesAndIsTold) {
    const auto values = ProgramValues();
    for (const int channel : {0, 9}) {
        SCOPED_TRACE(channel);
        HostCallLog log;
        DemoInstance synth(log);
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        log.Clear();
        synth.Render(ProgramChangeThenNote(2, channel));
        EXPECT_EQ(synth.GetProgram(), 2);
        EXPECT_EQ(CurrentProgramName(synth), "Resonant Pluck");
        EXPECT_EQ(Parameters(synth), values[2]);
        EXPECT_GE(log.Count(audioMasterUpdateDisplay), 1) << "the host's program box is not told";

        // A program the plug-in does not offer changes nothing.
        synth.Render(ProgramChangeThenNote(kDemoPrograms));
        EXPECT_EQ(synth.GetProgram(), 2);
        EXPECT_EQ(Parameters(synth), values[2]);
    }
}

// The plug-in chose the program (by MIDI here; the panel takes the same
// path from the GUI side); each host then saves the session and opens it in a
// new instance. The program survives, each program keeps its own values, and
// the restore sends the host nothing it would take for an edit.
TEST(DemoSynthPrograms, AProgramThePlugInChoseSurvivesEachHostsRestore) {
    const auto values = ProgramValues();
    HostCallLog log;
    DemoInstance synth(log);
    ASSERT_TRUE(synth.Loaded()) << synth.Error();
    synth.SetProgram(1); // the host's own last choice
    log.Clear();
    synth.Render(ProgramChangeThenNote(2));
    ASSERT_EQ(synth.GetProgram(), 2);
    const Session session = Save(synth, log, 1);

    for (const Restore how : {Restore::BankChunkOnly, Restore::ChunkThenProgram, Restore::ChunkProgramAndValues}) {
        SCOPED_TRACE(static_cast<int>(how));
        HostCallLog restoreLog;
        DemoInstance fresh(restoreLog);
        ASSERT_TRUE(fresh.Loaded()) << fresh.Error();
        RestoreInto(fresh, session, how);
        fresh.Render(Score().Seconds(0.2).Note(57, 100, 0.0, 0.1));
        // From opening the plug-in to playing the restored session.
        EXPECT_EQ(restoreLog.Count(audioMasterAutomate), 0) << "the host restored it";
        EXPECT_EQ(restoreLog.Count(audioMasterUpdateDisplay), 0) << "the host restored it";
        EXPECT_EQ(fresh.GetProgram(), 2);
        EXPECT_EQ(CurrentProgramName(fresh), "Resonant Pluck");
        EXPECT_EQ(Parameters(fresh), values[2]);
        for (int p = 0; p < kDemoPrograms; ++p) {
            fresh.SetProgram(p);
            EXPECT_EQ(Parameters(fresh), values[p]) << "program " << p;
        }
    }
}

// The bank chunk names its current program in a closing section that older
// readers never reach; a chunk written before it loads as it always did,
// leaving the instance on the program it stands on. Each is restored into an
// instance standing on another program than the one the chunk names.
TEST(DemoSynthPrograms, TheBankChunkCarriesTheCurrentProgramAndOlderChunksLoadAsBefore) {
    const auto values = ProgramValues();
    DemoInstance synth;
    ASSERT_TRUE(synth.Loaded()) << synth.Error();
    const int cutoff = synth.ParameterIndex("Cutoff");
    synth.SetProgram(3);
    synth.SetParameter(cutoff, 0.25f);
    synth.SetProgram(0);
    synth.SetParameter(cutoff, 0.75f);
    const std::vector<uint8_t> bankOnZero = synth.GetChunk(false);
    synth.SetProgram(3);
    const std::vector<uint8_t> bank = synth.GetChunk(false);
    ASSERT_GT(bank.size(), 8u);
    // "WBcp", then program 3, little-endian.
    const std::vector<uint8_t> tail(bank.end() - 8, bank.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x70, 0x63, 0x42, 0x57, 3, 0, 0, 0}));
    const std::vector<uint8_t> older(bank.begin(), bank.end() - 8);
    std::vector<uint8_t> later = bank;
    later.insert(later.end(), {'z', 'z', 'B', 'W', 1, 2, 3}); // a section of a later version

    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        int standingOn; // the instance's program before the restore
        int program;    // and after it
    };
    for (const Case& c : {Case{"this version", bank, 1, 3}, Case{"older", older, 1, 1}, Case{"later", later, 2, 3},
                          Case{"naming program 0", bankOnZero, 2, 0}}) {
        SCOPED_TRACE(c.what);
        DemoInstance fresh;
        ASSERT_TRUE(fresh.Loaded());
        fresh.SetProgram(c.standingOn);
        fresh.SetChunk(c.bytes);
        EXPECT_EQ(fresh.GetProgram(), c.program);
        EXPECT_EQ(CurrentProgramName(fresh), ProgramName(c.program));
        if (c.program == 1)
            EXPECT_EQ(Parameters(fresh), values[1]) << "the restored bank's program 1";
        else
            EXPECT_FLOAT_EQ(fresh.GetParameter(cutoff), c.program == 0 ? 0.75f : 0.25f) << "the edit in the bank";
        fresh.SetProgram(0);
        EXPECT_FLOAT_EQ(fresh.GetParameter(cutoff), 0.75f) << "the edit inside program 0";
        fresh.SetProgram(3);
        EXPECT_FLOAT_EQ(fresh.GetParameter(cutoff), 0.25f) << "the edit inside program 3";
        fresh.SetProgram(1);
        EXPECT_EQ(Parameters(fresh), values[1]);
    }

    // The chunk of one program names none and switches none.
    const std::vector<uint8_t> one = synth.GetChunk(true);
    DemoInstance fresh;
    ASSERT_TRUE(fresh.Loaded());
    fresh.SetChunk(one, true);
    EXPECT_EQ(fresh.GetProgram(), 0);
    EXPECT_FLOAT_EQ(fresh.GetParameter(cutoff), 0.25f);
}
