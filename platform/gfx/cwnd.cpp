/*
 * Implements a window system inside the process: class registration, a tree of CWnd objects,
 * message dispatch, geometry and window state. A handle is the CWnd's own address, and it counts
 * as a window while it is in the live set held by Sys(), which also keeps the classes, top
 * windows, focus, capture and timers. Sent messages pass from ::SendMessage through WindowProc and
 * OnWndMsg to an On... handler, whose base version calls Default() and so reaches DefWindowProc.
 * Child windows paint into the surface of their top window, and top windows that belong on screen
 * are also reported to the backend. Creation must enter the live set before the first message is
 * sent, and destruction must leave it after the last.
 */
#include "platform/gfx/cwnd.h"

#include <algorithm>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/controls.h"
#include "platform/gfx/window_backend.h"
#include "platform/gfx/window_system.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"

namespace {

// Keeps the message being dispatched on a stack for the length of one scope. Sends nest, so the
// inner message must be popped on return for the outer handler's Default() to find its own message
// again.
struct CurrentMessage {
    CurrentMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
        Sys().current.push_back(MSG{h, m, w, l, Sys().messageTime, Sys().cursor});
    }
    ~CurrentMessage() { Sys().current.pop_back(); }
};

// A top window's backing store; a window larger than any screen keeps a store
// of the largest size (what lies beyond it is never shown).
std::unique_ptr<Surface> MakeTopSurface(CSize size) {
    constexpr int kLargest = 8192;
    // The lower bound of 1 gives a window of zero size a valid surface: 0 x 0 becomes 1 x 1, and
    // 10000 x 50 becomes 8192 x 50.
    return std::make_unique<Surface>(std::clamp(static_cast<int>(size.cx), 1, kLargest),
                                     std::clamp(static_cast<int>(size.cy), 1, kLargest), 32);
}

// Returns a pointer into the registry, or null for a missing name, an integer atom or an
// unregistered class. CreateEx accepts null and then leaves the window's class style and
// background as they were.
WindowClassInfo* FindClass(LPCTSTR name) {
    if (!name || IS_INTRESOURCE(name))
        return nullptr;
    auto it = Sys().classes.find(name);
    return it == Sys().classes.end() ? nullptr : &it->second;
}

// Runs `call` on a live window (TRUE); FALSE for a handle that names none.
template <typename F>
BOOL OnLiveWindow(HWND hwnd, F&& call) {
    // The handle is looked up before anything is read through it, so a stale pointer to a
    // destroyed window is refused without being dereferenced.
    if (!IsWindow(hwnd))
        return FALSE;
    call();
    return TRUE;
}
} // namespace

// ---------------------------------------------------------------------------
// Window classes and cursors
// ---------------------------------------------------------------------------
BOOL RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName))
        return FALSE;
    // Registering a name again overwrites its entry. Windows already created are not affected,
    // because CreateEx copied the style and background into them.
    WindowClassInfo& c = Sys().classes[wc->lpszClassName];
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.background = wc->hbrBackground;
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, const char16_t* name, WNDCLASSW* wc) {
    WindowClassInfo* c = FindClass(name);
    if (!c || !wc)
        return FALSE;
    *wc = WNDCLASSW{};
    wc->style = c->style;
    wc->hbrBackground = c->background;
    // Points into the registry entry's own string, so the caller must not free it or use it after
    // the entry's name changes.
    wc->lpszClassName = c->name.c_str();
    return TRUE;
}

// Builds the class name from the four arguments, so equal arguments give the same name and share
// one entry: style 3 with three null handles gives "Afx:3:0:0:0". The cursor and icon tell classes
// apart but are not stored. The result points into the entry, not into the local string, which is
// why it outlives the call.
const char16_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    std::string key = "Afx:" + std::to_string(classStyle) + ":" + std::to_string(reinterpret_cast<UINT_PTR>(cursor)) +
                      ":" + std::to_string(reinterpret_cast<UINT_PTR>(background)) + ":" +
                      std::to_string(reinterpret_cast<UINT_PTR>(icon));
    std::u16string name(key.begin(), key.end());
    WindowClassInfo& c = Sys().classes[name];
    if (c.name.empty()) {
        c.name = name;
        c.style = classStyle;
        c.background = background;
    }
    return c.name.c_str();
}

// Gives a cursor handle an address to point at; the id is all it carries.
struct CursorData {
    UINT_PTR id;
};

// Hands out one object per id, so loading the same cursor twice gives equal handles that callers
// can compare. A cursor named by a string falls back to the arrow. The map owns the objects, so
// callers must not free them.
HCURSOR LoadCursorW(HINSTANCE, LPCTSTR name) {
    using Map = std::map<UINT_PTR, std::unique_ptr<CursorData>>;
    static Map* cursors = nullptr;
    if (!cursors) {
        cursors = new Map();
        // Clearing the pointer as well as deleting the map lets a later call build a new map and
        // register its clean-up again. Handles from the old map are dangling by then.
        AtLayerUnload(UnloadPhase::GdiObjects, [] {
            delete cursors;
            cursors = nullptr;
        });
    }
    UINT_PTR id = IS_INTRESOURCE(name) ? reinterpret_cast<UINT_PTR>(name) : IDC_ARROW;
    auto& slot = (*cursors)[id];
    if (!slot)
        slot = std::make_unique<CursorData>(CursorData{id});
    return slot.get();
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = nullptr;
    // The swap leaves the previous cursor in the parameter, which is then the return value; the
    // first call returns null.
    std::swap(current, cursor);
    return cursor;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------
CWnd::CWnd() = default;

// Destroys a window that is still open. The derived part of the object is already gone here, so
// overrides of the handlers no longer run; a class that needs its own WM_DESTROY handling must
// call DestroyWindow earlier.
CWnd::~CWnd() {
    if (m_hWnd)
        DestroyWindow();
}

// Runs before any field is set and may edit the structure; returning FALSE abandons the creation
// with nothing to undo.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW&) { return TRUE; }

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, void* param) {
    // Turns edges into position and size: (10, 20, 110, 70) becomes x 10, y 20, width 100, height
    // 50. The child id travels in the menu argument and is unpacked again when the window joins
    // its parent.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, void* param) {
    WindowSystem& sys = Sys();
    // One object stands for at most one window at a time, so a second creation is refused until
    // the first window is destroyed.
    if (m_hWnd)
        return FALSE;
    if (parent && !sys.Live(parent))
        return FALSE;
    // Filled by position in the structure's member order, which puts height before width and y
    // before x.
    CREATESTRUCTW cs{param, AfxGetInstanceHandle(),   idOrMenu,   parent,    height, width, y,
                     x,     static_cast<LONG>(style), windowName, className, exStyle};
    if (!PreCreateWindow(cs))
        return FALSE;
    // Styles, position, size and class are read back from the structure, so that changes made by
    // PreCreateWindow take effect. Negative sizes become 0.
    style_ = static_cast<DWORD>(cs.style);
    exStyle_ = cs.dwExStyle;
    rect_ = CRect(cs.x, cs.y, cs.x + std::max(0, cs.cx), cs.y + std::max(0, cs.cy));
    if (WindowClassInfo* c = FindClass(cs.lpszClass)) {
        classStyle_ = c->style;
        background_ = c->background;
    }
    text_ = windowName ? CString(windowName) : CString();
    // Both steps must come before the first message: SendMessage drops anything addressed to a
    // window that is not in the live set.
    m_hWnd = this;
    sys.live.insert(this);

    bool popup = (style_ & WS_POPUP) != 0;
    if (parent && !popup) {
        parent_ = parent;
        id_ = reinterpret_cast<UINT_PTR>(idOrMenu);
        // The front of the list is the top of the z-order, so a new child starts above its
        // siblings.
        parent->children_.insert(parent->children_.begin(), this);
    } else {
        // A popup is not placed in the tree even if a parent was given. It keeps that window as
        // its owner and becomes a top window of its own.
        owner_ = parent;
    }
    // A window is a top if it has no parent or if its parent is a foreign host. The host stands
    // for a native window and has no surface, so its children bring their own.
    if (!parent_ || parent_->foreign_) {
        top_ = std::make_unique<TopData>();
        top_->surface = MakeTopSurface(rect_.Size());
        sys.tops.push_back(this);
        if (parent_ && parent_->foreign_) {
            top_->native = static_cast<unsigned long>(parent_->id_);
            WindowBackend* b = GetWindowBackend();
            // The rectangle is relative to the host, so the native window's origin is added: a
            // host at (300, 200) and a window at (10, 5) give (310, 205). Without a backend the
            // host's origin counts as (0, 0).
            top_->screenOrigin = (b ? b->NativeWindowOrigin(top_->native) : CPoint()) + rect_.TopLeft();
        } else {
            top_->screenOrigin = rect_.TopLeft();
        }
        // A parentless window that is not a popup gets a surface but is not reported to the
        // backend. The backend flag records whether it was told, and later calls about this window
        // depend on that flag.
        bool wantsScreen = top_->native != 0 || popup;
        if (wantsScreen) {
            if (WindowBackend* b = GetWindowBackend()) {
                top_->backend = true;
                b->TopWindowCreated(this, top_->native);
            }
        }
    }
    // A handler vetoes the creation by returning -1. By now the window is linked, listed and
    // perhaps known to the backend, so DestroyWindow is used to undo all of it.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow();
        return FALSE;
    }
    // A WM_CREATE handler may have destroyed the window without returning -1.
    if (!m_hWnd)
        return FALSE;
    CRect client;
    GetClientRect(&client);
    // Sent for hidden windows too, so layout done in OnSize runs once at creation. The size is
    // that of the client area, without borders and scroll bars.
    SendMessage(WM_SIZE, 0, MAKELPARAM(client.Width(), client.Height()));
    SendMessage(WM_MOVE, 0, MAKELPARAM(rect_.left, rect_.top));
    if (style_ & WS_VISIBLE) {
        ncDirty_ = true;
        sys.InvalidateWholeWindow(this, true);
        if (top_ && top_->backend)
            GetWindowBackend()->TopWindowShown(this, true);
    }
    return TRUE;
}

// Takes the window down in a fixed order: WM_DESTROY, the children, the tree and system
// references, the backend and surface, WM_NCDESTROY, and last the handle. Handlers of both
// messages can therefore still use the handle. Returns FALSE if there is no window.
BOOL CWnd::DestroyWindow() {
    WindowSystem& sys = Sys();
    if (!m_hWnd)
        return FALSE;
    CWnd* top = WindowSystem::TopOf(this);
    // Measured while the window is still linked and placed; it is needed further down to repaint
    // what the window covered. A top window covers nothing within a surface, so its area stays
    // empty.
    CRect area = top && top != this ? WindowSystem::VisibleInTop(this) : CRect();
    SendMessage(WM_DESTROY);
    // Works on a copy because each child removes itself from children_ while it is destroyed. The
    // live check skips a child that went away while a sibling was being destroyed.
    std::vector<CWnd*> kids = children_;
    for (CWnd* child : kids)
        if (sys.Live(child))
            child->DestroyWindow();
    children_.clear();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // Comes after the unlinking, so that this window no longer counts among those covering the
    // area.
    if (top && top != this && (style_ & WS_VISIBLE))
        sys.InvalidateUncovered(top, area);
    // Clears the system's references to this window, which would otherwise point to an object that
    // may soon be deleted. Focus and capture are dropped without WM_KILLFOCUS or
    // WM_CAPTURECHANGED.
    if (sys.focus == this)
        sys.focus = nullptr;
    if (sys.capture == this)
        sys.capture = nullptr;
    if (sys.tipWindow == this) {
        sys.tipWindow = nullptr;
        sys.tipPending = false;
    }
    if (sys.scrollDrag.wnd == this)
        sys.scrollDrag = ScrollBarDrag{};
    if (sys.lastDownWnd == this)
        sys.lastDownWnd = nullptr;
    sys.timers.erase(
        std::remove_if(sys.timers.begin(), sys.timers.end(), [this](const WindowTimer& t) { return t.hwnd == this; }),
        sys.timers.end());
    if (top_) {
        // A backend closed since it showed this window took its X window with
        // the display; none is opened again (at exit, or with no display left)
        // only to be told.
        if (top_->backend) {
            if (WindowBackend* backend = OpenWindowBackend())
                backend->TopWindowDestroyed(this);
        }
        sys.tops.erase(std::remove(sys.tops.begin(), sys.tops.end(), this), sys.tops.end());
        top_.reset();
    }
    // Must precede the removal from the live set, or SendMessage would discard it.
    SendMessage(WM_NCDESTROY);
    sys.live.erase(this);
    m_hWnd = nullptr;
    parent_ = nullptr;
    // Read in advance because an override of PostNcDestroy may delete the object; for an ordinary
    // window no member is touched after that call. A foreign host is allocated by
    // AttachNativeParent and deletes itself here.
    bool selfDelete = foreign_;
    PostNcDestroy();
    if (selfDelete)
        delete this;
    return TRUE;
}

// Wraps a native window in a CWnd that can be passed as a parent. The host skips CreateEx, so it
// gets no WM_CREATE, surface or place in the list of tops; CreateEx later reads the native handle
// from its id. End it with DestroyWindow, which also deletes the object. Without a backend the
// user sees a message box and the result is null.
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
    // A message that OnWndMsg does not claim gets the default behaviour. One it does claim gets
    // that only if the handler calls Default().
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// The pointer refers to the top of the stack and holds only until the next message is sent or the
// current one returns, so copy the message to keep it.
const MSG* CWnd::GetCurrentMessage() { return Sys().current.empty() ? nullptr : &Sys().current.back(); }

// Runs DefWindowProc on the innermost message with its original parameters, so arguments a handler
// has changed are not passed on. Call it on the window that is handling that message; outside any
// dispatch it returns 0.
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m)
        return 0;
    // Copied because the default behaviour can send further messages, which push onto the same
    // stack and may move its entries.
    MSG copy = *m;
    return DefWindowProc(copy.message, copy.wParam, copy.lParam);
}

// Lets the tooltip code look at the message but does not consume it, so FALSE is returned in
// either case.
BOOL CWnd::PreTranslateMessage(MSG* msg) {
    if (tooltips_)
        FilterToolTipMessage(msg);
    return FALSE;
}

// A control overrides this to handle its own notification before the parent does. TRUE ends the
// dispatch in OnWndMsg, and FALSE passes the message on to the parent's handler.
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(this, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(this, message, wParam, lParam);
}

// Calls the window directly and returns its result. A dead handle gives 0, which a caller cannot
// tell from a handler that returned 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Sys().Live(hwnd))
        return 0;
    CurrentMessage scope(hwnd, message, wParam, lParam);
    return hwnd->WindowProc(message, wParam, lParam);
}

// Queues the message under a lock, which other users of the queue must hold too. The handle is not
// checked here, so the window may be gone by the time the message is taken out. TRUE says that it
// was queued, not that it will be handled.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& sys = Sys();
    std::lock_guard<std::mutex> lock(sys.postedLock);
    sys.posted.push_back(MSG{hwnd, message, wParam, lParam, 0, POINT{0, 0}});
    return TRUE;
}

// Unpacks the parameters for each handler and returns TRUE if the message was dealt with. Handlers
// without a return value leave the result at the 0 set by WindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    WindowSystem& sys = Sys();
    // Decoded for every message but used just in the cases whose lParam holds a position.
    CPoint point(lParam);
    switch (message) {
    case WM_CREATE: *result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)); return TRUE;
    case WM_DESTROY: OnDestroy(); return TRUE;
    case WM_PAINT: OnPaint(); return TRUE;
    case WM_ERASEBKGND: *result = OnEraseBkgnd(reinterpret_cast<CDC*>(wParam)); return TRUE;
    case WM_SIZE:
        // Width is in the low word and height in the high word: 640 x 480 arrives as 0x01E00280.
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
               HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_MOVE: OnMove(point.x, point.y); return TRUE;
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), point); return TRUE;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), point); return TRUE;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), point); return TRUE;
    case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), point); return TRUE;
    case WM_RBUTTONUP: OnRButtonUp(static_cast<UINT>(wParam), point); return TRUE;
    case WM_MBUTTONDOWN: OnMButtonDown(static_cast<UINT>(wParam), point); return TRUE;
    case WM_MBUTTONUP: OnMButtonUp(static_cast<UINT>(wParam), point); return TRUE;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), point); return TRUE;
    case WM_MOUSEWHEEL: *result = OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), point); return TRUE;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
                  HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_KEYUP:
        OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
                HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
               HIWORD(static_cast<DWORD_PTR>(lParam)));
        return TRUE;
    case WM_SETFOCUS:
        // The other window may have been destroyed since the message was made, so the handler gets
        // null instead of a dangling pointer. The kill-focus and capture cases do the same.
        OnSetFocus(sys.Live(reinterpret_cast<CWnd*>(wParam)) ? reinterpret_cast<CWnd*>(wParam) : nullptr);
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus(sys.Live(reinterpret_cast<CWnd*>(wParam)) ? reinterpret_cast<CWnd*>(wParam) : nullptr);
        return TRUE;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(sys.Live(reinterpret_cast<CWnd*>(lParam)) ? reinterpret_cast<CWnd*>(lParam) : nullptr);
        return TRUE;
    case WM_CONTEXTMENU: OnContextMenu(reinterpret_cast<CWnd*>(wParam), point); return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        auto* bar = reinterpret_cast<CWnd*>(lParam);
        // A scroll bar control gets the message first. If it declines, the window's own handler
        // runs, with a null bar when lParam names no live window.
        if (bar && bar != this && sys.Live(bar) && bar->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
        if (message == WM_VSCROLL)
            OnVScroll(LOWORD(wParam), HIWORD(wParam), sys.Live(bar) ? bar : nullptr);
        else
            OnHScroll(LOWORD(wParam), HIWORD(wParam), sys.Live(bar) ? bar : nullptr);
        return TRUE;
    }
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;
    case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return TRUE;
    case WM_ENABLE: OnEnable(static_cast<BOOL>(wParam)); return TRUE;
    case WM_COMMAND: {
        auto* control = reinterpret_cast<CWnd*>(lParam);
        // The control that sent the command may handle it itself. Otherwise the answer of
        // OnCommand decides: FALSE, as in the base class, sends the message on to DefWindowProc.
        if (control && control != this && sys.Live(control) && control->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
        *result = 0;
        return OnCommand(wParam, lParam);
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header)
            return FALSE;
        CWnd* from = header->hwndFrom;
        // Notifications take the same route as commands: first the sending control, then this
        // window.
        if (from && from != this && sys.Live(from) && from->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
        *result = 0;
        return OnNotify(wParam, lParam, result);
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // Lets a control draw its own items; the parent's OnDrawItem runs only if the control
        // declines.
        if (item && item->hwndItem && sys.Live(item->hwndItem) && item->hwndItem != this &&
            item->hwndItem->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
        OnDrawItem(static_cast<int>(wParam), item);
        *result = TRUE;
        return TRUE;
    }
    default: return FALSE;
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

// Holds the behaviour a window has when no handler replaces it. Text and font live here behind
// messages, so a class can change them by handling the message. Unknown messages return 0.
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
        // Returning 0 reports that nothing was erased, which is the case for a class registered
        // without a background brush.
        if (!background_ || !dc)
            return 0;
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
        if (!buffer || max <= 0)
            return 0;
        // Leaves room for the terminator and returns the count without it: "Volume" with a maximum
        // of 5 copies "Volu" and returns 4.
        int n = std::min(max - 1, text_.GetLength());
        std::copy_n(text_.GetString(), n, buffer);
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return text_.GetLength();
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(static_cast<DWORD_PTR>(lParam)))
            Invalidate();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_CONTEXTMENU:
        // Passes the request up the tree until a handler takes it or a top window is reached.
        // wParam is unchanged, so an ancestor still learns which window was clicked. The wheel
        // message climbs in the same way.
        if (parent_ && !parent_->foreign_)
            return ::SendMessage(parent_, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    case WM_MOUSEWHEEL:
        if (parent_ && !parent_->foreign_)
            return ::SendMessage(parent_, message, wParam, lParam);
        return 0;
    // The context menu request arises from releasing the right button, so an OnRButtonUp override
    // that skips Default() also suppresses it. The position is converted because WM_CONTEXTMENU
    // carries screen coordinates.
    case WM_RBUTTONUP: {
        CPoint p(lParam);
        ClientToScreen(&p);
        return ::SendMessage(this, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(this), MAKELPARAM(p.x, p.y));
    }
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_SETCURSOR:
    case WM_MOUSEACTIVATE: return 0;
    default: (void)sys; return 0;
    }
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------
CRect CWnd::ClientAreaInWindow() const {
    CRect r(0, 0, rect_.Width(), rect_.Height());
    if (style_ & WS_BORDER)
        r.DeflateRect(1, 1);
    if (exStyle_ & WS_EX_CLIENTEDGE)
        r.DeflateRect(2, 2);
    if (style_ & WS_VSCROLL)
        r.right -= ScrollBarSize();
    if (style_ & WS_HSCROLL)
        r.bottom -= ScrollBarSize();
    // A window smaller than its frame gets an empty client area instead of a negative one.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

void CWnd::GetClientRect(RECT* rect) const {
    if (!rect)
        return;
    CRect c = ClientAreaInWindow();
    *rect = CRect(0, 0, c.Width(), c.Height());
}

void CWnd::GetWindowRect(RECT* rect) const {
    if (!rect)
        return;
    // Adds the position within the top window's surface to that surface's place on the screen.
    CWnd* top = WindowSystem::TopOf(this);
    *rect = WindowSystem::WindowInTop(this) + WindowSystem::ScreenOriginOfTop(top);
}

void CWnd::ClientToScreen(POINT* point) const {
    if (!point)
        return;
    CPoint o = WindowSystem::ClientInTop(this).TopLeft() + WindowSystem::ScreenOriginOfTop(WindowSystem::TopOf(this));
    point->x += o.x;
    point->y += o.y;
}
// Treats the rectangle as two points, left/top and right/bottom, which relies on RECT having the
// layout of two POINTs. The rectangle must not be null, since the second point's address is
// computed from it.
void CWnd::ClientToScreen(RECT* rect) const {
    ClientToScreen(reinterpret_cast<POINT*>(rect));
    ClientToScreen(reinterpret_cast<POINT*>(rect) + 1);
}
void CWnd::ScreenToClient(POINT* point) const {
    if (!point)
        return;
    CPoint o = WindowSystem::ClientInTop(this).TopLeft() + WindowSystem::ScreenOriginOfTop(WindowSystem::TopOf(this));
    point->x -= o.x;
    point->y -= o.y;
}
void CWnd::ScreenToClient(RECT* rect) const {
    ScreenToClient(reinterpret_cast<POINT*>(rect));
    ScreenToClient(reinterpret_cast<POINT*>(rect) + 1);
}
// Converts by way of the screen, so the two windows may belong to different tops. With a null
// target the points stay in screen coordinates.
void CWnd::MapWindowPoints(CWnd* to, POINT* points, UINT count) const {
    for (UINT i = 0; i < count; ++i) {
        ClientToScreen(&points[i]);
        if (to)
            to->ScreenToClient(&points[i]);
    }
}
void CWnd::MapWindowPoints(CWnd* to, RECT* rect) const { MapWindowPoints(to, reinterpret_cast<POINT*>(rect), 2); }

// The reverse of ClientAreaInWindow: with border and client edge, (0, 0, 94, 74) grows to (-3, -3,
// 97, 77), which is 100 x 80.
void CWnd::CalcWindowRect(RECT* clientRect, UINT) {
    if (!clientRect)
        return;
    if (style_ & WS_BORDER)
        InflateRect(clientRect, 1, 1);
    if (exStyle_ & WS_EX_CLIENTEDGE)
        InflateRect(clientRect, 2, 2);
    if (style_ & WS_VSCROLL)
        clientRect->right += ScrollBarSize();
    if (style_ & WS_HSCROLL)
        clientRect->bottom += ScrollBarSize();
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}
void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// Works out the new rectangle, z-order and visibility, stores them, then updates the surface and
// backend, marks areas for repainting, and sends WM_MOVE and WM_SIZE last so that handlers see the
// finished state. Only a real change of position or size sends its message.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowSystem& sys = Sys();
    if (!m_hWnd)
        return FALSE;
    CWnd* top = WindowSystem::TopOf(this);
    // Taken before anything changes, because the place a child leaves has to be repainted too.
    CRect before = top_ ? CRect() : WindowSystem::VisibleInTop(this);
    CRect next = rect_;
    if (!(flags & SWP_NOMOVE))
        next.MoveToXY(x, y);
    if (!(flags & SWP_NOSIZE)) {
        next.right = next.left + std::max(0, cx);
        next.bottom = next.top + std::max(0, cy);
    }
    bool moved = next.TopLeft() != rect_.TopLeft();
    bool sized = next.Size() != rect_.Size();
    bool zChanged = false;
    if (!(flags & SWP_NOZORDER) && parent_) {
        auto& s = parent_->children_;
        // Removes the window before looking up its new neighbour, so the found position needs no
        // correction. With the order A, B, C, putting C after A gives A, C, B. An insertAfter that
        // is not a sibling puts the window in front.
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
    if ((flags & SWP_SHOWWINDOW) && !(style_ & WS_VISIBLE)) {
        style_ |= WS_VISIBLE;
        shownChange = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (style_ & WS_VISIBLE)) {
        style_ &= ~WS_VISIBLE;
        shownChange = true;
    }
    rect_ = next;
    if (top_ && sized) {
        // The new surface does not take over the old pixels, so the window has to be painted
        // again.
        auto grown = MakeTopSurface(rect_.Size());
        top_->surface = std::move(grown);
    }
    if (top_) {
        if (top_->native) {
            WindowBackend* b = top_->backend ? GetWindowBackend() : nullptr;
            // The native window is asked for its origin again, since it can have moved since the
            // last call.
            top_->screenOrigin = (b ? b->NativeWindowOrigin(top_->native) : CPoint()) + rect_.TopLeft();
        } else {
            top_->screenOrigin = rect_.TopLeft();
        }
        // Told after the rectangle and screen origin are up to date, as the backend is handed just
        // the window.
        if (top_->backend && (moved || sized))
            GetWindowBackend()->TopWindowMoved(this);
        if (top_->backend && shownChange)
            GetWindowBackend()->TopWindowShown(this, (style_ & WS_VISIBLE) != 0);
    }
    if (moved || sized || zChanged || shownChange) {
        if (!(flags & SWP_NOREDRAW)) {
            if (!before.IsRectEmpty())
                sys.InvalidateUncovered(top, before);
            sys.InvalidateWholeWindow(this, true);
        }
    }
    if (moved)
        SendMessage(WM_MOVE, 0, MAKELPARAM(rect_.left, rect_.top));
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
    if (!m_hWnd)
        return FALSE;
    BOOL was = (style_ & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show == static_cast<bool>(was))
        return was;
    CWnd* top = WindowSystem::TopOf(this);
    if (!show) {
        // Measured before the visible flag is cleared, while the window still counts as shown.
        CRect area = top_ ? CRect() : WindowSystem::VisibleInTop(this);
        style_ &= ~WS_VISIBLE;
        if (!area.IsRectEmpty())
            sys.InvalidateUncovered(top, area);
    } else {
        style_ |= WS_VISIBLE;
        sys.InvalidateWholeWindow(this, true);
    }
    if (top_ && top_->backend)
        GetWindowBackend()->TopWindowShown(this, show);
    SendMessage(WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return was;
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && WindowSystem::ShownInTree(this); }

// Returns TRUE if the window was disabled before the call. Without a change there is no message
// and no repaint.
BOOL CWnd::EnableWindow(BOOL enable) {
    BOOL wasDisabled = (style_ & WS_DISABLED) != 0;
    if (enable)
        style_ &= ~WS_DISABLED;
    else
        style_ |= WS_DISABLED;
    if (static_cast<bool>(wasDisabled) == !enable)
        return wasDisabled;
    // A disabled window must not keep the keyboard; the focus is dropped without WM_KILLFOCUS.
    if (!enable && Sys().focus == this)
        Sys().focus = nullptr;
    SendMessage(WM_ENABLE, enable ? TRUE : FALSE, 0);
    Invalidate();
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && !(style_ & WS_DISABLED); }

CWnd* CWnd::GetTopLevelParent() const { return WindowSystem::TopOf(this); }

// Walks the sibling list, which runs from the top of the z-order to the bottom, so GW_HWNDNEXT
// goes towards the back. Windows without a parent have no sibling list and get null for these
// relations.
CWnd* CWnd::GetWindow(UINT relation) const {
    const std::vector<CWnd*>* siblings = parent_ ? &parent_->children_ : nullptr;
    auto pos = [&]() -> long {
        if (!siblings)
            return -1;
        auto it = std::find(siblings->begin(), siblings->end(), this);
        return it == siblings->end() ? -1 : static_cast<long>(it - siblings->begin());
    };
    switch (relation) {
    case GW_CHILD: return children_.empty() ? nullptr : children_.front();
    case GW_HWNDFIRST: return siblings && !siblings->empty() ? siblings->front() : nullptr;
    case GW_HWNDLAST: return siblings && !siblings->empty() ? siblings->back() : nullptr;
    case GW_HWNDNEXT: {
        long p = pos();
        return p >= 0 && p + 1 < static_cast<long>(siblings->size()) ? (*siblings)[static_cast<std::size_t>(p + 1)]
                                                                     : nullptr;
    }
    case GW_HWNDPREV: {
        long p = pos();
        return p > 0 ? (*siblings)[static_cast<std::size_t>(p - 1)] : nullptr;
    }
    case GW_OWNER: return owner_;
    default: return nullptr;
    }
}

// Searches direct children only. If two share an id, the one higher in the z-order is found.
CWnd* CWnd::GetDlgItem(int id) const {
    for (CWnd* c : children_)
        if (static_cast<int>(c->id_) == id)
            return c;
    return nullptr;
}

int CWnd::SetDlgCtrlID(int id) {
    int old = static_cast<int>(id_);
    id_ = static_cast<UINT_PTR>(id);
    return old;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    // A bit named in both arguments ends up set, because removal comes first.
    DWORD next = (style_ & ~remove) | add;
    if (next == style_)
        return FALSE;
    // These bits change the frame and with it the client area, so the whole window is repainted.
    // No WM_SIZE is sent, so a layout that depends on the client size must be redone by the
    // caller.
    bool frame = ((next ^ style_) & (WS_BORDER | WS_VSCROLL | WS_HSCROLL)) != 0;
    style_ = next;
    if (frame)
        Sys().InvalidateWholeWindow(this, true);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    DWORD next = (exStyle_ & ~remove) | add;
    if (next == exStyle_)
        return FALSE;
    exStyle_ = next;
    Sys().InvalidateWholeWindow(this, true);
    return TRUE;
}

void CWnd::SetWindowText(LPCTSTR text) {
    // Goes through WM_SETTEXT so that a derived class can react. Before creation the text is
    // stored directly, but CreateEx replaces it with its own window name.
    if (m_hWnd)
        SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    else
        text_ = text ? text : u"";
}

int CWnd::GetWindowText(char16_t* buffer, int max) const {
    if (!m_hWnd)
        return 0;
    return static_cast<int>(
        ::SendMessage(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(CString& text) const {
    int n = GetWindowTextLength();
    // One extra character holds the terminator. The buffer is then cut to the count actually
    // written, as the text may come from a handler whose length answer differs.
    std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
    int got = GetWindowText(buffer.data(), n + 1);
    buffer.resize(static_cast<std::size_t>(std::max(0, got)));
    text = CString(buffer);
}

int CWnd::GetWindowTextLength() const {
    return m_hWnd ? static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    // Passes the handle, not the CFont object, and the default handling stores just that handle.
    // The font must therefore outlive its use by the window.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    auto f = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    return f ? CFont::FromHandle(f) : nullptr;
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
    // Climbs from the given window's parent, so descendants at any depth count but the window
    // itself does not.
    for (const CWnd* p = wnd ? wnd->parent_ : nullptr; p; p = p->parent_)
        if (p == this)
            return TRUE;
    return FALSE;
}

// Takes a point in this window's client coordinates and descends to the deepest visible window
// under it, trying siblings from the top of the z-order. Disabled children are found too, and
// without a match the result is this window.
CWnd* CWnd::ChildWindowFromPoint(POINT point) const {
    for (CWnd* c : children_)
        if ((c->style_ & WS_VISIBLE) && c->rect_.PtInRect(point)) {
            // Shifts the point into the child's client area: for a child at (20, 10) with a
            // one-pixel border, (50, 40) becomes (29, 29).
            CPoint inner(point.x - c->rect_.left - c->ClientAreaInWindow().left,
                         point.y - c->rect_.top - c->ClientAreaInWindow().top);
            return c->ChildWindowFromPoint(inner);
        }
    return const_cast<CWnd*>(this);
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
// The methods behind these forms return nothing, so TRUE says that the handle was live, not that
// the call had an effect.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return OnLiveWindow(hwnd, [&] { hwnd->InvalidateRect(rect, erase); });
}
BOOL UpdateWindow(HWND hwnd) {
    return OnLiveWindow(hwnd, [&] { hwnd->UpdateWindow(); });
}
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    return OnLiveWindow(hwnd, [&] { hwnd->GetClientRect(rect); });
}
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    return OnLiveWindow(hwnd, [&] { hwnd->GetWindowRect(rect); });
}
BOOL ScreenToClient(HWND hwnd, POINT* p) {
    return OnLiveWindow(hwnd, [&] { hwnd->ScreenToClient(p); });
}
BOOL ClientToScreen(HWND hwnd, POINT* p) {
    return OnLiveWindow(hwnd, [&] { hwnd->ClientToScreen(p); });
}
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return IsWindow(hwnd) ? hwnd->SetWindowPos(insertAfter, x, y, cx, cy, flags) : FALSE;
}
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return OnLiveWindow(hwnd, [&] { hwnd->MoveWindow(x, y, w, h, repaint); });
}
BOOL SetWindowTextW(HWND hwnd, const char16_t* text) {
    return OnLiveWindow(hwnd, [&] { hwnd->SetWindowText(text); });
}
int GetWindowTextW(HWND hwnd, char16_t* buffer, int max) {
    return IsWindow(hwnd) ? hwnd->GetWindowText(buffer, max) : 0;
}
