// The plug-in library as a host sees it: its exports, and what wbhost gets
// from it bare, or packed by wbpack with a project that cannot run.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "modules/utility/ug_slider.h"
#include "platform/win/resources.h"
#include "shell/vst_entry.h"
#include "testing/demo_project.h"
#include "tests/shell/project_bytes.h"
#include "tests/tools/tool_runner.h"

namespace {

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The demo project under a title and unique id of its own. The slider's
// signal half stands in for its panel control while the catalogue lists no
// "Slider" (as the demo tool does).
std::vector<BYTE> DemoProjectTitled(const char16_t* title, const char16_t* uniqueId) {
    EnsureShellRegistrations();
    DemoProjectOptions options;
    options.title = title;
    options.uniqueId = uniqueId;
    const DemoTypeLookup lookup = [](const CString& typeId) -> Module_Info* {
        if (Module_Info* type = ModuleRegistry::Instance().Find(typeId))
            return type;
        static Module_Info slider(
            "Slider", 405, 32828, nullptr, [] { return static_cast<ug_base*>(new ug_slider); }, 0x180);
        return typeId == CString(u"Slider") ? &slider : nullptr;
    };
    return WriteDemoProject(options, lookup);
}

// The name of the instance that the plug-in `path`, loaded in this process,
// creates, with `afterLoad` run between the load and the creation ("" when
// it creates none).
std::string CreatedInstanceTitle(const std::string& path, const std::function<void()>& afterLoad = {}) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << ::dlerror();
    if (library == nullptr)
        return {};
    const auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(::dlsym(library, "VSTPluginMain"));
    EXPECT_NE(entry, nullptr);
    if (afterLoad)
        afterLoad();
    const audioMasterCallback host = [](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        return opcode == audioMasterVersion ? 2400 : 0;
    };
    AEffect* effect = entry != nullptr ? entry(host) : nullptr;
    std::string title;
    if (effect != nullptr) {
        EXPECT_EQ(effect->magic, kEffectMagic);
        char name[kVstMaxEffectNameLen + 1] = {};
        effect->dispatcher(effect, effGetEffectName, 0, 0, name, 0.0f);
        title = name;
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    ::dlclose(library);
    return title;
}

TEST(PluginLibrary, ExportsOnlyTheTwoEntryPoints) {
    const ToolRun nm = RunTool("/usr/bin/nm", {"-D", "--defined-only", WIREBLOOM_PATH});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::set<std::string> exported;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (!name.empty())
            exported.insert(name);
    }
    EXPECT_EQ(exported, (std::set<std::string>{"VSTPluginMain", "main"}));
}

TEST(PluginLibrary, WithoutAProjectTheHostGetsNoEffectAndTheMessagesNameTheLibraryAndWbpack) {
    const ToolRun run = RunTool(WBHOST_PATH, {WIREBLOOM_PATH, "--info"});
    EXPECT_EQ(run.status, 1);
    const std::string bare = WIREBLOOM_PATH;
    EXPECT_NE(run.err.find("wirebloom: Can't find plugin resource data. (" + bare + ")"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(".dat"), std::string::npos) << run.err; // no Windows resource file
    EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
    // And one line more for whoever has not packed a project yet.
    const std::string library = WIREBLOOM_PATH;
    EXPECT_NE(run.err.find("wirebloom: no project is packed into " + library +
                           "; make a plug-in with: wbpack PROJECT.wb1 " + library + " -o OUT.so\n"),
              std::string::npos)
        << run.err;
    // That line first, then the load error as its message box writes it with
    // no display open ("title: text"), the lines that README.md quotes.
    const size_t packedLine = run.err.find("wirebloom: no project is packed into ");
    const size_t box = run.err.find("Wirebloom: wirebloom: Can't find plugin resource data. (" + bare + ")\n");
    EXPECT_NE(box, std::string::npos) << run.err;
    EXPECT_LT(packedLine, box) << run.err;
}

// A project that cannot run: wbpack refuses it with the loader's message and
// writes nothing, and a library that carries one anyway gives the host no
// effect, cleanly.
TEST(PluginLibrary, PackedProjectsThatCannotRunAreRefusedCleanly) {
    EnsureShellRegistrations();
    ScratchFolder folder;
    const std::vector<BYTE> whole = ProjectBytes(115800);
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        const char* message;
    } cases[] = {
        {"empty", whole, nullptr}, // no patch inside the top container
        {"truncated", std::vector<BYTE>(whole.begin(), whole.begin() + 30), "The project data is damaged"},
        {"newer", ProjectBytes(115800), "File created by a newer version of Wirebloom (V1158.01)"},
    };
    cases[2].bytes[0] = 0x59; // 115801 = 0x1C459
    for (const Case& c : cases) {
        const std::string project = folder.Path(std::string(c.name) + ".wb1");
        const std::string plugin = folder.Path(std::string(c.name) + ".so");
        WriteFile(project, c.bytes);
        const ToolRun pack = RunTool(WBPACK_PATH, {project, WIREBLOOM_PATH, "-o", plugin});
        EXPECT_EQ(pack.status, 1) << c.name << ": " << pack.err;
        EXPECT_NE(pack.err.find("does not load as a plug-in; nothing written"), std::string::npos) << pack.err;
        if (c.message != nullptr) {
            EXPECT_NE(pack.err.find(c.message), std::string::npos) << c.name << ": " << pack.err;
        }
        EXPECT_FALSE(std::ifstream(plugin).good()) << c.name;

        ASSERT_TRUE(PackWithoutCheck(project, WIREBLOOM_PATH, plugin));
        const ToolRun run = RunTool(WBHOST_PATH, {plugin, "--info"});
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err; // a clean refusal, not a crash
        EXPECT_NE(run.err.find("created no effect"), std::string::npos) << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        }
    }
}

TEST(PluginLibrary, APackedProjectIsReportedThroughTheBinaryInterface) {
    ScratchFolder folder;
    WriteFile(folder.Path("synth.wb1"), DemoProjectTitled(u"Packed Synth", u"WbPk"));
    const ToolRun pack =
        RunTool(WBPACK_PATH, {folder.Path("synth.wb1"), WIREBLOOM_PATH, "-o", folder.Path("synth.so")});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const ToolRun run = RunTool(WBHOST_PATH, {folder.Path("synth.so"), "--info"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Value("name"), "Packed Synth");
    EXPECT_EQ(run.Value("unique-id"), "0x5762506b");
    EXPECT_EQ(run.Value("inputs"), "0");
    EXPECT_EQ(run.Value("outputs"), "2");
    EXPECT_EQ(run.Value("programs"), "4");
    EXPECT_EQ(run.Value("parameters"), "5");
    EXPECT_EQ(run.Value("synth"), "yes");
    EXPECT_EQ(run.Value("chunks"), "yes");
}

// A packed plug-in that lost its end (a copy cut short) still holds part of
// its project: the host hears that the project is damaged, not that none is
// packed, and no Windows resource file is named. The plug-in reads its
// project from the pages the loader mapped, where a lost byte of the last
// page reads as zero: the shortest cut that loses something is the trailer's
// magic (its length's last byte is a zero, as lost as kept).
TEST(PluginLibrary, APackedPlugInCutShortSaysItsProjectIsDamaged) {
    ScratchFolder folder;
    WriteFile(folder.Path("song.wb1"), ProjectBytes(115800));
    const std::string packed = folder.Path("whole.so");
    ASSERT_TRUE(PackWithoutCheck(folder.Path("song.wb1"), WIREBLOOM_PATH, packed));
    const uintmax_t whole = std::filesystem::file_size(packed);
    const uintmax_t library = std::filesystem::file_size(WIREBLOOM_PATH);
    ASSERT_GT(whole, library + 100);
    const struct {
        const char* name;
        uintmax_t length;
    } cuts[] = {
        {"the magic's last byte", whole - 21},
        {"trailer", whole - 28},
        {"half the project", library + (whole - library) / 2},
    };
    // Cut inside the library itself, the copy never reaches the plug-in's
    // code: the host refuses it before loading it.
    {
        const std::string plugin = folder.Path("cut.so");
        std::filesystem::copy_file(packed, plugin, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(plugin, library - 16);
        const ToolRun run = RunTool(WBHOST_PATH, {plugin, "--info"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(plugin + " is not a whole plug-in library: it is cut short"), std::string::npos)
            << run.err;
    }
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // The packed library's first bytes, copied and cut by the file system:
        // the library is large, and reading it a byte at a time took most of
        // this test's time under the sanitizers.
        const std::string plugin = folder.Path("cut.so");
        std::filesystem::copy_file(packed, plugin, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(plugin, cut.length);
        const ToolRun run = RunTool(WBHOST_PATH, {plugin, "--info"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("cut: The project data is damaged and cannot be loaded. (the project packed into " +
                               plugin + " is cut short or overwritten at its end)"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("wirebloom: the project packed into " + plugin + " is damaged"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("no project is packed"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Can't find"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".dat"), std::string::npos) << run.err;
    }
}

// The plug-in reads its project from the image the loader mapped, never
// from its file: a host that loaded it and then finds the file replaced (by
// a copy of another project, by bytes that are no library at all, or by
// nothing) still creates the instance of the project it loaded, and the
// entry point opens no file for it.
TEST(PluginLibrary, CreationReadsTheProjectFromTheLoadedImage) {
    ScratchFolder folder;
    WriteFile(folder.Path("synth.wb1"), DemoProjectTitled(u"Mapped Synth", u"WbMp"));
    WriteFile(folder.Path("other.wb1"), DemoProjectTitled(u"Other Synth", u"WbMp"));
    for (const char* name : {"synth", "other"}) {
        const ToolRun pack = RunTool(WBPACK_PATH, {folder.Path(std::string(name) + ".wb1"), WIREBLOOM_PATH, "-o",
                                                   folder.Path(std::string(name) + ".so")});
        ASSERT_EQ(pack.status, 0) << pack.err;
    }
    const struct {
        const char* what;
        std::function<void(const std::string&)> replace;
    } cases[] = {
        {"another project's plug-in",
         [&](const std::string& path) {
             std::filesystem::copy_file(folder.Path("other.so"), path + ".new");
             std::filesystem::rename(path + ".new", path);
         }},
        {"bytes that are no library",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::ofstream(path) << "not a library";
         }},
        {"nothing", [](const std::string& path) { std::filesystem::remove(path); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A path of its own each time: the loader keeps a library it loaded
        // by its name.
        const std::string plugin = folder.Path("mapped" + std::to_string(n++) + ".so");
        std::filesystem::copy_file(folder.Path("synth.so"), plugin);
        EXPECT_EQ(CreatedInstanceTitle(plugin, [&] { c.replace(plugin); }), "Mapped Synth");
    }
}

// A plug-in packed before the project had a load segment of its own carries
// it only after the library's bytes, where the loader maps nothing: the
// plug-in still finds it there, in its file, so a plug-in a user packed then
// still loads.
TEST(PluginLibrary, APlugInWhoseProjectOnlyEndsItsFileStillLoads) {
    ScratchFolder folder;
    std::vector<BYTE> project = DemoProjectTitled(u"Trailer Synth", u"WbTr");
    std::ifstream in(WIREBLOOM_PATH, std::ios::binary);
    std::vector<BYTE> plugin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(plugin.empty());
    ScrambleResource(project.data(), project.size());
    plugin.insert(plugin.end(), project.begin(), project.end());
    const std::vector<std::uint8_t> trailer =
        MakeResourceTrailer(kProjectResourceType, kProjectResourceId, project.size());
    plugin.insert(plugin.end(), trailer.begin(), trailer.end());
    const std::string path = folder.Path("trailer.so");
    WriteFile(path, plugin);
    EXPECT_EQ(CreatedInstanceTitle(path), "Trailer Synth");
}

} // namespace
