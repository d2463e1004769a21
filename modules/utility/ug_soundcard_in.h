// "Sound In": the twelve-channel sound-card input. Audio enters the graph
// through "VST Input" in a plug-in, so this module moves no audio: its
// outputs "1" to "12" carry silence. It keeps no process function of its own.
#pragma once

#include <array>
#include <cstdint>

#include "modules/players/ug_soundcard_base.h"
#include "catalogue/module_descriptor.h"

// The pins of the sound card modules are named by channel number; "Sound
// Out" names its inputs from here too.
inline constexpr const char16_t* kSoundCardChannelNames[] = {u"1", u"2", u"3", u"4",  u"5",  u"6",
                                                             u"7", u"8", u"9", u"10", u"11", u"12"};

class ug_soundcard_in : public ug_soundcard_in_base {
public:
    static constexpr int kChannels = 12;
    enum Pin { PN_OUTPUT1 };
    static const std::array<ModulePin, kChannels> kPins;
    static const ModuleDescriptor kType;

    ug_soundcard_in() = default;
    ug_base* Create() override { return new ug_soundcard_in; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override { return ug_base::Open(); }
    void ReservedHook(int32_t /*value*/) override {}

private:
    std::array<float*, kChannels> outputs_{};
};

inline constexpr std::array<ModulePin, ug_soundcard_in::kChannels> ug_soundcard_in::kPins =
    NamedRows<kChannels>({PN_OUTPUT1, kUnbound, u"", kPinOut, DT_AUDIO}, kSoundCardChannelNames,
                         BindElements<&ug_soundcard_in::outputs_, 0, kChannels>());
WB_CHECK_PIN_TABLE(ug_soundcard_in::kPins, ug_soundcard_in::kChannels);
inline constexpr ModuleDescriptor ug_soundcard_in::kType{"Sound In", 516, 323, MTF_STRUCTURE_VIEW, kPins};
