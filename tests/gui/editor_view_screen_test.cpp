// The editor view's window with a window widget in it, while a painted
// control of the panel animates: the widget keeps its pixels in the window's
// store and, with a display, on the screen. With a display, the first click
// (X events through the server) on a list entry opens its list and on a text
// entry its edit box, and both stay open while the server's focus events
// arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/cmycombobox.h"
#include "controls/cmyedit.h"
#include "controls/cmytextlabel.h"
#include "controls/ui_sub_controls.h"
#include "gui/cwirebloom_view.h"
#include "gui_bindings/variable.h"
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
    HostWindow() {
        if (GetWindowBackend() == nullptr || (display = XOpenDisplay(nullptr)) == nullptr)
            return;
        native = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 100, 0, 0, 0);
        XMapWindow(display, native);
        XSync(display, False);
        parent = AttachNativeParent(reinterpret_cast<void*>(native));
    }
    ~HostWindow() {
        if (parent != nullptr)
            parent->DestroyWindow();
        if (display != nullptr) {
            XDestroyWindow(display, native);
            XCloseDisplay(display);
        }
    }
    // The pixels of an area of the host's window, as 0x00RRGGBB.
    std::vector<uint32_t> ScreenPixels(const RECT& r) const {
        XSync(display, False);
        std::vector<uint32_t> pixels;
        XImage* image =
            XGetImage(display, native, r.left, r.top, r.right - r.left, r.bottom - r.top, AllPlanes, ZPixmap);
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

std::vector<uint32_t> StorePixels(CWnd* window, const RECT& r) {
    std::vector<uint32_t> pixels;
    const Surface* surface = GetWindowSurface(window);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            pixels.push_back(surface->GetPixel(x, y) & 0xFFFFFF);
    return pixels;
}

} // namespace

TEST(EditorViewScreen, AWindowWidgetStaysVisibleWhileAPaintedControlAnimates) {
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

namespace {

// Presses and releases the left button at a point of a window, as X events
// sent through the server, then pumps while the server's answers (focus
// changes among them) arrive. The pointer is on the point and the keyboard
// focus follows the pointer (PointerRoot, as with no window manager or a
// focus-follows-mouse one): the editor taking the focus then gets FocusOut
// notices with detail NotifyPointer, which are no loss of focus.
void ClickThroughTheServer(Display* display, Window xid, int x, int y) {
    XWarpPointer(display, None, xid, 0, 0, 0, 0, x, y);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    PumpWindowMessages();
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
                                 x,
                                 y,
                                 x,
                                 y,
                                 type == ButtonRelease ? Button1Mask : 0u,
                                 Button1,
                                 True};
        XSendEvent(display, xid, False, 0, &e);
        XSync(display, False);
        PumpWindowMessages();
    }
    for (int i = 0; i < 10; ++i) {
        XSync(display, False);
        PumpWindowMessages();
    }
}

template <class Widget>
Widget* FindChild(TestParent* parent) {
    for (CVisualOb* child : parent->children)
        if (auto* widget = dynamic_cast<Widget*>(child))
            return widget;
    return nullptr;
}

} // namespace

TEST(EditorViewScreen, TheFirstClickOpensTheListOfAListEntryAndTheEditBoxOfATextEntry) {
    HostWindow host;
    if (host.parent == nullptr)
        GTEST_SKIP() << "no X display";
    variable<short, MetaData_enum> choice(2);
    choice.GetMetaData().SetEnumList(CString(u"One=1,Two=2,Three=3"));
    variable<CString> name(CString(u"abc"));
    CWirebloomViewVST view;
    auto* panel = new TestParent(SIZE{300, 100});
    panel->fill = RGB(0x30, 0x30, 0x30);
    auto* entry = new CMyListEntry;
    entry->list.AttachTo(&choice);
    entry->SetRect(RECT{10, 10, 90, 30});
    panel->AddOwnedChild(entry);
    auto* label = new CMyTextLabel2;
    label->text.AttachTo(&name);
    label->SetRect(RECT{10, 50, 90, 70});
    panel->AddOwnedChild(label);
    view.AddOwnedChild(panel);
    view.SetRect(RECT{0, 0, 300, 100});
    view.SetParentWindow(host.parent);
    view.Open();
    for (int i = 0; i < 3; ++i)
        PumpWindowMessages();
    const auto xid = reinterpret_cast<Window>(GetNativeWindowHandle(&view));
    ASSERT_NE(xid, 0u);

    ClickThroughTheServer(host.display, xid, 50, 20);
    auto* list = FindChild<CMyComboBox2>(panel);
    ASSERT_NE(list, nullptr) << "the list entry opened nothing";
    ASSERT_NE(list->GetSafeHwnd(), nullptr);
    EXPECT_EQ(list->SendMessage(CB_GETDROPPEDSTATE, 0, 0), TRUE);
    EXPECT_EQ(list->GetCurSel(), 1);
    CWnd* focus = CWnd::GetFocus();
    EXPECT_TRUE(focus == list || list->IsChild(focus)) << "the server's focus notices took the focus away";
    list->SendMessage(CB_SHOWDROPDOWN, FALSE, 0);

    ClickThroughTheServer(host.display, xid, 50, 60);
    EXPECT_EQ(FindChild<CMyComboBox2>(panel), nullptr); // the list went with its focus
    auto* edit = FindChild<CMyEdit2>(panel);
    ASSERT_NE(edit, nullptr) << "the text entry opened nothing";
    ASSERT_NE(edit->GetSafeHwnd(), nullptr);
    EXPECT_EQ(CWnd::GetFocus(), static_cast<CWnd*>(edit));
    view.Close();
}

namespace {

// The first child of a visual object that is a `Widget`.
template <class Widget>
Widget* FindOwnedChild(CVisualOb& object) {
    std::unique_ptr<it_visual_ob> it(object.CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (auto* widget = dynamic_cast<Widget*>(it->CurrentItem()))
            return widget;
    return nullptr;
}

} // namespace

// The sub-control list entry: a press on it drops its list down at once; the
// focus given to it without a click (the keyboard's) opens the list closed.
TEST(EditorViewScreen, APressOnASubControlListEntryDropsItsListDown) {
    HostWindow host;
    if (host.parent == nullptr)
        GTEST_SKIP() << "no X display";
    variable<int> choice(2);
    variable<CString> items(CString(u"One=1,Two=2,Three=3"));
    // "Writeable" bound to true, as its record default makes it in a project.
    variable<bool> writeable(true);
    CWirebloomViewVST view;
    auto* panel = new TestParent(SIZE{300, 100});
    ui_list_entry3* entries[2] = {new ui_list_entry3, new ui_list_entry3};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(entries[i]->choice.AttachTo(&choice));
        ASSERT_TRUE(entries[i]->itemList.AttachTo(&items));
        ASSERT_TRUE(entries[i]->writeable.AttachTo(&writeable));
        entries[i]->SetRect(RECT{10, 10 + 40 * i, 90, 30 + 40 * i});
        panel->AddOwnedChild(entries[i]);
    }
    view.AddOwnedChild(panel);
    view.SetRect(RECT{0, 0, 300, 100});
    view.SetParentWindow(host.parent);
    view.Open();
    for (int i = 0; i < 3; ++i)
        PumpWindowMessages();
    const auto xid = reinterpret_cast<Window>(GetNativeWindowHandle(&view));
    ASSERT_NE(xid, 0u);

    ClickThroughTheServer(host.display, xid, 50, 20);
    auto* clicked = FindOwnedChild<CMyComboBox3>(*entries[0]);
    ASSERT_NE(clicked, nullptr) << "the press opened nothing";
    ASSERT_NE(clicked->GetSafeHwnd(), nullptr);
    EXPECT_EQ(clicked->SendMessage(CB_GETDROPPEDSTATE, 0, 0), TRUE) << "the press did not drop the list down";
    clicked->SendMessage(CB_SHOWDROPDOWN, FALSE, 0);

    entries[1]->SetFocus();
    PumpWindowMessages();
    auto* focused = FindOwnedChild<CMyComboBox3>(*entries[1]);
    ASSERT_NE(focused, nullptr) << "the focus opened nothing";
    ASSERT_NE(focused->GetSafeHwnd(), nullptr);
    EXPECT_EQ(focused->SendMessage(CB_GETDROPPEDSTATE, 0, 0), FALSE) << "the focus alone dropped the list down";
    view.Close();
}
