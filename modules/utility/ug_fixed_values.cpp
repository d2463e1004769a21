#include "modules/utility/ug_fixed_values.h"

#include "modules/sound/sound_pins.h"

void ug_fixed_values::ListPins(PlugDescriptionList& list) {
    // Auto-renamed, auto-duplicating, valued by its text; the DSP plugs come
    // from the document's wired plugs.
    list.push_back(AudioPin(nullptr, u"Spare Value", 1, u"0", u"",
                            IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_KEEPS_VALUE | IO_CONTAINER_IO, u"Pre-Set Voltage"));
}

int ug_fixed_values::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    for (UPlug* p : plugs) {
        if (p->GetDirection() == 1 && p->GetDatatype() == DT_AUDIO)
            p->TransmitState(GetClock(), ST_STATIC);
    }
    return result;
}
