// ug_control: the base of the panel-control and envelope modules. It gives
// each of them the same MIDI-automation pins; the values of the last three
// land in its fields. It does no processing of its own and sleeps while no
// event is pending.
//
// "Channel", "MIDI In" and "MIDI Out" are read by nothing, but their plugs
// still need somewhere to write: each instance binds them to its own unused
// members, so that no two instances (nor two plug-in instances' audio
// threads) share a variable.
#pragma once

#include <cstdint>

#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_control : public ug_base {
public:
    ug_control();
    ug_base* Create() override { return new ug_control(); }
    void ListPins(PlugDescriptionList& list) override;

    int16_t midiControllerId = -1; // "MIDI Controller ID"
    int16_t midiNrpn = 0;          // "MIDI NRPN"
    bool ignoreProgramChange = false;

private:
    // Bound to "Channel", "MIDI In" and "MIDI Out"; never read.
    int16_t channelPlaceholder_ = -1;
    uint8_t midiInPlaceholder_ = 0;
    midi_output midiOutPlaceholder_;
};
