// "Sound Out": the twelve-channel sound-card output. Audio leaves the graph
// through "VST Output" in a plug-in, so this module discards its inputs "1"
// to "12". It stays one instance however many voices feed it.
#pragma once

#include <array>
#include <cstdint>

#include "modules/players/ug_soundcard_base.h"
#include "modules/utility/ug_soundcard_in.h"
#include "catalogue/module_descriptor.h"

class ug_soundcard_out : public ug_soundcard_out_base {
public:
    static constexpr int kChannels = 12;
    enum Pin { PN_INPUT1 };
    static const std::array<ModulePin, kChannels> kPins;
    static const ModuleDescriptor kType;

    ug_soundcard_out();
    ug_base* Create() override { return new ug_soundcard_out; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override { return ug_base::Open(); }
    void StartStop() override {}
    void ReservedHook(int32_t /*value*/) override {}

private:
    std::array<float*, kChannels> inputs_{};
};

inline constexpr std::array<ModulePin, ug_soundcard_out::kChannels> ug_soundcard_out::kPins =
    NamedRows<kChannels>({PN_INPUT1, kUnbound, u"", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
                         kSoundCardChannelNames, BindElements<&ug_soundcard_out::inputs_, 0, kChannels>());
WB_CHECK_PIN_TABLE(ug_soundcard_out::kPins, ug_soundcard_out::kChannels);
inline constexpr ModuleDescriptor ug_soundcard_out::kType{"Sound Out", 515, 323, MTF_STRUCTURE_VIEW, kPins};
