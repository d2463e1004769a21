// Voices in SIMD lanes change no byte of what the plug-in renders: the demo
// synth and the render benchmark's projects, rendered with lane batching off,
// four lanes (SSE2) and the CPU's widest (eight with AVX2), through the
// binary interface at several host block sizes, with notes that start and
// end at awkward frames, voices stolen and parameters moved mid-block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"

namespace {

// A busy score for `voices` voices: twice as many notes as voices, starting
// and ending off any block grid, and automation of every panel parameter.
Score BusyScore(int voices) {
    Score score;
    score.frames = Frame(1.0);
    for (int i = 0; i < 2 * voices; ++i) {
        const int64_t start = 1 + (static_cast<int64_t>(i) * 2917) % 30011;
        const int64_t length = 977 + (static_cast<int64_t>(i) * 3989) % 12007;
        const auto key = static_cast<uint8_t>(36 + (i * 7) % 48);
        const auto velocity = static_cast<uint8_t>(40 + (i * 13) % 80);
        score.midi.push_back({start, {0x90, key, velocity}});
        score.midi.push_back({start + length, {0x80, key, 0}});
    }
    for (int i = 0; i < 12; ++i)
        score.automation.push_back({3001 + i * 3331, i % 4, static_cast<float>((i * 5) % 11) / 10.0f});
    return score;
}

// Sets WB_LANES while it lives (unset for null).
class LaneSetting {
public:
    explicit LaneSetting(const char* value) {
        if (value)
            setenv("WB_LANES", value, 1);
        else
            unsetenv("WB_LANES");
    }
    ~LaneSetting() { unsetenv("WB_LANES"); }
};

bool SameBytes(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    }
    return true;
}

std::vector<std::vector<float>> RenderWith(const char* lanes, const std::string& plugin, int block,
                                           const Score& score) {
    LaneSetting setting(lanes);
    DemoInstance synth(plugin, block);
    EXPECT_TRUE(synth.Loaded()) << synth.Error();
    if (!synth.Loaded())
        return {};
    return synth.Render(score);
}

TEST(LaneBatching, BatchedRendersAreByteIdenticalToUnbatchedOnes) {
    struct Project {
        const char* name;
        std::vector<std::string> arguments;
        int voices;
    };
    const Project projects[] = {
        {"demo", {}, 8},
        {"bench8", {"--bench", "--polyphony", "8"}, 8},
        {"bench64", {"--bench", "--polyphony", "64"}, 64},
        // The VCA's other curves, and an envelope peak above 10 V, which the
        // exact formula amplifies in the samples between the table reads.
        {"linear", {"--bench", "--vca-curve", "2", "--amp-level", "12"}, 8},
        {"decibel", {"--vca-curve", "3", "--amp-level", "11"}, 8},
        {"decibel-old", {"--vca-curve", "0"}, 8},
    };
    for (const Project& project : projects) {
        std::string error;
        const std::string plugin =
            project.arguments.empty() ? Demo().plugin : PackProject(project.name, project.arguments, error);
        ASSERT_FALSE(plugin.empty()) << error;
        const Score score = BusyScore(project.voices);
        for (int block : {32, 64, 441, 512}) {
            SCOPED_TRACE(testing::Message() << project.name << ", blocks of " << block);
            const auto reference = RenderWith("off", plugin, block, score);
            ASSERT_FALSE(reference.empty());
            EXPECT_GT(Rms(reference[0], 0, score.frames), 1e-3);
            for (const char* lanes : {"sse2", static_cast<const char*>(nullptr)}) {
                SCOPED_TRACE(lanes ? lanes : "widest");
                EXPECT_TRUE(SameBytes(RenderWith(lanes, plugin, block, score), reference));
            }
        }
    }
}

} // namespace
