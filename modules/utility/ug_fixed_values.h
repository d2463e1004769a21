// "Fixed Values": any number of audio outputs, each holding the voltage typed
// into its value text. The engine writes the values into the output blocks;
// the module only announces them and sleeps.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_fixed_values : public ug_base {
public:
    enum Pin { PN_FIRST_VALUE, kPinCount };
    // Auto-renamed, auto-duplicating, valued by its text; the DSP plugs come
    // from the document's wired plugs.
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_base* Create() override { return new ug_fixed_values; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: every audio output reports ST_STATIC; then sleeps.
    int Open() override;
};

inline constexpr ModulePin ug_fixed_values::kPins[] = {
    {PN_FIRST_VALUE, kUnbound, u"Spare Value", kPinOut, DT_AUDIO, u"0", u"",
     IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_KEEPS_VALUE | IO_CONTAINER_IO, u"Pre-Set Voltage"},
};
WB_CHECK_PIN_TABLE(ug_fixed_values::kPins, ug_fixed_values::kPinCount);
inline constexpr ModuleDescriptor ug_fixed_values::kType{"Fixed Values", 462, 32828, MTF_STRUCTURE_VIEW, kPins};
