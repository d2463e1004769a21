#include "modules/midi/ug_midi_automator.h"

#include "catalogue/interface_object.h"

ug_midi_automator::ug_midi_automator() { SetFlag(UGF_SORT_MARGIN); }

void ug_midi_automator::ListPins(PlugDescriptionList& list) {
    list.push_back(new InterfaceObject(&midiChannel, PinValueType::Short, u"Channel", 0, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel selection"));
    list.push_back(new InterfaceObject(&midiIn, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"0", u"", 0,
                                       u"Use this to automate the controls from a MIDI sequence"));
    list.push_back(new InterfaceObject(&midiOut_, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"", u"", 0,
                                       u"Sends MIDI controller messages when control is changed"));
    list.push_back(new InterfaceObject(&hiddenOutput_, PinValueType::MidiOut, u"Hidden Output", 1, DT_MIDI, u"0", u"",
                                       IO_PRIVATE, u"Allows routing setup to position this ug correctly in sortorder"));
    list.push_back(new InterfaceObject(&sendAllPlaceholder_, PinValueType::Bool, u"Send All On Patch Change", 0,
                                       DT_BOOL, u"0", u"", IO_MINIMISED,
                                       u"Sends all MIDI Controllers when patch changes, usefull when using WB as a "
                                       u"front-end for imbedded VSTs"));
}
