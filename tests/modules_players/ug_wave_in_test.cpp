#include "modules/players/ug_wave_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "types/conversions.h"
#include "testing/loop_seams.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"

using namespace wav_fixture;

namespace {

class WaveInTest : public ::testing::Test {
protected:
    // A "Wave Player" on the file (gate at its default of 10 V unless set).
    ug_wave_in& Player(ModuleBench& bench, const Bytes& file) {
        auto& player = bench.Create<ug_wave_player>();
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 0, CString::FromUtf8(folder.Write("test.wav", file)));
        return player;
    }
    TempFolder folder;
};

const char* const kNotValid = "This is not a valid WAVE file format";
const char* const kNot16 = "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo.";
const char* const kNotPcm = "This WAVE file format is not supported.  Convert it to PCM or Float.";

TEST_F(WaveInTest, FormatsAcceptedAndRefused) {
    const Bytes pcm = Pcm16(Ramp(64));
    Bytes truncated = Wav(Fmt(1, 1, 44100, 16), pcm);
    truncated.resize(truncated.size() - 28);
    struct Case {
        const char* name;
        Bytes file;
        std::string message; // empty: loads
        int channels;
        uint32_t dataSize;
        bool loadsToo = false; // the message says how it loads
    } cases[] = {
        {"16-bit mono", Wav(Fmt(1, 1, 44100, 16), pcm), "", 1, 128},
        {"16-bit stereo", Wav(Fmt(1, 2, 44100, 16), pcm), "", 2, 128},
        {"8-bit", Wav(Fmt(1, 1, 22050, 8), Bytes(33, 0x80)), "", 1, 33},
        {"float", Wav(Fmt(3, 2, 48000, 32), Float32({0.5f, -0.5f})), "", 2, 8},
        {"odd chunk before the data", Wav(Fmt(1, 1, 44100, 16), pcm, {Chunk("junk", Bytes(5, 1))}), "", 1, 128},
        {"list before the format",
         Form("RIFF", "WAVE",
              {Form("LIST", "INFO", {Chunk("INAM", Bytes(3, 'a'))}), Fmt(1, 1, 44100, 16), Chunk("data", pcm)}),
         "", 1, 128},
        {"data cut short: only what the file holds, and said", truncated,
         "NAME is cut short: it plays as far as its data reaches", 1, 100, true},
        {"24-bit", Wav(Fmt(1, 1, 44100, 24), pcm), kNot16, 0, 0},
        {"32-bit integer", Wav(Fmt(1, 1, 44100, 32), pcm), kNot16, 0, 0},
        {"3 channels", Wav(Fmt(1, 3, 44100, 16), pcm), "Multichannel WAVE file format is not supported", 0, 0},
        {"no channels", Wav(Fmt(1, 0, 44100, 16), pcm), kNotValid, 0, 0},
        {"compressed", Wav(Fmt(2, 1, 44100, 4), pcm), kNotPcm, 0, 0},
        {"64-bit float", Wav(Fmt(3, 1, 44100, 64), pcm), kNotPcm, 0, 0},
        {"16-bit float", Wav(Fmt(3, 1, 44100, 16), pcm), kNotPcm, 0, 0},
        {"another form", Form("RIFF", "AVI ", {Fmt(1, 1, 44100, 16), Chunk("data", pcm)}), kNotValid, 0, 0},
        {"no format", Form("RIFF", "WAVE", {Chunk("data", pcm)}), kNotValid, 0, 0},
        {"no data", Form("RIFF", "WAVE", {Fmt(1, 1, 44100, 16)}), kNotValid, 0, 0},
        {"short format", Wav(Fmt(1, 1, 44100, 16, 14), pcm), kNotValid, 0, 0},
        {"format inside a list",
         Form("RIFF", "WAVE", {Form("LIST", "INFO", {Fmt(1, 1, 44100, 16)}), Chunk("data", pcm)}), kNotValid, 0, 0},
        {"not RIFF", Bytes(100, 'x'), "Can't open: NAME. Check: filename is correct, check it's a WAVE file", 0, 0},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        auto& player = bench.Create<ug_wave_player>();
        const std::string path = folder.Write("case.wav", c.file);
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 0, CString::FromUtf8(path));
        bench.Run(64);
        std::string message = c.message;
        if (auto at = message.find("NAME"); at != std::string::npos)
            message.replace(at, 4, path);
        const auto boxes = bench.TakeMessageBoxTexts();
        if (message.empty() || c.loadsToo) {
            if (message.empty())
                EXPECT_TRUE(boxes.empty()) << c.name;
            else
                EXPECT_EQ(boxes, std::vector<std::string>{"ug_wave_player : " + message}) << c.name;
            EXPECT_TRUE(player.IsFileOpen()) << c.name;
            EXPECT_EQ(player.Channels(), c.channels) << c.name;
            EXPECT_EQ(player.DataSize(), c.dataSize) << c.name;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0], "ug_wave_player : " + message) << c.name;
            EXPECT_FALSE(player.IsFileOpen()) << c.name;
            // Nothing plays, and the outputs have stopped.
            for (float v : bench.Audio(ug_wave_in::PN_LEFT_OUT))
                EXPECT_EQ(v, 0.0f) << c.name;
            EXPECT_EQ(bench.States(ug_wave_in::PN_LEFT_OUT).back().second, ST_STATIC) << c.name;
        }
    }
}

TEST_F(WaveInTest, AMissingFileIsReportedAndAnEmptyNameLoadsNothing) {
    ModuleBench bench;
    auto& player = bench.Create<ug_wave_player>();
    const std::string missing = folder.Path("missing.wav");
    bench.SetValue(ug_wave_player::PN_FILE_NAME, 0, CString::FromUtf8(missing));
    bench.SetValue(ug_wave_player::PN_FILE_NAME, 500, CString());
    bench.Run(1000);
    const auto boxes = bench.TakeMessageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ug_wave_player : Can't open: " + missing +
                            " (No such file or directory). Check: filename is correct, check it's a WAVE file");
    EXPECT_FALSE(player.IsFileOpen());
    EXPECT_TRUE(player.LoadedName().IsEmpty());
}

TEST_F(WaveInTest, PlaysAtTheFilesOwnSpeedAtHalfScale) {
    // At 5 V and equal rates each output sample is the next file sample,
    // a full-scale sample giving 0.5 (5 V).
    EXPECT_EQ(ug_wave_in::PitchIncrement(0.5f, 44100.0f, 44100.0f) >> 20, 16);
    ModuleBench bench;
    Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(1000))));
    bench.Run(900, 100);
    const auto& left = bench.Audio(ug_wave_in::PN_LEFT_OUT);
    const auto& right = bench.Audio(ug_wave_in::PN_RIGHT_OUT);
    for (int n = 0; n < 900; n += 37) {
        const float expected = (n + 1) * 8 / 32768.0f * 0.5f;
        EXPECT_NEAR(left[static_cast<size_t>(n)], expected, 2e-5f) << n;
        EXPECT_EQ(left[static_cast<size_t>(n)], right[static_cast<size_t>(n)]) << n;
    }
    const auto states = bench.States(ug_wave_in::PN_LEFT_OUT);
    ASSERT_GE(states.size(), 1u);
    EXPECT_EQ(states[0], std::make_pair(0u, ST_RUN));
}

TEST_F(WaveInTest, SampleConversionsAndChannels) {
    struct Case {
        const char* name;
        Bytes file;
        float left;
        float right;
    } cases[] = {
        {"8-bit 0x80", Wav(Fmt(1, 1, 44100, 8), Bytes(200, 0x80)), 0.0f, 0.0f},
        {"8-bit 0xFF", Wav(Fmt(1, 1, 44100, 8), Bytes(200, 0xFF)), 0.49609375f / 2, 0.49609375f / 2},
        {"8-bit 0x00", Wav(Fmt(1, 1, 44100, 8), Bytes(200, 0x00)), -0.25f, -0.25f},
        {"16-bit stereo", Wav(Fmt(1, 2, 44100, 16), Pcm16([] {
                                  std::vector<int16_t> s;
                                  for (int i = 0; i < 100; ++i) {
                                      s.push_back(16384);
                                      s.push_back(-8192);
                                  }
                                  return s;
                              }())),
         0.25f, -0.125f},
        {"float stereo", Wav(Fmt(3, 2, 44100, 32), Float32([] {
                                 std::vector<float> s;
                                 for (int i = 0; i < 100; ++i) {
                                     s.push_back(0.8f);
                                     s.push_back(-0.2f);
                                 }
                                 return s;
                             }())),
         0.4f, -0.1f},
        // Float samples that are not finite play as 0.
        {"float not finite", Wav(Fmt(3, 2, 44100, 32), Float32([] {
                                     std::vector<float> s;
                                     for (int i = 0; i < 100; ++i) {
                                         s.push_back(std::numeric_limits<float>::quiet_NaN());
                                         s.push_back((i % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity());
                                     }
                                     return s;
                                 }())),
         0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        Player(bench, c.file);
        bench.Run(64);
        EXPECT_NEAR(bench.Audio(ug_wave_in::PN_LEFT_OUT)[40], c.left, 1e-5f) << c.name;
        EXPECT_NEAR(bench.Audio(ug_wave_in::PN_RIGHT_OUT)[40], c.right, 1e-5f) << c.name;
    }
}

// A static gate from the start plays the file once, and the outputs stop
// where its sound ends: at the first sample whose interpolation (3 frames
// back from the read position) reads only the silence after the data, not
// at the refill that finds the data consumed a buffer later (the voice of a
// short file would stream silence for up to 4084 samples, kept from the
// next note). At the file's own speed data frame f sounds at sample f - 1,
// so the last of n frames at n - 2, and the stop comes at n + 2, the
// interpolation's tail sounding up to there.
TEST_F(WaveInTest, PlaysOnceThenStopsWhereTheDataEnds) {
    // 301 samples of a stereo file: the last frame has its left sample only,
    // and sounds.
    std::vector<int16_t> cutFrame = Ramp(301);
    struct Case {
        const char* name;
        Bytes file;
        float pitch;
        int stop; // -1: not worked out here
    } cases[] = {
        {"mono", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(500))), 0.5f, 502},
        {"stereo", Wav(Fmt(1, 2, 44100, 16), Pcm16(Ramp(600))), 0.5f, 302},
        {"a frame cut short", Wav(Fmt(1, 2, 44100, 16), Pcm16(cutFrame)), 0.5f, 153},
        {"the data ends in a later buffer", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(20000, 1))), 0.5f, 20002},
        {"a fifth up", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(500))), 0.55f, -1},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        Player(bench, c.file);
        bench.SetAudio(ug_wave_player::PN_PITCH, 0, c.pitch);
        bench.Run(24000, 256);
        const auto states = bench.States(ug_wave_in::PN_LEFT_OUT);
        // (The static report of the opening is replaced by the start at the
        // same time.)
        ASSERT_EQ(states.size(), 2u) << c.name;
        EXPECT_EQ(states[0], std::make_pair(0u, ST_RUN)) << c.name;
        EXPECT_EQ(states[1].second, ST_STATIC) << c.name;
        const auto stop = static_cast<int>(states[1].first);
        const auto& left = bench.Audio(ug_wave_in::PN_LEFT_OUT);
        const auto& right = bench.Audio(ug_wave_in::PN_RIGHT_OUT);
        int lastSound = -1;
        for (int n = 0; n < static_cast<int>(left.size()); ++n)
            if (left[static_cast<size_t>(n)] != 0.0f || right[static_cast<size_t>(n)] != 0.0f)
                lastSound = n;
        // The interpolation's tail sounds up to the stop, and nothing after it.
        EXPECT_EQ(lastSound + 1, stop) << c.name;
        if (c.stop >= 0) {
            EXPECT_EQ(stop, c.stop) << c.name;
        }
        EXPECT_TRUE(bench.IsAsleep()) << c.name;
    }
}

TEST_F(WaveInTest, ATruncatedFileEndsWhereItsDataEnds) {
    Bytes file = Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(20000, 1)));
    file.resize(44 + 2 * 300); // 300 samples left of 20000
    ModuleBench bench;
    auto& player = Player(bench, file);
    bench.Run(10000, 512);
    EXPECT_EQ(player.DataSize(), 600u);
    const auto states = bench.States(ug_wave_in::PN_LEFT_OUT);
    EXPECT_EQ(states.back().second, ST_STATIC);
    EXPECT_LT(states.back().first, 4200u);
}

TEST_F(WaveInTest, SamplerLoopRepeatsWhileTheGateIsHigh) {
    // Frames 100 to 199 repeat (the loop end is exclusive) while the gate is
    // high; after the fall, playback runs on to the end of the data from the
    // next refill.
    const Bytes file = Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(3000)), {Smpl(100, 200)});
    ModuleBench bench;
    auto& player = Player(bench, file);
    bench.SetAudio(ug_wave_player::PN_GATE, 0, 1.0f);
    bench.SetAudio(ug_wave_player::PN_GATE, 9000, 0.0f);
    bench.Run(20000, 500);
    EXPECT_EQ(player.LoopStart(), 200);
    EXPECT_EQ(player.LoopEnd(), 400);
    const auto& left = bench.Audio(ug_wave_in::PN_LEFT_OUT);
    auto frameAt = [&](size_t n) { return static_cast<int>(std::lround(left[n] * 2 * 32768 / 8)); };
    for (size_t n = 0; n < 9000; n += 13) {
        const size_t frame = n + 1;
        const int expected = frame < 200 ? static_cast<int>(frame) : 100 + static_cast<int>((frame - 200) % 100);
        ASSERT_EQ(frameAt(n), expected) << n;
    }
    // After the fall, frames beyond the loop end appear, then the data ends.
    int highest = 0;
    for (size_t n = 9000; n < 20000; ++n)
        highest = std::max(highest, frameAt(n));
    EXPECT_EQ(highest, 2999);
    EXPECT_EQ(bench.States(ug_wave_in::PN_LEFT_OUT).back().second, ST_STATIC);
}

TEST_F(WaveInTest, SamplerLoopWrapsWithoutAClick) {
    // A sine of 40-frame period looped over 20 periods, the frames after the
    // loop end far from its start: played a semitone up (every read between
    // frames), the wraps are as smooth as the first pass.
    std::vector<int16_t> frames;
    for (int j = 0; j < 1000; ++j)
        frames.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(0.15707963267948966 * j))));
    frames.insert(frames.end(), 1000, int16_t{-30000});
    ModuleBench bench;
    Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(frames), {Smpl(200, 1000)}));
    bench.SetAudio(ug_wave_player::PN_PITCH, 0, 0.5f + 1.0f / 120.0f);
    bench.SetAudio(ug_wave_player::PN_GATE, 0, 1.0f);
    bench.Run(20000, 500);
    const auto& left = bench.Audio(ug_wave_in::PN_LEFT_OUT);
    const double firstPass = loop_seams::LargestSecondDifference(left, 100, 700);
    ASSERT_GT(firstPass, 0.001);
    EXPECT_LT(loop_seams::LargestSecondDifference(left, 700, 20000), 1.5 * firstPass);
}

TEST_F(WaveInTest, LoopsThatDoNotLoop) {
    struct Case {
        const char* name;
        Bytes smpl;
        int64_t start;
        int64_t end;
    } cases[] = {
        {"end at the data size", Smpl(10, 300), 20, 600},
        {"end beyond the data", Smpl(10, 301), 0, 620},
        {"start beyond the data", Smpl(400, 200), 0, 620},
        {"short record ignored", Smpl(10, 20, 59), 0, 620},
        // Neither an empty loop nor one that ends before it starts may hold
        // the player at its end.
        {"empty loop", Smpl(100, 100), 200, 200},
        {"end before start", Smpl(150, 120), 300, 240},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        auto& player = Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(300)), {c.smpl}));
        bench.SetAudio(ug_wave_player::PN_GATE, 0, 1.0f);
        bench.Run(6000, 500);
        EXPECT_EQ(player.LoopStart(), c.start) << c.name;
        EXPECT_EQ(player.LoopEnd(), c.end) << c.name;
        // Played once and stopped.
        EXPECT_EQ(bench.States(ug_wave_in::PN_LEFT_OUT).back().second, ST_STATIC) << c.name;
        EXPECT_EQ(bench.Audio(ug_wave_in::PN_LEFT_OUT)[5000], 0.0f) << c.name;
    }
}

TEST_F(WaveInTest, EachGateRiseRestartsFromTheStart) {
    ModuleBench bench;
    Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(3000))));
    bench.SetAudio(ug_wave_player::PN_GATE, 0, 1.0f);
    bench.SetAudio(ug_wave_player::PN_GATE, 1000, 0.0f);
    bench.SetAudio(ug_wave_player::PN_GATE, 1500, 1.0f);
    bench.Run(2000, 128);
    const auto& left = bench.Audio(ug_wave_in::PN_LEFT_OUT);
    EXPECT_NEAR(left[1499], 1500 * 8 / 65536.0f, 1e-4f); // runs on while the gate is low
    EXPECT_NEAR(left[1500], 1 * 8 / 65536.0f, 1e-4f);
    EXPECT_NEAR(left[1600], 101 * 8 / 65536.0f, 1e-4f);
}

TEST_F(WaveInTest, PitchShiftSetsTheSpeed) {
    struct Case {
        const char* name;
        float pitch;
        int framesPerSample;
    } cases[] = {{"one octave up", 0.6f, 2}, {"two octaves up", 0.7f, 4}, {"12 V and up stand still", 1.2f, 0}};
    for (const Case& c : cases) {
        ModuleBench bench;
        Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(3000))));
        bench.SetAudio(ug_wave_player::PN_PITCH, 0, c.pitch);
        bench.Run(300);
        const float expected = static_cast<float>(c.framesPerSample * 201) * 8 / 65536.0f;
        EXPECT_NEAR(bench.Audio(ug_wave_in::PN_LEFT_OUT)[200], expected, 2e-4f) << c.name;
    }
    // A streaming pitch changes the speed sample by sample.
    ModuleBench bench;
    Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(3000))));
    bench.SetAudioStream(ug_wave_player::PN_PITCH, 0, [](uint32_t t) { return t < 100 ? 0.5f : 0.6f; });
    bench.Run(300);
    EXPECT_NEAR(bench.Audio(ug_wave_in::PN_LEFT_OUT)[199], (100 + 2 * 100) * 8 / 65536.0f, 2e-4f);
    // The file's own rate counts too.
    EXPECT_EQ(ug_wave_in::PitchIncrement(0.5f, 44100.0f, 22050.0f) >> 20, 8);
}

TEST_F(WaveInTest, TheSameNameAgainDoesNotReload) {
    ModuleBench bench;
    auto& player = Player(bench, Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(3000))));
    bench.Run(100);
    ASSERT_TRUE(player.IsFileOpen());
    std::filesystem::remove(folder.Path("test.wav"));
    bench.SetValue(ug_wave_player::PN_FILE_NAME, 200, CString::FromUtf8(folder.Path("test.wav")));
    bench.SetAudio(ug_wave_player::PN_GATE, 300, 0.0f);
    bench.SetAudio(ug_wave_player::PN_GATE, 400, 1.0f);
    bench.Run(500);
    EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    EXPECT_TRUE(player.IsFileOpen());
    EXPECT_NEAR(bench.Audio(ug_wave_in::PN_LEFT_OUT)[450], 51 * 8 / 65536.0f, 1e-4f);
}

TEST_F(WaveInTest, AudioInPinsAndItsSoundcardMode) {
    ModuleBench bench;
    bench.Create<ug_wave_in>();
    EXPECT_EQ(bench.Pin(u"Gate"), 0);
    EXPECT_EQ(bench.Pin(u"Pitch Shift"), 1);
    EXPECT_EQ(bench.Pin(u"Left Out"), 2);
    EXPECT_EQ(bench.Pin(u"Right Out"), 3);
    EXPECT_EQ(bench.Pin(u"File Name"), 4);
    EXPECT_EQ(bench.Pin(u"Mode"), 5);
    // "Mode" is 1 ("Soundcard In") by default: no live input, the outputs
    // stream silence and the file is not read.
    bench.SetValue(ug_wave_in::PN_FILE_NAME, 0,
                   CString::FromUtf8(folder.Write("s.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(100))))));
    bench.SetValue(ug_wave_in::PN_MODE, 300, int32_t{0});
    bench.Run(400);
    EXPECT_EQ(bench.States(ug_wave_in::PN_LEFT_OUT), (std::vector<std::pair<uint32_t, state_type>>{{0, ST_RUN}}));
    EXPECT_EQ(bench.Audio(ug_wave_in::PN_LEFT_OUT)[100], 0.0f);
    EXPECT_EQ(bench.TakeMessageBoxTexts(),
              std::vector<std::string>{"ug_wave_in : For change to take effect, Restart sound"});
}

// A file named while the engine runs and read on the loader thread: the file
// playing plays on until the new one starts, in a host that never says how
// it renders (the bench's) 0.1 s, 0.95 s and 5 blocks of 64 after the change
// (FileStartRule: sample 47625), stops there, and both outputs say
// so at that very sample (a voice counts as silent from then on, and may be
// given to another note), not only when a later note plays the new file.
TEST_F(WaveInTest, AChangedFileStopsTheOutputsAtTheNewFilesStartSample) {
    constexpr uint32_t kChange = 1000;
    constexpr uint32_t kTake = 47625;
    ModuleBench bench;
    bench.Application().backgroundFileLoads = true;
    bench.Create<ug_wave_player>();
    bench.SetStoredValue(ug_wave_player::PN_FILE_NAME,
                         CString::FromUtf8(folder.Write("long.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(60000))))));
    bench.SetValue(ug_wave_player::PN_FILE_NAME, kChange,
                   CString::FromUtf8(folder.Write("next.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(Ramp(100))))));
    bench.Run(52000, 64);
    for (int pin : {ug_wave_in::PN_LEFT_OUT, ug_wave_in::PN_RIGHT_OUT}) {
        const auto states = bench.States(pin);
        ASSERT_GE(states.size(), 2u) << pin;
        EXPECT_EQ(states[0], std::make_pair(0u, ST_RUN)) << pin;
        EXPECT_EQ(states[1], std::make_pair(kTake, ST_STATIC)) << pin;
    }
    const auto& left = bench.Audio(ug_wave_in::PN_LEFT_OUT);
    EXPECT_NE(left[kTake - 1], 0.0f);
    EXPECT_EQ(left[kTake], 0.0f);
}

} // namespace
