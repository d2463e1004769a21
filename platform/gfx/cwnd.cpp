#include "platform/gfx/cwnd.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/controls.h"
#include "platform/gfx/window_backend.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"

// ---------------------------------------------------------------------------
// Process-wide window state (GUI thread; the posted queue takes a lock)
// ---------------------------------------------------------------------------
struct CWnd::TopData {
    std::unique_ptr<Surface> surface;
    CRect dirty;               // painted since the backend last copied it
    unsigned long native = 0;  // the host's X window this top lies in, or 0
    bool backend = false;      // the backend knows this top
    CPoint screenOrigin;
};

namespace {

struct ClassInfo {
    std::u16string name;
    UINT style = 0;
    HBRUSH background = nullptr;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    DWORD due;
};

struct ScrollDrag {
    CWnd* wnd = nullptr;
    int bar = SB_VERT;
    UINT code = 0;       // the arrow or page code held, or SB_THUMBTRACK
    int grabOffset = 0;  // mouse to thumb start, along the bar
    int trackPos = 0;
};

}  // namespace

struct WindowSystem {
    std::vector<CWnd*> tops;
    std::set<const CWnd*> live;
    CWnd* focus = nullptr;
    CWnd* capture = nullptr;
    std::mutex postedLock;
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7F00;
    std::map<std::u16string, ClassInfo> classes;
    std::vector<MSG> current;
    bool keys[256] = {};
    bool capsLock = false;
    POINT cursor{0, 0};
    DWORD messageTime = 0;
    std::function<DWORD()> clock;
    ScrollDrag scrollDrag;
    // Tooltips.
    CWnd* tipWindow = nullptr;
    INT_PTR tipHit = -1;
    TOOLINFO tipInfo{};
    DWORD tipSince = 0;
    bool tipPending = false;
    // Double clicks for classes that ask for them.
    CWnd* lastDownWnd = nullptr;
    DWORD lastDownTime = 0;

    static WindowSystem& Get() {
        static WindowSystem* system = new WindowSystem();  // lives to the end of the process
        return *system;
    }
    DWORD Now() const { return clock ? clock() : GetTickCount(); }
    bool Live(const CWnd* w) const { return w && live.count(w) != 0; }

    // ---- Geometry ----
    static CWnd* TopOf(const CWnd* w) {
        while (w && !w->top_) w = w->parent_;
        return const_cast<CWnd*>(w);
    }
    // The window's rectangle in its top window's coordinates.
    static CRect WindowInTop(const CWnd* w) {
        if (!w || w->top_) return w ? CRect(0, 0, w->rect_.Width(), w->rect_.Height()) : CRect();
        CRect parentClient = ClientInTop(w->parent_);
        return w->rect_ + parentClient.TopLeft();
    }
    static CRect ClientInTop(const CWnd* w) {
        if (!w) return CRect();
        CRect win = WindowInTop(w);
        return w->ClientAreaInWindow() + win.TopLeft();
    }
    // What of the window can show: its rectangle cut by every ancestor's client area.
    static CRect VisibleInTop(const CWnd* w) {
        CRect r = WindowInTop(w);
        for (const CWnd* p = w; p && !p->top_; p = p->parent_) r &= ClientInTop(p->parent_);
        return r;
    }
    static bool HasBackend(const CWnd* top) { return top && top->top_ && top->top_->backend; }
    static CPoint ScreenOriginOfTop(const CWnd* top) {
        if (!top || !top->top_) return CPoint();
        return top->top_->screenOrigin;
    }
    static bool ShownInTree(const CWnd* w) {
        for (; w; w = w->parent_) {
            if (!(w->style_ & WS_VISIBLE) && !w->foreign_) return false;
            if (w->top_) return true;
        }
        return true;
    }

    // ---- Invalidation ----
    // Marks `area` (top coordinates) dirty in `from` and in every window
    // painted after it (its descendants and the windows above it).
    void InvalidateTop(CWnd* top, const CRect& area, CWnd* from, bool erase) {
        if (!top || area.IsRectEmpty()) return;
        bool reached = from == nullptr;
        Mark(top, area, from, erase, reached, CRect(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF));
    }
    void Mark(CWnd* w, const CRect& area, CWnd* from, bool erase, bool& reached, const CRect& clip) {
        if (!(w->style_ & WS_VISIBLE)) return;
        if (w == from) reached = true;
        CRect vis = WindowInTop(w) & clip;
        if (reached) {
            CRect hit = vis & area;
            if (!hit.IsRectEmpty()) {
                CRect client = ClientInTop(w);
                CRect inClient = hit & client;
                if (!inClient.IsRectEmpty()) {
                    inClient -= client.TopLeft();
                    w->invalid_ |= inClient;
                    if (erase || w != from) w->erasePending_ = true;
                }
                if (hit != inClient + client.TopLeft()) w->ncDirty_ = true;
            }
        }
        CRect childClip = ClientInTop(w) & clip;
        for (auto it = w->children_.rbegin(); it != w->children_.rend(); ++it)
            Mark(*it, area, from, erase, reached, childClip);
    }
    void InvalidateWindowArea(CWnd* w, CRect clientRect, bool erase) {
        CWnd* top = TopOf(w);
        if (!top || !top->top_ || !ShownInTree(w)) return;
        CRect r = clientRect + ClientInTop(w).TopLeft();
        InvalidateTop(top, r & VisibleInTop(w), w, erase);
    }
    void InvalidateWholeWindow(CWnd* w, bool erase) {
        CWnd* top = TopOf(w);
        if (!top || !top->top_ || !ShownInTree(w)) return;
        w->ncDirty_ = true;
        InvalidateTop(top, VisibleInTop(w), w, erase);
    }
    // The area a window covered, after it moved, hid or went away.
    void InvalidateUncovered(CWnd* top, const CRect& areaInTop) {
        if (top && top->top_) InvalidateTop(top, areaInTop, nullptr, true);
    }

    // ---- Painting ----
    void PaintTop(CWnd* top);
    void PaintTree(CWnd* top, CWnd* w, const CRect& clip);
    void PaintNonClient(CWnd* top, CWnd* w, const CRect& clip);

    // ---- Timers, posted messages, tooltips ----
    bool FireTimers();
    bool DispatchPosted();
    bool ShowPendingTip();
};

namespace {

WindowSystem& Sys() { return WindowSystem::Get(); }

struct CurrentMessage {
    CurrentMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
        Sys().current.push_back(MSG{h, m, w, l, Sys().messageTime, Sys().cursor});
    }
    ~CurrentMessage() { Sys().current.pop_back(); }
};

ClassInfo* FindClass(LPCTSTR name) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    auto it = Sys().classes.find(name);
    return it == Sys().classes.end() ? nullptr : &it->second;
}

int ScrollBarSize() { return GetSystemMetrics(SM_CXVSCROLL); }

}  // namespace

// ---------------------------------------------------------------------------
// Window classes and cursors
// ---------------------------------------------------------------------------
BOOL RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) return FALSE;
    ClassInfo& c = Sys().classes[wc->lpszClassName];
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.background = wc->hbrBackground;
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, const char16_t* name, WNDCLASSW* wc) {
    ClassInfo* c = FindClass(name);
    if (!c || !wc) return FALSE;
    *wc = WNDCLASSW{};
    wc->style = c->style;
    wc->hbrBackground = c->background;
    wc->lpszClassName = c->name.c_str();
    return TRUE;
}

const char16_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    std::string key = "Afx:" + std::to_string(classStyle) + ":" +
                      std::to_string(reinterpret_cast<UINT_PTR>(cursor)) + ":" +
                      std::to_string(reinterpret_cast<UINT_PTR>(background)) + ":" +
                      std::to_string(reinterpret_cast<UINT_PTR>(icon));
    std::u16string name(key.begin(), key.end());
    ClassInfo& c = Sys().classes[name];
    if (c.name.empty()) {
        c.name = name;
        c.style = classStyle;
        c.background = background;
    }
    return c.name.c_str();
}

struct CursorData {
    UINT_PTR id;
};

HCURSOR LoadCursorW(HINSTANCE, LPCTSTR name) {
    static std::map<UINT_PTR, std::unique_ptr<CursorData>>* cursors = new std::map<UINT_PTR, std::unique_ptr<CursorData>>();
    UINT_PTR id = IS_INTRESOURCE(name) ? reinterpret_cast<UINT_PTR>(name) : IDC_ARROW;
    auto& slot = (*cursors)[id];
    if (!slot) slot = std::make_unique<CursorData>(CursorData{id});
    return slot.get();
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = nullptr;
    std::swap(current, cursor);
    return cursor;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------
CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd) DestroyWindow();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW&) { return TRUE; }

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, void* param) {
    WindowSystem& sys = Sys();
    if (m_hWnd) return FALSE;
    if (parent && !sys.Live(parent)) return FALSE;
    CREATESTRUCTW cs{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x,
                     static_cast<LONG>(style), windowName, className, exStyle};
    if (!PreCreateWindow(cs)) return FALSE;
    style_ = static_cast<DWORD>(cs.style);
    exStyle_ = cs.dwExStyle;
    rect_ = CRect(cs.x, cs.y, cs.x + std::max(0, cs.cx), cs.y + std::max(0, cs.cy));
    if (ClassInfo* c = FindClass(cs.lpszClass)) {
        classStyle_ = c->style;
        background_ = c->background;
    }
    text_ = windowName ? CString(windowName) : CString();
    m_hWnd = this;
    sys.live.insert(this);

    bool popup = (style_ & WS_POPUP) != 0;
    if (parent && !popup) {
        parent_ = parent;
        id_ = reinterpret_cast<UINT_PTR>(idOrMenu);
        parent->children_.insert(parent->children_.begin(), this);
    } else {
        owner_ = parent;
    }
    if (!parent_ || parent_->foreign_) {
        top_ = std::make_unique<TopData>();
        top_->surface = std::make_unique<Surface>(rect_.Width(), rect_.Height(), 32);
        sys.tops.push_back(this);
        if (parent_ && parent_->foreign_) {
            top_->native = static_cast<unsigned long>(parent_->id_);
            WindowBackend* b = GetWindowBackend();
            top_->screenOrigin = (b ? b->NativeWindowOrigin(top_->native) : CPoint()) + rect_.TopLeft();
        } else {
            top_->screenOrigin = rect_.TopLeft();
        }
        bool wantsScreen = top_->native != 0 || popup;
        if (wantsScreen) {
            if (WindowBackend* b = GetWindowBackend()) {
                top_->backend = true;
                b->TopWindowCreated(this, top_->native);
            }
        }
    }
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow();
        return FALSE;
    }
    if (!m_hWnd) return FALSE;
    CRect client;
    GetClientRect(&client);
    SendMessage(WM_SIZE, 0, MAKELPARAM(client.Width(), client.Height()));
    SendMessage(WM_MOVE, 0, MAKELPARAM(rect_.left, rect_.top));
    if (style_ & WS_VISIBLE) {
        ncDirty_ = true;
        sys.InvalidateWholeWindow(this, true);
        if (top_ && top_->backend) GetWindowBackend()->TopWindowShown(this, true);
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    WindowSystem& sys = Sys();
    if (!m_hWnd) return FALSE;
    CWnd* top = WindowSystem::TopOf(this);
    CRect area = top && top != this ? WindowSystem::VisibleInTop(this) : CRect();
    SendMessage(WM_DESTROY);
    std::vector<CWnd*> kids = children_;
    for (CWnd* child : kids)
        if (sys.Live(child)) child->DestroyWindow();
    children_.clear();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    if (top && top != this && (style_ & WS_VISIBLE)) sys.InvalidateUncovered(top, area);
    if (sys.focus == this) sys.focus = nullptr;
    if (sys.capture == this) sys.capture = nullptr;
    if (sys.tipWindow == this) {
        sys.tipWindow = nullptr;
        sys.tipPending = false;
    }
    if (sys.scrollDrag.wnd == this) sys.scrollDrag = ScrollDrag{};
    if (sys.lastDownWnd == this) sys.lastDownWnd = nullptr;
    sys.timers.erase(std::remove_if(sys.timers.begin(), sys.timers.end(),
                                    [this](const Timer& t) { return t.hwnd == this; }),
                     sys.timers.end());
    if (top_) {
        if (top_->backend) GetWindowBackend()->TopWindowDestroyed(this);
        sys.tops.erase(std::remove(sys.tops.begin(), sys.tops.end(), this), sys.tops.end());
        top_.reset();
    }
    SendMessage(WM_NCDESTROY);
    sys.live.erase(this);
    m_hWnd = nullptr;
    parent_ = nullptr;
    bool selfDelete = foreign_;
    PostNcDestroy();
    if (selfDelete) delete this;
    return TRUE;
}

HWND AttachNativeParent(void* nativeWindow) {
    WindowBackend* backend = GetWindowBackend();
    if (!backend) {
        ShowMessageBox(CString::FromUtf8("The editor window cannot open: " + LastBackendError() + ".").View(),
                       MB_OK | MB_ICONERROR);
        return nullptr;
    }
    auto* host = new CWnd();
    host->foreign_ = true;
    host->id_ = reinterpret_cast<UINT_PTR>(nativeWindow);
    host->style_ = WS_VISIBLE;
    host->rect_ = CRect(0, 0, 0x3FFFFFF, 0x3FFFFFF);
    host->m_hWnd = host;
    Sys().live.insert(host);
    return host;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

const MSG* CWnd::GetCurrentMessage() {
    return Sys().current.empty() ? nullptr : &Sys().current.back();
}

LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m) return 0;
    MSG copy = *m;
    return DefWindowProc(copy.message, copy.wParam, copy.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG* msg) {
    if (tooltips_) FilterToolTipMessage(msg);
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(this, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(this, message, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Sys().Live(hwnd)) return 0;
    CurrentMessage scope(hwnd, message, wParam, lParam);
    return hwnd->WindowProc(message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& sys = Sys();
    std::lock_guard<std::mutex> lock(sys.postedLock);
    sys.posted.push_back(MSG{hwnd, message, wParam, lParam, 0, POINT{0, 0}});
    return TRUE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    WindowSystem& sys = Sys();
    CPoint point(lParam);
    switch (message) {
        case WM_CREATE: *result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)); return TRUE;
        case WM_DESTROY: OnDestroy(); return TRUE;
        case WM_PAINT: OnPaint(); return TRUE;
        case WM_ERASEBKGND: *result = OnEraseBkgnd(reinterpret_cast<CDC*>(wParam)); return TRUE;
        case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam))); return TRUE;
        case WM_MOVE: OnMove(point.x, point.y); return TRUE;
        case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), point); return TRUE;
        case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), point); return TRUE;
        case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), point); return TRUE;
        case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), point); return TRUE;
        case WM_RBUTTONUP: OnRButtonUp(static_cast<UINT>(wParam), point); return TRUE;
        case WM_MBUTTONDOWN: OnMButtonDown(static_cast<UINT>(wParam), point); return TRUE;
        case WM_MBUTTONUP: OnMButtonUp(static_cast<UINT>(wParam), point); return TRUE;
        case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), point); return TRUE;
        case WM_MOUSEWHEEL:
            *result = OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), point);
            return TRUE;
        case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam))); return TRUE;
        case WM_KEYUP: OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam))); return TRUE;
        case WM_CHAR: OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam))); return TRUE;
        case WM_SETFOCUS: OnSetFocus(sys.Live(reinterpret_cast<CWnd*>(wParam)) ? reinterpret_cast<CWnd*>(wParam) : nullptr); return TRUE;
        case WM_KILLFOCUS: OnKillFocus(sys.Live(reinterpret_cast<CWnd*>(wParam)) ? reinterpret_cast<CWnd*>(wParam) : nullptr); return TRUE;
        case WM_CAPTURECHANGED: OnCaptureChanged(sys.Live(reinterpret_cast<CWnd*>(lParam)) ? reinterpret_cast<CWnd*>(lParam) : nullptr); return TRUE;
        case WM_CONTEXTMENU: OnContextMenu(reinterpret_cast<CWnd*>(wParam), point); return TRUE;
        case WM_VSCROLL:
        case WM_HSCROLL: {
            auto* bar = reinterpret_cast<CWnd*>(lParam);
            if (bar && bar != this && sys.Live(bar) && bar->OnChildNotify(message, wParam, lParam, result)) return TRUE;
            if (message == WM_VSCROLL) OnVScroll(LOWORD(wParam), HIWORD(wParam), sys.Live(bar) ? bar : nullptr);
            else OnHScroll(LOWORD(wParam), HIWORD(wParam), sys.Live(bar) ? bar : nullptr);
            return TRUE;
        }
        case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;
        case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return TRUE;
        case WM_ENABLE: OnEnable(static_cast<BOOL>(wParam)); return TRUE;
        case WM_COMMAND: {
            auto* control = reinterpret_cast<CWnd*>(lParam);
            if (control && control != this && sys.Live(control) &&
                control->OnChildNotify(message, wParam, lParam, result))
                return TRUE;
            *result = 0;
            return OnCommand(wParam, lParam);
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (!header) return FALSE;
            CWnd* from = header->hwndFrom;
            if (from && from != this && sys.Live(from) && from->OnChildNotify(message, wParam, lParam, result))
                return TRUE;
            *result = 0;
            return OnNotify(wParam, lParam, result);
        }
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (item && item->hwndItem && sys.Live(item->hwndItem) && item->hwndItem != this &&
                item->hwndItem->OnChildNotify(message, wParam, lParam, result))
                return TRUE;
            OnDrawItem(static_cast<int>(wParam), item);
            *result = TRUE;
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The base handlers run the window class's behaviour.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) {}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& sys = Sys();
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            BeginPaint(&ps);
            EndPaint(&ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto* dc = reinterpret_cast<CDC*>(wParam);
            if (!background_ || !dc) return 0;
            CRect client;
            GetClientRect(&client);
            dc->FillRect(&client, background_);
            return 1;
        }
        case WM_SETTEXT:
            text_ = lParam ? CString(reinterpret_cast<const char16_t*>(lParam)) : CString();
            Invalidate();
            return TRUE;
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            int max = static_cast<int>(wParam);
            if (!buffer || max <= 0) return 0;
            int n = std::min(max - 1, text_.GetLength());
            std::copy_n(text_.GetString(), n, buffer);
            buffer[n] = 0;
            return n;
        }
        case WM_GETTEXTLENGTH: return text_.GetLength();
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(static_cast<DWORD_PTR>(lParam))) Invalidate();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_CONTEXTMENU:
            if (parent_ && !parent_->foreign_) return ::SendMessage(parent_, WM_CONTEXTMENU, wParam, lParam);
            return 0;
        case WM_MOUSEWHEEL:
            if (parent_ && !parent_->foreign_) return ::SendMessage(parent_, message, wParam, lParam);
            return 0;
        case WM_RBUTTONUP: {
            CPoint p(lParam);
            ClientToScreen(&p);
            return ::SendMessage(this, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(this), MAKELPARAM(p.x, p.y));
        }
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_SETCURSOR:
        case WM_MOUSEACTIVATE:
            return 0;
        default:
            (void)sys;
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------
CRect CWnd::ClientAreaInWindow() const {
    CRect r(0, 0, rect_.Width(), rect_.Height());
    if (style_ & WS_BORDER) r.DeflateRect(1, 1);
    if (exStyle_ & WS_EX_CLIENTEDGE) r.DeflateRect(2, 2);
    if (style_ & WS_VSCROLL) r.right -= ScrollBarSize();
    if (style_ & WS_HSCROLL) r.bottom -= ScrollBarSize();
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

void CWnd::GetClientRect(RECT* rect) const {
    if (!rect) return;
    CRect c = ClientAreaInWindow();
    *rect = CRect(0, 0, c.Width(), c.Height());
}

void CWnd::GetWindowRect(RECT* rect) const {
    if (!rect) return;
    CWnd* top = WindowSystem::TopOf(this);
    *rect = WindowSystem::WindowInTop(this) + WindowSystem::ScreenOriginOfTop(top);
}

void CWnd::ClientToScreen(POINT* point) const {
    if (!point) return;
    CPoint o = WindowSystem::ClientInTop(this).TopLeft() + WindowSystem::ScreenOriginOfTop(WindowSystem::TopOf(this));
    point->x += o.x;
    point->y += o.y;
}
void CWnd::ClientToScreen(RECT* rect) const {
    ClientToScreen(reinterpret_cast<POINT*>(rect));
    ClientToScreen(reinterpret_cast<POINT*>(rect) + 1);
}
void CWnd::ScreenToClient(POINT* point) const {
    if (!point) return;
    CPoint o = WindowSystem::ClientInTop(this).TopLeft() + WindowSystem::ScreenOriginOfTop(WindowSystem::TopOf(this));
    point->x -= o.x;
    point->y -= o.y;
}
void CWnd::ScreenToClient(RECT* rect) const {
    ScreenToClient(reinterpret_cast<POINT*>(rect));
    ScreenToClient(reinterpret_cast<POINT*>(rect) + 1);
}
void CWnd::MapWindowPoints(CWnd* to, POINT* points, UINT count) const {
    for (UINT i = 0; i < count; ++i) {
        ClientToScreen(&points[i]);
        if (to) to->ScreenToClient(&points[i]);
    }
}
void CWnd::MapWindowPoints(CWnd* to, RECT* rect) const { MapWindowPoints(to, reinterpret_cast<POINT*>(rect), 2); }

void CWnd::CalcWindowRect(RECT* clientRect, UINT) {
    if (!clientRect) return;
    if (style_ & WS_BORDER) InflateRect(clientRect, 1, 1);
    if (exStyle_ & WS_EX_CLIENTEDGE) InflateRect(clientRect, 2, 2);
    if (style_ & WS_VSCROLL) clientRect->right += ScrollBarSize();
    if (style_ & WS_HSCROLL) clientRect->bottom += ScrollBarSize();
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}
void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
    if (rect) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowSystem& sys = Sys();
    if (!m_hWnd) return FALSE;
    CWnd* top = WindowSystem::TopOf(this);
    CRect before = top_ ? CRect() : WindowSystem::VisibleInTop(this);
    CRect next = rect_;
    if (!(flags & SWP_NOMOVE)) next.MoveToXY(x, y);
    if (!(flags & SWP_NOSIZE)) {
        next.right = next.left + std::max(0, cx);
        next.bottom = next.top + std::max(0, cy);
    }
    bool moved = next.TopLeft() != rect_.TopLeft();
    bool sized = next.Size() != rect_.Size();
    bool zChanged = false;
    if (!(flags & SWP_NOZORDER) && parent_) {
        auto& s = parent_->children_;
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
        if (insertAfter == HWND_BOTTOM) {
            s.push_back(this);
        } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
            s.insert(s.begin(), this);
        } else {
            auto it = std::find(s.begin(), s.end(), insertAfter);
            s.insert(it == s.end() ? s.begin() : it + 1, this);
        }
        zChanged = true;
    }
    bool shownChange = false;
    if ((flags & SWP_SHOWWINDOW) && !(style_ & WS_VISIBLE)) { style_ |= WS_VISIBLE; shownChange = true; }
    if ((flags & SWP_HIDEWINDOW) && (style_ & WS_VISIBLE)) { style_ &= ~WS_VISIBLE; shownChange = true; }
    rect_ = next;
    if (top_ && sized) {
        auto grown = std::make_unique<Surface>(rect_.Width(), rect_.Height(), 32);
        top_->surface = std::move(grown);
    }
    if (top_) {
        if (top_->native) {
            WindowBackend* b = top_->backend ? GetWindowBackend() : nullptr;
            top_->screenOrigin = (b ? b->NativeWindowOrigin(top_->native) : CPoint()) + rect_.TopLeft();
        } else {
            top_->screenOrigin = rect_.TopLeft();
        }
        if (top_->backend && (moved || sized)) GetWindowBackend()->TopWindowMoved(this);
        if (top_->backend && shownChange) GetWindowBackend()->TopWindowShown(this, (style_ & WS_VISIBLE) != 0);
    }
    if (moved || sized || zChanged || shownChange) {
        if (!(flags & SWP_NOREDRAW)) {
            if (!before.IsRectEmpty()) sys.InvalidateUncovered(top, before);
            sys.InvalidateWholeWindow(this, true);
        }
    }
    if (moved) SendMessage(WM_MOVE, 0, MAKELPARAM(rect_.left, rect_.top));
    if (sized) {
        CRect c;
        GetClientRect(&c);
        SendMessage(WM_SIZE, 0, MAKELPARAM(c.Width(), c.Height()));
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------
BOOL CWnd::ShowWindow(int command) {
    WindowSystem& sys = Sys();
    if (!m_hWnd) return FALSE;
    BOOL was = (style_ & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show == static_cast<bool>(was)) return was;
    CWnd* top = WindowSystem::TopOf(this);
    if (!show) {
        CRect area = top_ ? CRect() : WindowSystem::VisibleInTop(this);
        style_ &= ~WS_VISIBLE;
        if (!area.IsRectEmpty()) sys.InvalidateUncovered(top, area);
    } else {
        style_ |= WS_VISIBLE;
        sys.InvalidateWholeWindow(this, true);
    }
    if (top_ && top_->backend) GetWindowBackend()->TopWindowShown(this, show);
    SendMessage(WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return was;
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && WindowSystem::ShownInTree(this); }

BOOL CWnd::EnableWindow(BOOL enable) {
    BOOL wasDisabled = (style_ & WS_DISABLED) != 0;
    if (enable) style_ &= ~WS_DISABLED;
    else style_ |= WS_DISABLED;
    if (static_cast<bool>(wasDisabled) == !enable) return wasDisabled;
    if (!enable && Sys().focus == this) Sys().focus = nullptr;
    SendMessage(WM_ENABLE, enable ? TRUE : FALSE, 0);
    Invalidate();
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && !(style_ & WS_DISABLED); }

CWnd* CWnd::GetTopLevelParent() const { return WindowSystem::TopOf(this); }

CWnd* CWnd::GetWindow(UINT relation) const {
    const std::vector<CWnd*>* siblings = parent_ ? &parent_->children_ : nullptr;
    auto pos = [&]() -> long {
        if (!siblings) return -1;
        auto it = std::find(siblings->begin(), siblings->end(), this);
        return it == siblings->end() ? -1 : static_cast<long>(it - siblings->begin());
    };
    switch (relation) {
        case GW_CHILD: return children_.empty() ? nullptr : children_.front();
        case GW_HWNDFIRST: return siblings && !siblings->empty() ? siblings->front() : nullptr;
        case GW_HWNDLAST: return siblings && !siblings->empty() ? siblings->back() : nullptr;
        case GW_HWNDNEXT: {
            long p = pos();
            return p >= 0 && p + 1 < static_cast<long>(siblings->size()) ? (*siblings)[static_cast<std::size_t>(p + 1)] : nullptr;
        }
        case GW_HWNDPREV: {
            long p = pos();
            return p > 0 ? (*siblings)[static_cast<std::size_t>(p - 1)] : nullptr;
        }
        case GW_OWNER: return owner_;
        default: return nullptr;
    }
}

CWnd* CWnd::GetDlgItem(int id) const {
    for (CWnd* c : children_)
        if (static_cast<int>(c->id_) == id) return c;
    return nullptr;
}

int CWnd::SetDlgCtrlID(int id) {
    int old = static_cast<int>(id_);
    id_ = static_cast<UINT_PTR>(id);
    return old;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    DWORD next = (style_ & ~remove) | add;
    if (next == style_) return FALSE;
    bool frame = ((next ^ style_) & (WS_BORDER | WS_VSCROLL | WS_HSCROLL)) != 0;
    style_ = next;
    if (frame) Sys().InvalidateWholeWindow(this, true);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    DWORD next = (exStyle_ & ~remove) | add;
    if (next == exStyle_) return FALSE;
    exStyle_ = next;
    Sys().InvalidateWholeWindow(this, true);
    return TRUE;
}

void CWnd::SetWindowText(LPCTSTR text) {
    if (m_hWnd) SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    else text_ = text ? text : u"";
}

int CWnd::GetWindowText(char16_t* buffer, int max) const {
    if (!m_hWnd) return 0;
    return static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(CString& text) const {
    int n = GetWindowTextLength();
    std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
    int got = GetWindowText(buffer.data(), n + 1);
    buffer.resize(static_cast<std::size_t>(std::max(0, got)));
    text = CString(buffer);
}

int CWnd::GetWindowTextLength() const {
    return m_hWnd ? static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    auto f = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    return f ? CFont::FromHandle(f) : nullptr;
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
    for (const CWnd* p = wnd ? wnd->parent_ : nullptr; p; p = p->parent_)
        if (p == this) return TRUE;
    return FALSE;
}

CWnd* CWnd::ChildWindowFromPoint(POINT point) const {
    for (CWnd* c : children_)
        if ((c->style_ & WS_VISIBLE) && c->rect_.PtInRect(point)) {
            CPoint inner(point.x - c->rect_.left - c->ClientAreaInWindow().left,
                         point.y - c->rect_.top - c->ClientAreaInWindow().top);
            return c->ChildWindowFromPoint(inner);
        }
    return const_cast<CWnd*>(this);
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------
void CWnd::Invalidate(BOOL erase) {
    if (!m_hWnd) return;
    CRect c;
    GetClientRect(&c);
    Sys().InvalidateWindowArea(this, c, erase != 0);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    if (!m_hWnd) return;
    CRect c;
    GetClientRect(&c);
    if (rect) c &= CRect(*rect);
    Sys().InvalidateWindowArea(this, c, erase != 0);
}

void CWnd::ValidateRect(const RECT* rect) {
    if (!rect) invalid_.SetRectEmpty();
    else if (CRect(*rect) == (invalid_ | CRect(*rect))) invalid_.SetRectEmpty();
}

void CWnd::UpdateWindow() {
    CWnd* top = WindowSystem::TopOf(this);
    if (top && top->top_) Sys().PaintTop(top);
}

BOOL CWnd::RedrawWindow(const RECT* rect, CRgn*, UINT flags) {
    if (flags & RDW_INVALIDATE) InvalidateRect(rect, (flags & RDW_ERASE) != 0);
    if (flags & RDW_UPDATENOW) UpdateWindow();
    return TRUE;
}

BOOL CWnd::GetUpdateRect(RECT* rect, BOOL) {
    if (rect) *rect = invalid_;
    return !invalid_.IsRectEmpty();
}

namespace {

// A context over a window's client area: the top's store, the viewport at the
// client's corner, clipped to `clientClip` (client coordinates) and to what of
// the window can show.
bool PrepareWindowDc(CDC& dc, CWnd* w, const CRect& clientClip) {
    CWnd* top = WindowSystem::TopOf(w);
    Surface* surface = GetWindowSurface(top);
    if (!surface) return false;
    dc.AttachSurface(surface);
    CRect client = WindowSystem::ClientInTop(w);
    dc.SetViewportOrg(client.left, client.top);
    CRect clip = (clientClip + client.TopLeft()) & WindowSystem::VisibleInTop(w) & client;
    CRgn region;
    region.CreateRectRgnIndirect(&clip);
    dc.SelectClipRgn(&region);
    return true;
}

}  // namespace

CDC* CWnd::BeginPaint(PAINTSTRUCT* paint) {
    auto* dc = new CDC();
    CRect area = paintRect_.IsRectEmpty() ? invalid_ : paintRect_;
    if (area.IsRectEmpty()) GetClientRect(&area);
    PrepareWindowDc(*dc, this, area);
    if (paint) {
        *paint = PAINTSTRUCT{};
        paint->hdc = dc;
        paint->rcPaint = area;
    }
    if (erasePending_) {
        erasePending_ = false;
        BOOL erased = static_cast<BOOL>(SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
        if (paint) paint->fErase = !erased;
    }
    invalid_.SetRectEmpty();
    return dc;
}

void CWnd::EndPaint(const PAINTSTRUCT* paint) {
    if (paint) delete paint->hdc;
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
    if (!wnd) return;
    CRect area = wnd->paintRect_.IsRectEmpty() ? wnd->invalid_ : wnd->paintRect_;
    if (area.IsRectEmpty()) wnd->GetClientRect(&area);
    PrepareWindowDc(*this, wnd, area);
    m_ps.hdc = this;
    m_ps.rcPaint = area;
    if (wnd->erasePending_) {
        wnd->erasePending_ = false;
        m_ps.fErase = !static_cast<BOOL>(wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(this), 0));
    }
    wnd->invalid_.SetRectEmpty();
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd) {
    if (!wnd) {
        // The screen, for measuring text.
        static Surface* screen = new Surface(1, 1, 32);
        AttachSurface(screen);
        return;
    }
    CRect c;
    wnd->GetClientRect(&c);
    PrepareWindowDc(*this, wnd, c);
    if (CWnd* top = WindowSystem::TopOf(wnd); top && top->top_) top->top_->dirty |= WindowSystem::VisibleInTop(wnd);
}

CClientDC::~CClientDC() = default;

void CWnd::ScrollWindow(int dx, int dy, const RECT* scrollRect, const RECT*) {
    if (!m_hWnd) return;
    if (!scrollRect) {
        for (CWnd* c : children_) {
            c->rect_.OffsetRect(dx, dy);
            if (c->top_) c->top_->screenOrigin.Offset(dx, dy);
        }
    }
    Invalidate(TRUE);
}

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
        frame.DeflateRect(1, 1);
    }
    if (w->exStyle_ & WS_EX_CLIENTEDGE) {
        dc.Draw3dRect(&frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        frame.DeflateRect(1, 1);
        dc.Draw3dRect(&frame, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
        frame.DeflateRect(1, 1);
    }
    int sb = ScrollBarSize();
    auto arrowButton = [&](CRect r, int dir, bool enabled) {  // dir 0 up, 1 down, 2 left, 3 right
        dc.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
        dc.Draw3dRect(&r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        CRect in = r;
        in.DeflateRect(1, 1);
        dc.Draw3dRect(&in, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        COLORREF ink = enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
        CPoint m = r.CenterPoint();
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
        if (!(w->style_ & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
        CRect r = bar == SB_VERT ? CRect(client.right, client.top, client.right + sb, client.bottom)
                                 : CRect(client.left, client.bottom, client.right, client.bottom + sb);
        const SCROLLINFO& si = w->scroll_[bar].info;
        long range = static_cast<long>(si.nMax) - si.nMin + 1;
        bool enabled = w->scroll_[bar].enabled && range > static_cast<long>(si.nPage) && si.nMax > si.nMin;
        dc.FillSolidRect(&r, RGB(234, 232, 228));
        int len = bar == SB_VERT ? r.Height() : r.Width();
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
            int thumb = si.nPage ? static_cast<int>(static_cast<long long>(track) * si.nPage / range) : sb;
            thumb = std::clamp(thumb, std::min(8, track), track);
            long span = range - std::max<long>(static_cast<long>(si.nPage), 1);
            int offset = span > 0 ? static_cast<int>(static_cast<long long>(si.nPos - si.nMin) * (track - thumb) / span) : 0;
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

void WindowSystem::PaintTree(CWnd* top, CWnd* w, const CRect& clip) {
    if (!Live(w) || !(w->style_ & WS_VISIBLE)) return;
    CRect vis = WindowInTop(w) & clip;
    if (vis.IsRectEmpty()) {
        w->invalid_.SetRectEmpty();
        w->ncDirty_ = false;
        return;
    }
    if (w->ncDirty_) {
        w->ncDirty_ = false;
        PaintNonClient(top, w, vis);
    }
    CRect client = ClientInTop(w);
    CRect clientVis = client & clip;
    if (!w->invalid_.IsRectEmpty()) {
        CRect area = (w->invalid_ + client.TopLeft()) & clientVis;
        if (!area.IsRectEmpty()) {
            w->paintRect_ = area - client.TopLeft();
            top->top_->dirty |= area;
            ::SendMessage(w, WM_PAINT, 0, 0);
            if (!Live(w)) return;
            w->paintRect_.SetRectEmpty();
        }
        w->invalid_.SetRectEmpty();
    }
    std::vector<CWnd*> kids(w->children_.rbegin(), w->children_.rend());
    for (CWnd* k : kids) PaintTree(top, k, clientVis);
}

void WindowSystem::PaintTop(CWnd* top) {
    if (!Live(top) || !top->top_ || !(top->style_ & WS_VISIBLE)) return;
    PaintTree(top, top, CRect(0, 0, top->rect_.Width(), top->rect_.Height()));
    if (!Live(top) || !top->top_) return;
    if (top->top_->backend && !top->top_->dirty.IsRectEmpty()) {
        GetWindowBackend()->Present(top, top->top_->dirty);
        top->top_->dirty.SetRectEmpty();
    }
}

void UpdateAllWindows() {
    std::vector<CWnd*> tops = Sys().tops;
    for (CWnd* t : tops) Sys().PaintTop(t);
}

Surface* GetWindowSurface(CWnd* wnd) {
    CWnd* top = WindowSystem::TopOf(wnd);
    return top && top->top_ ? top->top_->surface.get() : nullptr;
}

CRect TakeWindowDirtyRect(CWnd* top) {
    if (!top || !top->top_) return CRect();
    CRect r = top->top_->dirty;
    top->top_->dirty.SetRectEmpty();
    return r;
}

std::vector<CWnd*> GetTopWindows() { return Sys().tops; }

void SetTopWindowScreenOrigin(CWnd* top, POINT origin) {
    if (top && top->top_) top->top_->screenOrigin = origin;
}

// ---------------------------------------------------------------------------
// Focus and capture
// ---------------------------------------------------------------------------
CWnd* CWnd::SetFocus() { return ::SetFocus(m_hWnd); }
CWnd* CWnd::GetFocus() { return ::GetFocus(); }
CWnd* CWnd::SetCapture() { return ::SetCapture(m_hWnd); }
CWnd* CWnd::GetCapture() { return ::GetCapture(); }

HWND SetFocus(HWND hwnd) {
    WindowSystem& sys = Sys();
    if (hwnd && (!sys.Live(hwnd) || (hwnd->GetStyle() & WS_DISABLED))) return nullptr;
    CWnd* old = sys.Live(sys.focus) ? sys.focus : nullptr;
    if (old == hwnd) return old;
    sys.focus = hwnd;
    if (old) ::SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && sys.focus == hwnd && sys.Live(hwnd)) {
        CWnd* top = WindowSystem::TopOf(hwnd);
        if (WindowSystem::HasBackend(top)) GetWindowBackend()->TakeKeyboardFocus(top);
        ::SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(sys.Live(old) ? old : nullptr), 0);
    }
    return sys.Live(old) ? old : nullptr;
}

HWND GetFocus() { return Sys().Live(Sys().focus) ? Sys().focus : nullptr; }

HWND SetCapture(HWND hwnd) {
    WindowSystem& sys = Sys();
    if (hwnd && !sys.Live(hwnd)) return nullptr;
    CWnd* old = sys.Live(sys.capture) ? sys.capture : nullptr;
    sys.capture = hwnd;
    if (old && old != hwnd) ::SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

HWND GetCapture() { return Sys().Live(Sys().capture) ? Sys().capture : nullptr; }

BOOL ReleaseCapture() {
    WindowSystem& sys = Sys();
    CWnd* old = sys.Live(sys.capture) ? sys.capture : nullptr;
    sys.capture = nullptr;
    if (old) ::SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Scroll bars
// ---------------------------------------------------------------------------
BOOL CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw) {
    if (!info || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
    SCROLLINFO& si = scroll_[bar].info;
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) si.nPage = info->nPage;
    long range = static_cast<long>(si.nMax) - si.nMin + 1;
    if (static_cast<long>(si.nPage) > range) si.nPage = static_cast<UINT>(range);
    if (info->fMask & SIF_POS) si.nPos = info->nPos;
    int limit = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
    si.nPos = std::clamp(si.nPos, si.nMin, std::max(si.nMin, limit));
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        bool needed = si.nPage ? range > static_cast<long>(si.nPage) : si.nMax > si.nMin;
        DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        if (needed || (info->fMask & SIF_DISABLENOSCROLL)) {
            scroll_[bar].enabled = needed;
            if (!(style_ & bit)) ModifyStyle(0, bit);
        } else if (style_ & bit) {
            ModifyStyle(bit, 0);
        }
    }
    ncDirty_ = true;
    if (redraw && m_hWnd) Sys().InvalidateTop(WindowSystem::TopOf(this), WindowSystem::VisibleInTop(this), this, false);
    return si.nPos;
}

BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
    if (!info || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
    const SCROLLINFO& si = scroll_[bar].info;
    info->fMask = mask;
    if (mask & SIF_RANGE) { info->nMin = si.nMin; info->nMax = si.nMax; }
    if (mask & SIF_PAGE) info->nPage = si.nPage;
    if (mask & SIF_POS) info->nPos = si.nPos;
    if (mask & SIF_TRACKPOS) {
        const ScrollDrag& d = Sys().scrollDrag;
        info->nTrackPos = d.wnd == this && d.bar == bar && d.code == SB_THUMBTRACK ? d.trackPos : si.nPos;
    }
    return TRUE;
}

int CWnd::SetScrollPos(int bar, int position, BOOL redraw) {
    int old = GetScrollPos(bar);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(bar, &si, redraw);
    return old;
}

int CWnd::GetScrollPos(int bar) const {
    return bar == SB_HORZ || bar == SB_VERT ? scroll_[bar].info.nPos : 0;
}

void CWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(bar, &si, redraw);
}

void CWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
    if (bar != SB_HORZ && bar != SB_VERT) return;
    if (minPos) *minPos = scroll_[bar].info.nMin;
    if (maxPos) *maxPos = scroll_[bar].info.nMax;
}

int CWnd::GetScrollLimit(int bar) const {
    if (bar != SB_HORZ && bar != SB_VERT) return 0;
    const SCROLLINFO& si = scroll_[bar].info;
    return si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
}

void CWnd::ShowScrollBar(UINT bar, BOOL show) {
    DWORD bits = bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (show) ModifyStyle(0, bits);
    else ModifyStyle(bits, 0);
}

void CWnd::EnableScrollBarCtrl(int bar, BOOL enable) { ShowScrollBar(static_cast<UINT>(bar), enable); }

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    WindowSystem& sys = Sys();
    if (hwnd && !sys.Live(hwnd)) return 0;
    if (!hwnd && !proc) return 0;
    elapse = std::max<UINT>(elapse, 10);
    if (hwnd) {
        for (Timer& t : sys.timers)
            if (t.hwnd == hwnd && t.id == id) {
                t.elapse = elapse;
                t.proc = proc;
                t.due = sys.Now() + elapse;
                return id;
            }
    } else {
        id = ++sys.nextThreadTimer;
    }
    sys.timers.push_back(Timer{hwnd, id, elapse, proc, sys.Now() + elapse});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& timers = Sys().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    return TRUE;
}

bool WindowSystem::FireTimers() {
    bool any = false;
    DWORD now = Now();
    std::vector<std::pair<HWND, UINT_PTR>> due;
    for (const Timer& t : timers)
        if (static_cast<std::int32_t>(now - t.due) >= 0) due.emplace_back(t.hwnd, t.id);
    for (const auto& entry : due) {
        HWND hwnd = entry.first;
        UINT_PTR id = entry.second;
        auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it == timers.end()) continue;  // killed by an earlier timer
        it->due = now + it->elapse;
        TIMERPROC proc = it->proc;
        any = true;
        if (hwnd && !Live(hwnd)) continue;
        if (proc) proc(hwnd, WM_TIMER, id, now);
        else ::SendMessage(hwnd, WM_TIMER, id, 0);
    }
    return any;
}

bool WindowSystem::DispatchPosted() {
    std::deque<MSG> batch;
    {
        std::lock_guard<std::mutex> lock(postedLock);
        batch.swap(posted);
    }
    for (const MSG& m : batch)
        if (Live(m.hwnd)) ::SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
    return !batch.empty();
}

// ---------------------------------------------------------------------------
// Tooltips
// ---------------------------------------------------------------------------
BOOL CWnd::EnableToolTips(BOOL enable) {
    BOOL was = tooltips_;
    tooltips_ = enable != 0;
    if (tooltips_) GetThreadToolTipCtrl();
    return was;
}

INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    // The base: a child window under the point is the tool.
    for (CWnd* c : children_)
        if ((c->style_ & WS_VISIBLE) && c->rect_.PtInRect(point)) {
            if (info) {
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

void CWnd::FilterToolTipMessage(MSG* msg) {
    WindowSystem& sys = Sys();
    if (!msg || !tooltips_) return;
    CToolTipCtrl* tip = GetThreadToolTipCtrl();
    if (!tip) return;
    UINT m = msg->message;
    if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_KEYDOWN ||
        m == WM_MOUSEWHEEL) {
        tip->Pop();
        sys.tipPending = false;
        sys.tipHit = -1;
        return;
    }
    if (m != WM_MOUSEMOVE) return;
    CPoint p = msg->pt;
    ScreenToClient(&p);
    TOOLINFO ti{};
    ti.cbSize = sizeof(TOOLINFO);
    INT_PTR hit = OnToolHitTest(p, &ti);
    if (hit == sys.tipHit && sys.tipWindow == this) return;
    tip->Pop();
    sys.tipHit = hit;
    sys.tipWindow = this;
    sys.tipInfo = ti;
    sys.tipPending = hit != -1;
    sys.tipSince = sys.Now();
}

bool WindowSystem::ShowPendingTip() {
    if (!tipPending || static_cast<std::int32_t>(Now() - tipSince) < static_cast<std::int32_t>(kToolTipDelayMs)) return false;
    tipPending = false;
    CToolTipCtrl* tip = GetThreadToolTipCtrl();
    CWnd* owner = Live(tipWindow) ? tipWindow : nullptr;
    if (!tip || !owner) return false;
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
        if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK &&
            reinterpret_cast<UINT_PTR>(info.lpszText) > 0xFFFF)
            text = info.lpszText;
        else
            text = info.szText;
    }
    if (!text.IsEmpty()) tip->ShowTip(text, CPoint(cursor.x, cursor.y + 20));
    return true;
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------
namespace {

// The window under a point of a top window's coordinates, and the point in
// that window's coordinates (window coordinates, client offset not applied).
CWnd* HitWindow(CWnd* w, CPoint pointInWindow) {
    if (!(w->GetStyle() & WS_VISIBLE)) return nullptr;
    CRect clientArea = WindowSystem::ClientInTop(w) - WindowSystem::WindowInTop(w).TopLeft();
    if (clientArea.PtInRect(pointInWindow)) {
        CPoint inClient = pointInWindow - clientArea.TopLeft();
        for (CWnd* c : w->Children()) {
            if (!(c->GetStyle() & WS_VISIBLE) || !c->GetRectInParent().PtInRect(inClient)) continue;
            if (CWnd* hit = HitWindow(c, inClient - c->GetRectInParent().TopLeft())) return hit;
        }
    }
    return w;
}

// Which part of a window's own scroll bar lies under a point of the window:
// the code of a press there (SB_LINEUP, SB_PAGEUP, SB_THUMBTRACK, ...), or -1.
int ScrollBarPart(CWnd* w, int bar, CPoint inWindow, int* thumbStart, int* thumbLength, int* trackStart, int* trackLength) {
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (!(w->GetStyle() & bit)) return -1;
    CRect client = WindowSystem::ClientInTop(w) - WindowSystem::WindowInTop(w).TopLeft();
    int sb = ScrollBarSize();
    CRect r = bar == SB_VERT ? CRect(client.right, client.top, client.right + sb, client.bottom)
                             : CRect(client.left, client.bottom, client.right, client.bottom + sb);
    if (!r.PtInRect(inWindow)) return -1;
    SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    w->GetScrollInfo(bar, &si, SIF_ALL);
    int len = bar == SB_VERT ? r.Height() : r.Width();
    int arrow = std::min(sb, len / 2);
    int along = bar == SB_VERT ? inWindow.y - r.top : inWindow.x - r.left;
    long range = static_cast<long>(si.nMax) - si.nMin + 1;
    int track = len - 2 * arrow;
    int thumb = si.nPage ? static_cast<int>(static_cast<long long>(track) * si.nPage / range) : sb;
    thumb = std::clamp(thumb, std::min(8, track), track);
    long span = range - std::max<long>(static_cast<long>(si.nPage), 1);
    int offset = span > 0 ? static_cast<int>(static_cast<long long>(si.nPos - si.nMin) * (track - thumb) / span) : 0;
    offset = std::clamp(offset, 0, std::max(0, track - thumb));
    if (thumbStart) *thumbStart = (bar == SB_VERT ? r.top : r.left) + arrow + offset;
    if (thumbLength) *thumbLength = thumb;
    if (trackStart) *trackStart = arrow + (bar == SB_VERT ? r.top : r.left);
    if (trackLength) *trackLength = track;
    if (along < arrow) return SB_LINEUP;
    if (along >= len - arrow) return SB_LINEDOWN;
    if (along < arrow + offset) return SB_PAGEUP;
    if (along >= arrow + offset + thumb) return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

void SendScroll(CWnd* w, int bar, UINT code, int pos) {
    ::SendMessage(w, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
}

// Presses and drags on a window's own scroll bars; true when the event was one.
bool HandleScrollBarMouse(CWnd* w, UINT message, CPoint inWindow) {
    WindowSystem& sys = Sys();
    ScrollDrag& drag = sys.scrollDrag;
    if (drag.wnd) {
        if (drag.wnd != w) return false;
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
            int bar = drag.bar;
            UINT code = drag.code;
            int pos = drag.trackPos;
            drag = ScrollDrag{};
            if (code == SB_THUMBTRACK) SendScroll(w, bar, SB_THUMBPOSITION, pos);
            SendScroll(w, bar, SB_ENDSCROLL, 0);
        }
        return true;
    }
    if (message != WM_LBUTTONDOWN) return false;
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        int tStart = 0, tLen = 0, trackStart = 0, trackLen = 0;
        int part = ScrollBarPart(w, bar, inWindow, &tStart, &tLen, &trackStart, &trackLen);
        if (part < 0) continue;
        SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
        w->GetScrollInfo(bar, &si, SIF_ALL);
        drag.wnd = w;
        drag.bar = bar;
        drag.code = static_cast<UINT>(part);
        drag.trackPos = si.nPos;
        if (part == static_cast<int>(SB_THUMBTRACK)) {
            // Offset of the press from the thumb's start, along the bar.
            drag.grabOffset = (bar == SB_VERT ? inWindow.y : inWindow.x) - tStart;
        } else {
            SendScroll(w, bar, static_cast<UINT>(part), 0);
        }
        return true;
    }
    return false;
}

bool WalkPreTranslate(CWnd* target, MSG& msg) {
    for (CWnd* w = target; w && Sys().Live(w); w = w->GetParent())
        if (w->PreTranslateMessage(&msg)) return true;
    return false;
}

}  // namespace

void DeliverMouseEvent(CWnd* top, UINT message, int x, int y, UINT keyFlags, int wheelDelta) {
    WindowSystem& sys = Sys();
    if (!sys.Live(top) || !top->top_) return;
    sys.messageTime = sys.Now();
    CPoint screen = CPoint(x, y) + top->top_->screenOrigin;
    sys.cursor = screen;
    sys.keys[VK_LBUTTON] = (keyFlags & MK_LBUTTON) != 0;
    sys.keys[VK_RBUTTON] = (keyFlags & MK_RBUTTON) != 0;
    sys.keys[VK_MBUTTON] = (keyFlags & MK_MBUTTON) != 0;
    if (message == WM_LBUTTONDOWN) sys.keys[VK_LBUTTON] = true;
    if (message == WM_RBUTTONDOWN) sys.keys[VK_RBUTTON] = true;
    if (message == WM_LBUTTONUP) sys.keys[VK_LBUTTON] = false;
    if (message == WM_RBUTTONUP) sys.keys[VK_RBUTTON] = false;

    CWnd* hit = HitWindow(top, CPoint(x, y));
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        CWnd* target = GetFocus() ? GetFocus() : hit;
        if (!target) return;
        MSG msg{target, message, MAKEWPARAM(keyFlags, wheelDelta), MAKELPARAM(screen.x, screen.y), sys.messageTime, screen};
        if (!WalkPreTranslate(target, msg)) ::SendMessage(target, message, msg.wParam, msg.lParam);
        return;
    }
    CWnd* target = sys.Live(sys.capture) ? sys.capture : hit;
    if (sys.scrollDrag.wnd && sys.Live(sys.scrollDrag.wnd)) target = sys.scrollDrag.wnd;
    if (!target || !target->IsWindowEnabled()) return;
    // The window's own scroll bars.
    if (target == hit || sys.scrollDrag.wnd) {
        CWnd* wTop = WindowSystem::TopOf(target);
        CPoint origin = WindowSystem::ScreenOriginOfTop(wTop) + WindowSystem::WindowInTop(target).TopLeft();
        CPoint inWindow(screen.x - origin.x, screen.y - origin.y);
        if (HandleScrollBarMouse(target, message, inWindow)) return;
    }
    CPoint client = screen;
    target->ScreenToClient(&client);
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
    if (WalkPreTranslate(target, msg)) return;
    ::SendMessage(target, message, msg.wParam, msg.lParam);
}

void DeliverKeyEvent(UINT message, UINT key, char16_t ch, UINT repeat, UINT flags) {
    WindowSystem& sys = Sys();
    sys.messageTime = sys.Now();
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (key < 256) {
        if (down && key == VK_CAPITAL && !sys.keys[key]) sys.capsLock = !sys.capsLock;
        sys.keys[key] = down;
    }
    CWnd* target = GetFocus();
    if (!target) return;
    LPARAM lParam = MAKELPARAM(repeat, flags | (down ? 0 : 0xC000));
    MSG msg{target, message, key, lParam, sys.messageTime, sys.cursor};
    if (WalkPreTranslate(target, msg)) return;
    ::SendMessage(target, message, key, lParam);
    if (down && ch && sys.Live(target)) {
        MSG charMsg{target, WM_CHAR, ch, lParam, sys.messageTime, sys.cursor};
        if (!WalkPreTranslate(target, charMsg)) ::SendMessage(target, WM_CHAR, ch, lParam);
    }
}

void SetKeyDown(UINT key, bool down) {
    if (key < 256) Sys().keys[key] = down;
}

void SetCursorScreenPos(POINT point) { Sys().cursor = point; }

void SetInputClock(std::function<DWORD()> clock) { Sys().clock = std::move(clock); }

SHORT GetKeyState(int key) {
    WindowSystem& sys = Sys();
    if (key < 0 || key > 255) return 0;
    bool down = sys.keys[key];
    if (key == VK_SHIFT) down = down || sys.keys[VK_LSHIFT] || sys.keys[VK_RSHIFT];
    if (key == VK_CONTROL) down = down || sys.keys[VK_LCONTROL] || sys.keys[VK_RCONTROL];
    if (key == VK_MENU) down = down || sys.keys[VK_LMENU] || sys.keys[VK_RMENU];
    SHORT state = down ? static_cast<SHORT>(0x8000) : 0;
    if (key == VK_CAPITAL && sys.capsLock) state = static_cast<SHORT>(state | 1);
    return state;
}

SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = Sys().cursor;
    return TRUE;
}

DWORD GetMessagePos() { return static_cast<DWORD>(MAKELONG(Sys().cursor.x, Sys().cursor.y)); }
DWORD GetMessageTime() { return Sys().messageTime; }
UINT GetDoubleClickTime() { return 500; }
DWORD timeGetTime() { return Sys().Now(); }

bool PumpWindowMessages() {
    WindowSystem& sys = Sys();
    bool any = false;
    if (WindowBackend* b = sys.tops.empty() ? nullptr : GetWindowBackend()) any |= b->PumpEvents();
    any |= sys.DispatchPosted();
    any |= sys.FireTimers();
    any |= sys.ShowPendingTip();
    UpdateAllWindows();
    return any;
}

// ---------------------------------------------------------------------------
// Handle forms
// ---------------------------------------------------------------------------
BOOL IsWindow(HWND hwnd) { return Sys().Live(hwnd); }
BOOL DestroyWindow(HWND hwnd) { return IsWindow(hwnd) ? hwnd->DestroyWindow() : FALSE; }
BOOL ShowWindow(HWND hwnd, int command) { return IsWindow(hwnd) ? hwnd->ShowWindow(command) : FALSE; }
BOOL EnableWindow(HWND hwnd, BOOL enable) { return IsWindow(hwnd) ? hwnd->EnableWindow(enable) : FALSE; }
BOOL IsWindowVisible(HWND hwnd) { return IsWindow(hwnd) && hwnd->IsWindowVisible(); }
HWND GetParent(HWND hwnd) { return IsWindow(hwnd) ? hwnd->GetParent() : nullptr; }
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->InvalidateRect(rect, erase);
    return TRUE;
}
BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->UpdateWindow();
    return TRUE;
}
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->GetClientRect(rect);
    return TRUE;
}
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->GetWindowRect(rect);
    return TRUE;
}
BOOL ScreenToClient(HWND hwnd, POINT* p) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->ScreenToClient(p);
    return TRUE;
}
BOOL ClientToScreen(HWND hwnd, POINT* p) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->ClientToScreen(p);
    return TRUE;
}
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return IsWindow(hwnd) ? hwnd->SetWindowPos(insertAfter, x, y, cx, cy, flags) : FALSE;
}
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->MoveWindow(x, y, w, h, repaint);
    return TRUE;
}
BOOL SetWindowTextW(HWND hwnd, const char16_t* text) {
    if (!IsWindow(hwnd)) return FALSE;
    hwnd->SetWindowText(text);
    return TRUE;
}
int GetWindowTextW(HWND hwnd, char16_t* buffer, int max) {
    return IsWindow(hwnd) ? hwnd->GetWindowText(buffer, max) : 0;
}
