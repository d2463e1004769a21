/*
 * Filters 4, 8 and 16 by CpuLaneWidth(): a result of 8 gives {4, 8}.
 */
#include "testing/lane_widths.h"

#include "engine/lanes.h"

std::vector<int> VectorLaneWidths() {
    std::vector<int> widths;
    for (int width : {4, 8, 16})
        if (width <= CpuLaneWidth())
            widths.push_back(width);
    return widths;
}
