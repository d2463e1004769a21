/*
 * Clips each input sample against limits read at the same position, so the limits may themselves
 * be signals. OnPlugStateChange picks ProcessStreaming while one of the three inputs runs, else
 * ProcessStatic, which works out one value and fills the range with it.
 */
#include "modules/utility/ug_clipper.h"

#include <algorithm>

namespace {
// The value passes bit for bit.
inline float Clip(float in, float hi, float lo) {
    if (in > hi)
        return hi;
    // NaN fails both tests and comes out as lo.
    return in >= lo ? in : lo;
}
} // namespace

void ug_clipper::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_clipper::Open() {
    const int result = ug_base::Open();
    // Streaming also handles constant inputs, so it can serve until the first state change.
    SetProcessFunction(&ug_clipper::ProcessStreaming);
    return result;
}

void ug_clipper::OnPlugStateChange(timestamp_t time, connector*, state_type) {
    const state_type s = std::max(
        {GetPlug(PN_SIGNAL_IN)->GetState(), GetPlug(PN_LO_LIMIT)->GetState(), GetPlug(PN_HI_LIMIT)->GetState()});
    if (s > ST_STATIC) {
        SetProcessFunction(&ug_clipper::ProcessStreaming);
    } else {
        SetProcessFunction(&ug_clipper::ProcessStatic);
        ResetStaticCountdown();
    }
    GetPlug(PN_SIGNAL_OUT)->TransmitState(time, s);
}

void ug_clipper::ProcessStreaming(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    const float* hi = hiPtr_ + offset;
    const float* lo = loPtr_ + offset;
    float* out = outputPtr_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = Clip(in[i], hi[i], lo[i]);
}

void ug_clipper::ProcessStatic(int offset, int count) noexcept {
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count,
              Clip(inputPtr_[offset], hiPtr_[offset], loPtr_[offset]));
    CountdownStatic(count);
}
