#include "engine/lanes.h"

#include <cstring>

int CpuLaneWidth() {
    __builtin_cpu_init();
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
    return cpu;
}
