// The X11 backend: one Display connection of the layer's own, an X window per
// top window (a child of the host's window, or an override-redirect popup),
// the backing stores copied with XPutImage, and the X events turned into the
// layer's window messages. Popups with a caption (dialogs) are left to the
// window manager, with their title and a close box. Everything runs on the GUI thread, from the pump.
#include "platform/gfx/window_backend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "platform/gfx/cwnd.h"
#include "platform/gfx/lifetime.h"

namespace {

std::string& ErrorText() {
    static std::string text;
    return text;
}

// Xlib's own error handler ends the process; a plug-in must not. Errors on
// our display are recorded and dropped, others go to the handler there was.
Display* g_display = nullptr;
XErrorHandler g_previousHandler = nullptr;
int g_lastError = 0;

int OnXError(Display* display, XErrorEvent* event) {
    if (display == g_display) {
        g_lastError = event->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

struct KeyMap {
    KeySym sym;
    UINT vk;
    char16_t ch;
};

const KeyMap kKeys[] = {
    {XK_Return, VK_RETURN, 13},
    {XK_KP_Enter, VK_RETURN, 13},
    {XK_Tab, VK_TAB, 9},
    {XK_ISO_Left_Tab, VK_TAB, 9},
    {XK_BackSpace, VK_BACK, 8},
    {XK_Escape, VK_ESCAPE, 27},
    {XK_Delete, VK_DELETE, 0},
    {XK_KP_Delete, VK_DELETE, 0},
    {XK_Insert, VK_INSERT, 0},
    {XK_Home, VK_HOME, 0},
    {XK_End, VK_END, 0},
    {XK_Left, VK_LEFT, 0},
    {XK_Up, VK_UP, 0},
    {XK_Right, VK_RIGHT, 0},
    {XK_Down, VK_DOWN, 0},
    {XK_Prior, VK_PRIOR, 0},
    {XK_Next, VK_NEXT, 0},
    {XK_KP_Home, VK_HOME, 0},
    {XK_KP_End, VK_END, 0},
    {XK_KP_Left, VK_LEFT, 0},
    {XK_KP_Up, VK_UP, 0},
    {XK_KP_Right, VK_RIGHT, 0},
    {XK_KP_Down, VK_DOWN, 0},
    {XK_KP_Prior, VK_PRIOR, 0},
    {XK_KP_Next, VK_NEXT, 0},
    {XK_Shift_L, VK_SHIFT, 0},
    {XK_Shift_R, VK_SHIFT, 0},
    {XK_Control_L, VK_CONTROL, 0},
    {XK_Control_R, VK_CONTROL, 0},
    {XK_Alt_L, VK_MENU, 0},
    {XK_Alt_R, VK_MENU, 0},
    {XK_Caps_Lock, VK_CAPITAL, 0},
    {XK_Pause, VK_PAUSE, 0},
    {XK_Menu, VK_APPS, 0},
    {XK_space, VK_SPACE, u' '},
    {XK_KP_Multiply, VK_MULTIPLY, u'*'},
    {XK_KP_Add, VK_ADD, u'+'},
    {XK_KP_Subtract, VK_SUBTRACT, u'-'},
    {XK_KP_Decimal, VK_DECIMAL, u'.'},
    {XK_KP_Divide, VK_DIVIDE, u'/'},
    {XK_semicolon, VK_OEM_1, 0},
    {XK_colon, VK_OEM_1, 0},
    {XK_equal, VK_OEM_PLUS, 0},
    {XK_plus, VK_OEM_PLUS, 0},
    {XK_comma, VK_OEM_COMMA, 0},
    {XK_less, VK_OEM_COMMA, 0},
    {XK_minus, VK_OEM_MINUS, 0},
    {XK_underscore, VK_OEM_MINUS, 0},
    {XK_period, VK_OEM_PERIOD, 0},
    {XK_greater, VK_OEM_PERIOD, 0},
    {XK_slash, VK_OEM_2, 0},
    {XK_question, VK_OEM_2, 0},
    {XK_grave, VK_OEM_3, 0},
    {XK_asciitilde, VK_OEM_3, 0},
    {XK_bracketleft, VK_OEM_4, 0},
    {XK_braceleft, VK_OEM_4, 0},
    {XK_backslash, VK_OEM_5, 0},
    {XK_bar, VK_OEM_5, 0},
    {XK_bracketright, VK_OEM_6, 0},
    {XK_braceright, VK_OEM_6, 0},
    {XK_apostrophe, VK_OEM_7, 0},
    {XK_quotedbl, VK_OEM_7, 0},
};

// The virtual-key code of a key symbol, 0 when it has none.
UINT VirtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<UINT>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<UINT>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<UINT>('0' + (sym - XK_0));
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return static_cast<UINT>(VK_NUMPAD0 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F12)
        return static_cast<UINT>(VK_F1 + (sym - XK_F1));
    for (const KeyMap& k : kKeys)
        if (k.sym == sym)
            return k.vk;
    return 0;
}

// The character a key gives, 0 for none.
char16_t KeyCharacter(KeySym sym, unsigned state) {
    for (const KeyMap& k : kKeys)
        if (k.sym == sym && k.ch)
            return k.ch;
    char32_t c = 0;
    if (sym >= 0x20 && sym <= 0xFF)
        c = static_cast<char32_t>(sym);
    else if (sym >= 0x1000100 && sym <= 0x100FFFF)
        c = static_cast<char32_t>(sym - 0x1000000);
    else if (sym >= XK_KP_0 && sym <= XK_KP_9)
        c = static_cast<char32_t>(U'0' + (sym - XK_KP_0));
    if (c && (state & ControlMask)) {
        if (c >= U'a' && c <= U'z')
            return static_cast<char16_t>(c - U'a' + 1);
        if (c >= U'A' && c <= U'Z')
            return static_cast<char16_t>(c - U'A' + 1);
        return 0;
    }
    return c <= 0xFFFF ? static_cast<char16_t>(c) : 0;
}

UINT MouseFlags(unsigned state) {
    UINT f = 0;
    if (state & Button1Mask)
        f |= MK_LBUTTON;
    if (state & Button2Mask)
        f |= MK_MBUTTON;
    if (state & Button3Mask)
        f |= MK_RBUTTON;
    if (state & ShiftMask)
        f |= MK_SHIFT;
    if (state & ControlMask)
        f |= MK_CONTROL;
    return f;
}

class X11Backend : public WindowBackend {
public:
    explicit X11Backend(Display* display) : display_(display) {
        screen_ = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen_);
        depth_ = DefaultDepth(display_, screen_);
        root_ = RootWindow(display_, screen_);
        wmDelete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        plainBgra_ = depth_ >= 24 && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
                     visual_->blue_mask == 0xFF && ImageByteOrder(display_) == LSBFirst;
    }
    ~X11Backend() override {
        for (auto& [top, xid] : windows_)
            XDestroyWindow(display_, xid);
        XCloseDisplay(display_);
    }

    void TopWindowCreated(CWnd* top, unsigned long nativeParent) override {
        CRect r = top->GetRectInParent();
        // A popup with a caption (a dialog) is a window of the window manager.
        const bool managed = !nativeParent && (top->GetStyle() & WS_CAPTION) == WS_CAPTION;
        XSetWindowAttributes a{};
        a.override_redirect = (nativeParent || managed) ? False : True;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
        a.background_pixmap = None;
        Window parent = nativeParent ? static_cast<Window>(nativeParent) : root_;
        Window xid = XCreateWindow(display_, parent, r.left, r.top, static_cast<unsigned>(std::max(1, r.Width())),
                                   static_cast<unsigned>(std::max(1, r.Height())), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixmap, &a);
        windows_[top] = xid;
        tops_[xid] = top;
        if (managed)
            Decorate(top, xid, r);
        // A window in another client's window (a host's) is on the server
        // before we return: the host acts on it through its own connection
        // (queries its children, warps the pointer into it, sends it events),
        // and the server keeps the order of requests only within one
        // connection.
        if (nativeParent)
            XSync(display_, False);
        else
            XFlush(display_);
    }

    void TopWindowDestroyed(CWnd* top) override {
        auto it = windows_.find(top);
        if (it == windows_.end())
            return;
        tops_.erase(it->second);
        XDestroyWindow(display_, it->second);
        windows_.erase(it);
        XFlush(display_);
    }

    void TopWindowMoved(CWnd* top) override {
        auto it = windows_.find(top);
        if (it == windows_.end())
            return;
        CRect r = top->GetRectInParent();
        XMoveResizeWindow(display_, it->second, r.left, r.top, static_cast<unsigned>(std::max(1, r.Width())),
                          static_cast<unsigned>(std::max(1, r.Height())));
        XFlush(display_);
    }

    void TopWindowShown(CWnd* top, bool shown) override {
        auto it = windows_.find(top);
        if (it == windows_.end())
            return;
        if (shown)
            XMapRaised(display_, it->second);
        else
            XUnmapWindow(display_, it->second);
        XFlush(display_);
    }

    void TakeKeyboardFocus(CWnd* top) override {
        auto it = windows_.find(top);
        if (it == windows_.end())
            return;
        XWindowAttributes wa{};
        if (XGetWindowAttributes(display_, it->second, &wa) && wa.map_state == IsViewable)
            XSetInputFocus(display_, it->second, RevertToParent, CurrentTime);
    }

    void GrabPointer(CWnd* top, bool grab) override {
        if (!grab) {
            XUngrabPointer(display_, CurrentTime);
            XFlush(display_);
            return;
        }
        auto it = windows_.find(top);
        if (it == windows_.end())
            return;
        XGrabPointer(display_, it->second, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XFlush(display_);
    }

    void Present(CWnd* top, const CRect& areaIn) override {
        auto it = windows_.find(top);
        Surface* s = GetWindowSurface(top);
        if (it == windows_.end() || !s)
            return;
        CRect area = areaIn & CRect(0, 0, s->Width(), s->Height());
        if (area.IsRectEmpty())
            return;
        std::vector<std::uint32_t> converted;
        char* data = reinterpret_cast<char*>(s->Bits());
        int stride = static_cast<int>(s->Stride());
        if (!plainBgra_) {
            // Another pixel layout: let Xlib place each pixel.
            XImage* image =
                XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()), 32, 0);
            if (!image)
                return;
            image->data =
                static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * area.Height()));
            for (int y = 0; y < area.Height(); ++y)
                for (int x = 0; x < area.Width(); ++x) {
                    std::uint32_t p = s->Row(area.top + y)[area.left + x];
                    unsigned long pixel = Scale(p >> 16, visual_->red_mask) | Scale(p >> 8, visual_->green_mask) |
                                          Scale(p, visual_->blue_mask);
                    XPutPixel(image, x, y, pixel);
                }
            XPutImage(display_, it->second, DefaultGC(display_, screen_), image, 0, 0, area.left, area.top,
                      static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
            XDestroyImage(image);
            XFlush(display_);
            return;
        }
        XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data,
                                     static_cast<unsigned>(s->Width()), static_cast<unsigned>(s->Height()), 32, stride);
        if (!image)
            return;
        XPutImage(display_, it->second, DefaultGC(display_, screen_), image, area.left, area.top, area.left, area.top,
                  static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
        image->data = nullptr; // the store is ours
        XDestroyImage(image);
        XFlush(display_);
    }

    bool PumpEvents() override {
        bool any = false;
        std::map<CWnd*, CRect> exposed;
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            any = true;
            auto it = tops_.find(e.xany.window);
            if (it == tops_.end())
                continue;
            CWnd* top = it->second;
            switch (e.type) {
            case Expose:
                exposed[top] |=
                    CRect(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height);
                break;
            case ButtonPress:
            case ButtonRelease: Button(top, e.xbutton, e.type == ButtonPress); break;
            case MotionNotify: {
                while (XCheckTypedWindowEvent(display_, e.xmotion.window, MotionNotify, &e)) {
                }
                Track(top, e.xmotion.x, e.xmotion.y, e.xmotion.x_root, e.xmotion.y_root, e.xmotion.state);
                DeliverMouseEvent(top, WM_MOUSEMOVE, e.xmotion.x, e.xmotion.y, MouseFlags(e.xmotion.state));
                break;
            }
            case KeyPress:
            case KeyRelease: Key(e.xkey, e.type == KeyPress); break;
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_)
                    PostMessage(top, WM_CLOSE, 0, 0);
                break;
            case FocusOut:
                if (!IsFocusLoss(e.xfocus.mode, e.xfocus.detail))
                    break;
                if (CWnd* f = CWnd::GetFocus(); f && (f == top || top->IsChild(f)))
                    SetFocus(nullptr);
                break;
            default: break;
            }
        }
        for (auto& [top, area] : exposed)
            if (IsWindow(top))
                Present(top, area);
        return any;
    }

    // Whether a FocusOut takes the keyboard away from the window, read by its
    // mode and detail as X toolkits do: focus moving into a child window
    // (NotifyInferior), the pointer-focus notices sent to the window under the
    // pointer (NotifyPointer, NotifyPointerRoot) and the pseudo-changes of a
    // keyboard grab starting or ending (NotifyGrab, NotifyUngrab) leave the
    // focus where it is, so a popup or edit box survives the click that opened it.
    static bool IsFocusLoss(int mode, int detail) {
        if (mode == NotifyGrab || mode == NotifyUngrab)
            return false;
        return detail != NotifyInferior && detail != NotifyPointer && detail != NotifyPointerRoot;
    }

    CSize ScreenSize() const override {
        return CSize(DisplayWidth(display_, screen_), DisplayHeight(display_, screen_));
    }

    CPoint NativeWindowOrigin(unsigned long native) const override {
        int x = 0, y = 0;
        Window child;
        if (!XTranslateCoordinates(display_, static_cast<Window>(native), root_, 0, 0, &x, &y, &child))
            return CPoint();
        return CPoint(x, y);
    }

    unsigned long NativeWindowOf(CWnd* top) const override {
        auto it = windows_.find(top);
        return it == windows_.end() ? 0 : it->second;
    }

private:
    // Title, fixed size and the close box (WM_DELETE_WINDOW becomes WM_CLOSE).
    void Decorate(CWnd* top, Window xid, const CRect& r) {
        CString title;
        top->GetWindowText(title);
        std::string text = title.ToUtf8();
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PPosition | PMinSize | PMaxSize;
            hints->x = r.left;
            hints->y = r.top;
            hints->min_width = hints->max_width = std::max(1, r.Width());
            hints->min_height = hints->max_height = std::max(1, r.Height());
        }
        Xutf8SetWMProperties(display_, xid, text.c_str(), text.c_str(), nullptr, 0, hints, nullptr, nullptr);
        if (hints)
            XFree(hints);
        XSetWMProtocols(display_, xid, &wmDelete_, 1);
    }

    static unsigned long Scale(std::uint32_t byte, unsigned long mask) {
        byte &= 0xFF;
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        int bits = 0;
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
        unsigned long v = bits >= 8 ? static_cast<unsigned long>(byte) << (bits - 8) : byte >> (8 - bits);
        return v << shift;
    }

    void Track(CWnd* top, int x, int y, int rootX, int rootY, unsigned state) {
        SetTopWindowScreenOrigin(top, POINT{rootX - x, rootY - y});
        SetKeyDown(VK_SHIFT, (state & ShiftMask) != 0);
        SetKeyDown(VK_CONTROL, (state & ControlMask) != 0);
    }

    void Button(CWnd* top, const XButtonEvent& b, bool press) {
        Track(top, b.x, b.y, b.x_root, b.y_root, b.state);
        // X gives a child window no keys until it asks: a press into the
        // editor takes the keyboard for it (popups leave the focus alone).
        if (press && !(top->GetStyle() & WS_POPUP)) {
            CWnd* focus = CWnd::GetFocus();
            if (!focus || (focus != top && !top->IsChild(focus)))
                SetFocus(top);
        }
        UINT flags = MouseFlags(b.state);
        switch (b.button) {
        case Button1:
            if (press)
                flags |= MK_LBUTTON;
            else
                flags &= ~MK_LBUTTON;
            DeliverMouseEvent(top, press ? WM_LBUTTONDOWN : WM_LBUTTONUP, b.x, b.y, flags);
            break;
        case Button2: DeliverMouseEvent(top, press ? WM_MBUTTONDOWN : WM_MBUTTONUP, b.x, b.y, flags); break;
        case Button3:
            if (press)
                flags |= MK_RBUTTON;
            else
                flags &= ~MK_RBUTTON;
            DeliverMouseEvent(top, press ? WM_RBUTTONDOWN : WM_RBUTTONUP, b.x, b.y, flags);
            break;
        case Button4:
        case Button5:
            if (press)
                DeliverMouseEvent(top, WM_MOUSEWHEEL, b.x, b.y, flags,
                                  b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        case 6:
        case 7:
            if (press)
                DeliverMouseEvent(top, WM_MOUSEHWHEEL, b.x, b.y, flags, b.button == 7 ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        default: break;
        }
    }

    void Key(XKeyEvent& k, bool press) {
        // X reports a held key as release-press pairs with one time stamp.
        if (!press && XEventsQueued(display_, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time) {
                repeating_[k.keycode] = true;
                return;
            }
        }
        char buffer[8];
        KeySym sym = 0;
        XLookupString(&k, buffer, sizeof buffer, &sym, nullptr);
        UINT vk = VirtualKey(sym);
        if (!vk)
            return;
        bool repeat = press && repeating_[k.keycode];
        if (!press)
            repeating_[k.keycode] = false;
        UINT flags = repeat ? 0x4000u : 0u;
        DeliverKeyEvent(press ? WM_KEYDOWN : WM_KEYUP, vk, press ? KeyCharacter(sym, k.state) : 0, 1, flags);
    }

    Display* display_;
    int screen_;
    Visual* visual_;
    int depth_;
    Window root_;
    bool plainBgra_;
    Atom wmDelete_ = None;
    std::map<CWnd*, Window> windows_;
    std::map<Window, CWnd*> tops_;
    std::map<unsigned, bool> repeating_;
};

X11Backend*& Backend() {
    static X11Backend* backend = nullptr;
    return backend;
}

// When the library is unloaded (the host closes the plug-in), the display is
// closed and the host's Xlib must not keep calling our error handler: it is
// put back. Closing comes first: our windows may be gone already (a host that
// destroyed its parent window took them along), and the errors destroying them
// again raises must reach our handler, not the host's, whose default ends the
// process.
void CloseAtUnload() {
    if (!g_display)
        return;
    delete Backend();
    Backend() = nullptr;
    XErrorHandler current = XSetErrorHandler(g_previousHandler);
    if (current != OnXError)
        XSetErrorHandler(current); // someone else's since: leave it
    g_display = nullptr;
}

} // namespace

// Opens the display named by DISPLAY. A server can close a new connection at
// once, as one does while it resets after its last client left; Xlib then
// fails with EAGAIN in errno. That is asked again a few times, a few
// milliseconds apart, before it counts as a display that does not open.
namespace {
Display* OpenDisplay() {
    constexpr int kTries = 5;
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        if (errno != EAGAIN || attempt == kTries)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    }
}
} // namespace

bool& OpenFailed() {
    static bool failed = false;
    return failed;
}

WindowBackend* GetWindowBackend() {
    if (Backend())
        return Backend();
    if (OpenFailed())
        return nullptr; // tried once: a display that would not open is not asked again
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        ErrorText() = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    Display* display = OpenDisplay();
    if (!display) {
        ErrorText() = std::string("the X display \"") + name + "\" cannot be opened";
        OpenFailed() = true;
        return nullptr;
    }
    g_display = display;
    g_previousHandler = XSetErrorHandler(OnXError);
    ErrorText().clear();
    Backend() = new X11Backend(display);
    AtLayerUnload(UnloadPhase::Backend, CloseAtUnload);
    return Backend();
}

const std::string& LastBackendError() { return ErrorText(); }

WindowBackend* OpenWindowBackend() { return Backend(); }

void* GetNativeWindowHandle(CWnd* wnd) {
    if (!Backend() || !IsWindow(wnd))
        return nullptr;
    CWnd* top = wnd->GetTopLevelParent();
    return reinterpret_cast<void*>(Backend()->NativeWindowOf(top));
}

void ShutdownWindowBackend() {
    CloseAtUnload();
    OpenFailed() = false;
}
