/*
 * Picks the engine's lane width from the CPU's features and a text setting that can only lower it.
 */
#include "engine/lanes.h"

#include <cstring>

int CpuLaneWidth() {
    __builtin_cpu_init();
    // Both are needed, as LANES_AVX512 code is built for avx2 and avx512f together.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2"))
        return 16;
    return __builtin_cpu_supports("avx2") ? 8 : 4;
}

int LaneWidthFromSetting(const char* setting) {
    const int cpu = CpuLaneWidth();
    if (setting == nullptr)
        return cpu;
    if (std::strcmp(setting, "off") == 0)
        return 1;
    if (std::strcmp(setting, "sse2") == 0)
        return 4;
    if (std::strcmp(setting, "avx2") == 0)
        return cpu < 8 ? cpu : 8;
    return cpu;
}
