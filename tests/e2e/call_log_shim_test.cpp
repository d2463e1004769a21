// The call log shim (testing/call_log) between our host and a plug-in: what
// a host gets through it must be what it gets from the plug-in alone, and the
// log must hold the calls and the output the instance received and returned,
// or the conclusions drawn from a host's logs are wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"

namespace {

// The environment the shim reads when an instance is made; restored after.
class ShimEnvironment {
public:
    ShimEnvironment(const std::string& plugin, const std::string& logDir) {
        Set("WB_CALL_LOG_PLUGIN", plugin);
        Set("WB_CALL_LOG_DIR", logDir);
    }
    ~ShimEnvironment() {
        unsetenv("WB_CALL_LOG_PLUGIN");
        unsetenv("WB_CALL_LOG_DIR");
    }
    ShimEnvironment(const ShimEnvironment&) = delete;
    ShimEnvironment& operator=(const ShimEnvironment&) = delete;

private:
    static void Set(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
};

// The one log (and its samples) an instance wrote into `dir`.
struct InstanceLog {
    std::string text;
    std::vector<float> samples;
};

InstanceLog ReadLog(const std::string& dir) {
    InstanceLog log;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::filesystem::path path = entry.path();
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (path.extension() == ".log") {
            log.text = bytes;
        } else if (path.extension() == ".raw") {
            log.samples.resize(bytes.size() / sizeof(float));
            std::memcpy(log.samples.data(), bytes.data(), log.samples.size() * sizeof(float));
        }
    }
    return log;
}

const std::string& PlainSynth() {
    static const std::string plugin = [] {
        std::string error;
        std::string path = PackProject("plain_synth", {"--plain-synth"}, error);
        if (path.empty())
            throw std::runtime_error(error);
        return path;
    }();
    return plugin;
}

// Two chords over several blocks, the second starting inside a block.
Score Chords() { return Score().Seconds(0.6).Note(60, 100, 0.0, 0.3).Note(64, 90, 0.0, 0.3).Note(55, 80, 0.2, 0.35); }

TEST(CallLogShim, ThePlugInBehindTheShimPlaysWhatItPlaysAloneAndTheLogHoldsItsCallsAndOutput) {
    DemoInstance alone(PlainSynth());
    ASSERT_TRUE(alone.Loaded()) << alone.Error();
    const auto expected = alone.Render(Chords());

    const std::string logDir = FreshFolder("call_log_forward");
    std::vector<std::vector<float>> got;
    {
        const ShimEnvironment environment(PlainSynth(), logDir);
        DemoInstance shimmed(WBCALLLOG_PATH);
        ASSERT_TRUE(shimmed.Loaded()) << shimmed.Error();
        const PluginInfo info = shimmed.Host().Info();
        EXPECT_EQ(info.name, "Plain Synth");
        EXPECT_EQ(info.outputs, 1);
        EXPECT_EQ(info.parameters, 0);
        EXPECT_TRUE(info.synth);
        got = shimmed.Render(Chords());
    }
    ASSERT_EQ(got, expected);
    ASSERT_EQ(got.size(), 1u);

    const InstanceLog log = ReadLog(logDir);
    // Instances are numbered in the order the process makes them, whichever
    // test made the first.
    EXPECT_TRUE(std::regex_search(log.text, std::regex("C instance=[0-9]+ inputs=0 outputs=1 params=0"))) << log.text;
    EXPECT_NE(log.text.find("D effSetSampleRate i=0 v=0 f=44100"), std::string::npos);
    // The chord at frame 0 in the first block, the note at 0.2 s (frame 8820)
    // 116 frames into the 18th block of 512.
    EXPECT_NE(log.text.find("events=2 [midi d=0 90 3c 64 len=0 off=0 flags=0] [midi d=0 90 40 5a"), std::string::npos);
    EXPECT_NE(log.text.find("[midi d=116 90 37 50"), std::string::npos);
    EXPECT_NE(log.text.find("P replacing frames=512"), std::string::npos);
    // Every sample the instance returned, in order.
    EXPECT_EQ(log.samples, got[0]);
}

TEST(CallLogShim, TheTrivialSynthPlaysEachNoteAtItsPitchAndTheSameEveryTime) {
    const std::string logDir = FreshFolder("call_log_trivial");
    const ShimEnvironment environment("", logDir);
    const Score score = Score().Seconds(0.5).Note(69, 100, 0.1, 0.3);
    std::vector<std::vector<float>> first;
    for (int instance = 0; instance < 2; ++instance) {
        DemoInstance synth(WBCALLLOG_PATH);
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        EXPECT_EQ(synth.Host().Info().name, "Call Log Synth");
        const auto out = synth.Render(score);
        ASSERT_EQ(out.size(), 1u);
        if (instance == 0) {
            first = out;
            continue;
        }
        EXPECT_EQ(out, first);
    }
    const std::vector<float>& x = first[0];
    EXPECT_EQ(Rms(x, 0, Frame(0.1)), 0.0);
    EXPECT_NEAR(MeasuredPitch(x, Frame(0.15), Frame(0.1), KeyFrequency(69)), KeyFrequency(69), 1.0);
    EXPECT_EQ(Rms(x, Frame(0.45), Frame(0.05)), 0.0); // released
}

} // namespace
