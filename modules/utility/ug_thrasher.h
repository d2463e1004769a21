// "Thrasher": a test fixture that declares the pins for driving a filter
// under test but does nothing at run time: "Freq" and "Resonance" stay at
// 0 V and never report a state.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class UThrasher : public ug_base {
public:
    enum Pin { PN_SIGNAL_IN, PN_FREQ, PN_RESONANCE, PN_NUMBER_OF_TEST_POINTS, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    UThrasher() = default;
    ug_base* Create() override { return new UThrasher; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: opens and draws once from the generator, which moves the
    // audio thread's sequence on for the modules that draw after it.
    int Open() override;

private:
    float* inputPtr_ = nullptr;
    float* freqPtr_ = nullptr;
    float* resonancePtr_ = nullptr;
    double testPoints_ = 20.0;
    timestamp_t nextTestTime_ = 0; // kept, never read
};

inline constexpr ModulePin UThrasher::kPins[] = {
    {PN_SIGNAL_IN, Bind<&UThrasher::inputPtr_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_FREQ, Bind<&UThrasher::freqPtr_>, u"Freq", kPinOut, DT_AUDIO, u"", u"", IO_NON_LINEAR},
    {PN_RESONANCE, Bind<&UThrasher::resonancePtr_>, u"Resonance", kPinOut, DT_AUDIO, u"", u"", IO_NON_LINEAR},
    {PN_NUMBER_OF_TEST_POINTS, Bind<&UThrasher::testPoints_>, u"Number of test points", kPinIn, DT_DOUBLE, u"20", u"",
     IO_MINIMISED},
};
WB_CHECK_PIN_TABLE(UThrasher::kPins, UThrasher::kPinCount);
inline constexpr ModuleDescriptor UThrasher::kType{"Thrasher", 422, 32829, MTF_STRUCTURE_VIEW, kPins};
