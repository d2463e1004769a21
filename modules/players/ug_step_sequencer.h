// "Step Sequencer" and "Drum Sequencer", DSP side (ug_step_sequencer): plays
// the patterns its panel document holds as MIDI on "MIDI Out", one bar after
// the other, clocked by its own clock at the document's tempo or by MIDI
// clock on "MIDI In". The document turns a pattern into a MidiBar of timed
// events on request; this side asks for bars, plays them, transposes notes
// (a note-on on "MIDI In" sets the transpose) and sends MIDI clock, Start and
// Stop. Time counts MIDI clocks, 24 per quarter note.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_control.h"
#include "catalogue/module_descriptor.h"

// One timed message of a bar: the MIDI clocks since the previous event of
// the bar and a packed short message (status in the low byte).
struct MidiEvent {
    int32_t delta = 0;
    int32_t reserved = 0;
    int32_t message = 0;
};
static_assert(sizeof(MidiEvent) == 12);

// The events of one bar in play order, its length in clocks and the pattern
// it was built from.
class MidiBar {
public:
    // Room for the events of the fullest pattern, a drum bar of 32 steps with
    // all 16 drums struck (a note-on and a note-off each); emptying keeps it,
    // so rebuilding a bar on the audio thread allocates nothing.
    static constexpr size_t kReservedEvents = 32 * 16 * 2;

    MidiBar() { events_.reserve(kReservedEvents); }
    void Append(const MidiEvent& e) { events_.push_back(e); }
    void Clear() { events_.clear(); }
    const std::vector<MidiEvent>& Events() const { return events_; }

    int32_t length = 0;    // MIDI clocks
    int32_t pattern = -99; // none built yet

private:
    std::vector<MidiEvent> events_;
};

// Plays one bar: once per clock (and repeatedly within a clock) Next yields
// the events that fall due.
class MidiBarCursor {
public:
    void Start(const MidiBar* bar) {
        bar_ = bar;
        next_ = 0;
        waited_ = 0;
    }
    bool Exhausted() const { return bar_ == nullptr || next_ >= bar_->Events().size(); }
    // The next event's message when it falls due now; otherwise counts one
    // clock of waiting and yields nothing.
    bool Next(int32_t& message);

private:
    const MidiBar* bar_ = nullptr;
    size_t next_ = 0;
    int32_t waited_ = 0;
};

// What the sequencer asks of its panel document (the pattern-sequencer
// documents implement it).
class pattern_sequence_source {
public:
    virtual ~pattern_sequence_source() = default;
    // [audio] Fills the emptied bar with the pattern's events (channel 0)
    // and sets its length; a negative pattern gives an empty bar of 6 clocks.
    virtual void BuildPatternBar(int32_t pattern, MidiBar& bar) = 0;
    // [audio] The pattern on show, the chain mode and the chain entry
    // at a position below 100 (a negative entry ends the chain).
    virtual int32_t CurrentPattern() = 0;
    virtual bool ChainMode() = 0;
    virtual int32_t ChainEntry(int32_t position) = 0;
};

class ug_step_sequencer : public ug_control {
public:
    enum Pin { PN_CHANNEL, PN_MIDI_IN, PN_IGNORE_PROGRAM_CHANGE, PN_MIDI_OUT, PN_CLOCK_SYNC, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kStepSequencerType;
    static const ModuleDescriptor kDrumSequencerType;
    enum ClockSync : int16_t { kInternal = 0, kMidiIn = 1 };
    static constexpr int32_t kNotSounding = 9999;
    static constexpr int32_t kChainLength = 100;
    static constexpr int32_t kEmptyBarClocks = 6;

    ug_step_sequencer();
    ug_base* Create() override { return new ug_step_sequencer; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void HandleEvent(WirebloomEvent* event) override;

    // [gui] (and Open) The clock for a tempo, clamped to 1..300 bpm.
    void SetTempo(float bpm);
    // [gui] The next bar is rebuilt even when its pattern is unchanged.
    void SetReload() { reload_.store(true, std::memory_order_release); }
    // Set-up: the document side when it is not the document module (tests).
    void SetPatternSource(pattern_sequence_source* source) { source_ = source; }

    // Read by the panel (any thread).
    int32_t LampValue() const { return beat_.load(std::memory_order_relaxed); }
    int32_t SongPosition() const { return chainPosition_.load(std::memory_order_relaxed); }
    float SamplesPerClock() const { return samplesPerClock_.load(std::memory_order_relaxed); }
    int32_t Transpose() const { return transpose_; }

    // [audio] One clock step (a MIDI clock in "MIDI In" mode).
    void ClockStep();
    // [audio] The internal clock's step, which schedules the next one;
    // it stops when "Clock Sync" is no longer Internal. The first sends Start.
    void InternalClockStep();
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

private:
    pattern_sequence_source* Source() const;
    void OnMidiIn(int32_t message);
    void TakeNextBar();
    void AllNotesOff();
    int32_t Channel() const { return channel_ < 0 ? 0 : (channel_ & 0x0F); }

    int16_t clockSync_ = kInternal;
    bool internalClock_ = false; // an internal clock step is scheduled
    bool startSent_ = false;
    std::atomic<int32_t> chainPosition_{0};
    std::atomic<int32_t> beat_{0};
    int32_t clockInBar_ = 0;
    bool songEnded_ = false;
    int32_t running_ = 0;
    int currentBar_ = 0;
    std::array<MidiBar, 2> bars_;
    std::array<MidiBarCursor, 2> cursors_;
    std::atomic<bool> reload_{false};
    std::atomic<float> samplesPerClock_{0.0f};
    float sampleFraction_ = 0.0f;
    int32_t transpose_ = 0;
    std::array<int32_t, 128> soundingOffsets_{};
    int newestCursor_ = 0;
    midi_output midiOut_;
    uint8_t midiIn_ = 0;
    int16_t channel_ = -1;
    float sampleRate_ = 44100.0f;
    pattern_sequence_source* source_ = nullptr;
};

inline constexpr ModulePin ug_step_sequencer::kPins[] = {
    {PN_CHANNEL, Bind<&ug_step_sequencer::channel_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_MIDI_IN, Bind<&ug_step_sequencer::midiIn_>, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", 0,
     u"Used to Sync tempo to an external MIDI clock source."},
    {PN_IGNORE_PROGRAM_CHANGE, Bind<&ug_step_sequencer::ignoreProgramChange>, u"Ignore Program Change", kPinIn, DT_BOOL,
     u"0", u"", IO_MINIMISED, u"Prevents this responding to patch changes from 'Patch Select' module"},
    {PN_MIDI_OUT, Bind<&ug_step_sequencer::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", 0,
     u"Connect this to a Synth.  Also outputs MIDI time sync info."},
    {PN_CLOCK_SYNC, Bind<&ug_step_sequencer::clockSync_>, u"Clock Sync", kPinIn, DT_ENUM, u"0", u"Internal,MIDI In",
     IO_MINIMISED, u"Synchronise Timing to MIDI Input, or Self-Generate Timing"},
};
WB_CHECK_PIN_TABLE(ug_step_sequencer::kPins, ug_step_sequencer::kPinCount);
inline constexpr ModuleDescriptor ug_step_sequencer::kStepSequencerType{"Step Sequencer", 444, 32829,
                                                                        MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
inline constexpr ModuleDescriptor ug_step_sequencer::kDrumSequencerType{"Drum Sequencer", 446, 32829,
                                                                        MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
