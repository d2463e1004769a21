// A recording's writer under load: one thread hands numbered pieces of
// varying sizes to a ring much smaller than the recording while the writer
// thread drains it and rewrites the header; the file holds exactly the
// pieces that were taken, in order, after a header that counts them. And the
// recorders on the engine with their writers, the disk held for a while.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
    RecordingWriter writer(std::move(file), 4096, [](uint64_t dataBytes) {
        std::vector<uint8_t> header(8);
        for (int i = 0; i < 8; ++i)
            header[static_cast<size_t>(i)] = static_cast<uint8_t>(dataBytes >> (8 * i));
        return header;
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

} // namespace
