// The screen behind the top windows. The X11 backend (x11_backend.cpp) is the
// only implementation; without a display there is none and the window tree
// works off screen (tests read the backing stores).
// [gui]
#pragma once

#include <string>

#include "platform/gfx/geometry.h"

class CWnd;

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // A top window came into being: a child of `nativeParent` (a host's X
    // window id) or, when it is 0, a popup at its screen rectangle.
    virtual void TopWindowCreated(CWnd* top, unsigned long nativeParent) = 0;
    virtual void TopWindowDestroyed(CWnd* top) = 0;
    virtual void TopWindowMoved(CWnd* top) = 0;
    virtual void TopWindowShown(CWnd* top, bool shown) = 0;
    // The keyboard focus went into a window of this top window.
    virtual void TakeKeyboardFocus(CWnd* top) = 0;
    // While a popup (a tracked menu) is up, presses anywhere on the screen
    // reach it, so that a press outside can end it; false to let go.
    virtual void GrabPointer(CWnd* top, bool grab) = 0;
    // Copies the painted area of the top window's store to its X window.
    virtual void Present(CWnd* top, const CRect& area) = 0;
    // Reads and dispatches the waiting events; true when there were any.
    virtual bool PumpEvents() = 0;
    virtual CSize ScreenSize() const = 0;
    // Where the native window lies on the screen.
    virtual CPoint NativeWindowOrigin(unsigned long nativeWindow) const = 0;
    // The X window of a top window, 0 when it has none.
    virtual unsigned long NativeWindowOf(CWnd* top) const = 0;
};

// The backend, opened on first call when DISPLAY is set and the display
// opens; null otherwise (then LastBackendError says why).
WindowBackend* GetWindowBackend();
const std::string& LastBackendError();
// The backend when it is open; null otherwise, and it never opens one.
WindowBackend* OpenWindowBackend();
// Closes the display (tests; the next GetWindowBackend opens it again).
void ShutdownWindowBackend();

// The native (X) window that shows a window: that of the top window it lies
// in; null without a display or for a top window the backend does not show.
// A plug-in editor hosted inside a panel window gets this as its parent
// (AttachNativeParent of it gives a window tree inside it in turn).
void* GetNativeWindowHandle(CWnd* wnd);
