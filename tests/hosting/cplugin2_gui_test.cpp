// The older-SDK GUI host: the GUI host callback's opcodes, the owner-drawn
// panel object with its painting, clipping and mouse calls, idle calls and
// change notices, driven through a GUI record whose dispatcher the test
// writes (a plug-in's GUI part as the library would give it).
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/cgroup.h"
#include "gui_bindings/gui_binding_ops.h"
#include "hosting/cplugin2.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/surface.h"

namespace {

struct GuiCall {
    std::int32_t opcode;
    std::intptr_t index;
    std::intptr_t value;
    std::int32_t width; // ptr {width, height} of paint and mouse calls
    std::int32_t height;
    std::uint32_t optBits;
};

std::vector<GuiCall> g_calls;
std::intptr_t g_idleAnswer = 1;
bool g_throw = false;
void* g_panelBlockObject = nullptr;

std::intptr_t TestGuiDispatcher(void*, std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                float opt) {
    GuiCall call{opcode, index, value, 0, 0, std::bit_cast<std::uint32_t>(opt)};
    if ((opcode >= SDK2_GUI_PAINT && opcode <= SDK2_GUI_MOUSE_MOVE) && ptr) {
        call.width = static_cast<const std::int32_t*>(ptr)[0];
        call.height = static_cast<const std::int32_t*>(ptr)[1];
    }
    if ((opcode == SDK2_GUI_PANEL_OPENED || opcode == SDK2_GUI_PANEL_CLOSING) && ptr)
        g_panelBlockObject = static_cast<void**>(ptr)[2];
    g_calls.push_back(call);
    if (g_throw)
        throw std::runtime_error("plug-in failure");
    if (opcode == SDK2_GUI_PAINT) {
        // A plug-in that paints far outside its rectangle.
        auto* dc = reinterpret_cast<CDC*>(index);
        dc->FillSolidRect(-20, -20, 200, 200, RGB(255, 0, 0));
    }
    if (opcode == SDK2_GUI_IDLE)
        return g_idleAnswer;
    return 0;
}

class Sdk2GuiHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallGuiBindings();
        g_calls.clear();
        g_idleAnswer = 1;
        g_throw = false;
        g_panelBlockObject = nullptr;
        record_ = Sdk2GuiRecord{kSdk2GuiMagic, 0, &TestGuiDispatcher, static_cast<CUG*>(&module_)};
        module_.SetGuiRecord(&record_);
    }
    void TearDown() override { module_.SetGuiRecord(nullptr); }

    std::intptr_t Host(std::int32_t opcode, std::intptr_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return CPlugin2::GuiHostCallbackEntry(&record_, opcode, index, value, ptr, opt);
    }
    int Count(std::int32_t opcode) const {
        int n = 0;
        for (const GuiCall& c : g_calls)
            n += c.opcode == opcode ? 1 : 0;
        return n;
    }
    const GuiCall* Last(std::int32_t opcode) const {
        for (auto it = g_calls.rbegin(); it != g_calls.rend(); ++it)
            if (it->opcode == opcode)
                return &*it;
        return nullptr;
    }
    // The panel controls the module makes in `frame`: its panel object, or
    // null when it made none.
    CVisualOb* CreatePanel(CGroup& frame) {
        module_.CreatePanelControls(&frame, nullptr);
        it_visual_ob* children = frame.CreateChildIterator();
        children->First();
        CVisualOb* panel = children->IsDone() ? nullptr : children->CurrentItem();
        delete children;
        return panel;
    }
    // Directions are the GUI part's: its input "Level" (code 0, float) is
    // the module's output plug 0 with a variable; its output "Mode" (code 1,
    // enum) the module's input plug 1 with a control bound to nothing.
    void AddTwoPins() {
        Host(8, 6, 0, const_cast<char*>("Level"));
        Host(8, 0, 1, const_cast<char*>("Mode"));
    }

    CPlugin2 module_;
    Sdk2GuiRecord record_{};
};

TEST_F(Sdk2GuiHostTest, FixedAnswersAndUnknownOpcodes) {
    EXPECT_EQ(Host(25), 2);
    EXPECT_EQ(Host(1), module_.GetHandle());
    for (std::int32_t opcode : {9, 33, 99, -1})
        EXPECT_EQ(Host(opcode, 1, 1), 0) << opcode;
    Host(11, 5);
    EXPECT_TRUE(module_.GetFlagByte());
    Host(11, 0);
    EXPECT_FALSE(module_.GetFlagByte());
    Host(13, 3);
    EXPECT_EQ(module_.GetGuiFlags(), 3);
    Host(4, 0);
    EXPECT_EQ(module_.GetGuiFlags(), 2);
    Host(4, 7);
    EXPECT_EQ(module_.GetGuiFlags(), 3);
    // A record that is not the module's answers nothing.
    Sdk2GuiRecord stranger{kSdk2GuiMagic, 0, &TestGuiDispatcher, static_cast<CUG*>(&module_)};
    EXPECT_EQ(CPlugin2::GuiHostCallbackEntry(&stranger, 25, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(CPlugin2::GuiHostCallbackEntry(nullptr, 25, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(Sdk2GuiHostTest, DynamicPinsAreAddedReadWrittenAndDeleted) {
    AddTwoPins();
    ASSERT_EQ(Host(5), 2);
    IPlug* level = module_.GetPlug(0);
    IPlug* mode = module_.GetPlug(1);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(level->GetName(), CString(u"Level"));
    EXPECT_EQ(level->GetDirection(), 1);
    EXPECT_EQ(mode->GetDirection(), 0);
    EXPECT_TRUE(level->IsGuiPin());
    EXPECT_TRUE(mode->IsGuiPin());

    // Index outside the plug vector: 1, nothing written.
    std::int32_t out = 0x5A5A5A5A;
    EXPECT_EQ(Host(14, -1, 0, &out), 1);
    EXPECT_EQ(Host(14, 2, 0, &out), 1);
    EXPECT_EQ(out, 0x5A5A5A5A);

    // The output pin's variable takes values by number and by text.
    EXPECT_EQ(Host(15, 0, 0, nullptr, 0.5f), 0);
    float value = -1.0f;
    EXPECT_EQ(Host(14, 0, 0, &value), 0);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(Host(6, 0, 0, const_cast<char*>("0.25")), 0);
    Host(14, 0, 0, &value);
    EXPECT_EQ(value, 0.25f);
    const char* text = reinterpret_cast<const char*>(Host(7, 0));
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(std::strtod(text, nullptr), 0.25);
    EXPECT_EQ(Host(7, 9), 0);

    // The input pin's control is bound to nothing: setting it changes nothing
    // and reading it writes nothing.
    std::int16_t choice = 77;
    Host(6, 1, 0, const_cast<char*>("5"));
    Host(15, 1, 3);
    Host(16, 1, 0, const_cast<char*>("a,b,c"));
    EXPECT_EQ(Host(14, 1, 0, &choice), 0);
    EXPECT_EQ(choice, 77);

    // The effective enum list: size 0 answers the length plus one.
    const std::intptr_t needed = Host(17, 1, 0, nullptr);
    EXPECT_GE(needed, 1);
    std::vector<char16_t> list(static_cast<std::size_t>(needed), u'x');
    EXPECT_EQ(Host(17, 1, needed, list.data()), 0);
    EXPECT_EQ(list.back(), u'\0');

    // No wires: no enabled connection.
    EXPECT_EQ(Host(32, 0), 0);
    EXPECT_EQ(Host(32, 42), 0);

    EXPECT_EQ(Host(26, 0), 0);
    EXPECT_EQ(Host(5), 1);
    EXPECT_EQ(module_.GetPlug(0)->GetName(), CString(u"Mode"));
    EXPECT_EQ(Host(26, 5), 0);
    EXPECT_EQ(Host(5), 1);
}

TEST_F(Sdk2GuiHostTest, AChangedOutputVariableTellsThePlugInItsPlugIndex) {
    AddTwoPins();
    g_calls.clear();
    Host(15, 0, 0, nullptr, 0.75f);
    const GuiCall* changed = Last(SDK2_GUI_PIN_CHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->index, 0);
    // The same value again is no change, by number or by text.
    g_calls.clear();
    Host(15, 0, 0, nullptr, 0.75f);
    Host(6, 0, 0, const_cast<char*>("0.75"));
    EXPECT_EQ(Count(SDK2_GUI_PIN_CHANGED), 0);
    Host(6, 0, 0, const_cast<char*>("0.5"));
    EXPECT_EQ(Count(SDK2_GUI_PIN_CHANGED), 1);
}

TEST_F(Sdk2GuiHostTest, NoPanelObjectUntilThePlugInGivesAWidth) {
    CGroup frame;
    EXPECT_EQ(CreatePanel(frame), nullptr);
    EXPECT_EQ(frame.GetChildrenExtent().cx, 0);

    Host(3, 40, 30);
    Host(4, 1);
    CVisualOb* panel = CreatePanel(frame);
    ASSERT_NE(panel, nullptr);
    const SIZE size = panel->CalcSize(1000, 1000);
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 30);
    EXPECT_TRUE(frame.HasFlags(0x22));
    frame.DeleteOwnedChildren();
}

TEST_F(Sdk2GuiHostTest, PaintingIsClippedToTheObjectAndTheClipIsRestored) {
    Host(3, 10, 8);
    CGroup frame;
    CVisualOb* panel = CreatePanel(frame);
    ASSERT_NE(panel, nullptr);
    panel->SetRect(RECT{0, 0, 10, 8});

    for (bool clipped : {false, true}) {
        g_calls.clear();
        Surface surface(30, 30, 32);
        surface.Fill(0x123456);
        CDC dc;
        dc.AttachSurface(&surface);
        dc.SetViewportOrg(5, 5);
        if (clipped)
            dc.IntersectClipRect(-5, -5, 25, 25);
        const auto before = dc.GetClipRegionRect();
        module_.Paint(panel, &dc);
        const GuiCall* paint = Last(SDK2_GUI_PAINT);
        ASSERT_NE(paint, nullptr);
        EXPECT_EQ(paint->width, 10);
        EXPECT_EQ(paint->height, 8);
        EXPECT_NE(surface.GetPixel(5, 5) & 0xFFFFFF, 0x123456u);   // inside: painted
        EXPECT_NE(surface.GetPixel(14, 12) & 0xFFFFFF, 0x123456u); // last pixel inside
        EXPECT_EQ(surface.GetPixel(15, 5) & 0xFFFFFF, 0x123456u);  // right of it: untouched
        EXPECT_EQ(surface.GetPixel(5, 13) & 0xFFFFFF, 0x123456u);  // below it
        EXPECT_EQ(surface.GetPixel(0, 0) & 0xFFFFFF, 0x123456u);   // above and left
        EXPECT_EQ(dc.GetClipRegionRect().has_value(), before.has_value()) << clipped;
        if (before && dc.GetClipRegionRect()) {
            EXPECT_TRUE(CRect(*before) == CRect(*dc.GetClipRegionRect()));
        }
    }
    frame.DeleteOwnedChildren();
}

TEST_F(Sdk2GuiHostTest, MouseCallsCarryPointSizeAndFlagsAndCaptureFollowsTheOpenPanel) {
    Host(3, 20, 10);
    CGroup frame;
    CVisualOb* panel = CreatePanel(frame);
    ASSERT_NE(panel, nullptr);
    panel->SetRect(RECT{0, 0, 20, 10});

    module_.OnLButtonDown(panel, 0x9, 3, 4);
    module_.OnMouseMove(panel, 0x1, 5, 6);
    module_.OnLButtonUp(panel, 0x0, 7, 8);
    struct Case {
        std::int32_t opcode;
        std::intptr_t x, y;
        std::uint32_t flags;
    };
    for (const Case& c : {Case{SDK2_GUI_LBUTTON_DOWN, 3, 4, 0x9}, Case{SDK2_GUI_MOUSE_MOVE, 5, 6, 0x1},
                          Case{SDK2_GUI_LBUTTON_UP, 7, 8, 0x0}}) {
        const GuiCall* call = Last(c.opcode);
        ASSERT_NE(call, nullptr) << c.opcode;
        EXPECT_EQ(call->index, c.x);
        EXPECT_EQ(call->value, c.y);
        EXPECT_EQ(call->width, 20);
        EXPECT_EQ(call->height, 10);
        EXPECT_EQ(call->optBits, c.flags);
    }

    // Before the panel object opened, the plug-in's handle is not known.
    void* block[3] = {nullptr, nullptr, panel};
    EXPECT_EQ(Host(20, 0, 0, block), 0);
    Host(18, 0, 0, block);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr);

    module_.OnVisualOpened(panel);
    EXPECT_EQ(g_panelBlockObject, panel);
    EXPECT_EQ(Host(27, reinterpret_cast<std::intptr_t>(panel)), reinterpret_cast<std::intptr_t>(&frame));
    Host(18, 0, 0, block);
    EXPECT_EQ(Host(20, 0, 0, block), 1);
    Host(19, 0, 0, block);
    EXPECT_EQ(Host(20, 0, 0, block), 0);
    std::int32_t point[2] = {2, 3};
    panel->SetRect(RECT{4, 6, 24, 16});
    EXPECT_EQ(Host(28, reinterpret_cast<std::intptr_t>(panel), reinterpret_cast<std::intptr_t>(&frame), point), 0);
    EXPECT_EQ(point[0], 6);
    EXPECT_EQ(point[1], 9);
    // A stranger object as the target: left alone.
    CGroup stranger;
    Host(28, reinterpret_cast<std::intptr_t>(panel), reinterpret_cast<std::intptr_t>(&stranger), point);
    EXPECT_EQ(point[0], 6);
    module_.OnVisualClosed(panel);
    EXPECT_EQ(Count(SDK2_GUI_PANEL_CLOSING), 1);
    EXPECT_EQ(Host(27, reinterpret_cast<std::intptr_t>(panel)), 0);
    frame.DeleteOwnedChildren();
}

TEST_F(Sdk2GuiHostTest, PanelObjectServicesAnswerOnlyForTheOpenPanelObject) {
    Host(3, 20, 10);
    CGroup frame;
    CVisualOb* panel = CreatePanel(frame);
    ASSERT_NE(panel, nullptr);
    const auto handle = reinterpret_cast<std::intptr_t>(panel);
    std::int32_t font[5] = {-7, -7, -7, -7, -7};

    // Not yet open: unknown to the plug-in.
    EXPECT_EQ(Host(10, handle, reinterpret_cast<std::intptr_t>("tty"), font), 0);
    EXPECT_EQ(font[0], -7);

    module_.OnVisualOpened(panel);
    // A font style of the skin (the default skin off a view), with its size,
    // colours, flags and character height.
    EXPECT_NE(Host(10, handle, reinterpret_cast<std::intptr_t>("tty"), font), 0);
    EXPECT_GT(font[0], 0);
    EXPECT_GT(font[4], 0);
    EXPECT_EQ(Host(10, handle, reinterpret_cast<std::intptr_t>("tty"), nullptr), 0);
    // A painted object owns no window.
    EXPECT_EQ(Host(12, handle), 0);
    // Screen coordinates of a window-less tree: the point as it is.
    std::int32_t point[2] = {3, 4};
    panel->SetRect(RECT{10, 20, 30, 30});
    EXPECT_EQ(Host(29, handle, 0, point), 0);
    EXPECT_EQ(point[0], 13);
    EXPECT_EQ(point[1], 24);
    std::int32_t rect[4] = {0, 0, 5, 5};
    EXPECT_EQ(Host(30, handle, 0, rect), 0);
    EXPECT_EQ(Host(30, handle, 0, nullptr), 0);
    // Strangers and nulls are refused without harm.
    CGroup stranger;
    for (std::int32_t opcode : {10, 12, 27, 29, 30})
        EXPECT_EQ(Host(opcode, reinterpret_cast<std::intptr_t>(&stranger), 0, point), 0) << opcode;
    // No document: status 0; no type: no library path; a path to resolve
    // stays as it is without a document to resolve it.
    EXPECT_EQ(Host(31), 0);
    char16_t path[16] = u"name.wav";
    EXPECT_EQ(Host(23, 0, 16, path), 0);
    EXPECT_EQ(std::u16string(path), u"name.wav");
    EXPECT_EQ(Host(24, 0, 16, path), 0);
    EXPECT_EQ(std::u16string(path), u"name.wav");
    EXPECT_EQ(Host(24, 0, -1, path), 0);
    // Opcode 0 asks for a redraw; with no engine an audio-host call answers 0.
    EXPECT_EQ(Host(0), 0);
    Sdk2AudioHostCall call{1, 0, 0, nullptr, 0.0f};
    EXPECT_EQ(Host(21, 0, 0, &call), 0);
    module_.OnVisualClosed(panel);
    frame.DeleteOwnedChildren();
}

TEST_F(Sdk2GuiHostTest, IdleCallsRunWhileRequestedAndAThrowingPlugInIsContained) {
    EXPECT_FALSE(module_.OnIdle());
    EXPECT_EQ(Count(SDK2_GUI_IDLE), 0);
    Host(22, 1);
    EXPECT_TRUE(module_.IsIdleRequested());
    EXPECT_TRUE(module_.OnIdle());
    g_idleAnswer = 0;
    EXPECT_FALSE(module_.OnIdle());
    EXPECT_EQ(Count(SDK2_GUI_IDLE), 2);
    Host(22, 1);
    g_throw = true;
    EXPECT_FALSE(module_.OnIdle());
    EXPECT_EQ(Host(22, 0), 0);
    EXPECT_FALSE(module_.IsIdleRequested());
}

TEST_F(Sdk2GuiHostTest, AWireRemovedFromAPlugGivesItsIndex) {
    AddTwoPins();
    g_calls.clear();
    module_.OnWireDisconnected(module_.GetPlug(1));
    const GuiCall* removed = Last(SDK2_GUI_WIRE_REMOVED);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->index, 1);
}

} // namespace
