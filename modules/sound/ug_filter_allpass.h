// "All Pass": a second-order all-pass filter, unit gain at every frequency,
// whose phase turns through 360 degrees around "Pitch" over a band set by
// "Resonance".
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ULookup;

class ug_filter_allpass : public ug_base {
public:
    // The rows of kPins follow this order, and kPinCount must stay last to equal the number of
    // pins.
    enum Pin { PN_SIGNAL, PN_PITCH, PN_RESONANCE, PN_OUTPUT, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_filter_allpass();
    ug_base* Create() override { return new ug_filter_allpass; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: fills the two rate-independent shared tables.
    int Open() override;

    // [audio] The operations below.
    void CalcCoefficients(float pitch, float resonance);
    // Settle test: the state holds the constant input.
    bool Settled();

    // Uses a1_ and a2_ as they stand, so CalcCoefficients must have run for the current pitch and
    // resonance.
    void Process(int offset, int count) noexcept;
    void ProcessModulated(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

    float A1() const { return a1_; }
    float A2() const { return a2_; }

private:
    // Modulated is a template parameter so that the loop with fixed coefficients carries no test
    // or recalculation per sample.
    template <bool Modulated>
    void Run(int offset, int count) noexcept;
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }

    // The last two values of the recursion's inner sum, newest first; they are neither past inputs
    // nor past outputs.
    float s1_ = 0.0f;
    float s2_ = 0.0f;
    // Twice the pole radius times the cosine of the pole angle, so it lies between -2 and 2; a2_
    // is the radius squared, at most 1.
    float a1_ = 0.0f;
    float a2_ = 0.0f;
    // 0 selects volts per octave, any other value volts per kHz.
    int16_t freqScale_ = 0;
    // Null until Open fetches them; CalcCoefficients reads both for any pitch that is not
    // negative, so it must not run earlier.
    ULookup* tableA_ = nullptr;
    ULookup* tableB_ = nullptr;
    // The audio pointers are bound to their pins through kPins, and the process functions add the
    // block's offset to them.
    float* signalPtr_ = nullptr;
    float* pitchPtr_ = nullptr;
    float* resonancePtr_ = nullptr;
    float* outputPtr_ = nullptr;
};

inline constexpr ModulePin ug_filter_allpass::kPins[] = {
    {PN_SIGNAL, Bind<&ug_filter_allpass::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_PITCH, Bind<&ug_filter_allpass::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls the Filter's 'Cutoff'. 1 Volt per Octave"},
    {PN_RESONANCE, Bind<&ug_filter_allpass::resonancePtr_>, u"Resonance", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls the rollover frequency band width"},
    {PN_OUTPUT, Bind<&ug_filter_allpass::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
    {PN_FREQ_SCALE, Bind<&ug_filter_allpass::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_NON_LINEAR | IO_MINIMISED,
     u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_filter_allpass::kPins, ug_filter_allpass::kPinCount);
inline constexpr ModuleDescriptor ug_filter_allpass::kType{"All Pass", 467, 301, MTF_STRUCTURE_VIEW, kPins};
