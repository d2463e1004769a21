// The recorders and the disk: no file call on the audio thread (the file is
// opened before the engine runs and written by the recording's writer
// thread), and a disk that does not keep up costs the recording what did not
// fit, never a wait on the audio thread; the file then holds what was
// written, its header says so, and the module says what was lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/players/ug_midi_recorder.h"
#include "modules/players/ug_wave_out.h"
#include "tests/modules_players/held_disk.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

uint32_t ReadBig32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

// A "Wave Recorder" of a 16-bit mono ramp; "MIDI Recorder" of a note-on per
// 100 samples.
void Script(ModuleBench& bench, bool wave, const std::string& path, int samples) {
    if (wave) {
        bench.Create<ug_wave_recorder>();
        bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(path));
        bench.SetStoredValue(ug_wave_recorder::PN_TIME_LIMIT, u"1000");
        bench.Module().GetPlug(ug_wave_recorder::PN_RIGHT)->connectors.front()->from->owner->SetFlag(UGF_CONTAINER_IO);
        bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return (t % 1000) * 1e-3f - 0.5f; });
    } else {
        bench.Create<ug_midi_recorder>();
        bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(path));
        for (int t = 0; t < samples; t += 100)
            bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, static_cast<uint32_t>(t),
                           {0x90, static_cast<uint8_t>(t / 100 % 128), 64});
    }
}

TEST(RecorderThreads, NoFileCallOnTheAudioThread) {
    for (const bool wave : {true, false}) {
        SCOPED_TRACE(wave ? "wave" : "midi");
        TempFolder folder;
        ModuleBench bench;
        Script(bench, wave, folder.Path("take"), 20000);
        bench.Run(20000, 256);
        bench.Module().Close();
        const std::vector<ThreadRole> calls = bench.Application().RecordingCallRoles();
        EXPECT_GT(calls.size(), 2u); // the placeholder, the data, the header, the close
        EXPECT_EQ(std::count(calls.begin(), calls.end(), ThreadRole::Audio), 0);
        const std::vector<ThreadRole> opens = bench.Application().OpenedOnRoles();
        EXPECT_EQ(opens, std::vector<ThreadRole>{ThreadRole::Gui});
        EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    }
}

TEST(RecorderThreads, ADiskThatDoesNotKeepUpCostsTheRecordingNotTheAudioThread) {
    TempFolder folder;
    {
        // Four seconds fit the ring; the writer is held for ten.
        ModuleBench bench;
        Script(bench, true, folder.Path("slow.wav"), 0);
        auto& recorder = static_cast<ug_wave_out&>(bench.Module());
        bench.Run(1);
        held_disk::Hold hold(bench);
        ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, recorder.Writer(), 44100 * 10 - 1, 512));
        hold.Release();
        bench.Module().Close();
        EXPECT_GT(recorder.FramesDropped(), 44100u * 5);
        EXPECT_EQ(recorder.FramesWritten() + recorder.FramesDropped(), 44100u * 10);
        const Bytes file = folder.Read("slow.wav");
        ASSERT_GE(file.size(), 44u);
        EXPECT_EQ(ReadLe32(file, 40), file.size() - 44);
        EXPECT_EQ(ReadLe32(file, 4), file.size() - 8);
        EXPECT_EQ(file.size() - 44, recorder.FramesWritten() * 2);
        // What was written first is the recording's start.
        for (uint32_t t : {0u, 1u, 999u, 44100u, 100000u})
            EXPECT_EQ(static_cast<int16_t>(ReadLe16(file, 44 + t * 2)), ug_wave_out::To16Bit((t % 1000) * 1e-3f - 0.5f))
                << t;
        const std::string lost = "ug_wave_recorder : Recording incomplete: the disk did not keep up, so " +
                                 std::to_string(recorder.FramesDropped()) + " sample frames (";
        const auto boxes = bench.TakeMessageBoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(lost, 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(" s) were left out"), std::string::npos) << boxes[0];
    }
    {
        // A note-on per 100 samples: some 120000 four-byte records pass the
        // ring's 256 KB.
        ModuleBench bench;
        Script(bench, false, folder.Path("slow.mid"), 12000000);
        auto& recorder = static_cast<ug_midi_recorder&>(bench.Module());
        bench.Run(1);
        held_disk::Hold hold(bench);
        ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, recorder.Writer(), 12000000 - 1, 4096));
        hold.Release();
        bench.Module().Close();
        EXPECT_GT(recorder.DroppedMessages(), 0u);
        const Bytes file = folder.Read("slow.mid");
        ASSERT_GE(file.size(), 24u);
        EXPECT_EQ(ReadBig32(file, 20), file.size() - 24);
        EXPECT_EQ(static_cast<size_t>(recorder.TrackByteCount()), file.size() - 24);
        EXPECT_EQ(
            bench.TakeMessageBoxTexts(),
            std::vector<std::string>{"ug_midi_recorder : Recording incomplete: the disk did not keep up, so " +
                                     std::to_string(recorder.DroppedMessages()) + " MIDI messages were left out"});
    }
}

// What a recording left out is said when the host suspends the plug-in (the
// engine's walk of its modules), not only at Close: with the count so far,
// and again only when more was left out since. A recording that lost
// nothing says nothing.
TEST(RecorderThreads, ARecordingThatLeftOutFramesSaysSoAtSuspendAndAtClose) {
    for (const bool wave : {true, false}) {
        for (const bool moreAfterSuspend : {false, true}) {
            SCOPED_TRACE(std::string(wave ? "wave" : "midi") + (moreAfterSuspend ? ", more lost after" : ""));
            TempFolder folder;
            ModuleBench bench({.record = false});
            // Ten seconds of 16-bit mono against a ring of four; eight seconds of
            // a note-on every two samples (four bytes each) against 256 KB.
            const int held = wave ? 44100 * 10 : 44100 * 8;
            Script(bench, wave, folder.Path(wave ? "take.wav" : "take.mid"), 0);
            if (!wave) {
                for (int t = 0; t < 44100 + 2 * held; t += 2)
                    bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, static_cast<uint32_t>(t), {0x90, 60, 100});
            }
            const auto left = [&] {
                return wave ? static_cast<ug_wave_out&>(bench.Module()).FramesDropped()
                            : uint64_t{static_cast<ug_midi_recorder&>(bench.Module()).DroppedMessages()};
            };
            const auto said = [&](uint64_t count) {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(count) / 44100.0);
                return std::string(wave ? "ug_wave_recorder" : "ug_midi_recorder") +
                       " : Recording incomplete: the disk did not keep up, so " + std::to_string(count) +
                       (wave ? std::string(" sample frames (") + seconds + " s) were left out"
                             : std::string(" MIDI messages were left out"));
            };
            bench.Run(44100, 512);
            const RecordingWriter* writer = wave ? static_cast<ug_wave_out&>(bench.Module()).Writer()
                                                 : static_cast<ug_midi_recorder&>(bench.Module()).Writer();
            bench.Container().OnHostSuspend();
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "nothing was left out yet";

            held_disk::Hold hold(bench);
            ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, writer, held, 512));
            const uint64_t first = left();
            ASSERT_GT(first, 0u);
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "the audio thread says nothing while it drops";
            bench.Container().OnHostSuspend();
            EXPECT_EQ(bench.TakeMessageBoxTexts(), std::vector<std::string>{said(first)});
            bench.Container().OnHostSuspend();
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "a second suspend with nothing new";

            if (moreAfterSuspend) {
                ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, writer, held, 512));
            }
            hold.Release();
            bench.Module().Close();
            const std::vector<std::string> atClose = bench.TakeMessageBoxTexts();
            if (moreAfterSuspend) {
                ASSERT_GT(left(), first);
                EXPECT_EQ(atClose, std::vector<std::string>{said(left())}) << "the total at Close";
            } else {
                EXPECT_TRUE(atClose.empty()) << "Close repeats what the suspend said";
            }
        }
    }
}

} // namespace
