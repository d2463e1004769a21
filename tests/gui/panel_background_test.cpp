// The panel view's background from the skin: tiled copies aligned to the tile
// size, or one copy with the rest in the window colour, and the default
// skin's tile where no skin has one; and the group box's frame band, both
// drawn from skin images read from a skin folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ccontainer.h"
#include "gui/cmyview.h"
#include "controls/cpanelboxwnd.h"
#include "gui/skin_info.h"
#include "platform/gfx/colours.h"
#include "platform/win/message_box.h"
#include "testing/skin_fixtures.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Each pixel's colour names its place: red x, green y, blue 0x80.
uint32_t PixelAt(int x, int y) { return (uint32_t(x & 0xFF) << 16) | (uint32_t(y & 0xFF) << 8) | 0x80; }

void WritePng(const std::string& path, int width, int height) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = PixelAt(x, y);
            samples.insert(samples.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    ASSERT_TRUE(WriteFileBytes(path, EncodePng(width, height, 2, 8, samples)));
}

// A window object of a panel view.
class PanelWindow : public TestWindowObject {
public:
    int32_t GetViewType() override { return 128; }
};

// Runs each test inside a fresh folder holding a "default" skin folder.
class PanelBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        folder = MakeTestFolder("panel_background");
        folder.pop_back(); // no trailing '/'
        std::filesystem::create_directory(folder + "/default");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        SkinManager::Instance().SetSkinRoot(CString::FromUtf8(folder + "/"));
        SkinManager::Instance().Clear();
    }
    void TearDown() override {
        window.DeleteOwnedChildren();
        SkinManager::Instance().SetSkinRoot(SkinManager::DefaultSkinRoot());
        SkinManager::Instance().Clear();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        ResetVisualGlobals();
    }

    void Describe(const std::string& image, const std::string& text) {
        std::ofstream(folder + "/default/" + image + ".txt") << text;
    }

    // The view opened in the window and painted through the clip box.
    void PaintView(const RECT& clip) {
        view = new CMyView(&container);
        window.AddOwnedChild(view);
        view->SetRect(RECT{0, 0, 400, 300});
        window.Open();
        CDC dc;
        dc.AttachSurface(&target);
        dc.IntersectClipRect(&clip);
        window.PaintWindow(&dc);
    }

    uint32_t WindowColour() {
        COLORREF c = GetSysColor(COLOR_WINDOW);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }

    std::string folder;
    std::filesystem::path previous;
    CContainer container;
    PanelWindow window;
    CMyView* view = nullptr;
    Surface target{400, 300, 32};
};

TEST_F(PanelBackgroundTest, ATiledBackgroundRepeatsFromTheClipBoxRoundedDownToTheTileSize) {
    WritePng(folder + "/default/background.png", 64, 64);
    Describe("background", "tiled true\n");
    PaintView(RECT{100, 30, 300, 90});
    ASSERT_TRUE(view->GetBackground());
    EXPECT_EQ(view->GetBackground()->GetMouseResponse(), 0);
    struct Case {
        int x, y;
    };
    for (const Case& c : {Case{100, 30}, Case{127, 63}, Case{128, 64}, Case{299, 89}, Case{200, 40}})
        EXPECT_EQ(target.GetPixel(c.x, c.y) & 0xFFFFFF, PixelAt(c.x % 64, c.y % 64)) << c.x << "," << c.y;
    EXPECT_EQ(target.GetPixel(99, 30) & 0xFFFFFF, 0u); // outside the clip box
}

TEST_F(PanelBackgroundTest, ASingleBackgroundLeavesTheRestInTheWindowColour) {
    WritePng(folder + "/default/background.png", 200, 100);
    PaintView(RECT{0, 0, 300, 300});
    ASSERT_TRUE(view->GetBackground());
    EXPECT_EQ(target.GetPixel(10, 20) & 0xFFFFFF, PixelAt(10, 20));
    EXPECT_EQ(target.GetPixel(199, 99) & 0xFFFFFF, PixelAt(199, 99));
    EXPECT_EQ(target.GetPixel(200, 50) & 0xFFFFFF, WindowColour()); // right of the image
    EXPECT_EQ(target.GetPixel(50, 100) & 0xFFFFFF, WindowColour()); // below it
    EXPECT_EQ(target.GetPixel(250, 250) & 0xFFFFFF, WindowColour());
}

TEST_F(PanelBackgroundTest, ABackgroundNoSkinHasComesTiledFromTheDefaultSkin) {
    std::vector<std::u16string> messages;
    auto saved = SetMessageBoxSink([&](std::u16string_view, std::u16string_view text, uint32_t) {
        messages.push_back(std::u16string(text));
        return 0;
    });
    PaintView(RECT{0, 0, 100, 100});
    SetMessageBoxSink(saved);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(view->GetBackground());
    const CAnimBitmap& tile = *view->GetBackground();
    const int w = tile.GetFrameSize().x;
    const int h = tile.GetFrameSize().y;
    ASSERT_GT(w, 0);
    ASSERT_LT(w, 100);
    ASSERT_LT(h, 100);
    struct Case {
        int x, y;
    };
    for (const Case& c : {Case{0, 0}, Case{w - 1, 3}, Case{w + 2, h + 5}, Case{99, 99}}) {
        const uint32_t expected = tile.GetPixel(c.x % w, c.y % h) & 0xFFFFFF;
        EXPECT_EQ(target.GetPixel(c.x, c.y) & 0xFFFFFF, expected) << c.x << "," << c.y;
        EXPECT_NE(expected, WindowColour());
    }
}

TEST_F(PanelBackgroundTest, TheGroupBoxIsHitOnlyOnItsFrameBand) {
    // "lines": a 20 x 20 frame and a 4-pixel wide line strip beside it.
    WritePng(folder + "/default/lines.png", 24, 24);
    Describe("lines", "frame_size 20 20\n");
    PaintView(RECT{0, 0, 1, 1});
    auto* box = new CPanelBoxWnd;
    view->AddOwnedChild(box); // the view gives the container's skin
    box->SetRect(RECT{0, 0, 100, 60});
    box->Open();
    ASSERT_TRUE(box->IsOpen());
    // t = 4, b = 8; the default style (12) gives fh4 = 3: the inner rectangle
    // is (8, 14) to (92, 52).
    struct Case {
        int x, y;
        bool hit;
    };
    for (const Case& c :
         {Case{2, 30, true}, Case{7, 30, true}, Case{8, 30, false}, Case{50, 13, true}, Case{50, 14, false},
          Case{50, 51, false}, Case{50, 52, true}, Case{91, 30, false}, Case{92, 30, true}, Case{100, 30, false}})
        EXPECT_EQ(box->ContainsPoint(c.x, c.y), c.hit) << c.x << "," << c.y;
    // The pieces come from their places in the image (each pixel names its
    // source): x0 = 2, x1 = 98, y0 = 8, y1 = 58, cw = ch = 10, L = 5.
    Surface surface(100, 60, 32);
    auto paint = [&] {
        CDC dc;
        dc.AttachSurface(&surface);
        RECT clip{0, 0, 100, 60};
        dc.IntersectClipRect(&clip);
        window.PaintWindow(&dc);
    };
    paint();
    struct Piece {
        int x, y, sourceX, sourceY;
    };
    for (const Piece& p :
         {Piece{2, 8, 0, 0}, Piece{88, 8, 11, 0}, Piece{2, 48, 0, 11}, Piece{12, 8, 5, 20}, Piece{21, 8, 14, 20},
          Piece{22, 8, 5, 20}, Piece{2, 18, 20, 5}, Piece{5, 27, 23, 14}, Piece{12, 54, 5, 20}})
        EXPECT_EQ(surface.GetPixel(p.x, p.y) & 0xFFFFFF, PixelAt(p.sourceX, p.sourceY)) << p.x << "," << p.y;
    // A title wider than the box: the right line end sits at x1 - cw - L and
    // no top line piece follows it.
    box->text.SetDefaultText(u"A title wider than the whole group box can ever hold");
    paint();
    EXPECT_EQ(surface.GetPixel(12, 8) & 0xFFFFFF, PixelAt(15, 20)); // the left line end, from (fw - L, fh)
    EXPECT_EQ(surface.GetPixel(83, 8) & 0xFFFFFF, PixelAt(0, 20));
    EXPECT_EQ(surface.GetPixel(87, 11) & 0xFFFFFF, PixelAt(4, 23));
}

} // namespace
