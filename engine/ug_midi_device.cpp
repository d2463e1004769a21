/*
 * Routes MIDI events to the virtual OnMidi with their size and bytes, and leaves other event types
 * to the base class's handler.
 */
#include "engine/ug_midi_device.h"
#include "platform/threads/thread_role.h"

ug_midi_device::ug_midi_device() = default;

void ug_midi_device::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_midi_device::Open() {
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return ug_base::Open();
}

void ug_midi_device::HandleEvent(WirebloomEvent* e) {
    WB_AUDIO_THREAD();
    if (e->eventType == UET_EVENT_MIDI)
        OnMidi(e->parm2, e->Data());
    else
        ug_base::HandleEvent(e);
}
