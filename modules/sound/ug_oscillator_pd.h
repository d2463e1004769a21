// "Phase Dist Osc": a phase-distortion oscillator. A piecewise-linear curve,
// whose breakpoints move with "Modulation Depth", bends the phase before it
// reads the cosine table; the resonant waves instead window a faster cosine.
// Two waves may alternate cycle by cycle. A one-pole high-pass at 7 Hz takes
// out the DC offset the bending makes.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "modules/sound/osc_tables.h"
#include "catalogue/module_descriptor.h"

class ULookup_Integer;

class ug_oscillator_pd : public ug_base {
public:
    enum Pin { PN_PITCH, PN_DEPTH, PN_OUT, PN_WAVE1, PN_WAVE2, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum Wave {
        PD_SAW,
        PD_SQUARE,
        PD_PULSE,
        PD_DBL_SINE,
        PD_SAW_PULSE,
        PD_RESO1,
        PD_RESO2,
        PD_RESO3,
        PD_WAVE_COUNT,
        PD_NONE = -1
    };
    static constexpr int kMaxBreakpoints = 18;
    static constexpr float kHighPassHz = 7.0f;

    ug_oscillator_pd() = default;
    ug_base* Create() override { return new ug_oscillator_pd; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // [gui] Engine start.
    int Open() override;

    // [audio] The operations below.
    void BuildBreakpoints();
    void ChooseProcess();
    uint32_t PitchToIncrement(float x);

    template <bool PitchRuns>
    void Generate(int offset, int count) noexcept;
    void ProcessSilent(int offset, int count) noexcept;
    void ProcessSilentPitch(int offset, int count) noexcept;

    // The high-pass coefficient of this instance: 2 sin(7 pi / rate).
    float HighPassCoefficient() const { return hpCoefficient_; }

private:
    struct Breakpoint {
        float x0; // position at zero depth
        float y;  // bent phase there
        float d;  // position change per unit of depth, or the window value
    };
    struct SequenceEntry {
        int first;
        bool resonant;
    };
    void NextSequenceEntry();

    float* pitchPtr_ = nullptr;
    float* depthPtr_ = nullptr;
    float* outPtr_ = nullptr;
    int16_t freqScale_ = 0;
    int16_t wave1_ = 0;
    int16_t wave2_ = 0;

    uint32_t phase_ = 0;
    uint32_t increment_ = 0;
    ULookup_Integer* pitchLookup_ = nullptr;
    const int32_t* pitchTable_ = nullptr;
    const float* entries_ = nullptr;
    uint32_t cosineLimit_ = 0;
    float sampleRate_ = 44100.0f;
    float hpState_ = 0.0f;
    float hpCoefficient_ = 0.0f;
    bool tooHigh_ = false;
    Breakpoint breakpoints_[kMaxBreakpoints] = {};
    int breakpointCount_ = 0;
    SequenceEntry sequence_[2] = {};
    int sequenceCount_ = 0;
    int sequencePosition_ = 0;
    int currentBreakpoint_ = 0;
    bool resonant_ = false;
};

inline constexpr ModulePin ug_oscillator_pd::kPins[] = {
    {PN_PITCH, Bind<&ug_oscillator_pd::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"100, 0, 10, 0", IO_NON_LINEAR,
     u"1 Volt per Octave, 5V = Middle A"},
    {PN_DEPTH, Bind<&ug_oscillator_pd::depthPtr_>, u"Modulation Depth", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%"},
    {PN_OUT, Bind<&ug_oscillator_pd::outPtr_>, u"Audio Out", kPinOut, DT_AUDIO, u"0"},
    {PN_WAVE1, Bind<&ug_oscillator_pd::wave1_>, u"Wave1", kPinIn, DT_ENUM, u"0",
     u"Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", IO_NON_LINEAR, u"Selects different wave shapes"},
    {PN_WAVE2, Bind<&ug_oscillator_pd::wave2_>, u"Wave2", kPinIn, DT_ENUM, u"0",
     u"None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", IO_NON_LINEAR, u"Selects different wave shapes"},
    {PN_FREQ_SCALE, Bind<&ug_oscillator_pd::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED, u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_oscillator_pd::kPins, ug_oscillator_pd::kPinCount);
inline constexpr ModuleDescriptor ug_oscillator_pd::kType{"Phase Dist Osc", 32822, 32820, MTF_STRUCTURE_VIEW, kPins};
