/*
 * Checks the wave file recorder through its pure helpers (header, 16-bit conversion, the test for
 * a replaceable file), through whole recordings made on a bench, and through the file names it
 * refuses. Name and format are stored on the module before the first run; the run opens the file
 * and feeds it samples, and closing the module completes it. Tests of recorded sizes and samples
 * therefore read the file after the close. Refusals show as message boxes and a halted engine. The
 * wave reader serves as a second judge of what was written.
 */
#include "modules/players/ug_wave_out.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "types/conversions.h"
#include "modules/players/ug_wave_in.h"
#include "platform/win/named_file.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"
#include "tests/modules_players/kept_recording.h"

using namespace wav_fixture;

namespace {

// Makes an input count as unwired (its source is a container's IO module).
void Unwire(ModuleBench& bench, int pin) {
    // Flags the module behind the pin's first connector, so the pin must have one: front() on an
    // empty list is undefined. With the right input flagged this way the recorder writes one
    // channel instead of two.
    bench.Module().GetPlug(pin)->connectors.front()->from->owner->SetFlag(UGF_CONTAINER_IO);
}

// The arguments after the buffer are channels, bits, rate and frames. 44100 frames of 2 x 2 bytes
// make 176400 bytes of data, and the RIFF size at offset 4 adds the 36 header bytes that follow
// it: 176436.
TEST(WaveOut, HeaderFields) {
    // One second at 44100 Hz, 16-bit stereo.
    BYTE header[ug_wave_out::kHeaderBytes];
    ug_wave_out::BuildHeader(header, 2, 16, 44100, 44100);
    const Bytes h(header, header + 44);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(ReadLe32(h, 4), 176436u);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(ReadLe32(h, 16), 16u);
    EXPECT_EQ(ReadLe16(h, 20), 1);
    EXPECT_EQ(ReadLe16(h, 22), 2);
    EXPECT_EQ(ReadLe32(h, 24), 44100u);
    EXPECT_EQ(ReadLe32(h, 28), 176400u);
    EXPECT_EQ(ReadLe16(h, 32), 4);
    EXPECT_EQ(ReadLe16(h, 34), 16);
    EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
    EXPECT_EQ(ReadLe32(h, 40), 176400u);

    // 32 bits means float, so the format tag is 3 instead of 1. One channel of 4 bytes gives 48000
    // x 4 = 192000 bytes a second, and 10 frames give 40 bytes.
    ug_wave_out::BuildHeader(header, 1, 32, 48000, 10);
    const Bytes f(header, header + 44);
    EXPECT_EQ(ReadLe16(f, 20), 3);
    EXPECT_EQ(ReadLe32(f, 28), 192000u);
    EXPECT_EQ(ReadLe16(f, 32), 4);
    EXPECT_EQ(ReadLe32(f, 40), 40u);

    // Four hours of float stereo: the sizes do not wrap, they stop at the
    // largest the header holds.
    ug_wave_out::BuildHeader(header, 2, 32, 48000, 48000u * 3600u * 4u);
    // 691,200,000 frames of 8 bytes are 5,529,600,000 bytes, more than 32 bits hold. The data size
    // stops 36 below the maximum because the RIFF size is the data size plus 36 and must not wrap
    // either.
    const Bytes big(header, header + 44);
    EXPECT_EQ(ReadLe32(big, 40), 0xFFFFFFFFu - 36u);
    EXPECT_EQ(ReadLe32(big, 4), 0xFFFFFFFFu);
}

// Samples scale by 32768 and clip at 32735 on both sides, which is 0.999 of full scale (32735.2)
// rounded. Halves go to the even neighbour, so 0.5 gives 0 while 1.5 and 2.5 both give 2. NaN has
// no integer value and must become 0.
TEST(WaveOut, SixteenBitSamples) {
    struct Case {
        float x;
        int16_t stored;
    } cases[] = {
        {1.0f, 32735},     {-2.0f, -32735},   {0.999f, 32735},   {0.5f, 16384},       {-0.5f, -16384}, {0.0f, 0},
        {0.5f / 32768, 0}, {1.5f / 32768, 2}, {2.5f / 32768, 2}, {-1.5f / 32768, -2}, {NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ug_wave_out::To16Bit(c.x), c.stored) << c.x;
}

// Holds one recorder at a time. The folder is declared before the bench, so the bench is destroyed
// first and a recorder does not outlive the folder it writes in.
class WaveRecorderTest : public ::testing::Test {
protected:
    // A "Wave Recorder" writing `name` in the format, inputs set by the caller.
    ModuleBench& Recorder(const char* name, const char16_t* format, bool stereo) {
        // Replaces the bench of an earlier call and destroys it, so a reference returned before is
        // dead from here on.
        bench = std::make_unique<ModuleBench>();
        bench->Create<ug_wave_recorder>();
        // Stored values are in place before the first run, so the file is opened with them. A
        // SetValue at a later sample counts as a change while running instead.
        bench->SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path(name)));
        bench->SetStoredValue(ug_wave_recorder::PN_FORMAT, CString(format));
        // The bench gives the right input a source from the start, so a mono recording has to take
        // it away.
        if (!stereo)
            Unwire(*bench, ug_wave_recorder::PN_RIGHT);
        return *bench;
    }
    // Closing the module completes the file, so call this before checking recorded data or sizes.
    void Stop() { bench->Module().Close(); }

    TempFolder folder;
    std::unique_ptr<ModuleBench> bench;
};

// The format is fixed when the file opens, so each case gets a recorder of its own, writing over
// the file of the case before.
TEST_F(WaveRecorderTest, RecordsTheFormatsItWasOpenedWith) {
    struct Case {
        const char* name;
        const char16_t* format;
        bool stereo;
        int channels;
        int bits;
    } cases[] = {
        {"16-bit mono", u"0", false, 1, 16},
        {"16-bit stereo", u"0", true, 2, 16},
        {"float mono", u"1", false, 1, 32},
        {"float stereo", u"1", true, 2, 32},
    };
    for (const Case& c : cases) {
        auto& b = Recorder("rec.wav", c.format, c.stereo);
        // A ramp gives each sample its own value. One step is about 3.3 units at 16 bits, so a
        // sample dropped or moved by one frame shows in the comparison.
        b.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return t * 1e-4f; });
        // Out of range on purpose: 16 bits must clip it to -32735, while float must keep -2 as it
        // is.
        b.SetAudio(ug_wave_recorder::PN_RIGHT, 0, -2.0f);
        // 3001 frames in blocks of 128 leave a last block of 57, so the size check below fails if
        // an incomplete block is lost.
        b.Run(3001, 128);
        Stop();
        const Bytes file = folder.Read("rec.wav");
        const uint32_t frameBytes = static_cast<uint32_t>(c.channels * c.bits / 8);
        ASSERT_EQ(file.size(), 44u + 3001u * frameBytes) << c.name;
        EXPECT_EQ(ReadLe16(file, 22), c.channels) << c.name;
        EXPECT_EQ(ReadLe16(file, 34), c.bits) << c.name;
        EXPECT_EQ(ReadLe32(file, 40), 3001u * frameBytes) << c.name;
        // Includes the first and the last frame. Frame t begins at 44 + t x frameBytes, left
        // before right: in 16-bit stereo frame 1234 is at 44 + 4936 = 4980.
        for (uint32_t t : {0u, 1u, 1234u, 3000u}) {
            const size_t at = 44 + t * frameBytes;
            if (c.bits == 16) {
                EXPECT_EQ(static_cast<int16_t>(ReadLe16(file, at)), ug_wave_out::To16Bit(t * 1e-4f)) << c.name;
                if (c.stereo) {
                    EXPECT_EQ(static_cast<int16_t>(ReadLe16(file, at + 2)), -32735) << c.name;
                }
            } else {
                float v;
                // Copied rather than read through a float pointer, since the bytes belong to a
                // byte vector. The exact comparison holds because float recordings store the input
                // unchanged.
                std::memcpy(&v, file.data() + at, 4);
                EXPECT_EQ(v, t * 1e-4f) << c.name;
                if (c.stereo) {
                    std::memcpy(&v, file.data() + at + 4, 4);
                    EXPECT_EQ(v, -2.0f) << c.name;
                }
            }
        }
        EXPECT_TRUE(b.TakeMessageBoxTexts().empty()) << c.name;
        EXPECT_FALSE(static_cast<ug_wave_out&>(b.Module()).IsFileOpen()) << c.name;
    }
}

// What Open writes before any piece, which is what a host killed at once
// leaves: the header of an empty recording in the format opened, which the
// wave reader takes as a WAV file of that format with no data, and which a
// later recording may replace.
TEST_F(WaveRecorderTest, WhatOpenWritesIsAnEmptyRecordingInItsFormat) {
    const struct {
        const char* name;
        const char16_t* format;
        bool stereo;
        int formatTag;
        int channels;
        int bits;
    } cases[] = {
        {"16-bit mono", u"0", false, 1, 1, 16},
        {"float stereo", u"1", true, 3, 2, 32},
    };
    for (const auto& c : cases) {
        auto& b = Recorder("opened.wav", c.format, c.stereo);
        // Running zero samples opens the module without processing sound, so the file holds what
        // opening wrote and nothing more.
        b.Run(0);
        ASSERT_TRUE(static_cast<ug_wave_out&>(b.Module()).IsFileOpen()) << c.name;
        // Read while the recorder still has the file open: the header must already have reached
        // the file, not wait in a buffer for the close.
        const Bytes file = folder.Read("opened.wav");
        EXPECT_EQ(file.size(), ug_wave_out::kHeaderBytes) << c.name;
        EXPECT_TRUE(ug_wave_out::IsRecording(file.data(), file.size(), file.size())) << c.name;
        CFile opened;
        ASSERT_TRUE(opened.Open(CString::FromUtf8(folder.Path("opened.wav")), CFile::modeRead)) << c.name;
        LoadJob job;
        // Calls the reader's file parser directly, without a player or an engine, so its findings
        // can be checked field by field.
        const auto read = ug_wave_in::ReadData(opened, job, CString(u"opened.wav")).As<ug_wave_in::WaveFileData>();
        EXPECT_FALSE(read->unreadable) << c.name;
        EXPECT_TRUE(read->playable) << c.name;
        EXPECT_TRUE(read->notice.IsEmpty()) << c.name;
        EXPECT_EQ(read->formatTag, c.formatTag) << c.name;
        EXPECT_EQ(read->channels, c.channels) << c.name;
        EXPECT_EQ(read->bitsPerSample, c.bits) << c.name;
        // The bench's own rate, as this test sets none.
        EXPECT_EQ(read->fileRate, 44100.0f) << c.name;
        EXPECT_TRUE(read->data.empty()) << c.name;
        Stop();
        EXPECT_TRUE(b.TakeMessageBoxTexts().empty()) << c.name;
    }
}

// Every format, in host blocks that do not line up with the sub-blocks or
// the 2048-byte pieces, is the recording kept from an earlier build.
TEST_F(WaveRecorderTest, RecordingsAreTheKeptFilesByteForByte) {
    // The host block sizes differ from case to case, but the bytes must not depend on them.
    const struct {
        const char* kept;
        const char16_t* format;
        bool stereo;
        int hostBlock;
    } cases[] = {
        {"wave-recorder-16-mono.wav", u"0", false, 100},
        {"wave-recorder-16-stereo.wav", u"0", true, 333},
        {"wave-recorder-float-mono.wav", u"1", false, 1000},
        {"wave-recorder-float-stereo.wav", u"1", true, 77},
    };
    for (const auto& c : cases) {
        auto& b = Recorder("kept.wav", c.format, c.stereo);
        // The peak of 1.2 is beyond full scale, so the 16-bit files contain clipped samples and
        // the float files values above 1.
        b.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return std::sin(t * 0.013f) * 1.2f; });
        b.SetAudioStream(ug_wave_recorder::PN_RIGHT, 0, [](uint32_t t) { return std::cos(t * 0.007f) * 0.4f; });
        // 2500 frames of 16-bit mono are 5000 bytes: two pieces of 2048 and a rest of 904, which
        // must also be in the file once Stop returns.
        b.Run(2500, c.hostBlock);
        Stop();
        EXPECT_TRUE(kept_recording::IsKept(folder.Path("kept.wav"), c.kept));
        EXPECT_TRUE(b.TakeMessageBoxTexts().empty()) << c.kept;
    }
}

// Recorder and player meet only in the file here, so an error in either one's idea of the format
// shows up.
TEST_F(WaveRecorderTest, ARecordingPlaysBackThroughTheWaveReader) {
    auto& b = Recorder("round.wav", u"0", false);
    b.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return std::sin(t * 0.01f) * 0.5f; });
    b.Run(2000);
    Stop();
    ModuleBench player;
    player.Create<ug_wave_player>();
    player.SetValue(ug_wave_player::PN_FILE_NAME, 0, CString::FromUtf8(folder.Path("round.wav")));
    player.Run(1000);
    EXPECT_TRUE(player.TakeMessageBoxTexts().empty());
    // Output sample n is file frame n + 1, and the player gives half scale, so a sine recorded at
    // 0.5 returns at 0.25. At n = 10 that is sin(0.11) x 0.25, about 0.0274. The tolerance leaves
    // room for 16-bit rounding.
    for (int n = 10; n < 1000; n += 97)
        EXPECT_NEAR(player.Audio(ug_wave_in::PN_LEFT_OUT)[static_cast<size_t>(n)], std::sin((n + 1) * 0.01f) * 0.25f,
                    1e-4f);
}

TEST_F(WaveRecorderTest, TheTimeLimitHaltsTheEngineAndRecordingGoesOn) {
    auto& b = Recorder("limit.wav", u"0", false);
    b.SetStoredValue(ug_wave_recorder::PN_TIME_LIMIT, u"0.01"); // 441 samples
    // The limit is 0.01 x 44100 = 441 samples. After 440 the engine must still run, and the one
    // sample that follows must halt it.
    b.Run(441 - 1);
    EXPECT_FALSE(b.Master().IsHalted());
    b.Run(1);
    EXPECT_TRUE(b.Master().IsHalted());
    // Halting only marks the engine, and the bench can go on running the module. The 440 + 1 + 559
    // = 1000 frames give the 2000 bytes expected below.
    b.Run(559);
    Stop();
    EXPECT_EQ(ReadLe32(folder.Read("limit.wav"), 40), 2000u);
}

// Four changes are made but two messages expected. They have the same text, so the test fixes how
// many changes are reported, not which ones.
TEST_F(WaveRecorderTest, SettingsChangedWhileRunningNeedARestart) {
    auto& b = Recorder("first.wav", u"0", false);
    b.SetValue(ug_wave_recorder::PN_FILE_NAME, 3, CString::FromUtf8(folder.Path("early.wav")));
    b.SetValue(ug_wave_recorder::PN_FILE_NAME, 100, CString::FromUtf8(folder.Path("second.wav")));
    b.SetValue(ug_wave_recorder::PN_FORMAT, 200, int32_t{1});
    b.SetValue(ug_wave_recorder::PN_REPORT_STATS, 300, true);
    b.Run(400);
    const std::string restart = "ug_wave_recorder : For change to take effect, Restart sound";
    EXPECT_EQ(b.TakeMessageBoxTexts(), (std::vector<std::string>{restart, restart}));
    Stop();
    EXPECT_EQ(ReadLe16(folder.Read("first.wav"), 34), 16); // still the first file, 16-bit
    EXPECT_FALSE(std::filesystem::exists(folder.Path("second.wav")));
}

TEST_F(WaveRecorderTest, FailuresAndEmptyNames) {
    // A file that cannot be created: its path is named and the engine halts.
    auto& b = Recorder("no/such/folder/x.wav", u"0", false);
    // The folders in the path do not exist, so the open fails; the recorder has to report that and
    // not create them.
    b.Run(100);
    EXPECT_EQ(b.TakeMessageBoxTexts(),
              std::vector<std::string>{"ug_wave_recorder : File open error : " + folder.Path("no/such/folder/x.wav") +
                                       " (No such file or directory)"});
    EXPECT_TRUE(b.Master().IsHalted());
    Stop();

    // An empty name records nothing and says nothing.
    auto& e = Recorder("", u"0", false);
    // The helper has stored the path of the folder itself, so the name is emptied here, before the
    // first run opens anything.
    e.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString());
    e.Run(3000);
    Stop();
    EXPECT_TRUE(e.TakeMessageBoxTexts().empty());
    EXPECT_FALSE(static_cast<ug_wave_out&>(e.Module()).IsFileOpen());
}

// A recorder's name comes from a project, which users share: it replaces
// only a recording, writes through no link, and a relative name stays in the
// data folder. A plain name and an absolute path of the user's own work.
TEST_F(WaveRecorderTest, ReplacesOnlyRecordingsAndStaysInsideTheDataFolder) {
    namespace fs = std::filesystem;
    // Both paths end in a slash so that file names can be appended directly. They are siblings, so
    // "../outside" leads from one to the other.
    const std::string data = folder.Path("data") + "/";
    const std::string outside = folder.Path("outside") + "/";
    fs::create_directories(data + "takes");
    fs::create_directories(outside);
    const Bytes text = {'k', 'e', 'e', 'p', '\n'};
    folder.Write("outside/notes.txt", text);
    folder.Write("outside/old.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(10))));
    // What a recording killed before the writer's first header leaves: the
    // placeholder, then data.
    BYTE placeholder[ug_wave_out::kHeaderBytes];
    // The header says zero frames although bytes follow it. Such a file must still count as a
    // recording, or a take cut off by a crash could not be recorded over.
    ug_wave_out::BuildHeader(placeholder, 1, 16, 44100, 0);
    Bytes killed(placeholder, placeholder + ug_wave_out::kHeaderBytes);
    killed.resize(killed.size() + 10, 7);
    folder.Write("outside/killed.wav", killed);
    // A disk image: zeros, then data.
    Bytes image(ug_wave_out::kHeaderBytes + 10, 0);
    image.insert(image.end(), {'C', 'D', '0', '0', '1'});
    folder.Write("outside/image.wav", image);
    // Begins with RIFF like a WAV file and differs in the form name at byte 8, so looking at the
    // first four bytes is not enough.
    const Bytes bank = Form("RIFF", "sfbk", {Form("LIST", "INFO", {Chunk("ifil", {2, 0, 1, 0})})});
    folder.Write("outside/bank.sf2", bank);
    // A WAV file outside with a second name inside the data folder.
    const Bytes linked = Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(20)));
    folder.Write("outside/linked.wav", linked);
    // The content is a proper WAV file, which alone would allow replacing it. Only the second name
    // makes the recorder refuse, since writing here would change the file outside.
    fs::create_hard_link(outside + "linked.wav", data + "hard.wav");
    fs::create_symlink(outside + "notes.txt", data + "link.wav");
    // A link in the middle of a path: the file reached through it is an ordinary one, so the
    // folders on the way have to be checked too.
    fs::create_symlink(outside, data + "away");
    // A plain write-only open of a pipe waits for a reader, and none comes here, so the kind of
    // file has to be found out without such an open.
    ASSERT_EQ(::mkfifo((data + "pipe.wav").c_str(), 0600), 0);
    const std::string open = "ug_wave_recorder : File open error : ";
    // The expected paths show how a name is resolved: a relative one goes under the data folder,
    // backslashes become slashes, and ".wav" is added where there is no extension, while
    // "bank.sf2" keeps its own. Messages carry the resolved path.
    struct Case {
        std::string name;
        std::string written;  // the file recorded into; empty: none
        std::string message;  // empty: none
        std::string keptPath; // a file that must be left as it was
        Bytes kept;
    } cases[] = {
        {"take", data + "take.wav", "", "", {}},
        {"takes\\second.wav", data + "takes/second.wav", "", "", {}},
        {outside + "fresh.wav", outside + "fresh.wav", "", "", {}},
        {outside + "old.wav", outside + "old.wav", "", "", {}},
        {outside + "killed.wav", outside + "killed.wav", "", "", {}},
        {outside + "image.wav", "", open + outside + "image.wav (is not a recording, so it is not replaced)",
         outside + "image.wav", image},
        {outside + "bank.sf2", "", open + outside + "bank.sf2 (is not a recording, so it is not replaced)",
         outside + "bank.sf2", bank},
        {"hard.wav", "",
         open + data + "hard.wav (has another name (a hard link), which a recording never writes through)",
         outside + "linked.wav", linked},
        {"../outside/escape.wav", "", open + data + "../outside/escape.wav (leaves the data folder)", "", {}},
        {"takes/../../outside/escape",
         "",
         open + data + "takes/../../outside/escape.wav (leaves the data folder)",
         "",
         {}},
        {"C:\\Music\\take.wav",
         "",
         open + "C:/Music/take.wav (names a drive, which this system does not have)",
         "",
         {}},
        {outside + "notes.txt", "", open + outside + "notes.txt (is not a recording, so it is not replaced)",
         outside + "notes.txt", text},
        {"link.wav", "", open + data + "link.wav (is a link, which a recording never writes through)",
         outside + "notes.txt", text},
        {"away/notes.txt", "", open + data + "away/notes.txt (is a link, which a recording never writes through)",
         outside + "notes.txt", text},
        {"pipe.wav", "", open + data + "pipe.wav (is not a regular file)", "", {}},
        {outside.substr(0, outside.size() - 1),
         "",
         open + outside.substr(0, outside.size() - 1) + ".wav (is a folder)",
         "",
         {}},
    };
    for (const Case& c : cases) {
        // Built by hand because the fixture's helper puts the temporary folder before the name,
        // and here the name must arrive exactly as a project holds it. The data folder is set
        // before the run that resolves the name.
        bench = std::make_unique<ModuleBench>();
        bench->Application().dataFolder = CString::FromUtf8(data);
        bench->Create<ug_wave_recorder>();
        bench->SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(c.name));
        Unwire(*bench, ug_wave_recorder::PN_RIGHT);
        bench->SetAudio(ug_wave_recorder::PN_LEFT, 0, 0.5f);
        bench->Run(100);
        Stop();
        const auto boxes = bench->TakeMessageBoxTexts();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty()) << c.name << ": " << (boxes.empty() ? "" : boxes[0]);
            std::ifstream in(c.written, std::ios::binary);
            const Bytes file(std::istreambuf_iterator<char>(in), {});
            // 100 frames of 16-bit mono are 200 bytes after the header. A file that existed before
            // was therefore replaced, not appended to.
            EXPECT_EQ(file.size(), ug_wave_out::kHeaderBytes + 200u) << c.name;
        } else {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message}) << c.name;
            EXPECT_TRUE(bench->Master().IsHalted()) << c.name;
        }
        // For the link cases this is the file the link leads to, which would show a write made
        // through it.
        if (!c.keptPath.empty()) {
            std::ifstream in(c.keptPath, std::ios::binary);
            EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), c.kept) << c.name;
        }
    }
    // Both names with ".." in them lead to this file, one of them by way of "takes".
    EXPECT_FALSE(fs::exists(outside + "escape.wav"));
    // The last case names an existing folder without an extension. Adding ".wav" gives a free name
    // beside it, and no file may appear there either.
    EXPECT_FALSE(fs::exists(folder.Path("outside.wav")));
    // The link itself must survive as well, not be replaced by a regular file of the same name.
    EXPECT_TRUE(fs::is_symlink(data + "link.wav"));
}

// What a recorder may replace, from the file's first bytes: a WAV file
// (ours, finished or not, or another program's) or an empty file; never a
// RIFF file of another form, a file that only begins as a recording does, a
// file of zeros and data, or a piece too short to say.
TEST(WaveOut, OnlyAWavFileOrAnEmptyOneIsARecording) {
    BYTE header[ug_wave_out::kHeaderBytes];
    ug_wave_out::BuildHeader(header, 2, 16, 44100, 0);
    const Bytes placeholder(header, header + ug_wave_out::kHeaderBytes);
    Bytes ours = placeholder;
    ours.resize(ours.size() + 400, 3);
    // With 44 zeros the blank part is exactly as long as a header, so a blank header must not pass
    // for an unfinished recording.
    const auto zerosThen = [](size_t zeros) {
        Bytes b(zeros, 0);
        b.insert(b.end(), {'C', 'D', '0', '0', '1', 1, 0});
        return b;
    };
    const Bytes sfbk = Form("RIFF", "sfbk", {Form("LIST", "INFO", {Chunk("ifil", {2, 0, 1, 0})})});
    const Bytes avi = Form("RIFF", "AVI ", {Form("LIST", "hdrl", {Chunk("avih", Bytes(56, 0))})});
    const Bytes rmid = Form("RIFF", "RMID", {Chunk("data", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96})});
    // Contains both RIFF and WAVE, but bytes 8 to 11, where the form name belongs, read "es: ".
    const std::string text = "RIFF notes: the WAVE form is what a recording writes\n";
    const struct {
        const char* name;
        Bytes bytes;
        bool recording;
    } cases[] = {
        {"empty", {}, true},
        {"our placeholder alone", placeholder, true},
        {"our recording", ours, true},
        {"another program's WAV", Wav(Fmt(3, 1, 48000, 32), Bytes(64, 1)), true},
        {"a SoundFont bank", sfbk, false},
        {"a video", avi, false},
        {"a RIFF MIDI file", rmid, false},
        {"44 zeros, then data", zerosThen(44), false},
        {"32 KB of zeros, then data (an ISO image)", zerosThen(32768), false},
        {"text that begins with RIFF", Bytes(text.begin(), text.end()), false},
        {"RIFF alone", {'R', 'I', 'F', 'F'}, false},
        {"cut short before the form", Bytes(placeholder.begin(), placeholder.begin() + 11), false},
        {"a zero byte", {0}, false},
    };
    for (const auto& c : cases) {
        // Passes the start of the file and its full size separately, so an empty file can be told
        // from a piece that is merely short. For the empty case there are no bytes to read, and
        // the data pointer may be null.
        const size_t head = std::min<size_t>(c.bytes.size(), kRecordingHeadBytes);
        EXPECT_EQ(ug_wave_out::IsRecording(c.bytes.data(), head, c.bytes.size()), c.recording) << c.name;
    }
}

// One file, one recording: a second recorder naming a file that a recording
// is writing is refused with a message and leaves it whole; once the first
// recording ends, the name may be recorded again.
TEST_F(WaveRecorderTest, ASecondRecorderOfTheSameFileIsRefused) {
    auto& first = Recorder("take.wav", u"0", false);
    first.SetAudio(ug_wave_recorder::PN_LEFT, 0, 0.25f);
    first.Run(1000);
    // A bench of its own, since the fixture's helper would destroy the first recorder and so end
    // the recording that has to be running.
    ModuleBench second;
    second.Create<ug_wave_recorder>();
    second.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path("take.wav")));
    second.Module().GetPlug(ug_wave_recorder::PN_RIGHT)->connectors.front()->from->owner->SetFlag(UGF_CONTAINER_IO);
    second.SetAudio(ug_wave_recorder::PN_LEFT, 0, -0.5f);
    second.Run(500);
    // Closing the refused recorder must not touch the file or end the first one's hold on it; the
    // first goes on writing after this.
    second.Module().Close();
    EXPECT_EQ(second.TakeMessageBoxTexts(),
              std::vector<std::string>{"ug_wave_recorder : File open error : " + folder.Path("take.wav") +
                                       " (is being written by another recording, so it is not replaced)"});
    EXPECT_TRUE(second.Master().IsHalted());
    first.Run(1000);
    Stop();
    EXPECT_TRUE(first.TakeMessageBoxTexts().empty());
    const Bytes take = folder.Read("take.wav");
    ASSERT_EQ(take.size(), 44u + 2000u * 2);
    EXPECT_EQ(ReadLe32(take, 40), 2000u * 2);
    // Every stored sample must be 0.25 x 32768 = 8192. One from the refused recorder would be
    // -16384.
    for (size_t at = 44; at < take.size(); at += 2)
        ASSERT_EQ(static_cast<int16_t>(ReadLe16(take, at)), ug_wave_out::To16Bit(0.25f)) << at;

    // The first recording is over: the name is free.
    auto& third = Recorder("take.wav", u"0", false);
    third.SetAudio(ug_wave_recorder::PN_LEFT, 0, -0.5f);
    third.Run(300);
    Stop();
    EXPECT_TRUE(third.TakeMessageBoxTexts().empty());
    // The count is the new take's own 600 bytes, with nothing left of the earlier 4000.
    EXPECT_EQ(ReadLe32(folder.Read("take.wav"), 40), 300u * 2);
}

TEST(WaveOut, AudioOutModesAndStatistics) {
    TempFolder folder;
    // Pins in their stored order.
    {
        ModuleBench bench;
        bench.Create<ug_wave_out>();
        const char16_t* names[] = {u"Left (Mono)", u"Right",         u"File Name",    u"Mode",
                                   u"Sample Time", u"Play Wavefile", u"Report Stats", u"Format"};
        // Projects store pins by position, so a changed index would connect old values to the
        // wrong pin.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(bench.Pin(names[i]), i);
    }
    // "No Audio" with "Report Stats": the statistics, no file.
    {
        ModuleBench bench;
        bench.Create<ug_wave_out>();
        bench.SetStoredValue(ug_wave_out::PN_MODE, u"2");
        bench.SetStoredValue(ug_wave_out::PN_REPORT_STATS, u"1");
        bench.SetStoredValue(ug_wave_out::PN_FILE_NAME, CString::FromUtf8(folder.Path("none.wav")));
        bench.Run(44100);
        EXPECT_FALSE(bench.Master().IsHalted());
        // Brings the total to 4 seconds, the limit when none is set; the check after the first
        // second shows that the halt does not come early.
        bench.Run(44100 * 3);
        EXPECT_TRUE(bench.Master().IsHalted()); // after the default 4 seconds
        bench.Module().Close();
        const auto boxes = bench.TakeMessageBoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with position 0 tests for a prefix. The time taken and the efficiency vary from
        // run to run, so only the fixed wording around them is compared.
        EXPECT_EQ(boxes[0].rfind("ug_wave_out : 4.0 seconds of sound rendered in ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(" s.  Efficiency = "), std::string::npos);
        EXPECT_EQ(boxes[0].back(), '\n');
        EXPECT_FALSE(std::filesystem::exists(folder.Path("none.wav")));
    }
    // "Speaker" (the default): nothing is written and nothing halts.
    {
        ModuleBench bench;
        auto& out = bench.Create<ug_wave_out>();
        bench.SetStoredValue(ug_wave_out::PN_FILE_NAME, CString::FromUtf8(folder.Path("speaker.wav")));
        // Five seconds is past the default limit of four, which shows that the limit does not act
        // in this mode.
        bench.Run(44100 * 5, 1024);
        bench.Module().Close();
        EXPECT_EQ(out.Channels(), 2);
        EXPECT_FALSE(bench.Master().IsHalted());
        EXPECT_FALSE(std::filesystem::exists(folder.Path("speaker.wav")));
        // Counted from the samples run, 220500 / 44100, not from a clock, so the exact comparison
        // holds.
        EXPECT_EQ(out.GetElapsedSeconds(), 5.0);
        // The engine is running at this point, so the call has to halt it.
        out.StartStop();
        EXPECT_TRUE(bench.Master().IsHalted());
    }
}

} // namespace
