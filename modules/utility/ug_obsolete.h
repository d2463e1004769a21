// Retired panel switches ("Button", "Switch_obs", "Switch2_obs"): still
// registered so that older projects load with their plugs and wires. When
// opened each tells the user it is obsolete and stays inert: its audio
// outputs stay at 0 and it reacts to no input.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_obsolete : public ug_base {
public:
    // Shows the obsolete-module message once per engine start.
    int Open() override;
};

class ug_obs_UPushButton : public ug_obsolete {
public:
    static constexpr ModuleDescriptor kType{"Button", 0, 32829, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW};
    ug_base* Create() override { return new ug_obs_UPushButton; }
    void ListPins(PlugDescriptionList& list) override;
};

class ug_obs_USwitch_v1 : public ug_obsolete {
public:
    static constexpr ModuleDescriptor kType{"Switch_obs", 0, 32829, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW};
    ug_base* Create() override { return new ug_obs_USwitch_v1; }
    void ListPins(PlugDescriptionList& list) override;
};

class ug_obs_USwitch2_v1 : public ug_obsolete {
public:
    static constexpr ModuleDescriptor kType{"Switch2_obs", 0, 32829, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW};
    ug_base* Create() override { return new ug_obs_USwitch2_v1; }
    void ListPins(PlugDescriptionList& list) override;
};
