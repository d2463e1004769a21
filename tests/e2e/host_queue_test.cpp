// What the host's calls send the engine arrives whole before the next block,
// however much it is and whatever the clock says: a bank restore whose
// messages are several times the GUI-to-DSP queue, and floods of parameter
// values, on a project of 48 host parameters whose outputs carry the sum of
// 43 of them ("Level 01" ... "Level 43"; no voice plays).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/wb_vst.h"
#include "tests/e2e/demo_plugin.h"

namespace {

constexpr int kLevelSliders = 43;
constexpr int kBlockSize = 512;

const std::string& LevelsPlugin() {
    static const std::string plugin = [] {
        std::string error;
        // A name of its own: another test packs "levels" with other sliders,
        // and a library the process has loaded keeps the project it mapped.
        std::string path = PackProject("queue-levels", {"--level-sliders", std::to_string(kLevelSliders)}, error);
        EXPECT_FALSE(path.empty()) << error;
        return path;
    }();
    return plugin;
}

// One block, the host idling only where the caller says; the left channel.
std::vector<float> LevelBlock(DemoInstance& synth) {
    Score score;
    score.frames = kBlockSize;
    score.hostIdles = false;
    return synth.Render(score)[0];
}

// How a replay treats the clock: calls back to back, or a pause before each
// call long enough for every timer and overdue idle step to be due.
enum class Pace { kBackToBack, kPaused };

void PauseFor(Pace pace) {
    if (pace == Pace::kPaused)
        std::this_thread::sleep_for(std::chrono::milliseconds(WbVst::kIdleOverdueMs + 20));
}

// A value for parameter `index` in round `round` that differs from the
// round before.
float FloodValue(int round, int index) { return static_cast<float>((round * 5 + index * 3) % 61 + 1) / 64.0f; }

std::vector<float> AllValues(DemoInstance& synth) {
    std::vector<float> values;
    for (int i = 0; i < synth.Effect()->numParams; ++i)
        values.push_back(synth.GetParameter(i));
    return values;
}

// A bank whose current program holds other values in every parameter than
// a fresh instance's (its other programs are the project's).
std::vector<uint8_t> OtherLevelBank() {
    DemoInstance maker(LevelsPlugin(), kBlockSize);
    EXPECT_TRUE(maker.Loaded()) << maker.Error();
    for (int i = 0; i < maker.Effect()->numParams; ++i)
        maker.SetParameter(i, FloodValue(7, i));
    return maker.GetChunk();
}

} // namespace

// The shortest form of the fault: block, bank restore, three blocks, idle,
// block. The restore's value messages (about 130 KB) are four times the
// queue; the first block after it already plays all of them, as an instance
// plays that is given the same values one by one, and the replay is the same
// whether or not the clock made idle steps due between the calls.
TEST(HostQueue, ABankRestoreLargerThanTheQueueIsWholeAtTheNextBlock) {
    const std::vector<uint8_t> bank = OtherLevelBank();
    ASSERT_FALSE(bank.empty());
    std::vector<float> restoredValues;
    {
        DemoInstance probe(LevelsPlugin(), kBlockSize);
        ASSERT_TRUE(probe.Loaded()) << probe.Error();
        ASSERT_EQ(probe.Effect()->numParams, 48);
        probe.SetChunk(bank);
        restoredValues = AllValues(probe);
    }
    // The same calls with the values set one by one instead of the restore.
    std::vector<float> expected;
    {
        DemoInstance direct(LevelsPlugin(), kBlockSize);
        expected = LevelBlock(direct);
        for (int i = 0; i < direct.Effect()->numParams; ++i)
            direct.SetParameter(i, restoredValues[static_cast<size_t>(i)]);
        for (int i = 0; i < 3; ++i) {
            const std::vector<float> block = LevelBlock(direct);
            expected.insert(expected.end(), block.begin(), block.end());
        }
        direct.Dispatch(effIdle);
        const std::vector<float> last = LevelBlock(direct);
        expected.insert(expected.end(), last.begin(), last.end());
        ASSERT_NE(expected[kBlockSize - 1], expected.back()) << "the bank must change the level";
    }

    for (Pace pace : {Pace::kBackToBack, Pace::kPaused, Pace::kBackToBack, Pace::kPaused}) {
        SCOPED_TRACE(pace == Pace::kPaused ? "paused" : "back to back");
        DemoInstance synth(LevelsPlugin(), kBlockSize);
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        std::vector<float> output = LevelBlock(synth);
        PauseFor(pace);
        synth.SetChunk(bank);
        for (int i = 0; i < 3; ++i) {
            PauseFor(pace);
            const std::vector<float> block = LevelBlock(synth);
            output.insert(output.end(), block.begin(), block.end());
        }
        PauseFor(pace);
        synth.Dispatch(effIdle);
        PauseFor(pace);
        const std::vector<float> last = LevelBlock(synth);
        output.insert(output.end(), last.begin(), last.end());
        EXPECT_EQ(AllValues(synth), restoredValues);
        ASSERT_EQ(output.size(), expected.size());
        for (size_t block = 0; block * kBlockSize < output.size(); ++block) {
            const auto from = static_cast<std::ptrdiff_t>(block * kBlockSize);
            EXPECT_TRUE(std::equal(output.begin() + from, output.begin() + from + kBlockSize, expected.begin() + from))
                << "block " << block << " ends at " << output[block * kBlockSize + kBlockSize - 1] << ", expected "
                << expected[block * kBlockSize + kBlockSize - 1];
        }
    }
}

// Many values of each of the 48 parameters set before one block play as if
// only the last of each had been set.
TEST(HostQueue, AFloodOfValuesBeforeOneBlockRendersAsTheFinalValues) {
    for (int rounds : {33, 2000}) {
        SCOPED_TRACE(testing::Message() << rounds << " values of each parameter");
        DemoInstance flooded(LevelsPlugin(), kBlockSize);
        DemoInstance direct(LevelsPlugin(), kBlockSize);
        ASSERT_TRUE(flooded.Loaded() && direct.Loaded());
        const int parameters = flooded.Effect()->numParams;
        ASSERT_EQ(LevelBlock(flooded), LevelBlock(direct));
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < parameters; ++i)
                flooded.SetParameter(i, FloodValue(round, i));
        for (int i = 0; i < parameters; ++i)
            direct.SetParameter(i, FloodValue(rounds - 1, i));
        EXPECT_EQ(AllValues(flooded), AllValues(direct));
        EXPECT_EQ(LevelBlock(flooded), LevelBlock(direct)) << "the block after the flood";
        EXPECT_EQ(LevelBlock(flooded), LevelBlock(direct)) << "the block after that";
    }
}
