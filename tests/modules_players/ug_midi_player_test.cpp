// MIDI Player: timing, tempo, track walking, loop and end, damaged files, and
// what every voice plays at a take, on the module bench with small Standard
// MIDI Files written by the tests.
#include "modules/players/ug_midi_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "types/conversions.h"
#include "testing/module_bench.h"

namespace {

using Bytes = std::vector<uint8_t>;
using MidiList = std::vector<std::pair<uint32_t, Bytes>>;

Bytes Big32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes Chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    const Bytes length = Big32(static_cast<uint32_t>(body.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    return Chunk("MThd",
                 {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format), static_cast<uint8_t>(tracks >> 8),
                  static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// A file written for one test, removed afterwards.
class SmfFile {
public:
    explicit SmfFile(const Bytes& bytes) {
        static int counter = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("wb_midi_player_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".mid"))
                    .string();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~SmfFile() { std::filesystem::remove(path_); }
    CString Path() const { return CString::FromUtf8(path_); }
    uint64_t Size() const { return std::filesystem::file_size(path_); }

private:
    std::string path_;
};

constexpr uint32_t kLoadTime = 100;

struct Player {
    ModuleBench bench;
    ug_midi_player* module;

    Player() : module(&bench.Create<ug_midi_player>()) {
        bench.Run(static_cast<int>(kLoadTime) - 4); // the default file name, not found, goes first
        bench.TakeGuiMessages();
    }
    void Load(const CString& path, uint32_t time = kLoadTime) {
        bench.SetValue(ug_midi_player::PN_FILE_NAME, time, path);
    }
    MidiList Midi() const { return bench.Midi(ug_midi_player::PN_MIDI_OUT); }
    // The messages other than MIDI clock.
    MidiList Messages() const {
        MidiList out;
        for (const auto& m : Midi())
            if (m.second != Bytes{0xF8})
                out.push_back(m);
        return out;
    }
    std::vector<uint32_t> ClockTimes() const {
        std::vector<uint32_t> out;
        for (const auto& m : Midi())
            if (m.second == Bytes{0xF8})
                out.push_back(m.first);
        return out;
    }
};

// Division 96, 120 bpm (500000 us a quarter note); a note on at tick 0, its
// note off at tick 96, a note at 192.
Bytes ThreeNotes() {
    return Cat({Header(0, 1, 96), Chunk("MTrk", Cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                                                     {0x00, 0x90, 60, 100},
                                                     {0x60, 0x80, 60, 0},
                                                     {0x60, 0x90, 62, 90},
                                                     kEnd}))});
}

TEST(MidiPlayer, PinsInStoredOrder) {
    ModuleBench bench;
    auto& m = bench.Create<ug_midi_player>();
    ASSERT_EQ(m.GetPlugCount(), 5);
    const char16_t* names[] = {u"File Name", u"Tempo", u"MIDI Out", u"Ignore MIDI tempo Changes", u"Loop Mode"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bench.Pin(names[i]), i) << i;
}

TEST(MidiPlayer, TickTimingCarriesTheFraction) {
    Player p;
    SmfFile file(ThreeNotes());
    p.Load(file.Path());
    p.bench.Run(100000, 512);
    EXPECT_DOUBLE_EQ(p.module->SamplesPerTick(), 229.6875);
    const MidiList messages = p.Messages();
    // Start follows the tick-0 clock and events at the same sample time.
    ASSERT_GE(p.Midi().size(), 3u);
    EXPECT_EQ(p.Midi()[0], (std::pair<uint32_t, Bytes>{kLoadTime, {0xF8}}));
    EXPECT_EQ(p.Midi()[1], (std::pair<uint32_t, Bytes>{kLoadTime, {0x90, 60, 100}}));
    EXPECT_EQ(p.Midi()[2], (std::pair<uint32_t, Bytes>{kLoadTime, {0xFA}}));
    const MidiList expected = {{kLoadTime, {0x90, 60, 100}},
                               {kLoadTime, {0xFA}},
                               {kLoadTime + 22050, {0x80, 60, 0}},
                               {kLoadTime + 44100, {0x90, 62, 90}},
                               {kLoadTime + 44100, {0xFC}}};
    EXPECT_EQ(messages, expected);
    // 24 clocks a quarter note: every 4 ticks, 918.75 samples, the fraction kept.
    const std::vector<uint32_t> clocks = p.ClockTimes();
    ASSERT_EQ(clocks.size(), 49u); // ticks 0 to 192, then the end
    for (size_t k = 0; k < clocks.size(); ++k)
        EXPECT_EQ(clocks[k], kLoadTime + static_cast<uint32_t>(std::floor(k * 918.75))) << k;
}

// 104 bpm at division 192 and 44.1 kHz: a tick is 55125/416 samples
// (132.5120192...), which binary floating point cannot hold. Ten minutes of
// ticks, a note every 13 ticks (so that every 32nd falls where the exact time
// is a whole sample) and a clock every 8: each message goes out at the whole
// sample at or before its exact time, computed here in 64-bit integers.
TEST(MidiPlayer, TicksStayExactOverTenMinutes) {
    constexpr uint32_t kDivision = 192;
    constexpr uint64_t kBpm = 104;
    constexpr uint32_t kEvery = 13;
    constexpr uint32_t kTicks = 600 * kBpm * kDivision / 60; // 199680
    auto exact = [](uint64_t tick) { return kLoadTime + tick * 44100 * 60 / (kBpm * kDivision); };
    Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x08, 0xCD, 0x9B}; // 576923 us: 104 bpm
    for (uint32_t tick = 0; tick <= kTicks; tick += kEvery) {
        events.push_back(tick == 0 ? 0 : kEvery);
        if (tick == 0)
            events.push_back(0x90);
        events.push_back(60);
        events.push_back(static_cast<uint8_t>(tick / kEvery % 2 == 0 ? 100 : 0));
    }
    SmfFile file(Cat({Header(0, 1, kDivision), Chunk("MTrk", Cat({events, kEnd}))}));
    Player p;
    p.Load(file.Path());
    const uint32_t last = static_cast<uint32_t>(exact(kTicks / kEvery * kEvery));
    p.bench.Run(static_cast<int>(last + 1000), 4096);

    uint64_t notes = 0;
    uint64_t clocks = 0;
    int64_t worst = 0;
    for (const auto& [time, bytes] : p.Midi()) {
        int64_t expected = -1;
        if (bytes == Bytes{0xF8})
            expected = static_cast<int64_t>(exact(clocks++ * (kDivision / 24)));
        else if (bytes.size() == 3 && bytes[0] == 0x90)
            expected = static_cast<int64_t>(exact(notes++ * kEvery));
        if (expected >= 0)
            worst = std::max(worst, std::abs(static_cast<int64_t>(time) - expected));
    }
    EXPECT_EQ(notes, kTicks / kEvery + 1);
    EXPECT_GE(clocks, kTicks / 8);
    EXPECT_EQ(worst, 0) << "samples off the exact tick times";
}

struct TempoCase {
    const char* name;
    uint32_t micros; // tempo meta event, 0 for none
    float pin;       // "Tempo" pin value (10 V = 1.0)
    bool ignore;
    double bpm;
};

TEST(MidiPlayer, TempoFromFileAndPin) {
    const TempoCase cases[] = {
        {"500000 us", 500000, 1.2f, false, 120},
        {"400000 us", 400000, 1.2f, false, 150},
        {"7000000 us raised to 10", 7000000, 1.2f, false, 10},
        {"ignored", 400000, 1.2f, true, 120},
        {"pin 15 V", 0, 1.5f, false, 150},
        {"pin 40 V", 0, 4.0f, false, 300},
        {"pin 0 V", 0, 0.0f, false, 10},
        {"zero tempo", 0xFFFFFFFF, 1.2f, false, 300},
    };
    for (const TempoCase& c : cases) {
        Bytes track = {0x00, 0x90, 60, 100};
        if (c.micros != 0) {
            const uint32_t us = c.micros == 0xFFFFFFFF ? 0 : c.micros;
            track = Cat({{0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                          static_cast<uint8_t>(us)},
                         track});
        }
        SmfFile file(Cat({Header(0, 1, 96), Chunk("MTrk", Cat({track, {0x83, 0x00, 0x80, 60, 0}, kEnd}))}));
        Player p;
        p.bench.SetAudio(ug_midi_player::PN_TEMPO, 0, c.pin);
        p.bench.SetValue(ug_midi_player::PN_IGNORE_TEMPO, 0, c.ignore);
        p.Load(file.Path());
        p.bench.Run(1000);
        // The pin's volts are floats: 12 V is 1.2f, a hair above 120 bpm.
        EXPECT_NEAR(p.module->SamplesPerTick(), 44100.0 / (c.bpm / 60.0 * 96), 1e-4) << c.name;
    }
}

TEST(MidiPlayer, TempoPinChangeWhilePlaying) {
    Player p;
    SmfFile file(ThreeNotes());
    p.Load(file.Path());
    p.bench.Run(1000);
    p.bench.SetAudio(ug_midi_player::PN_TEMPO, 2000, 2.4f);
    p.bench.Run(2000);
    EXPECT_NEAR(p.module->SamplesPerTick(), 229.6875 / 2, 1e-4);
}

TEST(MidiPlayer, RunningStatusPlaysAsFullStatus) {
    SmfFile full(Cat(
        {Header(0, 1, 96),
         Chunk("MTrk", Cat({{0x00, 0x91, 60, 100}, {0x10, 0x91, 64, 100}, {0x10, 0xC1, 5}, {0x10, 0xC1, 6}, kEnd}))}));
    SmfFile running(
        Cat({Header(0, 1, 96),
             Chunk("MTrk", Cat({{0x00, 0x91, 60, 100}, {0x10, 64, 100}, {0x10, 0xC1, 5}, {0x10, 6}, kEnd}))}));
    Player a;
    a.Load(full.Path());
    a.bench.Run(30000, 256);
    Player b;
    b.Load(running.Path());
    b.bench.Run(30000, 256);
    EXPECT_EQ(a.Midi(), b.Midi());
    ASSERT_EQ(b.Messages().size(), 6u);
    EXPECT_EQ(b.Messages()[4].second, (Bytes{0xC1, 6}));
}

// Every kind of event a track holds, each followed a beat later by a
// marker note: a reader that takes a wrong count of bytes for one kind eats
// the next event's delta time, and the marker comes late, changed or never.
// Channel messages come twice, the second time with its status byte in one
// track and in running status in the other; both play the same messages.
TEST(MidiPlayer, EveryEventKindTakesItsOwnLength) {
    constexpr uint32_t kBeat = kLoadTime + 22050; // 96 ticks at division 96, 120 bpm
    constexpr uint32_t kTwoBeats = kLoadTime + 44100;
    const Bytes marker = {0x90, 0x7F, 1};
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}; // 120 bpm, as exact as the file holds it
    struct ChannelKind {
        const char* name;
        uint8_t status;
        Bytes first;
        Bytes second;
    };
    const ChannelKind kinds[] = {
        {"note off", 0x82, {60, 64}, {61, 0}},
        {"note on", 0x92, {60, 100}, {64, 90}},
        {"poly pressure", 0xA2, {60, 50}, {60, 51}},
        {"control change", 0xB2, {7, 100}, {10, 64}},
        {"program change", 0xC2, {5}, {6}},
        {"channel pressure", 0xD2, {0x40}, {0x41}},
        {"pitch bend", 0xE2, {0x00, 0x40}, {0x7F, 0x7F}},
    };
    for (const ChannelKind& k : kinds) {
        const Bytes start = Cat({{0x00, k.status}, k.first});
        const Bytes next = Cat({{0x60}, k.second});
        const Bytes withStatus = Cat({{0x60, k.status}, k.second});
        const Bytes end = Cat({{0x60}, marker, kEnd});
        const MidiList expected = {{kLoadTime, Cat({{k.status}, k.first})},
                                   {kLoadTime, {0xFA}},
                                   {kBeat, Cat({{k.status}, k.second})},
                                   {kTwoBeats, marker},
                                   {kTwoBeats, {0xFC}}};
        for (const Bytes& second : {withStatus, next}) {
            SmfFile file(Cat({Header(0, 1, 96), Chunk("MTrk", Cat({tempo, start, second, end}))}));
            Player p;
            p.Load(file.Path());
            p.bench.Run(50000, 256);
            EXPECT_EQ(p.Messages(), expected) << k.name << (second == next ? " in running status" : "");
        }
    }

    // System exclusive (F0, and the F7 escape) and meta events: each has its
    // own length, is sent as the format has it or read, and clears the
    // running status, so that the bare data bytes after it are skipped.
    struct Case {
        const char* name;
        Bytes event;   // a beat after a note on
        MidiList sent; // between the note on's Start and the marker
        uint32_t markerTime;
    };
    const Case cases[] = {
        {"system exclusive",
         {0xF0, 0x04, 0x43, 0x10, 0x4C, 0xF7},
         {{kBeat, {0xF0, 0x43, 0x10, 0x4C, 0xF7}}},
         kTwoBeats},
        {"escaped bytes", {0xF7, 0x02, 0xF3, 0x01}, {{kBeat, {0xF0, 0xF3, 0x01}}}, kTwoBeats},
        {"text meta event", {0xFF, 0x01, 0x03, 'a', 'b', 'c'}, {}, kTwoBeats},
        // 250000 us a quarter note: 240 bpm, the next beat in half the time.
        {"tempo meta event", {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, {}, kBeat + 11025},
    };
    for (const Case& c : cases) {
        const Bytes track = Cat({tempo, {0x00, 0x91, 60, 100}, {0x60}, c.event, {0x00, 61, 100}, {0x60}, marker, kEnd});
        SmfFile file(Cat({Header(0, 1, 96), Chunk("MTrk", track)}));
        Player p;
        p.Load(file.Path());
        p.bench.Run(50000, 256);
        MidiList expected = {{kLoadTime, {0x91, 60, 100}}, {kLoadTime, {0xFA}}};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        expected.insert(expected.end(), {{c.markerTime, marker}, {c.markerTime, {0xFC}}});
        EXPECT_EQ(p.Messages(), expected) << c.name;
    }
}

TEST(MidiPlayer, Format1TracksTogetherTrackOrderAtOneTick) {
    // Track 0: tempo only (150 bpm); tracks 1 and 2 with notes at the same ticks.
    SmfFile file(Cat({Header(1, 3, 96), Chunk("MTrk", Cat({{0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}, kEnd})),
                      Chunk("MTrk", Cat({{0x00, 0x90, 60, 1}, {0x60, 0x90, 61, 1}, kEnd})),
                      Chunk("MTrk", Cat({{0x00, 0x90, 70, 2}, {0x60, 0x90, 71, 2}, kEnd}))}));
    Player p;
    p.Load(file.Path());
    p.bench.Run(30000, 300);
    const MidiList expected = {
        {kLoadTime, {0x90, 60, 1}},         {kLoadTime, {0x90, 70, 2}},         {kLoadTime, {0xFA}},
        {kLoadTime + 17640, {0x90, 61, 1}}, {kLoadTime + 17640, {0x90, 71, 2}}, {kLoadTime + 17640, {0xFC}}};
    EXPECT_EQ(p.Messages(), expected);
    EXPECT_EQ(p.module->TrackCount(), 3);
}

TEST(MidiPlayer, SystemExclusiveSentWithItsStartByte) {
    SmfFile file(Cat(
        {Header(0, 1, 96),
         Chunk("MTrk",
               Cat({{0x00, 0x90, 60, 100}, {0x00, 0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0xF7}, {0x00, 60, 0}, kEnd}))}));
    Player p;
    p.Load(file.Path());
    p.bench.Run(2000);
    const MidiList m = p.Messages();
    // System exclusive clears the running status: the bare data bytes after
    // it are not sent with the note-on status. Everything is at tick 0, so
    // the end (Stop) comes in the first step, before Start.
    const MidiList expected = {{kLoadTime, {0x90, 60, 100}},
                               {kLoadTime, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}},
                               {kLoadTime, {0xFC}},
                               {kLoadTime, {0xFA}}};
    EXPECT_EQ(m, expected);
}

TEST(MidiPlayer, DivisionTakenAsPlainCount) {
    SmfFile file(Cat({Header(0, 1, 0xE728), Chunk("MTrk", Cat({{0x00, 0x90, 60, 100}, kEnd}))}));
    Player p;
    p.Load(file.Path());
    p.bench.Run(500);
    EXPECT_EQ(p.module->Division(), 59176u);
    EXPECT_EQ(p.module->TicksPerClock(), 59176u / 24);
}

TEST(MidiPlayer, LoopRestartsAtOnceWithoutSecondStart) {
    SmfFile file(ThreeNotes());
    Player p;
    p.bench.SetValue(ug_midi_player::PN_LOOP, 0, true);
    p.Load(file.Path());
    p.bench.Run(100000, 512);
    int starts = 0;
    int stops = 0;
    std::vector<uint32_t> noteOns;
    for (const auto& m : p.Messages()) {
        starts += m.second == Bytes{0xFA};
        stops += m.second == Bytes{0xFC};
        if (m.second.size() == 3 && m.second[0] == 0x90 && m.second[1] == 60)
            noteOns.push_back(m.first);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 0);
    // The sequence lasts 192 ticks (one second): the next pass starts there.
    ASSERT_GE(noteOns.size(), 2u);
    EXPECT_EQ(noteOns[1] - noteOns[0], 44100u);
    EXPECT_TRUE(p.module->IsPlaying());
}

// A pass shorter than a sample (one tick at 300 bpm, division 59176: 0.149
// samples): the fraction carries from pass to pass, so each pass starts at
// the whole sample at or before its exact time and playback moves on.
TEST(MidiPlayer, LoopsCarryTheFractionFromPassToPass) {
    SmfFile file(Cat({Header(0, 1, 0xE728), Chunk("MTrk", Cat({{0x00, 0x90, 60, 1}, {0x01, 0xFF, 0x2F, 0x00}}))}));
    Player p;
    p.bench.SetAudio(ug_midi_player::PN_TEMPO, 0, 4.0f);
    p.bench.SetValue(ug_midi_player::PN_LOOP, 0, true);
    p.Load(file.Path());
    p.bench.Run(1000, 256);
    uint64_t pass = 0;
    for (const auto& [time, bytes] : p.Messages()) {
        if (bytes.size() == 3 && bytes[0] == 0x90) {
            ASSERT_EQ(time, kLoadTime + pass * 2646000 / (300 * 59176)) << pass;
            ++pass;
        }
    }
    EXPECT_GT(pass, 5000u); // 900 samples / 0.149
}

TEST(MidiPlayer, NewFileWhilePlayingLeavesOneChain) {
    SmfFile file(ThreeNotes());
    Player p;
    p.Load(file.Path());
    p.Load(file.Path(), 10000);
    p.bench.Run(60000, 512);
    // From the reload on, clocks come every 918.75 samples, as from one chain.
    std::vector<uint32_t> after;
    for (uint32_t t : p.ClockTimes())
        if (t >= 10000)
            after.push_back(t);
    ASSERT_EQ(after.size(), 49u);
    EXPECT_EQ(after[1] - after[0], 918u);
    int starts = 0;
    for (const auto& m : p.Messages())
        starts += m.second == Bytes{0xFA};
    EXPECT_EQ(starts, 2);
}

TEST(MidiPlayer, FileErrorsReportTheirMessage) {
    Player missing;
    missing.Load(u"/nonexistent/folder/song.mid");
    missing.bench.Run(200);
    EXPECT_EQ(missing.bench.TakeMessageBoxTexts(),
              (std::vector<std::string>{"ug_midi_player : Cannot Find/Load this file.  Check your Audio Preferences "
                                        "MIDI path setting: /nonexistent/folder/song.mid (No such file or "
                                        "directory)"}));
    EXPECT_TRUE(missing.Midi().empty());
    EXPECT_FALSE(missing.bench.Master().IsHalted());

    SmfFile riff(Cat({Chunk("RIFF", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}));
    Player notMidi;
    notMidi.Load(riff.Path());
    notMidi.bench.Run(200);
    EXPECT_EQ(notMidi.bench.TakeMessageBoxTexts(),
              (std::vector<std::string>{"ug_midi_player : This is NOT a Standard MIDI File"}));
    EXPECT_TRUE(notMidi.bench.Master().IsHalted());
    EXPECT_TRUE(notMidi.Midi().empty());

    // An unknown chunk where a track is expected is skipped, with one message.
    SmfFile unknown(Cat({Header(0, 1, 96), Chunk("XYZW", {1, 2, 3}), Chunk("MTrk", Cat({{0x00, 0x90, 60, 1}, kEnd}))}));
    Player skipped;
    skipped.Load(unknown.Path());
    skipped.bench.Run(200);
    EXPECT_EQ(skipped.bench.TakeMessageBoxTexts(),
              (std::vector<std::string>{"ug_midi_player : We've hit (and skipped over) an UNKNOWN CHUNK\n"}));
    EXPECT_EQ(skipped.Messages().front().second, (Bytes{0x90, 60, 1}));
}

// Thousands of unknown chunks before the track, played in a loop: one
// message for the file, not one per chunk and pass.
TEST(MidiPlayer, UnknownChunksAreReportedOncePerFile) {
    Bytes bytes = Header(0, 1, 96);
    for (int i = 0; i < 2000; ++i) {
        const Bytes junk = Chunk("XYZW", {1, 2, 3});
        bytes.insert(bytes.end(), junk.begin(), junk.end());
    }
    const Bytes track = Chunk("MTrk", Cat({{0x00, 0x90, 60, 1}, {0x60, 0x80, 60, 0}, kEnd}));
    bytes.insert(bytes.end(), track.begin(), track.end());
    SmfFile file(bytes);
    Player p;
    p.bench.SetValue(ug_midi_player::PN_LOOP, 0, true);
    p.Load(file.Path());
    p.bench.Run(100000, 512);
    EXPECT_EQ(p.bench.TakeMessageBoxTexts(),
              (std::vector<std::string>{"ug_midi_player : We've hit (and skipped over) an UNKNOWN CHUNK\n"}));
    int noteOns = 0;
    for (const auto& m : p.Messages())
        noteOns += m.second == Bytes{0x90, 60, 1};
    EXPECT_GT(noteOns, 2); // every pass finds the track
    // Loading the file again reports it again, once.
    p.Load(file.Path(), p.bench.Clock() + 10);
    p.bench.Run(1000, 512);
    EXPECT_EQ(p.bench.TakeMessageBoxTexts().size(), 1u);
}

struct DamagedCase {
    const char* name;
    Bytes file;
    // Every message but clock, relative to the load time. Everything here is
    // at tick 0, so the end (Stop) comes in the first step, before Start.
    MidiList expected;
};

TEST(MidiPlayer, DamagedFilesPlayWhatIsIntactAndEnd) {
    const Bytes note = {0x00, 0x90, 60, 1};
    const DamagedCase cases[] = {
        {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, {}},
        {"no track chunk", Header(0, 1, 96), {{0, {0xFC}}, {0, {0xFA}}}},
        {"track length past the end",
         Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 0x10, 0}, note}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"huge header length",
         Cat({Bytes{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1, 0, 96}, note}),
         {{0, {0xFC}}, {0, {0xFA}}}},
        {"more tracks declared than present",
         Cat({Header(1, 40, 96), Chunk("MTrk", Cat({note, kEnd}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"last event cut off",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x00, 0x90, 61}}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"delta runs off the end",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x81, 0x82}}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"five-byte delta",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 61, 1}}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"sysex longer than the track",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x00, 0xF0, 0x8F, 0x7F, 0x01, 0x02}}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"meta longer than the track",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x00, 0xFF, 0x51, 0x7F, 0x07}}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"short tempo meta ignored",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({{0x00, 0xFF, 0x51, 0x01, 0x07}, note, kEnd}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"data byte before any status",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({{0x00, 60, 1}, note, kEnd}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"status byte where data belongs",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x00, 0x90, 0x90, 1}}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"system status in a track",
         Cat({Header(0, 1, 96), Chunk("MTrk", Cat({note, {0x00, 0xF2, 1, 2}, note}))}),
         {{0, {0x90, 60, 1}}, {0, {0xFC}}, {0, {0xFA}}}},
        {"empty file", Bytes{}, {}},
    };
    for (const DamagedCase& c : cases) {
        SmfFile file(c.file);
        Player p;
        p.Load(file.Path());
        p.bench.Run(5000, 512);
        MidiList expected;
        for (const auto& m : c.expected)
            expected.push_back({m.first + kLoadTime, m.second});
        EXPECT_EQ(p.Messages(), expected) << c.name;
        EXPECT_FALSE(p.module->IsPlaying()) << c.name;
    }
}

TEST(MidiPlayer, AtMostFiftyTracksPlay) {
    Bytes file = Header(1, 60, 96);
    for (int i = 0; i < 60; ++i)
        file = Cat({file, Chunk("MTrk", Cat({{0x00, 0x90, static_cast<uint8_t>(i), 1}, kEnd}))});
    SmfFile smf(file);
    Player p;
    p.Load(smf.Path());
    p.bench.Run(1000);
    EXPECT_EQ(p.module->TrackCount(), 50);
    EXPECT_EQ(p.Messages().size(), 52u); // 50 notes, Start, Stop
}

TEST(MidiPlayer, OddDivisionsAndEndlessLoopsDoNotStall) {
    struct Case {
        const char* name;
        uint16_t division;
        bool loop;
        Bytes track;
        size_t minClocks;
    };
    const Case cases[] = {
        {"division 0", 0, false, Cat({{0x00, 0x90, 60, 1}, {0x10, 0x80, 60, 0}, kEnd}), 1},
        // 10 ticks a second, a clock on every tick.
        {"division 5", 5, false, Cat({{0x00, 0x90, 60, 1}, {0x10, 0x80, 60, 0}, kEnd}), 10},
        {"division 5 looping", 5, true, Cat({{0x00, 0x90, 60, 1}, {0x03, 0x80, 60, 0}, kEnd}), 10},
        {"everything at tick 0, looping", 96, true, Cat({{0x00, 0x90, 60, 1}, kEnd}), 1},
        {"empty track, looping", 96, true, {}, 1},
    };
    for (const Case& c : cases) {
        SmfFile file(Cat({Header(0, 1, c.division), Chunk("MTrk", c.track)}));
        Player p;
        p.bench.SetValue(ug_midi_player::PN_LOOP, 0, c.loop);
        p.Load(file.Path());
        p.bench.Run(44100, 512);
        EXPECT_GE(p.ClockTimes().size(), c.minClocks) << c.name;
        EXPECT_LT(p.Midi().size(), 100000u) << c.name;
    }
}

// ---- a file named while the engine runs, read on the loader thread ----

// A file of exactly 8,044 bytes: a note-on of key 72 at tick 0, then a text
// event that fills the file out.
Bytes FileOf8044Bytes() {
    constexpr uint32_t kText = 8009;
    Bytes text = {0x00, 0xFF, 0x01, static_cast<uint8_t>(0x80 | (kText >> 7)), static_cast<uint8_t>(kText & 0x7F)};
    text.resize(text.size() + kText, 'x');
    return Cat({Header(0, 1, 96), Chunk("MTrk", Cat({{0x00, 0x90, 72, 100}, text, kEnd}))});
}

// In a host that never says how it renders (the bench's), in blocks of 64, a
// file asked for at sample 266 starts where its engine's judgment of the
// host's pace has decided (FileStartRule): 0.95 s and 4 blocks (41,895 +
// 256 samples at 44.1 kHz) later than a host that says real time would
// start it, and a block after its size is needed (0.1 s and a block: 4,410
// + 64, more than its size at 200 MB/s adds), at 46,891.
constexpr uint32_t kAskedAt = 266;
constexpr uint32_t kStartOf8044Bytes = 46891;

std::vector<uint32_t> NoteOnTimes(const ModuleBench& bench, uint8_t key, int voice = 0) {
    std::vector<uint32_t> times;
    for (const auto& [time, bytes] : bench.Midi(ug_midi_player::PN_MIDI_OUT, voice))
        if (bytes.size() == 3 && bytes[0] == 0x90 && bytes[1] == key)
            times.push_back(time);
    return times;
}

// A player whose files named while the engine runs are read on the loader
// thread, as in the plug-in.
struct LoadingPlayer {
    ModuleBench bench;
    LoadingPlayer() {
        bench.Application().backgroundFileLoads = true;
        bench.Create<ug_midi_player>();
        bench.Run(256, 64);
        bench.TakeMessageBoxTexts(); // the default name's
    }
};

TEST(MidiPlayer, AFileNamedWhileRunningStartsAtItsKnownSample) {
    SmfFile file(FileOf8044Bytes());
    ASSERT_EQ(file.Size(), 8044u);
    LoadingPlayer p;
    p.bench.SetValue(ug_midi_player::PN_FILE_NAME, kAskedAt, file.Path());
    p.bench.Run(48000, 64);
    EXPECT_EQ(NoteOnTimes(p.bench, 72), std::vector<uint32_t>{kStartOf8044Bytes});
    EXPECT_TRUE(p.bench.TakeMessageBoxTexts().empty());
}

// A player with voices (a copy in each voice, as under a note source): the
// file named while running starts on every voice at its known sample, the
// voices that follow voice 0 included.
TEST(MidiPlayer, AFileNamedWhileRunningStartsOnEveryVoiceAtItsKnownSample) {
    SmfFile file(FileOf8044Bytes());
    constexpr int kVoices = 3;
    ModuleBench bench({.voices = kVoices});
    bench.Application().backgroundFileLoads = true;
    bench.Create<ug_midi_player>();
    bench.Run(256, 64);
    bench.TakeMessageBoxTexts(); // the default name's
    for (int v = 0; v < kVoices; ++v) {
        bench.ScriptVoice(v);
        bench.SetValue(ug_midi_player::PN_FILE_NAME, kAskedAt, file.Path());
    }
    bench.Run(48000, 64);
    for (int v = 0; v < kVoices; ++v)
        EXPECT_EQ(NoteOnTimes(bench, 72, v), std::vector<uint32_t>{kStartOf8044Bytes}) << "voice " << v;
}

// ---- voices: every voice plays what voice 0 took, from the take's sample ----

// Division 96, 120 bpm: a note on `key` at tick 0, then a message every 2
// ticks (459 or 460 samples) for a while; clocks every 4 ticks. A voice a sub-block
// late, or one that plays on the older file past a take, sends messages at
// other samples than this file alone sends from the take.
Bytes DenseNotes(uint8_t key) {
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, key, 100};
    for (int i = 0; i < 8; ++i) {
        const Bytes more = {0x02, 0x80, key, 0, 0x02, 0x90, static_cast<uint8_t>(key + 1 + i), 90};
        track.insert(track.end(), more.begin(), more.end());
    }
    return Cat({Header(0, 1, 96), Chunk("MTrk", Cat({track, kEnd}))});
}

// A note and its note off one tick later (230 samples), then the end: the
// player sends MIDI Stop and has nothing more scheduled.
Bytes ShortNote() {
    return Cat({Header(0, 1, 96), Chunk("MTrk", Cat({{0x00, 0x90, 64, 100}, {0x01, 0x80, 64, 0}, kEnd}))});
}

// Which voices' "File Name" a name reaches: every voice's (one source wired
// to every voice), voice 0's alone, or the clones' alone.
enum class To { kAll, kVoiceZero, kClones };
struct NameAt {
    uint32_t time;
    int file; // index into the case's files
    To to;
};
struct TakeAt {
    uint32_t time;
    int file;
};
struct VoicesCase {
    const char* name;
    std::vector<NameAt> names;
    std::vector<TakeAt> takes; // what every voice plays, from each take's sample to the next
};

constexpr int kVoicesRendered = 6000;
constexpr int kVoicesHostBlock = 256; // sub-blocks of 96: the grid and the host blocks both cut them

// What one player alone sends when `path` is named at `time`: the file
// played from its start there.
MidiList PlayedAloneFrom(const CString& path, uint32_t time) {
    ModuleBench bench;
    bench.Create<ug_midi_player>();
    bench.SetValue(ug_midi_player::PN_FILE_NAME, time, path);
    bench.Run(kVoicesRendered, kVoicesHostBlock);
    return bench.Midi(ug_midi_player::PN_MIDI_OUT);
}

// A player with voices (voice 0 and its clones, as under a note source),
// on a bench that reads a name at once: every take is made by voice 0 at
// the name's sample, and every voice, clones included, restarts there with
// the file taken (a file named again included), whatever voice the name
// reached, wherever the sample falls in its sub-block, and however many
// takes one sub-block holds. Each voice's output is compared, message for
// message, with the files played alone from their takes.
TEST(MidiPlayer, EveryVoiceRestartsWithEachTakeAtItsSample) {
    const SmfFile a(DenseNotes(60));
    const SmfFile b(DenseNotes(72));
    const SmfFile shortNote(ShortNote());
    const std::vector<const SmfFile*> files = {&a, &b, &shortNote};
    const std::vector<VoicesCase> cases = {
        // 100 and 1000 are inside sub-blocks [96, 192) and [960, 1024); the
        // clones start their first file at 100.
        {"change mid-block", {{100, 0, To::kAll}, {1000, 1, To::kAll}}, {{100, 0}, {1000, 1}}},
        {"change on a sub-block start", {{100, 0, To::kAll}, {960, 1, To::kAll}}, {{100, 0}, {960, 1}}},
        {"change named to voice 0 alone", {{100, 0, To::kAll}, {1000, 1, To::kVoiceZero}}, {{100, 0}, {1000, 1}}},
        {"change and reversal in one sub-block",
         {{100, 0, To::kVoiceZero}, {970, 1, To::kVoiceZero}, {1010, 0, To::kVoiceZero}},
         {{100, 0}, {970, 1}, {1010, 0}}},
        // A from 100 sends a clock and a note at its tick 4, sample 1018: none
        // of it plays once B is taken there.
        {"change on a sample where the older file sends",
         {{100, 0, To::kAll}, {1018, 1, To::kVoiceZero}},
         {{100, 0}, {1018, 1}}},
        {"same file named again in one sub-block",
         {{100, 0, To::kVoiceZero}, {970, 0, To::kVoiceZero}},
         {{100, 0}, {970, 0}}},
        // The clones' own names come 30 samples after voice 0 took the file:
        // the take, not a clone's name, says where they start.
        {"clones named in the sub-block after voice 0 took",
         {{100, 0, To::kAll}, {970, 1, To::kVoiceZero}, {1000, 1, To::kClones}},
         {{100, 0}, {970, 1}}},
        // A name that reaches the clones alone (a value of their own) is voice
        // 0's, which has run that sub-block: every voice switches together
        // where voice 0 takes it, at its clock, the sub-block's end.
        {"change named to the clones alone", {{100, 0, To::kAll}, {1000, 1, To::kClones}}, {{100, 0}, {1024, 1}}},
        // Ended by 330: nothing is scheduled on any voice when B comes.
        {"voices with nothing left to play", {{100, 2, To::kAll}, {2000, 1, To::kVoiceZero}}, {{100, 2}, {2000, 1}}},
    };
    constexpr int kVoices = 3;
    for (const VoicesCase& c : cases) {
        SCOPED_TRACE(c.name);
        MidiList expected;
        for (size_t i = 0; i < c.takes.size(); ++i) {
            const uint32_t from = c.takes[i].time;
            const uint32_t until = i + 1 < c.takes.size() ? c.takes[i + 1].time : kVoicesRendered;
            for (const auto& m : PlayedAloneFrom(files[static_cast<size_t>(c.takes[i].file)]->Path(), from))
                if (m.first >= from && m.first < until)
                    expected.push_back(m);
        }
        ModuleBench bench({.voices = kVoices});
        bench.Create<ug_midi_player>();
        for (int v = 0; v < kVoices; ++v) {
            bench.ScriptVoice(v);
            for (const NameAt& n : c.names)
                if (n.to == To::kAll || (n.to == To::kVoiceZero) == (v == 0))
                    bench.SetValue(ug_midi_player::PN_FILE_NAME, n.time, files[static_cast<size_t>(n.file)]->Path());
        }
        bench.Run(kVoicesRendered, kVoicesHostBlock);
        for (int v = 0; v < kVoices; ++v)
            EXPECT_EQ(bench.Midi(ug_midi_player::PN_MIDI_OUT, v), expected) << "voice " << v;
    }
}

// Voices suspended with their notes (voice 0 never is): one suspended over a
// take plays, when it resumes, the file taken meanwhile, from its beginning,
// never the older one it played before; one that resumes at the take's own
// sample plays the new file from there, with nothing of the older one there.
TEST(MidiPlayer, ASuspendedVoicePlaysTheFileTakenMeanwhileWhenItResumes) {
    const SmfFile a(DenseNotes(60));
    const SmfFile b(DenseNotes(72));
    constexpr int kVoices = 3;
    ModuleBench bench({.voices = kVoices});
    bench.Create<ug_midi_player>();
    bench.ScriptVoice(0);
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 100, a.Path());
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 1100, b.Path());
    bench.SetValue(ug_midi_player::PN_FILE_NAME, 3072, a.Path());
    // Between blocks, as a voice's note ends or starts at a block's start.
    bench.Run(1024, kVoicesHostBlock);
    bench.Voice(1).Suspend();
    bench.Run(1024, kVoicesHostBlock);
    bench.Voice(1).Resume();
    bench.Voice(2).Suspend();
    bench.Run(1024, kVoicesHostBlock);
    bench.Voice(2).Resume();
    bench.Run(kVoicesRendered - 3072, kVoicesHostBlock);

    const auto pieces = [](std::initializer_list<std::tuple<const SmfFile*, uint32_t, uint32_t, uint32_t>> list) {
        MidiList out; // each: the file named at `named`, its messages in [from, until)
        for (const auto& [file, named, from, until] : list)
            for (const auto& m : PlayedAloneFrom(file->Path(), named))
                if (m.first >= from && m.first < until)
                    out.push_back(m);
        return out;
    };
    EXPECT_EQ(bench.Midi(ug_midi_player::PN_MIDI_OUT, 0),
              pieces({{&a, 100, 100, 1100}, {&b, 1100, 1100, 3072}, {&a, 3072, 3072, kVoicesRendered}}));
    EXPECT_EQ(bench.Midi(ug_midi_player::PN_MIDI_OUT, 1),
              pieces({{&a, 100, 100, 1024}, {&b, 2048, 2048, 3072}, {&a, 3072, 3072, kVoicesRendered}}));
    EXPECT_EQ(bench.Midi(ug_midi_player::PN_MIDI_OUT, 2),
              pieces({{&a, 100, 100, 1100}, {&b, 1100, 1100, 2048}, {&a, 3072, 3072, kVoicesRendered}}));
}

// A file that comes late, past its start sample, in a host that never says
// how it renders and hands over blocks back to back (its read takes longer
// than the 2 s a wait for a read that does not move lasts, so the wait at
// the start sample gives up), plays from its beginning when it arrives, and
// the message says how late that is: counted from the start sample, not
// from the request.
TEST(MidiPlayer, ALateFileSaysHowLongAfterItsStartSampleItStarted) {
    using Clock = std::chrono::steady_clock;
    SmfFile file(FileOf8044Bytes());
    LoadingPlayer p;
    p.bench.Application().readDelayMs = 2500;
    p.bench.SetValue(ug_midi_player::PN_FILE_NAME, kAskedAt, file.Path());
    // Blocks run on, back to back, until the file plays.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (NoteOnTimes(p.bench, 72).empty() && Clock::now() < deadline)
        p.bench.Run(64, 64);
    const std::vector<uint32_t> ons = NoteOnTimes(p.bench, 72);
    ASSERT_EQ(ons.size(), 1u) << "the late file never played";
    ASSERT_GT(ons[0], kStartOf8044Bytes + 64) << "the file was not late";
    const std::vector<std::string> boxes = p.bench.TakeMessageBoxTexts();
    ASSERT_EQ(boxes.size(), 2u); // the stall when the wait gave up, then this
    const std::regex said(
        "ug_midi_player : (.*) came late from the disk: it started from its beginning, ([0-9]+\\.[0-9][0-9]) s "
        "late");
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(boxes[1], figures, said)) << boxes[1];
    EXPECT_EQ(figures[1].str(), file.Path().ToUtf8());
    // Two decimals of the seconds from the start sample to the note.
    EXPECT_NEAR(std::stod(figures[2].str()), (ons[0] - kStartOf8044Bytes) / 44100.0, 0.005 + 1e-9) << boxes[1];
}

} // namespace
