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

// The lane width of this CPU: 16 with AVX-512, 8 with AVX2, else 4 (every
// x86-64 has SSE2).
int CpuLaneWidth();
// The width a WB_LANES setting asks for: "off" 1, "sse2" 4, "avx2" 8 (at
// most CpuLaneWidth()); null, "avx512" or any other text: CpuLaneWidth().
int LaneWidthFromSetting(const char* setting);
