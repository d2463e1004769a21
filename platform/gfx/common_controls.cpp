// Track bars, up-down controls and the tooltip control.
#include "platform/gfx/controls.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/control_drawing.h"
#include "platform/gfx/lifetime.h"
#include "platform/gfx/window_backend.h"

// ---------------------------------------------------------------------------
// Track bars
// ---------------------------------------------------------------------------
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"msctls_trackbar32", u"", style | WS_CHILD, rect, parent, id);
}
void CSliderCtrl::SetRange(int minPos, int maxPos, BOOL redraw) {
    // Both ends travel as 16-bit words and are sign-extended on arrival, so SetRange(-50, 50)
    // sends 0xFFCE and reads back -50. Ends outside -32768 to 32767 need SetRangeMin and
    // SetRangeMax, which carry a full int.
    SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(minPos, maxPos));
}
void CSliderCtrl::SetRangeMin(int minPos, BOOL redraw) { SendMessage(TBM_SETRANGEMIN, redraw, minPos); }
void CSliderCtrl::SetRangeMax(int maxPos, BOOL redraw) { SendMessage(TBM_SETRANGEMAX, redraw, maxPos); }
// Clamps and repaints but sends the parent no scroll message; those come only from mouse and
// keyboard input.
void CSliderCtrl::SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
void CSliderCtrl::SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency), 0); }
int CSliderCtrl::SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
int CSliderCtrl::SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }

namespace {
constexpr int kThumbLong = 21;  // across the channel
constexpr int kThumbShort = 11; // along the channel
// Kept free at both ends of the travel, so that the thumb, which reaches about half of kThumbShort
// past its centre, stays inside the control at either limit.
constexpr int kChannelMargin = 8;
} // namespace

CRect CSliderCtrl::ThumbRect() const {
    CRect c;
    GetClientRect(&c);
    bool vert = (GetStyle() & TBS_VERT) != 0;
    int length = (vert ? c.Height() : c.Width()) - 2 * kChannelMargin;
    // At least 1, so an empty range does not divide by zero and leaves the thumb at the start.
    int span = std::max(1, max_ - min_);
    // In a control 216 wide the travel is 200. With range 0 to 100 and position 25 the centre is
    // at 8 + 25 * 200 / 100 = 58, and the thumb covers 53 to 64. The product is taken in 64 bits
    // so that wide ranges do not overflow.
    int along = kChannelMargin + static_cast<int>(static_cast<long long>(pos_ - min_) * std::max(0, length) / span);
    int across = vert ? std::min(c.Width(), kThumbLong) : std::min(c.Height(), kThumbLong);
    if (vert)
        return CRect(2, along - kThumbShort / 2, 2 + across - 4, along - kThumbShort / 2 + kThumbShort);
    return CRect(along - kThumbShort / 2, 2, along - kThumbShort / 2 + kThumbShort, 2 + across - 4);
}

// The inverse of ThumbRect's mapping, taking the point as the centre of the thumb. Points beyond
// either end of the travel are held to the range.
int CSliderCtrl::PositionAt(CPoint p) const {
    CRect c;
    GetClientRect(&c);
    bool vert = (GetStyle() & TBS_VERT) != 0;
    int length = std::max(1, (vert ? c.Height() : c.Width()) - 2 * kChannelMargin);
    int along = (vert ? p.y : p.x) - kChannelMargin;
    // Adding half the length rounds to the nearest position instead of down. With a travel of 200
    // and range 0 to 100, x = 59 is 51 along: (5100 + 100) / 200 = 26.
    long long v = min_ + (static_cast<long long>(along) * (max_ - min_) + length / 2) / length;
    return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

// Tells the parent what happened, in a scroll message whose lParam is this control's pointer. The
// position shares wParam with the code, so only its low 16 bits arrive; callers set pos_ first so
// that it is the new one.
void CSliderCtrl::Scroll(UINT code) {
    if (CWnd* parent = GetParent())
        ::SendMessage(parent, (GetStyle() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos_),
                      reinterpret_cast<LPARAM>(this));
}

void CSliderCtrl::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect c;
    GetClientRect(&c);
    dc->FillSolidRect(&c, GetSysColor(COLOR_BTNFACE));
    bool vert = (GetStyle() & TBS_VERT) != 0;
    CRect channel = vert ? CRect(std::min(c.Width(), kThumbLong) / 2 - 1, kChannelMargin - 2,
                                 std::min(c.Width(), kThumbLong) / 2 + 3, c.bottom - kChannelMargin + 2)
                         : CRect(kChannelMargin - 2, std::min(c.Height(), kThumbLong) / 2 - 1,
                                 c.right - kChannelMargin + 2, std::min(c.Height(), kThumbLong) / 2 + 3);
    dc->Draw3dRect(&channel, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The frequency must be above 0, or the loop below would not advance.
    if ((GetStyle() & TBS_AUTOTICKS) && ticFreq_ > 0 && !(GetStyle() & TBS_NOTICKS)) {
        int length = (vert ? c.Height() : c.Width()) - 2 * kChannelMargin;
        int span = std::max(1, max_ - min_);
        // Ticks start at min_, and max_ gets one only if the step lands on it: 0 to 10 in steps of
        // 4 gives 0, 4 and 8. The mapping is that of ThumbRect, so a tick lines up with the
        // thumb's centre at that position.
        for (int v = min_; v <= max_; v += ticFreq_) {
            int along =
                kChannelMargin + static_cast<int>(static_cast<long long>(v - min_) * std::max(0, length) / span);
            if (vert)
                dc->FillSolidRect(std::min(c.Width(), kThumbLong) + 1, along, 3, 1, RGB(0, 0, 0));
            else
                dc->FillSolidRect(along, std::min(c.Height(), kThumbLong) + 1, 1, 3, RGB(0, 0, 0));
        }
    }
    // Drawn after the channel, so that the thumb covers it.
    CRect thumb = ThumbRect();
    dc->FillSolidRect(&thumb, GetSysColor(COLOR_BTNFACE));
    RaisedFrame(*dc, thumb, dragging_);
    if (GetFocus() == this) {
        CRect f = c;
        dc->DrawFocusRect(&f);
    }
    EndPaint(&ps);
}

LRESULT CSliderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Returns whether the position really moved, so that a drag can skip messages that change
    // nothing. The inner max keeps the bounds in order for std::clamp while max_ is below min_.
    auto setPos = [&](int v) {
        v = std::clamp(v, min_, std::max(min_, max_));
        if (v == pos_)
            return false;
        pos_ = v;
        Invalidate(FALSE);
        return true;
    };
    bool vert = (GetStyle() & TBS_VERT) != 0;
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        SetFocus();
        CPoint p(lParam);
        CRect thumb = ThumbRect();
        SetCapture();
        if (thumb.PtInRect(p)) {
            dragging_ = true;
            // Remembers how far from the centre the thumb was gripped, so that it does not jump to
            // the pointer on the first move. Gripped at 61 with the centre at 58, the offset is 3,
            // and a move to 71 is read as 68.
            dragOffset_ = (vert ? p.y - thumb.CenterPoint().y : p.x - thumb.CenterPoint().x);
            Invalidate(FALSE);
        } else {
            // A press beside the thumb moves one page towards the pointer. The parent is told even
            // if the position was already at its end.
            bool before = vert ? p.y < thumb.top : p.x < thumb.left;
            setPos(pos_ + (before ? -page_ : page_));
            Scroll(before ? TB_PAGEUP : TB_PAGEDOWN);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            CPoint p(lParam);
            if (vert)
                p.y -= dragOffset_;
            else
                p.x -= dragOffset_;
            // The parent hears only of moves that reach another position, not of every pixel.
            if (setPos(PositionAt(p)))
                Scroll(TB_THUMBTRACK);
        }
        return 0;
    case WM_LBUTTONUP:
        // Ignores a release whose press this control did not capture.
        if (GetCapture() == this) {
            // Saved first, because releasing the capture brings WM_CAPTURECHANGED, which clears
            // dragging_.
            bool wasDragging = dragging_;
            dragging_ = false;
            ::ReleaseCapture();
            Invalidate(FALSE);
            // After a drag the parent gets the final position and then TB_ENDTRACK; after a page
            // click only TB_ENDTRACK.
            if (wasDragging)
                Scroll(TB_THUMBPOSITION);
            Scroll(TB_ENDTRACK);
        }
        return 0;
    // Losing the capture ends a drag where it stands, without a final message to the parent.
    case WM_CAPTURECHANGED: dragging_ = false; return 0;
    case WM_KEYDOWN: {
        UINT code;
        int next;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            code = TB_LINEUP;
            next = pos_ - line_;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = TB_LINEDOWN;
            next = pos_ + line_;
            break;
        case VK_PRIOR:
            code = TB_PAGEUP;
            next = pos_ - page_;
            break;
        case VK_NEXT:
            code = TB_PAGEDOWN;
            next = pos_ + page_;
            break;
        case VK_HOME:
            code = TB_TOP;
            next = min_;
            break;
        case VK_END:
            code = TB_BOTTOM;
            next = max_;
            break;
        default: return 0;
        }
        // The handler above may step beyond the range, as setPos clamps. The code goes to the
        // parent even when the position was already at its limit.
        setPos(next);
        Scroll(code);
        return 0;
    }
    case WM_KEYUP:
        // Ends the run of messages that a held key sent; the keys must match those handled in
        // WM_KEYDOWN.
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_PRIOR ||
            wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            Scroll(TB_ENDTRACK);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(FALSE); return 0;
    case TBM_GETPOS: return pos_;
    case TBM_GETRANGEMIN: return min_;
    case TBM_GETRANGEMAX: return max_;
    case TBM_SETPOS: setPos(static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
        // The cast to SHORT restores the sign that LOWORD drops.
        min_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        max_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        pos_ = std::clamp(pos_, min_, std::max(min_, max_));
        if (wParam)
            Invalidate(FALSE);
        return 0;
    case TBM_SETRANGEMIN:
        min_ = static_cast<int>(lParam);
        // The ends may be set one at a time. Going from 0..10 to 20..30, the new minimum alone
        // puts the position at 20, and the new maximum then leaves it there.
        pos_ = std::clamp(pos_, min_, std::max(min_, max_));
        if (wParam)
            Invalidate(FALSE);
        return 0;
    case TBM_SETRANGEMAX:
        max_ = static_cast<int>(lParam);
        pos_ = std::clamp(pos_, min_, std::max(min_, max_));
        if (wParam)
            Invalidate(FALSE);
        return 0;
    case TBM_SETTICFREQ:
        ticFreq_ = static_cast<int>(wParam);
        Invalidate(FALSE);
        return 0;
    case TBM_SETPAGESIZE: {
        int old = page_;
        page_ = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETPAGESIZE: return page_;
    case TBM_SETLINESIZE: {
        int old = line_;
        line_ = static_cast<int>(lParam);
        return old;
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Up-down controls
// ---------------------------------------------------------------------------
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"msctls_updown32", u"", style | WS_CHILD, rect, parent, id);
}
// The upper end goes in the low word, the order in which UDM_SETRANGE unpacks it. lower may exceed
// upper, which reverses the direction of the arrows.
void CSpinButtonCtrl::SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}
DWORD CSpinButtonCtrl::GetRange() const { return static_cast<DWORD>(::SendMessage(m_hWnd, UDM_GETRANGE, 0, 0)); }
// Sends the 32-bit message, so the position is not cut to 16 bits. The result is the previous
// position, and the parent is not notified.
int CSpinButtonCtrl::SetPos(int position) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, position)); }
int CSpinButtonCtrl::GetPos() const { return static_cast<int>(::SendMessage(m_hWnd, UDM_GETPOS, 0, 0)); }
// Returns the previous buddy. With UDS_SETBUDDYINT the new one shows the current position at once.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return reinterpret_cast<CWnd*>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0));
}

void CSpinButtonCtrl::UpdateBuddy() {
    // The IsWindow test is there because the buddy has a life of its own and its window may
    // already be gone.
    if (buddy_ && IsWindow(buddy_) && (GetStyle() & UDS_SETBUDDYINT)) {
        std::string digits = std::to_string(pos_);
        buddy_->SetWindowText(CString::FromUtf8(digits));
    }
}

// Moves one step, with up being 1 or -1 as seen by the user. It reads the buddy, asks the parent,
// applies wrap or clamp, and then reports the result. The mouse, the repeat timer and the arrow
// keys all come through here.
void CSpinButtonCtrl::Step(int up) {
    int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
    // A buddy showing the number steps from what it shows (the user may have
    // typed it); a number beyond the range shows the end it was held to.
    bool buddyOutOfRange = false;
    if (buddy_ && IsWindow(buddy_) && (GetStyle() & UDS_SETBUDDYINT)) {
        std::string shown = [&] {
            CString t;
            buddy_->GetWindowText(t);
            return t.ToUtf8();
        }();
        char* end = nullptr;
        long typed = std::strtol(shown.c_str(), &end, 10);
        // The whole text must be a number: "12a" or an empty box leaves pos_ as it was. The empty
        // case needs its own test, since strtol would read it as 0 and stop at the terminator.
        if (!shown.empty() && end && *end == 0) {
            pos_ = static_cast<int>(std::clamp<long>(typed, lo, hi));
            buddyOutOfRange = typed != pos_;
        }
    }
    // Up always moves towards upper_, so with lower 10 and upper 0 the up arrow subtracts 1.
    int delta = (upper_ >= lower_) ? up : -up;
    NMUPDOWN nm{{this, static_cast<UINT_PTR>(GetDlgCtrlID()), UDN_DELTAPOS}, pos_, delta};
    // A nonzero answer from the parent cancels the step. The parent may also change iDelta, which
    // is why the new position is worked out from nm and not from delta.
    if (CWnd* parent = GetParent())
        if (::SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm)) != 0)
            return;
    int next = pos_ + nm.iDelta;
    // With UDS_WRAP a step past one end lands exactly on the other, however far past it went: in 0
    // to 9, stepping up from 9 gives 0.
    if (next > hi)
        next = (GetStyle() & UDS_WRAP) ? lo : hi;
    if (next < lo)
        next = (GetStyle() & UDS_WRAP) ? hi : lo;
    if (next == pos_) {
        // With range 0 to 10 and 25 typed in, stepping up leaves the position at 10. The text must
        // still be rewritten, though the parent gets no scroll message.
        if (buddyOutOfRange)
            UpdateBuddy();
        return;
    }
    pos_ = next;
    UpdateBuddy();
    if (CWnd* parent = GetParent())
        ::SendMessage(parent, (GetStyle() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos_),
                      reinterpret_cast<LPARAM>(this));
}

namespace {
constexpr UINT_PTR kRepeatTimer = 0x5D01;
} // namespace

void CSpinButtonCtrl::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect c;
    GetClientRect(&c);
    bool horz = (GetStyle() & UDS_HORZ) != 0;
    // The halves must agree with the hit test in WM_LBUTTONDOWN. Upright, the top half is up (1);
    // lying flat, the left half is down (-1), so the two halves swap signs.
    CRect first = horz ? CRect(0, 0, c.Width() / 2, c.bottom) : CRect(0, 0, c.right, c.Height() / 2);
    CRect second = horz ? CRect(c.Width() / 2, 0, c.right, c.bottom) : CRect(0, c.Height() / 2, c.right, c.bottom);
    COLORREF ink = IsWindowEnabled() ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
    dc->FillSolidRect(&c, GetSysColor(COLOR_BTNFACE));
    RaisedFrame(*dc, first, pressed_ == (horz ? -1 : 1));
    RaisedFrame(*dc, second, pressed_ == (horz ? 1 : -1));
    Arrow(*dc, first.CenterPoint(), horz ? 2 : 0, ink);
    Arrow(*dc, second.CenterPoint(), horz ? 3 : 1, ink);
    EndPaint(&ps);
}

LRESULT CSpinButtonCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    bool horz = (GetStyle() & UDS_HORZ) != 0;
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled())
            return 0;
        CRect c;
        GetClientRect(&c);
        CPoint p(lParam);
        int up = horz ? (p.x >= c.Width() / 2 ? 1 : -1) : (p.y < c.Height() / 2 ? 1 : -1);
        pressed_ = up;
        SetCapture();
        Invalidate(FALSE);
        // The first repeat comes after 400 ms, so that a short click steps just once.
        SetTimer(kRepeatTimer, 400); // a held arrow repeats
        Step(up);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kRepeatTimer) {
            if (pressed_) {
                // Setting the same timer again replaces its interval, so repeats after the first
                // come every 50 ms.
                SetTimer(kRepeatTimer, 50);
                Step(pressed_);
            } else {
                // A tick that arrives with no arrow pressed stops the timer.
                KillTimer(kRepeatTimer);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (pressed_) {
            // Cleared before the capture is released, as WM_CAPTURECHANGED follows from that and
            // would clear it anyway. The enclosing test makes a release without a press do
            // nothing.
            pressed_ = 0;
            KillTimer(kRepeatTimer);
            if (GetCapture() == this)
                ::ReleaseCapture();
            Invalidate(FALSE);
            if (CWnd* parent = GetParent())
                ::SendMessage(parent, horz ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, pos_),
                              reinterpret_cast<LPARAM>(this));
        }
        return 0;
    case WM_CAPTURECHANGED:
        pressed_ = 0;
        KillTimer(kRepeatTimer);
        return 0;
    case WM_KEYDOWN:
        if (GetStyle() & UDS_ARROWKEYS) {
            if (wParam == VK_UP || wParam == VK_RIGHT)
                Step(1);
            else if (wParam == VK_DOWN || wParam == VK_LEFT)
                Step(-1);
        }
        return 0;
    case UDM_SETRANGE:
        upper_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        lower_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        // lower_ may be the larger end, so the bounds are sorted before clamping.
        pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
        return 0;
    case UDM_SETRANGE32:
        lower_ = static_cast<int>(wParam);
        upper_ = static_cast<int>(lParam);
        pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
        return 0;
    case UDM_GETRANGE: return MAKELONG(upper_, lower_);
    case UDM_GETRANGE32:
        // Either pointer may be null if the caller wants only one end.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = lower_;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = upper_;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = pos_;
        // The older message carries a 16-bit position, sign-extended here; UDM_SETPOS32 uses the
        // full int.
        int v = message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))
                                      : static_cast<int>(lParam);
        pos_ = std::clamp(v, std::min(lower_, upper_), std::max(lower_, upper_));
        UpdateBuddy();
        return old;
    }
    case UDM_GETPOS: return MAKELONG(pos_, 0);
    case UDM_GETPOS32:
        // The optional flag reports an error, so FALSE means that the position is valid.
        if (lParam)
            *reinterpret_cast<BOOL*>(lParam) = FALSE;
        return pos_;
    case UDM_SETBUDDY: {
        CWnd* old = buddy_;
        buddy_ = reinterpret_cast<CWnd*>(wParam);
        UpdateBuddy();
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy_);
    case WM_ENABLE: Invalidate(FALSE); return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Tooltips
// ---------------------------------------------------------------------------
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    // Created hidden and 1 x 1; ShowTip gives it its size and place each time.
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"tooltips_class32", u"", WS_POPUP | WS_BORDER | style, 0, 0, 1,
                    1, parent ? parent->m_hWnd : nullptr, nullptr);
}

int CToolTipCtrl::SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate, 0); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }

void CToolTipCtrl::ShowTip(const CString& text, POINT screen) {
    // Does nothing while deactivated. Empty text returns early too and leaves a tip already on
    // screen as it is; Pop is what hides it.
    if (!active_ || text.IsEmpty())
        return;
    // Also serves as the sign that a tip is up: TTM_POP hides the window only when this is not
    // empty.
    shown_ = text;
    CDC dc;
    // A memory DC is enough to measure the text before the window has its size. It must use the
    // same font as Paint, or the text would not fit.
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    // With no maximum width the text stays on one line, and the rectangle is merely wide enough
    // not to limit it. DT_CALCRECT below shrinks it to the size of the text and draws nothing.
    CRect r(0, 0, maxWidth_ > 0 ? maxWidth_ : 10000, 0);
    dc.DrawText(text, &r, DT_CALCRECT | DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    dc.SelectStockObject(SYSTEM_FONT);
    // The border takes 1 pixel a side and Paint's margin 3 across and 1 down, so 8 and 4 are
    // added. Text of 60 x 13 gets a window of 68 x 17.
    SetWindowPos(nullptr, screen.x, screen.y, r.Width() + 8, r.Height() + 4, SWP_NOZORDER | SWP_SHOWWINDOW);
    Invalidate(TRUE);
}

void CToolTipCtrl::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect c;
    GetClientRect(&c);
    dc->FillSolidRect(&c, GetSysColor(COLOR_INFOBK));
    dc->SelectObject(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_INFOTEXT));
    CRect t = c;
    t.DeflateRect(3, 1);
    // The wrapping flags must match those ShowTip measured with, or the lines would break
    // differently from the size worked out.
    dc->DrawText(shown_, &t, DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CToolTipCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case TTM_SETMAXTIPWIDTH: {
        int old = maxWidth_;
        maxWidth_ = static_cast<int>(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH: return maxWidth_;
    case TTM_ACTIVATE:
        active_ = wParam != 0;
        // Turning tips off also hides the one on screen.
        if (!active_)
            Pop();
        return 0;
    case TTM_POP:
        if (!shown_.IsEmpty()) {
            shown_.Empty();
            ShowWindow(SW_HIDE);
        }
        return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

CToolTipCtrl* GetThreadToolTipCtrl() {
    // One static pointer, not one per thread: every caller gets the same tip, made on the first
    // call.
    static CToolTipCtrl* tip = nullptr;
    if (!tip) {
        tip = new CToolTipCtrl(); // lives until the layer unloads
        tip->Create(nullptr);
        // Deletes the tip in the Windows phase of the unload. Clearing the pointer means that a
        // later call would build a new tip instead of returning a dead one.
        AtLayerUnload(UnloadPhase::Windows, [] {
            delete tip;
            tip = nullptr;
        });
    }
    return tip;
}
