// What a host's creation of an instance leaves to the disk: nothing of the
// plug-in's data folder. The skin's style file there is read when the panel
// first draws text, and a file the project carries stays in memory, where
// the module that names it finds it. Seen from outside the plug-in: every
// open and look at a path in the data folder is counted, and stalled, while
// the host creates the instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "testing/sf2_fixture.h"

namespace {

using host_rig::HostSettings;
using host_rig::ReadThrottle;
using host_rig::RigHost;

// Far longer than any call of the plug-in: a creation that waited for the
// disk is told by the count, never by a clock.
constexpr std::chrono::seconds kCreationDiskHolds{10};

void WriteCreationFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteCreationText(const std::string& path, const std::string& text) {
    WriteCreationFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A packed plug-in whose data folder holds a skin style file.
struct CreationPlugin {
    std::string plugin;
    std::string dataFolder;
};

CreationPlugin PackWithStyleFile(const std::string& name, const std::vector<std::string>& wbdemoArguments,
                                 std::string& error) {
    CreationPlugin made;
    made.plugin = PackProject(name, wbdemoArguments, error);
    made.dataFolder = FreshFolder(name) + "/";
    WriteCreationText(made.dataFolder + "default/global.txt",
                      "FONT_CATEGORY normal\nfont-size 30\nfont-color #ff0000\n");
    return made;
}

// Two projects, each carrying a file under a name no player's extension
// marks (such files were written to the data folder as the instance was
// created): a SoundFont player of the bank "bank.sbk" it carries, and the
// demo synth with its skin and panel, carrying "notes.txt". While the host
// creates each, nothing in its data folder is opened or looked at (each
// look stalls); the carried file stays in memory, where the SoundFont
// player finds its bank and plays it.
TEST(CreationDisk, TheDataFolderIsNotTouchedAndTheCarriedFileStillPlays) {
    const std::string sources = FreshFolder("creation-sources") + "/";
    WriteCreationFile(sources + "bank.sbk", sf2test::StandardBank().Build());
    WriteCreationText(sources + "notes.txt", "carried\n");
    const struct {
        const char* name;
        const char* carried;
        std::vector<std::string> arguments;
        bool plays;
    } cases[] = {
        {"creation-bank", "bank.sbk", {"--soundfont-player", "bank.sbk", "--embed", sources + "bank.sbk"}, true},
        {"creation-demo", "notes.txt", {"--embed", sources + "notes.txt"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const CreationPlugin made = PackWithStyleFile(c.name, c.arguments, error);
        ASSERT_FALSE(made.plugin.empty()) << error;
        std::unique_ptr<RigHost> host;
        {
            ReadThrottle throttle(
                {.pattern = "/" + std::string(c.name) + "/", .stall = kCreationDiskHolds, .stallLooks = true});
            host = std::make_unique<RigHost>(made.plugin, HostSettings{.level = kVstProcessLevelOffline});
            ASSERT_TRUE(host->Loaded()) << host->Error();
            EXPECT_EQ(throttle.Opens(), 0) << "a file of the data folder was opened at creation";
            EXPECT_EQ(throttle.Looks(), 0) << "a path of the data folder was looked at at creation";
            EXPECT_EQ(throttle.BytesRead(), 0u);
        }
        EXPECT_FALSE(std::filesystem::exists(made.dataFolder + c.carried)) << "the carried file was written out";
        if (!c.plays)
            continue;
        host->Resume();
        host->Block({{0, 0x90, 55, 100}});
        for (int b = 0; b < 8; ++b)
            host->Block();
        float peak = 0.0f;
        for (float x : host->Output()[0])
            peak = std::max(peak, std::abs(x));
        EXPECT_GT(peak, 0.01f) << "the carried bank did not play";
    }
}

// A library that the project's read loads from a path (a hosted plug-in,
// found in the data folder; a module library) still reaches the data
// folder at creation, as its module needs it then: written there, byte for
// byte, and not kept in memory.
TEST(CreationDisk, ALibraryTheProjectCarriesIsWrittenToTheDataFolder) {
    const std::string sources = FreshFolder("creation-library-sources") + "/";
    const std::string bytes = "not a real library, only its bytes\n";
    WriteCreationText(sources + "hosted.so", bytes);
    std::string error;
    const std::string plugin = PackProject("creation-library", {"--embed", sources + "hosted.so"}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    const std::string dataFolder = FreshFolder("creation-library") + "/";
    {
        RigHost host(plugin, HostSettings{});
        ASSERT_TRUE(host.Loaded()) << host.Error();
    }
    std::ifstream in(dataFolder + "hosted.so", std::ios::binary);
    ASSERT_TRUE(in) << "the library was not written to the data folder";
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
}

// The style file is read when the panel is first drawn: the demo's panel
// drawn with a style file in its data folder shows the file's styles, and
// differs from the panel drawn without it.
TEST(CreationDisk, ThePanelStillDrawsWithTheStyleFile) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "no X display";
    std::string error;
    const std::string plugin = PackProject("creation-panel", {}, error);
    ASSERT_FALSE(plugin.empty()) << error;
    const std::string styles = FreshFolder("creation-panel") + "/default/global.txt";
    std::string text;
    for (const char* category :
         {"normal", "heading 1", "heading 2", "heading 3", "user 1", "user 2", "user 3", "control_edit", "panel_group"})
        text += std::string("FONT_CATEGORY \"") + category + "\"\nfont-size 20\nfont-color #ff0000\n";
    WriteCreationText(styles, text);
    const auto draw = [&](const std::string& picture) {
        const ToolRun run = RunTool(WBHOST_PATH, {plugin, "--editor-png", picture});
        EXPECT_EQ(run.status, 0) << run.err;
        std::ifstream in(picture, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<char> styled = draw(ScratchPath("creation-styled.png"));
    std::filesystem::remove(styles);
    const std::vector<char> plain = draw(ScratchPath("creation-plain.png"));
    ASSERT_FALSE(styled.empty());
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(styled, plain) << "the panel drew the same without the style file";
}

} // namespace
