// "Parametric EQ": one peaking-equaliser band, a biquad that boosts or cuts a
// band around "Pitch" ("Resonance": 1 octave of width per volt, "Boost/Cut":
// 10 dB per volt) and leaves the rest of the spectrum at unit gain.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

// The coefficients and the history are separate state: CalcCoefficients replaces the former
// without touching the latter, so a control can move while the filter rings. The settled output
// depends on held_ alone.
class ug_filter_eq_parametric : public ug_base {
public:
    // The enumerators follow the row order of kPins and double as the indices given to GetPlug, so
    // a new pin needs its place in both.
    enum Pin { PN_SIGNAL, PN_PITCH, PN_RESONANCE, PN_OUTPUT, PN_MODE, PN_BOOST_CUT, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_filter_eq_parametric();
    // Gives a newly constructed filter with default coefficients and an empty history, not a copy
    // of this one.
    ug_base* Create() override { return new ug_filter_eq_parametric; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start.
    int Open() override;

    // [audio] The operations below.
    void CalcCoefficients(float pitch, float resonance, float boostCut);
    // Settle test: the state holds the constant input.
    bool Settled();

    // Process uses the coefficients last calculated, so OnPlugStateChange must have set them for
    // the current controls.
    void Process(int offset, int count) noexcept;
    void ProcessModulated(int offset, int count) noexcept;
    // Valid only after Settled has returned true, since that is where held_ gets its value.
    void ProcessStatic(int offset, int count) noexcept;

private:
    // Modulated is a compile-time choice, so the fixed version carries no per-sample test or
    // calculation.
    template <bool Modulated>
    void Run(int offset, int count) noexcept;
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }

    int16_t mode_ = 0;
    // 0 selects the octave scale; any other value is treated as linear in kHz.
    int16_t freqScale_ = 0;
    // The initial values describe a filter that passes its input unchanged.
    float b0_ = 1, b1_ = 0, b2_ = 0, a0_ = 1, a1_ = 0, a2_ = 0;
    // Normalised by a0.
    float nb0_ = 1, nb1_ = 0, nb2_ = 0, na1_ = 0, na2_ = 0;
    // Inputs and outputs one and two samples back, the lower number being the more recent.
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    float held_ = 0;
    float* signalPtr_ = nullptr;
    float* pitchPtr_ = nullptr;
    float* resonancePtr_ = nullptr;
    float* outputPtr_ = nullptr;
    float* boostCutPtr_ = nullptr;
};

// Audio pins bind to a buffer pointer and enum pins to an int16_t, so a member's type has to fit
// the data type in its row.
inline constexpr ModulePin ug_filter_eq_parametric::kPins[] = {
    {PN_SIGNAL, Bind<&ug_filter_eq_parametric::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_PITCH, Bind<&ug_filter_eq_parametric::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable"},
    {PN_RESONANCE, Bind<&ug_filter_eq_parametric::resonancePtr_>, u"Resonance", kPinIn, DT_AUDIO, u"5", u"",
     IO_NON_LINEAR, u"Emphasises the Cutoff frequency"},
    {PN_OUTPUT, Bind<&ug_filter_eq_parametric::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
    {PN_MODE, Bind<&ug_filter_eq_parametric::mode_>, u"Mode", kPinIn, DT_ENUM, u"0", u"4 Pole LP", 0,
     u"Not used at present"},
    {PN_BOOST_CUT, Bind<&ug_filter_eq_parametric::boostCutPtr_>, u"Boost/Cut", kPinIn, DT_AUDIO, u"0", u"10,-10,10,-10",
     IO_NON_LINEAR, u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"},
    {PN_FREQ_SCALE, Bind<&ug_filter_eq_parametric::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_NON_LINEAR | IO_MINIMISED,
     u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_filter_eq_parametric::kPins, ug_filter_eq_parametric::kPinCount);
inline constexpr ModuleDescriptor ug_filter_eq_parametric::kType{"Parametric EQ", 509, 32829, MTF_STRUCTURE_VIEW,
                                                                 kPins};
