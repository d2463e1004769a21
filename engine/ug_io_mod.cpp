#include "engine/ug_io_mod.h"

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"

ug_io_mod::ug_io_mod() { SetFlag(UGF_CONTAINER_IO | UGF_MIXES_VOICES); }

void ug_io_mod::ListPins(PlugDescriptionList& list) {
    list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Spare", 0, DT_AUDIO, u"0", u"",
                                       IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO | IO_IO_PLUG,
                                       u"Connection to modules outside (at higher level of structure)"));
}

int ug_io_mod::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    AddEvent(AudioMaster()->MakeEvent(GetClock(), UET_UI_NOTIFY, 1, 0));
    return result;
}
