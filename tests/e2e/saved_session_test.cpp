// A saved session as a user meets it: the bank chunk of a project whose
// parameters take their handles when the plug-in loads it (parameters the
// project does not store, parameters moved off a handle another object holds)
// is saved by one instance and restored into another, made in another process
// or later in this one, at another time. Every value comes back, with no
// message, and a fresh load writes the same bank bytes as any other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"

namespace {

constexpr int kPrograms = 2; // programs given values of their own

struct SessionProject {
    const char* name;
    std::vector<std::string> arguments;
};

// The level sliders' parameters share one name when the plug-in makes them,
// so the tests go by the host's indices.
const SessionProject kProjects[] = {
    {"session-unstored", {"--level-sliders", "4", "--unstored-levels"}},
    {"session-handle-clash", {"--level-sliders", "4", "--level-handle-clash"}},
};

// The values a user set: one of each parameter in each program.
float UserValue(int index, int program) {
    return 0.05f + 0.9f * static_cast<float>((index * 7 + program * 3) % 17) / 16.0f;
}

// Every parameter's value in programs 0 and 1, read through the host's
// calls; ends on program 0.
std::vector<float> ReadValues(DemoInstance& synth) {
    std::vector<float> values;
    for (int program = 0; program < kPrograms; ++program) {
        synth.SetProgram(program);
        for (int index = 0; index < synth.Effect()->numParams; ++index)
            values.push_back(synth.GetParameter(index));
    }
    synth.SetProgram(0);
    return values;
}

void SetValues(DemoInstance& synth) {
    for (int program = 0; program < kPrograms; ++program) {
        synth.SetProgram(program);
        for (int index = 0; index < synth.Effect()->numParams; ++index)
            synth.SetParameter(index, UserValue(index, program));
    }
    synth.SetProgram(0);
}

// Handles drawn from a generator seeded with the clock in whole seconds
// would differ between an instance and one made in a later second: waits
// until the clock has left the second `t` (a deadline, not a measurement).
void WaitForASecondAfter(std::time_t t) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::time(nullptr) <= t && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(std::time(nullptr), t) << "the clock did not leave the second the first instance was made in";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool MentionsLostParameters(const std::string& messages) {
    return messages.find("could not be loaded") != std::string::npos;
}

// What a user saved: the bank of a fresh load and the bank with the values
// set, the values as read back, and the second the instance was made in.
struct Saved {
    std::string plugin;
    std::time_t made = 0;
    std::vector<uint8_t> freshBank;
    std::vector<uint8_t> bank;
    std::vector<float> values;
};

// The project packed once per run: a library stays mapped after its
// instances are gone, so it is not written again.
std::string Plugin(const SessionProject& project) {
    static std::map<std::string, std::string> packed;
    auto [entry, added] = packed.try_emplace(project.name);
    if (added) {
        std::string error;
        entry->second = PackProject(project.name, project.arguments, error);
        EXPECT_NE(entry->second, "") << error;
    }
    return entry->second;
}

Saved Save(const SessionProject& project) {
    Saved saved;
    saved.plugin = Plugin(project);
    if (saved.plugin.empty())
        return saved;
    DemoInstance synth(saved.plugin);
    saved.made = std::time(nullptr);
    EXPECT_TRUE(synth.Loaded()) << synth.Error();
    if (!synth.Loaded())
        return saved;
    // The demo's five panel parameters and the four level sliders'.
    EXPECT_EQ(synth.Effect()->numParams, 9);
    saved.freshBank = synth.GetChunk(false);
    SetValues(synth);
    saved.values = ReadValues(synth);
    saved.bank = synth.GetChunk(false);
    return saved;
}

} // namespace

// The other process's half: a new instance made at another time restores the
// bank the first one saved (the files and the time named by the parent's
// environment). Run only by RestoresEveryValueInAnotherProcess.
TEST(SavedSessionChild, DISABLED_RestoreTheSavedBank) {
    const std::string folder = Environment("WB_SESSION_FOLDER");
    ASSERT_NE(folder, "") << "run by SavedSession.RestoresEveryValueInAnotherProcess";
    WaitForASecondAfter(static_cast<std::time_t>(std::stoll(Environment("WB_SESSION_MADE"))));
    DemoInstance synth(Environment("WB_SESSION_PLUGIN"));
    ASSERT_TRUE(synth.Loaded()) << synth.Error();
    ASSERT_TRUE(host_rig::WriteBytes(folder + "/fresh.chunk", synth.GetChunk(false)));
    synth.SetChunk(ReadFile(folder + "/saved.chunk"));
    for (const float value : ReadValues(synth))
        std::printf("value: %a\n", static_cast<double>(value));
    ASSERT_TRUE(host_rig::WriteBytes(folder + "/restored.chunk", synth.GetChunk(false)));
}

TEST(SavedSession, RestoresEveryValueInAnotherProcess) {
    for (const SessionProject& project : kProjects) {
        SCOPED_TRACE(project.name);
        const Saved saved = Save(project);
        ASSERT_FALSE(saved.bank.empty());
        ScratchFolder folder;
        ASSERT_TRUE(host_rig::WriteBytes(folder.Path("saved.chunk"), saved.bank));
        const ToolRun child = RunTool(
            "/proc/self/exe",
            {"--gtest_also_run_disabled_tests", "--gtest_filter=SavedSessionChild.DISABLED_RestoreTheSavedBank"},
            {{"WB_SESSION_FOLDER", folder.Path("")},
             {"WB_SESSION_PLUGIN", saved.plugin},
             {"WB_SESSION_MADE", std::to_string(saved.made)},
             {"GTEST_TOTAL_SHARDS", "1"},
             {"GTEST_SHARD_INDEX", "0"}});
        ASSERT_EQ(child.status, 0) << child.out << child.err;
        EXPECT_FALSE(MentionsLostParameters(child.err)) << child.err;
        const std::vector<std::string> values = child.Values("value");
        ASSERT_EQ(values.size(), saved.values.size()) << child.out;
        const size_t count = saved.values.size() / kPrograms;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(std::strtof(values[i].c_str(), nullptr), saved.values[i])
                << "parameter " << i % count << " in program " << i / count;
        EXPECT_EQ(ReadFile(folder.Path("fresh.chunk")), saved.freshBank)
            << "a fresh load in another process wrote another bank";
        EXPECT_EQ(ReadFile(folder.Path("restored.chunk")), saved.bank);
    }
}

// A host copying one track's plug-in state to another: two instances on one
// thread, the second made in a later second than the first.
TEST(SavedSession, RestoresEveryValueIntoAnotherInstance) {
    for (const SessionProject& project : kProjects) {
        SCOPED_TRACE(project.name);
        const Saved saved = Save(project);
        ASSERT_FALSE(saved.bank.empty());
        WaitForASecondAfter(saved.made);
        DemoInstance copy(saved.plugin);
        ASSERT_TRUE(copy.Loaded()) << copy.Error();
        EXPECT_EQ(copy.GetChunk(false), saved.freshBank) << "a fresh load wrote another bank";
        testing::internal::CaptureStderr();
        copy.SetChunk(saved.bank);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(MentionsLostParameters(messages)) << messages;
        EXPECT_EQ(ReadValues(copy), saved.values);
        EXPECT_EQ(copy.GetChunk(false), saved.bank);
    }
}
