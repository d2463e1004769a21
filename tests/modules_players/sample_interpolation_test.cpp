// The eight-tap interpolation of SoundFont notes, as the players render
// them, against the interpolation formula computed here in double
// precision: at the sample block's ends, across loop wraps (long, short and
// shorter than the taps), past a loop left at a release, for stereo pairs;
// at every lane width this CPU runs, which must give the same bytes, and
// the bytes of the note read one sample at a time.
#include "modules/players/sample_interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/lanes.h"
#include "engine/ulookup.h"
#include "modules/players/ug_soundfont_user.h"
#include "testing/sf2_fixture.h"

namespace {

using namespace sf2test;

// Words that change at every step (any tap read from the wrong place
// shows), in a block laid out as:
//   0-199      "Edge": one-shot from the block's first word
//   300-499    "Loop": loop 350-387 (37 words)
//   520-599    "Tiny": loop 540-543 (3 words, shorter than the taps)
//   620-799    "Right" of a pair, loop 650-700
//   820-999    "Left" of the pair (its partner), loop 850-900
//   1050-1199  "Last": one-shot up to the block's last word
constexpr int kWords = 1200;
enum TestSample { kEdge, kLoop, kTiny, kPairRight, kPairLeft, kLast };

Bank InterpolationBank() {
    Bank b;
    uint32_t seed = 12345;
    for (int i = 0; i < kWords; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b.samples.push_back(static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768));
    }
    b.sampleHeaders = {
        {"Edge", 0, 200, 0, 0, 44100, 60, 0, 0, 1},
        {"Loop", 300, 500, 350, 387, 44100, 60, 0, 0, 1},
        {"Tiny", 520, 600, 540, 543, 44100, 60, 0, 0, 1},
        {"Right", 620, 800, 650, 700, 44100, 60, 0, kPairLeft, 2},
        {"Left", 820, 1000, 850, 900, 44100, 60, 0, kPairRight, 4},
        {"Last", 1050, 1200, 1050, 1050, 44100, 60, 0, 0, 1},
    };
    auto zone = [](int key, int mode, TestSample sample) {
        return Generators{{SF2_KEY_RANGE, Range(key, key)},
                          {SF2_SAMPLE_MODES, static_cast<int16_t>(mode)},
                          {SF2_SAMPLE_ID, static_cast<int16_t>(sample)}};
    };
    // Key 62 plays the loop in mode 3; key 64 names the left sample of the
    // pair, so the right one is the main sample.
    b.instruments = {{"Taps",
                      {zone(60, 0, kEdge), zone(61, 1, kLoop), zone(62, 3, kLoop), zone(63, 1, kTiny),
                       zone(64, 1, kPairLeft), zone(65, 0, kLast)}}};
    b.presets = {{"Taps", 0, 0, {{{SF2_INSTRUMENT, 0}}}}};
    return b;
}

struct BankRelease {
    void operator()(SoundFontData* d) const { d->Release(); }
};

// Plays a note the way the modules render it, without an engine.
class NoteRenderer : public ug_soundfont_user {
public:
    NoteRenderer(SoundFontData* data, int laneWidth) {
        sincTable_ = InterpolationTable();
        data->AddRef();
        playing_ = FileRef<SoundFontBank>(new SoundFontBank(data, CString()));
        data_ = data;
        SetLaneWidth(laneWidth);
    }
    bool Start(int key, uint32_t increment) {
        if (!SelectZone(0, key, 100))
            return false;
        increment_ = static_cast<int32_t>(increment);
        fraction_ = 0u - increment;
        return true;
    }
    int Render(float* left, float* right, int count, bool looping, float& level, float step) {
        return HasPartner() ? RenderNote<true, true>(left, right, count, looping, level, step)
                            : RenderNote<false, true>(left, right, count, looping, level, step);
    }
    // The same one sample at a time, each value read where it lies or from
    // taps gathered through the loop: no run, no copy of the loop's seam.
    int RenderCarefully(float* left, float* right, int count, bool looping, float& level, float step) {
        KeepLoop(looping);
        for (int i = 0; i < count; ++i) {
            if (!Advance(looping))
                return i;
            if (HasPartner())
                sample_interpolation::Store<true, true>(left, right, i, MainValue(), PartnerValue(), level, step);
            else
                sample_interpolation::Store<false, true>(left, right, i, MainValue(), 0.0f, level, step);
        }
        return count;
    }
};

// The note as the formula has it: the position steps by the increment and
// wraps into the loop while it is in force; each value weighs the eight
// words around the position by two phases of the table and blends them.
// Taps past the loop's end read on from its start while the loop is in
// force, taps before its start read from its end once the note went round,
// and taps outside the block read 0.
class ReferenceNote {
public:
    ReferenceNote(const std::vector<int16_t>& words, const Sample& main, int64_t partnerDistance, bool loops,
                  uint32_t increment)
        : words_(words),
          position_(main.start),
          loopStart_(main.loopStart),
          loopEnd_(loops ? main.loopEnd : main.end),
          end_(main.end),
          partner_(partnerDistance),
          loops_(loops),
          fraction_(0u - increment),
          increment_(increment) {}

    // Advances by one output sample; false at the sample end.
    bool Step(bool held) {
        fraction_ += increment_;
        if (fraction_ > 0xFFFFFF) {
            position_ += fraction_ >> 24;
            fraction_ &= 0xFFFFFF;
        }
        inLoop_ = loops_ && held;
        const int64_t segmentEnd = inLoop_ ? loopEnd_ : end_;
        if (position_ >= segmentEnd) {
            if (inLoop_) {
                position_ = loopStart_ + (position_ - loopEnd_) % (loopEnd_ - loopStart_);
                wentRound_ = true;
            } else if (position_ >= end_) {
                return false;
            }
        }
        return true;
    }
    // The value of the main sample (0) or the partner (1), and the sum of
    // the terms' magnitudes, which bounds the rounding.
    double Value(int which, double& magnitude) const {
        const int64_t shift = which == 0 ? 0 : partner_;
        const float* table = InterpolationTable();
        const float* phaseA = table + (fraction_ >> 19) * kSincTaps;
        const float* phaseB = phaseA + kSincTaps;
        const double w = fraction_ & 0x7FFFF;
        double a = 0.0, b = 0.0;
        magnitude = 0.0;
        for (int i = 0; i < kSincTaps; ++i) {
            const double tap = Tap(position_ + shift - 3 + i, shift);
            a += tap * phaseA[i];
            b += tap * phaseB[i];
            magnitude += std::fabs(tap) * (std::fabs(phaseA[i]) * (524288.0 - w) + std::fabs(phaseB[i]) * w);
        }
        magnitude *= std::ldexp(1.0, -36);
        return (a * (524288.0 - w) + b * w) * std::ldexp(1.0, -36);
    }

private:
    double Tap(int64_t at, int64_t shift) const {
        const int64_t start = loopStart_ + shift;
        const int64_t end = loopEnd_ + shift;
        if (loops_ && inLoop_ && at >= end)
            at = start + (at - end) % (end - start);
        else if (loops_ && wentRound_ && at < start)
            at = end - 1 - (start - 1 - at) % (end - start);
        return at >= 0 && at < static_cast<int64_t>(words_.size()) ? words_[static_cast<size_t>(at)] : 0.0;
    }

    const std::vector<int16_t>& words_;
    int64_t position_, loopStart_, loopEnd_, end_, partner_;
    bool loops_;
    uint32_t fraction_, increment_;
    bool inLoop_ = false;
    bool wentRound_ = false;
};

std::vector<int> LaneWidths() {
    std::vector<int> widths;
    for (int width : {1, 4, 8, 16}) {
        if (width <= CpuLaneWidth())
            widths.push_back(width);
    }
    return widths;
}

TEST(SampleInterpolation, NotesFollowTheFormulaAtBlockEndsAndLoopWraps) {
    struct Case {
        const char* what;
        int key;
        TestSample main; // the sample the note plays (of a pair, the right one)
        bool loops;
        uint32_t increment; // words per output sample, 8.24
        int samples;        // rendered (fewer when the sample ends)
        int releaseAt;      // the sample from which the note is not held (-1: held)
        bool ends;          // the sample end comes within those samples
    } cases[] = {
        {"from the block's first word, one-shot", 60, kEdge, false, 0x0100000, 3300, -1, true},
        {"from the block's first word, faster", 60, kEdge, false, 0x2A3B1C4, 80, -1, true},
        {"a loop, a word at a time", 61, kLoop, true, 0x1000000, 400, -1, false},
        {"a loop, slower", 61, kLoop, true, 0x05E3A71, 600, -1, false},
        {"a loop, more than its length at a step", 61, kLoop, true, 0x28C3F5C, 300, -1, false},
        {"mode 3: loops while held, then on to the end", 62, kLoop, true, 0x0B851EB, 700, 300, true},
        {"a loop shorter than the taps", 63, kTiny, true, 0x0C00000, 300, -1, false},
        {"a stereo pair", 64, kPairRight, true, 0x13A92A3, 500, -1, false},
        {"up to the block's last word", 65, kLast, false, 0x0E38E39, 200, -1, true},
    };
    const Bank bank = InterpolationBank();
    std::unique_ptr<SoundFontData, BankRelease> data(LoadBank(bank.Build()));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->SampleCount(), kWords);
    ASSERT_TRUE(data->SelectPreset(0, 0, 0));
    const int64_t pairDistance =
        static_cast<int64_t>(bank.sampleHeaders[kPairLeft].start) - bank.sampleHeaders[kPairRight].start;
    const float step = 1.0f / 4096.0f;
    for (const Case& c : cases) {
        std::vector<float> firstLeft, firstRight;
        for (const int width : LaneWidths()) {
            SCOPED_TRACE(testing::Message() << c.what << ", lane width " << width);
            NoteRenderer note(data.get(), width);
            ASSERT_TRUE(note.Start(c.key, c.increment));
            ASSERT_EQ(note.HasPartner(), c.main == kPairRight);
            ReferenceNote reference(bank.samples, bank.sampleHeaders[c.main], note.HasPartner() ? pairDistance : 0,
                                    c.loops, c.increment);
            std::vector<float> left(static_cast<size_t>(c.samples), -1.0f), right = left;
            // Rendered in pieces of odd sizes, so that runs start and stop
            // everywhere; the note is let go at releaseAt.
            float level = 0.25f;
            int done = 0;
            int ended = -1;
            for (int piece = 1; done < c.samples && ended < 0; piece = piece % 23 + 5) {
                int n = std::min(piece, c.samples - done);
                const bool held = c.releaseAt < 0 || done < c.releaseAt;
                if (held && c.releaseAt >= 0)
                    n = std::min(n, c.releaseAt - done);
                const int rendered = note.Render(left.data() + done, right.data() + done, n, held, level, step);
                if (rendered < n)
                    ended = done + rendered;
                done += rendered;
            }
            EXPECT_EQ(ended >= 0, c.ends);
            float referenceLevel = 0.25f;
            for (int i = 0; i < c.samples; ++i) {
                const bool held = c.releaseAt < 0 || i < c.releaseAt;
                if (!reference.Step(held)) {
                    EXPECT_EQ(ended, i) << "the note and the formula end apart";
                    break;
                }
                ASSERT_LT(i, done) << "the note ended before the formula's sample end";
                referenceLevel += step;
                for (int which = 0; which < (note.HasPartner() ? 2 : 1); ++which) {
                    double magnitude = 0.0;
                    const double expected = referenceLevel * reference.Value(which, magnitude);
                    // Mono: both outputs; a pair: the main (right) sample
                    // on the right, the partner on the left.
                    const float got = which == 0 ? right[static_cast<size_t>(i)] : left[static_cast<size_t>(i)];
                    const double bound =
                        referenceLevel * 8.0 * FLT_EPSILON * magnitude + FLT_EPSILON * std::fabs(expected);
                    ASSERT_NEAR(got, expected, bound) << "sample " << i << (which ? " (partner)" : "");
                }
                if (!note.HasPartner()) {
                    ASSERT_EQ(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]) << "sample " << i;
                }
            }
            // Every width gives the same bytes.
            if (firstLeft.empty()) {
                firstLeft = left;
                firstRight = right;
            } else {
                EXPECT_EQ(std::memcmp(left.data(), firstLeft.data(), left.size() * sizeof(float)), 0);
                EXPECT_EQ(std::memcmp(right.data(), firstRight.data(), right.size() * sizeof(float)), 0);
            }
        }
    }
}

// Runs (four samples at a time, the loop's seam read from its copy) give
// the bytes of the careful path, a sample at a time: at increments below,
// near and beyond the seam copy's reach, for a stereo pair, at a release
// from the loop, under a level that steps and one that holds.
TEST(SampleInterpolation, RunsGiveTheBytesOfOneSampleAtATime) {
    struct Case {
        const char* what;
        int key;
        uint32_t increment;
        int samples;
        int releaseAt; // -1: held
        float step;
    } cases[] = {
        {"a loop, a quarter word a step", 61, 0x0400000, 900, -1, 1.0f / 4096.0f},
        {"a loop, a word a step, the level held", 61, 0x1000000, 900, -1, 0.0f},
        {"a loop, five and a half words a step", 61, 0x5800000, 700, -1, 1.0f / 4096.0f},
        {"a loop, nine words a step", 61, 0x9000000, 700, -1, -1.0f / 8192.0f},
        {"a loop, twenty words a step", 61, 0x14000000, 500, -1, 1.0f / 4096.0f},
        {"mode 3, let go", 62, 0x0B851EB, 700, 300, 1.0f / 4096.0f},
        {"a loop shorter than the taps", 63, 0x0C00000, 300, -1, 1.0f / 4096.0f},
        {"a stereo pair", 64, 0x13A92A3, 700, -1, 1.0f / 4096.0f},
        {"a stereo pair, the level held", 64, 0x0E38E39, 700, -1, 0.0f},
    };
    const Bank bank = InterpolationBank();
    std::unique_ptr<SoundFontData, BankRelease> data(LoadBank(bank.Build()));
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->SelectPreset(0, 0, 0));
    for (const Case& c : cases) {
        for (const int width : LaneWidths()) {
            SCOPED_TRACE(testing::Message() << c.what << ", lane width " << width);
            NoteRenderer runs(data.get(), width);
            NoteRenderer careful(data.get(), width);
            ASSERT_TRUE(runs.Start(c.key, c.increment));
            ASSERT_TRUE(careful.Start(c.key, c.increment));
            std::vector<float> left(static_cast<size_t>(c.samples), -1.0f), right = left;
            std::vector<float> carefulLeft = left, carefulRight = left;
            float level = 0.25f;
            float carefulLevel = 0.25f;
            // Blocks of 64 (runs of every length up to them), the last one
            // before the release cut there.
            for (int done = 0; done < c.samples;) {
                const bool held = c.releaseAt < 0 || done < c.releaseAt;
                int n = std::min(64, c.samples - done);
                if (held && c.releaseAt >= 0)
                    n = std::min(n, c.releaseAt - done);
                const int rendered = runs.Render(left.data() + done, right.data() + done, n, held, level, c.step);
                ASSERT_EQ(careful.RenderCarefully(carefulLeft.data() + done, carefulRight.data() + done, n, held,
                                                  carefulLevel, c.step),
                          rendered)
                    << "at sample " << done;
                done += n;
                if (rendered < n)
                    break;
            }
            EXPECT_EQ(level, carefulLevel);
            for (size_t i = 0; i < left.size(); ++i) {
                ASSERT_EQ(std::memcmp(&left[i], &carefulLeft[i], sizeof(float)), 0) << "left, sample " << i;
                ASSERT_EQ(std::memcmp(&right[i], &carefulRight[i], sizeof(float)), 0) << "right, sample " << i;
            }
        }
    }
}

// The values of eight taps read in place and gathered as floats are the
// same bytes (the players gather the taps of reads across a loop's seam or
// a block's edge), and match the formula at the first and last phases.
TEST(SampleInterpolation, WordsAndGatheredTapsGiveTheSameValue) {
    const float* table = InterpolationTable();
    const int16_t words[8] = {-32768, 32767, -1, 0, 12345, -23456, 32767, -32768};
    float gathered[8];
    for (int i = 0; i < 8; ++i)
        gathered[i] = words[i];
    for (uint32_t fraction : {0u, 1u, 0x7FFFFu, 0x80000u, 0x7FFFFFu, 0xF80000u, 0xFFFFFFu}) {
        const float inPlace = sample_interpolation::Interpolate(words, table, fraction);
        EXPECT_EQ(inPlace, sample_interpolation::Interpolate(gathered, table, fraction)) << std::hex << fraction;
        const float* phaseA = table + (fraction >> 19) * kSincTaps;
        const double w = fraction & 0x7FFFF;
        double a = 0.0, b = 0.0, magnitude = 0.0;
        for (int i = 0; i < 8; ++i) {
            a += words[i] * static_cast<double>(phaseA[i]);
            b += words[i] * static_cast<double>(phaseA[i + kSincTaps]);
            magnitude +=
                std::fabs(words[i]) * (std::fabs(phaseA[i]) * (524288.0 - w) + std::fabs(phaseA[i + kSincTaps]) * w);
        }
        const double expected = (a * (524288.0 - w) + b * w) * std::ldexp(1.0, -36);
        EXPECT_NEAR(inPlace, expected, 8.0 * FLT_EPSILON * magnitude * std::ldexp(1.0, -36)) << std::hex << fraction;
    }
}

} // namespace
