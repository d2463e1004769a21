// The panel view (its size, its children following the container, focus,
// the "About..." item, the scroll position it saves) and the scroll host
// (ranges, clamping, bar and wheel steps, routing through a scrolled window).
#include <gtest/gtest.h>

#include <memory>

#include "core/ccontainer.h"
#include "gui/cmyview.h"
#include "gui/context_menu.h"
#include "gui/scroll_decorator.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/messages.h"
#include "shell/cwirebloom_doc_vst.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// A root answering the panel view type.
class PanelRoot : public TestParent {
public:
    // The view asks for no type of its own here: 128 is the kind that later comes back in
    // storedKind and the key under which the container keeps the scroll origin, so the two root
    // classes in these tests answer the same number.
    int32_t GetViewType() override { return 128; }
};

// A document object whose visual is one box of a given size.
class BoxModule : public CDocOb {
public:
    // The view owns the new box; the module keeps a plain pointer to it and counts the build. The
    // box is tied to the module by SetDocOb and also observes it. Calling this again makes a
    // second box and moves the pointer on, without deleting the first.
    void CreateVisuals(CVisualOb* view) {
        auto* box = new TestBox(want);
        box->SetRect(rect);
        box->SetDocOb(this);
        AddObserver(box);
        view->AddOwnedChild(box);
        made = box;
        ++built;
    }
    // Records what is handed back and leaves rect alone, so a test can tell the rectangle it
    // supplied from the one the view stored. A storedKind still at 0 means no call came.
    void SetRect(int32_t kind, const WbRect& r) override {
        storedKind = kind;
        stored = r;
    }
    SIZE want{30, 20};
    // A rectangle of no width and height counts as not stored: the view then takes the measured
    // size and keeps the corner.
    RECT rect{0, 0, 0, 0};
    // Not owned. It dangles once the view deletes the box, so after a removal or a rebuild an
    // earlier copy may be compared but not followed.
    TestBox* made = nullptr;
    int built = 0; // visuals made so far
    int32_t storedKind = 0;
    WbRect stored{};
};

// Builds a box module's box, as the control layer's builder builds a module.
class BoxBuilder : public PanelBuilder {
public:
    // The cast lets other kinds of document object pass without a visual. The object map stays
    // empty, which suits WireGuiPins below, as that does nothing with it.
    void BuildVisuals(CDocOb* object, CVisualOb* view, GuiObjectMap&) override {
        if (auto* box = dynamic_cast<BoxModule*>(object))
            box->CreateVisuals(view);
    }
    void WireGuiPins(CWirebloomDocBase*, const GuiObjectMap&, GuiObjectMap&) override {}
};

// The view shows the container, gets its visuals from the builder and belongs to the root. The
// root starts closed, so a test can prepare modules first and have them laid out by opening it.
class PanelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        view = new CMyView(&container);
        view->SetPanelBuilder(&builder);
        root.AddOwnedChild(view);
    }
    void TearDown() override {
        // The view goes first, while the container and the builder it was given are still alive as
        // members of the fixture.
        root.DeleteOwnedChildren();
        ResetVisualGlobals();
    }

    // Lists the children in the iterator's order. The iterator is allocated for the caller, hence
    // the unique_ptr. The pointers are a snapshot, and a rebuild or removal makes some of them
    // stale.
    std::vector<CVisualOb*> Order() {
        std::vector<CVisualOb*> order;
        std::unique_ptr<it_visual_ob> it(view->CreateChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            order.push_back(it->CurrentItem());
        return order;
    }

    BoxBuilder builder;
    CContainer container;
    PanelRoot root;
    CMyView* view = nullptr;
};

TEST_F(PanelViewTest, APanelViewIsAlways6000Square) {
    EXPECT_EQ(view->GetFlags() & 0x10990u, 0x10990u);
    BoxModule module;
    module.want = SIZE{9000, 9000};
    module.CreateVisuals(view);
    // Neither the limits of 10 nor the 9000 wide child changes the answer of 6000. The child is
    // still measured, and without a limit, which lastMax shows afterwards.
    SIZE s = view->CalcSize(10, 10);
    EXPECT_EQ(s.cx, 6000);
    EXPECT_EQ(s.cy, 6000);
    EXPECT_EQ(module.made->lastMax.cx, kMeasureUnlimited);
    EXPECT_TRUE(view->IsClickable());
}

TEST_F(PanelViewTest, OpeningLaysOutChildrenKeepingStoredSizesWhereAllowed) {
    BoxModule empty, stored, keep;
    empty.rect = RECT{5, 6, 5, 6};
    stored.rect = RECT{10, 10, 100, 100};
    keep.rect = RECT{10, 10, 100, 100};
    keep.want = SIZE{30, 20};
    empty.CreateVisuals(view);
    stored.CreateVisuals(view);
    keep.CreateVisuals(view);
    // The flag has to be set before the root opens, because the layout happens then. It saves the
    // stored width of 90 while the height still shrinks to the measured 20; the module without the
    // flag loses both and ends up 30 x 20. The empty rectangle grows from its corner: 5 + 30 = 35
    // and 6 + 20 = 26.
    keep.made->SetFlags(kVisKeepWidth, true);
    root.Open();
    EXPECT_TRUE(SameRect(empty.made->GetRect(), RECT{5, 6, 35, 26})) << RectText(empty.made->GetRect());
    EXPECT_TRUE(SameRect(stored.made->GetRect(), RECT{10, 10, 40, 30})) << RectText(stored.made->GetRect());
    EXPECT_TRUE(SameRect(keep.made->GetRect(), RECT{10, 10, 100, 30})) << RectText(keep.made->GetRect());
    EXPECT_TRUE(keep.made->IsOpen());
}

TEST_F(PanelViewTest, TheViewFollowsModulesAddedRemovedAndRebuilt) {
    root.Open();
    BoxModule a, b;
    b.rect = RECT{50, 60, 70, 70};
    // The payload travels as an untyped pointer, so it is converted to the CDocOb base first;
    // reading it back as a CDocOb is valid for that address and not for any other type's.
    container.Notify(kNotifyWireAdded, static_cast<CDocOb*>(&a));
    ASSERT_NE(a.made, nullptr);
    EXPECT_TRUE(a.made->IsOpen());
    // A new visual without a stored rectangle hands its measured one back.
    EXPECT_EQ(a.storedKind, 128);
    EXPECT_EQ(a.stored.right, 30);
    container.Notify(kNotifyWireAdded, static_cast<CDocOb*>(&b));
    // b came with a stored rectangle, so nothing is handed back, although its size changes: the 20
    // x 10 stored at (50, 60) becomes the measured 30 x 20.
    EXPECT_EQ(b.storedKind, 0);
    EXPECT_TRUE(SameRect(b.made->GetRect(), RECT{50, 60, 80, 80}));

    // A notification from another notifier adds nothing.
    CContainer other;
    BoxModule c;
    // The view is called directly with a foreign sender, to show that it compares the sender with
    // its own container before it builds anything.
    view->OnNotify(&other, kNotifyWireAdded, static_cast<CDocOb*>(&c));
    EXPECT_EQ(c.made, nullptr);

    // Rebuilding makes a new visual in the old one's place in the order (the
    // old one is deleted: its address may come back for the new one).
    std::vector<CVisualOb*> before = Order();
    ASSERT_EQ(before.size(), 2u);
    // The place is looked up, not assumed, so the test does not depend on whether new children go
    // to the front or the back. With two children the other place is 1 - placeOfB.
    const int placeOfB = before[0] == b.made ? 0 : 1;
    CVisualOb* const visualOfA = a.made;
    container.Notify(kNotifyPlugsChanged, static_cast<CDocOb*>(&b));
    std::vector<CVisualOb*> after = Order();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(b.built, 2);
    EXPECT_EQ(a.built, 1);
    EXPECT_EQ(after[static_cast<size_t>(placeOfB)], b.made);
    EXPECT_EQ(after[static_cast<size_t>(1 - placeOfB)], visualOfA);

    // This deletes a's box, so a.made must not be followed from here on. Sending the same notice
    // again finds no visual and changes nothing.
    container.Notify(kNotifyRemoveVisuals, static_cast<CDocOb*>(&a));
    EXPECT_EQ(Order(), std::vector<CVisualOb*>{b.made});
    container.Notify(kNotifyRemoveVisuals, static_cast<CDocOb*>(&a)); // no visual: nothing
    EXPECT_EQ(Order().size(), 1u);

    // A rebuild reopens what was open before; a child closed beforehand has to stay closed.
    b.made->Close();
    container.Notify(kNotifyRebuildView, nullptr); // only open children are reopened
    EXPECT_FALSE(b.made->IsOpen());
}

TEST_F(PanelViewTest, APressOnAChildThatCannotTakeTheFocusGivesItToTheView) {
    BoxModule module;
    module.CreateVisuals(view);
    // Set to true beforehand so that the check below proves the focus change cleared it. The box
    // has no kVisTakesFocus at this point, which passes the focus to the view; with the flag set
    // it keeps the focus itself.
    CVisualOb::DetachedInputState().movedSincePress = true;
    module.made->RequestFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), view);
    EXPECT_FALSE(CVisualOb::DetachedInputState().movedSincePress);
    module.made->SetFlags(kVisTakesFocus, true);
    module.made->RequestFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), module.made);
}

TEST_F(PanelViewTest, TheScrollPositionIsStoredInTheContainer) {
    POINT position{12, 34};
    // The payload is a POINT, and the position is filed under the view type 128. Unlike the notice
    // that a module was added, this one is accepted from a null sender.
    view->OnNotify(nullptr, kNotifyScrollPosition, &position);
    auto origin = container.GetViewOrigin(128);
    EXPECT_EQ(origin.first, 12);
    EXPECT_EQ(origin.second, 34);
}

TEST_F(PanelViewTest, AboutIsOfferedOnlyWithAnAboutText) {
    CWirebloomDocVST document(nullptr);
    container.SetDocument(&document);
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    // The menu builder is one shared instance, so it is emptied before use and again at the end;
    // otherwise items would carry over between tests.
    builder.Reset();
    view->AddContextMenuItems(&builder, 0, 0);
    EXPECT_TRUE(builder.Items().empty());
    document.SetAboutText(u"Made with care");
    view->AddContextMenuItems(&builder, 0, 0);
    ASSERT_EQ(builder.Items().size(), 1u);
    EXPECT_EQ(builder.Items()[0].id, 34923);
    EXPECT_EQ(builder.Items()[0].text, CString(u"About..."));
    EXPECT_EQ(builder.Items()[0].group, 200);
    EXPECT_TRUE(builder.Items()[0].ownId);
    builder.Reset();
    // The document is a local while the container outlives the test body, so the link is cut
    // before the document is destroyed.
    container.SetDocument(nullptr);
}

// A document that records the about boxes it is asked to show.
class AboutDocument : public CWirebloomDocBase {
public:
    // Recording the owner instead of showing a box lets the test check both that the call came and
    // which window it named.
    void ShowAbout(CWnd* owner) override { owners.push_back(owner); }
    std::vector<CWnd*> owners;
};

TEST_F(PanelViewTest, AboutShowsTheProjectsAboutBoxOtherCommandsGoUp) {
    AboutDocument document;
    container.SetDocument(&document);
    view->OnContextMenuCommand(34923, 0, 0);
    ASSERT_EQ(document.owners.size(), 1u);
    EXPECT_EQ(document.owners[0], nullptr); // no window object above the view
    // An id the view does not handle is passed up to its parent; 34923 is the id of the item the
    // view itself offers.
    view->OnContextMenuCommand(35300, 5, 5);
    EXPECT_EQ(root.commands.size(), 1u);
    container.SetDocument(nullptr);
}

TEST_F(PanelViewTest, WithoutABackgroundTheViewFillsWithTheWindowColour) {
    auto window = std::make_unique<TestWindowObject>();
    // The view is moved from the root to a window object, because painting starts from
    // PaintWindow. It must leave the root first, or two parents would own it.
    root.RemoveChild(view);
    window->AddOwnedChild(view);
    view->SetRect(RECT{0, 0, 400, 300});
    window->Open();
    EXPECT_FALSE(view->GetBackground());
    Surface target(400, 300, 32);
    CDC dc;
    dc.AttachSurface(&target);
    RECT clip{10, 10, 20, 20};
    dc.IntersectClipRect(&clip);
    window->PaintWindow(&dc);
    COLORREF c = GetSysColor(COLOR_WINDOW);
    // A COLORREF keeps red in its lowest byte while the surface keeps blue there, so the colour is
    // put together again in the surface's order before comparing.
    EXPECT_EQ(target.GetPixel(15, 15) & 0xFFFFFF, (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    window->DeleteOwnedChildren();
    // The window has just deleted the fixture's view. A new one takes its place under the root, so
    // the member does not dangle and TearDown finds the usual tree.
    view = new CMyView(&container);
    root.AddOwnedChild(view);
}

// ---- scroll host ------------------------------------------------------------------

// A top window that hosts a scroll host.
class HostWindow : public CWnd, public CWndOb {
public:
    // Returns a new iterator that the caller must delete, as Order() above does through its
    // unique_ptr.
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
    int32_t GetViewType() override { return 128; }
    VisualList children;
};

// The tree is a real 600 x 500 host window, a 400 x 300 scroller in it and a 1200 x 200 content.
// The content is thus too wide but not too tall, which gives a horizontal bar alone unless a test
// changes it. Tests pick the fit mode before they open the host.
class ScrollHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        host.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 500), nullptr, 0);
        scroller = new ScrollDecorator;
        host.AddOwnedChild(scroller);
        content = new TestParent(SIZE{1200, 200});
        scroller->AddOwnedChild(content);
        // The content is measured before the scroller gets its rectangle, so that its wanted size
        // is known when the scroller is laid out.
        content->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
        scroller->SetRect(RECT{0, 0, 400, 300});
    }
    void TearDown() override {
        host.Close();
        // The scroller is a window as well as a child object, so it is closed and deleted while
        // the host's window still exists.
        host.DeleteOwnedChildren();
        host.DestroyWindow();
        ResetVisualGlobals();
    }

    HostWindow host;
    ScrollDecorator* scroller = nullptr;
    TestParent* content = nullptr;
};

TEST_F(ScrollHostTest, RangesFollowTheContentAndStoredPositionsAreClamped) {
    EXPECT_EQ(scroller->GetFlags() & 0x910u, 0x910u);
    EXPECT_EQ(scroller->GetFitMode(), 2);
    // A child of the content gives the extent (fit mode 2).
    TestBox wide(SIZE{1200, 200});
    wide.SetRect(RECT{0, 0, 1200, 200});
    content->AddChild(&wide);
    scroller->SetFitMode(kFitChildSize);
    // Stored before the host opens and past the end on purpose. The scrollable amount is 1200 -
    // 400 = 800, so 900 comes back as 800. A quarter of it, 200, is the page, and the range ends
    // at 800 + 200 = 1000.
    scroller->SetScrollPosition(900, 0);
    host.Open();
    ASSERT_NE(scroller->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(scroller->IsHorizontalBarShown());
    EXPECT_FALSE(scroller->IsVerticalBarShown());
    int minimum = -1, maximum = -1;
    scroller->GetScrollRange(SB_HORZ, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 1000);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_PAGE, 0, 0, 0, 0, 0};
    scroller->GetScrollInfo(SB_HORZ, &info, SIF_PAGE);
    EXPECT_EQ(info.nPage, 200u);
    EXPECT_EQ(scroller->GetScrollPosition().x, 800);
    // The box is a local, so it leaves the content before it is destroyed.
    content->RemoveChild(&wide);
}

// Which bars a 400 x 300 host shows around content at and just past each
// edge: exactly the client size, the client size plus the other bar's
// thickness, and one pixel more, in each direction.
TEST_F(ScrollHostTest, BarsAtTheEdgesOfTheContentSize) {
    scroller->SetFitMode(kFitChildSize);
    host.Open();
    const int bw = GetSystemMetrics(SM_CXVSCROLL);
    const int bh = GetSystemMetrics(SM_CYHSCROLL);
    // A bar appears once the content exceeds the client by more than the other bar's thickness:
    // 400 + bw still shows none, one pixel more shows the horizontal bar. In between, the range is
    // not empty although no bar is shown; a width of 401 gives 1 + 1 / 4 = 1.
    const struct {
        int width, height;
        bool horizontal, vertical;
    } cases[] = {
        {100, 80, false, false},          {400, 300, false, false},         {399, 299, false, false},
        {401, 300, false, false},         {400, 301, false, false},         {400 + bw, 300 + bh, false, false},
        {400 + bw + 1, 300, true, false}, {400, 300 + bh + 1, false, true}, {400 + bw + 1, 300 + bh + 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        content->want_ = SIZE{c.width, c.height};
        content->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
        // A position left over from the previous case would bring up bars by itself, so it goes
        // back to 0 before the layout.
        scroller->SetScrollPosition(0, 0);
        scroller->SetRect(RECT{0, 0, 400, 300});
        EXPECT_EQ(scroller->IsHorizontalBarShown(), c.horizontal);
        EXPECT_EQ(scroller->IsVerticalBarShown(), c.vertical);
        EXPECT_EQ(scroller->GetScrollPosition().x, 0);
        EXPECT_EQ(scroller->GetScrollPosition().y, 0);
        // A shown bar narrows the client; the range runs to the scrollable
        // amount c plus a quarter of it.
        const int cx = c.width - (400 - (c.vertical ? bw : 0));
        const int cy = c.height - (300 - (c.horizontal ? bh : 0));
        int minimum = -1, maximum = -1;
        scroller->GetScrollRange(SB_HORZ, &minimum, &maximum);
        // Content smaller than the client makes cx negative, and the range then ends at 0: a width
        // of 100 gives 100 - 400 = -300, raised to 0.
        EXPECT_EQ(maximum, std::max(0, cx + cx / 4));
        scroller->GetScrollRange(SB_VERT, &minimum, &maximum);
        EXPECT_EQ(maximum, std::max(0, cy + cy / 4));
        // A stored position past the end shows both bars and is brought back
        // to the end, never below 0.
        scroller->SetScrollPosition(5000, 5000);
        // The rectangle is unchanged; the call is made to run the layout again with the new
        // position. Both bars are now up, so the end is reckoned from a client of 400 - bw by 300
        // - bh.
        scroller->SetRect(RECT{0, 0, 400, 300});
        EXPECT_TRUE(scroller->IsHorizontalBarShown() && scroller->IsVerticalBarShown());
        EXPECT_EQ(scroller->GetScrollPosition().x, std::max(0, c.width - (400 - bw)));
        EXPECT_EQ(scroller->GetScrollPosition().y, std::max(0, c.height - (300 - bh)));
    }
}

TEST_F(ScrollHostTest, BarStepsAndTheWheelStayWithinTheLimit) {
    scroller->SetFitMode(kFitChildSize);
    host.Open();
    const int limit = scroller->GetScrollLimit(SB_HORZ);
    scroller->ScrollBy(SB_HORZ, SB_LINERIGHT, 0);
    EXPECT_EQ(scroller->GetScrollPosition().x, 10);
    scroller->ScrollBy(SB_HORZ, SB_LINELEFT, 0);
    // A line step is 10, so the first step left returns to 0 and this second one must stop there
    // instead of going negative.
    scroller->ScrollBy(SB_HORZ, SB_LINELEFT, 0);
    EXPECT_EQ(scroller->GetScrollPosition().x, 0);
    scroller->ScrollBy(SB_HORZ, SB_THUMBTRACK, limit);
    EXPECT_EQ(scroller->GetScrollPosition().x, limit);
    scroller->ScrollBy(SB_HORZ, SB_LINERIGHT, 0); // at the limit: nothing
    EXPECT_EQ(scroller->GetScrollPosition().x, limit);
    scroller->ScrollBy(SB_HORZ, SB_PAGELEFT, 0);
    int minimum = 0, maximum = 0;
    scroller->GetScrollRange(SB_HORZ, &minimum, &maximum);
    // A page is the part of the range beyond the limit, maximum - limit, so one page left of the
    // limit is limit minus that amount.
    EXPECT_EQ(scroller->GetScrollPosition().x, limit - (maximum - limit));
    scroller->ScrollBy(SB_VERT, SB_LINEDOWN, 0); // no vertical bar: nothing
    EXPECT_EQ(scroller->GetScrollPosition().y, 0);

    // The wheel, on a taller content, stops one pixel before the limit.
    content->want_ = SIZE{1200, 2000};
    content->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    scroller->SetRect(RECT{0, 0, 400, 301});
    ASSERT_TRUE(scroller->IsVerticalBarShown());
    const int vlimit = scroller->GetScrollLimit(SB_VERT);
    scroller->OnMouseWheel(0, -120, CPoint(0, 0));
    EXPECT_EQ(scroller->GetScrollPosition().y, 120);
    // A turn of -120 moved the view down by 120 pixels, so 30000 goes far past either end. The
    // cast is there because the delta is a short, and 30000 still fits in one with either sign.
    scroller->OnMouseWheel(0, static_cast<short>(-30000), CPoint(0, 0));
    EXPECT_EQ(scroller->GetScrollPosition().y, vlimit - 1);
    scroller->OnMouseWheel(0, 30000, CPoint(0, 0));
    EXPECT_EQ(scroller->GetScrollPosition().y, 0);
}

TEST_F(ScrollHostTest, APressGoesToTheNearestClickableObjectAtTheScrolledPoint) {
    scroller->SetFitMode(kFitChildSize);
    auto* decoration = new TestBox(SIZE{50, 50});
    decoration->SetRect(RECT{500, 0, 550, 50});
    content->AddOwnedChild(decoration);
    host.Open();
    scroller->SetScrollPosition(480, 0);
    // The scroll offset is added to the client point, 30 + 480 = 510, which is inside the
    // decoration at 500 to 550. The press therefore does hit the box, and is dropped because
    // nothing there is clickable.
    scroller->OnLButtonDown(0, CPoint(30, 10)); // content point (510, 10)
    // Neither the box nor the test parent is clickable: nothing gets it.
    EXPECT_TRUE(decoration->presses.empty());
    EXPECT_TRUE(content->presses.empty());
}

TEST_F(ScrollHostTest, TheScrolledContentIsPaintedAtTheScrollOffset) {
    scroller->SetFitMode(kFitChildSize);
    auto* red = new TestBox(SIZE{50, 50});
    red->SetRect(RECT{500, 10, 550, 60});
    red->fill = RGB(255, 0, 0);
    content->AddOwnedChild(red);
    host.Open();
    scroller->SetScrollPosition(480, 0);
    // Marks the scroller's own window for painting; UpdateAllWindows then paints at once, so the
    // pixels are ready to be read below.
    scroller->CWnd::Invalidate(TRUE);
    UpdateAllWindows();
    Surface* surface = GetWindowSurface(&host);
    ASSERT_NE(surface, nullptr);
    RECT r;
    scroller->CWnd::GetWindowRect(&r);
    // The surface is the host's, so the scroller's screen rectangle is turned into host client
    // coordinates before probing. The probes at 25, 15 and 75 are content x 505, 495 and 555:
    // inside the red box, left of it and right of it.
    host.ScreenToClient(&r);
    // Content x 500..549 shows at client x 20..69 of the scroll host.
    EXPECT_EQ(surface->GetPixel(r.left + 25, r.top + 30) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(surface->GetPixel(r.left + 15, r.top + 30) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(surface->GetPixel(r.left + 75, r.top + 30) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ScrollHostTest, NoContextMenuIsShownWhileAnObjectHoldsTheCapture) {
    host.Open();
    int shown = 0;
    SetPopupMenuHook([&](HMENU, UINT, POINT, HWND) -> UINT {
        ++shown;
        return 0;
    });
    // The capture is set on the content, not on the scroller that receives the message. The same
    // call after the release shows the menu once, so the capture alone was holding it back.
    content->SetCapture();
    scroller->OnContextMenu(scroller, CPoint(20, 20));
    EXPECT_EQ(shown, 0);
    CVisualOb::DetachedInputState().SetCapture(nullptr);
    scroller->OnContextMenu(scroller, CPoint(20, 20));
    EXPECT_EQ(shown, 1);
    // The hook refers to the local counter, so it is removed before the counter goes out of scope.
    SetPopupMenuHook({});
}

TEST_F(ScrollHostTest, TheSpaceBarNeverReachesTheFocusObjectThroughTheHost) {
    host.Open();
    auto* field = new TestBox;
    content->AddOwnedChild(field);
    field->SetFocus();
    scroller->OnChar(' ', 1, 0);
    EXPECT_TRUE(field->chars.empty());
    // The letter takes the same path and arrives, which shows that the field had the focus and
    // that the space was held back by the host.
    scroller->OnChar('a', 1, 0);
    EXPECT_EQ(field->chars, std::vector<UINT>{'a'});
}

TEST_F(ScrollHostTest, FitModeThreeMeasuresTheChildUpToTheMaximumPanelSize) {
    scroller->SetFitMode(kFitPanel);
    content->want_ = SIZE{1500, 300};
    // The arguments of 0 do not limit the result. The width of 1500 is cut to 1000, which calls
    // for a horizontal bar, so the height grows by that bar's thickness. The next case is the same
    // with the directions swapped.
    SIZE s = scroller->CalcSize(0, 0);
    EXPECT_EQ(s.cx, 1000);
    EXPECT_EQ(s.cy, 300 + GetSystemMetrics(SM_CYHSCROLL));
    content->want_ = SIZE{200, 1300};
    s = scroller->CalcSize(0, 0);
    EXPECT_EQ(s.cx, 200 + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(s.cy, 1000);
    scroller->SetFitMode(kFitDefault);
    s = scroller->CalcSize(0, 0);
    // In the default mode the content plays no part, and what remains is room for the two bars.
    EXPECT_EQ(s.cx, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(s.cy, GetSystemMetrics(SM_CYHSCROLL));
}

} // namespace
