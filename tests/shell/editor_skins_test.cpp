// A project that carries skins: the loader hands them to the skin manager,
// whose list then serves the panel (the first skin of a name wins across
// projects), and a damaged skin record refuses the project.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "gui/skin_info.h"
#include "platform/classlib/carchive.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "testing/doc_fixtures.h"
#include "testing/skin_fixtures.h"
#include "tests/shell/shell_fixture.h"

namespace {

std::vector<BYTE> ProjectWithSkins(int32_t v, const std::vector<const SkinFixture*>& skins,
                                   const CString& containerSkin = CString(u"default")) {
    // The fixture is built and written with v as the document version. Line order matters at the
    // end too: the current version is put back before returning, so the caller's load does not
    // start out with v already set.
    SetDocumentVersion(v);
    ModuleFixture top(RUNTIME_CLASS(CContainer));
    top.title = u"Main";
    top.container.skin = containerSkin;
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) {
        // The skins go into the header, so they come ahead of the root container in the archive.
        // The writer holds skins by reference, which is fine because it runs before this function
        // returns.
        WriteProjectHeader(ar, v, {}, {CString(u"WbId"), [&](CArchive& out) { WriteSkins(out, skins); }});
        ar << static_cast<CObject*>(&top);
        WriteProjectTrailer(ar, v, {});
    });
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}

// Builds a skin with one 1x1 image, "back", and one font style. The grey value is what lets a test
// tell by a pixel which skin it was given.
SkinFixture Skin(const char16_t* name, uint8_t grey) {
    SkinFixture skin;
    skin.name = name;
    auto image = std::make_unique<AnimBitmapFixture>();
    image->name = u"back";
    image->width = 1;
    image->height = 1;
    image->png = EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {grey}); // from version 94961
    // The multiplication repeats the byte in all three colour channels: 0x11 becomes 0x111111.
    // Filling both forms lets the same fixture be written for versions on either side of the
    // change.
    image->words = {grey * 0x010101u};                            // before it
    skin.images.push_back(std::move(image));
    skin.styles.push_back(std::make_unique<SkinFontFixture>(CString(u"normal"), CString(u"Arial"), 9, 0));
    return skin;
}

// The skin manager is one shared instance, so its list is emptied before and after each test; a
// skin left behind would win over a later one of the same name.
class ProjectSkins : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureShellRegistrations();
        SkinManager::Instance().Clear();
    }
    void TearDown() override { SkinManager::Instance().Clear(); }
    CWirebloomAppVST app;
    // Declared after app, whose address it takes, so it is constructed after app and destroyed
    // before it.
    CWirebloomDocVST document{&app};
};

} // namespace

TEST_F(ProjectSkins, SkinsOfTheProjectJoinTheSkinList) {
    const SkinFixture dark = Skin(u"Dark", 0x11);
    const SkinFixture plain = Skin(u"default", 0x22);
    // 58 stores the image as words and 95000 as a PNG. The project of version 58 carries only
    // "Dark", hence the expected count of 1 there and 2 for the others.
    for (const int32_t v : {58, 95000, kCurrentDocumentVersion}) {
        // Without this the "Dark" of the first pass would win in the later ones, and their own
        // images would never be looked at.
        SkinManager::Instance().Clear();
        const std::vector<BYTE> bytes = ProjectWithSkins(
            v, v > 58 ? std::vector<const SkinFixture*>{&dark, &plain} : std::vector<const SkinFixture*>{&dark});
        MessageBoxCapture boxes;
        ASSERT_TRUE(document.LoadProjectBytes(bytes.data(), bytes.size(), u"test")) << v;
        EXPECT_TRUE(boxes.Texts().empty()) << v;
        // The lookup ignores case, while the skin keeps the spelling it was stored with. Comparing
        // the name also rules out that some other skin was returned.
        SkinInfo* skin = SkinManager::Instance().FindSkin(CString(u"dark"));
        EXPECT_EQ(skin->GetName(), CString(u"Dark"));
        ASSERT_TRUE(skin->FindImage(CString(u"back"), 0)) << v;
        EXPECT_EQ(SkinManager::Instance().Skins().GetCount(), v > 58 ? 2 : 1) << v;
    }
    // A second project with a skin of a known name adds nothing.
    const SkinFixture other = Skin(u"DARK", 0x33);
    // The list is not cleared here: "Dark" from the last pass has to be present for "DARK" to meet
    // it.
    const std::vector<BYTE> again = ProjectWithSkins(kCurrentDocumentVersion, {&other});
    ASSERT_TRUE(document.LoadProjectBytes(again.data(), again.size(), u"test"));
    // The pixel shows which skin answered: 0x111111 comes from "Dark", while "DARK" would give
    // 0x333333.
    EXPECT_EQ(SkinManager::Instance().FindSkin(CString(u"Dark"))->FindImage(CString(u"back"), 0)->GetPixel(0, 0),
              0x111111u);
}

TEST_F(ProjectSkins, ADamagedSkinRecordRefusesTheProject) {
    SkinFixture cut = Skin(u"Cut", 0x11);
    // Only the image record is cut short; the container is written as usual, so the refusal must
    // come from the skin.
    cut.images[0]->truncateAfterSkinBitmap = 6;
    const std::vector<BYTE> bytes = ProjectWithSkins(kCurrentDocumentVersion, {&cut});
    MessageBoxCapture boxes;
    EXPECT_FALSE(document.LoadProjectBytes(bytes.data(), bytes.size(), u"test"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(u"damaged"), std::u16string::npos);
    // The root container in the archive is intact, yet none of it may remain in the document after
    // the refusal.
    EXPECT_EQ(document.GetTopContainer(), nullptr);
}

// The panel's skin and its background as the editor finds them (the
// container's skin name, then the image "background"), for a project whose
// skin and container name a folder outside the skin folders: what is found
// lies in the skin folder of the name's last component.
TEST_F(ProjectSkins, AProjectsSkinNameCannotLeadTheEditorOutOfTheSkinFolders) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string root = MakeTestFolder("editor_skins");
    const std::string outside = MakeTestFolder("outside");
    // parent_path drops the closing slash and filename takes the last component: "/tmp/x/outside/"
    // gives "outside".
    const std::string outsideName = std::filesystem::path(outside).parent_path().filename().string();
    ASSERT_TRUE(WriteFileBytes(outside + "background.png", EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x99})));
    // A folder of the same name inside the root holds a different grey, so the pixel read later
    // tells which of the two files was used.
    std::filesystem::create_directories(root + outsideName);
    ASSERT_TRUE(
        WriteFileBytes(root + outsideName + "/background.png", EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x10})));
    std::filesystem::current_path(root);
    SkinManager::Instance().SetSkinRoot(CString::FromUtf8(root));
    // The destructor also runs when an ASSERT leaves the test early, so later tests get back their
    // working directory and the default skin root.
    struct Back {
        std::filesystem::path folder;
        ~Back() {
            std::filesystem::current_path(folder);
            SkinManager::Instance().SetSkinRoot(SkinManager::DefaultSkinRoot());
        }
    } back{previous};
    const std::string absolute = outside.substr(0, outside.size() - 1); // without its closing '/'
    // Three ways out: a sibling folder, a climb followed by the full path, and the absolute path
    // itself. In the second, substr(1) drops the leading slash, and surplus ".." steps simply stay
    // at the file system's root.
    for (const std::string& name : {"../" + outsideName, "../../../../../../../" + absolute.substr(1), absolute}) {
        SCOPED_TRACE(name);
        // All three names reduce to the same last component, so a skin kept from the previous pass
        // would answer for this one.
        SkinManager::Instance().Clear();
        const SkinFixture stored = Skin(CString::FromUtf8(name).GetString(), 0x22);
        const std::vector<BYTE> bytes = ProjectWithSkins(kCurrentDocumentVersion, {&stored}, CString::FromUtf8(name));
        // Set up before the load, so it covers the loading as well as the image lookup.
        OpenWatch watch({outside});
        MessageBoxCapture boxes;
        ASSERT_TRUE(document.LoadProjectBytes(bytes.data(), bytes.size(), u"test"));
        const CString containerSkin = document.GetTopContainer()->GetSkin();
        EXPECT_EQ(containerSkin, CString::FromUtf8(outsideName));
        SkinInfo* skin = SkinManager::Instance().FindSkin(containerSkin);
        EXPECT_EQ(skin->GetName(), containerSkin);
        // The stored skin contains only "back", so this image has to come from a file.
        const SkinBitmapPtr background = skin->FindImage(CString(u"background"), 0);
        ASSERT_TRUE(background);
        // 0x10 is the file inside the root; the one outside would give 0x999999.
        EXPECT_EQ(background->GetPixel(0, 0), 0x101010u);
        EXPECT_TRUE(watch.Opened().empty());
    }
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(outside);
}
