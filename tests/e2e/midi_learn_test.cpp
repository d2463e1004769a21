// A parameter stored waiting for MIDI learn keeps its stored value until a
// controller is learnt: before any controller arrives, the demo plays as it
// does with no controller or with CC 7 assigned.
#include <gtest/gtest.h>

#include "tests/e2e/demo_plugin.h"

namespace {

constexpr int32_t kCc7 = (2 << 24) | 7;

TEST(MidiLearn, APendingLearnKeepsTheStoredValue) {
    Score score;
    score.Seconds(1.2).Note(57, 100, 0.0, 0.5).Note(60, 100, 0.6, 0.5);
    struct Case {
        const char* name;
        int32_t controller;
    };
    const Case cases[] = {{"none", -1}, {"cc7", kCc7}, {"learn", -2}};
    std::vector<std::vector<float>> left;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string plugin = PackProject(std::string("learn-") + c.name,
                                               {"--controller", "Cutoff=" + std::to_string(c.controller)}, error);
        ASSERT_FALSE(plugin.empty()) << error;
        DemoInstance synth(plugin);
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        left.push_back(synth.Render(score)[0]);
    }
    const int64_t length = Frame(0.4);
    for (const int64_t start : {int64_t{0}, Frame(0.6)}) {
        const double plain = Rms(left[0], start, length);
        ASSERT_GT(plain, 0.01);
        EXPECT_NEAR(Rms(left[1], start, length), plain, 1e-6) << start;
        EXPECT_NEAR(Rms(left[2], start, length), plain, 1e-6) << start;
    }
}

} // namespace
