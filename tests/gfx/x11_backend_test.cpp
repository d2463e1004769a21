// The X11 backend: without a display the editor's parent window cannot be
// attached and says why; with one (DISPLAY set) a child window of a native
// window paints and pumps.
#include "platform/gfx/window_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/cmenu.h"
#include "platform/gfx/cwnd.h"
#include "platform/win/message_box.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

TEST(X11Backend, NoDisplayRefusesTheNativeParentWithAMessage) {
    if (GetWindowBackend())
        GTEST_SKIP() << "a display is open";
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    ShutdownWindowBackend();
    MessageBoxCapture boxes;
    EXPECT_EQ(AttachNativeParent(reinterpret_cast<void*>(0x1234)), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(CString(boxes.Texts()[0]).Find(u"DISPLAY"), -1);
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
}

namespace {
class RedView : public CWnd {
public:
    void OnKeyDown(UINT key, UINT, UINT) override { keys.push_back(key); }
    void OnChar(UINT ch, UINT, UINT) override { chars.push_back(static_cast<char16_t>(ch)); }
    void OnContextMenu(CWnd*, CPoint) override { ++contextMenus; }
    std::vector<UINT> keys;
    std::u16string chars;
    int contextMenus = 0;
    void OnPaint() override {
        CPaintDC dc(this);
        CRect c;
        GetClientRect(&c);
        dc.FillSolidRect(&c, RGB(255, 0, 0));
    }
    void OnLButtonDown(UINT, CPoint p) override { pressed = p; }
    CPoint pressed{-1, -1};
};

// A window of the host's own connection, mapped and known to the server: the
// parent a host hands the editor.
Window MapHostWindow(Display* host) {
    Window native = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(host, native);
    XSync(host, False);
    return native;
}

bool OpenEditorView(CWnd& view, HWND parent) {
    return view.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 10, 5, 120, 80, parent, nullptr);
}
} // namespace

TEST(X11Backend, ChildOfANativeWindowPaintsAndPumps) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
    Display* host = XOpenDisplay(nullptr);
    if (!host)
        GTEST_SKIP() << "the display does not open";
    const Window native = MapHostWindow(host);
    HWND parent = AttachNativeParent(reinterpret_cast<void*>(native));
    ASSERT_NE(parent, nullptr);
    RedView view;
    ASSERT_TRUE(OpenEditorView(view, parent));
    for (int i = 0; i < 5; ++i)
        PumpWindowMessages();
    XSync(host, False);
    // The view's own X window is a child of the host's.
    auto xid = reinterpret_cast<Window>(GetNativeWindowHandle(&view));
    ASSERT_NE(xid, 0u);
    Window root = 0, parentOfView = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(host, xid, &root, &parentOfView, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(parentOfView, native);
    // X events on the view's window arrive as window messages.
    auto send = [&](int type, unsigned detail, unsigned state) {
        XEvent e{};
        e.type = type;
        if (type == ButtonPress || type == ButtonRelease) {
            e.xbutton = XButtonEvent{type, 0,  True,  host,   xid, DefaultRootWindow(host), 0, CurrentTime, 30, 20,
                                     40,   25, state, detail, True};
        } else {
            e.xkey = XKeyEvent{type, 0,  True,  host,   xid, DefaultRootWindow(host), 0, CurrentTime, 30, 20,
                               40,   25, state, detail, True};
        }
        XSendEvent(host, xid, False, 0, &e);
        XSync(host, False);
        for (int i = 0; i < 3; ++i)
            PumpWindowMessages();
    };
    send(ButtonPress, Button1, 0);
    send(ButtonRelease, Button1, Button1Mask);
    EXPECT_EQ(view.pressed, CPoint(30, 20));
    EXPECT_EQ(CWnd::GetFocus(), &view); // a press into the editor takes the keyboard
    unsigned a = XKeysymToKeycode(host, XK_a);
    send(KeyPress, a, 0);
    send(KeyRelease, a, 0);
    unsigned ret = XKeysymToKeycode(host, XK_Return);
    send(KeyPress, ret, 0);
    ASSERT_EQ(view.keys.size(), 2u);
    EXPECT_EQ(view.keys[0], static_cast<UINT>('A'));
    EXPECT_EQ(view.keys[1], VK_RETURN);
    EXPECT_EQ(view.chars, std::u16string(u"a\r"));
    send(ButtonPress, Button3, 0);
    send(ButtonRelease, Button3, Button3Mask);
    EXPECT_EQ(view.contextMenus, 1);
    // A FocusOut is a loss of the keyboard only by its mode and detail.
    auto focusOut = [&](int mode, int detail) {
        XEvent e{};
        e.xfocus = XFocusChangeEvent{FocusOut, 0, True, host, xid, mode, detail};
        XSendEvent(host, xid, False, 0, &e);
        XSync(host, False);
        for (int i = 0; i < 3; ++i)
            PumpWindowMessages();
    };
    struct FocusCase {
        int mode;
        int detail;
        bool lost;
    };
    for (const FocusCase c :
         {FocusCase{NotifyNormal, NotifyPointer, false}, FocusCase{NotifyNormal, NotifyPointerRoot, false},
          FocusCase{NotifyNormal, NotifyInferior, false}, FocusCase{NotifyGrab, NotifyNonlinear, false},
          FocusCase{NotifyUngrab, NotifyAncestor, false}, FocusCase{NotifyWhileGrabbed, NotifyNonlinear, true},
          FocusCase{NotifyNormal, NotifyAncestor, true}, FocusCase{NotifyNormal, NotifyNonlinear, true}}) {
        view.SetFocus();
        ASSERT_EQ(CWnd::GetFocus(), &view);
        focusOut(c.mode, c.detail);
        EXPECT_EQ(CWnd::GetFocus() != &view, c.lost) << "mode " << c.mode << " detail " << c.detail;
    }
    // The painted pixels reached the screen inside the host's window.
    XImage* image = XGetImage(host, native, 20, 10, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(image);
    view.DestroyWindow();
    parent->DestroyWindow();
    XDestroyWindow(host, native);
    XCloseDisplay(host);
}

namespace {
// The window layer's own connection, as Xlib names it to an error handler.
Display* g_layerDisplay = nullptr;
int NoteLayerDisplay(Display* display, XErrorEvent*) {
    g_layerDisplay = display;
    return 0;
}
} // namespace

// A window made in a host's window is on the server when its creation
// returns: the host acts on it at once through its own connection, and the
// server keeps the order of requests only within one connection. Whether the
// server had the window then is not left to a race between the two
// connections: the window layer's connection has had every request it sent
// processed by the server (it heard from the server past the window's
// creation) before anything pumps or waits on it; and the host finds the
// window among its window's children. The layer's connection is the one that
// an error of the layer names: the keyboard focus taken in a window that the
// host has destroyed asks the server about it.
TEST(X11Backend, AWindowMadeInAHostWindowIsOnTheServerWhenItsCreationReturns) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
    Display* host = XOpenDisplay(nullptr);
    if (!host)
        GTEST_SKIP() << "the display does not open";
    {
        const Window doomed = MapHostWindow(host);
        HWND doomedParent = AttachNativeParent(reinterpret_cast<void*>(doomed));
        ASSERT_NE(doomedParent, nullptr);
        RedView probe;
        ASSERT_TRUE(OpenEditorView(probe, doomedParent));
        XDestroyWindow(host, doomed);
        XSync(host, False);
        g_layerDisplay = nullptr;
        const XErrorHandler layerHandler = XSetErrorHandler(NoteLayerDisplay);
        probe.SetFocus();
        XSetErrorHandler(layerHandler);
        probe.DestroyWindow();
        doomedParent->DestroyWindow();
    }
    ASSERT_NE(g_layerDisplay, nullptr);
    ASSERT_NE(g_layerDisplay, host);

    const Window native = MapHostWindow(host);
    HWND parent = AttachNativeParent(reinterpret_cast<void*>(native));
    ASSERT_NE(parent, nullptr);
    // Not shown: its creation is the last thing the layer sends.
    RedView view;
    ASSERT_TRUE(view.CreateEx(0, nullptr, u"", WS_CHILD, 10, 5, 120, 80, parent, nullptr));
    EXPECT_EQ(LastKnownRequestProcessed(g_layerDisplay) + 1, NextRequest(g_layerDisplay))
        << "requests of the window layer not yet processed by the server when the creation returned";
    const auto xid = reinterpret_cast<Window>(GetNativeWindowHandle(&view));
    ASSERT_NE(xid, 0u);
    Window root = 0;
    Window parentOfHost = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(host, native, &root, &parentOfHost, &children, &count);
    const std::vector<Window> found(children, children + count);
    if (children)
        XFree(children);
    EXPECT_EQ(found, std::vector<Window>{xid});
    view.DestroyWindow();
    parent->DestroyWindow();
    XDestroyWindow(host, native);
    XCloseDisplay(host);
}

// A top window that outlives the display that showed it (closed by a host's
// unload, or by a test) is destroyed without a display being opened again
// only to be told; here the display it would open does not exist.
TEST(X11Backend, AWindowOutlivingItsDisplayIsDestroyedWithoutOpeningAnother) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
    const std::string keep = name;
    ShutdownWindowBackend();
    if (!GetWindowBackend())
        GTEST_SKIP() << "the display does not open";
    CWnd popup;
    ASSERT_TRUE(popup.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr));
    ASSERT_NE(GetNativeWindowHandle(&popup), nullptr);
    ShutdownWindowBackend();
    setenv("DISPLAY", ":65535", 1);
    const std::string before = LastBackendError();
    EXPECT_TRUE(popup.DestroyWindow());
    EXPECT_EQ(OpenWindowBackend(), nullptr);
    EXPECT_EQ(LastBackendError(), before); // no display was tried
    setenv("DISPLAY", keep.c_str(), 1);
    ShutdownWindowBackend();
}

namespace {
int g_errorsForTheHost = 0;
int CountErrorForTheHost(Display*, XErrorEvent*) {
    ++g_errorsForTheHost;
    return 0;
}
} // namespace

// A host that destroyed its parent window took the editor's windows with it;
// closing the display then must not hand the errors of destroying them again
// to the host's error handler (Xlib's default one ends the process).
TEST(X11Backend, ClosingAfterTheHostDestroyedItsParentRaisesNoErrorForTheHost) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
    ShutdownWindowBackend();
    g_errorsForTheHost = 0;
    XErrorHandler hostHandler = XSetErrorHandler(CountErrorForTheHost);
    Display* host = XOpenDisplay(nullptr);
    if (!host) {
        XSetErrorHandler(hostHandler);
        GTEST_SKIP() << "the display does not open";
    }
    const Window native = MapHostWindow(host);
    HWND parent = AttachNativeParent(reinterpret_cast<void*>(native));
    ASSERT_NE(parent, nullptr);
    RedView view;
    ASSERT_TRUE(OpenEditorView(view, parent));
    PumpWindowMessages();
    XDestroyWindow(host, native);
    XSync(host, False);
    ShutdownWindowBackend();
    EXPECT_EQ(g_errorsForTheHost, 0);
    XCloseDisplay(host);
    XSetErrorHandler(hostHandler);
    view.DestroyWindow();
    parent->DestroyWindow();
}

TEST(X11Backend, TrackedMenuChoosesTheItemReleasedOn) {
    if (!GetWindowBackend())
        GTEST_SKIP() << "no X display";
    CWnd top; // off screen, at screen (0, 0): its client points are screen points
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 11, u"First");
    menu.AppendMenu(MF_STRING, 12, u"Second");
    static CWnd* target = nullptr;
    target = &top;
    // A timer releases the button over the second item while the menu runs.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        DeliverMouseEvent(target, WM_MOUSEMOVE, 100 + 20, 50 + 3 + 18 + 5, 0);
        DeliverMouseEvent(target, WM_LBUTTONUP, 100 + 20, 50 + 3 + 18 + 5, 0);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 50, &top), 12);
    KillTimer(nullptr, timer);
    // A press outside every menu window ends the menu with no choice.
    timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        DeliverMouseEvent(target, WM_LBUTTONDOWN, 390, 290, MK_LBUTTON);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 50, &top), 0);
    KillTimer(nullptr, timer);
    // The keyboard works the menu while it runs: Down, Down, Enter chooses the second item.
    timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        DeliverKeyEvent(WM_KEYDOWN, VK_DOWN);
        DeliverKeyEvent(WM_KEYDOWN, VK_DOWN);
        DeliverKeyEvent(WM_KEYDOWN, VK_RETURN, u'\r');
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 50, &top), 12);
    KillTimer(nullptr, timer);
    timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { DeliverKeyEvent(WM_KEYDOWN, VK_ESCAPE); });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 50, &top), 0);
    KillTimer(nullptr, timer);
}
