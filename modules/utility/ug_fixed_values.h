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
    static constexpr ModuleDescriptor kType{"Fixed Values", 462, 32828, MTF_STRUCTURE_VIEW};
    ug_base* Create() override { return new ug_fixed_values; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: every audio output reports ST_STATIC; then sleeps.
    int Open() override;
};
