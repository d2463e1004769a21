// The recorders and the disk: no file call on the audio thread (the file is
// opened before the engine runs and written by the recording's writer
// thread), and a disk that does not keep up costs the recording what did not
// fit, never a wait on the audio thread; the file then holds what was
// written, its header says so, and the module says what was lost.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/ug_midi_recorder.h"
#include "modules/players/ug_wave_out.h"
#include "tests/modules_players/full_disk.h"
#include "tests/modules_players/held_disk.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

uint32_t ReadBig32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

// The bytes of the MIDI messages at the start of a track as the recorder
// writes them (a delta time, a status, one or two data bytes), up to the
// first that the bytes do not hold whole; and how many messages.
std::pair<size_t, uint64_t> WholeMidiMessages(const Bytes& b, size_t from) {
    size_t at = from;
    uint64_t messages = 0;
    for (;;) {
        size_t next = at;
        while (next < b.size() && (b[next] & 0x80) != 0)
            ++next;
        if (next + 1 >= b.size())
            break; // no status after the delta time
        const uint8_t type = b[next + 1] & 0xF0;
        next += (type == 0xC0 || type == 0xD0) ? 3 : 4;
        if (next > b.size())
            break;
        at = next;
        ++messages;
    }
    return {at - from, messages};
}

// A "Wave Recorder" of a 16-bit mono ramp; "MIDI Recorder" of a message per
// 100 samples, a note-on and a program change in turn (four and three bytes
// in the file: a run of them does not line up with the writer's pieces).
void Script(ModuleBench& bench, bool wave, const std::string& path, int samples) {
    // A host that plays in real time: the bench runs as fast as it can, which
    // a host that never says how it renders would be judged by.
    bench.Application().processLevel = kVstProcessLevelRealtime;
    if (wave) {
        bench.Create<ug_wave_recorder>();
        bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(path));
        bench.SetStoredValue(ug_wave_recorder::PN_TIME_LIMIT, u"1000");
        bench.Module().GetPlug(ug_wave_recorder::PN_RIGHT)->connectors.front()->from->owner->SetFlag(UGF_CONTAINER_IO);
        bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return (t % 1000) * 1e-3f - 0.5f; });
    } else {
        bench.Create<ug_midi_recorder>();
        bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(path));
        for (int t = 0; t < samples; t += 100) {
            const auto n = static_cast<uint8_t>(t / 100 % 128);
            bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, static_cast<uint32_t>(t),
                           n % 2 == 0 ? std::vector<uint8_t>{0x90, n, 64} : std::vector<uint8_t>{0xC0, n});
        }
    }
}

// A regular expression that matches `text` as it is.
std::string Literally(const std::string& text) {
    std::string pattern;
    for (const char ch : text) {
        if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr)
            pattern += '\\';
        pattern += ch;
    }
    return pattern;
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
        ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, recorder.WriterHandOver(), 44100 * 10 - 1, 512));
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
        // A message per 100 samples: some 120000 records pass the ring's
        // 256 KB.
        ModuleBench bench;
        Script(bench, false, folder.Path("slow.mid"), 12000000);
        auto& recorder = static_cast<ug_midi_recorder&>(bench.Module());
        bench.Run(1);
        held_disk::Hold hold(bench);
        ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, recorder.WriterHandOver(), 12000000 - 1, 4096));
        hold.Release();
        bench.Module().Close();
        EXPECT_GT(recorder.DroppedMessages(), 0u);
        const Bytes file = folder.Read("slow.mid");
        ASSERT_GE(file.size(), 24u);
        EXPECT_EQ(ReadBig32(file, 20), file.size() - 24);
        EXPECT_EQ(static_cast<size_t>(recorder.TrackByteCount()), file.size() - 24);
        EXPECT_EQ(WholeMidiMessages(file, 24).first, file.size() - 24);
        EXPECT_EQ(
            bench.TakeMessageBoxTexts(),
            std::vector<std::string>{"ug_midi_recorder : Recording incomplete: the disk did not keep up, so " +
                                     std::to_string(recorder.DroppedMessages()) + " MIDI messages were left out"});
    }
}

// A host that renders offline, or one that never says while it renders
// faster than real time (the bench runs blocks back to back), waits for a
// writer that falls behind, and gives up on one that makes no progress for
// the stall limit: what is then left out is said as the disk's doing, not
// the host's speed (the writer did not write at all).
TEST(RecorderThreads, ARenderWhoseWriterStallsSaysTheDisk) {
    for (const int32_t level : {kVstProcessLevelOffline, kVstProcessLevelUnknown}) {
        SCOPED_TRACE(level);
        TempFolder folder;
        ModuleBench bench({.record = false});
        Script(bench, true, folder.Path("stalled.wav"), 0);
        bench.Application().processLevel = level;
        auto& recorder = static_cast<ug_wave_out&>(bench.Module());
        bench.Run(1);
        held_disk::Hold hold(bench);
        // The ring holds four seconds; the first piece after them waits.
        for (int blocks = 0; recorder.FramesDropped() == 0 && blocks < 44100 * 8 / 512; ++blocks)
            bench.Run(512, 512);
        hold.Release();
        ASSERT_GT(recorder.FramesDropped(), 0u) << "nothing was left out";
        EXPECT_GT(recorder.WriterHandOver()->Waits(), 0u);
        bench.Module().Close();
        const auto boxes = bench.TakeMessageBoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string said = "ug_wave_recorder : Recording incomplete: the disk did not keep up, so " +
                                 std::to_string(recorder.FramesDropped()) + " sample frames (";
        EXPECT_EQ(boxes[0].rfind(said, 0), 0u) << boxes[0];
    }
}

// What a recording left out is said when the host suspends the plug-in (the
// engine's walk of its modules), not only at Close: with the count so far,
// and with what the writer has not written yet (the ring's worth of a disk
// that does not keep up); again only when more was left out since, counting
// what the writer then could not write. A recording that lost nothing says
// nothing.
TEST(RecorderThreads, ARecordingThatLeftOutFramesSaysSoAtSuspendAndAtClose) {
    enum class After { nothing, moreLeftOut, writeFails };
    for (const bool wave : {true, false}) {
        for (const After after : {After::nothing, After::moreLeftOut, After::writeFails}) {
            SCOPED_TRACE(std::string(wave ? "wave" : "midi") + (after == After::moreLeftOut  ? ", more lost after"
                                                                : after == After::writeFails ? ", the write fails after"
                                                                                             : ""));
            TempFolder folder;
            ModuleBench bench({.record = false});
            // Ten seconds of 16-bit mono against a ring of four; eight seconds of
            // a note-on every two samples (four bytes each) against 256 KB.
            const int held = wave ? 44100 * 10 : 44100 * 8;
            const std::string path = folder.Path(wave ? "take.wav" : "take.mid");
            Script(bench, wave, path, 0);
            if (!wave) {
                for (int t = 0; t < 44100 + 2 * held; t += 2)
                    bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, static_cast<uint32_t>(t), {0x90, 60, 100});
            }
            const auto left = [&] {
                return wave ? static_cast<ug_wave_out&>(bench.Module()).FramesDropped()
                            : uint64_t{static_cast<ug_midi_recorder&>(bench.Module()).DroppedMessages()};
            };
            // The frames or messages in the file as it is now.
            const auto inFile = [&] {
                const Bytes file = folder.Read(wave ? "take.wav" : "take.mid");
                return wave ? (file.size() - 44) / 2 : WholeMidiMessages(file, 24).second;
            };
            const auto seconds = [](uint64_t count) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(count) / 44100.0);
                return std::string(text);
            };
            const std::string module = wave ? "ug_wave_recorder" : "ug_midi_recorder";
            const auto said = [&](const char* cause, uint64_t count, uint64_t notYet) {
                std::string text = module + " : Recording incomplete: " + cause + ", so " + std::to_string(count) +
                                   (wave ? " sample frames (" + seconds(count) + ") were left out"
                                         : std::string(" MIDI messages were left out"));
                if (notYet > 0)
                    text += " so far, and " + std::to_string(notYet) +
                            (wave ? " (" + seconds(notYet) + ")" : std::string()) + " are not in the file yet";
                return text;
            };
            constexpr char kSlow[] = "the disk did not keep up";
            bench.Run(44100, 512);
            const RecordingHandOver* writer = wave ? static_cast<ug_wave_out&>(bench.Module()).WriterHandOver()
                                                   : static_cast<ug_midi_recorder&>(bench.Module()).WriterHandOver();
            bench.Container().OnHostSuspend();
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "nothing was left out yet";

            held_disk::Hold hold(bench);
            ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, writer, held, 512));
            const uint64_t first = left();
            ASSERT_GT(first, 0u);
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "the audio thread says nothing while it drops";
            // A frame every sample, a message every two.
            const uint64_t recorded = wave ? 44100 + held : (44100 + held + 1) / 2;
            const uint64_t kept = inFile();
            const uint64_t notYet = recorded - first - kept;
            EXPECT_GT(notYet, wave ? 44100u * 3 : 40000u) << "the ring is full";
            bench.Container().OnHostSuspend();
            EXPECT_EQ(bench.TakeMessageBoxTexts(), std::vector<std::string>{said(kSlow, first, notYet)});
            bench.Container().OnHostSuspend();
            EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "a second suspend with nothing new";

            if (after == After::moreLeftOut) {
                ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, writer, held, 512));
                hold.Release();
                bench.Module().Close();
                ASSERT_GT(left(), first);
                EXPECT_EQ(bench.TakeMessageBoxTexts(), std::vector<std::string>{said(kSlow, left(), 0)})
                    << "the total at Close";
            } else if (after == After::writeFails) {
                // What the writer held at the suspend does not reach the file.
                {
                    const full_disk::FileSizeLimit limit(folder.Read(wave ? "take.wav" : "take.mid").size());
                    hold.Release();
                    bench.Module().Close();
                }
                EXPECT_EQ(bench.TakeMessageBoxTexts(),
                          (std::vector<std::string>{module + " : Error writing file : " + path + " (File too large)",
                                                    said("the file could not be written", first + notYet, 0)}))
                    << "the total at Close";
                EXPECT_EQ(inFile(), kept);
            } else {
                hold.Release();
                bench.Module().Close();
                EXPECT_TRUE(bench.TakeMessageBoxTexts().empty()) << "Close repeats what the suspend said";
                EXPECT_EQ(inFile(), kept + notYet);
            }
            // The header counts what the file holds.
            const Bytes file = folder.Read(wave ? "take.wav" : "take.mid");
            EXPECT_EQ(wave ? ReadLe32(file, 40) : ReadBig32(file, 20), file.size() - (wave ? 44 : 24));
        }
    }
}

// A close while the disk holds the writer inside a write (held by the test
// until after the close; 30 s at most, so that a close that waits for the
// disk fails an assertion, not a hang): the close returns with the writer
// still held (it gives the writer up after the stall limit of a wait on a
// disk), and says how much the disk held and was left out. Let go of, the
// writer ends on its own once the disk moves, and the file then holds what
// it had written by the close (the write that the disk held is cut off),
// with a header that counts it: with what was said, everything recorded.
TEST(RecorderThreads, ACloseLetsGoOfAWriterThatItsDiskHolds) {
    for (const bool wave : {true, false}) {
        SCOPED_TRACE(wave ? "wave" : "midi");
        TempFolder folder;
        const std::string path = folder.Path(wave ? "take.wav" : "take.mid");
        {
            ModuleBench bench({.record = false});
            Script(bench, wave, path, 0);
            // A second of 16-bit mono, or a note-on every two samples, before
            // the disk is held and a second after.
            if (!wave) {
                for (int t = 0; t < 2 * 44100; t += 2)
                    bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, static_cast<uint32_t>(t), {0x90, 60, 100});
            }
            const uint64_t perSecond = wave ? 44100 : 22050;
            bench.Run(44100, 512);
            const RecordingWriter* writer = wave ? static_cast<ug_wave_out&>(bench.Module()).Writer()
                                                 : static_cast<ug_midi_recorder&>(bench.Module()).Writer();
            const RecordingHandOver* handOver = wave ? static_cast<ug_wave_out&>(bench.Module()).WriterHandOver()
                                                     : static_cast<ug_midi_recorder&>(bench.Module()).WriterHandOver();
            ASSERT_NE(writer, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (writer->UnitsWritten() < perSecond && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(writer->UnitsWritten(), perSecond);

            held_disk::Hold hold(bench);
            ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, handOver, 44100, 512));
            std::atomic<bool> closed{false};
            std::thread lastResort([&] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!closed.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                hold.Release();
            });
            bench.Module().Close();
            const bool stillHeld = bench.Application().recordingWritesHeld.load() > 0;
            closed = true;
            lastResort.join();
            EXPECT_TRUE(stillHeld) << "the close waited until the disk moved";
            const std::string module = wave ? "ug_wave_recorder" : "ug_midi_recorder";
            EXPECT_EQ(bench.TakeMessageBoxTexts(),
                      std::vector<std::string>{
                          module + " : Recording incomplete: the disk held the writer at the close, so " +
                          (wave ? "44100 sample frames (1.00 s)" : "22050 MIDI messages") + " were left out"});
            // The bench (whose disk the writer's file tells of its calls)
            // stays until the writer has ended.
            const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (RecordingWriter::ThreadsRunning() > 0 && std::chrono::steady_clock::now() < ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(RecordingWriter::ThreadsRunning(), 0) << "the writer let go of did not end";
        }
        const Bytes file = folder.Read(wave ? "take.wav" : "take.mid");
        ASSERT_GE(file.size(), wave ? 44u : 24u);
        EXPECT_EQ(wave ? ReadLe32(file, 40) : ReadBig32(file, 20), file.size() - (wave ? 44 : 24))
            << "the header counts what the file holds";
        EXPECT_EQ(wave ? (file.size() - 44) / 2 : WholeMidiMessages(file, 24).second, wave ? 44100u : 22050u)
            << "what the writer had written by the close";
    }
}

// A write that fails after the recorder last looked at its writer (the
// blocks ended before the writer got to the disk): the host's suspend says
// the failure first, with its reason, then what it left out; and never says
// the failure again, at a later suspend or at Close, however much more is
// left out. The writer is held inside a write while the blocks run, and the
// limit on the file's size set before it is let go of, so the failure comes
// after the last block's look, however fast the machine.
TEST(RecorderThreads, AWriteThatFailedAfterTheLastBlockIsSaidOnceAtTheSuspendBeforeWhatItLeftOut) {
    for (const bool wave : {true, false}) {
        SCOPED_TRACE(wave ? "wave" : "midi");
        TempFolder folder;
        const std::string name = wave ? "take.wav" : "take.mid";
        const std::string path = folder.Path(name);
        // A second before the disk is held, half a second while it is, a
        // second after the suspend; a MIDI message every 100 samples.
        constexpr int kBefore = 44100;
        constexpr int kHeld = 22050;
        constexpr int kAfter = 44100;
        ModuleBench bench({.record = false});
        Script(bench, wave, path, kBefore + kHeld + kAfter);
        auto* waveRecorder = wave ? &static_cast<ug_wave_out&>(bench.Module()) : nullptr;
        auto* midiRecorder = wave ? nullptr : &static_cast<ug_midi_recorder&>(bench.Module());
        bench.Run(kBefore, 512);
        const RecordingWriter* writer = wave ? waveRecorder->Writer() : midiRecorder->Writer();
        ASSERT_NE(writer, nullptr);
        held_disk::Hold hold(bench);
        ASSERT_TRUE(held_disk::RunWithoutWaiting(
            bench, wave ? waveRecorder->WriterHandOver() : midiRecorder->WriterHandOver(), kHeld, 512));
        // Everything handed over so far: frames, or a message per 100 samples.
        const uint64_t handed = wave ? waveRecorder->FramesWritten() : (kBefore + kHeld + 99) / 100;
        ASSERT_EQ(wave ? waveRecorder->FramesDropped() : midiRecorder->DroppedMessages(), 0u);
        {
            const full_disk::FileSizeLimit limit(folder.Read(name).size());
            hold.Release();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (writer->UnitsWritten() + writer->UnitsLost() < handed && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(writer->Failed());
        ASSERT_EQ(writer->UnitsWritten() + writer->UnitsLost(), handed) << "the writer took all it was handed";
        const std::string module = wave ? "ug_wave_recorder" : "ug_midi_recorder";
        const std::string failed = module + " : Error writing file : " + path + " (File too large)";
        const auto leftOut = [&](uint64_t count) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(count) / 44100.0);
            return module + " : Recording incomplete: the file could not be written, so " + std::to_string(count) +
                   (wave ? " sample frames (" + std::string(seconds) + " s) were left out"
                         : std::string(" MIDI messages were left out"));
        };
        const auto lost = [&] { return wave ? waveRecorder->FramesLeftOut() : midiRecorder->MessagesLeftOut(); };
        ASSERT_GT(writer->UnitsLost(), 0u);
        bench.Container().OnHostSuspend();
        EXPECT_EQ(bench.TakeMessageBoxTexts(), (std::vector<std::string>{failed, leftOut(lost())}))
            << "the failure, then what it left out";

        bench.Run(kAfter, 512);
        const uint64_t atSecondSuspend = lost();
        ASSERT_GT(atSecondSuspend, writer->UnitsLost() - 1) << "more was left out";
        bench.Container().OnHostSuspend();
        bench.Module().Close();
        const std::vector<std::string> later = bench.TakeMessageBoxTexts();
        EXPECT_EQ(std::count(later.begin(), later.end(), failed), 0) << "the failure is said once";
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(later.back(), leftOut(lost()));
    }
}

// A disk that fills up, offline (the audio thread waits for the writer) and
// in real time (the ring drops what does not fit): the module says the
// system's reason for the failed write; the file keeps, in whole frames or
// messages, what reached the disk (a short write included), and its header
// counts exactly that; everything recorded that is not in the file is said
// to be left out. Float stereo frames (8 bytes) and three-byte messages do
// not line up with the file system's pages, so the last write stops inside a
// frame or a message. In real time the disk is smaller than the ring: what
// the ring takes before it is first full fills the disk, however fast the
// writer is.
TEST(RecorderThreads, AFullDiskIsSaidWithItsReasonAndTheFileHoldsWhatItsHeaderCounts) {
    const struct {
        const char* name;
        bool wave;
        bool offline;
        unsigned long diskBytes;
    } cases[] = {
        {"wave, offline", true, true, 2 * 1024 * 1024},
        {"wave, real time", true, false, 1024 * 1024},
        {"midi, offline", false, true, 25 * 4096},
        {"midi, real time", false, false, 25 * 4096},
    };
    TempFolder folder;
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        full_disk::SmallFileSystem disk(folder.Path("disk" + std::to_string(++serial)), c.diskBytes);
        if (!disk.Mounted())
            GTEST_SKIP() << disk.WhyNot();
        const std::string path = disk.Path(c.wave ? "take.wav" : "take.mid");
        ModuleBench bench;
        bench.Application().processLevel = c.offline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
        const auto left = [](uint32_t t) { return (t % 1000) * 1e-3f - 0.5f; };
        const auto right = [](uint32_t t) { return static_cast<float>(t); };
        uint64_t recorded = 0; // frames or messages
        if (c.wave) {
            // 16 s of float stereo (5.6 MB).
            bench.Create<ug_wave_recorder>();
            bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(path));
            bench.SetStoredValue(ug_wave_recorder::PN_FORMAT, u"1");
            bench.SetStoredValue(ug_wave_recorder::PN_TIME_LIMIT, u"1000");
            bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, left);
            bench.SetAudioStream(ug_wave_recorder::PN_RIGHT, 0, right);
            bench.Run(44100 * 16, 512);
        } else {
            // A program change every two samples: 40000 three-byte records.
            bench.Create<ug_midi_recorder>();
            bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(path));
            for (uint32_t t = 0; t < 80000; t += 2)
                bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, t, {0xC0, static_cast<uint8_t>(t / 2 % 128)});
            bench.Run(80000, 512);
            recorded = 40000;
        }
        bench.Module().Close();
        if (c.wave) {
            const auto& recorder = static_cast<ug_wave_out&>(bench.Module());
            recorded = recorder.FramesWritten() + recorder.FramesDropped();
            EXPECT_EQ(recorded, 44100u * 16);
        }
        std::ifstream in(path, std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        const size_t headerBytes = c.wave ? 44 : 24;
        ASSERT_GT(file.size(), headerBytes);
        uint64_t kept = 0; // frames or messages in the file
        if (c.wave) {
            EXPECT_EQ(ReadLe32(file, 40), file.size() - 44) << "the data the header counts";
            EXPECT_EQ(ReadLe32(file, 4), file.size() - 8);
            EXPECT_EQ((file.size() - 44) % 8, 0u) << "whole frames";
            kept = (file.size() - 44) / 8;
            if (c.offline) {
                // Nothing was dropped before the disk filled: the file is the
                // recording's start, up to its last frame.
                for (const uint64_t t : {uint64_t{0}, uint64_t{44100}, kept - 1}) {
                    float l;
                    float r;
                    std::memcpy(&l, file.data() + 44 + t * 8, 4);
                    std::memcpy(&r, file.data() + 48 + t * 8, 4);
                    EXPECT_EQ(l, left(static_cast<uint32_t>(t))) << t;
                    EXPECT_EQ(r, right(static_cast<uint32_t>(t))) << t;
                }
            }
        } else {
            EXPECT_EQ(ReadBig32(file, 20), file.size() - 24) << "the data the header counts";
            const auto [bytes, messages] = WholeMidiMessages(file, 24);
            EXPECT_EQ(bytes, file.size() - 24) << "whole messages";
            kept = messages;
        }
        // The file keeps what reached the disk: the disk is full but for the
        // page that a cut frame or message may have freed.
        struct statvfs space {};
        ASSERT_EQ(::statvfs(path.c_str(), &space), 0);
        EXPECT_LE(uint64_t{space.f_bavail} * space.f_bsize, 4096u);

        ASSERT_LT(kept, recorded);
        const uint64_t leftOut = recorded - kept;
        std::string said;
        if (c.wave) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(leftOut) / 44100.0);
            said = "ug_wave_recorder : Recording incomplete: the file could not be written, so " +
                   std::to_string(leftOut) + " sample frames (" + seconds + " s) were left out";
        } else {
            said = "ug_midi_recorder : Recording incomplete: the file could not be written, so " +
                   std::to_string(leftOut) + " MIDI messages were left out";
        }
        const std::string failed = std::string(c.wave ? "ug_wave_recorder" : "ug_midi_recorder") +
                                   " : Error writing file : " + path + " (No space left on device)";
        EXPECT_EQ(bench.TakeMessageBoxTexts(), (std::vector<std::string>{failed, said}));
        EXPECT_TRUE(bench.Master().IsHalted());
    }
}

// The same for any user, where no file system can be mounted: a limit on
// the size of the process's files that ends inside the 1001st frame. The
// file keeps the thousand frames before it, as the header says.
TEST(RecorderThreads, AWriteCutInsideAFrameKeepsTheWholeFramesBeforeIt) {
    TempFolder folder;
    const std::string path = folder.Path("limit.wav");
    ModuleBench bench;
    bench.Application().processLevel = kVstProcessLevelOffline;
    bench.Create<ug_wave_recorder>();
    bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(path));
    bench.SetStoredValue(ug_wave_recorder::PN_FORMAT, u"1");
    bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return static_cast<float>(t); });
    bench.SetAudio(ug_wave_recorder::PN_RIGHT, 0, -1.0f);
    {
        const full_disk::FileSizeLimit limit(44 + 1000 * 8 + 5);
        bench.Run(44100, 512);
        bench.Module().Close();
    }
    const Bytes file = folder.Read("limit.wav");
    ASSERT_EQ(file.size(), 44u + 1000 * 8);
    EXPECT_EQ(ReadLe32(file, 40), 1000u * 8);
    EXPECT_EQ(ReadLe32(file, 4), 36u + 1000 * 8);
    float last;
    std::memcpy(&last, file.data() + 44 + 999 * 8, 4);
    EXPECT_EQ(last, 999.0f);
    EXPECT_EQ(static_cast<ug_wave_out&>(bench.Module()).FramesLeftOut(), 44100u - 1000);
    EXPECT_EQ(bench.TakeMessageBoxTexts(),
              (std::vector<std::string>{"ug_wave_recorder : Error writing file : " + path + " (File too large)",
                                        "ug_wave_recorder : Recording incomplete: the file could not be written, so "
                                        "43100 sample frames (0.98 s) were left out"}));
}

// The writer of `recorder` has written `units` units and then tried to
// rewrite the header at least once (a whole attempt: a move to the start, a
// write, a move back), as the application saw its calls; at most 20 s.
::testing::AssertionResult HeaderTriedAfter(ModuleBench& bench, const RecordingWriter* writer, uint64_t units) {
    if (writer == nullptr)
        return ::testing::AssertionFailure() << "no recording is open";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writer->UnitsWritten() < units && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (writer->UnitsWritten() < units)
        return ::testing::AssertionFailure() << "the writer wrote " << writer->UnitsWritten() << " of " << units;
    const size_t calls = bench.Application().RecordingCallRoles().size();
    while (bench.Application().RecordingCallRoles().size() < calls + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (bench.Application().RecordingCallRoles().size() < calls + 3)
        return ::testing::AssertionFailure() << "the writer did not try the header again";
    return ::testing::AssertionSuccess();
}

// A disk that takes a recording's data but not its header (every rewrite of
// the header fails): the data goes on after the data written, never over the
// header nor over the data's end (the recording is handed over in two goes,
// with a failed rewrite of the header between the writes of the two: before,
// the write after a failed rewrite went to the file's start; returning to
// the data's length without the header's lost as much data as the header is
// long, with nothing said), and every sample is where it belongs; and the
// final header's failure is said in each recorder's words: on a line
// of its own by the wave recorders, as the failed write by the MIDI
// recorder, which says that once. With a file size limit too, the data
// write fails first.
TEST(RecorderThreads, AHeaderThatCannotBeWrittenIsSaidInEachRecordersWordsAndTheDataStaysWhole) {
    const struct {
        const char* name;
        bool wave;
        rlim_t limit; // 0: none
    } cases[] = {
        {"wave", true, 0},
        {"midi", false, 0},
        {"wave, size limit", true, 44 + 1000 * 2 + 1},
        {"midi, size limit", false, 24 + 100},
    };
    constexpr int kSamples = 22050;
    constexpr uint64_t kMessages = (kSamples + 99) / 100; // Script's: one per 100 samples
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string name = c.wave ? "take.wav" : "take.mid";
        const std::string path = folder.Path(name);
        ModuleBench bench;
        Script(bench, c.wave, path, kSamples);
        bench.Application().processLevel = kVstProcessLevelOffline;
        bench.Application().failRecordingHeaderRewrites = true;
        {
            std::optional<full_disk::FileSizeLimit> limit;
            if (c.limit != 0)
                limit.emplace(c.limit);
            if (c.limit == 0) {
                constexpr int kFirst = kSamples / 2 + 7;
                bench.Run(kFirst, 512);
                const RecordingWriter* writer = c.wave ? static_cast<ug_wave_out&>(bench.Module()).Writer()
                                                       : static_cast<ug_midi_recorder&>(bench.Module()).Writer();
                ASSERT_TRUE(HeaderTriedAfter(bench, writer, c.wave ? kFirst : (kFirst + 99) / 100));
                bench.Run(kSamples - kFirst, 512);
            } else {
                bench.Run(kSamples, 512);
            }
            bench.Module().Close();
        }
        const Bytes file = folder.Read(name);
        const std::string module = c.wave ? "ug_wave_recorder" : "ug_midi_recorder";
        const std::string header = c.wave ? "Error writing file header" : "Error writing file";
        // The header is the placeholder, of an empty recording; the data after it.
        uint64_t kept = 0;
        if (c.wave) {
            ASSERT_GE(file.size(), 44u);
            EXPECT_EQ(ReadLe32(file, 40), 0u);
            kept = (file.size() - 44) / 2;
            if (kept > 0) {
                EXPECT_EQ(static_cast<int16_t>(ReadLe16(file, 44)), -16384) << "the first sample";
            }
        } else {
            ASSERT_GE(file.size(), 24u);
            EXPECT_EQ(ReadBig32(file, 20), 0u);
            const auto [bytes, messages] = WholeMidiMessages(file, 24);
            EXPECT_EQ(bytes, file.size() - 24) << "the data holds whole messages from its start";
            kept = messages;
        }
        const std::vector<std::string> said = bench.TakeMessageBoxTexts();
        if (c.limit == 0) {
            EXPECT_EQ(kept, c.wave ? uint64_t{kSamples} : kMessages);
            if (c.wave) {
                size_t misplaced = 0;
                for (size_t i = 0; i < kept; ++i) {
                    const float x = static_cast<float>(i % 1000) * 1e-3f - 0.5f;
                    misplaced += static_cast<int16_t>(ReadLe16(file, 44 + i * 2)) != ug_wave_out::To16Bit(x) ? 1 : 0;
                }
                EXPECT_EQ(misplaced, 0u) << "samples not where they belong";
            } else {
                EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 28), (Bytes{0x00, 0x90, 0x00, 0x40}))
                    << "the first message after the headers";
            }
            EXPECT_EQ(said, std::vector<std::string>{module + " : " + header + " : " + path + " (Input/output error)"});
            continue;
        }
        const std::string failed = module + " : Error writing file : " + path + " (File too large)";
        const uint64_t lost = (c.wave ? uint64_t{kSamples} : kMessages) - kept;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(lost) / 44100.0);
        const std::string leftOut = module + " : Recording incomplete: the file could not be written, so " +
                                    std::to_string(lost) +
                                    (c.wave ? " sample frames (" + std::string(seconds) + " s) were left out"
                                            : std::string(" MIDI messages were left out"));
        EXPECT_EQ(kept, c.wave ? 1000u : 28u);
        std::vector<std::string> expected = {failed};
        if (c.wave)
            expected.push_back(module + " : " + header + " : " + path + " (File too large)");
        expected.push_back(leftOut);
        EXPECT_EQ(said, expected);
    }
}

// A limit on the size of the process's files (ulimit -f) with SIGXFSZ left
// at its default action, which ends the process: the recorder's writes past
// it fail with the system's reason, as on a full disk, and the process goes
// on. The limit is the process's own, so each recording runs in a child
// process, which says what the recorder said and exits; the file keeps the
// whole frames or messages before the limit, as its header says, and one
// whose limit falls inside the placeholder header is left empty.
TEST(RecorderThreads, AFileSizeLimitEndsTheRecordingNotTheProcess) {
    const struct {
        const char* name;
        bool wave;
        rlim_t limit;
        uint64_t kept; // frames or messages
        const char* leftOut;
    } cases[] = {
        {"wave", true, 44 + 1000 * 8 + 5, 1000, "43100 sample frames (0.98 s)"},
        {"midi", false, 24 + 1000 * 3 + 1, 1000, "39000 MIDI messages"},
        {"wave, inside the placeholder", true, 20, 0, "44100 sample frames (1.00 s)"},
    };
    TempFolder folder;
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path("limit" + std::to_string(++serial) + (c.wave ? ".wav" : ".mid"));
        const std::string module = c.wave ? "ug_wave_recorder" : "ug_midi_recorder";
        const std::string said = "said:\n" + module + " : Error writing file : " + path + " (File too large)\n" +
                                 module + " : Recording incomplete: the file could not be written, so " + c.leftOut +
                                 " were left out\nsaid all\n";
        const auto record = [&] {
            {
                rlimit unlimited{};
                ::getrlimit(RLIMIT_FSIZE, &unlimited);
                rlimit limit = unlimited;
                limit.rlim_cur = c.limit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ModuleBench bench;
                bench.Application().processLevel = kVstProcessLevelOffline;
                if (c.wave) {
                    // A second of float stereo (8 bytes a frame).
                    bench.Create<ug_wave_recorder>();
                    bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(path));
                    bench.SetStoredValue(ug_wave_recorder::PN_FORMAT, u"1");
                    bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0,
                                         [](uint32_t t) { return static_cast<float>(t); });
                    bench.SetAudio(ug_wave_recorder::PN_RIGHT, 0, -1.0f);
                } else {
                    // 40000 program changes, three bytes each.
                    bench.Create<ug_midi_recorder>();
                    bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(path));
                    for (uint32_t t = 0; t < 80000; t += 2)
                        bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, t, {0xC0, static_cast<uint8_t>(t / 2 % 128)});
                }
                bench.Run(c.wave ? 44100 : 80000, 512);
                bench.Module().Close();
                // What the child says goes to a file, which the limit would cut.
                ::setrlimit(RLIMIT_FSIZE, &unlimited);
                std::string text = "said:\n";
                for (const std::string& box : bench.TakeMessageBoxTexts())
                    text += box + "\n";
                text += "said all\n";
                std::fputs(text.c_str(), stderr);
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(record(), ::testing::ExitedWithCode(0), Literally(said));
        const Bytes file = folder.Read(path.substr(path.rfind('/') + 1));
        if (c.kept == 0) {
            EXPECT_TRUE(file.empty()) << file.size() << " bytes";
            continue;
        }
        const uint64_t size = c.wave ? 44 + c.kept * 8 : 24 + c.kept * 3;
        EXPECT_EQ(file.size(), size);
        if (file.size() != size)
            continue;
        if (c.wave) {
            EXPECT_EQ(ReadLe32(file, 40), c.kept * 8);
            EXPECT_EQ(ReadLe32(file, 4), 36 + c.kept * 8);
            float last;
            std::memcpy(&last, file.data() + 44 + (c.kept - 1) * 8, 4);
            EXPECT_EQ(last, static_cast<float>(c.kept - 1));
        } else {
            EXPECT_EQ(ReadBig32(file, 20), c.kept * 3);
            EXPECT_EQ(WholeMidiMessages(file, 24), std::make_pair(size_t{c.kept * 3}, c.kept));
        }
    }
}

} // namespace
