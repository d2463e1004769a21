// The editor view window: its window of the view's size, keys to the focus
// object or the keyboard listener, clicks to the object under the point,
// context menus (none during a drag), the routed commands and the open-views
// flag its end clears; and the missing-module placeholder.
#include <gtest/gtest.h>

#include <memory>

#include "core/ccontainer.h"
#include "gui/context_menu.h"
#include "gui/cwirebloom_view.h"
#include "gui/wbm_gui_placeholder.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"
#include "tests/core/doc_test_support.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// A view with one box child, opened as an off-screen top window.
class EditorView : public ::testing::Test {
protected:
    void SetUp() override {
        box = new TestBox(SIZE{200, 100});
        view.AddOwnedChild(box);
        view.SetRect(RECT{0, 0, 200, 100});
        view.Open();
    }
    void TearDown() override {
        SetInputClock({});
        view.Close();
    }

    CWirebloomViewVST view;
    TestBox* box = nullptr;
};

} // namespace

TEST_F(EditorView, WindowOfTheViewsSizeWithTheChildInIt) {
    ASSERT_NE(view.GetSafeHwnd(), nullptr);
    RECT client{};
    view.CWnd::GetClientRect(&client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
    EXPECT_TRUE(view.GetStyle() & WS_CHILD);
    EXPECT_EQ(view.GetChild(), box);
    EXPECT_EQ(box->GetRect().right, 200);
    EXPECT_TRUE(box->IsOpen());
    EXPECT_EQ(view.GetPreferredSize().cx, 200);
    EXPECT_EQ(view.GetHostWnd(), static_cast<CWnd*>(&view));
    EXPECT_EQ(view.GetViewType(), 128);
    EXPECT_NE(view.GetSkin(), nullptr);
    view.Close();
    EXPECT_EQ(view.GetSafeHwnd(), nullptr);
}

TEST_F(EditorView, PaintsItsTreeThroughTheTile) {
    box->fill = RGB(0x12, 0x34, 0x56);
    view.CWnd::Invalidate(FALSE);
    UpdateAllWindows();
    const Surface* surface = GetWindowSurface(&view);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetPixel(0, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(surface->GetPixel(199, 99) & 0xFFFFFF, 0x123456u);
    EXPECT_FALSE(box->draws.empty());
}

TEST_F(EditorView, KeysGoToTheFocusObjectElseToTheKeyboardListener) {
    TestBox listener;
    view.SetKeyboardListener(&listener);
    box->SetFocus();
    view.OnKeyDown('A', 1, 0);
    view.OnChar('a', 1, 0);
    EXPECT_EQ(box->keys, (std::vector<UINT>{'A'}));
    EXPECT_EQ(box->chars, (std::vector<UINT>{'a'}));

    listener.keys.clear();
    box->OnKillFocus();
    static_cast<CVisualOb&>(view).SetFocus(); // the view itself: its own KeyDown
    view.OnKeyDown('B', 1, 0);
    view.OnChar('b', 1, 0);
    EXPECT_EQ(listener.keys, (std::vector<UINT>{'B'}));
    EXPECT_EQ(box->chars, (std::vector<UINT>{'a'}));
}

TEST_F(EditorView, PressesReachTheObjectUnderThePointAndASecondSoonAfterIsADoubleClick) {
    // The view's first press is a single one, whenever other trees saw their
    // last press (here one stored later than this clock, as a test with a
    // clock of its own leaves it): each editor keeps its own press time.
    DWORD now = timeGetTime() + 10 * kDoubleClickMs;
    SetInputClock([&] { return now; });
    struct KeepElsewhere {
        uint32_t& time;
        const uint32_t before = time;
        ~KeepElsewhere() { time = before; }
    } elsewhere{CVisualOb::DetachedInputState().lastPressTime};
    elsewhere.time = now + kDoubleClickMs;
    view.OnLButtonDown(0, CPoint(30, 40));
    view.OnLButtonUp(0, CPoint(30, 40));
    ASSERT_EQ(box->presses.size(), 1u);
    EXPECT_EQ(box->presses[0].x, 30);
    EXPECT_EQ(box->presses[0].y, 40);
    EXPECT_TRUE(box->doubleClicks.empty());

    now += kDoubleClickMs - 1;
    view.OnLButtonDown(0, CPoint(31, 41));
    view.OnLButtonUp(0, CPoint(31, 41));
    // The object gets the press, and the view makes it a double click.
    ASSERT_EQ(box->doubleClicks.size(), 1u);
    EXPECT_EQ(box->doubleClicks[0].x, 31);
    EXPECT_EQ(box->presses.size(), 2u);

    // Counted from the first press, not from the double click.
    now += 1;
    view.OnLButtonDown(0, CPoint(32, 42));
    view.OnLButtonUp(0, CPoint(32, 42));
    EXPECT_EQ(box->presses.size(), 3u);
    EXPECT_EQ(box->doubleClicks.size(), 1u);
}

TEST_F(EditorView, NoContextMenuDuringADragAndCommandsReachTheirTargets) {
    view.SetContextTarget(nullptr);
    const POINT before{-5, -5};
    view.SetLastMousePoint(before);
    box->SetCapture();
    ASSERT_EQ(view.GetInputState().GetCapture(), box);
    view.OnContextMenu(&view, CPoint(10, 10));
    EXPECT_EQ(view.GetLastMousePoint().x, before.x);
    EXPECT_EQ(view.GetContextTarget(), nullptr);
    view.ReleaseCapture();

    // A builder item: command 41301 + n dispatches item n with the point
    // mapped into the object the menu was opened on.
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    builder.Reset();
    for (int i = 0; i < 6; ++i)
        builder.AddItem(box, 500 + i, CString(u"item"), 1, kMenuPlain);
    view.SetContextTarget(box);
    view.SetLastMousePoint(POINT{12, 13});
    EXPECT_TRUE(view.OnCommand(MAKEWPARAM(41305, 0), 0));
    ASSERT_EQ(box->commands.size(), 1u);
    EXPECT_EQ(box->commands[0].id, 504);
    EXPECT_EQ(box->commands[0].x, 12);
    EXPECT_EQ(box->commands[0].y, 13);
    EXPECT_EQ(view.GetContextTarget(), nullptr);

    // An id of the view's own ranges goes to the context target.
    builder.Reset();
    view.SetContextTarget(box);
    EXPECT_TRUE(view.OnCommand(MAKEWPARAM(34923, 0), 0));
    ASSERT_EQ(box->commands.size(), 2u);
    EXPECT_EQ(box->commands[1].id, 34923);
    EXPECT_FALSE(CWirebloomViewVST::IsRoutedCommand(34925));
    EXPECT_FALSE(CWirebloomViewVST::IsRoutedCommand(41801));
    EXPECT_TRUE(CWirebloomViewVST::IsRoutedCommand(34909));
    EXPECT_TRUE(CWirebloomViewVST::IsRoutedCommand(35055));
}

namespace {

// Two editors open at once, as two instances' editors are: each view is the
// root of its own tree with a box child (which can hold children), opened as
// an off-screen window.
struct OpenEditor {
    OpenEditor() {
        box = new TestParent(SIZE{200, 100});
        box->SetFlags(kVisTakesFocus, true);
        view.AddOwnedChild(box);
        view.SetRect(RECT{0, 0, 200, 100});
        view.Open();
    }
    ~OpenEditor() { view.Close(); }
    VisualInputState& Input() { return view.GetInputState(); }
    // A point of the view's client area on the screen, as a context menu's.
    CPoint OnScreen(int32_t x, int32_t y) {
        POINT point{x, y};
        view.ClientToScreen(&point);
        return CPoint(point.x, point.y);
    }

    CWirebloomViewVST view;
    TestBox* box = nullptr;
};

// Context menus are answered by the test: it records who asked, chooses nothing.
class TwoEditors : public ::testing::Test {
protected:
    void SetUp() override {
        SetPopupMenuHook([this](HMENU, UINT, POINT, HWND owner) -> UINT {
            menuOwners.push_back(owner);
            return 0;
        });
    }
    void TearDown() override {
        SetPopupMenuHook({});
        SetInputClock({});
    }

    std::vector<HWND> menuOwners;
};

} // namespace

TEST_F(TwoEditors, ADragInOneLeavesTheOthersMouseKeysAndMenusAlone) {
    OpenEditor a, b;
    a.box->SetCapture(); // a drag in the first editor
    ASSERT_EQ(a.Input().GetCapture(), a.box);
    EXPECT_EQ(b.Input().GetCapture(), nullptr);

    // The other editor's moves and releases reach its own objects.
    b.view.OnMouseMove(0, CPoint(30, 40));
    b.view.OnLButtonUp(0, CPoint(31, 41));
    ASSERT_EQ(b.box->moves.size(), 1u);
    EXPECT_EQ(b.box->moves[0].x, 30);
    ASSERT_EQ(b.box->releases.size(), 1u);
    EXPECT_TRUE(a.box->moves.empty());
    EXPECT_TRUE(a.box->releases.empty());
    EXPECT_EQ(a.Input().GetCapture(), a.box) << "a release in the other editor ended the drag";

    // Its keys go to its focus object, and its context menu opens.
    b.box->SetFocus();
    b.view.OnKeyDown('K', 1, 0);
    EXPECT_EQ(b.box->keys, (std::vector<UINT>{'K'}));
    EXPECT_TRUE(a.box->keys.empty());
    b.view.OnContextMenu(&b.view, b.OnScreen(10, 10));
    EXPECT_EQ(menuOwners, (std::vector<HWND>{&b.view}));
    EXPECT_EQ(b.Input().GetContextTarget(), b.box);
    // The first editor, dragging, still shows none.
    a.view.OnContextMenu(&a.view, a.OnScreen(10, 10));
    EXPECT_EQ(menuOwners.size(), 1u);

    // The drag goes on in its own editor and ends there.
    a.view.OnMouseMove(0, CPoint(50, 60));
    ASSERT_EQ(a.box->moves.size(), 1u);
    EXPECT_EQ(a.box->moves[0].x, 50);
    a.view.OnLButtonUp(0, CPoint(50, 60));
    EXPECT_EQ(a.Input().GetCapture(), nullptr);
}

TEST_F(TwoEditors, EachKeepsItsFocusItsKeyboardListenerAndItsPressTimes) {
    OpenEditor a, b;
    TestBox keyboardA, keyboardB;
    a.view.SetKeyboardListener(&keyboardA);
    b.view.SetKeyboardListener(&keyboardB);
    a.box->SetFocus();
    b.box->SetFocus(); // focus in the other editor takes nothing from the first
    EXPECT_EQ(a.Input().GetFocus(), a.box);
    EXPECT_EQ(b.Input().GetFocus(), b.box);
    a.view.OnKeyDown('A', 1, 0);
    a.view.OnChar('a', 1, 0);
    b.view.OnKeyDown('B', 1, 0);
    EXPECT_EQ(a.box->keys, (std::vector<UINT>{'A'}));
    EXPECT_EQ(a.box->chars, (std::vector<UINT>{'a'}));
    EXPECT_EQ(b.box->keys, (std::vector<UINT>{'B'}));

    // With nothing focused, a key reaches its own editor's listener only.
    a.box->OnKillFocus();
    b.box->OnKillFocus();
    keyboardA.keys.clear();
    keyboardB.keys.clear();
    a.view.OnKeyDown('X', 1, 0);
    b.view.OnKeyDown('Y', 1, 0);
    EXPECT_EQ(keyboardA.keys, (std::vector<UINT>{'X'}));
    EXPECT_EQ(keyboardB.keys, (std::vector<UINT>{'Y'}));

    // A press in one editor soon after a press in the other is no double click.
    DWORD now = 1000000;
    SetInputClock([&] { return now; });
    a.view.OnLButtonDown(0, CPoint(5, 5));
    now += kDoubleClickMs / 2;
    b.view.OnLButtonDown(0, CPoint(5, 5));
    EXPECT_TRUE(b.box->doubleClicks.empty());
    EXPECT_EQ(b.box->presses.size(), 1u);
    now += kDoubleClickMs / 4;
    a.view.OnLButtonDown(0, CPoint(6, 6)); // its own second press is
    EXPECT_EQ(a.box->doubleClicks.size(), 1u);
}

TEST_F(TwoEditors, CommandsGoToTheContextTargetOfTheirOwnEditor) {
    OpenEditor a, b;
    a.view.OnContextMenu(&a.view, a.OnScreen(20, 30));
    ASSERT_EQ(a.Input().GetContextTarget(), a.box);
    EXPECT_EQ(b.Input().GetContextTarget(), nullptr);
    ContextMenuBuilder::Instance().Reset();
    // "About..." in the other editor has no target there.
    EXPECT_TRUE(b.view.OnCommand(MAKEWPARAM(kCmdAbout, 0), 0));
    EXPECT_TRUE(a.box->commands.empty());
    EXPECT_EQ(a.Input().GetContextTarget(), a.box);
    EXPECT_TRUE(a.view.OnCommand(MAKEWPARAM(kCmdAbout, 0), 0));
    ASSERT_EQ(a.box->commands.size(), 1u);
    EXPECT_EQ(a.box->commands[0].id, kCmdAbout);
    EXPECT_EQ(a.Input().GetContextTarget(), nullptr);
    EXPECT_TRUE(b.box->commands.empty());
}

// An editor closed and destroyed while its objects hold the focus, the
// capture and the listener role, one of them an object it does not own and
// that outlives it: the other editor goes on, and nothing keeps the address
// of what went (the sanitizer build reports any use).
TEST_F(TwoEditors, ClosingOneWhileItHoldsFocusAndCaptureLeavesTheOtherWorking) {
    TestBox outlivesTheEditor;
    OpenEditor b;
    b.box->SetFocus();
    {
        OpenEditor a;
        a.view.SetKeyboardListener(&outlivesTheEditor);
        a.view.SetContextTarget(&outlivesTheEditor);
        a.box->SetFocus();
        a.box->SetCapture();
        a.view.Close();
        a.view.DeleteOwnedChildren(); // what the editor object's close does
        EXPECT_EQ(a.Input().GetFocus(), nullptr);
        EXPECT_EQ(a.Input().GetCapture(), nullptr);
        EXPECT_EQ(a.Input().GetKeyboardListener(), &outlivesTheEditor);
    }
    b.view.OnKeyDown('B', 1, 0);
    b.view.OnMouseMove(0, CPoint(3, 4));
    EXPECT_EQ(b.box->keys, (std::vector<UINT>{'B'}));
    EXPECT_EQ(b.box->moves.size(), 1u);
    // The object the closed editor listened to becomes the other one's
    // listener; that editor goes first (the fixture's order), the object after.
    b.view.SetKeyboardListener(&outlivesTheEditor);
    b.box->OnKillFocus();
    b.view.OnKeyDown('L', 1, 0);
    EXPECT_EQ(outlivesTheEditor.keys, (std::vector<UINT>{'L'}));
}

// An object that takes a role while its tree is in no editor (a panel being
// built) brings it along when the tree joins one; the other editor never
// sees it, and the object's end clears it there.
TEST_F(TwoEditors, RolesTakenOutsideAnEditorFollowTheObjectIntoIt) {
    OpenEditor a, b;
    auto* group = new TestParent(SIZE{50, 50});
    auto* keyboard = new TestBox;
    group->AddOwnedChild(keyboard);
    keyboard->SetKeyboardListener(keyboard);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetKeyboardListener(), keyboard);
    a.box->AddOwnedChild(group);
    EXPECT_EQ(a.Input().GetKeyboardListener(), keyboard);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetKeyboardListener(), nullptr);
    EXPECT_EQ(b.Input().GetKeyboardListener(), nullptr);
    static_cast<CVisualOb&>(a.view).SetFocus();
    static_cast<CVisualOb&>(b.view).SetFocus();
    a.view.OnKeyDown('Q', 1, 0);
    b.view.OnKeyDown('W', 1, 0);
    EXPECT_EQ(keyboard->keys, (std::vector<UINT>{'Q'}));
    a.box->DeleteOwnedChildren();
    EXPECT_EQ(a.Input().GetKeyboardListener(), nullptr);
}

// A view that goes away clears its own kind (128 panel, 256 structure) in the
// open-views flags of the container it shows; a container that goes first is
// forgotten, and the view outlives it without touching it.
TEST(EditorViewLifetime, AViewThatGoesAwayClearsItsKindInItsContainersOpenViews) {
    SetUpDocumentModel();
    struct Case {
        bool panelView;
        int32_t left;
    };
    for (const Case c : {Case{true, 0x100}, Case{false, 0x80}}) {
        ModuleFixture root(RUNTIME_CLASS(CContainer));
        root.container.viewFlags = 0x180;
        std::unique_ptr<CContainer> container(
            ReadFixtureObject<CContainer>(WriteFixtureArchive([&](CArchive& ar) { ar << &root; })));
        ASSERT_NE(container, nullptr);
        ASSERT_EQ(container->GetViewFlags(), 0x180);
        std::unique_ptr<CWirebloomViewBase> view;
        if (c.panelView)
            view = std::make_unique<CWirebloomViewVST>();
        else
            view = std::make_unique<CWirebloomViewBase>();
        view->SetDocOb(container.get());
        view.reset();
        EXPECT_EQ(container->GetViewFlags(), c.left) << c.panelView;

        view = std::make_unique<CWirebloomViewVST>();
        view->SetDocOb(container.get());
        container.reset();
        view.reset(); // no use of the deleted container
    }
}

TEST(MissingModulePlaceholder, GreenBoxWithItsTextAtTwentyPixels) {
    wbm_gui_placeholder placeholder;
    EXPECT_EQ(placeholder.GetFlags() & 0xFFFu, 0x832u);
    for (const SIZE maxima : {SIZE{5, 5}, SIZE{20, 20}, SIZE{300, 200}}) {
        const SIZE size = placeholder.CalcSize(maxima.cx, maxima.cy);
        EXPECT_EQ(size.cx, 20);
        EXPECT_EQ(size.cy, 20);
    }
    placeholder.SetRect(RECT{0, 0, 20, 20});
    Surface surface(20, 20, 32);
    surface.Fill(0xFFFFFF);
    CDC dc;
    dc.AttachSurface(&surface);
    dc.SetTextColor(0x000000);
    dc.SetBkMode(TRANSPARENT);
    placeholder.Draw(&dc);
    // Green (0x0000AD00 as 0x00BBGGRR) fills the box; the text darkens some
    // pixels near the top-left, clipped to the box.
    EXPECT_EQ(surface.GetPixel(19, 19) & 0xFFFFFF, 0x00AD00u);
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            dark += (surface.GetPixel(x, y) & 0xFFFFFF) != 0x00AD00u;
    EXPECT_GT(dark, 0);
}
