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
