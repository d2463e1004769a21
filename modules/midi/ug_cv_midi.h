// "Trigger to MIDI": a note-on when "Gate" rises above 0 V (note from
// "Pitch", velocity from "Velocity"), the matching note-off when it falls to
// 0 V or below. Crossings are found sample-accurately while the gate
// streams; otherwise the module sleeps between events.
// [audio]
#pragma once

#include <cstdint>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_cv_midi : public ug_base {
public:
    enum Pin { PN_GATE, PN_PITCH, PN_VELOCITY, PN_CHANNEL, PN_MIDI_OUT, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_cv_midi() = default;
    ug_base* Create() override { return new ug_cv_midi; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // Process function while the gate streams.
    void ScanGate(int offset, int count) noexcept;
    // [audio] Acts on the gate's value at the module's clock.
    void GateStep();

    // The note of a pitch in volts: 1 V per octave with 5 V = note 69 (to the
    // nearest note), or 1 V per kHz (rounded down); limited to 0..127.
    static int32_t NoteOfPitch(float volts, int16_t freqScale);
    // "Velocity" (1.0 = 10 V) as a note velocity 1..127.
    static int32_t VelocityOf(float value);

private:
    float* gate_ = nullptr;
    midi_output midiOut_;
    bool gateOn_ = false;
    int16_t channel_ = 0;   // -1 all: sends on channel 1
    int32_t note_ = 0;      // of the last note-on
    int16_t freqScale_ = 0; // 0 1 V/octave, 1 1 V/kHz
};

inline constexpr ModulePin ug_cv_midi::kPins[] = {
    {PN_GATE, Bind<&ug_cv_midi::gate_>, u"Gate", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR,
     u"Triggers the Note on message"},
    {PN_PITCH, kUnbound, u"Pitch", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR, u"Sets the note pitch"},
    {PN_VELOCITY, kUnbound, u"Velocity", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR, u"Sets the note velocity"},
    {PN_CHANNEL, Bind<&ug_cv_midi::channel_>, u"Channel", kPinIn, DT_ENUM, u"0", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_MIDI_OUT, Bind<&ug_cv_midi::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI},
    {PN_FREQ_SCALE, Bind<&ug_cv_midi::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ",
     IO_MINIMISED, u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_cv_midi::kPins, ug_cv_midi::kPinCount);
inline constexpr ModuleDescriptor ug_cv_midi::kType{"Trigger to MIDI", 484, 292, MTF_STRUCTURE_VIEW, kPins};
