// The process-wide state of the window layer, shared by its sources
// (cwnd.cpp, window_paint.cpp, window_input.cpp); not for use outside
// platform/gfx.
// [gui] Except the posted queue, which takes its lock.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/colours.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/lifetime.h"
#include "platform/gfx/rect_region.h"
#include "platform/win/kernel.h"

// ---------------------------------------------------------------------------
// [gui] Process-wide window state (the posted queue takes a lock)
// ---------------------------------------------------------------------------
struct CWnd::TopData {
    std::unique_ptr<Surface> surface;
    CRect dirty;              // painted since the backend last copied it
    unsigned long native = 0; // the host's X window this top lies in, or 0
    bool backend = false;     // the backend knows this top
    CPoint screenOrigin;
};

struct WindowClassInfo {
    std::u16string name;
    UINT style = 0;
    HBRUSH background = nullptr;
};

struct WindowTimer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    DWORD due;
};

struct ScrollBarDrag {
    CWnd* wnd = nullptr;
    int bar = SB_VERT;
    UINT code = 0;      // the arrow or page code held, or SB_THUMBTRACK
    int grabOffset = 0; // mouse to thumb start, along the bar
    int trackPos = 0;
    UINT_PTR repeatTimer = 0; // repeats an arrow or page press while held
};

struct WindowSystem {
    std::vector<CWnd*> tops;
    std::set<const CWnd*> live;
    CWnd* focus = nullptr;
    CWnd* capture = nullptr;
    std::mutex postedLock;
    std::deque<MSG> posted;
    std::vector<WindowTimer> timers;
    UINT_PTR nextThreadTimer = 0x7F00;
    std::map<std::u16string, WindowClassInfo> classes;
    std::vector<MSG> current;
    bool keys[256] = {};
    bool capsLock = false;
    POINT cursor{0, 0};
    DWORD messageTime = 0;
    std::function<DWORD()> clock;
    ScrollBarDrag scrollDrag;
    CWnd* keyGrab = nullptr; // a tracked menu's key window
    // Tooltips.
    CWnd* tipWindow = nullptr;
    INT_PTR tipHit = -1;
    TOOLINFO tipInfo{};
    DWORD tipSince = 0;
    bool tipPending = false;
    DWORD tipShownAt = 0; // when the tip shown now appeared
    // Double clicks for classes that ask for them.
    CWnd* lastDownWnd = nullptr;
    DWORD lastDownTime = 0;

    static WindowSystem& Get() {
        static WindowSystem* system = nullptr;
        if (!system) {
            system = new WindowSystem();
            AtLayerUnload(UnloadPhase::WindowState, [] {
                delete system;
                system = nullptr;
            });
        }
        return *system;
    }
    DWORD Now() const { return clock ? clock() : GetTickCount(); }
    bool Live(const CWnd* w) const { return w && live.count(w) != 0; }

    // ---- Geometry ----
    static CWnd* TopOf(const CWnd* w) {
        while (w && !w->top_)
            w = w->parent_;
        return const_cast<CWnd*>(w);
    }
    // The window's rectangle in its top window's coordinates.
    static CRect WindowInTop(const CWnd* w) {
        if (!w || w->top_)
            return w ? CRect(0, 0, w->rect_.Width(), w->rect_.Height()) : CRect();
        CRect parentClient = ClientInTop(w->parent_);
        return w->rect_ + parentClient.TopLeft();
    }
    static CRect ClientInTop(const CWnd* w) {
        if (!w)
            return CRect();
        CRect win = WindowInTop(w);
        return w->ClientAreaInWindow() + win.TopLeft();
    }
    // What of the window can show: its rectangle cut by every ancestor's client area.
    static CRect VisibleInTop(const CWnd* w) {
        CRect r = WindowInTop(w);
        for (const CWnd* p = w; p && !p->top_; p = p->parent_)
            r &= ClientInTop(p->parent_);
        return r;
    }
    static bool HasBackend(const CWnd* top) { return top && top->top_ && top->top_->backend; }
    static CPoint ScreenOriginOfTop(const CWnd* top) {
        if (!top || !top->top_)
            return CPoint();
        return top->top_->screenOrigin;
    }
    static bool ShownInTree(const CWnd* w) {
        for (; w; w = w->parent_) {
            if (!(w->style_ & WS_VISIBLE) && !w->foreign_)
                return false;
            if (w->top_)
                return true;
        }
        return true;
    }

    // ---- Invalidation ----
    // Marks `area` (top coordinates) dirty in `from` and in every window
    // painted after it (its descendants and the windows above it).
    void InvalidateTop(CWnd* top, const CRect& area, CWnd* from, bool erase) {
        if (!top || area.IsRectEmpty())
            return;
        bool reached = from == nullptr;
        Mark(top, area, from, erase, reached, CRect(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF));
    }
    void Mark(CWnd* w, const CRect& area, CWnd* from, bool erase, bool& reached, const CRect& clip) {
        if (!(w->style_ & WS_VISIBLE))
            return;
        if (w == from)
            reached = true;
        CRect vis = WindowInTop(w) & clip;
        if (reached) {
            CRect hit = vis & area;
            if (!hit.IsRectEmpty()) {
                CRect client = ClientInTop(w);
                CRect inClient = hit & client;
                if (!inClient.IsRectEmpty()) {
                    inClient -= client.TopLeft();
                    w->invalid_.Add(inClient);
                    if (erase || w != from)
                        w->erasePending_ = true;
                }
                if (hit != inClient + client.TopLeft())
                    w->ncDirty_ = true;
            }
        }
        CRect childClip = ClientInTop(w) & clip;
        for (auto it = w->children_.rbegin(); it != w->children_.rend(); ++it)
            Mark(*it, area, from, erase, reached, childClip);
    }
    void InvalidateWindowArea(CWnd* w, CRect clientRect, bool erase) {
        CWnd* top = TopOf(w);
        if (!top || !top->top_ || !ShownInTree(w))
            return;
        CRect r = clientRect + ClientInTop(w).TopLeft();
        InvalidateTop(top, r & VisibleInTop(w), w, erase);
    }
    void InvalidateWholeWindow(CWnd* w, bool erase) {
        CWnd* top = TopOf(w);
        if (!top || !top->top_ || !ShownInTree(w))
            return;
        w->ncDirty_ = true;
        InvalidateTop(top, VisibleInTop(w), w, erase);
    }
    // The area a window covered, after it moved, hid or went away.
    void InvalidateUncovered(CWnd* top, const CRect& areaInTop) {
        if (top && top->top_)
            InvalidateTop(top, areaInTop, nullptr, true);
    }

    // ---- Painting ----
    // A pass paints in z-order, a parent before its children and children
    // back to front, so each window lies above every window painted before
    // it. `drawn` (top coordinates) is what the pass has painted so far: a
    // window repaints whatever of it a window below drew over, and a window
    // with WS_CLIPCHILDREN (WS_CLIPSIBLINGS) leaves its children (the
    // siblings in front of it) out of its own paint.
    void PaintTop(CWnd* top);
    void PaintTree(CWnd* top, CWnd* w, const CRect& clip, RectRegion& drawn);
    static void ExcludeClippedWindows(const CWnd* w, RectRegion& area);
    void PaintNonClient(CWnd* top, CWnd* w, const CRect& clip);

    // ---- Timers, posted messages, tooltips ----
    bool FireTimers();
    bool DispatchPosted();
    bool ShowPendingTip();
};

inline WindowSystem& Sys() { return WindowSystem::Get(); }
inline int ScrollBarSize() { return GetSystemMetrics(SM_CXVSCROLL); }
