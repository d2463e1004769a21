// Projects the catalogue cannot fully read: the plug-in says why and gives the
// host no effect; it never crashes the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <iterator>

#include "tests/e2e/demo_plugin.h"

namespace {

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteFile(const std::string& name, const std::vector<char>& bytes) {
    const std::string path = ScratchPath(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Loads the plug-in with wbhost; it must refuse cleanly. `environment` is
// added to wbhost's.
void ExpectRefused(const std::string& plugin, const std::string& message,
                   const std::map<std::string, std::string>& environment = {}) {
    const ToolRun run = RunTool(WBHOST_PATH, {plugin, "--info"}, environment);
    EXPECT_EQ(run.status, 1) << "a crash, or an effect from a broken project\n" << run.out << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the plug-in created no effect"), std::string::npos) << run.err;
    EXPECT_EQ(run.Value("name"), "");
}

TEST(BadProject, TheDemoItselfLoads) {
    const ToolRun run = RunTool(WBHOST_PATH, {Demo().plugin, "--info"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Value("outputs"), "2");
    EXPECT_EQ(run.Value("programs"), "4");
    EXPECT_EQ(run.Value("synth"), "yes");
}

// Waits for the loader to refuse a project whose module types the catalogue
// does not fully know; today such a module is loaded without its DSP side
// and the plug-in plays on without it.
TEST(BadProject, AnUnknownModuleTypeIsNamedAndGivesNoPlugin) {
    // wbpack refuses it with the loader's message; packed anyway, the
    // plug-in refuses it.
    std::string error;
    EXPECT_EQ(PackProject("unknown", {"--unknown-module", "Wobble Generator"}, error), "");
    EXPECT_NE(error.find("Wobble Generator"), std::string::npos) << error;
    const std::string plugin = ScratchPath("unknown.so");
    ASSERT_TRUE(PackWithoutCheck(ScratchPath("unknown.wb1"), WIREBLOOM_PATH, plugin));
    ExpectRefused(plugin, "Wobble Generator");
}

TEST(BadProject, ADamagedArchiveGivesAMessageAndNoPlugin) {
    const std::vector<char> good = ReadFile(Demo().project);
    ASSERT_GT(good.size(), 1000u);
    struct Damage {
        const char* name;
        std::vector<char> bytes;
    };
    std::vector<Damage> cases;
    for (size_t cut : {size_t{3}, size_t{40}, good.size() / 3, good.size() / 2, good.size() - 5})
        cases.push_back({"cut", std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    // A class name the archive does not know: the first "CContainer" renamed.
    std::vector<char> renamed = good;
    const std::string name = "CContainer";
    auto at = std::search(renamed.begin(), renamed.end(), name.begin(), name.end());
    ASSERT_NE(at, renamed.end());
    *at = 'X';
    cases.push_back({"class", renamed});
    // An object tag that refers to an object not read yet.
    std::vector<char> tagged = good;
    const std::string module = "Module_Info";
    at = std::search(tagged.begin(), tagged.end(), module.begin(), module.end());
    ASSERT_NE(at, tagged.end());
    // The new-class tag 0xFFFF, its schema and the name length precede the name.
    const auto tag = at - 6;
    tag[0] = static_cast<char>(0x40);
    tag[1] = static_cast<char>(0x7F);
    cases.push_back({"reference", tagged});

    int n = 0;
    for (const Damage& damage : cases) {
        SCOPED_TRACE(std::string(damage.name) + " " + std::to_string(damage.bytes.size()));
        const std::string project = WriteFile("damaged" + std::to_string(n) + ".wb1", damage.bytes);
        std::string packError;
        EXPECT_EQ(PackFile(project, "damaged" + std::to_string(n), packError), "");
        // Refused either by the loader or, for a file too short to begin
        // with a version number, before it.
        EXPECT_NE(packError.find("; nothing written"), std::string::npos) << packError;
        const std::string plugin = ScratchPath("damaged" + std::to_string(n++) + ".so");
        ASSERT_TRUE(PackWithoutCheck(project, WIREBLOOM_PATH, plugin));
        // The message, no effect, no crash, and nothing of the damaged
        // project left in memory (wbhost runs with leak detection on).
        ExpectRefused(plugin, "The project data is damaged and cannot be loaded");
    }
}

} // namespace
