/*
 * Works from events alone: a change on the patch value plug is copied to the output variable and
 * sent, while changes on other plugs are ignored.
 */
#include "modules/sound/ug_combobox.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

ug_combobox::ug_combobox() { SetFlag(UGF_NEVER_SUSPEND); }

void ug_combobox::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_combobox::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return result;
}

void ug_combobox::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    if (ChangedPlug(c) != GetPlug(PN_PATCH_VALUE))
        return;
    // Choice is bound to choice_, so the copy must precede the send.
    choice_ = patchValue_;
    SendPlugValue(GetClock(), GetPlug(PN_CHOICE));
}
