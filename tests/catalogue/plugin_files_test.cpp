/*
 * Runs a ModuleRegistry against library and project files and checks what it keeps. Place copies a
 * fixture library and Write creates a file from bytes, both inside a folder made for the one test;
 * Register then hands the path to the registry. The outcome is read from Types, Find and
 * FoundFiles, while MessageBoxCapture collects the message texts, so an empty list there means
 * that nothing was reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "catalogue/module_info_plugin.h"
#include "catalogue/module_registry.h"
#include "platform/win/message_box.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own per test, removed afterwards.
class PluginFiles : public ::testing::Test {
protected:
    // The process id and the test name together keep tests that run at the same time in separate
    // processes out of each other's folders.
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("wb_catalogue_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    // gtest calls this before it destroys the fixture, so the registry outlives the files it has
    // loaded from.
    void TearDown() override { fs::remove_all(folder_); }

    // Copies a fixture library into the folder under the given name.
    CString Place(const char* fixture, const std::string& name, const std::string& sub = "") {
        // With the default empty sub this is the test folder itself, which exists already;
        // "sub/deeper" creates both levels.
        fs::create_directories(folder_ / sub);
        const fs::path target = folder_ / sub / name;
        fs::copy_file(fixture, target, fs::copy_options::overwrite_existing);
        return CString::FromUtf8(target.string());
    }
    CString Write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return CString::FromUtf8((folder_ / name).string());
    }
    // Splits the name off after the last slash, so a path ending in "/Two.wbp" registers as
    // "Two.wbp". The fixed first argument is what comes back later as the category of the types.
    void Register(const CString& path) {
        const int slash = path.ReverseFind(u'/');
        registry.RegisterPluginFile(u"Modules", path.Mid(slash + 1), path);
    }

    ModuleRegistry registry;
    MessageBoxCapture boxes;
    fs::path folder_;
};

} // namespace

// These paths are remembered as text, in the order they came, and no box appears although the test
// creates no such files. "Reverb.DLL" shows that an upper-case extension counts, and "notes.txt"
// that others are dropped.
TEST_F(PluginFiles, ProjectAndLibraryFilesAreRemembered) {
    registry.RegisterPluginFile(u"C:\\Projects", u"song.wb1", u"C:\\Projects\\song.wb1");
    registry.RegisterPluginFile(u"C:\\Projects", u"Reverb.DLL", u"C:\\Projects\\Reverb.DLL");
    registry.RegisterPluginFile(u"C:\\Projects", u"notes.txt", u"C:\\Projects\\notes.txt");
    const std::vector<CString> expected = {u"C:\\Projects\\song.wb1", u"C:\\Projects\\Reverb.DLL"};
    EXPECT_EQ(registry.FoundFiles(), expected);
    EXPECT_TRUE(registry.Types().empty());
    registry.RemoveFoundFiles(u"DLL");
    EXPECT_EQ(registry.FoundFiles(), std::vector<CString>{u"C:\\Projects\\song.wb1"});
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(PluginFiles, UnloadableLibrariesAreReportedAndSkipped) {
    // A Windows executable starts with these two bytes; zeros pad the file to 512.
    std::string windowsLibrary = "MZ";
    windowsLibrary.resize(512, '\0');
    const CString paths[] = {
        Write("Windows.wbp", windowsLibrary),
        Write("Text.wbm", "not a library at all"),
        Write("Empty.wbp", ""),
        CString::FromUtf8((folder_ / "Missing.wbm").string()),
    };
    for (const CString& path : paths)
        Register(path);
    EXPECT_TRUE(registry.Types().empty());
    // Stops the test here on a wrong count, since the loop indexes the texts and pairs each one
    // with the path registered at that position.
    ASSERT_EQ(boxes.Texts().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const CString text(boxes.Texts()[i]);
        EXPECT_EQ(text.Find(u"Can't load WB Plugin:"), 0) << text.ToUtf8();
        EXPECT_GE(text.Find(paths[i].View()), 0) << text.ToUtf8();
    }
}

// Unlike the unloadable files above, this library is passed over without a message.
TEST_F(PluginFiles, NewerSdkLibraryAddsNothing) {
    Register(Place(WB_SDK3_FIXTURE, "Gmpi.wbm"));
    EXPECT_TRUE(registry.Types().empty());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(PluginFiles, OlderSdkLibraryRegistersEachModule) {
    const CString path = Place(WB_SDK2_FIXTURE, "Two.wbp");
    Register(path);
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_EQ(registry.Types().size(), 2u);
    // The cast gives null both when the id is unknown and when the type is of another class, so
    // the checks below cover both.
    auto* a = dynamic_cast<Module_Info_Plugin*>(registry.Find(u"Fixture Module A"));
    auto* b = dynamic_cast<Module_Info_Plugin*>(registry.Find(u"Fixture Module B"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetName(), CString(u"Fixture A"));
    EXPECT_EQ(a->GetCategory(), CString(u"Modules"));
    EXPECT_EQ(a->GetFilePath(), path);
    EXPECT_EQ(a->GetPluginKind(), 1);
    EXPECT_EQ(a->GetPluginFile(), CString(u"fixture-a"));
    EXPECT_EQ(a->ModuleIndex(), 0);
    EXPECT_EQ(a->ModuleFlags(), 0x10);
    EXPECT_EQ(a->KeptValue(), 7);
    EXPECT_EQ(a->GetFlags(), 0x1100);
    EXPECT_EQ(b->ModuleIndex(), 1);
    EXPECT_EQ(b->GetFlags(), 0x1180); // non-zero type flags replace all but 0x1000

    // The same file again says nothing; a second file with the same ids is
    // reported once per type, naming both files, and the first stays.
    Register(path);
    EXPECT_TRUE(boxes.Texts().empty());
    // The same library under the same name but in another subfolder: only the path differs, so the
    // clash comes from the module ids.
    const CString copy = Place(WB_SDK2_FIXTURE, "Two.wbp", "other");
    Register(copy);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[0], u"Module FOUND TWICE!, only one loaded\n" + copy.Str() + u"\n" + path.Str());
    // Compares addresses: the type object made from the first file must still be the registered
    // one.
    EXPECT_EQ(registry.Find(u"Fixture Module A"), a);
    EXPECT_EQ(registry.Types().size(), 2u);
}

// The type's name is the file name without its extension, which is recognised in upper case too.
// Another entry is put into the registry first, and the index expected is 1.
TEST_F(PluginFiles, LibraryWithoutPropertiesIsOneTypeNamedAfterTheFile) {
    registry.FindOrCreate("Existing");
    Register(Place(WB_PLAIN_FIXTURE, "Plain Module.WBP"));
    auto* type = dynamic_cast<Module_Info_Plugin*>(registry.Find(u"Plain Module"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->ModuleIndex(), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(PluginFiles, ScanFolderRegistersMatchingFilesBelowIt) {
    Place(WB_SDK2_FIXTURE, "Two.wbp", "sub/deeper");
    Write("song.wb1", "");
    Write("readme.txt", "");
    // The extensions are a list separated by spaces, so readme.txt is left out. The library two
    // levels down gets its path below the scanned folder as category, with backslashes, while
    // song.wb1 at the top is kept as a bare backslash and its name.
    registry.ScanFolder(CString::FromUtf8(folder_.string()), u"wbp wb1", CString());
    EXPECT_NE(registry.Find(u"Fixture Module A"), nullptr);
    EXPECT_EQ(registry.Find(u"Fixture Module A")->GetCategory(), CString(u"sub\\deeper"));
    EXPECT_EQ(registry.FoundFiles(), std::vector<CString>{u"\\song.wb1"});
}
