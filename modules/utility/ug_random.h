// "random": a new random voltage between 0 V and 10 V each time "Trigger in"
// is set true (every true value draws, even the same value again). Draws
// come from the run-time library's generator of the audio thread, so a patch
// repeats its values on a fresh audio thread.
#pragma once

#include "engine/ramp_output.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_random : public ug_base {
public:
    enum Pin { PN_TRIGGER_IN, PN_OUTPUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_random();
    ug_base* Create() override { return new ug_random; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void Resume() override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Process functions.
    void Process(int offset, int count) noexcept;

private:
    bool trigger_ = true;
    RampOutput output_;
};

inline constexpr ModulePin ug_random::kPins[] = {
    {PN_TRIGGER_IN, Bind<&ug_random::trigger_>, u"Trigger in", kPinIn, DT_BOOL, u"1", u"", IO_NON_LINEAR},
    {PN_OUTPUT, kUnbound, u"Output", kPinOut, DT_AUDIO},
};
WB_CHECK_PIN_TABLE(ug_random::kPins, ug_random::kPinCount);
inline constexpr ModuleDescriptor ug_random::kType{"random", 148, 324, MTF_STRUCTURE_VIEW, kPins};
