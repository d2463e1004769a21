#include "modules/players/sample_interpolation.h"

#include <cstring>

#include "engine/lanes.h"
#include "engine/ulookup.h"

namespace sample_interpolation {
namespace {

using Eight = LaneFloat<8>;
using Four = LaneFloat<4>;
using Fractions = uint32_t __attribute__((vector_size(16)));

constexpr float kScale = 1.4551915228366852e-11f; // 2^-36

// The blended weights of the table's phases at a fraction.
[[gnu::always_inline]] inline Eight Weights(const float* table, uint32_t fraction) {
    const float* row = table + static_cast<ptrdiff_t>(fraction >> 19) * kSincTaps;
    Eight a;
    Eight b;
    std::memcpy(&a, row, sizeof a);
    std::memcpy(&b, row + kSincTaps, sizeof b);
    const auto w = static_cast<float>(fraction & 0x7FFFF);
    return a * ((524288.0f - w) * kScale) + b * (w * kScale);
}

// Eight words from `words` on, as floats.
[[gnu::always_inline]] inline Eight Taps(const int16_t* words) {
    using Words = int16_t __attribute__((vector_size(16)));
    Words v;
    std::memcpy(&v, words, sizeof v);
    using Ints = int32_t __attribute__((vector_size(32)));
    return __builtin_convertvector(__builtin_convertvector(v, Ints), Eight);
}
[[gnu::always_inline]] inline Eight Taps(const float* taps) {
    Eight v;
    std::memcpy(&v, taps, sizeof v);
    return v;
}

// The dot product of taps and weights.
[[gnu::always_inline]] inline float Dot(Eight taps, Eight weights) {
    using Two = float __attribute__((vector_size(8)));
    const Eight p = taps * weights;
    const Four four = __builtin_shufflevector(p, p, 0, 1, 2, 3) + __builtin_shufflevector(p, p, 4, 5, 6, 7);
    const Two two = __builtin_shufflevector(four, four, 0, 1) + __builtin_shufflevector(four, four, 2, 3);
    return two[0] + two[1];
}

// One output sample of a run: the position steps, then the value is read
// and stored. The position, fraction and level stay in registers.
template <bool Stereo, bool Enveloped>
[[gnu::always_inline]] inline void RunSample(const int16_t*& taps, uint32_t& fraction, uint32_t increment,
                                             ptrdiff_t partner, const float* table, float& level, float step,
                                             float* left, float* right, int i) {
    fraction += increment;
    taps += fraction >> 24;
    fraction &= 0xFFFFFF;
    const Eight weights = Weights(table, fraction);
    const float value = Dot(Taps(taps), weights);
    const float partnerValue = Stereo ? Dot(Taps(taps + partner), weights) : 0.0f;
    Store<Stereo, Enveloped>(left, right, i, value, partnerValue, level, step);
}

// The products of the eight taps from `words` on and the weights (in two
// halves) with lanes i and i + 4 added: Dot's first step. Each word goes to
// the top of a lane and shifts down, a sign extension that stays within
// 128-bit halves (on some CPUs, crossing them costs several times as much).
[[gnu::always_inline]] inline Four HalfSums(const int16_t* words, Four low, Four high) {
    using Words = int16_t __attribute__((vector_size(16)));
    using Ints = int32_t __attribute__((vector_size(16)));
    Words v;
    std::memcpy(&v, words, sizeof v);
    const Four tapsLow =
        __builtin_convertvector((Ints)__builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3) >> 16, Four);
    const Four tapsHigh =
        __builtin_convertvector((Ints)__builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7) >> 16, Four);
    return tapsLow * low + tapsHigh * high;
}

// Dot's last two steps for four samples at once, from their HalfSums: lane
// k is sample k's value.
[[gnu::always_inline]] inline Four FinishDots(Four a, Four b, Four c, Four d) {
    const Four ab = __builtin_shufflevector(a, b, 0, 1, 4, 5) + __builtin_shufflevector(a, b, 2, 3, 6, 7);
    const Four cd = __builtin_shufflevector(c, d, 0, 1, 4, 5) + __builtin_shufflevector(c, d, 2, 3, 6, 7);
    return __builtin_shufflevector(ab, cd, 0, 2, 4, 6) + __builtin_shufflevector(ab, cd, 1, 3, 5, 7);
}

// Four output samples of a run, each the same operations as RunSample's,
// Dot's last sums taken four samples at a time: the same bytes with a
// quarter of the shuffles.
template <bool Stereo, bool Enveloped>
[[gnu::always_inline]] inline void RunFour(const int16_t*& taps, uint32_t& fraction, uint32_t increment,
                                           Fractions steps, ptrdiff_t partner, const float* table, float& level,
                                           float step, float* left, float* right) {
    // The fractions the four samples reach (fraction + k increment modulo
    // 2^24; below 2^27 before the mask) side by side, for the blend factors.
    using Ints = int32_t __attribute__((vector_size(16)));
    const Fractions reached = (fraction + steps) & 0xFFFFFF;
    const Four w = __builtin_convertvector((Ints)(reached & 0x7FFFF), Four);
    const Four factorsA = (524288.0f - w) * kScale;
    const Four factorsB = w * kScale;
    Four main[4];
    Four second[4];
    for (int k = 0; k < 4; ++k) {
        fraction += increment;
        taps += fraction >> 24;
        fraction &= 0xFFFFFF;
        // Weights' blend, in halves.
        const float* row = table + static_cast<ptrdiff_t>(fraction >> 19) * kSincTaps;
        Four a0, a1, b0, b1;
        std::memcpy(&a0, row, sizeof a0);
        std::memcpy(&a1, row + 4, sizeof a1);
        std::memcpy(&b0, row + kSincTaps, sizeof b0);
        std::memcpy(&b1, row + kSincTaps + 4, sizeof b1);
        const float factorA = factorsA[k];
        const float factorB = factorsB[k];
        const Four low = a0 * factorA + b0 * factorB;
        const Four high = a1 * factorA + b1 * factorB;
        main[k] = HalfSums(taps, low, high);
        if constexpr (Stereo)
            second[k] = HalfSums(taps + partner, low, high);
    }
    Four value = FinishDots(main[0], main[1], main[2], main[3]);
    Four partnerValue = Stereo ? FinishDots(second[0], second[1], second[2], second[3]) : value;
    if constexpr (Enveloped) {
        // The level steps before each sample, one after the other, as Store.
        const float l0 = level + step;
        const float l1 = l0 + step;
        const float l2 = l1 + step;
        level = l2 + step;
        const Four levels = {l0, l1, l2, level};
        value = levels * value;
        partnerValue = levels * partnerValue;
    }
    if constexpr (Stereo) {
        std::memcpy(right, &value, sizeof value);
        std::memcpy(left, &partnerValue, sizeof partnerValue);
    } else {
        std::memcpy(left, &value, sizeof value);
        std::memcpy(right, &value, sizeof value);
    }
}

// The loop of a run, written once; each width a function of its own, as
// the AVX2 one must be: fours, then single samples.
template <bool Stereo, bool Enveloped>
[[gnu::always_inline]] inline void RunSamples(Run& run, float* left, float* right, int count) {
    const int16_t* taps = run.taps;
    const ptrdiff_t partner = run.partner;
    const float* table = run.table;
    const uint32_t increment = run.increment;
    uint32_t fraction = run.fraction;
    float level = run.level;
    const float step = run.step;
    const uint32_t bits = increment & 0xFFFFFF;
    const Fractions steps = {bits, 2 * bits, 3 * bits, 4 * bits};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        RunFour<Stereo, Enveloped>(taps, fraction, increment, steps, partner, table, level, step, left + i, right + i);
    for (; i < count; ++i)
        RunSample<Stereo, Enveloped>(taps, fraction, increment, partner, table, level, step, left, right, i);
    run.taps = taps;
    run.fraction = fraction;
    run.level = level;
}

template <bool Stereo, bool Enveloped>
void RunNarrow(Run& run, float* left, float* right, int count) noexcept {
    RunSamples<Stereo, Enveloped>(run, left, right, count);
}

template <bool Stereo, bool Enveloped>
LANES_AVX2 void RunWide(Run& run, float* left, float* right, int count) noexcept {
    RunSamples<Stereo, Enveloped>(run, left, right, count);
}

} // namespace

float Interpolate(const int16_t* taps, const float* table, uint32_t fraction) noexcept {
    return Dot(Taps(taps), Weights(table, fraction));
}

float Interpolate(const float* taps, const float* table, uint32_t fraction) noexcept {
    return Dot(Taps(taps), Weights(table, fraction));
}

RunFunction PickRun(int laneWidth, bool stereo, bool enveloped) noexcept {
    static constexpr RunFunction kNarrow[2][2] = {{&RunNarrow<false, false>, &RunNarrow<false, true>},
                                                  {&RunNarrow<true, false>, &RunNarrow<true, true>}};
    static constexpr RunFunction kWide[2][2] = {{&RunWide<false, false>, &RunWide<false, true>},
                                                {&RunWide<true, false>, &RunWide<true, true>}};
    return (laneWidth >= 8 ? kWide : kNarrow)[stereo ? 1 : 0][enveloped ? 1 : 0];
}

} // namespace sample_interpolation
