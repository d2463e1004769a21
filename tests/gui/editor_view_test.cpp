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
        CVisualOb::SetKeyboardListener(nullptr);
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
    CVisualOb::SetKeyboardListener(&listener);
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
    // The input clock starts well after any press an earlier test made.
    DWORD now = timeGetTime() + 10 * kDoubleClickMs;
    SetInputClock([&] { return now; });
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
    CVisualOb::SetContextTarget(nullptr);
    const POINT before{-5, -5};
    CVisualOb::SetLastMousePoint(before);
    box->SetCapture();
    ASSERT_EQ(CVisualOb::GetCapture(), box);
    view.OnContextMenu(&view, CPoint(10, 10));
    EXPECT_EQ(CVisualOb::GetLastMousePoint().x, before.x);
    EXPECT_EQ(CVisualOb::GetContextTarget(), nullptr);
    CVisualOb::ReleaseCapture();

    // A builder item: command 41301 + n dispatches item n with the point
    // mapped into the object the menu was opened on.
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    builder.Reset();
    for (int i = 0; i < 6; ++i)
        builder.AddItem(box, 500 + i, CString(u"item"), 1, kMenuPlain);
    CVisualOb::SetContextTarget(box);
    CVisualOb::SetLastMousePoint(POINT{12, 13});
    EXPECT_TRUE(view.OnCommand(MAKEWPARAM(41305, 0), 0));
    ASSERT_EQ(box->commands.size(), 1u);
    EXPECT_EQ(box->commands[0].id, 504);
    EXPECT_EQ(box->commands[0].x, 12);
    EXPECT_EQ(box->commands[0].y, 13);
    EXPECT_EQ(CVisualOb::GetContextTarget(), nullptr);

    // An id of the view's own ranges goes to the context target.
    builder.Reset();
    CVisualOb::SetContextTarget(box);
    EXPECT_TRUE(view.OnCommand(MAKEWPARAM(34923, 0), 0));
    ASSERT_EQ(box->commands.size(), 2u);
    EXPECT_EQ(box->commands[1].id, 34923);
    EXPECT_FALSE(CWirebloomViewVST::IsRoutedCommand(34925));
    EXPECT_FALSE(CWirebloomViewVST::IsRoutedCommand(41801));
    EXPECT_TRUE(CWirebloomViewVST::IsRoutedCommand(34909));
    EXPECT_TRUE(CWirebloomViewVST::IsRoutedCommand(35055));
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
