// Grab frames and control groups: the frame's margins and size rules, the
// auto-sizing group's crop, anchor and showing rule.
#include <gtest/gtest.h>

#include <memory>

#include "core/ccontainer.h"
#include "gui/cmyview.h"
#include "gui/control_group.h"
#include "controls/control_group_auto_size.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Checks how size, position, selection and visibility travel between a frame, a group and the
// controls inside. A rectangle set on a frame places its child, while a rectangle set on a child
// makes the frame around it fit again. The simpler tests put local controls into a frame or group
// by hand and mostly take them out again before the end. AutoSizeTest instead builds an owned tree
// of root, view, frame, group and child on the heap, and frees it through the root.
class ControlGroupTest : public ::testing::Test {
protected:
    void SetUp() override { ResetVisualGlobals(); }
    void TearDown() override { ResetVisualGlobals(); }
};

// A document object with a stored panel rectangle.
class StoredRectDocOb : public CDocOb {
public:
    // The index is ignored, so a test sets the one answer through stored.
    WbRect GetRect(int32_t) override { return stored; }
    WbRect stored{};
};

TEST_F(ControlGroupTest, AGrabFrameIsEightPixelsWiderOnEverySide) {
    control_frame_grab frame(nullptr, RECT{10, 10, 60, 30});
    EXPECT_TRUE(SameRect(frame.GetRect(), RECT{2, 2, 68, 38})) << RectText(frame.GetRect());
    EXPECT_EQ(frame.GetFlags() & 0x700u, 0x700u);
    TestBox child(SIZE{50, 20});
    frame.AddChild(&child);
    // Setting the same rectangle again lays the child out in the frame's own coordinates: it
    // starts at the margin of 8 and ends at 8 + 50 = 58 and 8 + 20 = 28.
    frame.SetRect(frame.GetRect());
    EXPECT_TRUE(SameRect(child.GetRect(), RECT{8, 8, 58, 28})) << RectText(child.GetRect());
    EXPECT_FALSE(frame.IsClickable());
}

TEST_F(ControlGroupTest, AClickOnTheFramesMarginPassesThroughToWhatLiesBelow) {
    TestParent panel;
    TestBox below;
    below.SetRect(RECT{0, 0, 100, 100});
    auto* frame = new control_frame_grab(nullptr, RECT{10, 10, 60, 30});
    TestBox control(SIZE{50, 20});
    frame->AddChild(&control);
    frame->SetRect(frame->GetRect());
    panel.AddChild(&below);
    panel.AddOwnedChild(frame);
    // The two overlap, so the frame has to lie on top; otherwise the hit at (20, 20) could go to
    // below instead of the control.
    frame->BringToFront();
    bool hit = false;
    // The frame covers 2 to 68 across, and its control begins at 10, so (5, 5) is inside the frame
    // but on no control.
    EXPECT_EQ(panel.HitTest(5, 5, hit), &below); // the margin
    EXPECT_EQ(panel.HitTest(20, 20, hit), &control);
    // The control is a local of this test, so it leaves the frame before the frame is deleted.
    frame->RemoveChild(&control);
    panel.DeleteChild(frame);
}

TEST_F(ControlGroupTest, AGrabFrameMeasuresItsChildOrTheStoredSizeItMayKeep) {
    StoredRectDocOb module;
    module.stored = WbRect{0, 0, 80, 40};
    control_frame_grab frame(&module, RECT{0, 0, 10, 10});
    TestBox child(SIZE{50, 20});
    frame.AddChild(&child);
    SIZE s = frame.CalcSize(100, 100);
    EXPECT_EQ(s.cx, 66);
    EXPECT_EQ(s.cy, 36);
    // Each flag swaps one measure of the child for the stored one, and the margins are added
    // either way: the width goes from 50 + 16 = 66 to 80 + 16 = 96, while the height stays 20 + 16
    // = 36 until its own flag is set.
    frame.SetFlags(kVisKeepWidth, true);
    s = frame.CalcSize(100, 100);
    EXPECT_EQ(s.cx, 96);
    EXPECT_EQ(s.cy, 36);
    frame.SetFlags(kVisKeepHeight, true);
    EXPECT_EQ(frame.CalcSize(100, 100).cy, 56);
    frame.RemoveChild(&child);
}

TEST_F(ControlGroupTest, AGrabFrameFollowsItsChildAndOnlyGrowsAroundResizableOnes) {
    control_frame_grab frame(nullptr, RECT{10, 10, 60, 30});
    TestBox child(SIZE{50, 20});
    frame.AddChild(&child);
    child.SetRect(RECT{8, 8, 38, 18}); // smaller
    EXPECT_TRUE(SameRect(frame.GetRect(), RECT{2, 2, 48, 28})) << RectText(frame.GetRect());
    child.SetFlags(kVisKeepWidth, true);
    // The child is now 12 wide and 42 high. The height gives 42 + 16 = 58, so the bottom moves to
    // 60; the width would give only 28, but the frame keeps its right edge at 48.
    child.SetRect(RECT{8, 8, 20, 50});
    EXPECT_TRUE(SameRect(frame.GetRect(), RECT{2, 2, 48, 60})) << RectText(frame.GetRect());
    frame.RemoveChild(&child);
}

TEST_F(ControlGroupTest, SelectionPassesFromTheFrameToItsChild) {
    control_frame_grab frame(nullptr, RECT{0, 0, 10, 10});
    TestBox child;
    frame.AddChild(&child);
    frame.SetSelected(true);
    EXPECT_TRUE(child.IsSelected());
    frame.RemoveChild(&child);
}

TEST_F(ControlGroupTest, AControlGroupPrefersTheExtentOfItsChildren) {
    control_group group(nullptr);
    EXPECT_TRUE(group.HasFlags(kVisOwned));
    TestBox a(SIZE{30, 10}), b(SIZE{5, 50});
    a.SetRect(RECT{10, 0, 11, 1});
    b.SetRect(RECT{0, 20, 1, 21});
    group.AddChild(&a);
    group.AddChild(&b);
    // The children's positions count with their preferred sizes, not their present 1 by 1
    // rectangles: a reaches 10 + 30 = 40 across and b reaches 20 + 50 = 70 down.
    SIZE s = group.GetPreferredSize();
    EXPECT_EQ(s.cx, 40);
    EXPECT_EQ(s.cy, 70);
    a.SetTabIndex(2);
    b.SetTabIndex(1);
    // The group hands the focus to the child with the lowest tab index, here b, although a was
    // added first.
    group.SetFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &b);
    group.RemoveChild(&a);
    group.RemoveChild(&b);
}

// A root that answers a chosen view type.
class ViewTypeRoot : public TestParent {
public:
    int32_t GetViewType() override { return viewType; }
    // The group passes the question up to the root, so changing this value changes the view type
    // that the showing rule sees.
    int32_t viewType = 128;
};

// A panel view holding an auto-sizing group in a frame, as the container
// builder makes it.
class AutoSizeTest : public ControlGroupTest {
protected:
    void SetUp() override {
        ControlGroupTest::SetUp();
        view = new CMyView_base(nullptr);
        root.AddOwnedChild(view);
        frame = new control_frame_grab(nullptr, RECT{30, 40, 130, 140});
        view->AddOwnedChild(frame);
        // With both anchor coordinates unset, the first fit has to record the anchor itself.
        group = new control_group_auto_size(nullptr, kAnchorUnset, kAnchorUnset);
        frame->AddOwnedChild(group);
        child = new TestBox(SIZE{66, 36});
        child->SetRect(RECT{100, 50, 166, 86});
        group->AddOwnedChild(child);
    }
    void TearDown() override {
        // The tree goes first, so none of its objects is left when the globals are reset.
        root.DeleteOwnedChildren();
        ControlGroupTest::TearDown();
    }

    ViewTypeRoot root;
    CMyView_base* view = nullptr;
    control_frame_grab* frame = nullptr;
    control_group_auto_size* group = nullptr;
    TestBox* child = nullptr;
};

TEST_F(AutoSizeTest, TheGroupCropsItsChildrenToTheirBoxWithoutTheGrabMargins) {
    EXPECT_TRUE(group->HasFlags(kVisFollowsContent | kVisMouseTransparent));
    EXPECT_EQ(group->GetViewType(), 128);
    // The 8 pixel grab margin is cut from each side of the child's box: the origin is 100 + 8 =
    // 108 and 50 + 8 = 58, the size 66 - 16 = 50 by 36 - 16 = 20.
    SIZE s = group->CalcSize(0, 0);
    EXPECT_EQ(group->GetContentOrigin().x, 108);
    EXPECT_EQ(group->GetContentOrigin().y, 58);
    EXPECT_EQ(s.cx, 50);
    EXPECT_EQ(s.cy, 20);
    // Children are hit at their own coordinates minus the origin; the group
    // itself never is.
    bool hit = false;
    EXPECT_EQ(group->HitTest(0, 0, hit), child);
    // With the origin added, x is 60 + 108 = 168, past the child's right edge at 166.
    EXPECT_EQ(group->HitTest(60, 0, hit), nullptr);
}

TEST_F(AutoSizeTest, PinsRegisterAndTheFourthStaysOutOfTheMap) {
    EXPECT_EQ(group->GetPin(0), static_cast<IGuiPin*>(&group->controlsOnParentOut));
    EXPECT_EQ(group->GetPin(1), static_cast<IGuiPin*>(&group->controlsOnModule));
    EXPECT_EQ(group->GetPin(2), static_cast<IGuiPin*>(&group->controlsOnParentIn));
    EXPECT_EQ(group->GetPin(3), nullptr);
}

TEST_F(AutoSizeTest, TheFirstFitRecordsTheAnchorAndLaterFitsHoldTheGroupThere) {
    // Set before Open so that the group opens shown; with 0 the opening itself would move the
    // child windows by the hidden offset.
    group->controlsOnParentIn.SetDefaultText(u"1");
    root.Open();
    POINT anchor = group->GetAnchor();
    ASSERT_NE(anchor.x, kAnchorUnset);
    RECT frameBefore = frame->GetRect();
    child->ancestorMoves.clear();
    // The content grows to the left by 20: the frame moves left so that the
    // group's origin stays at the anchor, and the child windows are moved back.
    child->SetRect(RECT{80, 50, 166, 86});
    // The content origin falls from 108 to 88 and the frame's left edge falls by the same 20, so
    // the group's point (0, 0) keeps its place in the view.
    POINT p = group->MapPointTo(view, POINT{0, 0});
    EXPECT_EQ(p.x, anchor.x);
    EXPECT_EQ(p.y, anchor.y);
    EXPECT_EQ(frame->GetRect().left, frameBefore.left - 20);
    ASSERT_FALSE(child->ancestorMoves.empty());
    EXPECT_EQ(child->ancestorMoves.back().x, 20);
}

TEST_F(AutoSizeTest, PinTwoHidesAndShowsTheControlsInAPanelView) {
    group->controlsOnParentIn.SetDefaultText(u"1");
    root.Open();
    ASSERT_TRUE(group->IsShown());
    child->ancestorMoves.clear();
    group->controlsOnParentIn.SetDefaultText(u"0");
    EXPECT_FALSE(group->IsShown());
    // Hiding makes a single move by the offset on both axes, and showing makes the opposite one,
    // so the windows return to where they were.
    ASSERT_EQ(child->ancestorMoves.size(), 1u);
    EXPECT_EQ(child->ancestorMoves[0].x, kHiddenOffset);
    EXPECT_EQ(child->ancestorMoves[0].y, kHiddenOffset);
    bool hit = false;
    EXPECT_EQ(group->HitTest(0, 0, hit), nullptr);
    group->controlsOnParentIn.SetDefaultText(u"1");
    EXPECT_TRUE(group->IsShown());
    EXPECT_EQ(child->ancestorMoves.back().x, -kHiddenOffset);
}

TEST_F(AutoSizeTest, AGroupOpenedHiddenMovesItsChildWindowsAway) {
    group->controlsOnParentIn.SetDefaultText(u"0");
    root.Open();
    EXPECT_FALSE(group->IsShown());
    ASSERT_FALSE(child->ancestorMoves.empty());
    EXPECT_EQ(child->ancestorMoves.back().x, kHiddenOffset);
}

TEST_F(AutoSizeTest, TheShowingRuleFollowsTheViewTypeAndAConnectedOutput) {
    group->controlsOnParentIn.SetDefaultText(u"1");
    group->controlsOnModule.SetDefaultText(u"0");
    struct Case {
        int32_t viewType;
        bool shown;
    };
    // Pin 2 is 1 and pin 1 is 0 throughout, so only the view type changes the answer: 128 follows
    // pin 2, 256 follows pin 1, and 512 stays hidden although pin 2 is 1.
    for (const Case& c : {Case{128, true}, Case{256, false}, Case{512, false}}) {
        root.viewType = c.viewType;
        EXPECT_EQ(group->ComputeShown(), c.shown) << c.viewType;
    }
    root.viewType = 256;
    group->controlsOnModule.SetDefaultText(u"1");
    EXPECT_TRUE(group->ComputeShown());
    // With controls attached to pin 0, its value decides on panels.
    root.viewType = 128;
    GuiPinIn<bool> listener;
    // Being connected is enough to make pin 0 decide: its value is still false, so the group hides
    // although pin 2 is 1.
    listener.AttachTo(&group->controlsOnParentOut);
    EXPECT_FALSE(group->ComputeShown());
    group->controlsOnParentOut.SetAndNotifyAll(true);
    EXPECT_TRUE(group->ComputeShown());
}

} // namespace
