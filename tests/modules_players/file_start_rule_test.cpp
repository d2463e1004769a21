// FileStartRule's known answers, as literal sample numbers: the sample a file
// asked for while the engine runs starts from, for sizes whose fraction of a
// sample lies on either side of one half (the rule rounds to the nearest
// sample), at several rates, offline and not.
#include "modules/players/file_start_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(FileStartRule, KnownStartSamples) {
    const struct {
        timestamp_t asked;
        uint64_t bytes;
        double rate;
        bool offline;
        timestamp_t start;
    } cases[] = {
        {0, 0, 44100.0, false, 4410},             // 0.1 s alone
        {0, 8044, 44100.0, false, 4412},          // 4411.77 samples later
        {266, 8044, 44100.0, false, 4678},        // the same, from a later request
        {0, 22000, 44100.0, false, 4415},         // 4414.85
        {0, 12345, 48000.0, false, 4803},         // 4802.96
        {0, 1000001, 48000.0, false, 5040},       // 5040.0002
        {0, 30000, 22050.0, false, 2208},         // 2208.31
        {1000, 148000000, 44100.0, false, 38044}, // 0.84 s
        {5, 2000000000, 96000.0, false, 969605},  // 10.1 s
        {0, 8044, 0.0, false, 4412},              // no rate yet: 44.1 kHz
        {12345, 148000000, 44100.0, true, 12345}, // offline: the request itself
        {0, 8044, 48000.0, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileStartRule::StartAt(c.asked, c.bytes, c.rate, c.offline), c.start)
            << c.bytes << " bytes asked for at " << c.asked << ", " << c.rate << " Hz"
            << (c.offline ? ", offline" : "");
}

TEST(FileStartRule, KnownSamplesWhereTheSizeIsNeeded) {
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 44100.0, false), 4410u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(266, 44100.0, false), 4676u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 48000.0, false), 4800u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 22050.0, false), 2205u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(12345, 44100.0, true), 12345u);
}

} // namespace
