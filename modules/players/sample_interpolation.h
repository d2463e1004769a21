// The eight-tap interpolation of a SoundFont sample and the loop that reads
// it over runs of output samples.
//
// A value at fraction f (24 bits) of eight taps (the words position - 3 ...
// position + 4) weighs the taps by phases k = f >> 19 and k + 1 of the
// interpolation table and blends the two sums by w = f & 0x7FFFF:
//
//   (sum tap[i] A[i] * (2^19 - w) + sum tap[i] B[i] * w) * 2^-36
//
// The kernel blends the two table rows first, C[i] = A[i] (2^19 - w) 2^-36 +
// B[i] w 2^-36 (the powers of two are exact), then takes one eight-wide dot
// product: the same value up to float rounding, in a third of the
// multiplications. Every step is the same operation at every vector width:
// no fused multiply-add (the players' sources are built with
// -ffp-contract=off, engine/lanes.h), and the sum adds lanes i and i + 4,
// then i and i + 2, then 0 and 1. So a function built for SSE2, where the
// eight lanes are two registers, and one built for AVX2 give the same bytes,
// and a value read in place equals the one read from gathered taps. A run
// takes four output samples at a time, each with those operations: the
// eight lanes as two halves of four (shuffles across 128-bit halves cost
// several micro-ops on some CPUs) and the last two sums of the four samples
// side by side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sample_interpolation {

// The value of the eight taps from `taps` on (words, or words gathered as
// floats) at a fraction, in the SSE2 build.
float Interpolate(const int16_t* taps, const float* table, uint32_t fraction) noexcept;
float Interpolate(const float* taps, const float* table, uint32_t fraction) noexcept;

// A note's reading over a run of output samples, every tap of which lies
// in the words as they are (no loop wrap, no block edge, no sample end in
// the run: the caller counts the run so).
struct Run {
    const int16_t* taps = nullptr; // the main sample's first tap (position - 3)
    ptrdiff_t partner = 0;         // the partner's taps lie this many words on
    const float* table = nullptr;
    uint32_t fraction = 0; // below 2^24
    uint32_t increment = 0;
    float level = 1.0f; // stepped by `step` before each sample
    float step = 0.0f;
};

// Renders `count` output samples of a run: each first advances the
// position by the increment, then writes level * value (mono: to both
// outputs; stereo: the main sample to `right`, the partner to `left`), and
// leaves the run at the last one; without the envelope, the value itself.
using RunFunction = void (*)(Run& run, float* left, float* right, int count) noexcept;

// Writes output sample i of a note from its main and partner values: with
// the envelope, times the level stepped first; mono: the main value to
// both outputs; stereo: the main sample to `right`, the partner to `left`.
template <bool Stereo, bool Enveloped>
[[gnu::always_inline]] inline void Store(float* left, float* right, int i, float value, float partnerValue,
                                         float& level, float step) {
    if constexpr (Enveloped) {
        level += step;
        value = level * value;
        partnerValue = level * partnerValue;
    }
    if constexpr (Stereo) {
        right[i] = value;
        left[i] = partnerValue;
    } else {
        left[i] = right[i] = value;
    }
}

// The function for the engine's lane width (8 and more: the AVX2 build,
// which the engine asks for only where the CPU has it).
RunFunction PickRun(int laneWidth, bool stereo, bool enveloped) noexcept;

} // namespace sample_interpolation
