// ug_midi_device: the base of the MIDI-handling modules. It adds a channel
// and a MIDI input and turns each MIDI event into one OnMidi call; it works
// on events only.
#pragma once

#include <cstdint>

#include "catalogue/module_descriptor.h"
#include "engine/ug_base.h"

class ug_midi_device : public ug_base {
public:
    enum Pin { PN_CHANNEL, PN_MIDI_IN, kPinCount };
    static const ModulePin kPins[];

    ug_midi_device();
    ug_base* Create() override { return new ug_midi_device(); }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void HandleEvent(WirebloomEvent* event) override;
    // [audio] One MIDI message.
    virtual void OnMidi(int32_t /*size*/, const uint8_t* /*bytes*/) {}

    uint8_t midiIn = 0; // "MIDI In"
    int32_t unused = 0;
    int16_t midiChannel = -1; // "Channel": -1 all channels
};

inline constexpr ModulePin ug_midi_device::kPins[] = {
    {PN_CHANNEL, Bind<&ug_midi_device::midiChannel>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_MIDI_IN, Bind<&ug_midi_device::midiIn>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
};
WB_CHECK_PIN_TABLE(ug_midi_device::kPins, ug_midi_device::kPinCount);
