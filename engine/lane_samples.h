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

// Whether a comparison holds in every lane.
[[gnu::always_inline]] inline bool AllLanes(bool b) { return b; }
template <typename M>
[[gnu::always_inline]] inline bool AllLanes(M m) {
    uint64_t words[sizeof m / sizeof(uint64_t)];
    std::memcpy(words, &m, sizeof m);
    uint64_t all = ~uint64_t{0};
    for (uint64_t w : words)
        all &= w;
    return all == ~uint64_t{0};
}

// t[index] in every lane.
template <typename V>
[[gnu::always_inline]] inline V GatherLanes(const float* t, LaneMask<V> index) {
    V v;
    for (int l = 0; l < kLanes<V>; ++l)
        v[l] = t[index[l]];
    return v;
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

// Transposes a square of lane vectors: on entry r[i] holds W consecutive
// samples of lane i, on return sample i of every lane (or back again). The
// shuffles stay inside 128-bit halves where they can, as the unpack and
// shuffle instructions do; code over eight lanes calls it only inside
// functions built for AVX2.
[[gnu::always_inline]] inline void TransposeLanes(LaneFloat<4> (&r)[4]) {
    const LaneFloat<4> t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const LaneFloat<4> t1 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const LaneFloat<4> t2 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const LaneFloat<4> t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline void TransposeLanes(LaneFloat<8> (&r)[8]) {
    using V = LaneFloat<8>;
    V t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * i + 1] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int h = 0; h < 2; ++h) {
        const V* q = t + 4 * h;
        u[4 * h + 0] = __builtin_shufflevector(q[0], q[2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 1] = __builtin_shufflevector(q[0], q[2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * h + 2] = __builtin_shufflevector(q[1], q[3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 3] = __builtin_shufflevector(q[1], q[3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; ++j) {
        r[j] = __builtin_shufflevector(u[j], u[4 + j], 0, 1, 2, 3, 8, 9, 10, 11);
        r[4 + j] = __builtin_shufflevector(u[j], u[4 + j], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Transposes the square of four lanes in each 128-bit half of four vectors
// of eight, the two halves apart; unpacks and shuffles alone, which stay
// inside the halves. Eight lanes' rows read with half of a row in each half
// (lane l's and lane l + 4's samples) then transpose without moving data
// across halves, which costs several times more than an unpack on CPUs that
// run 256-bit operations as two 128-bit ones. The writing side keeps the full
// transpose and whole-row stores: rows written in halves measured slower.
[[gnu::always_inline]] inline void TransposeHalves(LaneFloat<8> (&r)[4]) {
    using V = LaneFloat<8>;
    const V t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const V t1 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const V t2 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const V t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    r[0] = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    r[1] = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    r[2] = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    r[3] = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// The lanes of a vector in halves, and two halves as one vector.
[[gnu::always_inline]] inline LaneFloat<8> LowLanes(LaneFloat<16> v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline LaneFloat<8> HighLanes(LaneFloat<16> v) {
    return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
}
[[gnu::always_inline]] inline LaneFloat<16> JoinLanes(LaneFloat<8> low, LaneFloat<8> high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Samples read across lanes in blocks: kLaneBlock<V> consecutive samples of
// each of V's lanes, lane l's from rows[l] + at, become one vector per sample
// (samples[i] holds sample at + i of every lane); StoreLaneRows writes such
// vectors back to the first `rowCount` rows.
template <typename V>
inline constexpr int kLaneBlock = kLanes<V> < 8 ? kLanes<V> : 8;

template <typename V>
[[gnu::always_inline]] inline void LoadLaneRows(const float* const* rows, int at, V* samples) {
    constexpr int W = kLanes<V>;
    if constexpr (W == 16) {
        LaneFloat<8> low[8], high[8];
        for (int l = 0; l < 8; ++l) {
            low[l] = LoadLanes<LaneFloat<8>>(rows[l] + at);
            high[l] = LoadLanes<LaneFloat<8>>(rows[8 + l] + at);
        }
        TransposeLanes(low);
        TransposeLanes(high);
        for (int i = 0; i < 8; ++i)
            samples[i] = JoinLanes(low[i], high[i]);
    } else if constexpr (W == 8) {
        // Lane l's four samples from `at + 4 * h` in the low half, lane
        // l + 4's in the high half: each half then transposes alone.
        for (int h = 0; h < 2; ++h) {
            V r[4];
            for (int l = 0; l < 4; ++l)
                r[l] =
                    __builtin_shufflevector(LoadLanes<LaneFloat<4>>(rows[l] + at + 4 * h),
                                            LoadLanes<LaneFloat<4>>(rows[l + 4] + at + 4 * h), 0, 1, 2, 3, 4, 5, 6, 7);
            TransposeHalves(r);
            for (int i = 0; i < 4; ++i)
                samples[4 * h + i] = r[i];
        }
    } else {
        V r[W];
        for (int l = 0; l < W; ++l)
            r[l] = LoadLanes<V>(rows[l] + at);
        TransposeLanes(r);
        for (int i = 0; i < W; ++i)
            samples[i] = r[i];
    }
}

template <typename V>
[[gnu::always_inline]] inline void StoreLaneRows(float* const* rows, int rowCount, int at, const V* samples) {
    constexpr int W = kLanes<V>;
    if constexpr (W == 16) {
        LaneFloat<8> low[8], high[8];
        for (int i = 0; i < 8; ++i) {
            low[i] = LowLanes(samples[i]);
            high[i] = HighLanes(samples[i]);
        }
        TransposeLanes(low);
        TransposeLanes(high);
        for (int l = 0; l < rowCount; ++l)
            StoreLanes(rows[l] + at, l < 8 ? low[l] : high[l - 8]);
    } else {
        V r[W];
        for (int i = 0; i < W; ++i)
            r[i] = samples[i];
        TransposeLanes(r);
        for (int l = 0; l < rowCount; ++l)
            StoreLanes(rows[l] + at, r[l]);
    }
}
