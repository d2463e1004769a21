// "MIDI Automator": keeps the pins of a MIDI automation front end and its
// place in the graph; the container's patch automator does the automation,
// so this module handles no message.
#pragma once

#include "engine/midi_output.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

class ug_midi_automator : public ug_midi_device {
public:
    enum Pin { PN_CHANNEL, PN_MIDI_IN, PN_MIDI_OUT, PN_HIDDEN_OUTPUT, PN_SEND_ALL_ON_PATCH_CHANGE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_midi_automator();
    ug_base* Create() override { return new ug_midi_automator; }
    void ListPins(PlugDescriptionList& list) override;

private:
    midi_output midiOut_;
    midi_output hiddenOutput_;
    bool sendAllPlaceholder_ = false; // "Send All On Patch Change": not read here
};

inline constexpr ModulePin ug_midi_automator::kPins[] = {
    {PN_CHANNEL, Bind<&ug_midi_automator::midiChannel>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel selection"},
    {PN_MIDI_IN, Bind<&ug_midi_automator::midiIn>, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", 0,
     u"Use this to automate the controls from a MIDI sequence"},
    {PN_MIDI_OUT, Bind<&ug_midi_automator::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", 0,
     u"Sends MIDI controller messages when control is changed"},
    {PN_HIDDEN_OUTPUT, Bind<&ug_midi_automator::hiddenOutput_>, u"Hidden Output", kPinOut, DT_MIDI, u"0", u"",
     IO_PRIVATE, u"Allows routing setup to position this ug correctly in sortorder"},
    {PN_SEND_ALL_ON_PATCH_CHANGE, Bind<&ug_midi_automator::sendAllPlaceholder_>, u"Send All On Patch Change", kPinIn,
     DT_BOOL, u"0", u"", IO_MINIMISED,
     u"Sends all MIDI Controllers when patch changes, usefull when using WB as a front-end for imbedded VSTs"},
};
WB_CHECK_PIN_TABLE(ug_midi_automator::kPins, ug_midi_automator::kPinCount);
inline constexpr ModuleDescriptor ug_midi_automator::kType{"MIDI Automator", 490, 32829,
                                                           MTF_OWN_CONTAINER | MTF_STRUCTURE_VIEW, kPins};
