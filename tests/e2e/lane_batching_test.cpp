// Voices in SIMD lanes change no byte of what the plug-in renders: the demo
// synth and the render benchmark's projects, rendered with lane batching off,
// four lanes (SSE2), eight (AVX2) and the CPU's widest (sixteen with
// AVX-512), through the binary interface at several host block sizes, with
// notes that start and end at awkward frames, voices stolen and parameters
// moved mid-block, and with chords whose voices start together and end one by
// one. Chords of many voices run several groups of lanes in one kernel call,
// the last group partly filled where the voice count is odd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "platform/win/dynamic_library.h"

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

// Chords of `voices` notes struck on one frame, so that the voices' envelopes
// ramp side by side, released one by one on frames of their own (some
// voices ramp while others hold) and struck again before the releases end.
Score ChordScore(int voices) {
    Score score;
    score.frames = Frame(1.0);
    for (int chord = 0; chord < 3; ++chord) {
        const int64_t start = 1237 + chord * 14009;
        for (int i = 0; i < voices; ++i) {
            const auto key = static_cast<uint8_t>(40 + (i * 5 + chord) % 50);
            score.midi.push_back({start, {0x90, key, static_cast<uint8_t>(50 + (i * 11) % 70)}});
            score.midi.push_back({start + 4001 + i * 613, {0x80, key, 0}});
        }
    }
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

using host_rig::SameBytes;

std::vector<std::vector<float>> RenderWith(const char* lanes, const std::string& plugin, int block,
                                           const Score& score) {
    LaneSetting setting(lanes);
    DemoInstance synth(plugin, block);
    EXPECT_TRUE(synth.Loaded()) << synth.Error();
    if (!synth.Loaded())
        return {};
    return synth.Render(score);
}

// Renders each score with lanes off, four lanes, eight and the CPU's widest
// at each host block size and expects the same bytes every time.
void ExpectRendersByteIdentical(const std::string& plugin, const std::vector<Score>& scores,
                                std::initializer_list<int> blocks) {
    for (size_t i = 0; i < scores.size(); ++i)
        for (int block : blocks) {
            const Score& score = scores[i];
            SCOPED_TRACE(testing::Message() << "score " << i << ", blocks of " << block);
            const auto reference = RenderWith("off", plugin, block, score);
            ASSERT_FALSE(reference.empty());
            EXPECT_GT(Rms(reference[0], 0, score.frames), 1e-3);
            for (const char* lanes : {"sse2", "avx2", static_cast<const char*>(nullptr)}) {
                SCOPED_TRACE(lanes ? lanes : "widest");
                EXPECT_TRUE(SameBytes(RenderWith(lanes, plugin, block, score), reference));
            }
        }
}

// One project a test, so that the projects render in parallel and a failure
// names its project.
struct LaneProject {
    const char* name;
    std::vector<std::string> arguments; // wbdemo's; empty for the demo itself
    int voices;
    bool chords; // the chord score besides the busy one
    std::vector<int> blocks;
    // Noise: the oscillators' noise sequence belongs to the library and
    // starts again only when the library loads, so each render loads it.
    bool noise = false;
};

// Test names show the project rather than the parameter's bytes.
void PrintTo(const LaneProject& project, std::ostream* os) { *os << project.name; }

std::string ProjectName(const testing::TestParamInfo<LaneProject>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

class LaneBatchingProject : public testing::TestWithParam<LaneProject> {};

TEST_P(LaneBatchingProject, BatchedRendersAreByteIdenticalToUnbatchedOnes) {
    const LaneProject& project = GetParam();
    std::string error;
    const std::string plugin =
        project.arguments.empty() ? Demo().plugin : PackProject(project.name, project.arguments, error);
    ASSERT_FALSE(plugin.empty()) << error;
    // Held open for the whole test, so that each render's host takes the
    // loaded library instead of loading and relocating it again (under the
    // sanitizers, more than the render itself); each instance still reads
    // WB_LANES when it starts.
    DynamicLibrary held;
    if (!project.noise) {
        ASSERT_TRUE(held.Open(plugin)) << held.ErrorText();
    }
    std::vector<Score> scores = {BusyScore(project.voices)};
    if (project.chords)
        scores.push_back(ChordScore(project.voices));
    for (int block : project.blocks)
        ExpectRendersByteIdentical(plugin, scores, {block});
}

// The demo, the render benchmark's projects and the VCA's other curves (an
// envelope peak above 10 V, which the exact formula amplifies in the samples
// between the table reads), at every host block size.
INSTANTIATE_TEST_SUITE_P(
    Projects, LaneBatchingProject,
    testing::Values(LaneProject{"demo", {}, 8, true, {32, 64, 441, 512}},
                    LaneProject{"bench8", {"--bench", "--polyphony", "8"}, 8, true, {32, 64, 441, 512}},
                    LaneProject{"bench64", {"--bench", "--polyphony", "64"}, 64, true, {32, 64, 441, 512}},
                    LaneProject{"bench37", {"--bench", "--polyphony", "37"}, 37, true, {64, 441}},
                    LaneProject{
                        "linear", {"--bench", "--vca-curve", "2", "--amp-level", "12"}, 8, true, {32, 64, 441, 512}},
                    LaneProject{"decibel", {"--vca-curve", "3", "--amp-level", "11"}, 8, true, {32, 64, 441, 512}},
                    LaneProject{"decibel-old", {"--vca-curve", "0"}, 8, true, {32, 64, 441, 512}}),
    ProjectName);

// The demo voice with each of the oscillator's waveforms, its inputs still or
// driven by the filter envelope (a stream while the envelope moves, still in
// its sustain), so that every generator runs in lanes, alone and switching
// between the two as notes start and end.
INSTANTIATE_TEST_SUITE_P(
    OscillatorVariants, LaneBatchingProject,
    testing::Values(
        LaneProject{"osc-sine", {"--waveform", "0"}, 8, false, {32, 441}},
        LaneProject{"osc-ramp", {"--waveform", "2"}, 8, false, {32, 441}},
        LaneProject{"osc-triangle", {"--waveform", "3"}, 8, false, {32, 441}},
        LaneProject{"osc-pulse", {"--waveform", "4"}, 8, false, {32, 441}},
        LaneProject{
            "osc-pulse-width-modulated", {"--waveform", "4", "--envelope-to", "Pulse Width"}, 8, false, {32, 441}},
        LaneProject{"osc-saw-pitch-modulated", {"--envelope-to", "Pitch"}, 8, false, {32, 441}},
        LaneProject{"osc-saw-phase-modulated", {"--envelope-to", "Phase Mod"}, 8, false, {32, 441}},
        LaneProject{"osc-sine-pitch-and-phase-modulated",
                    {"--waveform", "0", "--envelope-to", "Pitch", "--envelope-to", "Phase Mod"},
                    8,
                    false,
                    {32, 441}},
        LaneProject{
            "osc-pulse-all-modulated",
            {"--waveform", "4", "--envelope-to", "Pitch", "--envelope-to", "Phase Mod", "--envelope-to", "Pulse Width"},
            8,
            false,
            {32, 441}},
        LaneProject{"osc-saw-sync-crossfade", {"--sync-xfade"}, 8, false, {32, 441}},
        LaneProject{"osc-ramp-depth-modulated-sync-crossfade",
                    {"--waveform", "2", "--sync-xfade", "--envelope-to", "PM Depth", "--envelope-to", "Phase Mod"},
                    8,
                    false,
                    {32, 441}},
        LaneProject{"osc-white-noise", {"--waveform", "5"}, 8, false, {32, 441}, true},
        LaneProject{"osc-pink-noise", {"--waveform", "6"}, 8, false, {32, 441}, true}),
    ProjectName);

} // namespace
