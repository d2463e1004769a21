// The SIMD lane widths a test of a batched process function runs it at on
// this machine, to compare it with the scalar path.
#pragma once

#include <vector>

// 4 (SSE2, which every x86-64 has), then 8 and 16 where CpuLaneWidth()
// (engine/lanes.h) reaches them, in that order.
std::vector<int> VectorLaneWidths();
