// What the filter modules share: the pitch convention, the constants of the
// coefficient tables and the denormal flush.
#pragma once

#include <cmath>

#include "engine/lanes.h"

// 2 pi as the filters use it: pi rounded to single precision, times 2.
inline constexpr float kFilterTwoPi = 6.2831855f;
inline constexpr float kFilterPi = 3.1415927f;
// Coefficient tables: 512 steps per 10 V plus two entries for interpolation.
inline constexpr int kFilterTableEntries = 514;
inline constexpr float kFilterTableSteps = 512.0f;
// Highest frequency the one-pole and Moog filters compute, as a part of the rate.
inline constexpr float kFilterMaxRatio = 0.495f;

// Frequency of a pitch value (1.0 = 10 V): "Freq Scale" 0 is 1 V per octave
// with 5 V = 440 Hz, any other value 1 V per kHz.
inline float PitchToHz(float p, short freq_scale) {
    if (freq_scale != 0)
        return p * 10000.0f;
    const float e = p * 10.0f - 5.0f;
    const float power = std::exp2(e);
    return power * 440.0f;
}

// Frequency of table entry i (i / 512 of 10 V on the octave scale).
inline float FilterTableHz(int i) {
    const float e = static_cast<float>(i) * 10.0f / 512.0f - 5.0f;
    return 440.0f * std::exp2(e);
}

// Adds and removes 1e-18: values far below it become 0, which keeps a
// recursion out of denormal numbers.
inline float FilterFlush(float v) {
    v += 1e-18f;
    v -= 1e-18f;
    return v;
}

// FilterFlush for a value inside a recursion, where the two additions would
// lengthen the chain that every sample waits for. From 2^-30 in magnitude up
// (and for infinities) 1e-18 is far below half a unit in the last place, so
// the flush gives the value back unchanged; only smaller values and NaNs take
// the additions. The test is a branch the processor predicts, so the common
// case costs the recursion nothing.
inline constexpr float kFilterFlushUnchanged = 0x1p-30f;
inline float FilterFlushInRecursion(float v) {
    if (__builtin_expect(std::fabs(v) >= kFilterFlushUnchanged, 1))
        return v;
    return FilterFlush(v);
}

// The same two flushes in every lane of a lane vector (engine/lanes.h): the
// lanes that the scalar form returns unchanged keep their value, the others
// take the additions.
template <typename V>
[[gnu::always_inline]] inline V FilterFlush(V v) {
    v += 1e-18f;
    v -= 1e-18f;
    return v;
}

template <typename V>
[[gnu::always_inline]] inline V FilterFlushInRecursion(V v) {
    const V flushed = FilterFlush(v);
    return LaneAbs(v) >= kFilterFlushUnchanged ? v : flushed;
}

// Linear interpolation in a 514-entry table at 512 steps per unit; the caller
// keeps x within [0, 1].
inline float FilterTableRead(const float* t, float x) {
    const float position = x * kFilterTableSteps;
    const int index = static_cast<int>(position);
    const float fraction = position - static_cast<float>(index);
    return t[index] + fraction * (t[index + 1] - t[index]);
}
