// A golden failure says where a render first went astray and how far: a
// reviewer must tell a last-bit change from a broken module.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/golden/golden_file.h"

namespace {

// The header's digest is the same for any audio, so two files of equal length differ in their
// window lines alone.
std::string File(const std::vector<float>& audio) {
    return "default 0000000000000000 samples " + std::to_string(audio.size()) + "\n" + GoldenWindows("3", audio);
}

// 3172 samples make three full windows and one of 100. The sine peaks near sample 1571, inside the
// second window, and ends slightly below zero.
std::vector<float> Ramp() {
    std::vector<float> audio(3 * kGoldenWindow + 100);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::sin(0.001f * float(i));
    return audio;
}

TEST(GoldenFile, SameRenderExplainsNothing) { EXPECT_EQ(ExplainGoldenDifference(File(Ramp()), File(Ramp())), ""); }

struct Change {
    const char* name;
    size_t sample;
    float by; // added to the sample
    const char* window;
    const char* largest;
};

TEST(GoldenFile, NamesTheFirstDifferingWindowAndHowFarItIsOff) {
    const Change changes[] = {
        {"last bit in the first window", 0, 1e-7f, "default output 3 samples 0..1023",
         "largest difference of a window's lowest or highest sample: 1.00000001e-07"},
        {"broken in the last, short window", 3 * kGoldenWindow + 99, 2.0f, "default output 3 samples 3072..4095",
         "largest difference of a window's lowest or highest sample: 1.9"},
        {"inside a window, within its range", 1500, 0.001f, "default output 3 samples 1024..2047",
         "largest difference of a window's lowest or highest sample: 0"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        std::vector<float> changed = Ramp();
        changed[c.sample] += c.by;
        const std::string why = ExplainGoldenDifference(File(Ramp()), File(changed));
        EXPECT_NE(why.find(std::string("first differing window: ") + c.window), std::string::npos) << why;
        // A substring match: the expected "1.9" is the start of the printed number.
        EXPECT_NE(why.find(c.largest), std::string::npos) << why;
        EXPECT_NE(why.find("first difference at line"), std::string::npos) << why;
    }
}

TEST(GoldenFile, NamesWindowsTheRenderLacksAndDifferencesOutsideTheAudio) {
    std::vector<float> shorter = Ramp();
    // Keeps the first window whole, so the window at 1024 is the first one missing.
    shorter.resize(kGoldenWindow);
    const std::string lacking = ExplainGoldenDifference(File(Ramp()), File(shorter));
    EXPECT_NE(lacking.find("default output 3 samples 1024..2047 is not in the render"), std::string::npos) << lacking;

    // An indented line that is not a window line changes the text but no window.
    const std::string reports = ExplainGoldenDifference(File(Ramp()) + "  panel 1\n", File(Ramp()) + "  panel 2\n");
    EXPECT_NE(reports.find("every audio window is the same"), std::string::npos) << reports;
}

TEST(GoldenFile, ANonFiniteSampleCountsAsTheLargestDifference) {
    std::vector<float> broken = Ramp();
    // Sample 2000 lies in the second window, whose rendered range then reads as NaN at both ends.
    broken[2000] = NAN;
    const std::string why = ExplainGoldenDifference(File(Ramp()), File(broken));
    EXPECT_NE(why.find("default output 3 samples 1024..2047"), std::string::npos) << why;
    EXPECT_NE(why.find("nan"), std::string::npos) << why;
}

} // namespace
