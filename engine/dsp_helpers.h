// Small helpers that many module families share: the logic-level gate test,
// the filter of samples that are not finite, 14-bit controller values, the
// MIDI controller names and the processor feature test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/classlib/cstring.h"

// Logic levels with hysteresis: an on gate turns off below 1/6 (in single
// precision), an off gate turns on above 1/3. Returns whether the state
// changed; a value that is not a number changes nothing.
inline bool GateHysteresis(float x, bool& state) {
    constexpr double kOff = 0.16666667f; // 0.1666666716337204
    constexpr double kOn = 0.33333334f;  // 0.3333333432674408
    if (state) {
        if (x < kOff) {
            state = false;
            return true;
        }
    } else if (x > kOn) {
        state = true;
        return true;
    }
    return false;
}

// [any] Replaces every sample that is an infinity or not a number with 0 and
// answers how many it replaced; allocates nothing.
inline int32_t ZeroNonFinite(float* samples, int32_t count) {
    int32_t replaced = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

// A 14-bit controller value in a 16-bit word: bits 7 to 13 hold the most
// significant 7 bits, bits 0 to 6 the least significant.
class MidiValue14 {
public:
    MidiValue14() = default;
    explicit MidiValue14(uint16_t v) : value(v) {}

    // The new low part is added as it comes (not masked to 7 bits).
    void SetLsb(int32_t lsb) { value = static_cast<uint16_t>(lsb + (value & 0x3F80)); }
    void SetMsb(int32_t msb) { value = static_cast<uint16_t>((msb << 7) | (value & 0x7F)); }
    // 16256 = 127 x 128: an MSB of 127 with an LSB of 0 gives 1.0.
    float ToFloat() const { return static_cast<float>(value) / 16256.0f; }

    uint16_t value = 0;
};

// Controller types above 18 are the per-voice sources (poly pitch, gate,
// velocity, aftertouch, trigger, voice active, voice id).
constexpr bool IsVoiceControllerType(int32_t controllerType) { return controllerType > 18; }

// The built-in controller-name text: items separated by ',', an item's text
// optionally followed by '=' and its number (else the previous number + 1).
// The controller-assignment enum list reads the same text.
extern const char16_t kControllerNameText[];

// [any] The process-wide list of 128 controller names used by the
// controller menus, built on the first call and kept. Entry n is n as "%3d"
// unless the controller-name text names it.
const std::vector<CString>& BuildControllerNameList();

// True when the processor reports SSE (CPUID leaf 1). Every x86-64 processor
// does, so on our only target no test can tell it from a constant; it has none.
bool HasSse();
