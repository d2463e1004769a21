/*
 * Puts the module on SleepWhenIdle at engine start, then walks its plugs and announces ST_STATIC
 * on the audio outputs alone.
 */
#include "modules/utility/ug_fixed_values.h"

void ug_fixed_values::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_fixed_values::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    for (UPlug* p : plugs) {
        if (p->GetDirection() == 1 && p->GetDatatype() == DT_AUDIO)
            p->TransmitState(GetClock(), ST_STATIC);
    }
    return result;
}
