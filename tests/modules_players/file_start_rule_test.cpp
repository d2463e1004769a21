// FileStartRule's known answers, as literal sample numbers: the sample a file
// asked for while the engine runs starts from, for sizes whose fraction of a
// sample lies on either side of one half (the rule rounds to the nearest
// sample), at several rates, in hosts that say they render offline, that
// say they play live, and that never say.
#include "modules/players/file_start_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(FileStartRule, KnownStartSamples) {
    const struct {
        timestamp_t asked;
        uint64_t bytes;
        double rate;
        HostMode mode;
        int block;
        timestamp_t start;
    } cases[] = {
        {0, 0, 44100.0, HostMode::Live, 256, 4410},                 // 0.1 s alone
        {0, 8044, 44100.0, HostMode::Live, 256, 4412},              // 4411.77 samples later
        {266, 8044, 44100.0, HostMode::Live, 256, 4678},            // the same, from a later request
        {0, 22000, 44100.0, HostMode::Live, 256, 4415},             // 4414.85
        {0, 12345, 48000.0, HostMode::Live, 256, 4803},             // 4802.96
        {0, 1000001, 48000.0, HostMode::Live, 256, 5040},           // 5040.0002
        {0, 30000, 22050.0, HostMode::Live, 256, 2208},             // 2208.31
        {1000, 148000000, 44100.0, HostMode::Live, 256, 38044},     // 0.84 s
        {5, 2000000000, 96000.0, HostMode::Live, 256, 969605},      // 10.1 s
        {0, 8044, 0.0, HostMode::Live, 256, 4412},                  // no rate yet: 44.1 kHz
        {12345, 148000000, 44100.0, HostMode::Offline, 256, 12345}, // offline: the request itself
        {0, 8044, 48000.0, HostMode::Offline, 256, 0},
        // A host that never says: as live, 0.95 s and 4 of its blocks later
        // (the size needed 1.05 s and 4 blocks after the request), and a
        // block after the size at least.
        {0, 8044, 44100.0, HostMode::Unsaid, 256, 41895 + 1024 + 4410 + 256},
        {266, 8044, 48000.0, HostMode::Unsaid, 1024, 266 + 45600 + 4096 + 4800 + 1024},
        {0, 8044, 44100.0, HostMode::Unsaid, 8192, 41895 + 32768 + 4410 + 8192},
        {1000, 148000000, 44100.0, HostMode::Unsaid, 256, 38044 + 41895 + 1024}, // its read is longer
        {5, 2000000000, 96000.0, HostMode::Unsaid, 256, 969605 + 91200 + 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileStartRule::StartAt(c.asked, c.bytes, c.rate, c.mode, c.block), c.start)
            << c.bytes << " bytes asked for at " << c.asked << ", " << c.rate << " Hz, said "
            << static_cast<int>(c.mode.said) << ", blocks of " << c.block;
}

TEST(FileStartRule, KnownSamplesWhereTheSizeIsNeeded) {
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 44100.0, HostMode::Live, 256), 4410u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(266, 44100.0, HostMode::Live, 256), 4676u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 48000.0, HostMode::Live, 256), 4800u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 22050.0, HostMode::Live, 256), 2205u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(12345, 44100.0, HostMode::Offline, 256), 12345u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(0, 44100.0, HostMode::Unsaid, 256), 4410u + 41895u + 1024u);
    EXPECT_EQ(FileStartRule::SizeNeededAt(100, 48000.0, HostMode::Unsaid, 2048), 100u + 4800u + 45600u + 8192u);
}

} // namespace
