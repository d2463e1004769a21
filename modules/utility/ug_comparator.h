// "Comparator": "Output" is "Hi Out Val" while "Input A" is above "Input B",
// else "Lo Out Val" (equal inputs give the low value). The two values are
// set in volts.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_comparator : public ug_base {
public:
    // kPinCount stays last so that it equals the number of pins before it.
    enum Pin { PN_INPUT_A, PN_INPUT_B, PN_OUTPUT, PN_HI_OUT_VAL, PN_LO_OUT_VAL, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_comparator() = default;
    ug_base* Create() override { return new ug_comparator; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Process functions.
    void ProcessBothStreaming(int offset, int count) noexcept;
    void ProcessConstantA(int offset, int count) noexcept;
    void ProcessConstantB(int offset, int count) noexcept;
    // Needs both inputs stopped, since only the first sample of each is compared.
    void ProcessStatic(int offset, int count) noexcept;

private:
    // Keeps no state between calls: the result depends only on the two inputs and the two levels,
    // so there is no hysteresis around the switching point.
    float Compare(float a, float b) const;

    // Null until bound through kPins; the process functions use them without a test.
    float* inputAPtr_ = nullptr;
    float* inputBPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    // The type has to agree with DT_DOUBLE in kPins, and the start values match the pin defaults
    // there.
    double hiOutVal_ = 5.0; // volts
    double loOutVal_ = -5.0;
};

inline constexpr ModulePin ug_comparator::kPins[] = {
    {PN_INPUT_A, Bind<&ug_comparator::inputAPtr_>, u"Input A", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR,
     u"The 2 inputs are compared.  The output goes either high or low depending"},
    {PN_INPUT_B, Bind<&ug_comparator::inputBPtr_>, u"Input B", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR},
    {PN_OUTPUT, Bind<&ug_comparator::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
    {PN_HI_OUT_VAL, Bind<&ug_comparator::hiOutVal_>, u"Hi Out Val", kPinIn, DT_DOUBLE, u"5", u"", IO_MINIMISED},
    {PN_LO_OUT_VAL, Bind<&ug_comparator::loOutVal_>, u"Lo Out Val", kPinIn, DT_DOUBLE, u"-5", u"", IO_MINIMISED},
};
WB_CHECK_PIN_TABLE(ug_comparator::kPins, ug_comparator::kPinCount);
// Refers to kPins, so it stays below the table.
inline constexpr ModuleDescriptor ug_comparator::kType{"Comparator", 498, 303, MTF_STRUCTURE_VIEW, kPins};
