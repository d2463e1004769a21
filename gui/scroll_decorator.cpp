/*
 * Hosts one child visual object in a window of its own and shows the part of it that the scroll
 * position selects. The child is laid out at its full size from 0,0, and scroll_ links that
 * content space to the window: painting subtracts it, mouse points have it added. Layout runs from
 * Open or SetRect into UpdateScrollBars, which picks the bars, sets their ranges and clamps the
 * position. Bar messages go through ScrollBy, and these, the wheel and the layout end in
 * SetScrollPosition, where the position is stored and the child told. The code also runs without a
 * window; then only the stored values change.
 */
#include "gui/scroll_decorator.h"

#include <algorithm>

#include "core/cdocob.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/messages.h"

namespace {

constexpr UINT kScrollHostId = 1;
constexpr UINT kSpace = 32;

} // namespace

ScrollDecorator::ScrollDecorator() {
    // Owned, stretches in both directions of a table cell.
    SetFlags(kVisOwned | kVisStretchHeight | kVisStretchWidth, true);
}

ScrollDecorator::~ScrollDecorator() {
    // The window goes while this class's overrides are still in force; in a base destructor,
    // messages sent during the destruction would no longer reach them.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

it_visual_ob* ScrollDecorator::CreateChildIterator() { return new it_visual_ob_single(child_); }

// Does no clamping: UpdateScrollBars, ScrollBy and OnMouseWheel limit the values first. Without a
// window the position is only stored, and a later UpdateScrollBars hands it to the bars.
void ScrollDecorator::SetScrollPosition(int32_t x, int32_t y) {
    POINT old = scroll_;
    scroll_ = POINT{x, y};
    bool window = GetSafeHwnd() != nullptr;
    if (window) {
        SetScrollPos(SB_HORZ, x, TRUE);
        SetScrollPos(SB_VERT, y, TRUE);
    }
    if (child_ != nullptr && (old.x != x || old.y != y) && window) {
        // Contents move against the scroll direction: going from y 0 to y 10 shifts them by -10,
        // that is, up.
        ScrollWindow(old.x - x, old.y - y);
        child_->OnNotify(nullptr, kNotifyScrollPosition, &scroll_);
    }
}

void ScrollDecorator::UpdateScrollBars() {
    RECT r = GetRect();
    clientRect_ = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    SIZE content{0, 0};
    if (fitMode_ < 0)
        content = child_ ? child_->GetSize() : SIZE{0, 0};
    else if (fitMode_ == kFitClient)
        content = SIZE{clientRect_.right, clientRect_.bottom};
    else
        content = GetChildrenExtent();

    const int32_t barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int32_t barHeight = GetSystemMetrics(SM_CYHSCROLL);
    if (content.cx <= clientRect_.right && content.cy <= clientRect_.bottom) {
        horizontalBar_ = false;
        verticalBar_ = false;
    } else {
        horizontalBar_ = !(content.cx <= clientRect_.right + barWidth);
        verticalBar_ = !(content.cy <= clientRect_.bottom + barHeight);
    }
    // A position other than 0 keeps its bar for this pass even if the content now fits. The clamp
    // at the end may bring the position back to 0, and the next pass can then drop the bar.
    if (scroll_.x != 0)
        horizontalBar_ = true;
    if (scroll_.y != 0)
        verticalBar_ = true;
    if (horizontalBar_)
        clientRect_.bottom -= barHeight;
    if (verticalBar_)
        clientRect_.right -= barWidth;

    // The overflow, measured after the bars took their share of the client area. The range is made
    // a quarter longer than it and that quarter becomes the page: an overflow of 400 gives a range
    // to 500 and a page of 100, so the thumb stops near 400.
    const int32_t cx = content.cx - clientRect_.right;
    const int32_t cy = content.cy - clientRect_.bottom;
    if (GetSafeHwnd() != nullptr) {
        ShowScrollBar(SB_HORZ, horizontalBar_ ? TRUE : FALSE);
        ShowScrollBar(SB_VERT, verticalBar_ ? TRUE : FALSE);
        SCROLLINFO horizontal{
            sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, cx + cx / 4, UINT(std::max(cx / 4, 0)), 0, 0};
        SetScrollInfo(SB_HORZ, &horizontal, TRUE);
        SCROLLINFO vertical{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, cy + cy / 4, UINT(std::max(cy / 4, 0)), 0, 0};
        SetScrollInfo(SB_VERT, &vertical, TRUE);
    }
    // The lower bound is applied last because the overflow is negative when the content is smaller
    // than the client area: position 50 with overflow -20 gives -20, then 0.
    int32_t x = std::max(0, std::min<int32_t>(scroll_.x, cx));
    int32_t y = std::max(0, std::min<int32_t>(scroll_.y, cy));
    SetScrollPosition(x, y);
}

// Turns each scroll code into a signed step from the current position, so one clamp serves them
// all. A hidden bar ignores every code.
void ScrollDecorator::ScrollBy(int32_t bar, UINT code, int32_t thumbPosition) {
    bool shown = bar == SB_HORZ ? horizontalBar_ : verticalBar_;
    if (!shown || GetSafeHwnd() == nullptr)
        return;
    const int32_t limit = GetScrollLimit(bar);
    int minimum = 0;
    int maximum = 0;
    GetScrollRange(bar, &minimum, &maximum);
    // The distance from the last reachable position to the end of the range gives back the page
    // that UpdateScrollBars set.
    const int32_t page = maximum - limit;
    const int32_t position = bar == SB_HORZ ? scroll_.x : scroll_.y;
    int32_t step = 0;
    switch (code) {
    case SB_LINEUP: step = -kScrollLineStep; break;
    case SB_LINEDOWN: step = kScrollLineStep; break;
    case SB_PAGEUP: step = -page; break;
    case SB_PAGEDOWN: step = page; break;
    // The thumb reports an absolute position, so it is made relative here. Codes not listed leave
    // the step at 0 and do nothing.
    case SB_THUMBTRACK: step = thumbPosition - position; break;
    default: break;
    }
    // Keeps the new position between 0 and limit: a line up from position 5 asks for -10 and gets
    // -5.
    step = std::max(-position, std::min(step, limit - position));
    if (step == 0)
        return;
    if (bar == SB_HORZ)
        SetScrollPosition(position + step, scroll_.y);
    else
        SetScrollPosition(scroll_.x, position + step);
}

// Without a live parent window no window is made and opening goes on without one. UpdateScrollBars
// must follow the creation, so that the new window gets its ranges and the stored position.
void ScrollDecorator::Open() {
    if (GetSafeHwnd() == nullptr) {
        CWndOb* owner = GetParentWndOb();
        CWnd* parentWindow = owner ? owner->GetLiveWnd() : nullptr;
        if (parentWindow != nullptr) {
            // Both bar styles are present from the start; UpdateScrollBars hides the bar that is
            // not needed.
            DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL;
            if (GetViewType() == kViewPanel)
                style |= WS_CLIPCHILDREN;
            const char16_t* windowClass =
                AfxRegisterWndClass(CS_PARENTDC, LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)), nullptr);
            CreateEx(0, windowClass, u"", style, GetRectInParentWindow(), parentWindow, kScrollHostId);
        }
    }
    CVisualOb::Open();
    UpdateScrollBars();
    if (GetSafeHwnd() != nullptr)
        EnableToolTips(TRUE);
}

// The child keeps its own size at 0,0 whatever the rectangle, since scrolling is applied as an
// offset and not by moving it. It is placed before UpdateScrollBars, which may measure the
// children's extent.
void ScrollDecorator::SetRect(const RECT& rect) {
    if (child_ != nullptr) {
        SIZE size = child_->GetSize();
        child_->SetRect(RECT{0, 0, size.cx, size.cy});
    }
    CWndOb::SetRect(rect);
    UpdateScrollBars();
}

// Only kFitPanel follows the child; the other modes ask for no more than one bar's width and
// height. With bars of 17, a child of 1200 by 300 gives 1000 by 317: the width is capped and the
// height makes room for the horizontal bar.
SIZE ScrollDecorator::CalcSize(int32_t, int32_t) {
    SIZE child = child_ ? child_->CalcSize(kMeasureUnlimited, kMeasureUnlimited) : SIZE{0, 0};
    const int32_t barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int32_t barHeight = GetSystemMetrics(SM_CYHSCROLL);
    SIZE size{barWidth, barHeight};
    if (fitMode_ == kFitPanel) {
        size = SIZE{std::min<LONG>(child.cx, kMaxPanelSize), std::min<LONG>(child.cy, kMaxPanelSize)};
        if (child.cx > kMaxPanelSize)
            size.cy += barHeight;
        if (child.cy > size.cy)
            size.cx += barWidth;
    }
    SetCachedSize(size);
    return size;
}

// ---- messages -------------------------------------------------------------------

void ScrollDecorator::OnPaint() {
    CPaintDC dc(this);
    // With the origin moved back by the scroll position, PaintWindow can draw in content
    // coordinates.
    CPoint previous = dc.OffsetViewportOrg(-scroll_.x, -scroll_.y);
    PaintWindow(&dc);
    dc.SetViewportOrg(previous);
}

void ScrollDecorator::OnLButtonDown(UINT flags, CPoint point) {
    bool hit = false;
    CVisualOb* object = HitTest(point.x, point.y, hit);
    // A click on an object that takes none goes to its nearest clickable ancestor; if there is
    // none, it is dropped.
    while (object != nullptr && !object->IsClickable())
        object = object->GetParent();
    if (object == nullptr)
        return;
    // With scroll_.y at 100, a click at window y 20 is mapped from content y 120.
    POINT p = MapPointTo(object, POINT{point.x + scroll_.x, point.y + scroll_.y});
    object->LButtonDown(flags, p.x, p.y);
}

void ScrollDecorator::OnLButtonUp(UINT flags, CPoint point) {
    // The object holding the capture gets the release even when the pointer has left it; the hit
    // test serves only when nobody holds it.
    CVisualOb* target = CVisualOb::GetCapture();
    if (target == nullptr) {
        bool hit = false;
        target = HitTest(point.x, point.y, hit);
    }
    if (target != nullptr) {
        POINT p = MapPointTo(target, POINT{point.x + scroll_.x, point.y + scroll_.y});
        target->LButtonUp(flags, p.x, p.y);
    }
    CWnd::OnLButtonUp(flags, point);
}

void ScrollDecorator::OnMouseMove(UINT flags, CPoint point) { RouteMouseMove(flags, point.x, point.y); }

void ScrollDecorator::OnChar(UINT ch, UINT repeat, UINT flags) {
    // The host itself can be the focus object, and passing the character on then would send it
    // back to this object. The cast selects the CVisualOb base for the comparison.
    CVisualOb* focus = GetFocusObject();
    if (ch != kSpace && focus != nullptr && focus != static_cast<CVisualOb*>(this))
        focus->Char(ch, repeat, flags);
    CWnd::OnChar(ch, repeat, flags);
}

void ScrollDecorator::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    RouteKeyDown(key, repeat, flags);
    CWnd::OnKeyDown(key, repeat, flags);
}

void ScrollDecorator::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    CVisualOb* focus = GetFocusObject();
    if (focus != nullptr && focus != static_cast<CVisualOb*>(this))
        focus->KeyUp(key, repeat, flags);
    else
        KeyUp(key, repeat, flags);
    CWnd::OnKeyUp(key, repeat, flags);
}

void ScrollDecorator::OnContextMenu(CWnd*, CPoint point) {
    if (CVisualOb::GetCapture() != nullptr)
        return;
    POINT client = point;
    // The menu needs both points: the message brings screen coordinates, the stored mouse point is
    // in client coordinates.
    ScreenToClient(&client);
    SetLastMousePoint(client);
    ShowContextMenu(point.x, point.y, client.x, client.y);
}

void ScrollDecorator::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    // A null scrollBar means the window's own bar; messages from scroll bar controls are left to
    // the base class.
    if (scrollBar == nullptr)
        ScrollBy(SB_VERT, code, static_cast<int32_t>(position));
    CWnd::OnVScroll(code, position, scrollBar);
}

void ScrollDecorator::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar == nullptr)
        ScrollBy(SB_HORZ, code, static_cast<int32_t>(position));
    CWnd::OnHScroll(code, position, scrollBar);
}

BOOL ScrollDecorator::OnMouseWheel(UINT, short delta, CPoint) {
    const int32_t limit = GetSafeHwnd() ? GetScrollLimit(SB_VERT) : 0;
    int32_t step = -delta;
    // A notch of 120 away from the user moves the content position up by 120. The lower bound
    // wins, so with limit 0 and position 0 the upper bound of -1 still yields a step of 0.
    step = std::max<int32_t>(-scroll_.y, std::min<int32_t>(step, limit - scroll_.y - 1));
    if (step != 0)
        SetScrollPosition(scroll_.x, scroll_.y + step);
    return TRUE;
}

void ScrollDecorator::OnKillFocus(CWnd* newWnd) {
    CWnd::OnKillFocus(newWnd);
    EndCapture();
}

BOOL ScrollDecorator::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    bool handled = false;
    // The return value says whether the base class may still be asked; handled is the answer given
    // to the window layer.
    if (AnswerToolTipNotify(lParam, result, handled))
        return handled;
    return CWnd::OnNotify(wParam, lParam, result);
}

INT_PTR ScrollDecorator::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    return const_cast<ScrollDecorator*>(this)->CWndOb::OnToolHitTest(point.x, point.y, info);
}
