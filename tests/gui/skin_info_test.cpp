// Skins: the skin list read from the archive with its version gates, skin
// lookup with its fall-backs, the image lookup in the skin folders, the
// "global.txt" style file, font styles, the font cache and SkinFontScope.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/builtin_modules.h"
#include "core/cdocob.h"
#include "core/embedded_file.h"
#include "catalogue/plugin_folder.h"
#include "gui/skin_info.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/win/message_box.h"
#include "testing/skin_fixtures.h"

namespace {

class VersionScope {
public:
    explicit VersionScope(int32_t v) { SetDocumentVersion(v); }
    ~VersionScope() { SetDocumentVersion(kCurrentDocumentVersion); }
};

// Each test runs in a fresh current folder, which is also the skin root
// (given as "./", so skin folders are found relative to it), with an empty
// skin manager.
class Skins : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterBuiltinModules();
        SkinManager::Instance().Clear();
        previous_ = std::filesystem::current_path();
        folder_ = MakeTestFolder("skins");
        std::filesystem::current_path(folder_);
        SkinManager::Instance().SetSkinRoot(CString(u"./"));
    }
    void TearDown() override {
        SkinManager::Instance().SetSkinRoot(SkinManager::DefaultSkinRoot());
        SkinManager::Instance().Clear();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    static void WriteText(const std::string& path, const std::string& text) {
        if (std::filesystem::path(path).has_parent_path())
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end())));
    }
    static void WritePng(const std::string& path, uint8_t grey) {
        if (std::filesystem::path(path).has_parent_path())
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WriteFileBytes(path, EncodePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {grey, grey, grey, grey})));
    }
    // Reads the skin list written at version v into the manager.
    static ULONGLONG Load(int32_t v, const std::vector<const SkinFixture*>& skins) {
        std::vector<BYTE> bytes;
        {
            VersionScope version(v);
            bytes = WriteFixtureArchive([&](CArchive& ar) { WriteSkins(ar, skins); });
        }
        VersionScope version(v);
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        SkinManager::Instance().LoadSkins(ar);
        return file.GetLength() - file.GetPosition();
    }

    std::filesystem::path previous_;
    std::string folder_;
};

SkinFixture MakeSkin(const char16_t* name) {
    SkinFixture skin;
    skin.name = name;
    auto image = std::make_unique<AnimBitmapFixture>();
    image->name = u"knob";
    image->png = EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x22});
    skin.images.push_back(std::move(image));
    auto style = std::make_unique<SkinFontFixture>(CString(u"normal"), CString(u"Verdana"), 11, 0x0000FF);
    style->background = 0x00FF00;
    style->flags = 0x80;
    skin.styles.push_back(std::move(style));
    return skin;
}

} // namespace

TEST_F(Skins, ArchiveRecordsAtTheirVersionGates) {
    const SkinFixture dark = MakeSkin(u"Dark");
    const SkinFixture light = MakeSkin(u"Light");
    struct Case {
        int32_t version;
        bool counted;
        bool fontBackground;
    };
    for (const Case c : {Case{58, false, false}, Case{59, true, false}, Case{95129, true, false},
                         Case{95130, true, true}, Case{kCurrentDocumentVersion, true, true}}) {
        SkinManager::Instance().Clear();
        // Without a count exactly one skin is stored.
        const std::vector<const SkinFixture*> list =
            c.counted ? std::vector<const SkinFixture*>{&dark, &light} : std::vector<const SkinFixture*>{&dark};
        EXPECT_EQ(Load(c.version, list), 0u) << c.version;
        const auto& skins = SkinManager::Instance().Skins();
        ASSERT_EQ(skins.GetCount(), static_cast<INT_PTR>(list.size())) << c.version;
        SkinInfo* skin = skins.GetHead();
        EXPECT_EQ(skin->GetName(), CString(u"Dark"));
        ASSERT_EQ(skin->Images().size(), 1u);
        EXPECT_EQ(skin->Images()[0]->GetName(), CString(u"knob"));
        EXPECT_EQ(skin->Images()[0]->GetReferenceCount(), 1);
        SkinFontInfo* style = skin->FindFontStyle(CString(u"normal"));
        EXPECT_EQ(style->face, CString(u"Verdana"));
        EXPECT_EQ(style->size, 11);
        EXPECT_EQ(style->colour, 0x0000FF);
        EXPECT_EQ(style->background, c.fontBackground ? 0x00FF00 : -1) << c.version;
        EXPECT_EQ(style->flags, c.fontBackground ? 0x80 : 0x1) << c.version;
    }
}

TEST_F(Skins, DamagedSkinListsAreRefused) {
    // An image object of another class, and a style list whose count runs past the end.
    SkinFixture wrongKind;
    wrongKind.name = u"x";
    wrongKind.styles.push_back(std::make_unique<SkinFontFixture>(CString(u"a"), CString(u"b"), 1, 2));
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) {
        ar << int32_t{1} << CString(u"x");
        ar << static_cast<CObject*>(wrongKind.styles[0].get()); // a style where an image belongs
    });
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(SkinManager::Instance().LoadSkins(ar), CArchiveException);
    }
    bytes = WriteFixtureArchive([&](CArchive& ar) {
        ar << int32_t{1} << CString(u"x") << static_cast<CObject*>(nullptr);
        ar.WriteCount(5);
    });
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(SkinManager::Instance().LoadSkins(ar), CArchiveException);
    EXPECT_EQ(SkinManager::Instance().Skins().GetCount(), 0);
}

TEST_F(Skins, FindSkinIgnoresCaseAndFallsBack) {
    SkinManager& manager = SkinManager::Instance();
    // No skin at all: a default skin outside the list, so that a project
    // loaded later still brings its own.
    SkinInfo* made = manager.FindSkin(CString(u"anything"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), CString(u"default"));
    EXPECT_EQ(manager.Skins().GetCount(), 0);

    const SkinFixture first = MakeSkin(u"First");
    const SkinFixture other = MakeSkin(u"DEFAULT");
    const SkinFixture again = MakeSkin(u"first");
    Load(kCurrentDocumentVersion, {&first});
    EXPECT_EQ(manager.FindSkin(CString(u"nothing"))->GetName(), CString(u"First")); // the first skin
    Load(kCurrentDocumentVersion, {&other, &again});
    EXPECT_EQ(manager.Skins().GetCount(), 2); // "first" is dropped: the first of a name wins
    EXPECT_EQ(manager.FindSkin(CString(u"default"))->GetName(), CString(u"DEFAULT"));
    EXPECT_EQ(manager.FindSkin(CString(u"nothing"))->GetName(), CString(u"DEFAULT"));
    EXPECT_EQ(manager.FindSkin(CString(u"FIRST"))->GetName(), CString(u"First"));
}

TEST_F(Skins, ImageLookupInSkinFoldersWithFallbackAndOneMessage) {
    WritePng("Dark/knob.png", 0x10);
    WritePng("default/knob.png", 0x20);
    WritePng("default/slider.png", 0x30);
    WritePng("default/both.png", 0x40);
    ASSERT_TRUE(WriteFileBytes("default/both.bmp", EncodeBmp24(1, 1, {0x505050})));
    WritePng("flat.png", 0x60);

    SkinInfo dark(&SkinManager::Instance(), CString(u"Dark"));
    MessageBoxCapture boxes;
    const SkinBitmapPtr knob = dark.FindImage(CString(u"knob.bmp"), 0);
    ASSERT_TRUE(knob); // no knob.bmp: the ".png" of the same name is taken
    EXPECT_EQ(knob->GetPixel(0, 0), 0x101010u);
    EXPECT_EQ(knob->GetName(), CString(u"knob"));
    EXPECT_EQ(dark.FindImage(CString(u"knob"), 0), knob); // cached under the name without extension
    EXPECT_NE(dark.FindImage(CString(u"knob"), 1), knob); // another kind is another image
    // Not in the skin's folder: the default skin's.
    const SkinBitmapPtr slider = dark.FindImage(CString(u"slider"), 0);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->GetPixel(0, 0), 0x303030u);
    // Without an extension the PNG wins over the BMP.
    EXPECT_EQ(dark.FindImage(CString(u"both"), 0)->GetPixel(0, 0), 0x404040u);
    // "global" has no folder of its own.
    SkinInfo global(&SkinManager::Instance(), CString(u"global"));
    ASSERT_TRUE(global.FindImage(CString(u"flat"), 0));
    EXPECT_TRUE(boxes.Texts().empty());

    // Missing everywhere: one message naming the last path tried, then null
    // on every request.
    EXPECT_FALSE(dark.FindImage(CString(u"gone.png"), 0));
    EXPECT_FALSE(dark.FindImage(CString(u"gone"), 0));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], u"Error Loading Image.  Check this file exists: ./default\\gone.bmp");
    EXPECT_EQ(dark.Images().size(), 5u);
}

// Skin and image names come from the project: whatever path they spell, a
// skin opens files only in the skin folder of the name's last component.
// A bait folder beside the current folder holds every file a skin looks
// for; a folder of the bait's name inside the current folder holds the
// images that the reduced names find.
TEST_F(Skins, StoredSkinAndImageNamesOpenNothingOutsideTheSkinFolders) {
    const std::string bait = MakeTestFolder("bait");
    const std::string baitName = std::filesystem::path(bait).parent_path().filename().string();
    WritePng(bait + "background.png", 0x99);
    WriteText(bait + "background.txt", "frame-size 1,1\n");
    WritePng(bait + "knob.png", 0x99);
    WriteText(bait + "global.txt", "FONT_CATEGORY normal\nfont-size 77\n");
    WriteText("global.txt", "FONT_CATEGORY normal\nfont-size 77\n"); // the root is no skin's folder
    WritePng(baitName + "/background.png", 0x10);
    WritePng(baitName + "/knob.png", 0x20);

    std::string deep;
    for (int i = 0; i < 16; ++i)
        deep += "../";
    const std::string absolute = bait.substr(0, bait.size() - 1);
    struct Case {
        std::string name;
        bool reachesTheBaitsName; // its last component is the bait's name
    };
    const std::vector<Case> cases = {
        {"../" + baitName, true},
        {"../" + baitName + "/", false},
        {"..\\" + baitName, true},
        {deep + absolute.substr(1), true},
        {absolute, true},
        {"C:\\..\\..\\" + baitName, true},
        {"", false},
        {".", false},
        {"..", false},
        {"/", false},
        {"../../../../tmp/x", false},
    };
    OpenWatch watch({bait, std::filesystem::current_path().string() + "/"});
    for (const Case& c : cases) {
        SCOPED_TRACE("skin name \"" + c.name + "\"");
        const CString name = CString::FromUtf8(c.name);
        SkinManager::Instance().Clear();
        SkinFixture stored;
        stored.name = name;
        Load(kCurrentDocumentVersion, {&stored});
        ASSERT_EQ(SkinManager::Instance().Skins().GetCount(), 1);
        SkinInfo* fromProject = SkinManager::Instance().Skins().GetHead();
        EXPECT_EQ(fromProject->GetName(), imbedded_file::SafeFileName(name));
        SkinInfo named(&SkinManager::Instance(), name);
        MessageBoxCapture boxes;
        for (SkinInfo* skin : {fromProject, &named}) {
            EXPECT_NE(skin->FindFontStyle(CString(u"normal"))->size, 77);
            const SkinBitmapPtr background = skin->FindImage(CString(u"background"), 0);
            if (c.reachesTheBaitsName) {
                ASSERT_TRUE(background);
                EXPECT_EQ(background->GetPixel(0, 0), 0x101010u);
            } else if (background) {
                EXPECT_NE(background->GetPixel(0, 0), 0x999999u);
            }
            // An image name that spells the same paths finds the skin's own
            // image of that name.
            const SkinBitmapPtr knob = skin->FindImage(CString::FromUtf8(c.name + "/knob.png"), 0);
            if (knob) {
                EXPECT_NE(knob->GetPixel(0, 0), 0x999999u);
            }
        }
        for (const std::string& path : watch.Opened())
            ADD_FAILURE() << "opened " << path;
    }
    // The bait's image names, absolute and relative, from the bait's skin.
    SkinInfo inside(&SkinManager::Instance(), CString::FromUtf8(baitName));
    for (const std::string& image : {bait + "knob.png", "../" + baitName + "/knob", deep + bait.substr(1) + "knob"}) {
        const SkinBitmapPtr knob = inside.FindImage(CString::FromUtf8(image), 0);
        ASSERT_TRUE(knob) << image;
        EXPECT_EQ(knob->GetPixel(0, 0), 0x202020u) << image;
    }
    for (const std::string& path : watch.Opened())
        ADD_FAILURE() << "opened " << path;
    std::filesystem::remove_all(bait);
}

TEST_F(Skins, ImagesFromTheArchiveAreFoundByNameAndKind) {
    SkinFixture skin = MakeSkin(u"Dark");
    auto broken = std::make_unique<AnimBitmapFixture>();
    broken->name = u"broken";
    broken->png = {1, 2, 3};
    skin.images.push_back(std::move(broken));
    Load(kCurrentDocumentVersion, {&skin});
    SkinInfo* dark = SkinManager::Instance().FindSkin(CString(u"dark"));
    MessageBoxCapture boxes;
    const SkinBitmapPtr knob = dark->FindImage(CString(u"knob.png"), 0);
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->GetPixel(0, 0), 0x222222u);
    EXPECT_EQ(knob->GetReferenceCount(), 2); // the cache's and ours
    // A stored image without pixels counts as missing, without a message.
    EXPECT_FALSE(dark->FindImage(CString(u"broken"), 0));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(Skins, StyleFileStatements) {
    WriteText("Styled/global.txt",
              "font-size 99\n"
              "FONT_CATEGORY Heading 1\n"
              "FONT_CATEGORY \"Heading 1\"\n"
              "font-family \"No Such Face\", 'monospace', Arial\n"
              "font-size 17\n"
              "font-color #ff8000\n"
              "background-color 255\n"
              "text-align Right\n"
              "text-decoration underline\n"
              "font-style italic ; font-weight bold\n"
              "FONT_CATEGORY w700\nfont-weight 700\n"
              "FONT_CATEGORY w300\nfont-weight 300\n"
              "FONT_CATEGORY w400\nfont-weight 400\n"
              "FONT_CATEGORY wlight\nfont-weight Light\ntext-align center\n"
              "FONT_CATEGORY\n"
              "FONT_CATEGORY normal\nfont-size\n");
    SkinInfo skin(&SkinManager::Instance(), CString(u"Styled"));
    SkinFontInfo* plain = skin.FindFontStyle(CString(u"heading"));
    EXPECT_EQ(plain->category, CString(u"heading")); // the blank ended the unquoted name
    EXPECT_EQ(plain->size, 12);                      // the line before any category changed nothing
    EXPECT_EQ(plain->colour, 0xFFFFFF);
    SkinFontInfo* quoted = skin.FindFontStyle(CString(u"heading 1"));
    ASSERT_EQ(quoted->category, CString(u"heading 1"));
    EXPECT_EQ(quoted->size, 17);
    EXPECT_EQ(quoted->colour, 0xFF8000);
    EXPECT_EQ(quoted->background, 255);
    EXPECT_EQ(quoted->flags, SkinFontInfo::kRight | SkinFontInfo::kUnderline | SkinFontInfo::kItalic);
    // The first installed name wins, spelled as the system spells it.
    const auto& installed = skin.InstalledFontNames();
    const auto isInstalled = [&](const char16_t* name) {
        return std::any_of(installed.begin(), installed.end(),
                           [&](const CString& n) { return n.CompareNoCase(name) == 0; });
    };
    ASSERT_TRUE(isInstalled(u"Arial"));
    EXPECT_FALSE(isInstalled(u"monospace")); // generic names are not families
    EXPECT_EQ(quoted->face.CompareNoCase(u"Arial"), 0);
    EXPECT_EQ(skin.FindFontStyle(CString(u"w700"))->flags, 0x1 | SkinFontInfo::kBold);
    EXPECT_EQ(skin.FindFontStyle(CString(u"w300"))->flags, 0x1 | SkinFontInfo::kLight);
    EXPECT_EQ(skin.FindFontStyle(CString(u"w400"))->flags, 0x1);
    EXPECT_EQ(skin.FindFontStyle(CString(u"wlight"))->flags, 0x1 | SkinFontInfo::kLight | SkinFontInfo::kCentred);
    EXPECT_EQ(skin.FindFontStyle(CString(u"normal"))->size, 12);
    int count = 0;
    for (POSITION at = skin.Styles().GetHeadPosition(); at != nullptr; skin.Styles().GetNext(at))
        ++count;
    EXPECT_EQ(count, 7);
}

TEST_F(Skins, StyleFileStylesComeBeforeTheArchivesAndTheDefaultFolderServes) {
    // The archive's skins have an empty name: "\global.txt" does not exist
    // here, so the default skin's file is read.
    WriteText("default/global.txt", "FONT_CATEGORY normal\nfont-size 30\nFONT_CATEGORY tty\n");
    const SkinFixture stored = MakeSkin(u"Dark");
    Load(kCurrentDocumentVersion, {&stored});
    SkinInfo* skin = SkinManager::Instance().FindSkin(CString(u"Dark"));
    EXPECT_EQ(skin->FindFontStyle(CString(u"normal"))->size, 30);
    EXPECT_EQ(skin->FindFontStyle(CString(u"tty"))->face, CString(u"Arial"));
    EXPECT_EQ(skin->Styles().GetTail()->face, CString(u"Verdana"));
}

// The style file is read when a style is first asked for (the panel's first
// text), not when the project's skins are read or a skin is made: a file
// that only comes after them is still the one the styles come from, in the
// same place before the archive's, for the archive's skins and for the
// skin made when the project brought none.
TEST_F(Skins, TheStyleFileIsReadWhenAStyleIsFirstAskedFor) {
    SkinManager& manager = SkinManager::Instance();
    const SkinFixture stored = MakeSkin(u"Dark");
    Load(kCurrentDocumentVersion, {&stored});
    SkinInfo* skin = manager.FindSkin(CString(u"Dark"));
    WriteText("default/global.txt", "FONT_CATEGORY normal\nfont-size 30\nFONT_CATEGORY tty\n");
    EXPECT_EQ(skin->FindFontStyle(CString(u"normal"))->size, 30);
    EXPECT_EQ(skin->FindFontStyle(CString(u"tty"))->face, CString(u"Arial"));
    EXPECT_EQ(skin->Styles().GetTail()->face, CString(u"Verdana"));
    EXPECT_EQ(skin->Styles().GetCount(), 3);
    // Read once: a later change of the file changes nothing.
    WriteText("default/global.txt", "FONT_CATEGORY normal\nfont-size 40\n");
    EXPECT_EQ(skin->FindFontStyle(CString(u"normal"))->size, 30);
    EXPECT_EQ(skin->Styles().GetCount(), 3);

    manager.Clear();
    std::filesystem::remove("default/global.txt");
    SkinInfo* made = manager.FindSkin(CString(u"default"));
    WriteText("default/global.txt", "FONT_CATEGORY normal\nfont-size 22\n");
    EXPECT_EQ(made->FindFontStyleByIndex(0)->size, 22);
}

TEST_F(Skins, FontStyleLookupByNameAndIndex) {
    WriteText("Indexed/global.txt",
              "FONT_CATEGORY normal\nfont-size 10\n"
              "FONT_CATEGORY \"heading 2\"\nfont-size 22\n"
              "FONT_CATEGORY \"user 3\"\nfont-size 33\n");
    SkinInfo skin(&SkinManager::Instance(), CString(u"Indexed"));
    EXPECT_EQ(skin.FindFontStyleByIndex(2)->size, 22);
    EXPECT_EQ(skin.FindFontStyleByIndex(6)->size, 33);
    EXPECT_EQ(skin.FindFontStyleByIndex(0)->size, 10);
    EXPECT_EQ(skin.FindFontStyleByIndex(7)->size, 10);
    // Case matters; a missing category gives the default style, its flags reset.
    SkinFontInfo* fallback = skin.FindFontStyle(CString(u"Normal"));
    EXPECT_TRUE(fallback->category.IsEmpty());
    EXPECT_EQ(fallback->face, CString(u"Arial"));
    EXPECT_EQ(fallback->size, 12);
    EXPECT_EQ(fallback->colour, 0);
    EXPECT_EQ(fallback->background, -1);
    fallback->flags = 0x80;
    EXPECT_EQ(skin.FindFontStyleByIndex(1)->flags, 0x1);
    EXPECT_EQ(GetFontCategoryList(), CString(u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3"));
}

TEST_F(Skins, FontCacheKeepsElevenNewestAndSharesByFaceAndSize) {
    SkinManager& manager = SkinManager::Instance();
    for (int size = 1; size <= 12; ++size)
        manager.GetCachedFont(SkinFontInfo(CString(), CString(u"Arial"), size, 0));
    EXPECT_EQ(manager.FontCaches().GetCount(), 11);
    EXPECT_EQ(manager.FontCaches().GetHead()->size, 12);
    EXPECT_EQ(manager.FontCaches().GetTail()->size, 2);
    SkinFontInfo bold(CString(), CString(u"Arial"), 12, 0);
    bold.flags |= SkinFontInfo::kBold;
    EXPECT_EQ(manager.GetCachedFont(bold), manager.FontCaches().GetHead());
    EXPECT_EQ(manager.FontCaches().GetCount(), 11);
    const auto [width, height] = bold.GetCharSize();
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

TEST_F(Skins, CreatedFontsMapGenericFacesAndTakeTheFlags) {
    struct Case {
        const char16_t* face;
        int32_t flags;
        const char16_t* expectedFace;
        BYTE family;
        LONG weight;
        BYTE italic;
        BYTE underline;
    };
    for (const Case c : {Case{u"serif", 0x1, u"Times New Roman", FF_ROMAN, 0, 0, 0},
                         Case{u"sans-serif", 0x80, u"Arial", FF_SWISS, FW_BOLD, 0, 0},
                         Case{u"cursive", 0x200, u"Zapf-Chancery", FF_SCRIPT, 0, 1, 0},
                         Case{u"fantasy", 0x40, u"Western", FF_DECORATIVE, 0, 0, 1},
                         Case{u"monospace", 0x180, u"Courier New", FF_MODERN, FW_LIGHT, 0, 0},
                         Case{u"Serif", 0x1, u"Serif", 0, 0, 0, 0}}) {
        SkinFontInfo style(CString(), CString(c.face), 14, 0);
        style.flags = c.flags;
        const std::unique_ptr<FontCache> entry = CreateSkinFont(style);
        ASSERT_TRUE(entry->font);
        LOGFONTW font{};
        ASSERT_GT(entry->font->GetLogFont(&font), 0);
        EXPECT_EQ(std::u16string_view(font.lfFaceName), std::u16string_view(c.expectedFace))
            << CString(c.expectedFace).ToUtf8();
        EXPECT_EQ(font.lfHeight, -14);
        EXPECT_EQ(font.lfPitchAndFamily & 0xF0, c.family) << CString(c.expectedFace).ToUtf8();
        EXPECT_EQ(font.lfWeight, c.weight) << CString(c.expectedFace).ToUtf8();
        EXPECT_EQ(font.lfItalic, c.italic);
        EXPECT_EQ(font.lfUnderline, c.underline);
        EXPECT_EQ(entry->face, CString(c.face)); // the cache keeps the style's own face
    }
    // A face name too long for the description is cut, not overrun.
    SkinFontInfo longName(CString(), CString(u"A face name that is longer than thirty-one characters"), 9, 0);
    LOGFONTW font{};
    CreateSkinFont(longName)->font->GetLogFont(&font);
    EXPECT_EQ(std::u16string_view(font.lfFaceName).size(), 31u);
}

TEST_F(Skins, FontScopeSelectsTheStyleAndRestoreUndoesIt) {
    WriteText("Scoped/global.txt",
              "FONT_CATEGORY normal\nfont-color 255\ntext-align right\n"
              "FONT_CATEGORY \"heading 1\"\nfont-color 65280\nbackground-color #abcdef\ntext-align center\n");
    SkinInfo skin(&SkinManager::Instance(), CString(u"Scoped"));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SetTextColor(0x111111);
    dc.SetBkColor(0x222222);
    dc.SetBkMode(OPAQUE);
    dc.SetTextAlign(TA_BASELINE);

    SkinFontScope byName(&skin, &dc, CString(u"normal"), -1);
    EXPECT_EQ(dc.GetTextColor(), 255u);
    EXPECT_EQ(dc.GetTextAlign(), TA_LEFT); // -1 is left for a category name
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    byName.Restore(&dc);
    EXPECT_EQ(dc.GetTextColor(), 0x111111u);
    EXPECT_EQ(dc.GetBkColor(), 0x222222u);
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(dc.GetTextAlign(), TA_BASELINE);

    SkinFontScope byIndex(&skin, &dc, 1, -1);
    EXPECT_EQ(dc.GetTextColor(), 65280u);
    EXPECT_EQ(dc.GetTextAlign(), TA_CENTER);
    EXPECT_EQ(dc.GetBkColor(), 0xABCDEFu);
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    byIndex.Restore(&dc);
    SkinFontScope plain(&skin, &dc, 0, -1);
    EXPECT_EQ(dc.GetTextAlign(), TA_RIGHT);
    EXPECT_EQ(dc.GetBkColor(), 0xFFFFFFu); // no background: white, transparent
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    plain.Restore(&dc);
    EXPECT_EQ(dc.GetBkColor(), 0x222222u);
    EXPECT_EQ(dc.GetTextAlign(), TA_BASELINE);
}

// Skin folders lie in the plug-in's data folder (for a test, the folder
// named after its program): a style file in the host's current folder is
// never read.
TEST(SkinRoot, SkinFoldersLieInThePluginsDataFolderNotTheCurrentFolder) {
    SkinManager& manager = SkinManager::Instance();
    manager.Clear();
    EXPECT_EQ(manager.GetSkinRoot(), GetPluginDataFolder());
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string current = MakeTestFolder("host_current");
    std::filesystem::create_directories(current + "default");
    const std::string text = "FONT_CATEGORY fromcurrent\n";
    ASSERT_TRUE(WriteFileBytes(current + "default/global.txt", std::vector<uint8_t>(text.begin(), text.end())));
    std::filesystem::current_path(current);
    {
        SkinInfo skin(&manager, CString(u"default"));
        EXPECT_NE(skin.FindFontStyle(CString(u"fromcurrent"))->category, CString(u"fromcurrent"));
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(current);
    manager.Clear();
}
