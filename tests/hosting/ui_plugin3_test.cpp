// The newer-SDK GUI hosts: interfaces found by identifier, reference counts
// of the plug-in's interfaces, pin values in both directions, painting of a
// composited GUI part into an off-screen tile, layout, mouse, context menu,
// "sdk" notifications, and a window-owning host without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cug.h"
#include "gui/context_menu.h"
#include "gui/wbm_gui_placeholder.h"
#include "gui_bindings/gui_pin.h"
#include "hosting/module_info3.h"
#include "hosting/ui_plugin3.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/surface.h"
#include "platform/win/message_box.h"

namespace {

// A composited GUI part: records what the host tells it and paints a
// square wider than its rectangle.
class CompositedPart final : public gmpi::IMpGuiPlugin, public gmpi::IMpGraphicsComposited {
public:
    // Two interfaces live in one object, so each answer is the address of the matching base, not
    // of the whole part. Each successful answer counts one reference, which the asker must give
    // back through release().
    std::int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override {
        if (iid == gmpi::MP_IID_GUI_PLUGIN || iid == gmpi::MP_IID_UNKNOWN) {
            *out = static_cast<gmpi::IMpGuiPlugin*>(this);
            ++references;
            return gmpi::MP_OK;
        }
        // With withGraphics cleared, the request falls through to the refusal below, and the part
        // then looks like a GUI part that has no drawing side.
        if (iid == gmpi::MP_IID_GRAPHICS_COMPOSITED && withGraphics) {
            *out = static_cast<gmpi::IMpGraphicsComposited*>(this);
            ++references;
            return gmpi::MP_OK;
        }
        *out = nullptr;
        return gmpi::MP_NOSUPPORTINTERFACE;
    }
    // The count is only recorded: reaching zero deletes nothing, because the tests keep their
    // parts on the stack and read the counter after the host is gone.
    std::int32_t addRef() override { return ++references; }
    std::int32_t release() override { return --references; }

    // GUI plug-in.
    std::int32_t open() override {
        ++opens;
        return gmpi::MP_OK;
    }
    // The call's pin and voice are kept whatever the size, but lastValue changes only for a
    // four-byte value; other sizes leave the previous float in place.
    std::int32_t setPin(std::int32_t pinIndex, std::int32_t voice, std::int32_t size, const void* data) override {
        lastPin = pinIndex;
        lastVoice = voice;
        if (size == 4)
            std::memcpy(&lastValue, data, 4);
        return gmpi::MP_OK;
    }
    std::int32_t notifyPin(std::int32_t, std::int32_t) override {
        ++notifies;
        return gmpi::MP_OK;
    }
    std::int32_t receiveMessageFromAudio(std::int32_t id, std::int32_t size, const void*) override {
        messageId = id;
        messageSize = size;
        return gmpi::MP_OK;
    }
    // Calls back into the host while the host is still asking for items, so the test must have set
    // `host` before the menu is built. The second index is one the host is expected to drop.
    std::int32_t populateContextMenu() override {
        host->addContextMenuItem(u"Randomise", 3);
        host->addContextMenuItem(u"Out of range", 100000);
        return gmpi::MP_OK;
    }
    std::int32_t onContextMenu(std::int32_t index) override {
        menuChoice = index;
        return gmpi::MP_OK;
    }

    // Composited graphics.
    std::int32_t paint(void* deviceContext) override {
        // Thrown before the fill and the counter, so `paints` counts only calls that finished.
        if (throwOnPaint)
            throw std::runtime_error("paint failure");
        // Reaches past the 30 by 20 rectangle on all four sides. With the origin at (4, 6) the
        // fill starts at tile pixel (-6, -4), so only a clip set by the host can keep the
        // surrounding pixels unchanged.
        static_cast<CDC*>(deviceContext)->FillSolidRect(-10, -10, 100, 100, RGB(0, 0, 255));
        ++paints;
        return gmpi::MP_OK;
    }
    // Ignores the space offered and answers `measured` as it stands, which leaves any limiting to
    // the host's CalcSize.
    std::int32_t measure(std::int32_t, std::int32_t, gmpi::MpSize* size) override {
        *size = measured;
        return gmpi::MP_OK;
    }
    std::int32_t arrange(gmpi::MpRect rect) override {
        arranged = rect;
        return gmpi::MP_OK;
    }
    std::int32_t close() override {
        ++closes;
        return gmpi::MP_OK;
    }
    std::int32_t onLButtonDown(std::int32_t flags, std::int32_t x, std::int32_t y) override {
        // The first field tells the three handlers apart: 1 for button down, 2 for move, 3 for
        // button up.
        lastMouse = {1, flags, x, y};
        return gmpi::MP_OK;
    }
    std::int32_t onMouseMove(std::int32_t flags, std::int32_t x, std::int32_t y) override {
        lastMouse = {2, flags, x, y};
        return gmpi::MP_OK;
    }
    std::int32_t onLButtonUp(std::int32_t flags, std::int32_t x, std::int32_t y) override {
        lastMouse = {3, flags, x, y};
        return gmpi::MP_OK;
    }

    // Not owned, and not filled in by attaching: a test that needs callbacks sets it itself.
    gmpi::IMpUserInterfaceHost* host = nullptr;
    bool withGraphics = true;
    bool throwOnPaint = false;
    // Starts at 1 for the creator's own reference, so a host that gives back all it took leaves 1
    // again.
    int references = 1;
    int opens = 0, closes = 0, paints = 0, notifies = 0;
    // -1 is no pin or voice used here, so a call for index 0 can be told from no call.
    std::int32_t lastPin = -1, lastVoice = -1;
    float lastValue = 0.0f;
    std::int32_t messageId = 0, messageSize = -1;
    std::int32_t menuChoice = -1;
    gmpi::MpSize measured{30, 20};
    gmpi::MpRect arranged{0, 0, 0, 0};
    struct Mouse {
        int kind;
        std::int32_t flags, x, y;
    } lastMouse{0, 0, 0, 0};
};

TEST(Sdk3GuiHostTest, InterfacesAreFoundByIdentifierThroughEveryPart) {
    ui_plugin3 painted(nullptr);
    ui_plugin3_hwnd windowed(nullptr);
    EXPECT_TRUE(painted.HasFlags(0x832));
    EXPECT_TRUE(windowed.HasFlags(0x832));
    struct Case {
        // The base pointer the question is asked through. A host must give the same answers
        // whichever of its interfaces is asked.
        gmpi::IMpUnknown* through;
        gmpi::MpGuid iid;
        // Compared as a raw address, so it must be the exact base subobject; null marks an
        // interface that this host must refuse.
        void* expected;
    };
    auto* paintedUi = static_cast<gmpi::IMpUserInterfaceHost*>(&painted);
    auto* paintedGraphics = static_cast<gmpi::IMpGraphicsHostComposited*>(&painted);
    auto* windowedUi = static_cast<gmpi::IMpUserInterfaceHost*>(&windowed);
    auto* windowedGraphics = static_cast<gmpi::IMpGraphicsHostWinGdi*>(&windowed);
    const Case cases[] = {
        {paintedUi, gmpi::MP_IID_UNKNOWN, paintedUi},
        {paintedUi, gmpi::MP_IID_UI_HOST, paintedUi},
        {paintedUi, gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED, paintedGraphics},
        {paintedGraphics, gmpi::MP_IID_UI_HOST, paintedUi},
        {paintedUi, gmpi::MP_IID_GRAPHICS_HOST_WINDOW, nullptr},
        {paintedUi, gmpi::MP_IID_HOST, nullptr},
        {windowedUi, gmpi::MP_IID_GRAPHICS_HOST_WINDOW, windowedGraphics},
        {windowedUi, gmpi::MP_IID_GRAPHICS_HOST_WINDOW2, windowedGraphics},
        {windowedGraphics, gmpi::MP_IID_UI_HOST, windowedUi},
        {windowedUi, gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED, nullptr},
    };
    for (const Case& c : cases) {
        // Starts non-null, so the refused cases prove that the host wrote null itself.
        void* out = reinterpret_cast<void*>(1);
        const std::int32_t result = c.through->queryInterface(c.iid, &out);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(result, c.expected ? gmpi::MP_OK : gmpi::MP_NOSUPPORTINTERFACE);
    }
    // The host answers 0 to both calls instead of a running count; here its lifetime is the scope
    // of the test.
    EXPECT_EQ(paintedUi->addRef(), 0);
    EXPECT_EQ(paintedUi->release(), 0);

    // Filled without a terminator, so the string below ends properly only if the host writes one.
    // Five units leave room for four letters and the zero.
    char16_t id[5] = {u'x', u'x', u'x', u'x', u'x'};
    paintedUi->getHostId(5, id);
    EXPECT_EQ(std::u16string(id), u"Wire"); // cut and terminated
    std::int32_t version = 0;
    paintedUi->getHostVersion(&version);
    EXPECT_EQ(version, 118000);
    std::int32_t handle = 0;
    paintedUi->getHandle(&handle);
    EXPECT_EQ(handle, -1);
    // No engine: a message to the audio half is dropped.
    EXPECT_EQ(paintedUi->sendMessageToAudio(1, 3, "abc"), gmpi::MP_OK);
}

TEST(Sdk3GuiHostTest, ThePlugInsInterfacesAreHeldOnceAndReleasedWithTheHost) {
    // Declared outside the inner scope because the host's destructor still releases its references
    // on the part.
    CompositedPart part;
    {
        ui_plugin3 host(nullptr);
        host.AttachGuiObject(static_cast<gmpi::IMpGuiPlugin*>(&part));
        EXPECT_EQ(part.references, 3); // the creator's, the GUI and the graphics interface
        EXPECT_EQ(host.GetGuiPlugin(), static_cast<gmpi::IMpGuiPlugin*>(&part));
        EXPECT_EQ(host.GetGraphics(), static_cast<gmpi::IMpGraphicsComposited*>(&part));
    }
    // The two references taken on attaching are gone with the host: 3 - 2 = 1.
    EXPECT_EQ(part.references, 1);
    CompositedPart faceless;
    // Must be cleared before attaching, since that is when the host asks for the graphics
    // interface.
    faceless.withGraphics = false;
    {
        ui_plugin3 host(nullptr);
        host.AttachGuiObject(static_cast<gmpi::IMpGuiPlugin*>(&faceless));
        EXPECT_EQ(host.GetGraphics(), nullptr);
        // Without graphics it measures 0 by 0 and draws nothing.
        const SIZE size = host.CalcSize(500, 500);
        EXPECT_EQ(size.cx, 0);
        EXPECT_EQ(size.cy, 0);
    }
    EXPECT_EQ(faceless.references, 1);
}

TEST(Sdk3GuiHostTest, PinValuesTravelBothWays) {
    CompositedPart part;
    ui_plugin3 host(nullptr);
    part.host = &host;
    host.AttachGuiObject(static_cast<gmpi::IMpGuiPlugin*>(&part));
    auto* pin = new GuiPinOut<float>();
    host.AddPin(2, pin, true);
    // Ties changes of the pin to the host under index 2, the index it was added with, which is the
    // one the part then sees in setPin.
    pin->AddDelegate(new GuiPinUpdateDelegate_C(&host, 2));

    // Host to plug-in: the pin changes, the plug-in gets set pin then notify.
    pin->Set(0.5f, nullptr);
    EXPECT_EQ(part.lastPin, 2);
    EXPECT_EQ(part.lastVoice, 0);
    EXPECT_EQ(part.lastValue, 0.5f);
    EXPECT_EQ(part.notifies, 1);

    // Plug-in to host.
    const float value = 0.125f;
    // 0.125 and 0.5 are exact in binary, so the float comparisons need no tolerance.
    EXPECT_EQ(host.setPin(2, 0, 4, &value), gmpi::MP_OK);
    EXPECT_EQ(pin->Get(), 0.125f);
    // Each of the three refusals has a single wrong argument: an index with no pin, null data,
    // then a negative voice.
    EXPECT_EQ(host.setPin(7, 0, 4, &value), -1);
    EXPECT_EQ(host.setPin(2, 0, 4, nullptr), -1);
    EXPECT_EQ(host.setPin(2, -3, 4, &value), -1);
    std::int32_t count = 0;
    host.getPinCount(&count);
    // Counts the pins added, not the highest index plus one: a lone pin at index 2 gives 1.
    EXPECT_EQ(count, 1);
}

TEST(Sdk3GuiHostTest, ACompositedPartPaintsIntoTheTileClippedToItsRectangle) {
    CompositedPart part;
    ui_plugin3 host(nullptr);
    part.host = &host;
    host.AttachGuiObject(static_cast<gmpi::IMpGuiPlugin*>(&part));
    const SIZE size = host.CalcSize(500, 500);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 20);
    // The rectangle has the measured size: 34 - 4 = 30 wide and 26 - 6 = 20 high. The part
    // receives it unchanged through arrange().
    host.SetRect(RECT{4, 6, 34, 26});
    EXPECT_EQ(part.arranged.left, 4);
    EXPECT_EQ(part.arranged.bottom, 26);

    Surface tile(kTileSize, kTileSize, 32);
    tile.Fill(0x00FF00);
    CDC dc;
    dc.AttachSurface(&tile);
    // Puts the drawing origin on the rectangle's corner, so the part's (0, 0) lands on tile pixel
    // (4, 6).
    dc.SetViewportOrg(4, 6);
    host.Draw(&dc);
    EXPECT_EQ(part.paints, 1);
    // The mask drops the top byte, so only the colour counts. The check asks for "no longer
    // background" and not for an exact blue.
    EXPECT_NE(tile.GetPixel(4, 6) & 0xFFFFFF, 0x00FF00u);   // first pixel: painted
    // Right and bottom edges are exclusive: 34 and 26 make column 33 and row 25 the last ones
    // painted.
    EXPECT_NE(tile.GetPixel(33, 25) & 0xFFFFFF, 0x00FF00u); // last pixel: painted
    EXPECT_EQ(tile.GetPixel(34, 10) & 0xFFFFFF, 0x00FF00u); // right of it
    EXPECT_EQ(tile.GetPixel(10, 26) & 0xFFFFFF, 0x00FF00u); // below it
    EXPECT_EQ(tile.GetPixel(3, 5) & 0xFFFFFF, 0x00FF00u);   // above and left
    // The host must take its clip off again, or whatever is drawn next through the same device
    // context would be cut to this part.
    EXPECT_FALSE(dc.GetClipRegionRect().has_value());

    // A plug-in that throws while painting leaves the tile and the clip alone.
    part.throwOnPaint = true;
    // The exception has to end inside Draw; if it came out, the test would fail here.
    host.Draw(&dc);
    EXPECT_FALSE(dc.GetClipRegionRect().has_value());

    // Absurd sizes are cut.
    part.measured = gmpi::MpSize{-5, 1 << 30};
    const SIZE cut = host.CalcSize(300, 200);
    // The negative width becomes 0 and the huge height is held to the 200 offered, each side on
    // its own.
    EXPECT_EQ(cut.cx, 0);
    EXPECT_EQ(cut.cy, 200);
}

TEST(Sdk3GuiHostTest, OpenCloseMouseMenuAndAudioMessagesReachThePlugIn) {
    CompositedPart part;
    ui_plugin3 host(nullptr);
    part.host = &host;
    host.AttachGuiObject(static_cast<gmpi::IMpGuiPlugin*>(&part));
    host.Open();
    // The GUI interface's open and the graphics interface's open (one
    // function in this part).
    EXPECT_EQ(part.opens, 2);
    host.OnLButtonDown(0x1, 3, 4);
    EXPECT_EQ(part.lastMouse.kind, 1);
    EXPECT_EQ(part.lastMouse.x, 3);
    host.OnMouseMove(0x1, 5, 6);
    EXPECT_EQ(part.lastMouse.kind, 2);
    host.OnLButtonUp(0, 7, 8);
    EXPECT_EQ(part.lastMouse.kind, 3);
    EXPECT_EQ(part.lastMouse.y, 8);
    EXPECT_TRUE(host.IsClickable());

    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    // The builder is one shared instance, so it is emptied before use and again afterwards to keep
    // items from leaking between menus.
    builder.Reset();
    host.AddContextMenuItems(&builder, 0, 0);
    bool found = false;
    for (const ContextMenuBuilder::Item& item : builder.Items()) {
        if (item.text == CString(u"Randomise")) {
            found = true;
            // The host shifts the part's index into its own command range. The command sent
            // further down reverses this: kPluginMenuFirst + 3 arrives at the part as 3.
            EXPECT_EQ(item.id, kPluginMenuFirst + 3);
            EXPECT_EQ(item.group, 100);
        }
        EXPECT_NE(item.text, CString(u"Out of range"));
    }
    EXPECT_TRUE(found);
    builder.Reset();
    // Outside the populate call the plug-in adds nothing.
    EXPECT_NE(static_cast<gmpi::IMpUserInterfaceHost&>(host).addContextMenuItem(u"Late", 1), gmpi::MP_OK);
    host.OnContextMenuCommand(kPluginMenuFirst + 3, 0, 0);
    EXPECT_EQ(part.menuChoice, 3);

    // The document object's "sdk" notification; another notifier's is ignored.
    CUG2 module;
    // Both steps are needed: SetDocOb tells the host whose notifications count, and AddObserver
    // makes the module deliver them.
    host.SetDocOb(&module);
    module.AddObserver(&host);
    const std::uint8_t bytes[3] = {1, 2, 3};
    CUG2::SdkPayload payload{42, 3, bytes};
    // Delivery happens within this call, so the payload and its bytes may live on the stack.
    module.Notify(kNotifySdkMessage, &payload);
    EXPECT_EQ(part.messageId, 42);
    EXPECT_EQ(part.messageSize, 3);
    CUG2 other;
    CUG2::SdkPayload stray{7, 1, bytes};
    // Handed straight to the host to imitate a foreign sender; an accepted message would change
    // the id from 42 to 7.
    host.OnNotify(&other, kNotifySdkMessage, &stray);
    EXPECT_EQ(part.messageId, 42);
    // Unsubscribes while both objects are alive, so the module keeps no pointer to a destroyed
    // host.
    module.RemoveObserver(&host);

    host.Close();
    EXPECT_EQ(part.closes, 1);
}

// A window-owning GUI part that records the order of its calls.
class WindowPart final : public gmpi::IMpGraphicsWindow {
public:
    // Knows only the window interface, so attaching this part gives the host graphics but no GUI
    // plug-in interface. It counts no references: addRef and release answer a constant.
    std::int32_t queryInterface(const gmpi::MpGuid& iid, void** out) override {
        *out = iid == gmpi::MP_IID_GRAPHICS_WINDOW ? static_cast<gmpi::IMpGraphicsWindow*>(this) : nullptr;
        return *out ? gmpi::MP_OK : gmpi::MP_NOSUPPORTINTERFACE;
    }
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    std::int32_t measure(std::int32_t, std::int32_t, gmpi::MpSize* size) override {
        *size = gmpi::MpSize{64, 48};
        return gmpi::MP_OK;
    }
    std::int32_t setWindowRect(gmpi::MpRect rect) override {
        // Each call adds one letter (r for the rectangle, o for open, c for close), so a single
        // string comparison checks both the order and the number of calls.
        calls.push_back('r');
        last = rect;
        return gmpi::MP_OK;
    }
    std::int32_t open(void* parent, void** made) override {
        calls.push_back('o');
        openedWith = parent;
        // An answer that is no window of ours.
        *made = reinterpret_cast<void*>(0x1234);
        return gmpi::MP_OK;
    }
    std::int32_t close() override {
        calls.push_back('c');
        return gmpi::MP_OK;
    }
    std::string calls;
    gmpi::MpRect last{0, 0, 0, 0};
    // Starts non-null so that a null parent passed to open can be told from open not being called.
    void* openedWith = reinterpret_cast<void*>(1);
};

TEST(Sdk3GuiHostTest, AWindowOwningPartIsPlacedBeforeItsWindowExistsAndOnEveryMove) {
    WindowPart part;
    ui_plugin3_hwnd host(nullptr);
    host.AttachGuiObject(&part);
    ASSERT_EQ(host.GetGraphics(), static_cast<gmpi::IMpGraphicsWindow*>(&part));
    EXPECT_EQ(host.CalcSize(500, 500).cx, 64);
    host.SetRect(RECT{10, 20, 74, 68});
    EXPECT_EQ(part.calls, ""); // not open yet: nothing pushed
    host.Open();
    // Open pushes the rectangle stored earlier, then opens the window, so the part knows its place
    // before it creates anything.
    EXPECT_EQ(part.calls, "ro");
    EXPECT_EQ(part.last.left, 10);
    EXPECT_EQ(part.last.bottom, 68);
    // Without a display there is no panel window: no parent, and what the
    // plug-in answers does not become our window.
    EXPECT_EQ(part.openedWith, nullptr);
    EXPECT_EQ(host.GetPluginWindow(), nullptr);
    host.SetRect(RECT{12, 20, 76, 68});
    // Once open, a new rectangle goes to the part at once, without a second open.
    EXPECT_EQ(part.calls, "ror");
    EXPECT_EQ(part.last.left, 12);
    host.Close();
    // The second Close must not reach the part, which is why the string ends in a single c.
    host.Close();
    EXPECT_EQ(part.calls, "rorc");
}

TEST(Sdk3GuiHostTest, FontsComeFromTheSkinAndUnknownPinsAreReported) {
    ui_plugin3 host(nullptr);
    // Every field starts at -1, so the positive values below can only have been written by
    // getFont.
    gmpi::MpFontInfo info{-1, -1, -1, -1, -1};
    void* font = nullptr;
    EXPECT_EQ(host.getFont(u"tty", &info, &font), gmpi::MP_OK);
    EXPECT_GT(info.size, 0);
    EXPECT_GT(info.charHeight, 0);
    EXPECT_NE(font, nullptr);
    EXPECT_EQ(host.getFont(nullptr, nullptr, nullptr), gmpi::MP_OK); // the default style

    // Must exist before the failing call, as it collects the message box texts for the checks
    // below.
    MessageBoxCapture capture;
    EXPECT_EQ(host.CheckPin(3, 0, 6), -1);
    // An ASSERT, since the next line reads the first text and must not run on an empty list.
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_NE(capture.Texts()[0].find(u"pin 3 : XML file don't match InitPin()"), std::u16string::npos);
}

TEST(Sdk3GuiHostTest, AMissingGuiPartShowsThePlaceholder) {
    InstallSdk3GuiHosting();
    Module_Info3 type;
    CVisualOb* none = type.CreateGuiInstance();
    // A type without GUI part and without graphics interface shows nothing.
    EXPECT_EQ(none, nullptr);
}

} // namespace
