// "1 Pole LP" and "1 Pole HP": a one-pole low-pass and its complement (input
// minus low-pass). The cutoff comes from an audio-rate "Pitch"; a settle
// check lets the module sleep once a constant input has been reached.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ULookup;

class ug_filter_1pole : public ug_base {
public:
    enum Pin { PN_SIGNAL, PN_PITCH, PN_OUTPUT, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_filter_1pole();
    ug_base* Create() override { return new ug_filter_1pole; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: fills the shared "1 pole l" table for the rate.
    int Open() override;

    // [audio] The operations below.
    void CalcCoefficient(float pitch);
    // Settle test: the state holds the constant input.
    bool Settled();
    void InitStateFromInput();

    void ProcessLowPass(int offset, int count) noexcept;
    void ProcessLowPassModulated(int offset, int count) noexcept;
    void ProcessHighPass(int offset, int count) noexcept;
    void ProcessHighPassModulated(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

    // Entry i of "1 pole l" at a sample rate.
    static float TableEntry(int i, float sampleRate);
    float Coefficient() const { return a_; }

protected:
    bool lowPass_ = true;

private:
    template <bool LowPass, bool Modulated>
    void Process(int offset, int count) noexcept;
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }

    int16_t freqScale_ = 0;
    float y_ = 0.0f;
    float a_ = 0.0f;
    ULookup* table_ = nullptr;
    float* signalPtr_ = nullptr;
    float* pitchPtr_ = nullptr;
    float* outputPtr_ = nullptr;
};

inline constexpr ModulePin ug_filter_1pole::kPins[] = {
    {PN_SIGNAL, Bind<&ug_filter_1pole::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_PITCH, Bind<&ug_filter_1pole::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable"},
    {PN_OUTPUT, Bind<&ug_filter_1pole::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
    {PN_FREQ_SCALE, Bind<&ug_filter_1pole::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_NON_LINEAR | IO_MINIMISED,
     u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_filter_1pole::kPins, ug_filter_1pole::kPinCount);
inline constexpr ModuleDescriptor ug_filter_1pole::kType{"1 Pole LP", 458, 301, MTF_STRUCTURE_VIEW, kPins};

class ug_filter_1pole_hp : public ug_filter_1pole {
public:
    static constexpr ModuleDescriptor kType{"1 Pole HP", 501, 301, MTF_STRUCTURE_VIEW, kPins};
    ug_filter_1pole_hp() { lowPass_ = false; }
    ug_base* Create() override { return new ug_filter_1pole_hp; }
};
