// "Comparator": "Output" is "Hi Out Val" while "Input A" is above "Input B",
// else "Lo Out Val" (equal inputs give the low value). The two values are
// set in volts.
#pragma once

#include "engine/ug_base.h"

class ug_comparator : public ug_base {
public:
    enum Pin { PN_INPUT_A, PN_INPUT_B, PN_OUTPUT, PN_HI_OUT_VAL, PN_LO_OUT_VAL };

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
