// ug_control: the base of the panel-control and envelope modules. It gives
// each of them the same MIDI-automation pins; the values of the last three
// land in its fields. It does no processing of its own and sleeps while no
// event is pending.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"

class ug_control : public ug_base {
public:
    ug_control();
    ug_base* Create() override { return new ug_control(); }
    void ListPins(PlugDescriptionList& list) override;

    int16_t midiControllerId = -1; // "MIDI Controller ID"
    int16_t midiNrpn = 0;          // "MIDI NRPN"
    bool ignoreProgramChange = false;
};
