// "Sound In": the twelve-channel sound-card input. Audio enters the graph
// through "VST Input" in a plug-in, so this module moves no audio: its
// outputs "1" to "12" carry silence. It keeps no process function of its own.
#pragma once

#include <array>
#include <cstdint>

#include "modules/players/ug_soundcard_base.h"
#include "catalogue/module_descriptor.h"

class ug_soundcard_in : public ug_soundcard_in_base {
public:
    static constexpr ModuleDescriptor kType{"Sound In", 516, 323, MTF_STRUCTURE_VIEW};
    static constexpr int kChannels = 12;

    ug_soundcard_in() = default;
    ug_base* Create() override { return new ug_soundcard_in; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override { return ug_base::Open(); }
    void ReservedHook(int32_t /*value*/) override {}

private:
    std::array<float*, kChannels> outputs_{};
};
