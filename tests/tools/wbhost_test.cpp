// wbhost end to end: it loads our two test plug-ins (and a Debian plug-in we
// did not build) through dlopen and the binary interface, and we check what
// it prints and the WAV files it writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/tools/tool_runner.h"
#include "tools/wav_file.h"

namespace {

// This path and the three below come from the build as macros, so the tests run the binaries of
// the same build wherever it lies.
const std::string kHost = WBHOST_PATH;
const std::string kGain = TEST_GAIN_PATH;
const std::string kSynth = TEST_SYNTH_PATH;
const std::string kRefuse = TEST_REFUSE_PATH;
// A double, so that expected lengths such as 10007 / kRate are not cut to whole seconds.
constexpr double kRate = 44100.0;

// Appended to failed checks: the tool runs in another process, so its status and output are the
// only clues to what went wrong.
std::string Describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

// White noise between -1 and 1 from a fixed seed, so a failure can be repeated. Each channel gets
// different samples because one generator runs on through them, which lets a test notice swapped
// channels.
WavData Noise(int channels, std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    WavData wav;
    wav.channels = channels;
    wav.sampleRate = kRate;
    wav.samples.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (auto& channel : wav.samples)
        for (float& s : channel)
            s = value(random);
    return wav;
}

// ASSERT needs a void function and leaves only this helper, not the test that called it. After a
// failure here the test is marked failed but carries on.
void WriteWav(const std::string& path, const WavData& wav) {
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, wav.channels, static_cast<int>(wav.sampleRate), error)) << error;
    // The writer takes one pointer per channel, not interleaved samples.
    std::vector<const float*> channels;
    for (const auto& c : wav.samples)
        channels.push_back(c.data());
    ASSERT_TRUE(writer.Write(channels.data(), static_cast<int>(wav.Frames()), error)) << error;
    ASSERT_TRUE(writer.Close(error)) << error;
}

WavData ReadWav(const std::string& path) {
    WavData wav;
    std::string error;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. Callers check
    // channels or frame count before they index the samples.
    EXPECT_TRUE(ReadWavFile(path, wav, error)) << error;
    return wav;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------- summary

struct InfoCase {
    std::string plugin;
    std::vector<std::pair<std::string, std::string>> lines;
};

TEST(Wbhost, InfoPrintsTheSummaryAndStops) {
    const InfoCase cases[] = {
        {kGain,
         {{"name", "WB Test Gain"},
          {"vendor", "Wirebloom Tests"},
          {"unique-id", "0x57625467"},
          {"inputs", "2"},
          {"outputs", "2"},
          {"parameters", "1"},
          {"programs", "2"},
          {"synth", "no"},
          {"chunks", "no"}}},
        // Exports only `main`, so this also shows the older entry point is found.
        {kSynth,
         {{"name", "WB Test Synth"},
          {"vendor", "Wirebloom Tests"},
          {"unique-id", "0x57625473"},
          {"inputs", "0"},
          {"outputs", "1"},
          {"parameters", "0"},
          {"programs", "1"},
          {"synth", "yes"},
          {"chunks", "yes"}}},
    };
    // Compares the printed text itself, so the format of the output, such as the hex form of the
    // id, is checked along with the value.
    for (const InfoCase& c : cases) {
        ToolRun run = RunTool(kHost, {c.plugin, "--info"});
        ASSERT_EQ(run.status, 0) << Describe(run);
        for (const auto& [key, value] : c.lines)
            EXPECT_EQ(run.Value(key), value) << key << "\n" << Describe(run);
        // Value gives "" for a key that was not printed, so this checks that the line is absent.
        EXPECT_EQ(run.Value("seconds"), "") << "--info renders nothing";
    }
}

// ---------------------------------------------------------------- audio

TEST(Wbhost, AudioPassesBitExactThroughBothProcessCalls) {
    struct Case {
        bool accumulate;
        int block;
    };
    // Block sizes that do not divide the file's length give a short last block.
    const Case cases[] = {{false, 512}, {true, 512}, {false, 100}, {true, 37}};
    ScratchFolder dir;
    // 10007 frames leave a remainder for each block size: 19 blocks of 512 and 279 over, 100
    // blocks of 100 and 7 over, 270 blocks of 37 and 17 over.
    const WavData input = Noise(2, 10007, 1);
    WriteWav(dir.Path("in.wav"), input);
    for (const Case& c : cases) {
        std::vector<std::string> args{
            kGain, "--in", dir.Path("in.wav"), "--out", dir.Path("out.wav"), "--block", std::to_string(c.block)};
        // Accumulating adds to what the buffer holds, so a host that did not clear it before each
        // block would fail the exact comparison below.
        if (c.accumulate)
            args.push_back("--accumulate");
        ToolRun run = RunTool(kHost, args);
        ASSERT_EQ(run.status, 0) << Describe(run);
        // Compared as doubles, so the tool has to print enough digits to bring back 10007 / 44100,
        // about 0.2269, unchanged.
        EXPECT_DOUBLE_EQ(std::stod(run.Value("seconds")), 10007 / kRate);
        WavData output = ReadWav(dir.Path("out.wav"));
        ASSERT_EQ(output.channels, 2);
        ASSERT_EQ(output.Frames(), input.Frames());
        // Compares bytes and not values, so even a changed sign on a zero would count. That is
        // stricter than any tolerance and holds because the gain starts at exactly 1.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(0,
                      std::memcmp(output.samples[ch].data(), input.samples[ch].data(), input.Frames() * sizeof(float)))
                << "channel " << ch << " accumulate " << c.accumulate << " block " << c.block;
        // The expected peak is the largest magnitude over both channels, since the tool reports
        // one figure for the whole output.
        double peak = 0;
        for (const auto& ch : input.samples)
            for (float s : ch)
                peak = std::max(peak, double(std::fabs(s)));
        EXPECT_DOUBLE_EQ(std::stod(run.Value("peak")), peak);
        // The mean square of a uniform value between -1 and 1 is 1/3, so the rms is near 0.577;
        // the tolerance allows for the finite sample.
        EXPECT_NEAR(std::stod(run.Value("rms")), 1.0 / std::sqrt(3.0), 0.01); // uniform noise
        EXPECT_GT(std::stod(run.Value("realtime")), 0.0);
    }
}

TEST(Wbhost, ParametersAndProgramsApplyBeforeTheFirstBlock) {
    struct Case {
        std::vector<std::string> options;
        float gain;
    };
    // The test plug-in's gain is twice its parameter: 0.25 gives 0.5 and 1 gives 2. Program 1
    // alone also gives 0.5, so in the third case a program applied after the parameter would yield
    // 0.5 instead of 1.
    const Case cases[] = {
        {{"--param", "0=0.25"}, 0.5f},
        {{"--program", "1"}, 0.5f},
        {{"--program", "1", "--param", "0=0.5"}, 1.0f}, // the parameter comes after the program
        {{"--param", "0=1"}, 2.0f},
    };
    ScratchFolder dir;
    const WavData input = Noise(2, 3000, 2);
    WriteWav(dir.Path("in.wav"), input);
    for (const Case& c : cases) {
        std::vector<std::string> args{kGain, "--in", dir.Path("in.wav"), "--out", dir.Path("out.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = RunTool(kHost, args);
        ASSERT_EQ(run.status, 0) << Describe(run);
        WavData output = ReadWav(dir.Path("out.wav"));
        ASSERT_EQ(output.Frames(), input.Frames());
        // Starts at frame 0, so a setting that came a block late would fail at once. Exact
        // equality is possible because each gain is a power of two, and multiplying by one does
        // not round these samples.
        for (std::size_t i = 0; i < input.Frames(); ++i)
            ASSERT_EQ(output.samples[1][i], input.samples[1][i] * c.gain) << "frame " << i;
    }
}

TEST(Wbhost, MonoInputFeedsEveryPluginInputAndSilenceFollowsIt) {
    ScratchFolder dir;
    // A single channel of 1000 frames for a plug-in with two inputs: both outputs must carry it.
    const WavData input = Noise(1, 1000, 3);
    WriteWav(dir.Path("in.wav"), input);
    ToolRun run =
        RunTool(kHost, {kGain, "--in", dir.Path("in.wav"), "--out", dir.Path("out.wav"), "--seconds", "0.05"});
    ASSERT_EQ(run.status, 0) << Describe(run);
    WavData output = ReadWav(dir.Path("out.wav"));
    // 0.05 s at 44100 Hz is 2205 frames, so the render outlasts the input by 1205 frames, which
    // must be silent.
    ASSERT_EQ(output.Frames(), 2205u);
    for (std::size_t i = 0; i < output.Frames(); ++i) {
        float expected = i < 1000 ? input.samples[0][i] : 0.0f;
        ASSERT_EQ(output.samples[0][i], expected) << i;
        ASSERT_EQ(output.samples[1][i], expected) << i;
    }
}

// ---------------------------------------------------------------- MIDI

// First and one-past-last frame at which the output is not zero.
std::pair<std::size_t, std::size_t> SoundingRange(const std::vector<float>& samples) {
    // Silence throughout returns {size, 0}, with first beyond end, so a missing note cannot pass
    // for one at frame 0.
    std::size_t first = samples.size(), end = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            first = std::min(first, i);
            // Moves on with each non-zero sample. Zeros inside the sound, as a wave makes when it
            // crosses zero, do not end the range.
            end = i + 1;
        }
    }
    return {first, end};
}

TEST(Wbhost, NotesReachThePluginAtTheirFrames) {
    struct Case {
        std::string note;
        int block;
        std::size_t onFrame, offFrame;
        std::string noteOn, noteOff;
    };
    // A note reads KEY:VELOCITY:START:LENGTH, with times in seconds. In the first, 0.25 * 44100 =
    // 11025 starts it and (0.25 + 0.5) * 44100 = 33075 ends it; key 69 is 0x45 and velocity 127 is
    // 0x7f. Frame 11025 lies 273 frames into a block of 512, so the event's offset inside the
    // block has to be right too.
    const Case cases[] = {
        {"69:127:0.25:0.5", 512, 11025, 33075, "90 45 7f", "80 45 00"},
        {"60:127:0:0.01", 64, 0, 441, "90 3c 7f", "80 3c 00"},
        {"72:127:0.3:0.2", 333, 13230, 22050, "90 48 7f", "80 48 00"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        ToolRun run = RunTool(kHost, {kSynth, "--note", c.note, "--block", std::to_string(c.block), "--seconds", "1",
                                      "--out", dir.Path("out.wav")});
        ASSERT_EQ(run.status, 0) << Describe(run);
        WavData output = ReadWav(dir.Path("out.wav"));
        ASSERT_EQ(output.Frames(), 44100u);
        auto [first, end] = SoundingRange(output.samples[0]);
        EXPECT_EQ(first, c.onFrame) << c.note;
        // The frame of the note-off is the first silent one, so it equals the one-past-last frame
        // of the sound.
        EXPECT_EQ(end, c.offFrame) << c.note;
        EXPECT_FLOAT_EQ(output.samples[0][c.onFrame], 0.5f) << "a note starts at its crest";
        // The synth echoes what it received, and the host's tempo (120) as controller 20.
        std::vector<std::string> expected{std::to_string(c.onFrame) + " " + c.noteOn,
                                          std::to_string(c.onFrame) + " b0 14 78",
                                          std::to_string(c.offFrame) + " " + c.noteOff};
        // The whole list is compared, so an extra or repeated event fails as much as a missing
        // one.
        EXPECT_EQ(run.Values("midi-event"), expected) << Describe(run);
        EXPECT_EQ(run.Value("midi-out"), "3");
    }
}

// Builds one MIDI file chunk: four id characters, the body's length as a 32-bit number with the
// high byte first, then the body. A header of 6 bytes gets the length 00 00 00 06. The id must
// have at least four characters, as four are read.
std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(id, id + 4);
    auto size = static_cast<std::uint32_t>(body.size());
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Joins byte runs in the order given; the result can be a whole file or the body of a single
// track.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 480 ticks per quarter at 100 bpm (0.6 s a quarter): a system-exclusive message
// at 0, a note on at one quarter and its end (a running-status note-on of velocity 0)
// at two, then the end of the track half a quarter later.
std::vector<std::uint8_t> MidiFileBytes(int format) {
    // Each event starts with a delta time. Here it is 0, so the tempo holds from the first tick.
    const std::vector<std::uint8_t> tempo{0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}; // 600000 us
    // The 05 after F0 counts the bytes that follow, closing F7 included. The plug-in should see
    // the message without this count.
    const std::vector<std::uint8_t> sysex{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // A delta time holds 7 bits per byte: 83 60 is 3 * 128 + 96 = 480 ticks, one quarter. The
    // second event has no status byte and reuses 90, so 3C 00 is key 60 at velocity 0.
    const std::vector<std::uint8_t> notes{0x83, 0x60, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x3C, 0x00};
    // 81 70 is 128 + 112 = 240 ticks, the half quarter that keeps the file going after the last
    // note.
    const std::vector<std::uint8_t> end{0x81, 0x70, 0xFF, 0x2F, 0x00};
    const std::vector<std::uint8_t> endNow{0x00, 0xFF, 0x2F, 0x00};
    // Format 0 holds everything in one track. The header gives the format, the number of tracks
    // and 01 E0, which is 480 ticks a quarter.
    if (format == 0) {
        return Concat({Chunk("MThd", {0, 0, 0, 1, 0x01, 0xE0}), Chunk("MTrk", Concat({tempo, sysex, notes, end}))});
    }
    // In format 1 the tempo stands alone in the first track, so a player has to apply it to the
    // notes in the second.
    return Concat({Chunk("MThd", {0, 1, 0, 2, 0x01, 0xE0}), Chunk("MTrk", Concat({tempo, endNow})),
                   Chunk("MTrk", Concat({sysex, notes, end}))});
}

TEST(Wbhost, PlaysStandardMidiFilesWithTheirTempo) {
    ScratchFolder dir;
    // Both layouts describe the same music, so one set of expected results serves the two.
    for (int format : {0, 1}) {
        WriteBytes(dir.Path("song.mid"), MidiFileBytes(format));
        ToolRun run = RunTool(kHost, {kSynth, "--midi", dir.Path("song.mid"), "--out", dir.Path("out.wav")});
        ASSERT_EQ(run.status, 0) << Describe(run);
        // The file lasts two and a half quarters: 1.5 s.
        EXPECT_EQ(run.Value("seconds"), "1.5");
        WavData output = ReadWav(dir.Path("out.wav"));
        auto [first, end] = SoundingRange(output.samples[0]);
        // One quarter is 0.6 s, or 26460 frames, and two are 52920. At the default of 120 bpm the
        // note would start at 22050, so this also shows that the tempo was read.
        EXPECT_EQ(first, 26460u) << "format " << format;
        EXPECT_EQ(end, 52920u) << "format " << format;
        // The last event keeps its 90 status with velocity 0: the host passes it on without
        // turning it into an 80. The echoed tempo 0x64 is 100.
        std::vector<std::string> expected{"0 f0 7e 7f 09 01 f7", "26460 90 3c 64", "26460 b0 14 64", "52920 90 3c 00"};
        EXPECT_EQ(run.Values("midi-event"), expected) << "format " << format << "\n" << Describe(run);
    }
}

// ---------------------------------------------------------------- errors

TEST(Wbhost, RefusesBadInputWithAMessage) {
    ScratchFolder dir;
    WriteBytes(dir.Path("text.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string text = dir.Path("text.txt");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 marks a command line that cannot be understood, and 1 a request that is well formed
    // but fails on a file or the plug-in. A range such as parameter 5 belongs to the second kind,
    // since the plug-in decides how many it has.
    const Case cases[] = {
        {{}, 2, "no plug-in given"},
        {{kGain, "--bogus"}, 2, "unknown option --bogus"},
        {{kGain, "--block", "0"}, 2, "block size"},
        {{kGain, "--rate"}, 2, "--rate needs a value"},
        {{kGain, "--note", "60:100:0"}, 2, "KEY:VELOCITY:START:LENGTH"},
        {{kGain, "--note", "60:0:0:1"}, 2, "velocity 1..127"},
        {{kGain, "--param", "x=1"}, 2, "invalid parameter index"},
        {{dir.Path("missing.so"), "--info"}, 1, "Cannot load library"},
        {{text, "--info"}, 1, "not a shared library"},
        {{kRefuse, "--info"}, 1, "the plug-in created no effect"},
        {{kGain, "--param", "5=0.5"}, 1, "parameter 5 is out of range"},
        {{kGain, "--param", "0=1.5"}, 1, "normalised"},
        {{kGain, "--program", "2"}, 1, "program 2 is out of range"},
        {{kGain, "--midi", text}, 1, "not a Standard MIDI File"},
        {{kGain, "--in", text}, 1, "not a WAV file"},
        {{kGain, "--in", dir.Path("missing.wav")}, 1, "cannot open WAV file"},
        {{kGain, "--out", dir.Path("no/such/folder/out.wav")}, 1, "cannot create"},
        {{kGain, "--editor-png", dir.Path("editor.png")}, 1, "the editor cannot open: the plug-in has no editor"},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(kHost, c.args);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << Describe(run);
        // Looks for a part of the message on stderr, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << Describe(run);
        // The seconds line belongs to a finished render, so its absence shows that the tool
        // stopped before one.
        EXPECT_EQ(run.Value("seconds"), "") << c.message;
    }
}

// A tool given a file it must not read waits for nothing: it is killed at
// this limit, far beyond the moment a refusal takes, instead of hanging.
constexpr std::chrono::seconds kHangLimit{20};

// What is not a regular file that can be read is refused at once, with the
// system's reason: a FIFO that no one writes into (opened as files are, the
// tool would wait for a writer forever), a folder (the C++ library's stream
// error said nothing a user can act on), a file the user may not read.
TEST(Wbhost, RefusesWhatItCannotReadAtOnceWithTheSystemsReason) {
    ScratchFolder dir;
    const std::string fifo = dir.Path("fifo");
    // Nothing ever opens this FIFO for writing, which is what would make a plain open for reading
    // wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path("folder");
    std::filesystem::create_directory(folder);
    const std::string locked = dir.Path("locked");
    // The contents are a valid MIDI file, so a refusal can only come from the permissions taken
    // away on the next line.
    WriteBytes(locked, MidiFileBytes(0));
    ::chmod(locked.c_str(), 0);
    const std::string isFifo = ": Not a regular file (a FIFO)";
    const std::string isFolder = ": Is a directory";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> cases = {
        {{fifo, "--info"}, "Cannot load library \"" + fifo + "\": it cannot be read" + isFifo},
        {{folder, "--info"}, "Cannot load library \"" + folder + "\": it cannot be read" + isFolder},
        {{kGain, "--in", fifo}, "cannot open WAV file " + fifo + isFifo},
        {{kGain, "--midi", fifo}, "cannot open MIDI file " + fifo + isFifo},
        {{kGain, "--in", folder}, "cannot open WAV file " + folder + isFolder},
        {{kGain, "--midi", folder}, "cannot open MIDI file " + folder + isFolder},
        {{kGain, "--in", dir.Path("missing.wav")},
         "cannot open WAV file " + dir.Path("missing.wav") + ": No such file or directory"},
    };
    // The superuser reads every file.
    if (::geteuid() != 0) {
        cases.push_back({{kGain, "--midi", locked}, "cannot open MIDI file " + locked + ": Permission denied"});
        cases.push_back({{kGain, "--in", locked}, "cannot open WAV file " + locked + ": Permission denied"});
        cases.push_back({{locked, "--info"}, "\": it cannot be read: Permission denied"});
    }
    for (const Case& c : cases) {
        const ToolRun run = RunTool(kHost, c.args, {}, kHangLimit);
        // ASSERT and not EXPECT: a tool that hangs would otherwise cost the full limit again for
        // each remaining case.
        ASSERT_FALSE(run.timedOut) << c.message << ": wbhost waited";
        EXPECT_EQ(run.status, 1) << c.message << "\n" << Describe(run);
        EXPECT_NE(run.err.find("wbhost: " + c.message + "\n"), std::string::npos) << Describe(run);
        // This name appears in the C++ library's own stream errors; finding it would mean such an
        // error had reached the user in place of the system's reason.
        EXPECT_EQ(run.err.find("basic_filebuf"), std::string::npos) << Describe(run);
        // No name line means the summary was not reached, so the refusal came first.
        EXPECT_EQ(run.Value("name"), "") << c.message;
    }
}

// A library cut short is refused before the system's loader maps it: loaded,
// it killed the host with SIGBUS.
TEST(Wbhost, RefusesALibraryCutShortBeforeLoadingIt) {
    ScratchFolder dir;
    std::ifstream in(kSynth, std::ios::binary);
    std::vector<char> library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure that the library was really read. On an empty vector, size() - 1 below would wrap
    // round to a huge number.
    ASSERT_GT(library.size(), 10000u);
    // Half the file is an obvious cut; one byte short shows that the size check is exact.
    for (const std::size_t keep : {library.size() / 2, library.size() - 1}) {
        const std::string cut = dir.Path("cut" + std::to_string(keep) + ".so");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(cut, std::ios::binary).write(library.data(), static_cast<std::streamsize>(keep));
        const ToolRun run = RunTool(kHost, {cut, "--note", "60:100:0:0.1"}, {}, kHangLimit);
        // A host killed by a signal would give -1 here, so 1 shows that it refused the file and
        // ended by itself.
        EXPECT_EQ(run.status, 1) << keep << "\n" << Describe(run);
        // The message must give both sizes. It relies on the test synth's ELF headers describing
        // the file to its very last byte, so that the size they give equals library.size().
        EXPECT_NE(run.err.find("wbhost: " + cut +
                               " is not a whole plug-in library: it is cut short: its ELF headers "
                               "describe " +
                               std::to_string(library.size()) + " bytes and it holds " + std::to_string(keep)),
                  std::string::npos)
            << Describe(run);
        EXPECT_EQ(run.Value("name"), "") << keep;
    }
}

// A render longer than the cap that --seconds has is refused before the
// plug-in is loaded, whatever asks for it; so is one longer than a WAV file
// can hold, before anything is rendered or written.
TEST(Wbhost, RefusesARenderTooLongBeforeItBegins) {
    ScratchFolder dir;
    // One note 0x0FFFFFFF ticks in: at 480 ticks a quarter and 120 bpm,
    // 279620 seconds.
    const std::vector<std::uint8_t> longTrack{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    WriteBytes(dir.Path("long.mid"), Concat({Chunk("MThd", {0, 0, 0, 1, 0x01, 0xE0}), Chunk("MTrk", longTrack)}));
    const std::string out = dir.Path("out.wav");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first two break the cap of 86400 s, the note by ending at 90000 + 1 s. The third asks
    // for only 600 s, well under the cap, but 600 s at 1000000 Hz is 600000000 frames of 8 bytes,
    // more than the 32-bit sizes in a WAV file can count.
    const Case cases[] = {
        {{kSynth, "--midi", dir.Path("long.mid"), "--out", out},
         "wbhost: " + dir.Path("long.mid") +
             " lasts 279620 seconds, longer than a render may last (86400 seconds); give --seconds to render its "
             "beginning\n"},
        {{kSynth, "--note", "60:100:90000:1"}, "wbhost: a --note lasts 90001 seconds, longer than a render may last"},
        // Two channels of float at 1 MHz: a WAV file holds 536870905 frames.
        {{kGain, "--rate", "1000000", "--seconds", "600", "--out", out},
         "wbhost: " + out +
             ": 600000000 frames of 2 channels are more than a WAV file holds (at most 536870905 frames, 536 s at "
             "this rate); nothing rendered\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(kHost, c.args, {}, kHangLimit);
        ASSERT_FALSE(run.timedOut) << c.message << ": wbhost rendered";
        EXPECT_EQ(run.status, 1) << c.message << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << Describe(run);
        EXPECT_EQ(run.Value("seconds"), "") << c.message;
        // None of the cases may create the output, so one check on the shared path serves them
        // all, even the one that names no output.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
    // Its beginning renders; the longest WAV file is written.
    const ToolRun part = RunTool(kHost, {kSynth, "--midi", dir.Path("long.mid"), "--seconds", "0.5"}, {}, kHangLimit);
    EXPECT_EQ(part.status, 0) << Describe(part);
    EXPECT_EQ(part.Value("seconds"), "0.5");
}

// ---------------------------------------------------------------- a plug-in we did not build

TEST(Wbhost, DrivesADebianPluginThroughOurHeader) {
    const std::string plugin = "/usr/lib/lxvst/DragonflyPlateReverb-vst.so";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << plugin << " is not installed (Debian package dragonfly-reverb-vst)";
    // Another vendor's library may keep memory until exit; that is not ours to report.
    const std::map<std::string, std::string> env{{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};

    // Passing env replaces any ASAN_OPTIONS the tests inherited. With abort_on_error a sanitizer
    // report ends the host by a signal, which RunTool shows as status -1.
    ToolRun info = RunTool(kHost, {plugin, "--info"}, env);
    ASSERT_EQ(info.status, 0) << Describe(info);
    EXPECT_EQ(info.Value("name"), "Dragonfly Plate Reverb");
    EXPECT_EQ(info.Value("inputs"), "2");
    EXPECT_EQ(info.Value("outputs"), "2");
    // A missing line gives "", on which std::stoi throws, so that fails the test too.
    EXPECT_GT(std::stoi(info.Value("parameters")), 0);

    ScratchFolder dir;
    WavData input;
    input.channels = 2;
    input.sampleRate = kRate;
    input.samples.assign(2, std::vector<float>(44100));
    // One second of a 440 Hz sine at half of full scale, the same on both channels.
    for (std::size_t i = 0; i < 44100; ++i)
        input.samples[0][i] = input.samples[1][i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    WriteWav(dir.Path("in.wav"), input);
    ToolRun run =
        RunTool(kHost, {plugin, "--in", dir.Path("in.wav"), "--out", dir.Path("out.wav"), "--seconds", "1"}, env);
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(run.Value("seconds"), "1");
    const double peak = std::stod(run.Value("peak"));
    const double rms = std::stod(run.Value("rms"));
    // A NaN fails here with a clear message; the comparisons below would only say that it is not
    // greater.
    EXPECT_TRUE(std::isfinite(peak) && std::isfinite(rms)) << Describe(run);
    // The limits only ask that some sound comes out, since the exact samples are up to the
    // installed library.
    EXPECT_GT(peak, 1e-3) << Describe(run);
    EXPECT_GT(rms, 1e-4) << Describe(run);
    WavData output = ReadWav(dir.Path("out.wav"));
    ASSERT_EQ(output.Frames(), 44100u);
    // Checks each sample of the written file as well, not just the figures the tool printed.
    for (const auto& channel : output.samples)
        for (float s : channel)
            ASSERT_TRUE(std::isfinite(s));
}

TEST(Wbhost, PlaysADebianSynthThroughOurEventRecords) {
    const std::string plugin = "/usr/lib/vst/ZynAddSubFX.so";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << plugin << " is not installed (Debian package zynaddsubfx-vst)";
    const std::map<std::string, std::string> env{{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
    ScratchFolder dir;

    // A first run without notes shows that the synth is silent by itself, so sound in the second
    // run must come from the note.
    ToolRun silent = RunTool(kHost, {plugin, "--seconds", "0.5"}, env);
    ASSERT_EQ(silent.status, 0) << Describe(silent);
    EXPECT_EQ(silent.Value("synth"), "yes");
    EXPECT_EQ(silent.Value("peak"), "0") << "no note, no sound";

    // The note reaches the synth only if our MIDI event records read as theirs.
    ToolRun run =
        RunTool(kHost, {plugin, "--note", "60:100:0.5:0.3", "--seconds", "1", "--out", dir.Path("out.wav")}, env);
    ASSERT_EQ(run.status, 0) << Describe(run);
    WavData output = ReadWav(dir.Path("out.wav"));
    ASSERT_EQ(output.channels, 2);
    // The note is due at 0.5 * 44100 = 22050. If nothing sounded, first would be 44100, the length
    // of the output, and the upper limit below would fail.
    auto [first, end] = SoundingRange(output.samples[0]);
    EXPECT_GE(first, 22050u) << "nothing before the note";
    EXPECT_LT(first, 22050u + 512u) << "the note starts within a block of its time";
    EXPECT_GT(std::stod(run.Value("peak")), 1e-3);
}

} // namespace
