// Focus, capture, the windows' own scroll bars, timers, posted messages,
// tooltips, input delivery and the pump.
#include "platform/gfx/cwnd.h"

#include <algorithm>

#include "platform/gfx/colours.h"
#include "platform/gfx/controls.h"
#include "platform/gfx/message_box_window.h"
#include "platform/gfx/window_backend.h"
#include "platform/gfx/window_system.h"
#include "platform/threads/thread_role.h"
#include "platform/win/kernel.h"

// ---------------------------------------------------------------------------
// Focus and capture
// ---------------------------------------------------------------------------
CWnd* CWnd::SetFocus() { return ::SetFocus(m_hWnd); }
CWnd* CWnd::GetFocus() { return ::GetFocus(); }
CWnd* CWnd::SetCapture() { return ::SetCapture(m_hWnd); }
CWnd* CWnd::GetCapture() { return ::GetCapture(); }

// Makes hwnd the focus window, or clears the focus when it is null; a dead or disabled window is
// refused and the focus stays where it was. The new value is stored before any message goes out,
// so a WM_KILLFOCUS handler that calls GetFocus already sees the new window. The result is the
// previous focus window, or null if it died along the way.
HWND SetFocus(HWND hwnd) {
    WindowSystem& sys = Sys();
    if (hwnd && (!sys.Live(hwnd) || (hwnd->GetStyle() & WS_DISABLED)))
        return nullptr;
    CWnd* old = sys.Live(sys.focus) ? sys.focus : nullptr;
    if (old == hwnd)
        return old;
    sys.focus = hwnd;
    if (old)
        ::SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed hwnd. In both cases
    // WM_SETFOCUS must not follow, or a window would believe it has a focus that sys.focus gives
    // to another.
    if (hwnd && sys.focus == hwnd && sys.Live(hwnd)) {
        CWnd* top = WindowSystem::TopOf(hwnd);
        // The native focus moves before WM_SETFOCUS, and only for a top window that has a backend;
        // off screen the focus is just the stored pointer.
        if (WindowSystem::HasBackend(top))
            GetWindowBackend()->TakeKeyboardFocus(top);
        ::SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(sys.Live(old) ? old : nullptr), 0);
    }
    return sys.Live(old) ? old : nullptr;
}

// The stored pointer can outlast its window, so it is checked on each read and a dead one reads as
// no focus.
HWND GetFocus() { return Sys().Live(Sys().focus) ? Sys().focus : nullptr; }

// A null hwnd ends the capture and tells the old holder, with lParam 0. Capturing again for the
// window that already holds it sends nothing.
HWND SetCapture(HWND hwnd) {
    WindowSystem& sys = Sys();
    if (hwnd && !sys.Live(hwnd))
        return nullptr;
    CWnd* old = sys.Live(sys.capture) ? sys.capture : nullptr;
    sys.capture = hwnd;
    if (old && old != hwnd)
        ::SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

HWND GetCapture() { return Sys().Live(Sys().capture) ? Sys().capture : nullptr; }

BOOL ReleaseCapture() {
    WindowSystem& sys = Sys();
    CWnd* old = sys.Live(sys.capture) ? sys.capture : nullptr;
    // Cleared before the message, so a WM_CAPTURECHANGED handler finds no capture, and one that
    // calls ReleaseCapture again does not recurse.
    sys.capture = nullptr;
    if (old)
        ::SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Scroll bars
// ---------------------------------------------------------------------------
BOOL CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw) {
    // Takes over only the fields named in fMask, then refits page and position to the result. The
    // return value is the position after clamping, which may differ from the one asked for.
    if (!info || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    SCROLLINFO& si = scroll_[bar].info;
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        si.nPage = info->nPage;
    // Both ends count: 0 to 99 is a range of 100. A page longer than that is cut to it, so a page
    // of 150 becomes 100.
    long range = static_cast<long>(si.nMax) - si.nMin + 1;
    if (static_cast<long>(si.nPage) > range)
        si.nPage = static_cast<UINT>(range);
    if (info->fMask & SIF_POS)
        si.nPos = info->nPos;
    // The last position at which a whole page still fits. With 0 to 99 and a page of 10 it is 99 -
    // 9 = 90, so a request for 95 ends at 90; without a page it is nMax itself.
    int limit = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
    si.nPos = std::clamp(si.nPos, si.nMin, std::max(si.nMin, limit));
    // Only a change of range or page can show or hide the bar; setting the position alone leaves
    // the style as it is.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        // With a page the bar is needed when the range exceeds it: 100 units with a page of 100
        // need none. SIF_DISABLENOSCROLL keeps an unneeded bar in place, marked as not enabled,
        // where it would otherwise lose its style bit.
        bool needed = si.nPage ? range > static_cast<long>(si.nPage) : si.nMax > si.nMin;
        DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        if (needed || (info->fMask & SIF_DISABLENOSCROLL)) {
            scroll_[bar].enabled = needed;
            if (!(style_ & bit))
                ModifyStyle(0, bit);
        } else if (style_ & bit) {
            ModifyStyle(bit, 0);
        }
    }
    ncDirty_ = true;
    if (redraw && m_hWnd)
        Sys().InvalidateTop(WindowSystem::TopOf(this), WindowSystem::VisibleInTop(this), this, false);
    return si.nPos;
}

BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
    if (!info || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    const SCROLLINFO& si = scroll_[bar].info;
    // The caller's fMask is overwritten with the mask argument, which alone decides what is filled
    // in; fields not asked for keep their old contents.
    info->fMask = mask;
    if (mask & SIF_RANGE) {
        info->nMin = si.nMin;
        info->nMax = si.nMax;
    }
    if (mask & SIF_PAGE)
        info->nPage = si.nPage;
    if (mask & SIF_POS)
        info->nPos = si.nPos;
    if (mask & SIF_TRACKPOS) {
        const ScrollBarDrag& d = Sys().scrollDrag;
        // During a thumb drag on this very bar this is the dragged position, which the window need
        // not have adopted yet; at other times it equals nPos. A handler of SB_THUMBTRACK can read
        // the full int here, while wParam carries only 16 bits of it.
        info->nTrackPos = d.wnd == this && d.bar == bar && d.code == SB_THUMBTRACK ? d.trackPos : si.nPos;
    }
    return TRUE;
}

int CWnd::SetScrollPos(int bar, int position, BOOL redraw) {
    int old = GetScrollPos(bar);
    // The initialisers follow the member order: size, mask, min, max, page, position, track
    // position. Clamping is left to SetScrollInfo.
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(bar, &si, redraw);
    return old;
}

int CWnd::GetScrollPos(int bar) const { return bar == SB_HORZ || bar == SB_VERT ? scroll_[bar].info.nPos : 0; }

void CWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw) {
    // Goes through SetScrollInfo, so a new range can also shorten the page, move the position and
    // show or hide the bar.
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(bar, &si, redraw);
}

void CWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
    // For an unknown bar the outputs stay untouched; either pointer may be null when the caller
    // wants just one end.
    if (bar != SB_HORZ && bar != SB_VERT)
        return;
    if (minPos)
        *minPos = scroll_[bar].info.nMin;
    if (maxPos)
        *maxPos = scroll_[bar].info.nMax;
}

int CWnd::GetScrollLimit(int bar) const {
    if (bar != SB_HORZ && bar != SB_VERT)
        return 0;
    const SCROLLINFO& si = scroll_[bar].info;
    // The same upper limit that SetScrollInfo clamps to: 0 to 99 with a page of 10 gives 90.
    return si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
}

void CWnd::ShowScrollBar(UINT bar, BOOL show) {
    // Values other than SB_BOTH and SB_VERT are taken as the horizontal bar. Only the style bits
    // change; range, page and position survive hiding.
    DWORD bits = bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (show)
        ModifyStyle(0, bits);
    else
        ModifyStyle(bits, 0);
}

void CWnd::EnableScrollBarCtrl(int bar, BOOL enable) { ShowScrollBar(static_cast<UINT>(bar), enable); }

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// Two kinds of timer share the list. A window timer is keyed by window and id, and setting it
// again restarts it. A timer without a window ignores the id passed in, gets a new one on each
// call and needs a proc, as there is no window to send WM_TIMER to. Returns 0 on refusal.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    WindowSystem& sys = Sys();
    if (hwnd && !sys.Live(hwnd))
        return 0;
    if (!hwnd && !proc)
        return 0;
    // Shorter periods are raised to 10 ms, so a timer set with 0 does not come due on every pass
    // of the pump.
    elapse = std::max<UINT>(elapse, 10);
    if (hwnd) {
        for (WindowTimer& t : sys.timers)
            if (t.hwnd == hwnd && t.id == id) {
                t.elapse = elapse;
                t.proc = proc;
                t.due = sys.Now() + elapse;
                return id;
            }
    } else {
        // Callers must keep the returned id: it is the only handle by which KillTimer(nullptr, id)
        // finds this timer.
        id = ++sys.nextThreadTimer;
    }
    sys.timers.push_back(WindowTimer{hwnd, id, elapse, proc, sys.Now() + elapse});
    return id;
}

// Matches window and id together, so equal ids in different windows do not collide. It may be
// called from inside a timer callback, since FireTimers holds no iterator across one.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& timers = Sys().timers;
    auto it =
        std::find_if(timers.begin(), timers.end(), [&](const WindowTimer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end())
        return FALSE;
    timers.erase(it);
    return TRUE;
}

bool WindowSystem::FireTimers() {
    bool any = false;
    DWORD now = Now();
    // Callbacks may add or remove timers and so invalidate iterators into the list. The due ones
    // are therefore noted by key first and looked up again one by one; timers added meanwhile wait
    // for a later pass.
    std::vector<std::pair<HWND, UINT_PTR>> due;
    for (const WindowTimer& t : timers)
        if (static_cast<std::int32_t>(now - t.due) >= 0)
            due.emplace_back(t.hwnd, t.id);
    for (const auto& entry : due) {
        HWND hwnd = entry.first;
        UINT_PTR id = entry.second;
        auto it = std::find_if(timers.begin(), timers.end(),
                               [&](const WindowTimer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it == timers.end())
            continue; // killed by an earlier timer
        // Rearmed before the callback, so that a callback can kill or reset its own timer with
        // lasting effect. Counting from now drops missed periods: a 50 ms timer served 120 ms late
        // fires once, not three times.
        it->due = now + it->elapse;
        // Copied out because the callback may change the list and leave the iterator dangling.
        TIMERPROC proc = it->proc;
        any = true;
        if (hwnd && !Live(hwnd))
            continue;
        if (proc)
            proc(hwnd, WM_TIMER, id, now);
        else
            ::SendMessage(hwnd, WM_TIMER, id, 0);
    }
    return any;
}

bool WindowSystem::DispatchPosted() {
    std::deque<MSG> batch;
    {
        std::lock_guard<std::mutex> lock(postedLock);
        // Taking the whole queue at once lets the handlers run without the lock, so they can post
        // again without deadlock. What they post lands in the emptied queue and waits for the next
        // call, so a message that reposts itself cannot hold up the pump.
        batch.swap(posted);
    }
    // Messages whose window has died since the posting are dropped. They still count as work in
    // the return value.
    for (const MSG& m : batch)
        if (Live(m.hwnd))
            ::SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
    return !batch.empty();
}

// ---------------------------------------------------------------------------
// Tooltips
// ---------------------------------------------------------------------------
BOOL CWnd::EnableToolTips(BOOL enable) {
    BOOL was = tooltips_;
    tooltips_ = enable != 0;
    if (tooltips_)
        GetThreadToolTipCtrl();
    return was;
}

INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    // The base: a child window under the point is the tool.
    for (CWnd* c : children_)
        if ((c->style_ & WS_VISIBLE) && c->rect_.PtInRect(point)) {
            if (info) {
                // The tool is described by its parent plus the child's pointer in uId, which
                // TTF_IDISHWND marks as a window and not a number. The text is left as a callback,
                // to be fetched by ShowPendingTip once the tip is due.
                info->hwnd = const_cast<CWnd*>(this);
                info->uId = reinterpret_cast<UINT_PTR>(c);
                info->uFlags |= TTF_IDISHWND;
                info->lpszText = LPSTR_TEXTCALLBACK;
                info->rect = c->rect_;
            }
            return static_cast<INT_PTR>(c->id_);
        }
    return -1;
}

// Only notes what the mouse rests on and since when; the tip itself appears later, from
// ShowPendingTip. This window's tooltips must be enabled, and msg->pt must be in screen
// coordinates.
void CWnd::FilterToolTipMessage(MSG* msg) {
    WindowSystem& sys = Sys();
    if (!msg || !tooltips_)
        return;
    CToolTipCtrl* tip = GetThreadToolTipCtrl();
    if (!tip)
        return;
    UINT m = msg->message;
    if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_KEYDOWN || m == WM_MOUSEWHEEL) {
        tip->Pop();
        sys.tipPending = false;
        // Forgetting the tool makes the next mouse move count as a fresh entry, so the delay
        // starts anew even over the same tool.
        sys.tipHit = -1;
        return;
    }
    if (m != WM_MOUSEMOVE)
        return;
    CPoint p = msg->pt;
    ScreenToClient(&p);
    TOOLINFO ti{};
    ti.cbSize = sizeof(TOOLINFO);
    INT_PTR hit = OnToolHitTest(p, &ti);
    // Still over the same tool: a waiting tip keeps its start time and a shown one stays up.
    // Without this, every small move would restart the delay.
    if (hit == sys.tipHit && sys.tipWindow == this)
        return;
    tip->Pop();
    sys.tipHit = hit;
    sys.tipWindow = this;
    sys.tipInfo = ti;
    // Leaving all tools gives -1, which also cancels a tip that was still waiting.
    sys.tipPending = hit != -1;
    sys.tipSince = sys.Now();
}

// Called once per pump pass. With no tip waiting it takes down one that has been up for
// kToolTipShowMs; otherwise it waits out kToolTipDelayMs from tipSince and then shows the tip.
// True means it did something in this pass.
bool WindowSystem::ShowPendingTip() {
    if (!tipPending) {
        // A tip goes away by itself after a while, as the platform's does.
        CToolTipCtrl* shown = GetThreadToolTipCtrl();
        if (shown && shown->IsShown() &&
            static_cast<std::int32_t>(Now() - tipShownAt) >= static_cast<std::int32_t>(kToolTipShowMs)) {
            shown->Pop();
            return true;
        }
        return false;
    }
    if (static_cast<std::int32_t>(Now() - tipSince) < static_cast<std::int32_t>(kToolTipDelayMs))
        return false;
    // Cleared before the owner is asked, so a tool that supplies no text is not asked again on
    // each pass, only after the mouse has entered it anew.
    tipPending = false;
    CToolTipCtrl* tip = GetThreadToolTipCtrl();
    CWnd* owner = Live(tipWindow) ? tipWindow : nullptr;
    if (!tip || !owner)
        return false;
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = tipInfo.uId;
    info.hdr.code = TTN_NEEDTEXTW;
    info.uFlags = tipInfo.uFlags;
    info.lParam = tipInfo.lParam;
    CString text;
    if (tipInfo.lpszText && tipInfo.lpszText != LPSTR_TEXTCALLBACK) {
        text = tipInfo.lpszText;
    } else {
        ::SendMessage(owner, WM_NOTIFY, tipInfo.uId, reinterpret_cast<LPARAM>(&info));
        // The owner can answer with a pointer or by filling szText. Values up to 0xFFFF are
        // resource ids by platform convention and must not be read as a string; for those, and for
        // an unchanged callback marker, szText is used, which starts out empty.
        if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK && reinterpret_cast<UINT_PTR>(info.lpszText) > 0xFFFF)
            text = info.lpszText;
        else
            text = info.szText;
    }
    if (!text.IsEmpty()) {
        // Twenty pixels below the current pointer position, not the one at which the tool was
        // entered.
        tip->ShowTip(text, CPoint(cursor.x, cursor.y + 20));
        tipShownAt = Now();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------
namespace {

// The window under a point of a top window's coordinates, and the point in
// that window's coordinates (window coordinates, client offset not applied).
CWnd* HitWindow(CWnd* w, CPoint pointInWindow) {
    if (!(w->GetStyle() & WS_VISIBLE))
        return nullptr;
    // Shifted so that the window's own corner is the origin, like the point. A point outside the
    // client area, such as on a border or scroll bar, belongs to w itself and the children are not
    // searched.
    CRect clientArea = WindowSystem::ClientInTop(w) - WindowSystem::WindowInTop(w).TopLeft();
    if (clientArea.PtInRect(pointInWindow)) {
        CPoint inClient = pointInWindow - clientArea.TopLeft();
        // The first visible child in list order that contains the point wins, so that order
        // decides between overlapping siblings. Disabled windows are found too; DeliverMouseEvent
        // discards their events.
        for (CWnd* c : w->Children()) {
            if (!(c->GetStyle() & WS_VISIBLE) || !c->GetRectInParent().PtInRect(inClient))
                continue;
            if (CWnd* hit = HitWindow(c, inClient - c->GetRectInParent().TopLeft()))
                return hit;
        }
    }
    return w;
}

// Which part of a window's own scroll bar lies under a point of the window:
// the code of a press there (SB_LINEUP, SB_PAGEUP, SB_THUMBTRACK, ...), or -1.
int ScrollBarPart(CWnd* w, int bar, CPoint inWindow, int* thumbStart, int* thumbLength, int* trackStart,
                  int* trackLength) {
    // Also reports the thumb and track geometry, with starts in window coordinates. These outputs
    // are written only when the point lies on the bar; with -1 they keep the caller's values.
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (!(w->GetStyle() & bit))
        return -1;
    CRect client = WindowSystem::ClientInTop(w) - WindowSystem::WindowInTop(w).TopLeft();
    int sb = ScrollBarSize();
    // The bar lies just outside the client area, along its right or bottom edge, and does not
    // cover the corner where both bars would meet.
    CRect r = bar == SB_VERT ? CRect(client.right, client.top, client.right + sb, client.bottom)
                             : CRect(client.left, client.bottom, client.right, client.bottom + sb);
    if (!r.PtInRect(inWindow))
        return -1;
    SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    w->GetScrollInfo(bar, &si, SIF_ALL);
    int len = bar == SB_VERT ? r.Height() : r.Width();
    // On a bar too short for two full arrows each takes half, which leaves little or no track.
    int arrow = std::min(sb, len / 2);
    int along = bar == SB_VERT ? inWindow.y - r.top : inWindow.x - r.left;
    long range = static_cast<long>(si.nMax) - si.nMin + 1;
    int track = len - 2 * arrow;
    // The thumb is to the track as the page is to the range: a track of 200 pixels, range 100 and
    // page 10 give 20 pixels. Without a page it is as long as the bar is thick.
    int thumb = si.nPage ? static_cast<int>(static_cast<long long>(track) * si.nPage / range) : sb;
    // At least 8 pixels, so that it can be grabbed, unless the track itself is shorter; the inner
    // min keeps the bounds of the clamp in order.
    thumb = std::clamp(thumb, std::min(8, track), track);
    // The number of steps the position can take. With range 100 and page 10 it is 90, so position
    // 45 on a 200 pixel track with a 20 pixel thumb lies at 45 * 180 / 90 = 90 pixels. A span of 0
    // leaves the thumb at the start.
    long span = range - std::max<long>(static_cast<long>(si.nPage), 1);
    int offset = span > 0 ? static_cast<int>(static_cast<long long>(si.nPos - si.nMin) * (track - thumb) / span) : 0;
    offset = std::clamp(offset, 0, std::max(0, track - thumb));
    if (thumbStart)
        *thumbStart = (bar == SB_VERT ? r.top : r.left) + arrow + offset;
    if (thumbLength)
        *thumbLength = thumb;
    if (trackStart)
        *trackStart = arrow + (bar == SB_VERT ? r.top : r.left);
    if (trackLength)
        *trackLength = track;
    if (along < arrow)
        return SB_LINEUP;
    if (along >= len - arrow)
        return SB_LINEDOWN;
    if (along < arrow + offset)
        return SB_PAGEUP;
    if (along >= arrow + offset + thumb)
        return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

// The position shares wParam with the code and so keeps only its low 16 bits. The zero lParam
// marks the window's own bar as the sender, as opposed to a scroll bar control.
void SendScroll(CWnd* w, int bar, UINT code, int pos) {
    ::SendMessage(w, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
}

// A held arrow or page press repeats: first after 400 ms, then every 50 ms.
constexpr UINT kScrollRepeatDelayMs = 400;
constexpr UINT kScrollRepeatRateMs = 50;

void StopScrollRepeat() {
    ScrollBarDrag& drag = Sys().scrollDrag;
    if (drag.repeatTimer)
        KillTimer(nullptr, drag.repeatTimer);
    drag.repeatTimer = 0;
}

// Runs as a timer without a window. The first tick comes from the longer delay; it and each later
// one replace their timer by a new one at the faster rate.
void RepeatScroll(HWND, UINT, UINT_PTR id, DWORD) {
    ScrollBarDrag& drag = Sys().scrollDrag;
    // Ends the repeat when the drag is over, the window is gone or the timer is no longer the
    // current one. A stale timer kills only itself and leaves a newer repeatTimer alone.
    if (id != drag.repeatTimer || !drag.wnd || !Sys().Live(drag.wnd) || drag.code == SB_THUMBTRACK) {
        KillTimer(nullptr, id);
        if (id == drag.repeatTimer)
            drag.repeatTimer = 0;
        return;
    }
    KillTimer(nullptr, id);
    // The new id is stored before the scroll message goes out, so a handler that ends the drag
    // leaves StopScrollRepeat the right timer to kill.
    drag.repeatTimer = SetTimer(nullptr, 0, kScrollRepeatRateMs, RepeatScroll);
    SendScroll(drag.wnd, drag.bar, drag.code, 0);
}

// Presses and drags on a window's own scroll bars; true when the event was one.
bool HandleScrollBarMouse(CWnd* w, UINT message, CPoint inWindow) {
    WindowSystem& sys = Sys();
    ScrollBarDrag& drag = sys.scrollDrag;
    // From the press to the release the drag owns the mouse: events for its window are consumed
    // here, even those that cause no scrolling.
    if (drag.wnd) {
        if (drag.wnd != w)
            return false;
        if (message == WM_MOUSEMOVE && drag.code == SB_THUMBTRACK) {
            int tStart = 0, tLen = 0, trackStart = 0, trackLen = 0;
            CPoint probe = inWindow;
            ScrollBarPart(w, drag.bar, probe, &tStart, &tLen, &trackStart, &trackLen);
            SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
            w->GetScrollInfo(drag.bar, &si, SIF_ALL);
            int along = (drag.bar == SB_VERT ? inWindow.y : inWindow.x) - drag.grabOffset - trackStart;
            long range = static_cast<long>(si.nMax) - si.nMin + 1;
            long span = range - std::max<long>(static_cast<long>(si.nPage), 1);
            int room = std::max(1, trackLen - tLen);
            int pos = si.nMin + static_cast<int>(static_cast<long long>(std::clamp(along, 0, room)) * span / room);
            if (pos != drag.trackPos) {
                drag.trackPos = pos;
                SendScroll(w, drag.bar, SB_THUMBTRACK, pos);
            }
        } else if (message == WM_LBUTTONUP) {
            StopScrollRepeat();
            int bar = drag.bar;
            UINT code = drag.code;
            int pos = drag.trackPos;
            // The drag is reset before the closing messages, with its values copied first, so
            // handlers already see it finished and may start something new.
            drag = ScrollBarDrag{};
            // A thumb drag closes with SB_THUMBPOSITION and then SB_ENDSCROLL; an arrow or page
            // press sends only the latter, as its steps have already gone out.
            if (code == SB_THUMBTRACK)
                SendScroll(w, bar, SB_THUMBPOSITION, pos);
            SendScroll(w, bar, SB_ENDSCROLL, 0);
        }
        return true;
    }
    if (message != WM_LBUTTONDOWN)
        return false;
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        int tStart = 0, tLen = 0, trackStart = 0, trackLen = 0;
        int part = ScrollBarPart(w, bar, inWindow, &tStart, &tLen, &trackStart, &trackLen);
        if (part < 0)
            continue;
        SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
        w->GetScrollInfo(bar, &si, SIF_ALL);
        // The drag state is complete before the first scroll message, since the handler may query
        // it through GetScrollInfo. A press on the thumb sends nothing until the mouse moves.
        drag.wnd = w;
        drag.bar = bar;
        drag.code = static_cast<UINT>(part);
        drag.trackPos = si.nPos;
        if (part == static_cast<int>(SB_THUMBTRACK)) {
            // Offset of the press from the thumb's start, along the bar.
            drag.grabOffset = (bar == SB_VERT ? inWindow.y : inWindow.x) - tStart;
        } else {
            drag.repeatTimer = SetTimer(nullptr, 0, kScrollRepeatDelayMs, RepeatScroll);
            SendScroll(w, bar, static_cast<UINT>(part), 0);
        }
        return true;
    }
    return false;
}

// Offers the message to the target first and then to its parents, up to the top. The first one to
// return true consumes it, and the callers then skip the normal send.
bool WalkPreTranslate(CWnd* target, MSG& msg) {
    for (CWnd* w = target; w && Sys().Live(w); w = w->GetParent())
        if (w->PreTranslateMessage(&msg))
            return true;
    return false;
}

} // namespace

// Takes x and y in the top window's coordinates. It updates cursor, time and button states first,
// so handlers can query them, then picks the target, tries its scroll bars, turns quick second
// presses into double clicks and sends the message.
void DeliverMouseEvent(CWnd* top, UINT message, int x, int y, UINT keyFlags, int wheelDelta) {
    WindowSystem& sys = Sys();
    if (!sys.Live(top) || !top->top_)
        return;
    sys.messageTime = sys.Now();
    CPoint screen = CPoint(x, y) + top->top_->screenOrigin;
    sys.cursor = screen;
    sys.keys[VK_LBUTTON] = (keyFlags & MK_LBUTTON) != 0;
    sys.keys[VK_RBUTTON] = (keyFlags & MK_RBUTTON) != 0;
    sys.keys[VK_MBUTTON] = (keyFlags & MK_MBUTTON) != 0;
    // The event's own button overrides the flags, so a left or right press reads as down, and a
    // release as up, even if the flags describe the moment before the event.
    if (message == WM_LBUTTONDOWN)
        sys.keys[VK_LBUTTON] = true;
    if (message == WM_RBUTTONDOWN)
        sys.keys[VK_RBUTTON] = true;
    if (message == WM_LBUTTONUP)
        sys.keys[VK_LBUTTON] = false;
    if (message == WM_RBUTTONUP)
        sys.keys[VK_RBUTTON] = false;

    CWnd* hit = HitWindow(top, CPoint(x, y));
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        // The wheel goes to the focus window, wherever the pointer is, and to the window under the
        // pointer only when nothing has the focus. Capture plays no part, and lParam holds screen
        // coordinates, unlike the other mouse messages.
        CWnd* target = GetFocus() ? GetFocus() : hit;
        if (!target)
            return;
        MSG msg{target,          message, MAKEWPARAM(keyFlags, wheelDelta), MAKELPARAM(screen.x, screen.y),
                sys.messageTime, screen};
        if (!WalkPreTranslate(target, msg))
            ::SendMessage(target, message, msg.wParam, msg.lParam);
        return;
    }
    // A running scroll bar drag comes first, then the capture, then the window under the pointer.
    // If the chosen window is disabled the event is dropped, not passed on to its parent.
    CWnd* target = sys.Live(sys.capture) ? sys.capture : hit;
    if (sys.scrollDrag.wnd && sys.Live(sys.scrollDrag.wnd))
        target = sys.scrollDrag.wnd;
    if (!target || !target->IsWindowEnabled())
        return;
    // The window's own scroll bars.
    if (target == hit || sys.scrollDrag.wnd) {
        // Measured from the window's outer corner, because the bars lie outside the client area. A
        // window that only receives the event through capture is not tested for a new press on its
        // bars.
        CWnd* wTop = WindowSystem::TopOf(target);
        CPoint origin = WindowSystem::ScreenOriginOfTop(wTop) + WindowSystem::WindowInTop(target).TopLeft();
        CPoint inWindow(screen.x - origin.x, screen.y - origin.y);
        if (HandleScrollBarMouse(target, message, inWindow))
            return;
    }
    CPoint client = screen;
    target->ScreenToClient(&client);
    // The second press on the same window within GetDoubleClickTime becomes a double click.
    // Forgetting the window then makes a third quick press an ordinary one: four presses give
    // down, double, down, double. Presses on scroll bars never get here and do not count.
    if (message == WM_LBUTTONDOWN && (target->classStyle_ & CS_DBLCLKS)) {
        if (sys.lastDownWnd == target && sys.messageTime - sys.lastDownTime < GetDoubleClickTime()) {
            message = WM_LBUTTONDBLCLK;
            sys.lastDownWnd = nullptr;
        } else {
            sys.lastDownWnd = target;
            sys.lastDownTime = sys.messageTime;
        }
    }
    MSG msg{target, message, keyFlags, MAKELPARAM(client.x, client.y), sys.messageTime, screen};
    if (WalkPreTranslate(target, msg))
        return;
    ::SendMessage(target, message, msg.wParam, msg.lParam);
}

void DeliverKeyEvent(UINT message, UINT key, char16_t ch, UINT repeat, UINT flags) {
    WindowSystem& sys = Sys();
    sys.messageTime = sys.Now();
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (key < 256) {
        // Toggles on the first press only. Auto-repeat finds the key already down, which is why
        // this test must come before the table is updated.
        if (down && key == VK_CAPITAL && !sys.keys[key])
            sys.capsLock = !sys.capsLock;
        sys.keys[key] = down;
    }
    // A live keyboard grab takes keys ahead of the focus window; without either, the key state is
    // still recorded but nothing is sent.
    CWnd* target = sys.Live(sys.keyGrab) ? sys.keyGrab : GetFocus();
    if (!target)
        return;
    // The flags form the high word of lParam. On release, 0xC000 sets bits 30 and 31, the
    // platform's marks for a key that was down and is now going up.
    LPARAM lParam = MAKELPARAM(repeat, flags | (down ? 0 : 0xC000));
    MSG msg{target, message, key, lParam, sys.messageTime, sys.cursor};
    if (WalkPreTranslate(target, msg))
        return;
    ::SendMessage(target, message, key, lParam);
    // The character follows only if no PreTranslateMessage consumed the key press and the target
    // survived handling it. It goes to the same target even when the key handler moved the focus.
    if (down && ch && sys.Live(target)) {
        MSG charMsg{target, WM_CHAR, ch, lParam, sys.messageTime, sys.cursor};
        if (!WalkPreTranslate(target, charMsg))
            ::SendMessage(target, WM_CHAR, ch, lParam);
    }
}

// Returns the previous grab so that nested users can put it back. The pointer is not checked here;
// DeliverKeyEvent ignores it once the window is dead.
CWnd* SetKeyboardGrab(CWnd* wnd) {
    CWnd* old = Sys().keyGrab;
    Sys().keyGrab = wnd;
    return old;
}

void SetKeyDown(UINT key, bool down) {
    if (key < 256)
        Sys().keys[key] = down;
}

void SetCursorScreenPos(POINT point) { Sys().cursor = point; }

void SetInputClock(std::function<DWORD()> clock) { Sys().clock = std::move(clock); }

SHORT GetKeyState(int key) {
    WindowSystem& sys = Sys();
    if (key < 0 || key > 255)
        return 0;
    bool down = sys.keys[key];
    // The generic modifier counts as down when it or either of its left and right keys is down.
    if (key == VK_SHIFT)
        down = down || sys.keys[VK_LSHIFT] || sys.keys[VK_RSHIFT];
    if (key == VK_CONTROL)
        down = down || sys.keys[VK_LCONTROL] || sys.keys[VK_RCONTROL];
    if (key == VK_MENU)
        down = down || sys.keys[VK_LMENU] || sys.keys[VK_RMENU];
    // The top bit makes the result negative while the key is held. The low bit reports the toggle,
    // for Caps Lock only: switched on but not held gives 1.
    SHORT state = down ? static_cast<SHORT>(0x8000) : 0;
    if (key == VK_CAPITAL && sys.capsLock)
        state = static_cast<SHORT>(state | 1);
    return state;
}

// Reads the same recorded table as GetKeyState, so it knows only what delivered events and
// SetKeyDown have put there.
SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

BOOL GetCursorPos(POINT* point) {
    if (!point)
        return FALSE;
    *point = Sys().cursor;
    return TRUE;
}

DWORD GetMessagePos() { return static_cast<DWORD>(MAKELONG(Sys().cursor.x, Sys().cursor.y)); }
DWORD GetMessageTime() { return Sys().messageTime; }
UINT GetDoubleClickTime() { return 500; }
DWORD timeGetTime() { return Sys().Now(); }

bool PumpWindowMessages() {
    WB_GUI_THREAD();
    WindowSystem& sys = Sys();
    bool any = false;
    // Without top windows the display is not opened just for pumping. Each stage is joined with
    // |=, which does not short-circuit, so all of them run even when an earlier one had work.
    if (WindowBackend* b = sys.tops.empty() ? nullptr : GetWindowBackend())
        any |= b->PumpEvents();
    any |= sys.DispatchPosted();
    any |= sys.FireTimers();
    any |= sys.ShowPendingTip();
    any |= ServiceScreenMessageBoxes();
    // Painting comes last, so that changes made by input, messages and timers in this pass appear
    // together. It runs even when nothing else happened and does not count towards the result.
    UpdateAllWindows();
    return any;
}
