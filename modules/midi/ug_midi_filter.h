// "MIDI Filter": passes on the MIDI messages whose channel, note number and
// note-on velocity lie inside the windows set on its pins (all bounds
// inclusive) and drops the rest. System messages always pass. Works on
// events only, on the audio thread.
#pragma once

#include <cstdint>

#include "engine/midi_output.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

class ug_midi_filter : public ug_midi_device {
public:
    enum Pin {
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_CHANNEL_LO,
        PN_CHANNEL_HI,
        PN_NOTE_LO,
        PN_NOTE_HI,
        PN_VELOCITY_LO,
        PN_VELOCITY_HI,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_midi_filter() = default;
    ug_base* Create() override { return new ug_midi_filter; }
    // Replaces the base's list: no "Channel" pin.
    void ListPins(PlugDescriptionList& list) override;
    // [audio]
    void OnMidi(int32_t size, const uint8_t* bytes) override;
    // Whether a message passes the present windows.
    bool Passes(int32_t size, const uint8_t* bytes) const;

private:
    midi_output midiOut_;
    int16_t channelHi_ = 16; // channels 1..16
    int16_t channelLo_ = 1;
    int16_t velocityHi_ = 127;
    int16_t velocityLo_ = 0;
    int16_t noteHi_ = 127;
    int16_t noteLo_ = 0;
};

inline constexpr ModulePin ug_midi_filter::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_midi_filter::midiIn>, u"MIDI In", kPinIn, DT_MIDI, u"", u"", 0, u"MIDI Input Plug"},
    {PN_MIDI_OUT, Bind<&ug_midi_filter::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", 0, u"MIDI Output Plug"},
    {PN_CHANNEL_LO, Bind<&ug_midi_filter::channelLo_>, u"Channel Lo", kPinIn, DT_ENUM, u"1", u"range 1,16",
     IO_NON_LINEAR, u"MIDI Channel Low"},
    {PN_CHANNEL_HI, Bind<&ug_midi_filter::channelHi_>, u"Channel Hi", kPinIn, DT_ENUM, u"16", u"range 1,16",
     IO_NON_LINEAR, u"MIDI Channel Hi"},
    {PN_NOTE_LO, Bind<&ug_midi_filter::noteLo_>, u"Note Lo", kPinIn, DT_ENUM, u"0", u"range 0,127", IO_NON_LINEAR,
     u"Note Low"},
    {PN_NOTE_HI, Bind<&ug_midi_filter::noteHi_>, u"Note Hi", kPinIn, DT_ENUM, u"127", u"range 0,127", IO_NON_LINEAR,
     u"Note Hi"},
    {PN_VELOCITY_LO, Bind<&ug_midi_filter::velocityLo_>, u"Velocity Lo", kPinIn, DT_ENUM, u"0", u"range 0,127",
     IO_NON_LINEAR, u"Velocity Low"},
    {PN_VELOCITY_HI, Bind<&ug_midi_filter::velocityHi_>, u"Velocity Hi", kPinIn, DT_ENUM, u"127", u"range 0,127",
     IO_NON_LINEAR, u"Velocity Hi"},
};
WB_CHECK_PIN_TABLE(ug_midi_filter::kPins, ug_midi_filter::kPinCount);
inline constexpr ModuleDescriptor ug_midi_filter::kType{"MIDI Filter", 492, 292, MTF_STRUCTURE_VIEW, kPins};
