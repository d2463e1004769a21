#include "platform/win/crt_random.h"

namespace {
thread_local std::uint32_t crtRandState = 1;
}

void CrtSrand(std::uint32_t seed) { crtRandState = seed; }

int CrtRand() {
    crtRandState = crtRandState * 214013u + 2531011u;
    return static_cast<int>((crtRandState >> 16) & kCrtRandMax);
}
