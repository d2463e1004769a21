// "Peak Follower": tracks the level of "Signal in" with separate rise
// ("Attack") and fall ("Decay") rates; a rate of v (1.0 = 10 V) is a time
// constant of v/100 seconds. Its output streams for as long as it runs.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_peak_det : public ug_base {
public:
    enum Pin { PN_SIGNAL_IN, PN_ATTACK, PN_DECAY, PN_SIGNAL_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_peak_det() = default;
    ug_base* Create() override { return new ug_peak_det; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // e^(-100 / (sample rate x v')), v' at least 0.001.
    float RateToCoefficient(float v) const;
    float Level() const { return level_; }

    // [audio] Process functions.
    void ProcessFixedRates(int offset, int count) noexcept;
    void ProcessStreamingRates(int offset, int count) noexcept;

private:
    float level_ = 0.0f;
    float* inputPtr_ = nullptr;
    float* attackPtr_ = nullptr;
    float* decayPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    float attackCoefficient_ = 0.0f;
    float decayCoefficient_ = 0.0f;
};

inline constexpr ModulePin ug_peak_det::kPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_peak_det::inputPtr_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR,
     u"Input signal"},
    {PN_ATTACK, Bind<&ug_peak_det::attackPtr_>, u"Attack", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR,
     u"Rate at which current_level rises to track input level"},
    {PN_DECAY, Bind<&ug_peak_det::decayPtr_>, u"Decay", kPinIn, DT_AUDIO, u"7", u"", IO_NON_LINEAR,
     u"Rate at which current_level falls to track input level"},
    {PN_SIGNAL_OUT, Bind<&ug_peak_det::outputPtr_>, u"Signal Out", kPinOut, DT_AUDIO, u"0", u"", 0,
     u"current_level Signal"},
};
WB_CHECK_PIN_TABLE(ug_peak_det::kPins, ug_peak_det::kPinCount);
inline constexpr ModuleDescriptor ug_peak_det::kType{"Peak Follower", 441, 303, MTF_STRUCTURE_VIEW, kPins};
