// Step and drum sequencer, DSP side: clock timing, bars built by a fake
// pattern document (as the step sequencer and drum sequencer documents build
// them), transpose, channel, MIDI clock sync and the pattern chain.
#include "modules/players/ug_step_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "testing/module_bench.h"
#include "tests/modules_midi/pin_table.h"

namespace {

using Q = ug_step_sequencer;
using Bytes = std::vector<uint8_t>;
using Sent = std::vector<std::pair<uint32_t, Bytes>>;

// Patterns of steps (a note, or -1 for a rest); each step lasts 6 clocks and
// its note-off follows after `gate` clocks (5 step sequencer, 1 drum).
class FakePatterns : public pattern_sequence_source {
public:
    void BuildPatternBar(int32_t pattern, MidiBar& bar) override {
        ++builds[pattern];
        if (pattern < 0 || patterns.count(pattern) == 0) {
            bar.length = 6;
            return;
        }
        const std::vector<int>& steps = patterns[pattern];
        std::vector<std::pair<int32_t, int32_t>> timed;
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] < 0)
                continue;
            const int32_t at = static_cast<int32_t>(6 * i);
            timed.push_back({at, 0x90 | (steps[i] << 8) | (110 << 16)});
            timed.push_back({at + gate, 0x80 | (steps[i] << 8)});
        }
        std::stable_sort(timed.begin(), timed.end(), [](auto& a, auto& b) { return a.first < b.first; });
        int32_t last = 0;
        for (const auto& [at, message] : timed) {
            bar.Append({at - last, 0, message});
            last = at;
        }
        bar.length = static_cast<int32_t>(6 * steps.size());
    }
    int32_t CurrentPattern() override { return current; }
    bool ChainMode() override { return chain; }
    int32_t ChainEntry(int32_t position) override {
        return position < static_cast<int32_t>(entries.size()) ? entries[static_cast<size_t>(position)] : -1;
    }

    std::map<int32_t, std::vector<int>> patterns;
    std::map<int32_t, int> builds;
    int32_t gate = 5;
    int32_t current = 0;
    bool chain = false;
    std::vector<int32_t> entries;
};

struct SeqBench {
    FakePatterns doc;
    ModuleBench bench;
    Q& seq;
    // 120 bpm at 48000 Hz: 1000 samples per clock.
    explicit SeqBench(float rate = 48000.0f) : bench({rate, 96}), seq(bench.Create<Q>()) { seq.SetPatternSource(&doc); }
    // Note messages only (clock, start and stop left out).
    Sent Notes() const {
        Sent out;
        for (auto& m : bench.Midi(Q::PN_MIDI_OUT)) {
            if (m.second[0] < 0xF0)
                out.push_back(m);
        }
        return out;
    }
    std::vector<uint32_t> Times(uint8_t status) const {
        std::vector<uint32_t> out;
        for (auto& m : bench.Midi(Q::PN_MIDI_OUT)) {
            if (m.second[0] == status)
                out.push_back(m.first);
        }
        return out;
    }
};

// The sample of clock k at 120 bpm and 48000 Hz.
uint32_t At(int k) { return static_cast<uint32_t>(1000 * k); }

TEST(StepSequencer, TempoAndClockTiming) {
    struct Case {
        float bpm;
        float samplesPerClock;
    };
    const Case cases[] = {
        {120.0f, 918.75f},
        {0.5f, 110250.0f},
        {1000.0f, 367.5f},
        {300.0f, 367.5f},
        {std::numeric_limits<float>::quiet_NaN(), 110250.0f},
    };
    for (const Case& c : cases) {
        SeqBench b(44100.0f);
        b.bench.Run(1, 1);
        b.seq.SetTempo(c.bpm);
        EXPECT_FLOAT_EQ(b.seq.SamplesPerClock(), c.samplesPerClock) << c.bpm;
    }
    // 120 bpm: the carried fraction makes four clocks exactly 3675 samples.
    SeqBench b(44100.0f);
    b.bench.Run(3676, 512);
    EXPECT_EQ(b.Times(0xFA), (std::vector<uint32_t>{0}));
    EXPECT_EQ(b.Times(0xF8), (std::vector<uint32_t>{0, 918, 1837, 2756, 3675}));
}

// A bar of one step with one note: note-on at clock 0, note-off 5 clocks
// later (1 for the drum sequencer), the next bar at clock 6; the same
// pattern is built once and replayed.
TEST(StepSequencer, OneStepBar) {
    for (int32_t gate : {5, 1}) {
        SCOPED_TRACE(gate);
        SeqBench b;
        b.doc.gate = gate;
        b.doc.patterns[0] = {60};
        b.bench.Run(static_cast<int>(At(12)) + 1, 256);
        const Sent want{{At(0), {0x90, 60, 110}},
                        {At(gate), {0x80, 60, 0}},
                        {At(6), {0x90, 60, 110}},
                        {At(6 + gate), {0x80, 60, 0}},
                        {At(12), {0x90, 60, 110}}};
        EXPECT_EQ(b.Notes(), want);
        EXPECT_EQ(b.doc.builds[0], 1);
    }
}

// Channel, transpose (a note-off keeps the pitch of its note-on) and a
// rebuild after a panel edit.
TEST(StepSequencer, ChannelTransposeAndReload) {
    SeqBench b;
    b.doc.patterns[0] = {60, -1};
    b.bench.SetValue(Q::PN_CHANNEL, 0, int32_t(9));
    // Transpose +4 between the first note-on and its note-off.
    b.bench.SendMidi(Q::PN_MIDI_IN, At(2) + 500, {0x95, 64, 1});
    b.bench.Run(static_cast<int>(At(13)), 256);
    const Sent want{{At(0), {0x99, 60, 110}}, {At(5), {0x89, 60, 0}}, {At(12), {0x99, 64, 110}}};
    EXPECT_EQ(b.Notes(), want);
    EXPECT_EQ(b.seq.Transpose(), 4);
    EXPECT_EQ(b.doc.builds[0], 1);
    b.doc.patterns[0] = {62, -1};
    b.seq.SetReload();
    b.bench.Run(static_cast<int>(At(25) - At(13)), 256);
    EXPECT_EQ(b.doc.builds[0], 2);
    EXPECT_EQ(b.Notes().back(), (std::pair<uint32_t, Bytes>{At(24), {0x99, 66, 110}}));
}

// MIDI clock: nothing before Start; Start, 24 clocks, Stop plays one quarter
// note and switches off what sounds.
TEST(StepSequencer, MidiClockSync) {
    SeqBench b;
    b.doc.patterns[0] = {60, 62, 64, 65, 67, 69, 71, 72};
    b.doc.gate = 8; // notes overlap the next step, so one is sounding at the stop
    b.bench.SetValue(Q::PN_CLOCK_SYNC, 0, int32_t(Q::kMidiIn));
    uint32_t t = 10;
    for (int i = 0; i < 3; ++i, t += 10)
        b.bench.SendMidi(Q::PN_MIDI_IN, t, {0xF8});
    b.bench.SendMidi(Q::PN_MIDI_IN, t, {0xFA});
    for (int i = 0; i < 24; ++i) {
        t += 10;
        b.bench.SendMidi(Q::PN_MIDI_IN, t, {0xF8});
    }
    t += 10;
    b.bench.SendMidi(Q::PN_MIDI_IN, t, {0xFC});
    b.bench.SendMidi(Q::PN_MIDI_IN, t + 10, {0xF8});
    b.bench.Run(1000, 128);
    EXPECT_EQ(b.Times(0xF8).size(), 24u);
    EXPECT_EQ(b.Times(0xFA), (std::vector<uint32_t>{40}));
    EXPECT_EQ(b.Times(0xFC), (std::vector<uint32_t>{t}));
    Sent notes = b.Notes();
    std::vector<int> ons, offs;
    for (auto& n : notes)
        (n.second[0] == 0x90 ? ons : offs).push_back(n.second[1]);
    EXPECT_EQ(ons, (std::vector<int>{60, 62, 64, 65}));
    EXPECT_EQ(offs.size(), 4u); // three in the bar, the last by the stop
    EXPECT_EQ(notes.back().first, t);
    EXPECT_EQ(notes.back().second, (Bytes{0x80, 65, 0}));
}

// Chain mode plays the chain from position 1; a negative entry ends the song
// with an empty bar, after which the current pattern plays.
TEST(StepSequencer, PatternChain) {
    SeqBench b;
    b.doc.patterns = {{1, {61}}, {2, {62}}, {7, {67}}};
    b.doc.chain = true;
    b.doc.current = 7;
    b.doc.entries = {1, 1, 2, -1};
    b.bench.Run(static_cast<int>(At(31)), 512);
    std::vector<std::pair<int, uint32_t>> ons;
    for (auto& n : b.Notes()) {
        if (n.second[0] == 0x90)
            ons.push_back({n.second[1], n.first});
    }
    const std::vector<std::pair<int, uint32_t>> want{
        {61, At(0)}, {62, At(6)}, {67, At(18)}, {67, At(24)}, {67, At(30)}};
    EXPECT_EQ(ons, want);
    EXPECT_EQ(b.seq.SongPosition(), 3);
}

// Without a pattern document the module keeps time with empty bars.
TEST(StepSequencer, NoDocument) {
    ModuleBench bench;
    bench.Create<Q>();
    bench.Run(3676, 512);
    std::vector<uint32_t> clocks;
    for (auto& m : bench.Midi(Q::PN_MIDI_OUT)) {
        EXPECT_GE(m.second[0], 0xF0);
        if (m.second[0] == 0xF8)
            clocks.push_back(m.first);
    }
    EXPECT_EQ(clocks.size(), 5u);
}

TEST(StepSequencer, Pins) {
    Q seq;
    const std::vector<ListedPin> want{
        {u"Channel", 0, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
         IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE},
        {u"MIDI In", 0, DT_MIDI, u"0", u"", 0},
        {u"Ignore Program Change", 0, DT_BOOL, u"0", u"", IO_MINIMISED},
        {u"MIDI Out", 1, DT_MIDI, u"", u"", 0},
        {u"Clock Sync", 0, DT_ENUM, u"0", u"Internal,MIDI In", IO_MINIMISED},
    };
    EXPECT_EQ(ListedPins(seq), want);
}

} // namespace
