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
    static constexpr auto kPins =
        NamedRows<kChannels>({PN_INPUT1, u"", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT}, kSoundCardChannelNames);
    static_assert(PinRowsInOrder(kPins));
    static constexpr ModuleDescriptor kType{"Sound Out", 515, 323, MTF_STRUCTURE_VIEW, kPins};

    ug_soundcard_out();
    ug_base* Create() override { return new ug_soundcard_out; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override { return ug_base::Open(); }
    void StartStop() override {}
    void ReservedHook(int32_t /*value*/) override {}

private:
    std::array<float*, kChannels> inputs_{};
};
