#pragma once
// The C run-time library's pseudo-random generator, written out so that a seed
// gives the same sequence on every machine and build (never std::rand):
// state = state x 214013 + 2531011, result bits 16..30 (0..32767). Each thread has its own state, seeded 1 until
// CrtSrand.

#include <cstdint>

inline constexpr int kCrtRandMax = 0x7FFF;

// [any] Affects the calling thread's sequence only.
void CrtSrand(std::uint32_t seed);
int CrtRand();

// The same generator with a state of its own, for a sequence that belongs to
// one owner rather than to a thread (an engine's "random" draws, a document's
// handles). A fresh
// state is 1, as a thread's is before CrtSrand, so its first value is 41.
class CrtRandomState {
public:
    // Owner's thread only.
    int Next() {
        state_ = Step(state_);
        return static_cast<int>((state_ >> 16) & kCrtRandMax);
    }
    static constexpr std::uint32_t Step(std::uint32_t s) { return s * 214013u + 2531011u; }

private:
    std::uint32_t state_ = 1;
};
