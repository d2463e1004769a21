// The visual tree: child order, hit testing, point mapping, focus and tab
// stops, presses and double clicks, drags, notifications and ownership.
#include <gtest/gtest.h>

#include <memory>

#include "core/cdocob.h"
#include "gui/cvisualob.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Checks the tree of visual objects without a real window: each test builds a few objects, calls
// their methods or input handlers directly and reads back child order, rectangles, recorded events
// and shared input state. That state, reached through CVisualOb::DetachedInputState(), holds the
// focus, capture, listener and last press time, and it outlives a single object or test. The
// fixture therefore resets the visual globals on both sides of a test and starts its clock well
// after the stored press. Time moves only when a test adds to the clock member, so double-click
// timing is exact.
class VisualObTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        // Far from any press an earlier test made.
        now = CVisualOb::DetachedInputState().lastPressTime + 100000;
        // The lambda reads the member at each call, so a later change to it takes effect at once.
        // It also holds the fixture's address, which is why TearDown has to replace it before the
        // fixture is destroyed.
        SetInputClock([this] { return now; });
    }
    void TearDown() override {
        SetInputClock({});
        ResetVisualGlobals();
    }

    // Walks the parent through the iterator it creates itself, so the result is the order the tree
    // really uses, front-most child first. The caller owns the returned iterator, hence the
    // unique_ptr.
    std::vector<CVisualOb*> Order(CVisualOb* parent) {
        std::vector<CVisualOb*> order;
        std::unique_ptr<it_visual_ob> it(parent->CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            order.push_back(it->CurrentItem());
        return order;
    }

    DWORD now = 0;
};

// A document object that records the commands and selections it receives.
class RecordingDocOb : public CDocOb {
public:
    // Adds one entry to each vector per call, so equal indexes in commands and viewTypes belong to
    // the same command.
    void OnCommand(int32_t viewType, int32_t id) override {
        commands.push_back(id);
        viewTypes.push_back(viewType);
    }
    // Records the request first, then lets the base class carry it out, so observers still hear of
    // the change.
    void SetSelected(bool selected, bool exclusive) override {
        selections.push_back(selected);
        CDocOb::SetSelected(selected, exclusive);
    }
    std::vector<int32_t> commands;
    std::vector<int32_t> viewTypes;
    std::vector<bool> selections;
};

TEST_F(VisualObTest, ChildrenLieFrontToBackByZOrderAndMoveWithinTheirClass) {
    TestParent parent;
    TestBox a, b, c;
    // The second argument is the z-order. Both 0 and 1 rank below the z-order that a, b and c get
    // by default, so line ends up last although it is added first.
    TestBox line(SIZE{10, 10}, 0);
    TestBox box(SIZE{10, 10}, 1);
    parent.AddChild(&line);
    parent.AddChild(&a);
    parent.AddChild(&box);
    parent.AddChild(&b);
    parent.AddChild(&c);
    // Equal z-orders keep the order of adding: a later one lies behind.
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&a, &b, &c, &box, &line}));
    EXPECT_EQ(c.GetParent(), &parent);

    // Moves c to the head of its equals; the relative order of a and b does not change.
    c.BringToFront();
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&c, &a, &b, &box, &line}));
    c.SendToBack();
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&a, &b, &c, &box, &line}));
    line.BringToFront(); // front-most among the lines only
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&a, &b, &c, &box, &line}));
    a.SendToBack(); // back-most among its equals, still before the lower classes
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&b, &c, &a, &box, &line}));

    // Removal clears the child's parent pointer and leaves the remaining children in their order.
    parent.RemoveChild(&b);
    EXPECT_EQ(b.GetParent(), nullptr);
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&c, &a, &box, &line}));
}

// The iterators work on the caller's own storage: the list iterator on a VisualList, the single
// iterator on one pointer variable. Edits made through them are therefore checked on that storage
// directly.
TEST_F(VisualObTest, IteratorsEditTheirChildSets) {
    TestBox a, b, c;
    VisualList list;
    it_visual_ob_list it(list);
    it.AddTail(&b);
    it.AddHead(&a);
    // The list is now a, b. First and Next put the position on b, so the insertion gives a, b, c.
    it.First();
    it.Next();
    it.InsertAfter(&c); // after b
    EXPECT_EQ(std::vector<CVisualOb*>(list.begin(), list.end()), (std::vector<CVisualOb*>{&a, &b, &c}));
    it.Last();
    EXPECT_EQ(it.CurrentItem(), &c);
    it.Prev();
    EXPECT_EQ(it.RemoveCurrent(), &b);
    EXPECT_EQ(it.CurrentItem(), &c); // moved on to the next one
    // Steps past c, the last item, which leaves the iterator without a position for the two
    // insertions below.
    it.Next();
    it.InsertBefore(&b); // no position: at the head
    it.InsertAfter(&b);  // no position: at the tail
    // b is in the list twice here: insertion does not look for duplicates.
    EXPECT_EQ(std::vector<CVisualOb*>(list.begin(), list.end()), (std::vector<CVisualOb*>{&b, &a, &c, &b}));
    EXPECT_FALSE(it.Find(nullptr));

    CVisualOb* child = nullptr;
    // Bound to the pointer variable by reference: adding a child fills it and removing the child
    // sets it back to null.
    it_visual_ob_single single(child);
    single.First();
    EXPECT_TRUE(single.IsDone());
    single.AddTail(&a);
    single.First();
    EXPECT_EQ(single.CurrentItem(), &a);
    single.Next();
    EXPECT_TRUE(single.IsDone());
    // The one slot is already taken by a, so the insertion changes nothing.
    single.InsertBefore(&b);
    EXPECT_EQ(child, &a);
    EXPECT_FALSE(single.Find(&b));
    EXPECT_TRUE(single.Find(&a));
    EXPECT_EQ(single.RemoveCurrent(), &a);
    EXPECT_EQ(child, nullptr);

    // An iterator for objects without children: adding is accepted but stores nothing, so the walk
    // is done at once.
    it_visual_ob_list_empty empty;
    empty.AddTail(&a);
    empty.First();
    EXPECT_TRUE(empty.IsDone());
    EXPECT_EQ(empty.CurrentItem(), nullptr);
    EXPECT_FALSE(empty.Find(&a));
    // The base object walks nothing and so adds nothing, but adopts the child.
    TestBox lone;
    lone.AddChild(&a);
    EXPECT_EQ(a.GetParent(), &lone);
    EXPECT_TRUE(Order(&lone).empty());
}

// Rectangles are relative to the parent, and the deepest object under the point wins. None of
// these objects is opened, so being hit does not depend on being open.
TEST_F(VisualObTest, HitTestingExcludesRightAndBottomEdgesAndSkipsTransparentObjects) {
    TestParent parent;
    parent.SetRect(RECT{0, 0, 200, 200});
    TestParent group;
    group.SetRect(RECT{10, 10, 110, 60});
    TestBox inner;
    inner.SetRect(RECT{5, 5, 25, 15});
    group.AddChild(&inner);
    parent.AddChild(&group);
    TestBox closed;
    closed.SetRect(RECT{150, 150, 160, 160});
    parent.AddChild(&closed);

    struct Case {
        int32_t x, y;
        CVisualOb* expected;
        bool hit;
    };
    // The inner box covers x 15 to 34 and y 15 to 24 in parent coordinates, since the group adds
    // its origin of 10. So (34, 24) is its last pixel, while x = 35 or y = 25 already falls to the
    // group. In the same way x = 110 is past the group, and x = 200 is past the parent itself,
    // which gives null and no hit.
    for (const Case& c : {Case{16, 16, &inner, true}, Case{34, 24, &inner, true}, Case{35, 20, &group, true},
                          Case{20, 25, &group, true}, Case{110, 20, &parent, true}, Case{155, 155, &closed, true},
                          Case{200, 10, nullptr, false}}) {
        bool hit = false;
        EXPECT_EQ(parent.HitTest(c.x, c.y, hit), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
    }

    // The flag takes only the group itself out of the search: a point on its bare area falls
    // through to the parent.
    group.SetFlags(kVisMouseTransparent, true);
    bool hit = false;
    EXPECT_EQ(parent.HitTest(16, 16, hit), &inner); // its children still hit
    EXPECT_EQ(parent.HitTest(50, 40, hit), &parent);
}

TEST_F(VisualObTest, PointsMapBetweenObjectsThroughTheirOrigins) {
    TestParent root;
    TestParent a;
    a.SetRect(RECT{10, 20, 100, 100});
    TestBox b;
    b.SetRect(RECT{5, 7, 20, 20});
    TestBox c;
    c.SetRect(RECT{50, 60, 70, 70});
    root.AddChild(&a);
    a.AddChild(&b);
    root.AddChild(&c);
    // The origins add up along the parents: x is 10 + 5 + 1 = 16 and y is 20 + 7 + 2 = 29.
    POINT screen = b.LocalToScreen(1, 2);
    EXPECT_EQ(screen.x, 16);
    EXPECT_EQ(screen.y, 29);
    // Goes up to the common root and down into c by subtracting its origin, giving (-34, -31).
    // Points outside the target are not clamped, so negative results are valid.
    POINT p = b.MapPointTo(&c, POINT{1, 2});
    EXPECT_EQ(p.x, 16 - 50);
    EXPECT_EQ(p.y, 29 - 60);
}

TEST_F(VisualObTest, PressesGiveTheFocusToTheNearestObjectThatTakesIt) {
    TestParent root;
    TestParent group;
    group.SetFlags(kVisTakesFocus, true);
    TestBox leaf;
    root.AddChild(&group);
    group.AddChild(&leaf);

    // The leaf does not take the focus itself, so the wish climbs to the group, the first ancestor
    // with the flag.
    leaf.LButtonDown(0, 1, 1);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &group);
    // Moves well past the 200 ms double-click limit, so that the next press counts as a single
    // one.
    now += 1000;
    leaf.SetFlags(kVisTakesFocus, true);
    leaf.LButtonDown(0, 1, 1);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &leaf);
    now += 1000;
    TestBox other;
    root.AddChild(&other);
    other.LButtonDown(0, 1, 1);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &root); // the root takes an open wish
}

TEST_F(VisualObTest, APressWithin200MsOfTheLastSinglePressIsADoubleClick) {
    TestParent root;
    TestBox first, second;
    root.AddChild(&first);
    root.AddChild(&second);
    first.LButtonDown(0, 1, 1);
    const DWORD single = CVisualOb::DetachedInputState().lastPressTime;
    EXPECT_EQ(single, now);
    // One millisecond inside the limit, which is a strict comparison: 199 is a double click, 200
    // is not.
    now += 199;
    second.LButtonDown(0, 2, 2); // on another object: still a double click
    EXPECT_EQ(second.doubleClicks.size(), 1u);
    // The double click is recorded in addition to the press, not instead of it.
    EXPECT_TRUE(second.presses.size() == 1u);
    EXPECT_EQ(CVisualOb::DetachedInputState().lastPressTime, single); // a double click's time is not stored
    // Measured from the stored single press, 349 ms on is a new single press.
    now += 150;
    second.LButtonDown(0, 3, 3);
    EXPECT_EQ(second.doubleClicks.size(), 1u);
    EXPECT_EQ(CVisualOb::DetachedInputState().lastPressTime, now);
    now += 200; // exactly 200: not less than the last press + 200
    first.LButtonDown(0, 0, 0);
    EXPECT_EQ(first.doubleClicks.size(), 0u);
}

// A drag moves the reference point, the middle of the top edge, by the given distance and then
// rounds it down to a grid line. The rectangle follows by the same amount and keeps its size.
TEST_F(VisualObTest, DragsSnapTheMiddleOfTheTopEdgeDownToTheParentsGrid) {
    TestParent parent;
    parent.grid = 10;
    TestBox box;
    box.SetRect(RECT{0, 0, 20, 10}); // reference point (10, 0)
    parent.AddChild(&box);
    struct Case {
        int32_t dx;
        int32_t expectedReference;
    };
    // Rounding goes towards minus infinity, not towards zero: with -13 the point goes from 10 to
    // -3 and snaps to -10. With -3 it reaches 7 and snaps to 0. With 7 it reaches 17 and snaps
    // back to 10, so the box stays and the moved flag must stay false.
    for (const Case& c : {Case{-13, -10}, Case{-3, 0}, Case{7, 10}, Case{-30, -20}}) {
        box.SetRect(RECT{0, 0, 20, 10});
        // The flag is shared and a drag that changes nothing does not clear it, so each case
        // starts from false.
        CVisualOb::DetachedInputState().movedSincePress = false;
        box.DragBy(c.dx, 0);
        RECT r = box.GetRect();
        EXPECT_EQ((r.left + r.right) / 2, c.expectedReference) << c.dx;
        EXPECT_EQ(CVisualOb::DetachedInputState().movedSincePress, c.expectedReference != 10) << c.dx;
    }

    // A captured move drags the selected children that follow drags.
    box.SetRect(RECT{0, 0, 20, 10});
    TestBox follower, still;
    follower.SetRect(RECT{40, 40, 60, 50});
    still.SetRect(RECT{80, 80, 100, 90});
    parent.AddChild(&follower);
    parent.AddChild(&still);
    for (CVisualOb* o :
         {static_cast<CVisualOb*>(&box), static_cast<CVisualOb*>(&follower), static_cast<CVisualOb*>(&still)})
        o->SetFlags(kVisSelected, true);
    box.SetFlags(kVisFollowsDrag, true);
    follower.SetFlags(kVisFollowsDrag, true);
    // The drag distance is measured from this stored point: 25 - 5 = 20. The uncaptured move must
    // leave it alone, or the captured move after it would see a distance of 0.
    CVisualOb::DetachedInputState().lastMousePoint = POINT{5, 5};
    box.MouseMove(0, 25, 5); // not captured: nothing
    EXPECT_EQ(box.GetRect().left, 0);
    box.SetCapture();
    // The follower's reference point goes from 50 to 70, which is on the grid, so its left edge
    // moves from 40 to 60. The third box is selected too but lacks the follow flag and stays.
    box.MouseMove(0, 25, 5);
    EXPECT_EQ(box.GetRect().left, 20);
    EXPECT_EQ(follower.GetRect().left, 60);
    EXPECT_EQ(still.GetRect().left, 80);
    // The release handler of the object gives up the capture.
    box.LButtonUp(0, 0, 0);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr);
}

TEST_F(VisualObTest, SelectedChildrenAreKeptEightPixelsInsideAndDropOnTheObjectBelow) {
    TestParent parent;
    parent.SetRect(RECT{0, 0, 100, 100});
    TestBox far, target;
    far.SetRect(RECT{150, -50, 170, -40});
    target.SetRect(RECT{10, 10, 30, 30});
    parent.AddChild(&far);
    parent.AddChild(&target);
    far.SetFlags(kVisSelected, true);
    // Pulls the selected child back into view before the drop: left goes from 150 to 100 - 8 = 92,
    // and bottom from -40 to 8. The object under (15, 15) then receives the drop, with the parent
    // as its source.
    parent.DropSelectionAt(15, 15);
    RECT r = far.GetRect();
    EXPECT_EQ(r.left, 92);  // moved left by 150 - 92
    EXPECT_EQ(r.bottom, 8); // moved down until 8 pixels show
    EXPECT_EQ(target.dropSource, &parent);
}

TEST_F(VisualObTest, TabStopsMoveAmongSiblingsAndWrapAround) {
    TestParent parent;
    // The last box gets no tab index and is never chosen as a stop below.
    TestBox a, b, c, none;
    a.SetTabIndex(2);
    b.SetTabIndex(5);
    c.SetTabIndex(9);
    for (TestBox* box : {&a, &b, &c, &none})
        parent.AddChild(box);

    // The search starts from the object it is called on, not from the one that has the focus: the
    // next call starts at c while b holds it.
    a.NextTabStop(true);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &b);
    c.NextTabStop(true); // the highest wraps to the lowest
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &a);
    a.NextTabStop(false); // backwards from the lowest wraps to the highest
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &c);

    // Tab with Shift held moves backwards, Enter and Tab forwards.
    b.SetFocus();
    b.Char(VK_TAB, 1, 0);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &c);
    // Char receives the same arguments with and without Shift, so the direction comes from the key
    // state, which stays down until it is switched off below.
    SetKeyDown(VK_SHIFT, true);
    c.Char(VK_TAB, 1, 0);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &b);
    SetKeyDown(VK_SHIFT, false);
    b.Char(VK_RETURN, 1, 0);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &c);
    // An ordinary character does not move the focus.
    c.Char('x', 1, 0);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &c);

    // A parent with a tab index continues the search one level up.
    TestParent outer;
    TestParent inner;
    TestBox next;
    inner.SetTabIndex(1);
    next.SetTabIndex(4);
    outer.AddChild(&inner);
    outer.AddChild(&next);
    TestBox only;
    only.SetTabIndex(0);
    inner.AddChild(&only);
    only.SetFocus();
    // The search goes on from the inner parent's own index 1 among its siblings and finds 4.
    only.NextTabStop(true); // its only sibling is itself: the parent goes on
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), &next);
}

TEST_F(VisualObTest, KeysReachTheKeyboardListenerUnlessItIsTheObjectItself) {
    TestBox listener, other;
    CVisualOb::DetachedInputState().SetKeyboardListener(&listener);
    // The object that gets the key passes it on to the listener as well.
    other.KeyDown('A', 1, 0);
    EXPECT_EQ(listener.keys, std::vector<UINT>{'A'});
    listener.KeyDown('B', 1, 0);
    EXPECT_EQ(listener.keys, std::vector<UINT>({'A', 'B'})); // its own key, heard once
}

TEST_F(VisualObTest, DeletingTheFocusCaptureOrListenerObjectClearsTheSharedPointers) {
    auto box = std::make_unique<TestBox>();
    box->SetFocus();
    box->SetCapture();
    CVisualOb::DetachedInputState().SetKeyboardListener(box.get());
    CVisualOb::DetachedInputState().SetContextTarget(box.get());
    // The shared state holds plain pointers, so the destructor has to clear every one that names
    // the dying object; otherwise the next input event would use freed memory.
    box.reset();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), nullptr);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetKeyboardListener(), nullptr);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetContextTarget(), nullptr);
}

TEST_F(VisualObTest, ADocumentObjectsEndDeletesItsVisualThroughTheParent) {
    TestParent parent;
    auto module = std::make_unique<RecordingDocOb>();
    // Allocated with plain new because AddOwnedChild hands it to the parent. It must not be used
    // after the document object has ended.
    auto* visual = new TestBox;
    visual->SetDocOb(module.get());
    // SetDocOb only stores the link; the visual hears notifications once it is added as an
    // observer, so both calls are needed.
    module->AddObserver(visual);
    parent.AddOwnedChild(visual);
    auto orphan = std::make_unique<TestBox>();
    orphan->SetDocOb(module.get());
    module->AddObserver(orphan.get());

    module.reset(); // code 8 to both
    EXPECT_TRUE(parent.children.empty());
    EXPECT_EQ(orphan->GetDocOb(), nullptr); // alive, no longer observing
}

TEST_F(VisualObTest, SelectionReachesTheDocumentObjectOnlyOnAChange) {
    RecordingDocOb module;
    TestBox box;
    box.SetDocOb(&module);
    module.AddObserver(&box);
    box.SetSelected(true);
    // Already selected, so nothing is passed on and the list keeps its one entry.
    box.SetSelected(true);
    EXPECT_EQ(module.selections, std::vector<bool>{true});
    EXPECT_TRUE(box.IsSelected());
    module.SetSelected(false, false); // code 9 back to the visual
    EXPECT_FALSE(box.IsSelected());
}

TEST_F(VisualObTest, RaiseAndLowerNotificationsMoveTheVisualsOfOneDocumentObject) {
    RecordingDocOb module;
    TestParent parent;
    TestBox a, b, mine1, mine2;
    for (TestBox* box : {&a, &mine1, &b, &mine2}) {
        parent.AddChild(box);
        box->Open();
    }
    mine1.SetDocOb(&module);
    mine2.SetDocOb(&module);
    // The third argument names the document object whose visuals are to move. Each one goes to the
    // front in turn, so the pair ends up reversed: mine2 before mine1. Code 55 sends them to the
    // back and reverses them again.
    parent.OnNotify(nullptr, 51, &module);
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&mine2, &mine1, &a, &b}));
    parent.OnNotify(nullptr, 55, &module);
    EXPECT_EQ(Order(&parent), (std::vector<CVisualOb*>{&a, &b, &mine1, &mine2}));
}

TEST_F(VisualObTest, ContextCommandsGoToTheDocumentObjectOutsideTheTreeRange) {
    // A panel view (type 128) at the root.
    struct PanelParent : TestParent {
        int32_t GetViewType() override { return 128; }
    };
    RecordingDocOb module;
    PanelParent parent;
    TestBox box;
    box.SetRect(RECT{10, 20, 30, 40});
    parent.AddChild(&box);
    box.SetDocOb(&module);
    // Ids from 35300 to 38300 inclusive belong to the tree. These lie just below, just above and
    // well above that range, so they go to the document object.
    for (int32_t id : {35299, 38301, 41301})
        box.OnContextMenuCommand(id, 1, 1);
    EXPECT_EQ(module.commands, (std::vector<int32_t>{35299, 38301, 41301}));
    // Each with the type of the view the object is shown in.
    EXPECT_EQ(module.viewTypes, std::vector<int32_t>(3, 128));
    // Both ends of the range go to the parent. The point (1, 2) gains the box's origin (10, 20).
    for (int32_t id : {35300, 38300})
        box.OnContextMenuCommand(id, 1, 2);
    ASSERT_EQ(parent.commands.size(), 2u);
    EXPECT_EQ(parent.commands[0].id, 35300);
    EXPECT_EQ(parent.commands[0].x, 11); // mapped into the parent
    EXPECT_EQ(parent.commands[0].y, 22);
}

TEST_F(VisualObTest, OwnedChildrenGoWithTheirParentOthersStay) {
    TestParent parent;
    auto* owned = new TestParent;
    auto* grandchild = new TestBox;
    owned->AddOwnedChild(grandchild);
    TestBox kept;
    parent.AddOwnedChild(owned);
    parent.AddChild(&kept);
    // Opening reaches all levels, here down to the grandchild.
    parent.Open();
    EXPECT_TRUE(grandchild->IsOpen());
    // The pointer to the owned child dangles from here on. The other child stays in the tree and
    // stays open.
    parent.DeleteOwnedChildren();
    EXPECT_EQ(Order(&parent), std::vector<CVisualOb*>{&kept});
    EXPECT_TRUE(kept.IsOpen());
    parent.Close();
    EXPECT_FALSE(kept.IsOpen());
}

TEST_F(VisualObTest, SizesFollowChildrenAndClampToLimits) {
    TestParent parent;
    parent.SetFlags(kVisFollowsContent, true);
    parent.SetRect(RECT{5, 5, 10, 10});
    TestBox child;
    parent.AddChild(&child);
    // Resizing the child makes the parent grow to 40 by 30 while its top left corner stays at (5,
    // 5).
    child.SetRect(RECT{0, 0, 40, 30});
    EXPECT_TRUE(SameRect(parent.GetRect(), RECT{5, 5, 45, 35})) << RectText(parent.GetRect());

    TestBox box;
    // The wanted size is followed by the upper and then the lower limits: 500 is cut to 100 and 2
    // is raised to 10. The result is also stored as the box's own size.
    SIZE s = box.ClampSize(500, 2, 100, 100, 10, 10);
    EXPECT_EQ(s.cx, 100);
    EXPECT_EQ(s.cy, 10);
    EXPECT_EQ(box.GetSize().cx, 100);

    TestBox far;
    far.SetRect(RECT{100, 50, 120, 90});
    parent.AddChild(&far);
    // The extent is the furthest right and bottom edge measured from the parent's origin, not a
    // sum of sizes: far is only 20 wide but reaches 120.
    SIZE extent = parent.GetChildrenExtent();
    EXPECT_EQ(extent.cx, 120);
    EXPECT_EQ(extent.cy, 90);
}

} // namespace
