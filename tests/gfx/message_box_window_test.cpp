// Message boxes on the screen: a box asked for on any thread is written to
// standard error at once and answered with its default button; the GUI
// thread's pump shows it as a window while a display is open (a click on a
// button closes it), and without a display it stays on standard error only.
#include "platform/gfx/message_box_window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/gfx/window_backend.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace {

// Enables the screen boxes for one test and leaves none behind.
struct ScreenBoxesScope {
    ScreenBoxesScope() { EnableScreenMessageBoxes(); }
    ~ScreenBoxesScope() {
        SetMessageBoxEcho(nullptr);
        for (MessageBoxWindow* box : ScreenMessageBoxes())
            box->EndDialog(IDCANCEL);
        PumpWindowMessages();
    }
};

// Asks for a box on a thread of its own, as the audio thread or a worker
// would; returns the answer and what went to standard error.
int BoxFromAnotherThread(const char16_t* text, std::uint32_t flags, std::string& written) {
    int answer = 0;
    testing::internal::CaptureStderr();
    std::thread([&] { answer = ShowMessageBox(text, flags); }).join();
    written = testing::internal::GetCapturedStderr();
    return answer;
}

} // namespace

TEST(ScreenMessageBoxes, WithoutADisplayTheyGoToStandardErrorOnly) {
    if (GetWindowBackend())
        GTEST_SKIP() << "a display is open";
    ScreenBoxesScope scope;
    PumpWindowMessages();
    const size_t tops = GetTopWindows().size();
    std::string written;
    EXPECT_EQ(BoxFromAnotherThread(u"Too loud", MB_YESNO | MB_DEFBUTTON2, written), IDNO);
    EXPECT_EQ(written, "Wirebloom: Too loud\n");
    PumpWindowMessages();
    EXPECT_TRUE(ScreenMessageBoxes().empty());
    EXPECT_EQ(GetTopWindows().size(), tops);
}

TEST(ScreenMessageBoxes, WithADisplayTheGuiThreadShowsThemAndAClickClosesThem) {
    if (!GetWindowBackend())
        GTEST_SKIP() << "no X display";
    ScreenBoxesScope scope;
    std::string written;
    EXPECT_EQ(BoxFromAnotherThread(u"The file cannot be read.", MB_OK | MB_ICONWARNING, written), IDOK);
    EXPECT_EQ(written, "Wirebloom: The file cannot be read.\n");
    EXPECT_TRUE(ScreenMessageBoxes().empty()); // not on the asking thread: at the pump
    PumpWindowMessages();
    ASSERT_EQ(ScreenMessageBoxes().size(), 1u);
    MessageBoxWindow* box = ScreenMessageBoxes()[0];
    CString caption;
    box->GetWindowText(caption);
    EXPECT_EQ(caption, CString(u"Wirebloom"));
    EXPECT_EQ(box->Text(), u"The file cannot be read.");
    EXPECT_TRUE(box->IsWindowVisible());
    EXPECT_NE(box->GetDlgItem(IDOK), nullptr);
    EXPECT_EQ(box->GetDlgItem(IDCANCEL), nullptr);

    // The box is an X window on the screen; a click on its button, sent
    // through the X server, closes it.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto xid = reinterpret_cast<Window>(GetNativeWindowHandle(box));
    ASSERT_NE(xid, 0u);
    // A round trip of the window layer's own connection: the box's window and
    // its mapping are on the server before this connection asks for them (the
    // server keeps the order of requests only within one connection).
    GetWindowBackend()->NativeWindowOrigin(xid);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, xid, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    CRect button, window;
    box->GetDlgItem(IDOK)->GetWindowRect(&button);
    box->GetWindowRect(&window);
    const CPoint at = button.CenterPoint() - window.TopLeft();
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton = XButtonEvent{type,
                                 0,
                                 True,
                                 display,
                                 xid,
                                 DefaultRootWindow(display),
                                 0,
                                 CurrentTime,
                                 at.x,
                                 at.y,
                                 at.x,
                                 at.y,
                                 type == ButtonRelease ? Button1Mask : 0u,
                                 Button1,
                                 True};
        XSendEvent(display, xid, False, 0, &e);
        XSync(display, False);
        for (int i = 0; i < 3; ++i)
            PumpWindowMessages();
    }
    EXPECT_TRUE(ScreenMessageBoxes().empty());
    XSync(display, False);
    XCloseDisplay(display);

    // Boxes beyond the bound are on standard error only.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i)
        ShowMessageBox(u"again");
    testing::internal::GetCapturedStderr();
    PumpWindowMessages();
    EXPECT_EQ(ScreenMessageBoxes().size(), 8u);
}
