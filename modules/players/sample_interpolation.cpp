#include "modules/players/sample_interpolation.h"

#include <cstring>

#include "engine/lanes.h"
#include "engine/ulookup.h"

namespace sample_interpolation {
namespace {

using Eight = LaneFloat<8>;

// The blended weights of the table's phases at a fraction.
[[gnu::always_inline]] inline Eight Weights(const float* table, uint32_t fraction) {
    const float* row = table + static_cast<ptrdiff_t>(fraction >> 19) * kSincTaps;
    Eight a;
    Eight b;
    std::memcpy(&a, row, sizeof a);
    std::memcpy(&b, row + kSincTaps, sizeof b);
    const auto w = static_cast<float>(fraction & 0x7FFFF);
    constexpr float kScale = 1.4551915228366852e-11f; // 2^-36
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
    using Four = LaneFloat<4>;
    using Two = float __attribute__((vector_size(8)));
    const Eight p = taps * weights;
    const Four four = __builtin_shufflevector(p, p, 0, 1, 2, 3) + __builtin_shufflevector(p, p, 4, 5, 6, 7);
    const Two two = __builtin_shufflevector(four, four, 0, 1) + __builtin_shufflevector(four, four, 2, 3);
    return two[0] + two[1];
}

// The loop of a run, written once; each width a function of its own, as
// the AVX2 one must be. The position, fraction and level stay in
// registers; the weights of the table serve both samples of a pair.
template <bool Stereo, bool Enveloped>
[[gnu::always_inline]] inline void RunSamples(Run& run, float* left, float* right, int count) {
    const int16_t* taps = run.taps;
    const ptrdiff_t partner = run.partner;
    const float* table = run.table;
    const uint32_t increment = run.increment;
    uint32_t fraction = run.fraction;
    float level = run.level;
    const float step = run.step;
    for (int i = 0; i < count; ++i) {
        fraction += increment;
        taps += fraction >> 24;
        fraction &= 0xFFFFFF;
        const Eight weights = Weights(table, fraction);
        const float value = Dot(Taps(taps), weights);
        const float partnerValue = Stereo ? Dot(Taps(taps + partner), weights) : 0.0f;
        Store<Stereo, Enveloped>(left, right, i, value, partnerValue, level, step);
    }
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
