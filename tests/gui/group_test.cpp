// Layout groups: measuring, placing, stretching, following children, fixed
// columns, stacks and loose groups.
#include <gtest/gtest.h>

#include <memory>

#include "gui/cgroup.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// The shared globals are reset before each test but not after it, so a test that leaves a pointer
// to a local object in them has to reset them itself.
class GroupTest : public ::testing::Test {
protected:
    void SetUp() override { ResetVisualGlobals(); }
};

// Each column adds 2 to its width and each row 4 to its height, the last one included: a 50 x 20
// child gives 50 + 2 = 52 by 20 + 4 = 24.
TEST_F(GroupTest, SpacingFollowsEveryRowAndColumn) {
    CGroup group;
    TestBox child(SIZE{50, 20});
    group.AddChildAt(&child, 0, 0);
    SIZE size = group.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(size.cx, 52);
    EXPECT_EQ(size.cy, 24);
    EXPECT_TRUE(group.HasFlags(kVisFollowsContent | kVisContextToParent));
}

// The three children share column 0, which becomes 50 wide. Rows are 10 + 4 = 14 apart, hence the
// tops 0, 14 and 28. The centred child gets half the spare width on its left, (50 - 30) / 2 = 10.
TEST_F(GroupTest, ColumnsTakeTheWidestChildAndNarrowChildrenSitLeftOrCentred) {
    CGroup group;
    TestBox narrow(SIZE{30, 10}), wide(SIZE{50, 10}), centred(SIZE{30, 10});
    centred.SetFlags(kVisCentreInCell, true);
    group.AddChildAt(&narrow, 0, 0);
    group.AddChildAt(&wide, 1, 0);
    group.AddChildAt(&centred, 2, 0);
    SIZE size = group.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(group.ColumnWidths()[0], 50);
    group.SetRect(RECT{0, 0, size.cx, size.cy});
    EXPECT_TRUE(SameRect(narrow.GetRect(), RECT{0, 0, 30, 10})) << RectText(narrow.GetRect());
    EXPECT_TRUE(SameRect(wide.GetRect(), RECT{0, 14, 50, 24})) << RectText(wide.GetRect());
    EXPECT_TRUE(SameRect(centred.GetRect(), RECT{10, 28, 40, 38})) << RectText(centred.GetRect());
}

// Rows 0 and 1 and column 0 hold no child and measure 0, but keep their spacing: left is 0 + 2 = 2
// and top is 2 * 4 = 8.
TEST_F(GroupTest, EmptyRowsAndColumnsStillCountTheirSpacing) {
    CGroup group;
    TestBox child(SIZE{20, 10});
    group.AddChildAt(&child, 2, 1);
    SIZE size = group.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    group.SetRect(RECT{0, 0, size.cx, size.cy});
    EXPECT_EQ(child.GetRect().left, 2);
    EXPECT_EQ(child.GetRect().top, 8);
    EXPECT_EQ(group.HighestRow(), 2);
}

TEST_F(GroupTest, GrowingAGroupWidensOnlyItsStretchColumn) {
    CGroup group;
    TestBox fixed(SIZE{30, 10}), stretch(SIZE{20, 10});
    stretch.SetFlags(kVisStretchWidth, true);
    group.AddChildAt(&fixed, 0, 0);
    group.AddChildAt(&stretch, 0, 1);
    SIZE size = group.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(size.cx, 54);
    group.SetRect(RECT{0, 0, size.cx, size.cy});
    // The first SetRect uses the measured 30 + 2 + 20 + 2 = 54; this one is 40 wider. All 40 go to
    // column 1, 20 + 40 = 60, and its child fills it from 32 to 92.
    group.SetRect(RECT{0, 0, size.cx + 40, size.cy});
    EXPECT_EQ(group.ColumnWidths()[1], 60);
    EXPECT_TRUE(SameRect(stretch.GetRect(), RECT{32, 0, 92, 10})) << RectText(stretch.GetRect());
    EXPECT_TRUE(SameRect(fixed.GetRect(), RECT{0, 0, 30, 10}));

    // Without a stretch column the children keep their places.
    CGroup plain;
    TestBox a(SIZE{30, 10});
    plain.AddChildAt(&a, 0, 0);
    SIZE p = plain.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    plain.SetRect(RECT{0, 0, p.cx, p.cy});
    plain.SetRect(RECT{0, 0, p.cx + 40, p.cy});
    EXPECT_TRUE(SameRect(a.GetRect(), RECT{0, 0, 30, 10}));
}

TEST_F(GroupTest, AStretchRowShrinksToTheMaximumHeightButNotBelowItsChildren) {
    CGroup group;
    TestBox top(SIZE{10, 40}), flexible(SIZE{10, 100});
    flexible.SetFlags(kVisStretchHeight, true);
    group.AddChildAt(&top, 0, 0);
    group.AddChildAt(&flexible, 1, 0);
    // The limit covers the spacing too: 40 + 4 + 52 + 4 = 100. The flexible child therefore runs
    // from 44 to 96, with the last row's 4 left under it.
    SIZE size = group.CalcSize(kMeasureUnlimited, 100);
    // Total 148; the stretch row is cut by 48 and its child measures for 52.
    EXPECT_EQ(flexible.lastMax.cy, 52);
    EXPECT_EQ(size.cy, 100);
    group.SetRect(RECT{0, 0, size.cx, size.cy});
    EXPECT_TRUE(SameRect(flexible.GetRect(), RECT{0, 44, 10, 96})) << RectText(flexible.GetRect());
}

TEST_F(GroupTest, FixedColumnsIgnoreTheirChildren) {
    CTableGroup table;
    table.SetColumnWidth(1, 60);
    table.SetColumnWidth(0, 100);
    TestBox wide(SIZE{500, 10});
    wide.SetFlags(kVisStretchWidth, true); // ignored with fixed columns
    // The total is 100 + 2 + 60 + 2 = 164. The child neither widens column 0 nor is cut to it, so
    // it reaches past the column's edge.
    table.AddChildAt(&wide, 0, 0);
    SIZE size = table.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(size.cx, 164);
    table.SetRect(RECT{0, 0, size.cx, size.cy});
    EXPECT_EQ(wide.GetRect().right - wide.GetRect().left, 500);
}

TEST_F(GroupTest, StacksPutEveryChildInANewRow) {
    CGroupStack stack;
    TestBox a(SIZE{10, 10}), b(SIZE{10, 10}), c(SIZE{10, 10});
    stack.AddChild(&a);
    stack.AddChild(&b);
    stack.AddOwnedChild(&c);
    ASSERT_EQ(stack.Cells().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stack.Cells()[i].row, i);
        EXPECT_EQ(stack.Cells()[i].column, 0);
    }
    stack.RemoveChild(&c); // the cell goes with the child
    EXPECT_EQ(stack.Cells().size(), 2u);
}

// A visual object that is also a notifier (as widgets with parameters are).
class NotifyingBox : public TestBox, public Notifier {};

TEST_F(GroupTest, ACellGoesWhenItsChildAnnouncesItsEnd) {
    CGroup group;
    NotifyingBox child;
    TestBox other;
    group.AddChildAt(&child, 0, 0);
    group.AddChildAt(&other, 1, 0);
    child.AddObserver(&group);
    child.Notify(kNotifyGoingAway, nullptr);
    ASSERT_EQ(group.Cells().size(), 1u);
    EXPECT_EQ(group.Cells()[0].child, &other);
    // Locals are destroyed in reverse order, child before group, so the child is taken out while
    // both still exist.
    group.RemoveChild(&child);
}

TEST_F(GroupTest, AGroupFollowsItsChildrensSizes) {
    TestParent parent;
    auto* group = new CGroup;
    parent.AddOwnedChild(group);
    TestBox child(SIZE{20, 10});
    group->AddChildAt(&child, 0, 0);
    SIZE size = group->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    group->SetRect(RECT{5, 5, 5 + size.cx, 5 + size.cy});
    // The wanted size changes first because the group asks the child again during SetRect. The
    // group becomes 40 + 2 = 42 by 30 + 4 = 34 and keeps its corner (5, 5), hence 47 and 39.
    child.want_ = SIZE{40, 30};
    child.SetRect(RECT{0, 0, 40, 30}); // the group measures itself again
    EXPECT_TRUE(SameRect(group->GetRect(), RECT{5, 5, 47, 39})) << RectText(group->GetRect());
    parent.DeleteOwnedChildren();
}

TEST_F(GroupTest, FocusGoesToTheLowestTabIndexOrTheHighestWithShift) {
    CGroup group;
    TestBox a, b, c;
    a.SetTabIndex(3);
    b.SetTabIndex(1);
    c.SetTabIndex(8);
    group.AddChildAt(&a, 0, 0);
    group.AddChildAt(&b, 1, 0);
    group.AddChildAt(&c, 2, 0);
    group.SetFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &b);
    // Shift turns the choice round: b has the lowest index, 1, and c the highest, 8. The order of
    // the rows plays no part.
    SetKeyDown(VK_SHIFT, true);
    group.SetFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &c);
    SetKeyDown(VK_SHIFT, false);
    CGroup empty;
    empty.SetFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &empty);
    // The focus still points at a local object, and the fixture has no TearDown to clear it.
    ResetVisualGlobals();
}

TEST_F(GroupTest, LooseGroupsKeepPositionsAndNormaliseThemByAtMost999) {
    GroupLoose loose;
    TestBox a(SIZE{10, 20}), b(SIZE{30, 5});
    a.SetRect(RECT{1200, 1500, 1210, 1520});
    b.SetRect(RECT{1300, 1600, 1330, 1605});
    loose.AddChild(&a);
    loose.AddChild(&b);
    SIZE size = loose.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(size.cx, 1330);
    EXPECT_EQ(size.cy, 1605);
    // The smallest left and top, 1200 and 1500, are both over 999, so the children move by 999:
    // 1200 becomes 201, 1500 becomes 501. In the second group the smallest values, 12 and 30, are
    // below the cap and drop to 0.
    loose.NormalizeChildPositions();
    EXPECT_EQ(a.GetRect().left, 201);
    EXPECT_EQ(a.GetRect().top, 501);
    EXPECT_EQ(b.GetRect().left, 301);

    GroupLoose small;
    TestBox c(SIZE{8, 8});
    c.SetRect(RECT{12, 30, 14, 32});
    small.AddChild(&c);
    small.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    small.SetRect(RECT{0, 0, 50, 50});
    EXPECT_TRUE(SameRect(c.GetRect(), RECT{12, 30, 20, 38})); // its cached size at its corner
    small.NormalizeChildPositions();
    EXPECT_TRUE(SameRect(c.GetRect(), RECT{0, 0, 8, 8}));
}

TEST_F(GroupTest, GridLinesAreDrawnBetweenRowsAndColumns) {
    CGroup group;
    TestBox a(SIZE{20, 10}), b(SIZE{20, 10});
    group.AddChildAt(&a, 0, 0);
    group.AddChildAt(&b, 1, 1);
    group.SetGridLines(true, true);
    SIZE size = group.CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    group.SetRect(RECT{0, 0, size.cx, size.cy});
    Surface surface(60, 40, 32);
    surface.Fill(0xFFFFFF);
    CDC dc;
    dc.AttachSurface(&surface);
    group.Draw(&dc);
    // Rows 14 high: the first line at -2 + 14 = 12; columns 22 wide: x = -2 + 22 = 20.
    EXPECT_EQ(surface.GetPixel(5, 12) & 0xFFFFFF, 0xC8C8C8u);
    EXPECT_EQ(surface.GetPixel(20, 5) & 0xFFFFFF, 0xC8C8C8u);
    // One pixel above the line is still background, so the line does not fill the 4-pixel gap
    // under the row.
    EXPECT_EQ(surface.GetPixel(5, 11) & 0xFFFFFF, 0xFFFFFFu);
}

} // namespace
