// Pitch-to-increment conversion, band-limited wavetable sets and the noise
// generator shared by the two oscillator modules.
//
// A phase is an unsigned 32-bit word (2^32 = one cycle); the top 9 bits pick
// one of 512 table points and the low 23 bits interpolate. An increment is
// frequency * 2^32 / sample rate.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/lanes.h"
#include "engine/ulookup.h"

// Entries of "osc pitch lookup" and of every band-limited table.
inline constexpr int kOscTableEntries = 514;
inline constexpr int kOscTablePoints = 512;

// Kinds of harmonic list for BuildBandLimitedWavetables.
enum OscWaveKind { OSC_SINE = 0, OSC_COSINE = 1, OSC_SAW = 2, OSC_TRIANGLE = 5 };

// A set of band-limited tables (514 entries: a little more than one cycle),
// ordered from the richest (index 0, lowest pitches) to the fundamental-only
// table (last index). Built once, then only read (by any thread).
using OscWavetableSet = std::vector<std::unique_ptr<Uwavetable>>;

// Fills the 514 entries of "osc pitch lookup": entry i is the increment of
// 3520 * 2^(i/512) Hz at the given rate.
void FillOscPitchEntries(std::span<int32_t> entries, float sample_rate);

// 1 V/octave conversion (x = 1.0 for 10 V, 5 V = 440 Hz) through the table.
uint32_t OscOctavePitchToIncrement(const int32_t* pitch_table, float x);
// 1 V/kHz conversion; negative gives 0, from rate/2 up gives 2^31.
uint32_t OscKhzPitchToIncrement(float x, float sample_rate);
// Either of the two, by the "Freq Scale" value (0 octave, else kHz).
inline uint32_t OscPitchToIncrement(const int32_t* pitch_table, short freq_scale, float x, float sample_rate) {
    return freq_scale == 0 ? OscOctavePitchToIncrement(pitch_table, x) : OscKhzPitchToIncrement(x, sample_rate);
}

// Empties the set and fills it anew with band-limited tables of the kind.
void BuildBandLimitedWavetables(OscWavetableSet& set, OscWaveKind kind, bool smooth);

// The process-wide sets. Each is built on first use (thread-safe) and lives
// unchanged until process exit: no entry or limit depends on the sample rate,
// so instances at any rate on any thread read the same tables.
const OscWavetableSet& OscSineSet();
const OscWavetableSet& OscCosineSet();
const OscWavetableSet& OscSmoothSawSet();
const OscWavetableSet& OscSawSet();
const OscWavetableSet& OscTriangleSet();
// 514 zeros; upper limit 0xFFFFFFFF, the other two the sine table's limit.
const Uwavetable& OscSilentTable();

// W phases or increments in one vector (engine/lanes.h): of W voices side by
// side, or of one voice's W consecutive samples.
template <int W>
struct OscLaneVector;
template <>
struct OscLaneVector<4> {
    using Word = uint32_t __attribute__((vector_size(16)));
};
template <>
struct OscLaneVector<8> {
    using Word = uint32_t __attribute__((vector_size(32)));
};
template <int W>
using OscLaneWord = typename OscLaneVector<W>::Word;

// The tables that W voices read, one per lane.
template <int W>
struct OscLaneTables {
    const float* entries[W];
};

// The float lanes of a phase's word: a float, or W of them.
template <typename Word>
struct OscLaneFloatOf {
    using Float = LaneFloat<sizeof(Word) / sizeof(uint32_t)>;
};
template <>
struct OscLaneFloatOf<uint32_t> {
    using Float = float;
};

// Entry i[l] of each lane's table, or of the one table every lane reads.
template <int W>
[[gnu::always_inline]] inline const float* OscLaneEntry(const OscLaneTables<W>& t, int l, uint32_t i) {
    return t.entries[l] + i;
}
[[gnu::always_inline]] inline const float* OscLaneEntry(const float* t, int, uint32_t i) { return t + i; }

// Entries i and i + 1 of every lane's table. The indices leave the vector
// two at a time, as 64-bit words (fewer and cheaper extractions than one
// lane at a time).
template <typename Table, typename Word, typename Float = typename OscLaneFloatOf<Word>::Float>
[[gnu::always_inline]] inline void OscTableEntryPairs(const Table& t, Word i, Float& a, Float& b) {
    constexpr int W = sizeof(Word) / sizeof(uint32_t);
    uint64_t pairs[W / 2];
    std::memcpy(pairs, &i, sizeof pairs);
    const float* at[W];
    for (int k = 0; k < W / 2; ++k) {
        const uint64_t two = pairs[k];
        at[2 * k] = OscLaneEntry(t, 2 * k, static_cast<uint32_t>(two));
        at[2 * k + 1] = OscLaneEntry(t, 2 * k + 1, static_cast<uint32_t>(two >> 32));
    }
    LoadLanePairs(at, a, b);
}

// The interpolated table value at a phase: one table and a phase, lanes of
// tables and phases, or one table at lanes of phases; each lane computed as
// the single read is.
template <typename Table, typename Word>
[[gnu::always_inline]] inline auto OscInterpolate(const Table& t, Word phase) {
    using Float = typename OscLaneFloatOf<Word>::Float;
    const Word i = phase >> 23;
    const Word bits = 0x3F800000u | (phase & 0x7FFFFFu);
    Float x;
    if constexpr (std::is_same_v<Word, uint32_t>)
        x = std::bit_cast<float>(bits);
    else
        x = (Float)bits; // same-size vector casts keep the bits
    x -= 1.0f;
    if constexpr (std::is_same_v<Word, uint32_t>) {
        const Float a = t[i];
        return a + (t[i + 1] - a) * x;
    } else {
        Float a, b;
        OscTableEntryPairs(t, i, a, b);
        return a + (b - a) * x;
    }
}

inline float OscReadTable(const float* t, uint32_t phase) { return OscInterpolate(t, phase); }
template <typename Table, typename Word>
requires(!std::is_arithmetic_v<Word>) [[gnu::always_inline]] inline auto OscReadTable(const Table& t, Word phase) {
    return OscInterpolate(t, phase);
}

// ReadTable at phase - offset minus ReadTable at phase: on a saw table a
// pulse whose high part lasts offset / 2^32 of the cycle.
template <typename Table, typename Word>
[[gnu::always_inline]] inline auto OscReadTableDifference(const Table& t, Word phase,
                                                          std::type_identity_t<Word> offset) {
    return OscReadTable(t, phase - offset) - OscReadTable(t, phase);
}

// The white-noise generator of the oscillators. Its state belongs to one
// engine (WbAudioMaster::NoiseState, 0 when the engine is built), so within an
// engine all oscillators draw from one sequence in processing order, and no
// instance hears what another drew.
class OscNoise {
public:
    // Advances s and returns a uniform value in [-0.5, 0.5).
    static float Next(uint32_t& s) {
        s = s * 1664525u + 1013904223u;
        const uint32_t bits = 0x3F800000u | (s & 0x7FFFFFu);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f - 1.5f;
    }
};

// The six one-pole sections that turn white noise into pink noise.
struct PinkNoiseFilter {
    float b[6] = {};
    float Next(float w) {
        b[0] = b[0] * 0.997f + w * 0.029591f;
        b[1] = b[1] * 0.985f + w * 0.032534f;
        b[2] = b[2] * 0.95f + w * 0.048056f;
        b[3] = b[3] * 0.85f + w * 0.090579f;
        b[4] = b[4] * 0.62f + w * 0.10899f;
        b[5] = b[5] * 0.25f + w * 0.255784f;
        return b[0] + b[1] + b[2] + b[3] + b[4] + b[5];
    }
};

// Picks the table of a set for an increment: the richest whose upper limit is
// not exceeded, or the silent table when even the last one's is.
const Uwavetable& OscSelectTable(const OscWavetableSet& set, uint32_t increment);
