// Painting: invalidation, the paint pass over the top windows, the device
// contexts of windows and the non-client parts (border, scroll bars).
#include "platform/gfx/cwnd.h"

#include <algorithm>

#include "platform/gfx/colours.h"
#include "platform/gfx/window_backend.h"
#include "platform/gfx/window_system.h"

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------
void CWnd::Invalidate(BOOL erase) {
    if (!m_hWnd)
        return;
    CRect c;
    GetClientRect(&c);
    Sys().InvalidateWindowArea(this, c, erase != 0);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    if (!m_hWnd)
        return;
    CRect c;
    GetClientRect(&c);
    // A null rect stands for the whole client area; a rect outside it leaves nothing, and an empty
    // area is dropped without marking any window.
    if (rect)
        c &= CRect(*rect);
    Sys().InvalidateWindowArea(this, c, erase != 0);
}

// Takes client coordinates and touches only the invalid region: a pending erase or frame repaint
// stays due.
void CWnd::ValidateRect(const RECT* rect) {
    if (!rect)
        invalid_.Clear();
    else
        invalid_.Subtract(CRect(*rect));
}

// Paints the whole top, not just this window, because all windows under a top draw into one
// surface and whatever lies above this one may have to be redrawn.
void CWnd::UpdateWindow() {
    CWnd* top = WindowSystem::TopOf(this);
    if (top && top->top_)
        Sys().PaintTop(top);
}

BOOL CWnd::RedrawWindow(const RECT* rect, CRgn*, UINT flags) {
    if (flags & RDW_INVALIDATE)
        InvalidateRect(rect, (flags & RDW_ERASE) != 0);
    if (flags & RDW_UPDATENOW)
        UpdateWindow();
    return TRUE;
}

// PaintTree empties invalid_ before it sends WM_PAINT, so during a pass the piece in paintRect_
// answers for it.
BOOL CWnd::GetUpdateRect(RECT* rect, BOOL) {
    if (rect)
        *rect = paintRect_.IsRectEmpty() ? invalid_.Bounds() : paintRect_;
    return !invalid_.IsEmpty() || !paintRect_.IsRectEmpty();
}

namespace {

// A context over a window's client area: the top's store, the viewport at the
// client's corner, clipped to `clientClip` (client coordinates) and to what of
// the window can show.
bool PrepareWindowDc(CDC& dc, CWnd* w, const CRect& clientClip) {
    CWnd* top = WindowSystem::TopOf(w);
    Surface* surface = GetWindowSurface(top);
    if (!surface)
        return false;
    dc.AttachSurface(surface);
    CRect client = WindowSystem::ClientInTop(w);
    dc.SetViewportOrg(client.left, client.top);
    // All three rectangles are in top coordinates. With the client at (10,20)-(110,70), a
    // clientClip of (0,0)-(50,50) becomes (10,20)-(60,70). The cut by client is needed as well,
    // since VisibleInTop starts from the window's full rectangle, frame included.
    CRect clip = (clientClip + client.TopLeft()) & WindowSystem::VisibleInTop(w) & client;
    CRgn region;
    region.CreateRectRgnIndirect(&clip);
    dc.SelectClipRgn(&region);
    return true;
}

// The start of a paint: the context clipped to the piece being painted (or,
// outside a paint pass, to the bounds of the invalid area, else the whole
// client area) and the background erased when it is due.
PAINTSTRUCT StartPaint(CWnd* w, CDC& dc, CRect paintRect, RectRegion& invalid, bool& erasePending) {
    CRect area = paintRect.IsRectEmpty() ? invalid.Bounds() : paintRect;
    if (area.IsRectEmpty())
        w->GetClientRect(&area);
    // The context must be ready before WM_ERASEBKGND goes out, because the handler draws through
    // it.
    PrepareWindowDc(dc, w, area);
    PAINTSTRUCT paint{};
    paint.hdc = &dc;
    paint.rcPaint = area;
    if (erasePending) {
        // Cleared before the message, so a paint begun inside the handler does not erase again.
        // fErase ends up true when the handler returned 0, which leaves the background to the
        // painter.
        erasePending = false;
        paint.fErase = !static_cast<BOOL>(w->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0));
    }
    // In a pass the pass took the invalid area before the first piece.
    if (paintRect.IsRectEmpty())
        invalid.Clear();
    return paint;
}

} // namespace

// The context is on the heap and EndPaint frees it through paint->hdc; with a null paint the
// caller has to delete the returned context itself.
CDC* CWnd::BeginPaint(PAINTSTRUCT* paint) {
    auto* dc = new CDC();
    PAINTSTRUCT started = StartPaint(this, *dc, paintRect_, invalid_, erasePending_);
    if (paint)
        *paint = started;
    return dc;
}

// Only for structures filled by BeginPaint: the hdc in a CPaintDC's m_ps is the CPaintDC itself,
// which must not be deleted here.
void CWnd::EndPaint(const PAINTSTRUCT* paint) {
    if (paint)
        delete paint->hdc;
}

CDC* CWnd::GetDC() {
    auto* dc = new CClientDC(this);
    return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
    delete dc;
    return 1;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd) {
    if (wnd)
        m_ps = StartPaint(wnd, *this, wnd->paintRect_, wnd->invalid_, wnd->erasePending_);
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd) {
    if (!wnd) {
        // The screen, for measuring text.
        static Surface* screen = nullptr;
        // One 1x1 surface serves every context without a window. It is made on first use, and the
        // pointer is reset at unload so that a later call would build a new one.
        if (!screen) {
            screen = new Surface(1, 1, 32);
            AtLayerUnload(UnloadPhase::GdiObjects, [] {
                delete screen;
                screen = nullptr;
            });
        }
        AttachSurface(screen);
        return;
    }
    CRect c;
    wnd->GetClientRect(&c);
    PrepareWindowDc(*this, wnd, c);
    // The context does not report what it draws, so everything visible of the window counts as
    // painted from the start. Without this, drawing outside a paint pass would reach the surface
    // but not be presented on its account.
    if (CWnd* top = WindowSystem::TopOf(wnd); top && top->top_)
        top->top_->dirty |= WindowSystem::VisibleInTop(wnd);
}

CClientDC::~CClientDC() = default;

void CWnd::ScrollWindow(int dx, int dy, const RECT* scrollRect, const RECT*) {
    if (!m_hWnd)
        return;
    // Children move only when no rectangle is given; one with its own surface also has its screen
    // origin moved along.
    if (!scrollRect) {
        for (CWnd* c : children_) {
            c->rect_.OffsetRect(dx, dy);
            if (c->top_)
                c->top_->screenOrigin.Offset(dx, dy);
        }
    }
    // No pixels are shifted: the client area is repainted in full, which covers the children's old
    // and new places within it.
    Invalidate(TRUE);
}

// The clip is in top coordinates, and top must have its TopData, which PaintTop checks before the
// pass starts.
void WindowSystem::PaintNonClient(CWnd* top, CWnd* w, const CRect& clip) {
    Surface* surface = top->top_->surface.get();
    CRect win = WindowInTop(w);
    CRect client = ClientInTop(w);
    CDC dc;
    dc.AttachSurface(surface);
    CRgn region;
    CRect c = clip & win;
    region.CreateRectRgnIndirect(&c);
    dc.SelectClipRgn(&region);
    CRect frame = win;
    if (w->style_ & WS_BORDER) {
        CBrush b(GetSysColor(COLOR_WINDOWFRAME));
        dc.FrameRect(&frame, &b);
        // Each ring drawn shrinks the frame, so the styles nest: with both set, the border takes
        // the outermost pixel and the client edge the next two.
        frame.DeflateRect(1, 1);
    }
    if (w->exStyle_ & WS_EX_CLIENTEDGE) {
        dc.Draw3dRect(&frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        frame.DeflateRect(1, 1);
        dc.Draw3dRect(&frame, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
        frame.DeflateRect(1, 1);
    }
    int sb = ScrollBarSize();
    auto arrowButton = [&](CRect r, int dir, bool enabled) { // dir 0 up, 1 down, 2 left, 3 right
        dc.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
        dc.Draw3dRect(&r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        CRect in = r;
        in.DeflateRect(1, 1);
        dc.Draw3dRect(&in, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        COLORREF ink = enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
        CPoint m = r.CenterPoint();
        // Row i has 2i+1 pixels, so the arrow grows from 1 to 7 pixels over four rows; dir decides
        // which way the tip points.
        for (int i = 0; i < 4; ++i)
            for (int k = -i; k <= i; ++k) {
                switch (dir) {
                case 0: dc.SetPixel(m.x + k, m.y - 2 + i, ink); break;
                case 1: dc.SetPixel(m.x + k, m.y + 1 - i, ink); break;
                case 2: dc.SetPixel(m.x - 2 + i, m.y + k, ink); break;
                default: dc.SetPixel(m.x + 1 - i, m.y + k, ink); break;
                }
            }
    };
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        if (!(w->style_ & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
            continue;
        CRect r = bar == SB_VERT ? CRect(client.right, client.top, client.right + sb, client.bottom)
                                 : CRect(client.left, client.bottom, client.right, client.bottom + sb);
        const SCROLLINFO& si = w->scroll_[bar].info;
        // Both ends count: 0 to 99 is a range of 100, and a page of 100 then leaves nothing to
        // scroll and disables the bar.
        long range = static_cast<long>(si.nMax) - si.nMin + 1;
        bool enabled = w->scroll_[bar].enabled && range > static_cast<long>(si.nPage) && si.nMax > si.nMin;
        dc.FillSolidRect(&r, RGB(234, 232, 228));
        int len = bar == SB_VERT ? r.Height() : r.Width();
        // Half the length is the limit for each button, so on a short bar they meet without
        // overlapping: 20 pixels give at most 10 each and no track.
        CRect first = bar == SB_VERT ? CRect(r.left, r.top, r.right, r.top + std::min(sb, len / 2))
                                     : CRect(r.left, r.top, r.left + std::min(sb, len / 2), r.bottom);
        CRect second = bar == SB_VERT ? CRect(r.left, r.bottom - std::min(sb, len / 2), r.right, r.bottom)
                                      : CRect(r.right - std::min(sb, len / 2), r.top, r.right, r.bottom);
        arrowButton(first, bar == SB_VERT ? 0 : 2, enabled);
        arrowButton(second, bar == SB_VERT ? 1 : 3, enabled);
        if (enabled) {
            int trackStart = bar == SB_VERT ? first.bottom : first.right;
            int trackEnd = bar == SB_VERT ? second.top : second.left;
            int track = trackEnd - trackStart;
            // The thumb is to the track as the page is to the range: track 200, page 20 and range
            // 100 give 40. Without a page it is as long as an arrow button.
            int thumb = si.nPage ? static_cast<int>(static_cast<long long>(track) * si.nPage / range) : sb;
            // The lower bound is itself limited to the track, because std::clamp needs its bounds
            // in order even when fewer than 8 pixels are left.
            thumb = std::clamp(thumb, std::min(8, track), track);
            // The span is the distance from nMin to the last position that still shows a full
            // page. In the example it is 80, so position 40 puts the thumb at 40 * 160 / 80 = 80,
            // and position 80 puts it at 160, flush with the end.
            long span = range - std::max<long>(static_cast<long>(si.nPage), 1);
            int offset =
                span > 0 ? static_cast<int>(static_cast<long long>(si.nPos - si.nMin) * (track - thumb) / span) : 0;
            // Keeps the thumb on the track when nPos lies outside the scrollable positions.
            offset = std::clamp(offset, 0, std::max(0, track - thumb));
            CRect t = bar == SB_VERT ? CRect(r.left, trackStart + offset, r.right, trackStart + offset + thumb)
                                     : CRect(trackStart + offset, r.top, trackStart + offset + thumb, r.bottom);
            dc.FillSolidRect(&t, GetSysColor(COLOR_BTNFACE));
            dc.Draw3dRect(&t, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        }
    }
    if ((w->style_ & WS_VSCROLL) && (w->style_ & WS_HSCROLL)) {
        CRect corner(client.right, client.bottom, client.right + sb, client.bottom + sb);
        dc.FillSolidRect(&corner, GetSysColor(COLOR_BTNFACE));
    }
    top->top_->dirty |= c;
}

void WindowSystem::ExcludeClippedWindows(const CWnd* w, RectRegion& area) {
    if (w->style_ & WS_CLIPCHILDREN)
        for (const CWnd* child : w->children_)
            if (child->style_ & WS_VISIBLE)
                area.Subtract(WindowInTop(child));
    // A window with its own surface is skipped, since its siblings do not share that surface's
    // coordinates.
    if ((w->style_ & WS_CLIPSIBLINGS) && w->parent_ && !w->top_)
        for (const CWnd* sibling : w->parent_->children_) { // front first: those before it lie above it
            if (sibling == w)
                break;
            if (sibling->style_ & WS_VISIBLE)
                area.Subtract(WindowInTop(sibling));
        }
}

void WindowSystem::PaintTree(CWnd* top, CWnd* w, const CRect& clip, RectRegion& drawn) {
    // The liveness test comes first because the caller walks a copied list, and an earlier paint
    // handler may have destroyed this window.
    if (!Live(w) || !(w->style_ & WS_VISIBLE))
        return;
    CRect vis = WindowInTop(w) & clip;
    // With nothing showing, the pending work is dropped and the children are not visited; whatever
    // uncovers the window later has to invalidate it again.
    if (vis.IsRectEmpty()) {
        w->invalid_.Clear();
        w->ncDirty_ = false;
        return;
    }
    CRect client = ClientInTop(w);
    CRect clientVis = client & clip;
    // What a window below drew over this one comes back, background first.
    RectRegion under = drawn.Within(vis);
    if (!under.IsEmpty()) {
        RectRegion inClient = under.Within(clientVis);
        if (!inClient.IsEmpty()) {
            // The invalid region is kept in client coordinates, while drawn and the clips are in
            // top coordinates.
            inClient.Offset(-client.TopLeft());
            w->invalid_.Add(inClient);
            w->erasePending_ = true;
        }
        // What is left after removing the client area lies on the border or scroll bars.
        under.Subtract(client);
        if (!under.IsEmpty())
            w->ncDirty_ = true;
    }
    if (w->ncDirty_) {
        w->ncDirty_ = false;
        PaintNonClient(top, w, vis);
        RectRegion frame(vis);
        // Only the part outside the client area counts as drawn here; client pieces are added one
        // by one as they are painted.
        frame.Subtract(client);
        drawn.Add(frame);
    }
    if (!w->invalid_.IsEmpty()) {
        RectRegion area = w->invalid_;
        // Emptied before any handler runs, so an area that a handler invalidates while painting is
        // kept instead of being lost with the old one.
        w->invalid_.Clear();
        area.Offset(client.TopLeft());
        area.Intersect(clientVis);
        ExcludeClippedWindows(w, area);
        // One paint a piece: a context clips to one rectangle.
        const bool erase = w->erasePending_;
        for (const CRect& piece : area.Rects()) {
            w->paintRect_ = piece - client.TopLeft();
            // StartPaint clears the flag at each piece, so it is set again here; otherwise only
            // the first of several pieces would get its background erased.
            w->erasePending_ = erase;
            top->top_->dirty |= piece;
            ::SendMessage(w, WM_PAINT, 0, 0);
            // The handler may have destroyed the window, after which none of its members, the
            // child list included, may be touched.
            if (!Live(w))
                return;
            drawn.Add(piece);
        }
        // An empty paintRect_ is how StartPaint and GetUpdateRect tell that no pass is running; a
        // stale piece would clip later paints to it.
        w->paintRect_.SetRectEmpty();
        w->erasePending_ = false;
    }
    // children_ runs front first, so the reversed copy paints back to front. It is a copy because
    // handlers may add or remove children during the loop.
    std::vector<CWnd*> kids(w->children_.rbegin(), w->children_.rend());
    for (CWnd* k : kids)
        PaintTree(top, k, clientVis, drawn);
}

void WindowSystem::PaintTop(CWnd* top) {
    if (!Live(top) || !top->top_ || !(top->style_ & WS_VISIBLE))
        return;
    RectRegion drawn;
    PaintTree(top, top, CRect(0, 0, top->rect_.Width(), top->rect_.Height()), drawn);
    // Checked again because the handlers run by PaintTree may have destroyed the top.
    if (!Live(top) || !top->top_)
        return;
    // Without a backend the dirty area keeps growing until TakeWindowDirtyRect collects it.
    if (top->top_->backend && !top->top_->dirty.IsRectEmpty()) {
        GetWindowBackend()->Present(top, top->top_->dirty);
        top->top_->dirty.SetRectEmpty();
    }
}

void UpdateAllWindows() {
    // Iterates over a copy, since painting can create or destroy tops; PaintTop skips those no
    // longer live.
    std::vector<CWnd*> tops = Sys().tops;
    for (CWnd* t : tops)
        Sys().PaintTop(t);
}

Surface* GetWindowSurface(CWnd* wnd) {
    CWnd* top = WindowSystem::TopOf(wnd);
    // The surface stays owned by the top's TopData, so the pointer must not be deleted or kept
    // beyond the top's life.
    return top && top->top_ ? top->top_->surface.get() : nullptr;
}

CRect TakeWindowDirtyRect(CWnd* top) {
    if (!top || !top->top_)
        return CRect();
    CRect r = top->top_->dirty;
    // Reading hands the area over: a second call with no painting in between returns an empty
    // rectangle.
    top->top_->dirty.SetRectEmpty();
    return r;
}

std::vector<CWnd*> GetTopWindows() { return Sys().tops; }

void SetTopWindowScreenOrigin(CWnd* top, POINT origin) {
    // The X11 backend derives this from mouse events: a pointer at (500,300) on the root and
    // (20,10) in the window gives (480,290).
    if (top && top->top_)
        top->top_->screenOrigin = origin;
}

// A null or dead handle gets the screen context, not a failure; the caller frees the result with
// ReleaseDC.
HDC GetDC(HWND hwnd) { return new CClientDC(hwnd && IsWindow(hwnd) ? hwnd : nullptr); }

int ReleaseDC(HWND, HDC dc) {
    delete dc;
    return 1;
}
