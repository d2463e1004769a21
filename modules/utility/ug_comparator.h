// "Comparator": "Output" is "Hi Out Val" while "Input A" is above "Input B",
// else "Lo Out Val" (equal inputs give the low value). The two values are
// set in volts.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_comparator : public ug_base {
public:
    enum Pin { PN_INPUT_A, PN_INPUT_B, PN_OUTPUT, PN_HI_OUT_VAL, PN_LO_OUT_VAL };
    static constexpr ModulePin kPins[] = {
        {PN_INPUT_A, u"Input A", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR,
         u"The 2 inputs are compared.  The output goes either high or low depending"},
        {PN_INPUT_B, u"Input B", kPinIn, DT_AUDIO, u"8", u"", IO_NON_LINEAR},
        {PN_OUTPUT, u"Output", kPinOut, DT_AUDIO, u"0"},
        {PN_HI_OUT_VAL, u"Hi Out Val", kPinIn, DT_DOUBLE, u"5", u"", IO_MINIMISED},
        {PN_LO_OUT_VAL, u"Lo Out Val", kPinIn, DT_DOUBLE, u"-5", u"", IO_MINIMISED},
    };
    static_assert(PinRowsInOrder(kPins));
    static constexpr ModuleDescriptor kType{"Comparator", 498, 303, MTF_STRUCTURE_VIEW, kPins};

    ug_comparator() = default;
    ug_base* Create() override { return new ug_comparator; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Process functions.
    void ProcessBothStreaming(int offset, int count) noexcept;
    void ProcessConstantA(int offset, int count) noexcept;
    void ProcessConstantB(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

private:
    float Compare(float a, float b) const;

    float* inputAPtr_ = nullptr;
    float* inputBPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    double hiOutVal_ = 5.0; // volts
    double loOutVal_ = -5.0;
};
