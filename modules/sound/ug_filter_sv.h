// "SV Filter": a two-integrator state-variable filter with low-pass,
// high-pass, band-pass and band-reject outputs. One table maps pitch to the
// cutoff coefficient, another gives each resonance a limit for it.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ULookup;

// Runs a two-integrator filter whose coefficients are looked up in tables. The separate Process
// functions for low-pass only, modulated low-pass, high-pass only, static and all-output cases
// share the two integrator fields band_ and low_, so a switch between them carries the filter's
// state along.
class ug_filter_sv : public ug_base {
public:
    // The order matches the rows of kPins, and kPinCount has to stay last because it gives the
    // number of pins that WB_CHECK_PIN_TABLE is handed.
    enum Pin {
        PN_SIGNAL,
        PN_PITCH,
        PN_RESONANCE,
        PN_LOW_PASS,
        PN_HI_PASS,
        PN_BAND_PASS,
        PN_BAND_REJECT,
        PN_FREQ_SCALE,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_filter_sv();
    ug_base* Create() override { return new ug_filter_sv; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: the tables, and which outputs are wired.
    int Open() override;

    // [audio] The operations below.
    static float ClampResonance(float r);
    // The damping falls in a straight line as the resonance rises: a clamped value of 0 gives 2.0,
    // 0.5 gives 1.0 and 0.75 gives 0.5. Clamping comes first, so an out-of-range pin value cannot
    // push the result past the clamp's own ends.
    float CalcDamping(float resonance) const { return 2.0f - 2.0f * ClampResonance(resonance); }
    float LookupResonanceLimit(float resonance) const;
    float CalcCutoff(float pitch) const;
    // Settle test: the state holds the constant input, or the watched output
    // stopped moving.
    bool Settled();
    void InitStateFromInput();
    void TransmitOutputStates(timestamp_t time, state_type state);

    void ProcessAll(int offset, int count) noexcept;
    void ProcessLowPass(int offset, int count) noexcept;
    void ProcessLowPassModulated(int offset, int count) noexcept;
    void ProcessHighPass(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

    // The shared tables' entries.
    static float CutoffTableEntry(int i, float sampleRate);
    static float ResonanceLimitEntry(int i);

private:
    float Cutoff(float pitch) const;
    // True only in ST_RUN; a pin in any other state counts as holding its value.
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }

    float band_ = 0.0f;
    float low_ = 0.0f;
    float limit_ = 1234567.875f;
    float f_ = 1234567.875f;
    float q_ = 1234567.875f;
    int16_t freqScale_ = 0;
    bool lowPassOnly_ = false;
    bool highPassOnly_ = false;
    // The table pointers start null and are set at engine start, so no lookup may run before Open.
    ULookup* cutoffTable_ = nullptr;
    ULookup* limitTable_ = nullptr;
    const float* cutoffEntries_ = nullptr;
    float sampleRate_ = 44100.0f;
    // Each pin pointer is tied to its pin by a Bind in kPins, as freqScale_ is, so a new pin needs
    // an enum entry, a field and a row.
    float* signalPtr_ = nullptr;
    float* pitchPtr_ = nullptr;
    float* resonancePtr_ = nullptr;
    float* lowPassPtr_ = nullptr;
    float* hiPassPtr_ = nullptr;
    float* bandPassPtr_ = nullptr;
    float* bandRejectPtr_ = nullptr;
};

// Defined after the class because Bind needs the members declared. As the initializer of a static
// member it may name private fields.
inline constexpr ModulePin ug_filter_sv::kPins[] = {
    {PN_SIGNAL, Bind<&ug_filter_sv::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_PITCH, Bind<&ug_filter_sv::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls the Filter's 'Cutoff'. 1 Volt per Octave"},
    {PN_RESONANCE, Bind<&ug_filter_sv::resonancePtr_>, u"Resonance", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Emphasises the Cutoff frequency"},
    {PN_LOW_PASS, Bind<&ug_filter_sv::lowPassPtr_>, u"Low Pass", kPinOut, DT_AUDIO, u"0"},
    {PN_HI_PASS, Bind<&ug_filter_sv::hiPassPtr_>, u"Hi Pass", kPinOut, DT_AUDIO, u"0"},
    {PN_BAND_PASS, Bind<&ug_filter_sv::bandPassPtr_>, u"Band Pass", kPinOut, DT_AUDIO, u"0"},
    {PN_BAND_REJECT, Bind<&ug_filter_sv::bandRejectPtr_>, u"Band Reject", kPinOut, DT_AUDIO, u"0"},
    {PN_FREQ_SCALE, Bind<&ug_filter_sv::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_NON_LINEAR | IO_MINIMISED,
     u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_filter_sv::kPins, ug_filter_sv::kPinCount);
// Refers to kPins, so it has to follow the table.
inline constexpr ModuleDescriptor ug_filter_sv::kType{"SV Filter", 412, 301, MTF_STRUCTURE_VIEW, kPins};
