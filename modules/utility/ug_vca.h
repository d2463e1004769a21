// "VCA": multiplies "Signal" by a gain taken from the "Volume" voltage through
// one of four response curves. Streaming volumes read shared 514-entry curve
// tables; static volumes use the exact formula once.
#pragma once

#include <cstdint>

#include "engine/lanes.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ULookup;

// The "Decibel" response: 10 V gives 1, 0 V gives 0, 38.9 dB per 10 V above
// 1 V, a quarter-sine fade below 1 V.
float DecibelResponse(float x);
// Fill the shared "db Curve" and "db Curve - old" tables when their filled
// mark is clear (the Pan module reads them too). Engine start.
void BuildDbCurve(ug_base* module, ULookup** table);
void BuildDbCurveOld(ug_base* module, ULookup** table);

class ug_vca : public ug_base {
public:
    enum Pin { PN_SIGNAL, PN_VOLUME, PN_OUTPUT, PN_RESPONSE_CURVE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum Curve : int16_t { kDecibelOld = 0, kExponential = 1, kLinear = 2, kDecibel = 3 };

    ug_vca() = default;
    ug_base* Create() override { return new ug_vca; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: fills the three shared curve tables, then opens.
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // Graph build: one per-voice input alone is linear for the module.
    bool HasPolyphonicNonLinearInput() const override;

    // The gain of a volume value for the current response curve.
    float VolumeToGain(float v) const;
    void SelectCurveTable();
    float StaticGain() const { return staticGain_; }

    void ProcessTableCurve(int offset, int count) noexcept;
    void ProcessLinear(int offset, int count) noexcept;
    void ProcessFixedGain(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

protected:
    // The streaming process functions, one sample loop each.
    enum Kernel { kTableCurve, kLinearGain, kFixedGain };
    // Runs kernel K over samples offset..offset+count, in vectors of T
    // (consecutive samples side by side, engine/lanes.h) and single floats
    // for the rest. A sample's output depends on that sample's inputs alone,
    // so every width computes every sample alike.
    template <Kernel K, typename T>
    void RunKernel(int offset, int count);
    // Kernel K's output for the samples in `signal` and from `volume` on.
    template <Kernel K, typename T>
    T Sample(T signal, const float* volume) const;
    // The batched form of kernel K: each clone in turn, in vectors of the
    // lane width.
    template <Kernel K>
    static void RunLanes(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <Kernel K>
    LANES_AVX2 static void RunLanes8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;

private:
    float staticGain_ = 0.0f;
    int16_t responseCurve_ = kExponential;
    ULookup* expTable_ = nullptr;   // "UVCA Trunc Exp Curve"
    ULookup* dbOldTable_ = nullptr; // "db Curve - old"
    ULookup* dbTable_ = nullptr;    // "db Curve"
    const float* currentTable_ = nullptr;
    float* signalPtr_ = nullptr;
    float* volumePtr_ = nullptr;
    float* outputPtr_ = nullptr;
};

inline constexpr ModulePin ug_vca::kPins[] = {
    {PN_SIGNAL, Bind<&ug_vca::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT,
     u"The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / "
     u"10 "},
    {PN_VOLUME, Bind<&ug_vca::volumePtr_>, u"Volume", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR},
    {PN_OUTPUT, Bind<&ug_vca::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
    {PN_RESPONSE_CURVE, Bind<&ug_vca::responseCurve_>, u"Response Curve", kPinIn, DT_ENUM, u"1",
     u"Exponential=1,Linear,Decibel,Decibel (old)=0", 0,
     u"In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db (silence)"},
};
WB_CHECK_PIN_TABLE(ug_vca::kPins, ug_vca::kPinCount);
inline constexpr ModuleDescriptor ug_vca::kType{"VCA", 413, 303, MTF_STRUCTURE_VIEW, kPins};
