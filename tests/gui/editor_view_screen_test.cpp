// The editor view's window with a window widget in it, while a painted
// control of the panel animates: the widget keeps its pixels in the window's
// store and, with a display, on the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gui/cwirebloom_view.h"
#include "platform/gfx/controls.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/window_backend.h"
#include "tests/gui/visual_fixtures.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The host's window, when there is a display: an X window the editor's
// window lies in, as a host gives one.
struct HostWindow {
    HostWindow()
    {
        if (GetWindowBackend() == nullptr || (display = XOpenDisplay(nullptr)) == nullptr)
            return;
        native = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 100, 0, 0, 0);
        XMapWindow(display, native);
        XSync(display, False);
        parent = AttachNativeParent(reinterpret_cast<void*>(native));
    }
    ~HostWindow()
    {
        if (parent != nullptr)
            parent->DestroyWindow();
        if (display != nullptr) {
            XDestroyWindow(display, native);
            XCloseDisplay(display);
        }
    }
    // The pixels of an area of the host's window, as 0x00RRGGBB.
    std::vector<uint32_t> ScreenPixels(const RECT& r) const
    {
        XSync(display, False);
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display, native, r.left, r.top, r.right - r.left, r.bottom - r.top, AllPlanes,
                                  ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    Display* display = nullptr;
    Window native = 0;
    HWND parent = nullptr;
};

std::vector<uint32_t> StorePixels(CWnd* window, const RECT& r)
{
    std::vector<uint32_t> pixels;
    const Surface* surface = GetWindowSurface(window);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            pixels.push_back(surface->GetPixel(x, y) & 0xFFFFFF);
    return pixels;
}

} // namespace

TEST(EditorViewScreen, AWindowWidgetStaysVisibleWhileAPaintedControlAnimates)
{
    HostWindow host;
    CWirebloomViewVST view;
    auto* panel = new TestBox(SIZE{300, 100});
    panel->fill = RGB(0x30, 0x30, 0x30);
    view.AddOwnedChild(panel);
    view.SetRect(RECT{0, 0, 300, 100});
    view.SetParentWindow(host.parent);
    view.Open();
    ASSERT_NE(view.GetSafeHwnd(), nullptr);
    CSliderCtrl trackbar;
    const RECT widget{120, 10, 180, 90};
    ASSERT_TRUE(trackbar.Create(WS_CHILD | WS_VISIBLE | TBS_VERT, widget, &view, 1));
    trackbar.SetRange(0, 100);
    trackbar.SetPos(40);
    for (int i = 0; i < 3; ++i)
        PumpWindowMessages();
    const std::vector<uint32_t> shown = StorePixels(&view, widget);
    ASSERT_NE(shown, StorePixels(&view, RECT{20, 10, 80, 90})); // the trackbar is drawn there

    // The panel animates two small areas, one at either side of the widget,
    // in a new colour each frame.
    for (int frame = 0; frame < 5; ++frame) {
        panel->fill = RGB(0x40 + 0x20 * frame, 0x10, 0x10);
        panel->InvalidateRect(RECT{10, 40, 20, 60});
        panel->InvalidateRect(RECT{280, 40, 290, 60});
        PumpWindowMessages();
        EXPECT_EQ(StorePixels(&view, widget), shown) << "frame " << frame;
    }
    const Surface* surface = GetWindowSurface(&view);
    EXPECT_EQ(surface->GetPixel(15, 50) & 0xFFFFFF, 0xC01010u);
    EXPECT_EQ(surface->GetPixel(60, 50) & 0xFFFFFF, 0x303030u); // between them: untouched
    if (host.display != nullptr) {
        EXPECT_EQ(host.ScreenPixels(widget), shown);
        EXPECT_EQ(host.ScreenPixels(RECT{15, 50, 16, 51}), std::vector<uint32_t>{0xC01010u});
    }
    trackbar.DestroyWindow();
    view.Close();
}
