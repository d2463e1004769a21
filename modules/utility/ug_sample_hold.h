// "Sample and Hold": samples "Audio" when "Hold" rises above 0 V and holds
// it; it re-arms when "Hold" falls to 0 V or below. It starts armed, so a
// "Hold" that is high from the start samples at the first sample.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_sample_hold : public ug_base {
public:
    enum Pin { PN_AUDIO, PN_HOLD, PN_OUTPUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_sample_hold() = default;
    ug_base* Create() override { return new ug_sample_hold; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Process functions.
    void Process(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

private:
    float* audioPtr_ = nullptr;
    float* holdPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    bool armed_ = true;
    float held_ = 0.0f;
};

inline constexpr ModulePin ug_sample_hold::kPins[] = {
    {PN_AUDIO, Bind<&ug_sample_hold::audioPtr_>, u"Audio", kPinIn, DT_AUDIO, u"8", u"", IO_LINEAR_INPUT},
    {PN_HOLD, Bind<&ug_sample_hold::holdPtr_>, u"Hold", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR,
     u"Freezes input signal on leading edge"},
    {PN_OUTPUT, Bind<&ug_sample_hold::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
};
WB_CHECK_PIN_TABLE(ug_sample_hold::kPins, ug_sample_hold::kPinCount);
inline constexpr ModuleDescriptor ug_sample_hold::kType{"Sample and Hold", 465, 303, MTF_STRUCTURE_VIEW, kPins};
