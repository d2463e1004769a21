// The generative project fuzzer on fixed seeds: each seed writes a project
// that the plug-in loads, runs with host traffic and closes without a fault;
// the inputs the fuzzer once failed on are replayed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/project_generator.h"

namespace {

// The run's peak output level.
float RunChoices(const std::vector<uint8_t>& bytes, bool mustLoad) {
    FuzzChoices choices(bytes.data(), bytes.size());
    const std::vector<uint8_t> project = WriteGeneratedProject(choices);
    const GeneratedRunResult result = RunGeneratedProject(project, choices, kGeneratedRunBlocks);
    if (mustLoad) {
        EXPECT_TRUE(result.loaded);
        EXPECT_EQ(result.blocks, kGeneratedRunBlocks);
        EXPECT_GT(result.outputs, 0);
    }
    EXPECT_EQ(result.fault, "");
    return result.peak;
}

TEST(GeneratedProject, FixedSeedsLoadRunAndClose) {
    // Most projects hold no feedback loop and run; several make sound.
    int sounding = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (RunChoices(SeedChoices(seed, 16384), true) > 0.0f)
            ++sounding;
    }
    EXPECT_GE(sounding, 4);
}

TEST(GeneratedProject, RegressionInputs) {
    const char* source = std::getenv("WB_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path folder = std::filesystem::path(source) / "fuzz/regressions/fuzz_generated_project";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        RunChoices(bytes, false);
    }
}

} // namespace
