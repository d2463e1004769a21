/*
 * Sets up a container's boundary module: the constructor flags it, and Open queues one UI
 * notification at the current clock once the base has opened.
 */
#include "engine/ug_io_mod.h"

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"

ug_io_mod::ug_io_mod() { SetFlag(UGF_CONTAINER_IO | UGF_MIXES_VOICES); }

void ug_io_mod::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_io_mod::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    AddEvent(AudioMaster()->MakeEvent(GetClock(), UET_UI_NOTIFY, 1, 0));
    return result;
}
