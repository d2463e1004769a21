// ug_soundfont_user: the eight-tap interpolation against a reference, and
// playback walks over damaged banks that must never read outside the bank.
#include "modules/players/ug_soundfont_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "testing/sf2_fixture.h"

namespace {

using namespace sf2test;

// Plays zones the way the modules do, without an engine.
class Walker : public ug_soundfont_user {
public:
    explicit Walker(SoundFontData* data) {
        sincTable_ = InterpolationTable();
        if (data)
            data->AddRef();
        playing_ = FileRef<SoundFontBank>(new SoundFontBank(data, CString()));
        data_ = data;
    }
    // Plays the zone of key and velocity for `samples` output samples at
    // the increment; the number of samples before the sample end.
    int Walk(int key, int velocity, int32_t increment, int samples, bool held) {
        if (!SelectZone(0, key, velocity) || ZoneIsRomSample())
            return -1;
        increment_ = increment;
        fraction_ = 0u - static_cast<uint32_t>(increment);
        for (int i = 0; i < samples; ++i) {
            if (!Advance(held))
                return i;
            sum += MainValue();
            if (HasPartner())
                sum += PartnerValue();
        }
        return samples;
    }
    double sum = 0.0;
};

struct BankRelease {
    void operator()(SoundFontData* d) const {
        if (d)
            d->Release();
    }
};
using BankPtr = std::unique_ptr<SoundFontData, BankRelease>;
using TapLoop = ug_soundfont_user::TapLoop;

TEST(SoundFontUser, InterpolationFollowsARampBetweenSamples) {
    Bank b = StandardBank();
    for (size_t i = 0; i < 100; ++i)
        b.samples[i] = static_cast<int16_t>(100 * i);
    BankPtr bank(LoadBank(b.Build()));
    Walker w(bank.get());
    // Band-limited interpolation of a ramp away from its ends is the ramp.
    for (uint32_t fraction : {0u, 0x400000u, 0x800000u, 0xC00000u, 0xFFFFFFu}) {
        const double x = 50.0 + fraction / 16777216.0;
        EXPECT_NEAR(w.InterpolateSample(50, fraction), 100.0 * x / 131072.0, 100.0 * x / 131072.0 * 0.01)
            << std::hex << fraction;
    }
    // A full-scale constant reads a quarter of full scale.
    for (size_t i = 0; i < 100; ++i)
        b.samples[i] = 32767;
    BankPtr constant(LoadBank(b.Build()));
    Walker c(constant.get());
    EXPECT_NEAR(c.InterpolateSample(50, 0x123456), 0.25f, 1e-4f);
    // Taps outside the sample block read 0, never memory beyond it.
    EXPECT_NEAR(c.InterpolateSample(-2, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(c.InterpolateSample(constant->SampleCount() + 2, 0), 0.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(c.InterpolateSample(-1000000, 0xFFFFFF)));
}

// A loop of constant words in a block of other words (a constant at the
// other extreme): a note in the loop
// reads only the loop, however short it is (even shorter than the eight
// taps) and wherever it lies in the block. The wrap ahead holds while the
// loop is in force, the one behind once the note went round; without either
// (or with a loop that does not end after its start) the taps read the
// words as they lie.
TEST(SoundFontUser, LoopedTapsReadOnlyTheLoop) {
    struct Case {
        const char* what;
        int64_t start, end; // end < 0: from the block's end
        bool ahead, behind;
        int64_t from, to; // positions that read only the loop
        int64_t outside;  // a position that reads other words (-1: none)
    } cases[] = {
        {"both ways", 50, 60, true, true, 50, 60, -1},
        {"one word", 50, 51, true, true, 50, 51, -1},
        {"three words", 50, 53, true, true, 50, 53, -1},
        {"at the block's start", 0, 10, true, true, 0, 10, -1},
        {"at the block's end", 370, -1, true, true, 370, 382, -1},
        {"ahead only: the words before the loop show", 50, 60, true, false, 53, 60, 50},
        {"behind only: the words after the loop show", 50, 60, false, true, 50, 56, 59},
        {"not looping", 50, 60, false, false, 53, 56, 59},
    };
    Bank b = StandardBank();
    std::fill(b.samples.begin(), b.samples.end(), int16_t{-30000});
    for (const Case& c : cases) {
        Bank looped = b;
        const auto count = static_cast<int64_t>(looped.samples.size());
        const int64_t end = c.end < 0 ? count : c.end;
        std::fill(looped.samples.begin() + c.start, looped.samples.begin() + end, int16_t{16384});
        BankPtr bank(LoadBank(looped.Build()));
        ASSERT_TRUE(bank) << c.what;
        ASSERT_EQ(bank->SampleCount(), count);
        Walker w(bank.get());
        const TapLoop loop{.start = c.start, .end = end, .ahead = c.ahead, .behind = c.behind};
        for (uint32_t fraction : {0u, 0x123456u, 0x9ABCDEu, 0xFFFFFFu}) {
            for (int64_t p = c.from; p < c.to; ++p)
                EXPECT_NEAR(w.InterpolateSample(p, fraction, loop), 0.125f, 1e-4f) << c.what << " at " << p;
        }
        // Halfway between two words the taps next to the position weigh most.
        if (c.outside >= 0) {
            EXPECT_GT(std::fabs(w.InterpolateSample(c.outside, 0x800000, loop) - 0.125f), 0.01f) << c.what;
        }
    }
    // A loop that does not end after its start is no loop.
    BankPtr bank(LoadBank(b.Build()));
    Walker w(bank.get());
    for (const TapLoop loop : {TapLoop{.start = 60, .end = 50, .ahead = true, .behind = true},
                               TapLoop{.start = 50, .end = 50, .ahead = true, .behind = true}})
        EXPECT_EQ(w.InterpolateSample(55, 0x123456, loop), w.InterpolateSample(55, 0x123456)) << loop.start;
}

TEST(SoundFontUser, SampleEndsAndLoops) {
    BankPtr bank(LoadBank(StandardBank().Build()));
    bank->SelectPreset(0, 0, 0);
    Walker w(bank.get());
    EXPECT_EQ(w.Walk(40, 10, 1 << 24, 1000, true), 50);      // one-shot: 50 words
    EXPECT_EQ(w.Walk(40, 10, 2 << 24, 1000, true), 25);      // twice the speed
    EXPECT_EQ(w.Walk(60, 10, 1 << 24, 1000, true), 1000);    // looped
    EXPECT_EQ(w.Walk(60, 10, 0x7FFFFFFF, 1000, true), 1000); // huge steps still wrap inside the loop
    EXPECT_EQ(w.Walk(60, 100, 1 << 24, 1000, true), 100);    // stereo pair, no loop
    EXPECT_EQ(w.Walk(20, 10, 1 << 24, 10, true), -1);        // no zone
}

// A zone naming the left sample of a pair (key 60, velocity 100 of the
// standard bank): the pair is used only when its link holds both ways;
// otherwise the named sample plays alone, as mono.
TEST(SoundFontUser, StereoPairsOnlyWhenLinkedBothWays) {
    struct Case {
        const char* name;
        uint16_t leftLink, leftType, rightLink, rightType;
        bool pair;
    } cases[] = {
        {"linked both ways", kRight, 4, kLeft, 2, true},
        {"every link 0", 0, 4, 0, 2, false},
        {"left links right, right links elsewhere", kRight, 4, kLooped, 2, false},
        {"links itself", kLeft, 4, kLeft, 2, false},
        {"link beyond the headers", 999, 4, kLeft, 2, false},
        {"both left", kRight, 4, kLeft, 4, false},
        {"partner mono", kRight, 4, kLeft, 1, false},
        {"partner in ROM", kRight, 4, kLeft, 0x8002, false},
        {"linked type", kRight, 8, kLeft, 8, false},
    };
    for (const Case& c : cases) {
        Bank b = StandardBank();
        b.sampleHeaders[kLeft].link = c.leftLink;
        b.sampleHeaders[kLeft].type = c.leftType;
        b.sampleHeaders[kRight].link = c.rightLink;
        b.sampleHeaders[kRight].type = c.rightType;
        BankPtr bank(LoadBank(b.Build()));
        bank->SelectPreset(0, 0, 0);
        Walker w(bank.get());
        ASSERT_TRUE(w.SelectZone(0, 60, 100)) << c.name;
        EXPECT_EQ(w.HasPartner(), c.pair) << c.name;
        // Mono: the named (left) sample; a pair: the right one is the main.
        EXPECT_NEAR(w.InterpolateSample(w.Position() + 50, 0), (c.pair ? kRightLevel : kLeftLevel) / 131072.0f, 1e-5f)
            << c.name;
    }
}

// Every preset and key of banks corrupted byte by byte in their tables and
// sample headers, played at a few speeds: the sanitiser catches any read
// outside the bank.
TEST(SoundFontUser, DamagedBanksPlayWithoutReadingOutsideTheBank) {
    const std::vector<uint8_t> full = StandardBank().Build();
    const size_t from = Bank::Find(full, "phdr");
    for (size_t at = from; at < full.size(); ++at) {
        for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x80}}) {
            std::vector<uint8_t> damaged = full;
            damaged[at] = value;
            BankPtr bank(LoadBank(damaged));
            if (!bank)
                continue;
            Walker w(bank.get());
            for (int program : {0, 2, 3}) {
                bank->SelectPreset(0, 0, program);
                for (int key : {0, 40, 60, 69, 127}) {
                    for (int32_t increment : {1 << 24, 0x7FFFFFFF, 0x100}) {
                        w.Walk(key, 10, increment, 200, true);
                        w.Walk(key, 100, increment, 200, false);
                    }
                }
            }
            EXPECT_TRUE(std::isfinite(w.sum));
        }
    }
}

} // namespace
