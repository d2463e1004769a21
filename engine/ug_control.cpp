#include "engine/ug_control.h"

#include "catalogue/interface_object.h"
#include "engine/dsp_helpers.h"

ug_control::ug_control() { SetProcessFunction(&ug_base::SleepWhenIdle); }

void ug_control::ListPins(PlugDescriptionList& list) {
    list.push_back(new InterfaceObject(&channelPlaceholder_, PinValueType::Short, u"Channel", 0, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE, u"MIDI Channel"));
    list.push_back(
        new InterfaceObject(&midiInPlaceholder_, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"0", u"", IO_PRIVATE));
    list.push_back(new InterfaceObject(&midiOutPlaceholder_, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"", u"",
                                       IO_PRIVATE));
    list.push_back(new InterfaceObject(&midiControllerId, PinValueType::Short, u"MIDI Controller ID", 0, DT_ENUM, u"-1",
                                       kControllerNameText, IO_NON_LINEAR | IO_PRIVATE));
    list.push_back(new InterfaceObject(&ignoreProgramChange, PinValueType::Bool, u"Ignore Program Change", 0, DT_BOOL,
                                       u"0", u"", IO_PRIVATE));
    list.push_back(new InterfaceObject(&midiNrpn, PinValueType::Short, u"MIDI NRPN", 0, DT_ENUM, u"0", u"range 0,16255",
                                       IO_PRIVATE));
}
