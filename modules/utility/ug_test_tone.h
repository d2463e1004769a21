// "1 KHz Tone": a 1 kHz sine of 5 V peak for testing a signal path; it
// streams from the engine start and never sleeps.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_test_tone : public ug_base {
public:
    enum Pin { PN_SIGNAL_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_test_tone();
    ug_base* Create() override { return new ug_test_tone; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio] The tone has no input to follow.
    void OnPlugStateChange(timestamp_t, connector*, state_type) override {}

    // [audio] Process functions.
    void Process(int offset, int count) noexcept;
    float Increment() const { return increment_; }

private:
    float phase_ = 0.0f;
    float increment_ = 0.0f;
    float* outputPtr_ = nullptr;
};

inline constexpr ModulePin ug_test_tone::kPins[] = {
    {PN_SIGNAL_OUT, Bind<&ug_test_tone::outputPtr_>, u"Signal Out", kPinOut, DT_AUDIO, u"0", u"", 0, u"Output Signal"},
};
WB_CHECK_PIN_TABLE(ug_test_tone::kPins, ug_test_tone::kPinCount);
inline constexpr ModuleDescriptor ug_test_tone::kType{"1 KHz Tone", 480, 32829, MTF_STRUCTURE_VIEW, kPins};
