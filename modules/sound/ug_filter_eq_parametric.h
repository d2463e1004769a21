// "Parametric EQ": one peaking-equaliser band, a biquad that boosts or cuts a
// band around "Pitch" ("Resonance": 1 octave of width per volt, "Boost/Cut":
// 10 dB per volt) and leaves the rest of the spectrum at unit gain.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"

class ug_filter_eq_parametric : public ug_base {
public:
    enum Pin { PN_SIGNAL, PN_PITCH, PN_RESONANCE, PN_OUTPUT, PN_MODE, PN_BOOST_CUT, PN_FREQ_SCALE };

    ug_filter_eq_parametric();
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

    void Process(int offset, int count) noexcept;
    void ProcessModulated(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

private:
    template <bool Modulated>
    void Run(int offset, int count) noexcept;
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }

    int16_t mode_ = 0;
    int16_t freqScale_ = 0;
    float b0_ = 1, b1_ = 0, b2_ = 0, a0_ = 1, a1_ = 0, a2_ = 0;
    // Normalised by a0.
    float nb0_ = 1, nb1_ = 0, nb2_ = 0, na1_ = 0, na2_ = 0;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    float held_ = 0;
    float* signalPtr_ = nullptr;
    float* pitchPtr_ = nullptr;
    float* resonancePtr_ = nullptr;
    float* outputPtr_ = nullptr;
    float* boostCutPtr_ = nullptr;
};
