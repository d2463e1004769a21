#include "modules/sound/ug_combobox.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

ug_combobox::ug_combobox() { SetFlag(UGF_NEVER_SUSPEND); }

void ug_combobox::ListPins(PlugDescriptionList& list) {
    ug_control::ListPins(list);
    list.push_back(EnumPin(&choice_, u"Choice", u"", u"", IO_AUTO_CONFIGURE_PARAMETER,
                           u"Connect this to any input needing a list of values", 1));
    list.push_back(EnumPin(&appearancePlaceholder_, u"Appearance", u"0",
                           u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, "
                           u"Rotary (No Text), Up/Down Select",
                           IO_MINIMISED, u"Sets the appearance of the control"));
    list.push_back(BoolPin(&showTitlePlaceholder_, u"Show Title On Panel", u"1", IO_MINIMISED,
                           u"Leaves control's title blank on Control Panel"));
    list.push_back(EnumPin(&patchValue_, u"patchValue", u"0", u"", IO_PRIVATE | IO_PARAMETER_BOUND));
    list.push_back(new InterfaceObject(nullptr, PinValueType::Other, u"patchValue", 1, DT_ENUM, u"", u"",
                                       IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND));
    list.push_back(
        new InterfaceObject(nullptr, PinValueType::Other, u"Hint", 1, DT_TEXT, u"", u"", IO_GUI_PIN | IO_MINIMISED));
}

int ug_combobox::Open() {
    const int result = ug_base::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return result;
}

void ug_combobox::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    if (ChangedPlug(c) != GetPlug(PN_PATCH_VALUE))
        return;
    choice_ = patchValue_;
    SendPlugValue(GetClock(), GetPlug(PN_CHOICE));
}
