// "Moog Filter" (class ug_filter_biquad, a name the class keeps from an
// older form of the type): a four-pole resonant low-pass built as a ladder of
// four one-pole stages with inverted feedback from the last stage and a soft
// clipper on the output.
#pragma once

#include <cstdint>

#include "engine/lanes.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ULookup;

class ug_filter_biquad : public ug_base {
public:
    enum Pin { PN_SIGNAL, PN_PITCH, PN_RESONANCE, PN_OUTPUT, PN_MODE, PN_BOOST_CUT, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_filter_biquad();
    ug_base* Create() override { return new ug_filter_biquad; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: fills "Moog LP kp" and "Moog LP Scale" for the rate.
    int Open() override;

    // [audio] The operations below.
    void CalcCoefficients(float pitch, float resonance);
    // Settle test: the ladder has rung out and a sub-block of Output is
    // constant.
    bool Settled();

    void ProcessSignal(int offset, int count) noexcept;
    void ProcessStaticInput(int offset, int count) noexcept;
    void ProcessModulated(int offset, int count) noexcept;

    // k and the resonance scale for a cutoff frequency.
    static void CutoffCoefficients(float hz, float sampleRate, float& k, float& scale);
    float FeedbackAmount() const { return st_.r; }

private:
    struct Coefficients {
        float k, p, scale;
    };
    // k, p and scale of a pitch value from the computed path (power and
    // exponential): the "1 Volt/kHz" scale and negative pitches.
    Coefficients ComputedCoefficients(float x) const;
    // The modulated path's coefficients for one sample's pitch.
    Coefficients ModulatedCoefficients(float x, const float* kpTable, const float* scaleTable, bool octaveScale) const;

    template <bool Modulated, bool FlushStages>
    void Run(int offset, int count) noexcept;

protected:
    // The batched Run (engine/lanes.h): every clone the engine hands, in
    // groups of W lanes, G groups in one sample loop.
    template <bool Modulated, bool FlushStages>
    static void RunLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept;
    template <int W, int G, bool Modulated, bool FlushStages>
    static void RunLaneGroups(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <int G, bool Modulated, bool FlushStages>
    static void RunLaneGroups4(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <int G, bool Modulated, bool FlushStages>
    LANES_AVX2 static void RunLaneGroups8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <int G, bool Modulated, bool FlushStages>
    LANES_AVX512 static void RunLaneGroups16(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    struct LaneTables {
        const float* kp;
        const float* scale;
    };
    template <typename V>
    static void StretchCoefficients(const LaneTables& t, LaneMask<V> octave, const ug_filter_biquad* const* f, int n,
                                    int stride, V* k, V* p, V* r, V& scale);

private:
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }
    void ResetLadder();

    int16_t freqScale_ = 0;
    // "Mode" is private here and read by nothing; each instance keeps its own
    // cell so that engines on other threads never write the same one.
    int16_t mode_ = 0;
    // The coefficients and the ladder in one row of floats, which a batch
    // reads and writes for each filter in blocks of four or eight,
    // transposed into its lanes (RunLaneGroups); `unused` rounds the row up
    // to two blocks of eight.
    struct alignas(16) State {
        float r = 0.0f, k = 0.0f, p = 0.0f, scale = 0.0f;
        float x1 = 0.0f, y1 = 0.0f, y2 = 0.0f, y3 = 0.0f;
        float y4 = 0.0f, y1old = 0.0f, y2old = 0.0f, y3old = 0.0f;
        float unused[4] = {};
    };
    static constexpr int kStateFloats = 12;
    static_assert(sizeof(State) == 16 * sizeof(float));
    State st_;
    ULookup* scaleTable_ = nullptr;
    ULookup* kpTable_ = nullptr;
    float* signalPtr_ = nullptr;
    float* pitchPtr_ = nullptr;
    float* resonancePtr_ = nullptr;
    float* outputPtr_ = nullptr;
    float* boostCutPtr_ = nullptr;
};

inline constexpr ModulePin ug_filter_biquad::kPins[] = {
    {PN_SIGNAL, Bind<&ug_filter_biquad::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_PITCH, Bind<&ug_filter_biquad::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable"},
    {PN_RESONANCE, Bind<&ug_filter_biquad::resonancePtr_>, u"Resonance", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Emphasises the Cutoff frequency"},
    {PN_OUTPUT, Bind<&ug_filter_biquad::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
    {PN_MODE, Bind<&ug_filter_biquad::mode_>, u"Mode", kPinIn, DT_ENUM, u"0", u"4 Pole LP", IO_PRIVATE,
     u"Not used at present"},
    {PN_BOOST_CUT, Bind<&ug_filter_biquad::boostCutPtr_>, u"Boost/Cut", kPinIn, DT_AUDIO, u"0", u"10,-10,10,-10",
     IO_NON_LINEAR | IO_PRIVATE, u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"},
    {PN_FREQ_SCALE, Bind<&ug_filter_biquad::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_NON_LINEAR | IO_MINIMISED,
     u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_filter_biquad::kPins, ug_filter_biquad::kPinCount);
inline constexpr ModuleDescriptor ug_filter_biquad::kType{"Moog Filter", 448, 301, MTF_STRUCTURE_VIEW, kPins};
