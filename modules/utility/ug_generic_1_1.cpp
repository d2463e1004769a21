/*
 * Runs one-in, one-out modules: Open and input state changes pick the process routine, both
 * routines hand their span to the subclass's SubProcess, and the static one also charges that span
 * to a countdown. The SubProcess versions read and write the same offsets and carry nothing from
 * one sample to the next.
 */
#include "modules/utility/ug_generic_1_1.h"

#include <cmath>
#include <cstring>

#include "modules/sound/sound_pins.h"

void ug_generic_1_1::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_generic_1_1::Open() {
    SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    return ug_base::Open();
}

void ug_generic_1_1::OnPlugStateChange(timestamp_t time, connector*, state_type state) {
    GetPlug(PN_OUT)->TransmitState(time, state);
    if (state == ST_RUN) {
        SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    } else {
        // Restarted for every state other than ST_RUN, so a new static value gets a full countdown
        // however far the previous one had run.
        ResetStaticCountdown();
        SetProcessFunction(&ug_generic_1_1::ProcessStatic);
    }
}

void ug_generic_1_1::ProcessStreaming(int offset, int count) noexcept { SubProcess(offset, count); }

void ug_generic_1_1::ProcessStatic(int offset, int count) noexcept {
    SubProcess(offset, count);
    CountdownStatic(count);
}

void ug_inverter::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = -in[i];
}

void ug_rectifier::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(std::fabs(static_cast<double>(in[i])));
}

namespace {
// Bits 20..30: the exponent and the three highest fraction bits; bits 0..19:
// the rest of the fraction. The sign bit lies outside both.
constexpr uint32_t kHighMask = 0x7FF00000u;
constexpr uint32_t kLowMask = 0x000FFFFFu;

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rule.
uint32_t BitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
} // namespace

void ug_denormal_detect::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    for (int i = 0; i < count; ++i) {
        const uint32_t b = BitsOf(in[i]);
        // The second test excludes both zeros: 0x00000001 gives 5.0, while 0x00000000 and
        // 0x80000000 give 0.0.
        out[i] = ((b & kHighMask) == 0 && (b & kLowMask) != 0) ? 5.0f : 0.0f;
    }
}

void ug_denormal_stop::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    // Infinities and NaN have high bits set and pass; -0.0 has none and becomes +0.0.
    for (int i = 0; i < count; ++i)
        out[i] = (BitsOf(in[i]) & kHighMask) != 0 ? in[i] : 0.0f;
}
