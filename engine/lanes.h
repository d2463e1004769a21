// Voices in SIMD lanes: the lane types that batched process functions compute
// with, and the number of lanes the engine gives them.
//
// The engine (ug_base::RunLanes) hands a batched process function up to
// `width` voice clones of one module at a time; the function loads each
// clone's state into one lane, runs the clones' sample loops as one, and
// writes each lane back. A lane does exactly the operations of the scalar
// process function, in the same order and precision, so a batched render is
// byte for byte the unbatched one. The files that hold lane code are built
// with -ffp-contract=off and never with FMA enabled.
#pragma once

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// W floats in one vector: four fit an SSE2 register, eight an AVX2
// register, sixteen an AVX-512 one. Code over eight lanes runs only inside
// functions built for AVX2 (LANES_AVX2), over sixteen only inside functions
// built for AVX-512 (LANES_AVX512), which the engine calls only when the CPU
// has it.
template <int W>
struct LaneVector;
template <>
struct LaneVector<4> {
    using Float = float __attribute__((vector_size(16)));
};
template <>
struct LaneVector<8> {
    using Float = float __attribute__((vector_size(32)));
};
template <>
struct LaneVector<16> {
    using Float = float __attribute__((vector_size(64)));
};
template <int W>
using LaneFloat = typename LaneVector<W>::Float;

#define LANES_AVX2 __attribute__((target("avx2")))
#define LANES_AVX512 __attribute__((target("avx2,avx512f")))

// The widest lane vector (AVX-512), and the most clones the engine hands a
// batched process function at once (a longer run of clones takes more calls).
inline constexpr int kMaxLanes = 16;
inline constexpr int kMaxBatchLanes = 128;

// The integer lanes a comparison of V's lanes gives (-1 true, 0 false).
template <typename V>
using LaneMask = decltype(V{} < V{});

// |v| in every lane (the sign bit cleared, as fabs does).
template <typename V>
[[gnu::always_inline]] inline V LaneAbs(V v) {
    using I = LaneMask<V>;
    return (V)((I)v & 0x7fffffff); // same-size vector casts keep the bits
}

// True in the lanes where a and b differ in sign bit (signbit(a) != signbit(b)).
template <typename V>
[[gnu::always_inline]] inline LaneMask<V> LaneSignsDiffer(V a, V b) {
    using I = LaneMask<V>;
    return ((I)a ^ (I)b) < 0;
}

// at[l][0] and at[l][1] of every lane l, as two vectors: each lane's pair is
// one 8-byte load, two lanes' pairs share a 128-bit vector (one load into its
// low half, one into its high half, which needs no shuffle of its own), and
// shuffles then part the pairs. The loads take any alignment, as a pair may
// start at any float. Over eight lanes only inside functions built for AVX2.
[[gnu::always_inline]] inline __m128d LoadTwoPairs(const float* low, const float* high) {
    const __m128 v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(low)));
    return _mm_castps_pd(_mm_loadh_pi(v, reinterpret_cast<const __m64*>(high)));
}

[[gnu::always_inline]] inline void LoadLanePairs(const float* const (&at)[4], LaneFloat<4>& first,
                                                 LaneFloat<4>& second) {
    const auto v01 = (LaneFloat<4>)LoadTwoPairs(at[0], at[1]);
    const auto v23 = (LaneFloat<4>)LoadTwoPairs(at[2], at[3]);
    first = __builtin_shufflevector(v01, v23, 0, 2, 4, 6);
    second = __builtin_shufflevector(v01, v23, 1, 3, 5, 7);
}

[[gnu::always_inline]] inline void LoadLanePairs(const float* const (&at)[8], LaneFloat<8>& first,
                                                 LaneFloat<8>& second) {
    // Lanes 0, 1, 4, 5 and lanes 2, 3, 6, 7 side by side, so that parting
    // them stays inside 128-bit halves.
    using Pairs = double __attribute__((vector_size(32)));
    const __m128d q0 = LoadTwoPairs(at[0], at[1]);
    const __m128d q1 = LoadTwoPairs(at[2], at[3]);
    const __m128d q2 = LoadTwoPairs(at[4], at[5]);
    const __m128d q3 = LoadTwoPairs(at[6], at[7]);
    const auto v0 = (LaneFloat<8>)Pairs{q0[0], q0[1], q2[0], q2[1]};
    const auto v1 = (LaneFloat<8>)Pairs{q1[0], q1[1], q3[0], q3[1]};
    first = __builtin_shufflevector(v0, v1, 0, 2, 8, 10, 4, 6, 12, 14);
    second = __builtin_shufflevector(v0, v1, 1, 3, 9, 11, 5, 7, 13, 15);
}

// Over sixteen lanes only inside functions built for AVX-512.
[[gnu::always_inline]] inline void LoadLanePairs(const float* const (&at)[16], LaneFloat<16>& first,
                                                 LaneFloat<16>& second) {
    const float* low[8];
    const float* high[8];
    for (int l = 0; l < 8; ++l) {
        low[l] = at[l];
        high[l] = at[8 + l];
    }
    LaneFloat<8> lowFirst, lowSecond, highFirst, highSecond;
    LoadLanePairs(low, lowFirst, lowSecond);
    LoadLanePairs(high, highFirst, highSecond);
    first = __builtin_shufflevector(lowFirst, highFirst, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    second = __builtin_shufflevector(lowSecond, highSecond, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The lane width of this CPU: 16 with AVX-512, 8 with AVX2, else 4 (every
// x86-64 has SSE2).
int CpuLaneWidth();
// The width a WB_LANES setting asks for: "off" 1, "sse2" 4, "avx2" 8 (at
// most CpuLaneWidth()); null, "avx512" or any other text: CpuLaneWidth().
int LaneWidthFromSetting(const char* setting);
