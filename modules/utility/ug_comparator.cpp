/*
 * Writes one of two constant levels per sample, according to which input is larger.
 * OnPlugStateChange looks at which inputs are running and picks one of four process functions,
 * which differ mainly in the inputs they read once and those they read per sample; Compare makes
 * the decision for all four.
 */
#include "modules/utility/ug_comparator.h"

#include <algorithm>

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

namespace {
// Volts to engine units, with the single-precision tenth widened.
constexpr double kVoltsToUnits = 0.10000000149011612;

} // namespace

void ug_comparator::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

float ug_comparator::Compare(float a, float b) const {
    // A level of 5 volts gives 0.5. A NaN input makes the test false and so yields the low level.
    return static_cast<float>((a > b ? hiOutVal_ : loOutVal_) * kVoltsToUnits);
}

void ug_comparator::OnPlugStateChange(timestamp_t time, connector*, state_type) {
    const state_type sA = GetPlug(PN_INPUT_A)->GetState();
    const state_type sB = GetPlug(PN_INPUT_B)->GetState();
    state_type m = std::max(sA, sB);
    if (m < ST_RUN) {
        SetProcessFunction(&ug_comparator::ProcessStatic);
        // ProcessStatic counts its samples off this, so each change begins the count again.
        ResetStaticCountdown();
        // A new "Hi Out Val" or "Lo Out Val" leaves both inputs stopped, yet
        // the constant output changes: announce it so that sleeping
        // receivers read the new value.
        m = ST_STATIC;
    } else if (sA < ST_RUN) {
        // Input B must be the running one here, as the case of both stopped is already handled.
        SetProcessFunction(&ug_comparator::ProcessConstantA);
    } else if (sB == ST_RUN) {
        SetProcessFunction(&ug_comparator::ProcessBothStreaming);
    } else {
        SetProcessFunction(&ug_comparator::ProcessConstantB);
    }
    GetPlug(PN_OUTPUT)->TransmitState(time, m);
}

void ug_comparator::ProcessBothStreaming(int offset, int count) noexcept {
    const float* a = inputAPtr_ + offset;
    const float* b = inputBPtr_ + offset;
    float* out = outputPtr_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = Compare(a[i], b[i]);
}

void ug_comparator::ProcessConstantA(int offset, int count) noexcept {
    // Input A is stopped, so its sample at offset stands for the whole range.
    const float a = inputAPtr_[offset];
    const float* b = inputBPtr_ + offset;
    float* out = outputPtr_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = Compare(a, b[i]);
}

void ug_comparator::ProcessConstantB(int offset, int count) noexcept {
    const float* a = inputAPtr_ + offset;
    const float b = inputBPtr_[offset];
    float* out = outputPtr_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = Compare(a[i], b);
}

void ug_comparator::ProcessStatic(int offset, int count) noexcept {
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count, Compare(inputAPtr_[offset], inputBPtr_[offset]));
    CountdownStatic(count);
}
