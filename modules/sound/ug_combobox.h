// "List Entry", DSP side: the chosen item of the panel list is the module's
// patch parameter; each new "patchValue" is forwarded at once on "Choice".
// The module sleeps from Open on and acts only on events.
// [audio]
#pragma once

#include <array>
#include <cstdint>

#include "engine/ug_control.h"
#include "catalogue/module_descriptor.h"

class ug_combobox : public ug_control {
public:
    enum Pin {
        PN_CHOICE = ug_control::kPinCount,
        PN_APPEARANCE,
        PN_SHOW_TITLE,
        PN_PATCH_VALUE,
        PN_PATCH_VALUE_OUT,
        PN_HINT,
        kPinCount
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;

    ug_combobox();
    ug_base* Create() override { return new ug_combobox; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

private:
    int16_t choice_ = 0;
    int16_t patchValue_ = 0;
    // "Appearance" and "Show Title On Panel": read by the panel side only.
    int16_t appearancePlaceholder_ = 0;
    bool showTitlePlaceholder_ = true;
};

inline constexpr ModulePin ug_combobox::kOwnPins[] = {
    {PN_CHOICE, Bind<&ug_combobox::choice_>, u"Choice", kPinOut, DT_ENUM, u"", u"", IO_AUTO_CONFIGURE_PARAMETER,
     u"Connect this to any input needing a list of values"},
    {PN_APPEARANCE, Bind<&ug_combobox::appearancePlaceholder_>, u"Appearance", kPinIn, DT_ENUM, u"0",
     u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, "
     u"Rotary (No Text), Up/Down Select",
     IO_MINIMISED, u"Sets the appearance of the control"},
};

inline constexpr std::array<ModulePin, ug_combobox::kPinCount> ug_combobox::kPins = JoinRows(
    JoinRows(ug_control::kPins, kOwnPins),
    PanelValueRows(PN_SHOW_TITLE, DT_ENUM, Bind<&ug_combobox::showTitlePlaceholder_>, Bind<&ug_combobox::patchValue_>));
WB_CHECK_PIN_TABLE(ug_combobox::kPins, ug_combobox::kPinCount);
inline constexpr ModuleDescriptor ug_combobox::kType{"List Entry", 407, 32828, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                     kPins};
