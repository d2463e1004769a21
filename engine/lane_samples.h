// Loads, stores and lane access for code written once over a lane type:
// a float is one lane, a lane vector (engine/lanes.h) holds several. Modules
// without state from one sample to the next put consecutive samples of one
// module side by side; every width then computes every sample alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/lanes.h"

template <typename T>
inline constexpr int kLanes = sizeof(T) / sizeof(float);

template <typename T>
[[gnu::always_inline]] inline T LoadLanes(const float* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
[[gnu::always_inline]] inline void StoreLanes(float* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline float LaneOf(float v, int) { return v; }
[[gnu::always_inline]] inline int LaneOf(int v, int) { return v; }
template <typename V>
[[gnu::always_inline]] inline auto LaneOf(const V& v, int l) {
    return v[l];
}
[[gnu::always_inline]] inline void SetLane(float& v, int, float x) { v = x; }
template <typename V>
[[gnu::always_inline]] inline void SetLane(V& v, int l, float x) {
    v[l] = x;
}

// Whether a comparison holds in any lane.
[[gnu::always_inline]] inline bool AnyLane(bool b) { return b; }
template <typename M>
[[gnu::always_inline]] inline bool AnyLane(M m) {
    uint64_t words[sizeof m / sizeof(uint64_t)];
    std::memcpy(words, &m, sizeof m);
    uint64_t any = 0;
    for (uint64_t w : words)
        any |= w;
    return any != 0;
}

// Truncation toward zero, and back to float (cvttss2si, cvtsi2ss and their
// packed forms).
[[gnu::always_inline]] inline int TruncLanes(float h) { return static_cast<int>(h); }
template <typename V>
[[gnu::always_inline]] inline LaneMask<V> TruncLanes(V h) {
    return __builtin_convertvector(h, LaneMask<V>);
}
template <typename T, typename I>
[[gnu::always_inline]] inline T FloatLanes(I i) {
    if constexpr (kLanes<T> == 1)
        return static_cast<float>(i);
    else
        return __builtin_convertvector(i, T);
}
