#include "engine/ug_midi_device.h"

#include "catalogue/interface_object.h"

ug_midi_device::ug_midi_device() = default;

void ug_midi_device::ListPins(PlugDescriptionList& list) {
    list.push_back(new InterfaceObject(&midiChannel, PinValueType::Short, u"Channel", 0, DT_ENUM, u"-1",
                                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                       IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"));
    list.push_back(new InterfaceObject(&midiIn, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"0", u"", 0));
}

int ug_midi_device::Open() {
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return ug_base::Open();
}

void ug_midi_device::HandleEvent(WirebloomEvent* e) {
    if (e->eventType == UET_EVENT_MIDI)
        OnMidi(e->parm2, e->Data());
    else
        ug_base::HandleEvent(e);
}
