// MIDI Recorder: the file it writes (format 0, millisecond ticks, no running
// status), what it leaves out, its file errors, and which files it replaces.
#include "modules/players/ug_midi_recorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "types/conversions.h"
#include "modules/players/ug_midi_player.h"
#include "platform/win/named_file.h"
#include "testing/module_bench.h"
#include "tests/modules_players/full_disk.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string TempPath() {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("wb_midi_recorder_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".mid"))
        .string();
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recorder on the bench whose file name is set as the document would set
// it before the engine opens the module.
struct Recorder {
    ModuleBench bench;
    ug_midi_recorder* module;

    Recorder(const std::string& path, float rate = 44100.0f)
        : bench({.sampleRate = rate, .subBlockSize = 96}), module(&bench.Create<ug_midi_recorder>()) {
        *static_cast<CString*>(module->GetPlug(ug_midi_recorder::PN_FILE_NAME)->GetValuePtr()) =
            CString::FromUtf8(path);
    }
};

const Bytes kHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0xE7, 0x28, 0, 0, 'M', 'T', 'r', 'k'};

struct RecordCase {
    const char* name;
    float rate;
    std::vector<std::pair<uint32_t, Bytes>> messages;
    Bytes track;
};

TEST(MidiRecorder, WritesFormat0WithMillisecondDeltas) {
    const RecordCase cases[] = {
        {"note and its release, 1.5 s and 500 ms",
         44100.0f,
         {{66150, {0x92, 0x3C, 0x64}}, {88200, {0x82, 0x3C, 0x40}}},
         {0x8B, 0x5C, 0x92, 0x3C, 0x64, 0x83, 0x74, 0x82, 0x3C, 0x40}},
        {"note-on velocity 0 becomes note-off", 44100.0f, {{0, {0x95, 60, 0}}}, {0x00, 0x85, 60, 0}},
        {"program change and channel pressure carry one data byte",
         44100.0f,
         {{0, {0xC0, 5}}, {441, {0xD3, 0x40}}},
         {0x00, 0xC0, 5, 0x0A, 0xD3, 0x40}},
        {"clock, start, stop and system exclusive leave no record",
         44100.0f,
         {{10, {0xF8}}, {20, {0xFA}}, {30, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}}, {40, {0xB0, 7, 100}}, {50, {0xFC}}},
         {0x00, 0xB0, 7, 100}},
        {"44100 Hz: sample 44100 is 1000 ms", 44100.0f, {{44100, {0x90, 1, 2}}}, {0x87, 0x68, 0x90, 1, 2}},
        {"48000 Hz: sample 48000 is 1000 ms", 48000.0f, {{48000, {0x90, 1, 2}}}, {0x87, 0x68, 0x90, 1, 2}},
        {"past 97 s at 44100 Hz", 44100.0f, {{44100u * 100, {0x90, 1, 2}}}, {0x86, 0x8D, 0x20, 0x90, 1, 2}},
        {"nothing recorded", 44100.0f, {}, {}},
    };
    for (const RecordCase& c : cases) {
        const std::string path = TempPath();
        {
            Recorder r(path, c.rate);
            uint32_t last = 0;
            for (const auto& m : c.messages) {
                r.bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, m.first, m.second);
                last = m.first;
            }
            r.bench.Run(static_cast<int>(last) + 200, 4096);
            r.module->Close();
            EXPECT_TRUE(r.bench.TakeMessageBoxTexts().empty()) << c.name;
        }
        Bytes expected = kHeader;
        const uint32_t n = static_cast<uint32_t>(c.track.size());
        expected.insert(expected.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        expected.insert(expected.end(), c.track.begin(), c.track.end());
        EXPECT_EQ(ReadFile(path), expected) << c.name;
        std::filesystem::remove(path);
    }
}

// What Open writes before any message, which is what a host killed at once
// leaves: the headers of an empty track, which the MIDI player reads as a
// file of one track, and which a later recording may replace.
TEST(MidiRecorder, WhatOpenWritesIsAnEmptyMidiFile) {
    const std::string path = TempPath();
    Recorder r(path);
    r.bench.Run(0);
    ASSERT_NE(r.module->Writer(), nullptr);
    const Bytes file = ReadFile(path);
    Bytes empty = kHeader;
    empty.insert(empty.end(), {0, 0, 0, 0});
    EXPECT_EQ(file, empty);
    EXPECT_TRUE(ug_midi_recorder::IsRecording(file.data(), file.size(), file.size()));

    ModuleBench bench;
    auto& player = bench.Create<ug_midi_player>();
    bench.Run(96); // the default file name, not found, goes first
    bench.TakeGuiMessages();
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 100, CString::FromUtf8(path));
    bench.Run(200);
    EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    EXPECT_FALSE(bench.Master().IsHalted());
    EXPECT_EQ(player.TrackCount(), 1);

    r.module->Close();
    EXPECT_TRUE(r.bench.TakeMessageBoxTexts().empty());
    std::filesystem::remove(path);
}

TEST(MidiRecorder, EachOpenStartsTheFileAgain) {
    const std::string path = TempPath();
    {
        // An earlier recording, longer than the new one.
        std::ofstream(path, std::ios::binary) << std::string(kHeader.begin(), kHeader.end()) << std::string(100, 'x');
        Recorder r(path);
        r.bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, 0, {0x90, 60, 1});
        r.bench.Run(100);
        r.module->Close();
    }
    EXPECT_EQ(ReadFile(path).size(), 28u);
    std::filesystem::remove(path);
}

TEST(MidiRecorder, FileErrorsHaltWithTheirMessage) {
    {
        Recorder r("/nonexistent/folder/take.mid");
        r.bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, 0, {0x90, 60, 1});
        r.bench.Run(100);
        r.module->Close();
        EXPECT_EQ(
            r.bench.TakeMessageBoxTexts(),
            (std::vector<std::string>{
                "ug_midi_recorder : File open error : /nonexistent/folder/take.mid (No such file or directory)"}));
        EXPECT_TRUE(r.bench.Master().IsHalted());
        EXPECT_EQ(r.module->TrackByteCount(), 0);
    }
    {
        // Every write fails (a file-size limit of 0 bytes: a full disk): the
        // placeholders fail, which is said once; the audio thread goes on,
        // every message is left out, and the file is closed empty.
        const std::string path = TempPath();
        Recorder r(path);
        {
            full_disk::FileSizeLimit full(0);
            r.bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, 0, {0x90, 60, 1});
            r.bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, 50, {0x80, 60, 1});
            r.bench.Run(100);
            r.module->Close();
        }
        const std::string failed = "ug_midi_recorder : Error writing file : " + path + " (File too large)";
        EXPECT_EQ(r.bench.TakeMessageBoxTexts(),
                  (std::vector<std::string>{failed,
                                            "ug_midi_recorder : Recording incomplete: the file could not be "
                                            "written, so 2 MIDI messages were left out"}));
        EXPECT_TRUE(r.bench.Master().IsHalted());
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        std::filesystem::remove(path);
    }
}

// What the recorder may replace, from the file's first bytes: a Standard
// MIDI File (ours, finished or not, or another program's) or an empty file;
// never text that begins with the chunk's letters, a header whose numbers no
// MIDI file has, a RIFF MIDI file, zeros and data, or a piece too short.
TEST(MidiRecorder, OnlyAMidiFileOrAnEmptyOneIsARecording) {
    Bytes ours = kHeader;
    ours.insert(ours.end(), {0, 0, 0, 0});
    Bytes killed = ours;
    killed.insert(killed.end(), {0x00, 0x90, 60, 100});
    const Bytes standard = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
    const auto changed = [&standard](size_t at, uint8_t value) {
        Bytes b = standard;
        b[at] = value;
        return b;
    };
    const std::string text = "MThd, MTrk: the chunks of a MIDI file\n";
    Bytes zeros(ug_midi_recorder::kHeaderBytes, 0);
    zeros.insert(zeros.end(), {'d', 'a', 't', 'a'});
    const Bytes rmid = {'R', 'I', 'F', 'F', 22,  0,   0,   0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 14,
                        0,   0,   0,   'M', 'T', 'h', 'd', 0, 0,   0,   6,   0,   0,   0,   1,   0,   96};
    const struct {
        const char* name;
        Bytes bytes;
        bool recording;
    } cases[] = {
        {"empty", {}, true},
        {"our recording, no message yet", ours, true},
        {"our recording, killed before its header counted the track", killed, true},
        {"another program's MIDI file", standard, true},
        {"text that begins with MThd", Bytes(text.begin(), text.end()), false},
        {"a header chunk of 5 bytes", changed(7, 5), false},
        {"format 3", changed(9, 3), false},
        {"format 0x100", changed(8, 1), false},
        {"zeros, then data", zeros, false},
        {"a RIFF MIDI file", rmid, false},
        {"MThd alone", {'M', 'T', 'h', 'd'}, false},
        {"cut short before the format", Bytes(standard.begin(), standard.begin() + 9), false},
    };
    for (const auto& c : cases) {
        const size_t head = std::min<size_t>(c.bytes.size(), kRecordingHeadBytes);
        EXPECT_EQ(ug_midi_recorder::IsRecording(c.bytes.data(), head, c.bytes.size()), c.recording) << c.name;
    }
}

// The recorder replaces only a recording and writes through no link; a FIFO
// is refused before anything is written. What a recording killed before its
// header was written leaves is replaced; a file that only begins with zeros
// is not.
TEST(MidiRecorder, ReplacesOnlyRecordings) {
    const std::string text = TempPath() + ".txt";
    std::ofstream(text, std::ios::binary) << "MThd and more";
    const std::string link = TempPath();
    std::filesystem::create_symlink(text, link);
    const std::string image = TempPath();
    std::ofstream(image, std::ios::binary) << std::string(ug_midi_recorder::kHeaderBytes + 5, '\0') << "data";
    const std::string killed = TempPath();
    std::ofstream(killed, std::ios::binary)
        << std::string(kHeader.begin(), kHeader.end()) << std::string(4, '\0') << "\x00\x90\x3c\x64";
    const std::string pipe = TempPath();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string open = "ug_midi_recorder : File open error : ";
    const struct {
        std::string name;
        std::string message; // empty: recorded
    } cases[] = {
        {text, open + text + " (is not a recording, so it is not replaced)"},
        {link, open + link + " (is a link, which a recording never writes through)"},
        {pipe, open + pipe + " (is not a regular file)"},
        {image, open + image + " (is not a recording, so it is not replaced)"},
        {killed, ""},
    };
    for (const auto& c : cases) {
        const Bytes before = c.name == pipe ? Bytes() : ReadFile(c.name);
        Recorder r(c.name);
        r.bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, 0, {0x90, 60, 1});
        r.bench.Run(100);
        r.module->Close();
        const std::vector<std::string> boxes = r.bench.TakeMessageBoxTexts();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty()) << c.name;
            EXPECT_EQ(ReadFile(c.name).size(), 28u) << c.name;
        } else {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message}) << c.name;
            if (c.name != pipe) {
                EXPECT_EQ(ReadFile(c.name), before) << c.name;
            }
        }
    }
    for (const std::string& path : {link, text, image, killed, pipe})
        std::filesystem::remove(path);
}

TEST(MidiRecorder, PinsInStoredOrder) {
    ModuleBench bench;
    bench.Create<ug_midi_recorder>();
    EXPECT_EQ(bench.Pin(u"File Name"), 0);
    EXPECT_EQ(bench.Pin(u"MIDI In"), 1);
    EXPECT_EQ(bench.Pin(u"Channel"), 2);
}

} // namespace
