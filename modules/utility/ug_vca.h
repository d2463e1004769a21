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
    // The streaming process functions' sample kernels, each run in every
    // form by LaneKernel (engine/lane_kernel.h): one float, or consecutive
    // samples side by side. A sample's output depends on that sample's
    // inputs alone.
    enum Kernel { kTableCurve, kLinearGain, kFixedGain };
    template <Kernel K>
    struct Gain {
        // The table's reads, one pair per lane, cost more in vectors of
        // sixteen than in two of eight.
        static constexpr int kWidest = K == kTableCurve ? 8 : kMaxLanes;
        explicit Gain(const ug_vca& m)
            : vca(m),
              signal(m.signalPtr_),
              volume(m.volumePtr_),
              out(m.outputPtr_),
              table(m.currentTable_),
              gain(m.staticGain_) {}
        // Kernel K over kLanes<T> samples from `at`.
        template <typename T>
        void Samples(int at) const noexcept;
        const ug_vca& vca; // the formula above 10 V
        const float* signal;
        const float* volume;
        float* out;
        const float* table;
        float gain;
    };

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
