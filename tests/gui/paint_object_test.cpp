// Painted objects: what a move, a close or a selection invalidates, and how an
// invalidation climbs to the window.
#include <gtest/gtest.h>

#include "core/cdocob.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// The box lies at (10, 10) in the parent and the parent at (100, 50) in the window, so box
// coordinates gain (110, 60) on their way up. The records are cleared after the window opens,
// which leaves each test with the invalidations it causes itself.
class PaintObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        window.AddChild(&parent);
        parent.SetRect(RECT{100, 50, 300, 250});
        parent.AddChild(&box);
        box.SetRect(RECT{10, 10, 30, 20});
        window.Open();
        window.invalidated.clear();
        parent.invalidated.clear();
    }
    void TearDown() override { ResetVisualGlobals(); }

    TestWindowObject window;
    TestParent parent;
    TestBox box;
};

TEST_F(PaintObjectTest, SettingTheCurrentRectangleInvalidatesNothing) {
    box.SetRect(RECT{10, 10, 30, 20});
    EXPECT_TRUE(parent.invalidated.empty());
    EXPECT_TRUE(window.invalidated.empty());
}

TEST_F(PaintObjectTest, AMoveInvalidatesOneRectangleCoveringBothPlaces) {
    // The old place spans x 10 to 30 and the new one 20 to 40; they are joined into 10 to 40 and
    // reported once. The window's copy is shifted by the parent's (100, 50).
    box.MoveBy(10, 0);
    ASSERT_EQ(parent.invalidated.size(), 1u);
    EXPECT_TRUE(SameRect(parent.invalidated[0], RECT{10, 10, 40, 20})) << RectText(parent.invalidated[0]);
    // ... which reaches the window in its own coordinates.
    ASSERT_EQ(window.invalidated.size(), 1u);
    EXPECT_TRUE(SameRect(window.invalidated[0], RECT{110, 60, 140, 70})) << RectText(window.invalidated[0]);
    EXPECT_TRUE(SameRect(box.GetLastDrawnRect(), RECT{20, 10, 40, 20}));
}

TEST_F(PaintObjectTest, AClosedObjectStoresItsRectangleAndMovesChildWindowsOnly) {
    TestParent closedParent;
    TestBox inside;
    closedParent.AddChild(&inside);
    parent.AddChild(&closedParent);
    closedParent.SetRect(RECT{0, 0, 10, 10});
    parent.invalidated.clear();
    // closedParent was never opened, so its parent hears nothing, yet the child is told the
    // distance moved: 5 - 0 and 7 - 0.
    closedParent.SetRect(RECT{5, 7, 15, 17});
    EXPECT_TRUE(parent.invalidated.empty());
    EXPECT_TRUE(SameRect(closedParent.GetRect(), RECT{5, 7, 15, 17}));
    ASSERT_EQ(inside.ancestorMoves.size(), 1u);
    EXPECT_EQ(inside.ancestorMoves[0].x, 5);
    EXPECT_EQ(inside.ancestorMoves[0].y, 7);
    // A resize in place tells no child.
    closedParent.SetRect(RECT{5, 7, 25, 27});
    EXPECT_EQ(inside.ancestorMoves.size(), 1u);
}

TEST_F(PaintObjectTest, AClosedAncestorStopsInvalidation) {
    parent.Close();
    window.invalidated.clear();
    box.InvalidateRect(RECT{0, 0, 5, 5});
    EXPECT_TRUE(window.invalidated.empty());
    parent.Open();
    // Opening invalidates by itself, so the record is cleared again to leave the box's own
    // rectangle alone in it.
    window.invalidated.clear();
    box.InvalidateRect(RECT{0, 0, 5, 5});
    ASSERT_EQ(window.invalidated.size(), 1u);
    EXPECT_TRUE(SameRect(window.invalidated[0], RECT{110, 60, 115, 65}));
}

TEST_F(PaintObjectTest, OpenAndCloseRedrawTheLastDrawnRectangle) {
    TestBox fresh;
    fresh.SetRect(RECT{1, 2, 3, 4});
    parent.AddChild(&fresh);
    parent.invalidated.clear();
    // Nothing has been painted yet, so the rectangle set before the object joined its parent
    // serves as the last drawn one.
    fresh.Open();
    ASSERT_EQ(parent.invalidated.size(), 1u);
    EXPECT_TRUE(SameRect(parent.invalidated[0], RECT{1, 2, 3, 4}));
    fresh.Close();
    EXPECT_EQ(parent.invalidated.size(), 2u);
    fresh.Close(); // already closed: nothing more
    EXPECT_EQ(parent.invalidated.size(), 2u);
}

TEST_F(PaintObjectTest, SelectionRedrawsOnlyOnAChange) {
    box.SetSelected(false);
    EXPECT_TRUE(parent.invalidated.empty());
    EXPECT_FALSE(box.HasFlags(kVisSelected));
    box.SetSelected(true);
    EXPECT_EQ(parent.invalidated.size(), 1u);
    EXPECT_TRUE(box.HasFlags(kVisSelected));
}

TEST_F(PaintObjectTest, HighlightNotificationsRedrawOnlyObjectsThatShowThem) {
    box.OnNotify(nullptr, 36, reinterpret_cast<void*>(1));
    EXPECT_TRUE(parent.invalidated.empty()); // no flag 0x400
    box.SetFlags(kVisRedrawOnSelection, true);
    box.OnNotify(nullptr, 36, reinterpret_cast<void*>(1));
    EXPECT_EQ(parent.invalidated.size(), 1u);
    // Code 36 redraws when its value differs from the selected flag, and it does not store the
    // value. The call with 1 therefore left the box unselected, and null now matches that state.
    // Code 9 below does change the flag.
    box.OnNotify(nullptr, 36, nullptr); // same state as before (not selected)
    EXPECT_EQ(parent.invalidated.size(), 1u);
    box.OnNotify(nullptr, 9, reinterpret_cast<void*>(1)); // selection: flag set, redrawn
    EXPECT_TRUE(box.IsSelected());
    // The count is a lower bound: at least one more redraw is required, and further ones are
    // allowed.
    EXPECT_GE(parent.invalidated.size(), 2u);
}

TEST_F(PaintObjectTest, KeysAndCharactersGoThroughTheOverridableHandlers) {
    TestBox listener;
    CVisualOb::DetachedInputState().SetKeyboardListener(&listener);
    // One call must reach both the box's own handler and the registered keyboard listener; the
    // listener does not replace the handler.
    box.KeyDown('Q', 1, 0);
    EXPECT_EQ(box.keys, std::vector<UINT>{'Q'});
    EXPECT_EQ(listener.keys, std::vector<UINT>{'Q'});
    box.Char('z', 1, 0);
    EXPECT_EQ(box.chars, std::vector<UINT>{'z'});
}

} // namespace
