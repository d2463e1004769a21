// The window tree: dispatch, focus, capture, z-order hit testing, painting
// into the backing store, scroll bars, timers, tooltips and popup menus.
#include "platform/gfx/cwnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/cmenu.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/window_backend.h"
#include "platform/gfx/controls.h"
#include "platform/threads/thread_role.h"

namespace {

struct Logged {
    HWND wnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A window that records what it receives and fills itself with a colour.
class Recorder : public CWnd {
public:
    explicit Recorder(std::vector<Logged>* log, COLORREF fill = RGB(255, 0, 0)) : log_(log), fill_(fill) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT && message != WM_ERASEBKGND && message != WM_GETFONT && message != WM_NCDESTROY)
            log_->push_back(Logged{this, message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void OnPaint() override {
        CPaintDC dc(this);
        CRect c;
        GetClientRect(&c);
        dc.FillSolidRect(&c, fill_);
        ++paints;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    void OnVScroll(UINT code, UINT position, CWnd* bar) override { scrolls.push_back({code, position, bar}); }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        notifies.push_back(h->code);
        if (h->code == TTN_NEEDTEXTW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            info->lpszText = const_cast<char16_t*>(u"tip text");
        }
        return TRUE;
    }
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override {
        if (!tool.PtInRect(point))
            return -1;
        info->hwnd = const_cast<Recorder*>(this);
        info->uId = 7;
        info->lpszText = LPSTR_TEXTCALLBACK;
        info->rect = tool;
        return 7;
    }
    int Count(UINT message) const {
        int n = 0;
        for (const Logged& l : *log_)
            n += l.wnd == this && l.message == message;
        return n;
    }
    const Logged* Last(UINT message) const {
        for (auto it = log_->rbegin(); it != log_->rend(); ++it)
            if (it->wnd == this && it->message == message)
                return &*it;
        return nullptr;
    }

    struct Scroll {
        UINT code;
        UINT position;
        CWnd* bar;
    };
    std::vector<int> commands;
    std::vector<Scroll> scrolls;
    std::vector<UINT> notifies;
    void SetFill(COLORREF fill) { fill_ = fill; }
    CRect tool;
    int paints = 0;

private:
    std::vector<Logged>* log_;
    COLORREF fill_;
};

struct ManualClock {
    DWORD now = 1000;
    ManualClock() {
        SetInputClock([this] { return now; });
    }
    ~ManualClock() { SetInputClock(nullptr); }
};

COLORREF SurfaceAt(CWnd* top, int x, int y) { return PixelToColour(GetWindowSurface(top)->GetPixel(x, y) & 0xFFFFFF); }

} // namespace

TEST(Windows, FocusMovesWithKillAndSetMessages) {
    std::vector<Logged> log;
    Recorder top(&log), a(&log), b(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    ASSERT_TRUE(a.Create(nullptr, u"", WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1));
    ASSERT_TRUE(b.Create(nullptr, u"", WS_VISIBLE, CRect(50, 0, 100, 50), &top, 2));
    a.SetFocus();
    EXPECT_EQ(CWnd::GetFocus(), &a);
    EXPECT_EQ(a.Count(WM_SETFOCUS), 1);
    EXPECT_EQ(b.SetFocus(), &a);
    ASSERT_NE(a.Last(WM_KILLFOCUS), nullptr);
    EXPECT_EQ(reinterpret_cast<CWnd*>(a.Last(WM_KILLFOCUS)->wParam), &b);
    EXPECT_EQ(reinterpret_cast<CWnd*>(b.Last(WM_SETFOCUS)->wParam), &a);
    // Keys go to the focus window, the character after the key.
    DeliverKeyEvent(WM_KEYDOWN, 'A', u'a');
    EXPECT_EQ(b.Count(WM_KEYDOWN), 1);
    EXPECT_EQ(b.Last(WM_CHAR)->wParam, static_cast<WPARAM>(u'a'));
    // Destroying the focus window leaves no focus behind.
    b.DestroyWindow();
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
    DeliverKeyEvent(WM_KEYDOWN, 'B', u'b');
    EXPECT_EQ(a.Count(WM_KEYDOWN), 0);
}

TEST(Windows, MouseHitsTheFrontChildAndFollowsCapture) {
    std::vector<Logged> log;
    Recorder top(&log), back(&log), front(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    ASSERT_TRUE(back.Create(nullptr, u"", WS_VISIBLE, CRect(10, 10, 60, 60), &top, 1));
    ASSERT_TRUE(front.Create(nullptr, u"", WS_VISIBLE, CRect(30, 30, 80, 80), &top, 2)); // created last: in front
    DeliverMouseEvent(&top, WM_LBUTTONDOWN, 40, 40, MK_LBUTTON);
    ASSERT_EQ(front.Count(WM_LBUTTONDOWN), 1);
    EXPECT_EQ(CPoint(front.Last(WM_LBUTTONDOWN)->lParam), CPoint(10, 10));
    EXPECT_EQ(back.Count(WM_LBUTTONDOWN), 0);
    // Raising the other child changes who is hit.
    back.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    DeliverMouseEvent(&top, WM_LBUTTONDOWN, 40, 40, MK_LBUTTON);
    EXPECT_EQ(back.Count(WM_LBUTTONDOWN), 1);
    // The capture window gets moves anywhere, in its own coordinates.
    front.SetCapture();
    DeliverMouseEvent(&top, WM_MOUSEMOVE, 5, 5, 0);
    ASSERT_EQ(front.Count(WM_MOUSEMOVE), 1);
    EXPECT_EQ(CPoint(front.Last(WM_MOUSEMOVE)->lParam), CPoint(-25, -25));
    ReleaseCapture();
    EXPECT_EQ(front.Count(WM_CAPTURECHANGED), 1);
    DeliverMouseEvent(&top, WM_MOUSEMOVE, 5, 5, 0);
    EXPECT_EQ(top.Count(WM_MOUSEMOVE), 1);
    // A right-button release becomes a context menu request, passed to the parent.
    DeliverMouseEvent(&top, WM_RBUTTONUP, 70, 70, 0);
    EXPECT_EQ(front.Count(WM_CONTEXTMENU), 1);
    EXPECT_EQ(top.Count(WM_CONTEXTMENU), 1);
}

TEST(Windows, PaintingFillsOnlyTheInvalidArea) {
    std::vector<Logged> log;
    Recorder top(&log, RGB(0, 0, 255)), child(&log, RGB(255, 0, 0));
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr));
    ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, CRect(10, 5, 20, 15), &top, 1));
    UpdateAllWindows();
    EXPECT_EQ(SurfaceAt(&top, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(SurfaceAt(&top, 10, 5), RGB(255, 0, 0));
    EXPECT_EQ(SurfaceAt(&top, 19, 14), RGB(255, 0, 0));
    EXPECT_EQ(SurfaceAt(&top, 20, 15), RGB(0, 0, 255));
    int topPaints = top.paints;
    // Invalidating the child repaints it alone; a moved child uncovers its old place.
    child.Invalidate(FALSE);
    UpdateAllWindows();
    EXPECT_EQ(top.paints, topPaints);
    child.MoveWindow(25, 5, 10, 10);
    UpdateAllWindows();
    EXPECT_EQ(SurfaceAt(&top, 12, 8), RGB(0, 0, 255));
    EXPECT_EQ(SurfaceAt(&top, 26, 6), RGB(255, 0, 0));
    // Hidden windows are not painted.
    child.ShowWindow(SW_HIDE);
    UpdateAllWindows();
    EXPECT_EQ(SurfaceAt(&top, 26, 6), RGB(0, 0, 255));
}

TEST(Windows, ScrollBarRangesAndArrowClicks) {
    std::vector<Logged> log;
    Recorder top(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    CRect client;
    top.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 200);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 1000, 200, 900, 0};
    top.SetScrollInfo(SB_VERT, &si, TRUE);
    EXPECT_TRUE(top.GetStyle() & WS_VSCROLL); // shown by a range larger than the page
    top.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 200 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(top.GetScrollLimit(SB_VERT), 801);
    EXPECT_EQ(top.GetScrollPos(SB_VERT), 801); // clamped to the limit
    // A press on the lower arrow sends SB_LINEDOWN; the release ends the scroll.
    DeliverMouseEvent(&top, WM_LBUTTONDOWN, 195, 95, MK_LBUTTON);
    DeliverMouseEvent(&top, WM_LBUTTONUP, 195, 95, 0);
    ASSERT_EQ(top.scrolls.size(), 2u);
    EXPECT_EQ(top.scrolls[0].code, SB_LINEDOWN);
    EXPECT_EQ(top.scrolls[1].code, SB_ENDSCROLL);
    EXPECT_EQ(top.scrolls[0].bar, nullptr);
    // A page that covers the range hides the bar again.
    SCROLLINFO fit{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 99, 100, 0, 0};
    top.SetScrollInfo(SB_VERT, &fit, TRUE);
    EXPECT_FALSE(top.GetStyle() & WS_VSCROLL);
    EXPECT_EQ(top.GetScrollPos(SB_VERT), 0);
}

TEST(Windows, TimersFireFromThePump) {
    ManualClock clock;
    std::vector<Logged> log;
    Recorder top(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr));
    top.SetTimer(5, 25);
    static int threadTicks = 0;
    threadTicks = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 25, [](HWND, UINT, UINT_PTR, DWORD) { ++threadTicks; });
    EXPECT_NE(id, 0u);
    clock.now += 24;
    PumpWindowMessages();
    EXPECT_EQ(top.Count(WM_TIMER), 0);
    clock.now += 1;
    PumpWindowMessages();
    EXPECT_EQ(top.Count(WM_TIMER), 1);
    EXPECT_EQ(top.Last(WM_TIMER)->wParam, 5u);
    EXPECT_EQ(threadTicks, 1);
    KillTimer(nullptr, id);
    top.KillTimer(5);
    clock.now += 100;
    PumpWindowMessages();
    EXPECT_EQ(top.Count(WM_TIMER), 1);
    EXPECT_EQ(threadTicks, 1);
    // Posted messages wait for the pump.
    top.PostMessage(WM_USER + 3, 1, 2);
    EXPECT_EQ(top.Count(WM_USER + 3), 0);
    PumpWindowMessages();
    EXPECT_EQ(top.Count(WM_USER + 3), 1);
}

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
// The pump paints and fires timers, which only the GUI side may do: called
// from a block it stops before it touches a window.
TEST(WindowsDeathTest, ThePumpStopsOnTheAudioThread) {
    EXPECT_DEATH(
        {
            ThreadRoleScope audio(ThreadRole::Audio);
            PumpWindowMessages();
        },
        "PumpWindowMessages must run on the GUI side");
}
#endif

TEST(Windows, TooltipAsksTheWindowForItsTextAfterARest) {
    ManualClock clock;
    std::vector<Logged> log;
    Recorder top(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    top.tool = CRect(10, 10, 30, 30);
    top.EnableToolTips(TRUE);
    DeliverMouseEvent(&top, WM_MOUSEMOVE, 15, 15, 0);
    PumpWindowMessages();
    CToolTipCtrl* tip = GetThreadToolTipCtrl();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->IsShown());
    clock.now += kToolTipDelayMs;
    PumpWindowMessages();
    ASSERT_EQ(top.notifies.size(), 1u);
    EXPECT_EQ(top.notifies[0], TTN_NEEDTEXTW);
    EXPECT_EQ(tip->GetShownText(), CString(u"tip text"));
    DeliverMouseEvent(&top, WM_LBUTTONDOWN, 15, 15, MK_LBUTTON);
    EXPECT_FALSE(tip->IsShown());
    // A tip shown goes away by itself after a while.
    DeliverMouseEvent(&top, WM_MOUSEMOVE, 40, 40, 0);
    DeliverMouseEvent(&top, WM_MOUSEMOVE, 16, 16, 0);
    clock.now += kToolTipDelayMs;
    PumpWindowMessages();
    EXPECT_TRUE(tip->IsShown());
    clock.now += kToolTipShowMs;
    PumpWindowMessages();
    EXPECT_FALSE(tip->IsShown());
    top.EnableToolTips(FALSE);
}

TEST(Menus, HookChoosesAndTheOwnerGetsTheCommand) {
    std::vector<Logged> log;
    Recorder owner(&log);
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr));
    CMenu menu, sub;
    menu.CreatePopupMenu();
    sub.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 41301, u"A");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_CHECKED | MF_MENUBARBREAK, 41302, u"B");
    sub.AppendMenu(MF_STRING, 41303, u"C");
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), u"More");
    std::vector<std::u16string> seen;
    SetPopupMenuHook([&](HMENU m, UINT, POINT, HWND) -> UINT {
        for (const auto& item : m->items)
            seen.push_back(item.text.Str());
        EXPECT_TRUE(m->items[2].flags & MF_CHECKED);
        EXPECT_TRUE(m->items[3].subMenu != nullptr);
        return 41302;
    });
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_RIGHTBUTTON, 5, 5, &owner));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"A", u"", u"B", u"More"}));
    EXPECT_TRUE(owner.commands.empty()); // posted, not sent
    PumpWindowMessages();
    EXPECT_EQ(owner.commands, std::vector<int>{41302});
    // With TPM_RETURNCMD the choice comes back and nothing is posted.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 41302);
    PumpWindowMessages();
    EXPECT_EQ(owner.commands.size(), 1u);
    SetPopupMenuHook(nullptr);
    // Without a hook and without a display nothing is chosen.
    if (!GetWindowBackend()) {
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 0);
    }
    EXPECT_EQ(menu.CheckMenuItem(41303, MF_CHECKED), 0u);
    EXPECT_EQ(menu.GetMenuItemID(3), 0xFFFFFFFFu);
}

TEST(Windows, ThumbDragTracksAndWheelClimbsToTheParent) {
    std::vector<Logged> log;
    Recorder top(&log), child(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 116, 116, nullptr, nullptr));
    ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1));
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 50, 0, 0};
    top.SetScrollInfo(SB_VERT, &si, TRUE);
    // Track 116 - 2 * 16 = 84 pixels, thumb 84 * 50 / 100 = 42 at the top.
    DeliverMouseEvent(&top, WM_LBUTTONDOWN, 108, 16 + 10, MK_LBUTTON);
    DeliverMouseEvent(&top, WM_MOUSEMOVE, 108, 16 + 10 + 42, MK_LBUTTON); // to the end of the track
    DeliverMouseEvent(&top, WM_LBUTTONUP, 108, 16 + 10 + 42, 0);
    ASSERT_EQ(top.scrolls.size(), 3u);
    EXPECT_EQ(top.scrolls[0].code, SB_THUMBTRACK);
    EXPECT_EQ(top.scrolls[0].position, 50u); // the limit: 99 - (50 - 1)
    EXPECT_EQ(top.scrolls[1].code, SB_THUMBPOSITION);
    EXPECT_EQ(top.scrolls[2].code, SB_ENDSCROLL);
    // The wheel goes to the focus window and, unhandled, on to its parent.
    child.SetFocus();
    DeliverMouseEvent(&top, WM_MOUSEWHEEL, 10, 10, 0, -WHEEL_DELTA);
    ASSERT_EQ(child.Count(WM_MOUSEWHEEL), 1);
    ASSERT_EQ(top.Count(WM_MOUSEWHEEL), 1);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(top.Last(WM_MOUSEWHEEL)->wParam), -WHEEL_DELTA);
    // Scrolling the window moves its child windows.
    top.ScrollWindow(0, -30);
    EXPECT_EQ(child.GetRectInParent(), CRect(0, -30, 50, 20));
}

TEST(Windows, AHeldScrollArrowRepeats) {
    ManualClock clock;
    std::vector<Logged> log;
    Recorder top(&log);
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 1000, 100, 0, 0};
    top.SetScrollInfo(SB_VERT, &si, TRUE);
    DeliverMouseEvent(&top, WM_LBUTTONDOWN, 95, 5, MK_LBUTTON); // the upper arrow
    ASSERT_EQ(top.scrolls.size(), 1u);
    clock.now += 399;
    PumpWindowMessages();
    EXPECT_EQ(top.scrolls.size(), 1u);
    clock.now += 1;
    PumpWindowMessages();
    clock.now += 50;
    PumpWindowMessages();
    EXPECT_EQ(top.scrolls.size(), 3u);
    for (const auto& s : top.scrolls)
        EXPECT_EQ(s.code, SB_LINEUP);
    DeliverMouseEvent(&top, WM_LBUTTONUP, 95, 5, 0);
    EXPECT_EQ(top.scrolls.back().code, SB_ENDSCROLL);
    clock.now += 500;
    PumpWindowMessages();
    EXPECT_EQ(top.scrolls.size(), 4u);
}

TEST(Windows, ARepaintOfTheParentLeavesItsChildWindowsShowing) {
    // Two small areas of the parent at either side of a child window are
    // invalidated, as two animated controls do: the parent repaints those
    // two areas alone, and the child keeps its pixels, whether the parent
    // clips its children out of its paint or its paint covers the child and
    // the child paints again over it.
    for (DWORD clip : {DWORD(WS_CLIPCHILDREN), DWORD(0)}) {
        SCOPED_TRACE(clip ? "WS_CLIPCHILDREN" : "no clipping");
        std::vector<Logged> log;
        Recorder top(&log, RGB(0, 0, 255)), child(&log, RGB(255, 0, 0));
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE | clip, 0, 0, 200, 100, nullptr, nullptr));
        ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, CRect(80, 20, 120, 80), &top, 1));
        UpdateAllWindows();
        ASSERT_EQ(SurfaceAt(&top, 100, 50), RGB(255, 0, 0));
        const int childPaints = child.paints;
        top.SetFill(RGB(0, 255, 0));
        for (int frame = 0; frame < 3; ++frame) {
            CRect left(10, 40, 20, 60), right(180, 40, 190, 60);
            top.InvalidateRect(&left, FALSE);
            top.InvalidateRect(&right, FALSE);
            UpdateAllWindows();
        }
        EXPECT_EQ(SurfaceAt(&top, 15, 50), RGB(0, 255, 0));
        EXPECT_EQ(SurfaceAt(&top, 185, 50), RGB(0, 255, 0));
        EXPECT_EQ(SurfaceAt(&top, 50, 50), RGB(0, 0, 255)); // between the two: not repainted
        EXPECT_EQ(SurfaceAt(&top, 100, 50), RGB(255, 0, 0));
        EXPECT_EQ(child.paints, childPaints);
        // An invalid area over the child: a clipping parent leaves it to the
        // child; a parent that paints over it has the child paint again.
        CRect across(60, 40, 140, 60);
        top.InvalidateRect(&across, FALSE);
        UpdateAllWindows();
        EXPECT_EQ(SurfaceAt(&top, 70, 50), RGB(0, 255, 0));
        EXPECT_EQ(SurfaceAt(&top, 100, 50), RGB(255, 0, 0));
        EXPECT_EQ(SurfaceAt(&top, 100, 30), RGB(255, 0, 0));
        // Many scattered areas are kept as their bounds, which cover the
        // child: it still shows.
        top.SetFill(RGB(255, 255, 0));
        for (int i = 0; i < 40; ++i) {
            CRect dot(i * 5, i % 2 ? 10 : 90, i * 5 + 1, i % 2 ? 11 : 91);
            top.InvalidateRect(&dot, FALSE);
        }
        UpdateAllWindows();
        EXPECT_EQ(SurfaceAt(&top, 50, 50), RGB(255, 255, 0));
        EXPECT_EQ(SurfaceAt(&top, 100, 50), RGB(255, 0, 0));
        EXPECT_EQ(SurfaceAt(&top, 81, 21), RGB(255, 0, 0));
    }
}
