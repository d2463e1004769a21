// Window objects: the shared tile and its paint loop, and the window-level
// entry points that route keys, moves, releases, context menus and tooltips.
#include <gtest/gtest.h>

#include <memory>

#include "gui/context_menu.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/surface.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Drives a window object that has no real window: painting goes into a memory surface, and input,
// menu and tooltip requests enter through the window-level methods. A box as large as the surface
// lies behind all other children, so it records which areas were painted and catches points that
// nothing else covers. The tile used for painting, the input state and the popup hook are shared
// beyond one window, so the fixture clears them around each test.
class WndObTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        window = std::make_unique<TestWindowObject>();
        window->AddChild(&box);
        box.SetRect(RECT{0, 0, 400, 300});
        // Opens the box along with the window because it is already a child. Children added later
        // must be opened by the test itself, or they are not painted.
        window->Open();
    }
    void TearDown() override {
        SetPopupMenuHook({});
        // Destroys the window while the box, its child, still exists. Left to the member
        // destructors, the box would go first, since it is declared later.
        window.reset();
        ResetVisualGlobals();
    }

    // Paints the window into a 400 x 300 surface clipped to the rectangle.
    void PaintClipped(const RECT& clip) {
        CDC dc;
        dc.AttachSurface(&target);
        // The clip box is the dirty area: PaintWindow gets no rectangle and takes it from the
        // device context.
        dc.IntersectClipRect(&clip);
        window->PaintWindow(&dc);
    }

    Surface target{400, 300, 32};
    std::unique_ptr<TestWindowObject> window;
    TestBox box{SIZE{400, 300}, 50}; // behind every other child
};

TEST_F(WndObTest, TheDirtyAreaIsPaintedInTilesAlignedToFourPixels) {
    box.fill = RGB(255, 0, 0);
    // The left edge 5 is rounded down to 4, and tiles 128 wide start there: 4, 132 and 260. Each
    // draw is limited to the clip box, so the first begins at 5 and the last ends at 300.
    PaintClipped(RECT{5, 3, 300, 10});
    ASSERT_EQ(box.draws.size(), 3u);
    EXPECT_TRUE(SameRect(box.draws[0], RECT{5, 3, 132, 10})) << RectText(box.draws[0]);
    EXPECT_TRUE(SameRect(box.draws[1], RECT{132, 3, 260, 10})) << RectText(box.draws[1]);
    EXPECT_TRUE(SameRect(box.draws[2], RECT{260, 3, 300, 10})) << RectText(box.draws[2]);
    // What each tile drew reached the target inside the clip box only.
    EXPECT_EQ(target.GetPixel(5, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.GetPixel(299, 9) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.GetPixel(4, 3) & 0xFFFFFF, 0u);
    EXPECT_EQ(target.GetPixel(300, 9) & 0xFFFFFF, 0u);
    EXPECT_EQ(target.GetPixel(100, 10) & 0xFFFFFF, 0u);
}

TEST_F(WndObTest, AnAlignedClipBox128WideIsOneTileColumnAndTallAreasTakeRows) {
    // 8 is already a multiple of 4, so a single tile reaches exactly to 136.
    PaintClipped(RECT{8, 0, 136, 5});
    EXPECT_EQ(box.draws.size(), 1u);
    box.draws.clear();
    // The top edge 2 is rounded down to 0, which puts the border between the rows at 128.
    PaintClipped(RECT{0, 2, 10, 200});
    ASSERT_EQ(box.draws.size(), 2u);
    EXPECT_TRUE(SameRect(box.draws[0], RECT{0, 2, 10, 128})) << RectText(box.draws[0]);
    EXPECT_TRUE(SameRect(box.draws[1], RECT{0, 128, 10, 200})) << RectText(box.draws[1]);
}

TEST_F(WndObTest, ClosedChildrenAndChildrenOutsideTheClipBoxAreNotPainted) {
    TestBox small;
    small.SetRect(RECT{350, 250, 360, 260});
    window->AddChild(&small);
    small.Open();
    TestBox closed;
    closed.SetRect(RECT{0, 0, 10, 10});
    window->AddChild(&closed);
    // One child is open but outside the clip box, the other is inside but was never opened; each
    // condition alone is enough to skip it.
    PaintClipped(RECT{0, 0, 20, 20});
    EXPECT_TRUE(small.draws.empty());
    EXPECT_TRUE(closed.draws.empty());
    EXPECT_EQ(box.draws.size(), 1u);
}

class WindowColourBox : public TestBox {
public:
    void Draw(CDC* dc) override { CWndOb::FillWithWindowColour(dc); }
};

TEST_F(WndObTest, TheWindowColourIsWrittenStraightIntoTheTile) {
    WindowColourBox filler;
    filler.SetRect(RECT{0, 0, 400, 300});
    window->AddChild(&filler);
    filler.Open();
    PaintClipped(RECT{130, 20, 150, 40});
    COLORREF c = GetSysColor(COLOR_WINDOW);
    // Swaps red and blue, because a COLORREF has red in its low byte and the surface has it in the
    // high one.
    uint32_t expected = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    EXPECT_EQ(target.GetPixel(130, 20) & 0xFFFFFF, expected);
    EXPECT_EQ(target.GetPixel(149, 39) & 0xFFFFFF, expected);
    EXPECT_EQ(target.GetPixel(150, 39) & 0xFFFFFF, 0u);
}

// Uses no fixture, since the fixture's own window object would keep the count above zero.
TEST(WndObTileTest, TheTileLivesWhileAWindowObjectDoes) {
    ASSERT_EQ(CWndOb::GetLiveWindowObjectCount(), 0);
    EXPECT_EQ(CWndOb::GetTilePixels(), nullptr);
    {
        TestWindowObject first;
        EXPECT_NE(CWndOb::GetTilePixels(), nullptr);
        {
            TestWindowObject second;
            EXPECT_EQ(CWndOb::GetLiveWindowObjectCount(), 2);
        }
        EXPECT_NE(CWndOb::GetTilePixels(), nullptr);
    }
    EXPECT_EQ(CWndOb::GetTilePixels(), nullptr);
    EXPECT_EQ(CWndOb::GetTileBitmap(), nullptr);
    // A new window object after the last one has gone must create the tile again.
    TestWindowObject again;
    EXPECT_NE(CWndOb::GetTilePixels(), nullptr);
    EXPECT_NE(CWndOb::GetHalftonePalette(), nullptr);
}

TEST_F(WndObTest, KeysMovesAndReleasesFollowFocusCaptureAndHitTesting) {
    TestBox a;
    a.SetRect(RECT{10, 10, 50, 50});
    window->AddChild(&a);
    a.Open();

    window->RouteKeyDown('K', 1, 0); // no focus: the window's own KeyDown
    a.SetFocus();
    window->RouteKeyDown('L', 1, 0);
    EXPECT_EQ(a.keys, std::vector<UINT>{'L'});

    // The target gets the point in its own coordinates: (20, 30) less its origin (10, 10).
    window->RouteMouseMove(0, 20, 30);
    ASSERT_EQ(a.moves.size(), 1u);
    EXPECT_EQ(a.moves[0].x, 10);
    EXPECT_EQ(a.moves[0].y, 20);
    box.SetCapture();
    window->RouteMouseMove(0, 20, 30); // the capture object takes it
    EXPECT_EQ(a.moves.size(), 1u);
    ASSERT_EQ(box.moves.size(), 1u);

    window->RouteLButtonUp(0, 25, 35);
    ASSERT_EQ(box.releases.size(), 1u);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr); // released by the handler
    // With the capture gone, the same release now goes by hit testing to a, where x is 25 - 10 =
    // 15.
    window->RouteLButtonUp(0, 25, 35);
    ASSERT_EQ(a.releases.size(), 1u);
    EXPECT_EQ(a.releases[0].x, 15);

    box.SetCapture();
    // Ends a capture by sending its holder a release at (0, 0), so the holder's normal release
    // code runs.
    window->EndCapture();
    ASSERT_EQ(box.releases.size(), 2u);
    EXPECT_EQ(box.releases[1].x, 0);
    window->EndCapture(); // nothing captured: nothing happens
    EXPECT_EQ(box.releases.size(), 2u);
}

class MenuBox : public TestParent {
public:
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override {
        at = POINT{x, y};
        builder->AddItem(this, 7, u"Seven", 10, kMenuPlain);
        TestParent::AddContextMenuItems(builder, x, y);
    }
    // Starts outside any valid point, so a call that never came would show.
    POINT at{-1, -1};
};

TEST_F(WndObTest, ContextMenusCollectFromTheTargetAndPassToParentsOnRequest) {
    MenuBox owner;
    owner.SetRect(RECT{100, 100, 200, 200});
    window->AddChild(&owner);
    owner.Open();
    TestBox child;
    child.SetRect(RECT{10, 10, 50, 50});
    child.SetFlags(kVisContextToParent, true);
    owner.AddChild(&child);
    child.Open();
    int shown = 0;
    std::vector<CString> texts;
    // Takes the place of the real popup menu and returns 0, so no command is chosen. It refers to
    // local variables of the test, so TearDown must remove it.
    SetPopupMenuHook([&](HMENU menu, UINT, POINT, HWND) -> UINT {
        ++shown;
        for (const MenuData::Item& item : menu->items)
            texts.push_back(item.text);
        return 0;
    });
    // The last two arguments are the point in the window. It hits the child, whose flag passes the
    // request to the owner, and there it becomes (20, 30).
    window->ShowContextMenu(500, 600, 120, 130);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetContextTarget(), &owner);
    EXPECT_EQ(owner.at.x, 20);
    EXPECT_EQ(owner.at.y, 30);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], CString(u"Seven"));

    // A chain of context-to-parent flags that runs out of parents shows nothing.
    window->SetFlags(kVisContextToParent, true);
    box.SetFlags(kVisContextToParent, true);
    // Hits the box, which passes to the window, which has no parent to pass to.
    window->ShowContextMenu(0, 0, 5, 5);
    EXPECT_EQ(shown, 1);
    // Nothing under the point: nothing happens.
    window->ShowContextMenu(0, 0, 1000, 1000);
    EXPECT_EQ(shown, 1);
}

TEST_F(WndObTest, OnlyObjectsWithTheTooltipFlagAreTools) {
    TestBox tip;
    tip.SetRect(RECT{40, 50, 60, 70});
    window->AddChild(&tip);
    tip.Open();
    TOOLINFOW info{};
    EXPECT_EQ(window->OnToolHitTest(45, 55, &info), -1);
    tip.SetFlags(kVisTooltip, true);
    // The tool id is the object's address as a CVisualOb; the cast comes first because a base
    // class may lie at another address than the whole object.
    EXPECT_EQ(window->OnToolHitTest(45, 55, &info), reinterpret_cast<intptr_t>(static_cast<CVisualOb*>(&tip)));
    EXPECT_EQ(info.uFlags & 0x80008000u, 0x80008000u);
    EXPECT_EQ(info.uId, static_cast<UINT_PTR>(-2));
    // This value makes the tooltip ask for its text later instead of storing it now.
    EXPECT_EQ(info.lpszText, LPSTR_TEXTCALLBACKW);
    EXPECT_TRUE(SameRect(info.rect, RECT{40, 50, 60, 70})) << RectText(info.rect);
    EXPECT_EQ(window->OnToolHitTest(5, 5, &info), -1); // the box below has no flag
}

TEST_F(WndObTest, WithoutAWindowSetRectOnlyStoresTheRectangle) {
    window->SetRect(RECT{3, 4, 50, 60});
    EXPECT_TRUE(SameRect(window->GetRect(), RECT{3, 4, 50, 60}));
    EXPECT_TRUE(SameRect(window->GetClientRect(), RECT{0, 0, 47, 56}));
    EXPECT_EQ(window->GetLiveWnd(), nullptr);
    // Without a window or parent the object counts as the origin, so its own (3, 4) is not added.
    POINT p = window->LocalToScreen(7, 8);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
}

} // namespace
