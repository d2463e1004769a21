// A recording's writer under load: one thread hands numbered pieces of
// varying sizes to a ring much smaller than the recording while the writer
// thread drains it and rewrites the header; the file holds exactly the
// pieces that were taken, in order, after a header that counts them. And the
// recorders on the engine with their writers, the disk held for a while.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/recording_writer.h"
#include "modules/players/ug_midi_recorder.h"
#include "modules/players/ug_wave_out.h"
#include "tests/modules_players/full_disk.h"
#include "tests/modules_players/held_disk.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"
#include "platform/classlib/cfile.h"

namespace {

TEST(RecordingWriterStress, TheFileHoldsEveryPieceTakenInOrder) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wb_recording_writer_" + std::to_string(::getpid()))).string();
    auto file = std::make_unique<CFile>();
    ASSERT_TRUE(file->Open(CString::FromUtf8(path), CFile::modeCreate | CFile::modeReadWrite));
    const uint8_t placeholder[8] = {};
    file->Write(placeholder, sizeof placeholder);
    RecordingWriter writer(
        std::move(file), 4096,
        [](uint64_t dataBytes) {
            std::vector<uint8_t> header(8);
            for (int i = 0; i < 8; ++i)
                header[static_cast<size_t>(i)] = static_cast<uint8_t>(dataBytes >> (8 * i));
            return header;
        },
        [](const uint8_t*, size_t count) {
            return RecordingWriter::WholeUnits{count, count};
        });
    std::vector<uint8_t> expected;
    int taken = 0;
    int refused = 0;
    std::thread audio([&] {
        uint8_t piece[300];
        for (int n = 0; n < 20000; ++n) {
            const int size = 1 + n % 300;
            for (int i = 0; i < size; ++i)
                piece[i] = static_cast<uint8_t>(n + i);
            if (writer.Write(piece, size)) {
                expected.insert(expected.end(), piece, piece + size);
                ++taken;
            } else {
                ++refused;
            }
            if (n % 64 == 0)
                std::this_thread::yield();
        }
    });
    audio.join();
    EXPECT_TRUE(writer.Finish());
    EXPECT_FALSE(writer.Failed());
    EXPECT_GT(taken, 0);
    EXPECT_EQ(writer.DataBytes(), expected.size());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_EQ(bytes.size(), 8 + expected.size()) << refused << " pieces refused";
    uint64_t counted = 0;
    for (int i = 0; i < 8; ++i)
        counted |= static_cast<uint64_t>(bytes[static_cast<size_t>(i)]) << (8 * i);
    EXPECT_EQ(counted, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 8));
}

// A write that fails part way (here at a limit on the size of the process's
// files) while another thread hands pieces of three-byte units over: that
// thread reads why from the writer once the writer says it failed; the file
// keeps the whole units that reached it, after a header that counts them;
// and every unit handed over is either there or counted as lost.
TEST(RecordingWriterStress, AFailedWriteSaysWhyAndCountsWhatDidNotReachTheFile) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wb_recording_writer_full_" + std::to_string(::getpid()))).string();
    auto file = std::make_unique<CFile>();
    ASSERT_TRUE(file->Open(CString::FromUtf8(path), CFile::modeCreate | CFile::modeReadWrite));
    const uint8_t placeholder[8] = {};
    file->Write(placeholder, sizeof placeholder);
    constexpr uint64_t kUnitsThatFit = 5000;
    std::vector<uint8_t> handedBytes;
    uint64_t handed = 0;
    std::u16string reason;
    bool finished = false;
    {
        // Two bytes of the next unit fit too.
        const full_disk::FileSizeLimit limit(8 + kUnitsThatFit * 3 + 2);
        RecordingWriter writer(
            std::move(file), 4096,
            [](uint64_t dataBytes) {
                std::vector<uint8_t> header(8);
                for (int i = 0; i < 8; ++i)
                    header[static_cast<size_t>(i)] = static_cast<uint8_t>(dataBytes >> (8 * i));
                return header;
            },
            [](const uint8_t*, size_t count) {
                return RecordingWriter::WholeUnits{count / 3 * 3, count / 3};
            });
        std::thread audio([&] {
            uint8_t piece[3 * 50];
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int n = 0; !writer.Failed() && std::chrono::steady_clock::now() < guard; ++n) {
                const int units = 1 + n % 50;
                for (int i = 0; i < units * 3; ++i)
                    piece[i] = static_cast<uint8_t>(n + i);
                if (writer.Write(piece, units * 3)) {
                    handedBytes.insert(handedBytes.end(), piece, piece + units * 3);
                    handed += static_cast<uint64_t>(units);
                }
                std::this_thread::yield();
            }
            if (writer.Failed())
                reason = writer.FailureText();
        });
        audio.join();
        finished = writer.Finish();
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(writer.DataBytes(), kUnitsThatFit * 3);
        EXPECT_EQ(writer.UnitsLost(), handed - kUnitsThatFit);
    }
    EXPECT_TRUE(finished) << "the header is written in place";
    EXPECT_EQ(reason, u"File too large");
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_EQ(bytes.size(), 8 + kUnitsThatFit * 3);
    uint64_t counted = 0;
    for (int i = 0; i < 8; ++i)
        counted |= static_cast<uint64_t>(bytes[static_cast<size_t>(i)]) << (8 * i);
    EXPECT_EQ(counted, kUnitsThatFit * 3);
    ASSERT_GE(handedBytes.size(), kUnitsThatFit * 3);
    EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end(), handedBytes.begin()));
}

// A disk that writes slowly: every write of the file waits a little, a
// different while each time. The file owns everything it uses: a writer let
// go of may write after the test's scope.
class SlowFile : public CFile {
public:
    void Write(const void* buffer, UINT count) override {
        std::this_thread::sleep_for(std::chrono::microseconds(50 + (writes_++ * 7919) % 1500));
        CFile::Write(buffer, count);
    }

private:
    unsigned writes_ = 0;
};

// A writer given up at its Finish (a stall limit shorter than its disk's
// writes) wherever it is: in a data write, between a write and its count,
// in a header rewrite, or done. What it had counted then (UnitsWritten) no
// longer moves, and once the thread has ended on its own, after its owner
// went, the file holds exactly those bytes, in order, after a header that
// counts them: a write that landed after the give-up is cut off. Many
// recordings, so that the give-up falls at many points of the writer's work.
TEST(RecordingWriterStress, AWriterGivenUpAtItsFinishKeepsExactlyWhatItCounted) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wb_recording_writer_given_up_" + std::to_string(::getpid())))
            .string();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        auto file = std::make_unique<SlowFile>();
        ASSERT_TRUE(file->Open(CString::FromUtf8(path), CFile::modeCreate | CFile::modeReadWrite));
        std::vector<uint8_t> handed;
        uint64_t counted = 0;
        {
            RecordingWriter writer(
                std::move(file), 64 * 1024,
                [](uint64_t dataBytes) {
                    std::vector<uint8_t> header(8);
                    for (int i = 0; i < 8; ++i)
                        header[static_cast<size_t>(i)] = static_cast<uint8_t>(dataBytes >> (8 * i));
                    return header;
                },
                [](const uint8_t*, size_t count) {
                    return RecordingWriter::WholeUnits{count, count};
                });
            uint8_t piece[1000];
            for (int n = 0; n < 40; ++n) {
                for (size_t i = 0; i < sizeof piece; ++i)
                    piece[i] = static_cast<uint8_t>(n * 31 + static_cast<int>(i));
                if (writer.Write(piece, sizeof piece))
                    handed.insert(handed.end(), piece, piece + sizeof piece);
                if (n % (1 + round % 7) == 0)
                    writer.Wake();
            }
            // Limits of 0 to 3 ms: given up at once, or after a write or two.
            writer.Finish({std::chrono::milliseconds(round % 4), std::chrono::milliseconds(round % 4 + round % 3)});
            counted = writer.UnitsWritten();
            std::this_thread::sleep_for(std::chrono::microseconds(round * 13 % 500));
            EXPECT_EQ(writer.UnitsWritten(), counted) << "the count moved after the give-up";
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (RecordingWriter::ThreadsRunning() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(RecordingWriter::ThreadsRunning(), 0);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 8 + counted);
        uint64_t header = 0;
        for (int i = 0; i < 8; ++i)
            header |= static_cast<uint64_t>(bytes[static_cast<size_t>(i)]) << (8 * i);
        EXPECT_EQ(header, counted);
        ASSERT_LE(counted, handed.size());
        EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end(), handed.begin()));
    }
    std::filesystem::remove(path);
}

TEST(RecordingWriterStress, RecordersOnTheEngineWhileTheDiskFallsBehind) {
    wav_fixture::TempFolder folder;
    for (const bool wave : {true, false}) {
        ModuleBench bench({.record = false});
        if (wave) {
            bench.Create<ug_wave_recorder>();
            bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path("take.wav")));
            bench.SetAudio(ug_wave_recorder::PN_LEFT, 0, 0.25f);
        } else {
            bench.Create<ug_midi_recorder>();
            bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path("take.mid")));
            // Few enough that all three seconds fit the ring at once, however
            // little the writer took before the disk is held.
            for (uint32_t t = 0; t < 44100 * 3; t += 8)
                bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, t, {0x90, 60, 100});
        }
        bench.Run(44100, 512);
        bench.Application().holdRecordingWrites = true;
        bench.Run(44100, 512);
        bench.Application().holdRecordingWrites = false;
        bench.Run(44100, 512);
        bench.Module().Close();
        const wav_fixture::Bytes file = folder.Read(wave ? "take.wav" : "take.mid");
        if (wave) {
            ASSERT_EQ(file.size(), 44u + 44100u * 3 * 4);
            EXPECT_EQ(wav_fixture::ReadLe32(file, 40), 44100u * 3 * 4);
        } else {
            const auto& recorder = static_cast<ug_midi_recorder&>(bench.Module());
            EXPECT_EQ(file.size(), 24u + static_cast<size_t>(recorder.TrackByteCount()));
        }
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    }
}

// The recording writer's hand-over, named. A recorder that finds the ring
// full in real time drops the piece at once: the audio thread never waits
// for the disk (the writer counts every wait as it begins), though it asked
// the host whether it renders offline.
// In an offline render the same full ring makes the audio thread wait until
// the writer has made room, and every frame reaches the file.

struct HandOverCase {
    const char* name;
    bool wave;
};
constexpr HandOverCase kHandOverCases[] = {{"wave", true}, {"midi", false}};

// A "Wave Recorder" of ten seconds of a 16-bit mono ramp (its ring holds
// four), or a "MIDI Recorder" of a note-on every two samples for eight
// seconds (four bytes each, its ring 256 KB); opened, the first sample run.
constexpr int kHandOverSamples[] = {44100 * 10, 44100 * 8};
float HandOverRamp(uint32_t t) { return static_cast<float>(t % 1000) * 1e-3f - 0.5f; }

const RecordingHandOver* StartRecording(ModuleBench& bench, const HandOverCase& c,
                                        const wav_fixture::TempFolder& folder) {
    if (c.wave) {
        bench.Create<ug_wave_recorder>();
        bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path("take.wav")));
        bench.SetStoredValue(ug_wave_recorder::PN_TIME_LIMIT, u"1000");
        // "Right" counts as not driven: a mono file.
        bench.Module().GetPlug(ug_wave_recorder::PN_RIGHT)->connectors.front()->from->owner->SetFlag(UGF_CONTAINER_IO);
        bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, HandOverRamp);
    } else {
        bench.Create<ug_midi_recorder>();
        bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path("take.mid")));
        for (int t = 0; t < kHandOverSamples[1]; t += 2)
            bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, static_cast<uint32_t>(t), {0x90, 60, 100});
    }
    bench.Run(1);
    return c.wave ? static_cast<ug_wave_out&>(bench.Module()).WriterHandOver()
                  : static_cast<ug_midi_recorder&>(bench.Module()).WriterHandOver();
}

uint64_t LeftOut(ModuleBench& bench, bool wave) {
    return wave ? static_cast<ug_wave_out&>(bench.Module()).FramesDropped()
                : uint64_t{static_cast<ug_midi_recorder&>(bench.Module()).DroppedMessages()};
}

int ProcessLevelQuestions(ModuleBench& bench) {
    const auto& calls = bench.Application().hostCalls;
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const TestDspApplication::HostCall& call) {
        return call.opcode == audioMasterGetCurrentProcessLevel;
    }));
}

TEST(RecordingHandOver, InRealTimeTheAudioThreadNeverWaitsForTheDisk) {
    for (const HandOverCase& c : kHandOverCases) {
        SCOPED_TRACE(c.name);
        wav_fixture::TempFolder folder;
        ModuleBench bench({.record = false});
        bench.Application().processLevel = kVstProcessLevelRealtime;
        const RecordingHandOver* writer = StartRecording(bench, c, folder);
        ASSERT_NE(writer, nullptr);
        held_disk::Hold hold(bench);
        const int samples = kHandOverSamples[c.wave ? 0 : 1] - 1;
        ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, writer, samples, 512));
        EXPECT_EQ(writer->Waits(), 0u);
        EXPECT_GT(LeftOut(bench, c.wave), 0u) << "the ring never filled: the disk did not fall behind";
        EXPECT_GE(ProcessLevelQuestions(bench), 1) << "the recorder asked the host how it renders";
        hold.Release();
        bench.Module().Close();
    }
}

TEST(RecordingHandOver, AnOfflineRenderWaitsForTheDiskAndKeepsEveryFrame) {
    for (const HandOverCase& c : kHandOverCases) {
        SCOPED_TRACE(c.name);
        wav_fixture::TempFolder folder;
        ModuleBench bench({.record = false});
        bench.Application().processLevel = kVstProcessLevelOffline;
        const RecordingHandOver* writer = StartRecording(bench, c, folder);
        ASSERT_NE(writer, nullptr);
        // The disk stays held until the audio thread waits for the writer (a
        // render that does not wait ends with the disk still held).
        held_disk::Hold hold(bench);
        std::atomic<bool> rendered{false};
        std::atomic<bool> sawWait{false};
        std::thread disk([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!rendered.load() && std::chrono::steady_clock::now() < deadline) {
                if (writer->Waits() > 0) {
                    sawWait = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            hold.Release();
        });
        const int samples = kHandOverSamples[c.wave ? 0 : 1];
        bench.Run(samples - 1, 512);
        rendered = true;
        disk.join();
        EXPECT_TRUE(sawWait.load()) << "the audio thread never waited for the writer while the disk was held";
        EXPECT_EQ(LeftOut(bench, c.wave), 0u);
        bench.Module().Close();
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
        const wav_fixture::Bytes file = folder.Read(c.wave ? "take.wav" : "take.mid");
        if (c.wave) {
            ASSERT_EQ(file.size(), 44u + static_cast<size_t>(samples) * 2);
            EXPECT_EQ(wav_fixture::ReadLe32(file, 40), static_cast<uint32_t>(samples) * 2);
            size_t differing = 0;
            for (uint32_t t = 0; t < static_cast<uint32_t>(samples); ++t)
                differing += static_cast<int16_t>(wav_fixture::ReadLe16(file, 44 + t * 2)) !=
                             ug_wave_out::To16Bit(HandOverRamp(t));
            EXPECT_EQ(differing, 0u);
        } else {
            // Every message a four-byte record (deltas of 0 or 1 ms).
            const size_t messages = static_cast<size_t>(samples) / 2;
            ASSERT_EQ(file.size(), 24u + messages * 4);
            EXPECT_EQ(static_cast<size_t>(static_cast<ug_midi_recorder&>(bench.Module()).TrackByteCount()),
                      messages * 4);
        }
    }
}

} // namespace
