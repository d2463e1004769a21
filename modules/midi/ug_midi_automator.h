// "MIDI Automator": keeps the pins of a MIDI automation front end and its
// place in the graph; the container's patch automator does the automation,
// so this module handles no message.
#pragma once

#include "engine/midi_output.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

class ug_midi_automator : public ug_midi_device {
public:
    static constexpr ModuleDescriptor kType{"MIDI Automator", 490, 32829, MTF_OWN_CONTAINER | MTF_STRUCTURE_VIEW};
    ug_midi_automator();
    ug_base* Create() override { return new ug_midi_automator; }
    void ListPins(PlugDescriptionList& list) override;

private:
    midi_output midiOut_;
    midi_output hiddenOutput_;
    bool sendAllPlaceholder_ = false; // "Send All On Patch Change": not read here
};
