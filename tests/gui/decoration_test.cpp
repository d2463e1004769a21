// Panel decorations: borders, lines and their hit test, the group box's size
// and its refusal to open without its image.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/cborder.h"
#include "controls/cpanelboxwnd.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Checks the measuring, layout, hit testing and drawing of panel decorations without a window. A
// border's size is worked out from its child outwards, and its rectangle is then handed inwards to
// the child. A line takes its points in the parent's coordinates and, on opening, derives its
// rectangle from them and makes them relative to it. Drawing goes to a memory Surface through a
// CDC, and the tests read single pixels back.
class DecorationTest : public ::testing::Test {
protected:
    void SetUp() override { ResetVisualGlobals(); }
};

TEST_F(DecorationTest, AResizableBorderIsThreePixelsWide) {
    CBorder border(nullptr);
    TestBox child(SIZE{40, 20});
    border.AddChild(&child);
    EXPECT_EQ(border.GetInnerChild(), &child);
    EXPECT_EQ(border.BorderWidth(), 1);
    border.SetFlags(kVisKeepHeight, true);
    // The flag widens the edge from 1 to 3, and the size counts it on both sides: 40 + 6 = 46 and
    // 20 + 6 = 26. The limit passed to the child is reduced by one edge only.
    SIZE size = border.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(size.cx, 46);
    EXPECT_EQ(size.cy, 26);
    EXPECT_EQ(child.lastMax.cx, kMeasureUnlimited - 3); // the width taken off once
    border.SetRect(RECT{0, 0, 46, 26});
    EXPECT_TRUE(SameRect(child.GetRect(), RECT{3, 3, 43, 23})) << RectText(child.GetRect());

    CBorder thin(nullptr);
    TestBox inner(SIZE{10, 10});
    thin.AddChild(&inner);
    SIZE s = thin.CalcSize(100, 100);
    // Without a keep flag the edge is 1 pixel, so 10 + 2 = 12.
    EXPECT_EQ(s.cx, 12);
    // Without an inner child only the edges are measured.
    CBorder empty(nullptr);
    EXPECT_EQ(empty.CalcSize(100, 100).cx, 2);
}

TEST_F(DecorationTest, ABorderFollowsItsChildOnlyWhenAskedTo) {
    CBorder border(nullptr);
    TestBox child(SIZE{10, 10});
    border.AddChild(&child);
    border.SetRect(RECT{5, 5, 17, 17});
    child.SetRect(RECT{1, 1, 31, 21});
    EXPECT_TRUE(SameRect(border.GetRect(), RECT{5, 5, 17, 17}));
    border.SetFlags(kVisFollowsContent, true);
    // The child is now 40 by 20, so with an edge of 1 the border becomes 42 by 22. Its top left
    // corner stays at (5, 5), which puts the far corner at (47, 27).
    child.SetRect(RECT{1, 1, 41, 21});
    EXPECT_TRUE(SameRect(border.GetRect(), RECT{5, 5, 47, 27})) << RectText(border.GetRect());
}

TEST_F(DecorationTest, ABorderDrawsAOnePixelFrameInTwoShades) {
    CBorder border(nullptr);
    border.SetRect(RECT{0, 0, 10, 8});
    Surface surface(10, 8, 32);
    // The fill colour marks pixels that the border did not touch.
    surface.Fill(0x123456);
    CDC dc;
    dc.AttachSurface(&surface);
    border.Draw(&dc);
    EXPECT_EQ(surface.GetPixel(0, 0) & 0xFFFFFF, 0xB4B4B4u); // top and left
    EXPECT_EQ(surface.GetPixel(0, 5) & 0xFFFFFF, 0xB4B4B4u);
    EXPECT_NE(surface.GetPixel(9, 3) & 0xFFFFFF, 0x123456u); // right edge in the shadow colour
    EXPECT_EQ(surface.GetPixel(4, 4) & 0xFFFFFF, 0x123456u); // inside untouched
}

TEST_F(DecorationTest, LineHitTestUsesHalfTheWidthAsTolerance) {
    struct Case {
        int32_t px, py;
        bool hit;
    };
    // A width of 3 gives a tolerance of 1.5, so a distance of 1 hits and 2 misses. The same holds
    // past the two ends: 101 is a hit, 102 is not.
    for (const Case& c : {Case{50, 1, true}, Case{50, -1, true}, Case{50, 2, false}, Case{-2, 0, false},
                          Case{-1, 0, true}, Case{101, 0, true}, Case{102, 0, false}})
        EXPECT_EQ(LineHitTest(0, 0, 100, 0, c.px, c.py, 3), c.hit) << c.px << "," << c.py;
    // A segment whose two ends coincide is never hit.
    EXPECT_FALSE(LineHitTest(5, 5, 5, 5, 5, 5, 3));
    // A zero vector has no direction to measure from, so the distance is NaN, which compares false
    // with any tolerance.
    EXPECT_TRUE(std::isnan(DistanceToLine(Vector2{1, 1}, Vector2{0, 0})));
    // A diagonal: the distance is measured square to the line.
    EXPECT_TRUE(LineHitTest(0, 0, 10, 10, 6, 5, 2));
    EXPECT_FALSE(LineHitTest(0, 0, 10, 10, 7, 4, 2));
    EXPECT_DOUBLE_EQ(VectorLength(VectorDifference(Vector2{3, 4}, Vector2{0, 0})), 5.0);
    EXPECT_DOUBLE_EQ(DotProduct(Vector2{1, 2}, Vector2{3, 4}), 11.0);
}

TEST_F(DecorationTest, ALineFitsItsRectangleToItsPointsOnOpening) {
    TestParent parent;
    auto* line = new MultiLine;
    EXPECT_TRUE(line->HasFlags(kVisOwned));
    EXPECT_EQ(line->GetZOrder(), 0);
    line->SetStartPoint(10, 20);
    line->AddPoint(110, 60);
    parent.AddChild(line);
    line->Open();
    // The rectangle reaches 3 pixels past the points across and 7 down. The points then count from
    // its corner: 10 - 7 = 3 and 20 - 13 = 7.
    EXPECT_TRUE(SameRect(line->GetRect(), RECT{7, 13, 113, 67})) << RectText(line->GetRect());
    ASSERT_EQ(line->Points().size(), 2u);
    EXPECT_EQ(line->Points()[0].x, 3);
    EXPECT_EQ(line->Points()[0].y, 7);
    EXPECT_EQ(line->Points()[1].x, 103);
    EXPECT_EQ(line->Points()[1].y, 47);
    // The hit width is the line width + 2, and only inside the rectangle.
    EXPECT_TRUE(line->ContainsPoint(53, 27));
    EXPECT_FALSE(line->ContainsPoint(53, 40));
    EXPECT_FALSE(line->ContainsPoint(200, 7));
    parent.DeleteChild(line);

    MultiLine empty;
    empty.SetRect(RECT{1, 1, 5, 5});
    empty.FitToPoints(); // no points: nothing
    EXPECT_TRUE(SameRect(empty.GetRect(), RECT{1, 1, 5, 5}));
}

TEST_F(DecorationTest, ALineDrawsFromItsLastPointBackDoubledWhileSelected) {
    MultiLine line;
    line.SetStartPoint(0, 5);
    line.AddPoint(20, 5);
    line.SetColour(RGB(0, 0, 255));
    Surface surface(30, 12, 32);
    CDC dc;
    dc.AttachSurface(&surface);
    line.Draw(&dc);
    // RGB keeps blue in the third byte, while a surface pixel has it in the lowest, so the colour
    // reads back as 0x0000FF.
    EXPECT_EQ(surface.GetPixel(10, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(surface.GetPixel(10, 7) & 0xFFFFFF, 0u);

    MultiLine single;
    single.SetStartPoint(3, 3);
    Surface untouched(10, 10, 32);
    CDC other;
    other.AttachSurface(&untouched);
    // One point makes no segment, so nothing is drawn.
    single.Draw(&other);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(untouched.GetPixel(x, y), 0u);
}

TEST_F(DecorationTest, AGroupBoxMeasuresWithinItsLimitsAndStaysClosedWithoutItsImage) {
    CPanelBoxWnd box;
    EXPECT_EQ(box.GetFlags() & 0xD32u, 0xD32u);
    EXPECT_EQ(box.GetZOrder(), 1);
    SIZE big = box.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(big.cx, 100);
    EXPECT_EQ(big.cy, 60);
    // The lower limit of 16 wins over the space on offer, so the box may ask for more than it was
    // given.
    SIZE small = box.CalcSize(3, 5);
    EXPECT_EQ(small.cx, 16);
    EXPECT_EQ(small.cy, 16);
    EXPECT_EQ(box.GetPin(0), static_cast<IGuiPin*>(&box.text));
    // No skin with a "lines" image: the box does not open and is never hit.
    box.Open();
    EXPECT_FALSE(box.IsOpen());
    box.SetRect(RECT{0, 0, 100, 60});
    // The point lies on the box's left edge, inside the rectangle just set, so the miss does not
    // come from its position.
    EXPECT_FALSE(box.ContainsPoint(1, 30));
}

} // namespace
