// Clicks where a looped note wraps: the bench runs a SoundFont module in
// short host blocks and notes where its position went back; the second
// difference of the output next to each wrap is then set against the one
// just before it, where the note plays its loop's inside.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "modules/players/ug_soundfont_user.h"
#include "testing/module_bench.h"

namespace loop_seams {

// Runs the bench `samples` samples on, in host blocks of `step`, and returns
// the start of each block in which the player's position went back (a wrap
// lies inside it).
inline std::vector<size_t> RunFindingWraps(ModuleBench& bench, const ug_soundfont_user& player, int samples,
                                           int step = 16) {
    std::vector<size_t> wraps;
    int64_t last = player.Position();
    for (int done = 0; done < samples; done += step) {
        const size_t blockStart = bench.Clock();
        bench.Run(step, step);
        if (player.Position() < last)
            wraps.push_back(blockStart);
        last = player.Position();
    }
    return wraps;
}

// The largest |x[i-1] - 2 x[i] + x[i+1]| for i in [from, to).
inline double LargestSecondDifference(const std::vector<float>& x, size_t from, size_t to) {
    double largest = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i + 1 < x.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(x[i - 1]) - 2.0 * x[i] + x[i + 1]));
    return largest;
}

// For each wrap (the start of a block of `step` samples in which it lies):
// the largest second difference within 8 samples of the block over the
// largest in the `before` samples ahead of that window. The worst of them.
inline double WorstSeam(const std::vector<float>& x, const std::vector<size_t>& wraps, int step = 16,
                        size_t before = 256) {
    double worst = 0.0;
    for (size_t wrap : wraps) {
        const size_t from = wrap >= 8 ? wrap - 8 : 0;
        const size_t to = wrap + static_cast<size_t>(step) + 8;
        const double seam = LargestSecondDifference(x, from, to);
        const double inside = LargestSecondDifference(x, from >= before ? from - before : 0, from);
        worst = std::max(worst, inside > 0.0 ? seam / inside : (seam > 0.0 ? 1e9 : 0.0));
    }
    return worst;
}

// The notes each SoundFont module plays on sf2test::LoopSeamBank: its three
// presets held, and the mode-3 one released at sample 3000.
struct SeamCase {
    const char* what;
    int program;
    uint32_t releasedAt; // 0: held throughout
};
inline constexpr SeamCase kSeamCases[] = {
    {"mode 1", 0, 0},
    {"mode 3 held", 1, 0},
    {"stereo pair", 2, 0},
    {"mode 3 released reads on past the loop end", 1, 3000},
};

// A note of sf2test::LoopSeamBank (testing/sf2_fixture.h) played a semitone
// above its root from near sample 10, its loop's first pass (samples 100 to
// 900) the measure. Held (`releasedAt` 0): five wraps at least, none with
// a second difference 1.5 times the first pass's on either output. Released
// at a sample: from there on the note plays the words past the loop end,
// whose second difference on the left output is over ten times the first
// pass's.
inline ::testing::AssertionResult SeamNote(const std::vector<float>& left, const std::vector<float>& right,
                                           const std::vector<size_t>& wraps, uint32_t releasedAt) {
    const double inside = LargestSecondDifference(left, 100, 900);
    if (inside < 0.002)
        return ::testing::AssertionFailure() << "the first pass is silent (" << inside << ")";
    if (releasedAt != 0) {
        const double after = LargestSecondDifference(left, releasedAt, left.size());
        if (after > 10.0 * inside)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "after the release " << after << ", the first pass " << inside;
    }
    if (wraps.size() < 5)
        return ::testing::AssertionFailure() << wraps.size() << " wraps";
    const double worst = std::max(WorstSeam(left, wraps), WorstSeam(right, wraps));
    if (worst < 1.5)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a wrap's second difference " << worst << " times the loop's inside";
}

} // namespace loop_seams
