// CWnd: the window tree of the layer, standing in for the platform's child
// windows. A window has a parent (or none), a rectangle in its parent's client
// coordinates, a style, an id, a text, a font, scroll bars and children in
// z-order (front first). Windows without a window parent, or whose parent is
// the host's native window, are top windows: each owns a 32-bit backing store
// that painting draws into and that the X11 backend copies to its X window.
//
// Messages are dispatched as the class library does: SendMessage calls the
// window's WindowProc, which offers the message to OnWndMsg (the virtual On...
// handlers below stand in for the message map: override them) and falls back
// to DefWindowProc, the window class's own behaviour (the standard controls
// of controls.h implement theirs there). A handler's Default() runs that
// behaviour for the message being handled. WM_COMMAND, WM_NOTIFY and the
// scroll messages from a control are first offered back to the control
// (OnChildNotify: the reflected notifications), then to the parent's
// OnCommand / OnNotify / OnVScroll / OnHScroll.
//
// Input arrives through the Deliver... functions (the X11 backend and tests
// call them); posted messages, timers and painting run when the GUI thread
// pumps (PumpWindowMessages, from the idle step). Everything here is GUI
// thread only, except PostMessage, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/rect_region.h"

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char16_t* lpszName;
    const char16_t* lpszClass;
    DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Window classes: a name with a class style, a cursor, a background brush
// (null: the window erases nothing) and an icon.
struct WNDCLASSW {
    UINT style;
    void* lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char16_t* lpszMenuName;
    const char16_t* lpszClassName;
};
using WNDCLASS = WNDCLASSW;
BOOL RegisterClassW(const WNDCLASSW* windowClass);
inline BOOL AfxRegisterClass(WNDCLASSW* windowClass) { return RegisterClassW(windowClass); }
BOOL GetClassInfoW(HINSTANCE instance, const char16_t* name, WNDCLASSW* windowClass);
// Registers (once) a class of these attributes under a generated name and
// returns the name, valid for the life of the process.
const char16_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                    HICON icon = nullptr);
HCURSOR LoadCursorW(HINSTANCE instance, LPCTSTR name);
inline HCURSOR LoadCursor(HINSTANCE instance, LPCTSTR name) { return LoadCursorW(instance, name); }
HCURSOR SetCursor(HCURSOR cursor);

// CalcWindowRect adjustments.
inline constexpr UINT adjustBorder = 0;
inline constexpr UINT adjustOutside = 1;

// GetWindow relations.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

class CWnd;
HWND AttachNativeParent(void* nativeWindow);
Surface* GetWindowSurface(CWnd* wnd);
CRect TakeWindowDirtyRect(CWnd* top);
void SetTopWindowScreenOrigin(CWnd* top, POINT origin);
void DeliverMouseEvent(CWnd* top, UINT message, int x, int y, UINT keyFlags = 0, int wheelDelta = 0);

class CWnd {
public:
    CWnd();
    virtual ~CWnd(); // destroys the window when it still exists
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr; // this object while its window exists
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hwnd) { return hwnd; }
    static CWnd* FromHandlePermanent(HWND hwnd) { return hwnd; }

    // ---- Creation and destruction ----
    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU idOrMenu, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* param = nullptr);
    // WM_DESTROY to the window and its children (children first out of the
    // tree), then WM_NCDESTROY and PostNcDestroy; focus and capture held by
    // any of them are dropped.
    virtual BOOL DestroyWindow();
    virtual void PostNcDestroy() {}
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);

    // ---- Messages ----
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The window class's behaviour. The base erases with the class brush,
    // validates on WM_PAINT, passes WM_CONTEXTMENU and the mouse wheel to the
    // parent, turns a right-button release into WM_CONTEXTMENU, keeps the font
    // and text, and runs the built-in scroll bars.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc with the message being handled.
    LRESULT Default();
    virtual BOOL PreTranslateMessage(MSG* msg);
    // A notification this window sent to its parent, offered back to it
    // first; TRUE (with *result) when handled here.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The message being dispatched on this thread (for Default and handlers).
    static const MSG* GetCurrentMessage();

    // ---- Handlers (the message map) ----
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual void OnDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnLButtonDblClk(UINT flags, CPoint point);
    virtual void OnRButtonDown(UINT flags, CPoint point);
    virtual void OnRButtonUp(UINT flags, CPoint point);
    virtual void OnMButtonDown(UINT flags, CPoint point);
    virtual void OnMButtonUp(UINT flags, CPoint point);
    virtual void OnMouseMove(UINT flags, CPoint point);
    // point in screen coordinates, as the platform gives it.
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    virtual void OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnSetFocus(CWnd* oldWnd);
    virtual void OnKillFocus(CWnd* newWnd);
    virtual void OnCaptureChanged(CWnd* wnd);
    // point in screen coordinates; (-1, -1) for the keyboard's menu key.
    virtual void OnContextMenu(CWnd* wnd, CPoint point);
    // `scrollBar` is the control that sent it, or null for the window's own bars.
    virtual void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    virtual void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnEnable(BOOL enable);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnDrawItem(int id, DRAWITEMSTRUCT* item);

    // ---- Geometry ----
    void GetWindowRect(RECT* rect) const; // screen coordinates
    void GetClientRect(RECT* rect) const; // (0, 0, width, height) of the client area
    void ClientToScreen(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ScreenToClient(RECT* rect) const;
    void MapWindowPoints(CWnd* to, POINT* points, UINT count) const;
    void MapWindowPoints(CWnd* to, RECT* rect) const;
    // Grows a client rectangle to the window rectangle (border, client edge,
    // scroll bars shown).
    virtual void CalcWindowRect(RECT* clientRect, UINT adjustType = adjustBorder);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    // The window's rectangle in its parent's client coordinates.
    CRect GetRectInParent() const { return rect_; }

    // ---- State ----
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const; // visible itself and every ancestor
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd* GetParent() const { return parent_; }
    CWnd* GetOwner() const { return owner_ ? owner_ : parent_; }
    void SetOwner(CWnd* owner) { owner_ = owner; }
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT relation) const;
    CWnd* GetTopWindow() const { return GetWindow(GW_CHILD); }
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return static_cast<int>(id_); }
    int SetDlgCtrlID(int id);
    DWORD GetStyle() const { return style_; }
    DWORD GetExStyle() const { return exStyle_; }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    void SetWindowText(LPCTSTR text);
    void SetWindowText(const CString& text) { SetWindowText(text.GetString()); }
    int GetWindowText(char16_t* buffer, int max) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    BOOL IsChild(const CWnd* wnd) const;
    // The deepest visible child (or this window) under a client point.
    CWnd* ChildWindowFromPoint(POINT point) const;
    // The children, front first.
    const std::vector<CWnd*>& Children() const { return children_; }

    // ---- Painting ----
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    BOOL RedrawWindow(const RECT* rect = nullptr, CRgn* region = nullptr, UINT flags = RDW_INVALIDATE | RDW_ERASE);
    BOOL GetUpdateRect(RECT* rect, BOOL erase = FALSE);
    CDC* BeginPaint(PAINTSTRUCT* paint);
    void EndPaint(const PAINTSTRUCT* paint);
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    // Moves the client pixels and the child windows by (dx, dy); the client
    // area is repainted.
    void ScrollWindow(int dx, int dy, const RECT* scrollRect = nullptr, const RECT* clipRect = nullptr);

    // ---- Focus and capture ----
    CWnd* SetFocus(); // returns the window that had the focus
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // ---- Scroll bars (the window's own, WS_VSCROLL / WS_HSCROLL) ----
    // Setting a range that the page covers hides the bar, unless
    // SIF_DISABLENOSCROLL; a larger range shows it.
    BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
    int SetScrollPos(int bar, int position, BOOL redraw = TRUE);
    int GetScrollPos(int bar) const;
    void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
    void GetScrollRange(int bar, int* minPos, int* maxPos) const;
    // The largest position: maximum - (page - 1) (page 0 counts as 1).
    int GetScrollLimit(int bar) const;
    void ShowScrollBar(UINT bar, BOOL show = TRUE);
    void EnableScrollBarCtrl(int bar, BOOL enable = TRUE);

    // ---- Timers ----
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // ---- Tooltips ----
    // With tooltips on, mouse messages reaching the window (through
    // FilterToolTipMessage) ask OnToolHitTest which tool lies under the mouse;
    // after a short rest the thread's tooltip control asks the window for the
    // text (WM_NOTIFY TTN_NEEDTEXTW) and shows it.
    BOOL EnableToolTips(BOOL enable = TRUE);
    // -1: no tool; otherwise a tool id, with the tool described in `info`.
    virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const;
    void FilterToolTipMessage(MSG* msg);

private:
    friend struct WindowSystem;
    friend class CPaintDC;
    friend class CClientDC;
    friend HWND AttachNativeParent(void* nativeWindow);
    friend Surface* GetWindowSurface(CWnd* wnd);
    friend CRect TakeWindowDirtyRect(CWnd* top);
    friend void SetTopWindowScreenOrigin(CWnd* top, POINT origin);
    friend void DeliverMouseEvent(CWnd* top, UINT message, int x, int y, UINT keyFlags, int wheelDelta);

    struct ScrollBarState {
        SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
        bool enabled = true;
    };

    CRect ClientAreaInWindow() const; // the client rectangle in window coordinates

    CWnd* parent_ = nullptr;
    CWnd* owner_ = nullptr;
    std::vector<CWnd*> children_; // front first
    CRect rect_;                  // window rectangle in the parent's client coordinates
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    UINT_PTR id_ = 0;
    CString text_;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    UINT classStyle_ = 0;
    ScrollBarState scroll_[2]; // SB_HORZ, SB_VERT
    RectRegion invalid_;       // client coordinates; empty when valid
    CRect paintRect_;          // the piece being painted now (client coordinates)
    bool erasePending_ = false;
    bool ncDirty_ = false; // border or scroll bars must be drawn again
    bool tooltips_ = false;
    bool foreign_ = false; // stands for the host's native window
    struct TopData;
    std::unique_ptr<TopData> top_; // set on top windows
};

// The window that receives paint and client-area clicks of the class library's
// views: a plain CWnd is enough for the system's own window classes.

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};
    HWND m_hWnd;
};

// A context over the window's client area, clipped to what is visible.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;
    HWND m_hWnd;
};

// A context over the whole window; with the window's client area the same
// here (no frame of its own), so it is the client context.
class CWindowDC : public CClientDC {
public:
    explicit CWindowDC(CWnd* wnd) : CClientDC(wnd) {}
};

// ---- The platform's handle-based window calls ----
// A context over a window's client area (null: the screen, for measuring);
// give it back with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(hwnd, message, wParam, lParam);
}
// [any] Queues the message for the next pump; a window destroyed before the
// pump runs receives nothing.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(hwnd, message, wParam, lParam);
}
BOOL IsWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowVisible(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowTextW(HWND hwnd, const char16_t* text);
int GetWindowTextW(HWND hwnd, char16_t* buffer, int max);
// A window timer (WM_TIMER, or the procedure) or, with a null window, a thread
// timer whose procedure runs; returns the timer's id (a new one for a thread
// timer), 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Key state as the platform reports it: the high bit (a negative SHORT) while
// the key is down, the low bit for a toggled key (Caps Lock).
SHORT GetKeyState(int key);
SHORT GetAsyncKeyState(int key);
BOOL GetCursorPos(POINT* point);
DWORD GetMessagePos();
DWORD GetMessageTime();
UINT GetDoubleClickTime();
// The millisecond clock of the input and timers (the multimedia clock).
DWORD timeGetTime();

// ---- The pump ----
// [gui] Runs in the idle step: reads the display's events (X11
// backend), dispatches posted messages, fires the timers due and paints every
// window with an invalid area, copying what was painted to the screen.
// Returns false when nothing was to be done.
bool PumpWindowMessages();
// Paints every invalid window now (no events, timers or posted messages).
void UpdateAllWindows();

// ---- Input (the X11 backend and tests) ----
// A mouse event at a client point of a top window: the window under the point
// (or the capture window) gets the message with the point in its client
// coordinates and the MK_ flags of the buttons and keys held. Wheel messages
// carry the delta and screen coordinates and go to the focus window, else to
// the window under the point. (DeliverMouseEvent is declared before CWnd.)
// A key pressed or released: WM_KEYDOWN / WM_KEYUP to the focus window (after
// PreTranslateMessage of it and its ancestors), and for a press with a
// character (`ch` != 0) WM_CHAR after it. Nothing without a focus window.
void DeliverKeyEvent(UINT message, UINT key, char16_t ch = 0, UINT repeat = 1, UINT flags = 0);
// While a popup menu is tracked it takes the keys: they go to this window
// instead of the focus window (null ends it). Returns the window it replaces.
CWnd* SetKeyboardGrab(CWnd* wnd);
// Records a key as held or released for GetKeyState (Shift, Control, ...).
void SetKeyDown(UINT key, bool down);
// The mouse position in screen coordinates (GetCursorPos).
void SetCursorScreenPos(POINT point);
// Replaces the millisecond clock (tests); an empty function restores it.
void SetInputClock(std::function<DWORD()> clock);

// ---- Top windows and the screen ----
// The backing store of a top window (the window itself, or the top window a
// child lies in); null for a foreign window.
Surface* GetWindowSurface(CWnd* wnd);
// The area of a top window's store painted since the last call (empty when
// none); the X11 backend copies it to the screen.
CRect TakeWindowDirtyRect(CWnd* top);
// The top windows, oldest first.
std::vector<CWnd*> GetTopWindows();
// Where a top window's (0, 0) lies on the screen (its own rectangle's corner
// unless the backend sets it from its X window).
void SetTopWindowScreenOrigin(CWnd* top, POINT origin);
// A window that stands for the host's native window (an X window id): with
// the X11 backend running, a foreign CWnd whose children are top windows shown
// as X child windows of it; null when there is no display (the backend
// reports why through the message-box sink). Released by DestroyWindow.
HWND AttachNativeParent(void* nativeWindow);
