// The hosted plug-in's panel side: the program bar ("LOAD ERROR" without a
// plug-in), its presses and context menu, the plug-in panel with its program
// selector, the load error shown on the project's panel, and the editor
// window, which without a display stays closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "gui/cgroup.h"
#include "gui/context_menu.h"
#include "gui/control_group.h"
#include "gui/scroll_decorator.h"
#include "controls/cmybmpctrl3.h"
#include "controls/cmybutton.h"
#include "gui_bindings/gui_patch_automator.h"
#include "gui_bindings/cpatchseldecorator.h"
#include "gui_bindings/ui_converters.h"
#include "controls/ui_sub_controls.h"
#include "controls/visual_builder.h"
#include "hosting/vst_plugin_panel.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/surface.h"
#include "platform/win/message_box.h"
#include "tests/hosting/vst_test_support.h"

using namespace vst_test;

namespace {

int CountPixels(Surface& surface, bool (*match)(std::uint32_t)) {
    int n = 0;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            n += match(surface.GetPixel(x, y) & 0xFFFFFF) ? 1 : 0;
    return n;
}

bool IsRedText(std::uint32_t p) {
    const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 180 && g < 140 && b < 100 && r > g + 60;
}

bool IsDark(std::uint32_t p) { return ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128; }

// The n-th child of a visual.
CVisualOb* ChildAt(CVisualOb* parent, int n) {
    it_visual_ob* it = parent->CreateChildIterator();
    CVisualOb* found = nullptr;
    int i = 0;
    for (it->First(); !it->IsDone(); it->Next(), ++i)
        if (i == n)
            found = it->CurrentItem();
    delete it;
    return found;
}

TEST(VstPluginPanel, WithoutAPlugInTheBarSaysLoadErrorInRedAndIgnoresPresses) {
    TestVstModule module;
    Surface surface(128, 50, 32);
    surface.Fill(0xFFFFFF);
    CDC dc;
    dc.AttachSurface(&surface);
    const COLORREF before = dc.GetTextColor();
    module.DrawProgramBar(nullptr, &dc);
    EXPECT_GT(CountPixels(surface, &IsRedText), 10);
    EXPECT_EQ(dc.GetTextColor(), before);
    // The text stands at (0, 20): nothing above it.
    for (int x = 0; x < 128; ++x)
        EXPECT_EQ(surface.GetPixel(x, 5) & 0xFFFFFF, 0xFFFFFFu) << x;

    int menus = 0;
    PopupMenuHook old = SetPopupMenuHook([&](HMENU, UINT, POINT, HWND) -> UINT {
        ++menus;
        return 0;
    });
    module.OnLButtonDown(nullptr, 0, 122, 4);
    EXPECT_EQ(menus, 0);
    SetPopupMenuHook(old);

    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    builder.Reset();
    module.AddContextMenuItems(nullptr, &builder, 0, 0);
    EXPECT_TRUE(builder.Items().empty());
    builder.Reset();
}

TEST(VstPluginPanel, TheProgramBarShowsTheProgramEditAreaAndMenuTriangle) {
    auto module = LoadedModule(WB_VST_PLAIN_FIXTURE, "panel_bar.dll");
    ASSERT_TRUE(module->Host().IsLoaded());
    module->SetCurrentProgram(1);
    Surface surface(128, 50, 32);
    surface.Fill(0xFFFFFF);
    CDC dc;
    dc.AttachSurface(&surface);
    module->DrawProgramBar(nullptr, &dc);
    const RECT edit = module->GetEditRect();
    EXPECT_EQ(edit.right, 126);
    EXPECT_EQ(edit.top, 20);
    EXPECT_GT(edit.right - edit.left, 5);
    EXPECT_GT(edit.bottom - edit.top, 5);
    EXPECT_EQ(CountPixels(surface, &IsRedText), 0);
    EXPECT_GT(CountPixels(surface, &IsDark), 20); // "  2 Two" and "EDIT" in the style's colour
    // The triangle: filled in 0x009B00 inside, outlined in 0x00FF00.
    EXPECT_EQ(surface.GetPixel(122, 3) & 0xFFFFFF, 0x009B00u);
    EXPECT_EQ(surface.GetPixel(118, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(surface.GetPixel(122, 10) & 0xFFFFFF, 0xFFFFFFu);

    // A press on the triangle opens the program menu; elsewhere nothing.
    int menus = 0;
    PopupMenuHook old = SetPopupMenuHook([&](HMENU, UINT, POINT, HWND) -> UINT {
        ++menus;
        return 0;
    });
    module->OnLButtonDown(nullptr, 0, 60, 40);
    EXPECT_EQ(menus, 0);
    CGroup holder;
    module->OnLButtonDown(&holder, 0, 122, 4);
    EXPECT_EQ(menus, 1);
    SetPopupMenuHook(old);

    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    builder.Reset();
    module->AddContextMenuItems(&holder, &builder, 0, 0);
    struct Entry {
        intptr_t id;
        const char16_t* text;
        int32_t group;
    };
    const Entry expected[] = {{34922, u"Panel Edit...", 99}, {34909, u"Load Bank", 100},
                              {34910, u"Save Bank", 100},    {34911, u"Load Inst", 100},
                              {34912, u"Save Inst", 100},    {34926, u"Automation...", 100}};
    for (const Entry& e : expected) {
        bool found = false;
        for (const ContextMenuBuilder::Item& item : builder.Items())
            if (item.id == e.id && item.text == CString(e.text) && item.group == e.group)
                found = true;
        EXPECT_TRUE(found) << e.id;
    }
    builder.Reset();
}

// A client whose host window is a window of the test.
class TestClient : public CControlClient_vst2 {
public:
    TestClient(VstPluginHost* host, CWnd* window) : CControlClient_vst2(host), window_(window) {}
    CWnd* GetHostWnd() override { return window_; }

private:
    CWnd* window_;
};

TEST(VstPluginPanel, AnEditorThatCannotOpenWithoutADisplayFailsCleanly) {
    auto module = LoadedModule(WB_VST_EDITOR_FIXTURE, "panel_editor.dll");
    ASSERT_TRUE(module->Host().HasEditor());
    FixtureState state(FolderPath("panel_editor.dll"));

    // No host window at all: no child window, no effEditOpen.
    {
        CControlClient_vst2 client(&module->Host());
        const SIZE size = client.CalcSize(1000, 1000);
        EXPECT_EQ(size.cx, 400);
        EXPECT_EQ(size.cy, 300);
        client.Open();
        EXPECT_EQ(client.GetSafeHwnd(), nullptr);
    }
    EXPECT_EQ(state->editorOpens, 0);

    // A host window but no display: the child window exists, the editor has
    // no native window to go into and stays closed.
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 500), nullptr, 0));
    {
        TestClient client(&module->Host(), &top);
        client.SetRect(RECT{0, 0, 400, 300});
        client.Open();
        EXPECT_NE(client.GetSafeHwnd(), nullptr);
        EXPECT_FALSE(module->Host().IsEditorOpen());
        client.Close();
    }
    EXPECT_EQ(state->editorOpens, 0);
    EXPECT_EQ(state->editorCloses, 0);
    top.DestroyWindow();
}

TEST(VstPluginPanel, ThePanelHasTheSelectorAboveTheEditorAndRefusesASecondEditor) {
    auto module = LoadedModule(WB_VST_EDITOR_FIXTURE, "panel_view.dll");
    module->SetCurrentProgram(2);
    CGroup view;
    module->CreateViewContents(&view);
    CVisualOb* decorator = ChildAt(&view, 0);
    ASSERT_NE(decorator, nullptr);
    CVisualOb* stack = ChildAt(decorator, 0);
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->HasFlags(0x81180));
    auto* selector = dynamic_cast<CPatchSelDecorator*>(ChildAt(stack, 0));
    ASSERT_NE(selector, nullptr);
    auto* scroller = dynamic_cast<ScrollDecorator*>(ChildAt(stack, 1));
    ASSERT_NE(scroller, nullptr);
    auto* client = dynamic_cast<CControlClient_vst2*>(ChildAt(scroller, 0));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->CalcSize(1000, 1000).cx, 400);
    // The selector's "Program" pin follows the plug-in's program.
    EXPECT_EQ(selector->programIn.GetValue(), 2);
    view.DeleteOwnedChildren();

    // Views of these kinds get nothing.
    for (int32_t kind : {512, 2048, 0x8000}) {
        struct KindView : CGroup {
            int32_t kind;
            int32_t GetViewType() override { return kind; }
        } kindView;
        kindView.kind = kind;
        module->CreateViewContents(&kindView);
        EXPECT_EQ(ChildAt(&kindView, 0), nullptr) << kind;
    }

    MessageBoxCapture capture;
    module->Host().OpenEditor(nullptr);
    CGroup second;
    module->CreateViewContents(&second);
    EXPECT_EQ(ChildAt(&second, 0), nullptr);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0], u"Can't open VST Panel twice");
    module->Host().CloseEditor();
}

// The cell of the table at (row, column), or null.
CVisualOb* CellAt(CGroup& table, int32_t row, int32_t column) {
    for (const CGroup::group_item& cell : table.Cells())
        if (cell.row == row && cell.column == column)
            return cell.child;
    return nullptr;
}

TEST(VstPluginPanel, APlugInWithoutEditorGetsTheCompactParameterTable) {
    auto module = LoadedModule(WB_VST_PLAIN_FIXTURE, "panel_table.dll");
    ASSERT_TRUE(module->Host().IsLoaded());
    ASSERT_FALSE(module->Host().HasEditor());
    CGroup view;
    module->CreateViewContents(&view);
    CVisualOb* stack = ChildAt(ChildAt(&view, 0), 0);
    ASSERT_NE(stack, nullptr);
    auto* scroller = dynamic_cast<ScrollDecorator*>(ChildAt(stack, 1));
    ASSERT_NE(scroller, nullptr);
    auto* table = dynamic_cast<ControlClient_automation2*>(ChildAt(scroller, 0));
    ASSERT_NE(table, nullptr);
    struct Width {
        int32_t column;
        int32_t width;
    };
    for (const Width& w : {Width{0, 0}, Width{1, 12}, Width{2, 160}, Width{3, 40}, Width{4, 80}, Width{5, 0},
                           Width{6, 0}, Width{7, 100}, Width{8, 0}, Width{9, 0}, Width{10, 0}})
        EXPECT_EQ(table->GetColumnWidthShown(w.column), w.width) << w.column;
    EXPECT_EQ(table->userText.Get(), CString(u"user 1"));
    EXPECT_TRUE(table->HasFlags(0x110));
    // Headings of the shown columns only.
    EXPECT_NE(CellAt(*table, 0, 2), nullptr);
    EXPECT_EQ(CellAt(*table, 0, 0), nullptr);
    // The plug-in's parameters with objects ("Gain", "Mix", the unnamed one;
    // the one named "invalid index" has none) and the five pseudo-parameters.
    EXPECT_EQ(table->GetRowCount(), 8);
    int knobs = 0;
    int floatTexts = 0;
    for (int32_t row = 1; row <= table->GetRowCount(); ++row) {
        if (dynamic_cast<CMyBmpCtrl3*>(CellAt(*table, row, 3)) != nullptr)
            ++knobs;
        if (auto* converter = dynamic_cast<ui_conv_float_text*>(CellAt(*table, row, 10))) {
            ++floatTexts;
            EXPECT_EQ(converter->decimals.GetValue(), 3);
        }
    }
    // A knob per plug-in parameter; the pseudo-parameters are private.
    EXPECT_EQ(knobs, 3);
    // A plug-in parameter's value is its display text: a text cell, no converter.
    EXPECT_EQ(floatTexts, 0);
    int valueTexts = 0;
    for (int32_t row = 1; row <= table->GetRowCount(); ++row)
        valueTexts += dynamic_cast<ui_text_entry3*>(CellAt(*table, row, 4)) != nullptr ? 1 : 0;
    EXPECT_EQ(valueTexts, 3);
    view.DeleteOwnedChildren();
}

// Parameters of any parameter host: text values, some naming a file.
class FileParameter final : public IGuiHostParameter {
public:
    FileParameter(int32_t handle, std::u16string name, std::u16string extension)
        : handle_(handle), name_(std::move(name)), extension_(std::move(extension)) {}
    int32_t Reserved() override { return 0; }
    int32_t IsAutomatable(bool& a) override { return a = true, 0; }
    int32_t IsPolyphonic(bool& p) override { return p = false, 0; }
    int32_t AlwaysReportsToHost(bool& a) override { return a = false, 0; }
    int32_t IsPrivate(bool& p) override { return p = false, 0; }
    int32_t GetHandle(int32_t& h) override { return h = handle_, 0; }
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) override {
        datatype = field == 0 ? 1 : GetParameterFieldDatatype(field);
        return 0;
    }
    int32_t WriteField(int32_t field, int32_t, const void* data, int32_t size) override {
        if (field == 0)
            value_.assign(static_cast<const char16_t*>(data), static_cast<size_t>(size) / 2);
        return 0;
    }
    int32_t GetFieldSize(int32_t field, int32_t, int32_t& size) override {
        size = static_cast<int32_t>(2 * Text(field).size());
        return 0;
    }
    int32_t GetFieldData(int32_t field, int32_t, void*& data) override {
        const std::u16string text = Text(field);
        data = std::malloc(2 * text.size() + 2);
        std::memcpy(data, text.data(), 2 * text.size());
        return 0;
    }

private:
    std::u16string Text(int32_t field) const {
        switch (field) {
        case 0: return value_;
        case 1:
        case 2: return name_;
        case 8: return extension_;
        default: return {};
        }
    }
    int32_t handle_;
    std::u16string name_;
    std::u16string extension_;
    std::u16string value_ = u"take1";
};

class FileParameterHost final : public IGuiHost {
public:
    int32_t AddWatcher(IPluginGui*) override { return 0; }
    int32_t RemoveWatcher(IPluginGui*) override { return 0; }
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& p) override {
        auto it = parameters.find(handle);
        p = it == parameters.end() ? nullptr : &it->second;
        return 0;
    }
    int32_t CreateParameterIterator(int32_t, IGuiHostParameterIterator*& it) override {
        it = new Iterator(this);
        return 0;
    }
    std::map<int32_t, FileParameter> parameters;

private:
    class Iterator final : public IGuiHostParameterIterator {
    public:
        explicit Iterator(FileParameterHost* host) : host_(host), at_(host->parameters.end()) {}
        int32_t First() override { return at_ = host_->parameters.begin(), 0; }
        int32_t Next() override { return ++at_, 0; }
        int32_t IsDone(bool& done) override { return done = at_ == host_->parameters.end(), 0; }
        int32_t CurrentItem(IGuiHostParameter*& p) override { return p = &at_->second, 0; }
        int32_t Release() override {
            delete this;
            return 0;
        }

    private:
        FileParameterHost* host_;
        std::map<int32_t, FileParameter>::iterator at_;
    };
};

// A parameter whose file extension (field 8) is not empty gets a browse
// button for that extension in the "Lo" column, bound to its value, between
// the value cell and the controller menu in tab order; others get none.
TEST(VstPluginPanel, AFileParameterGetsABrowseButton) {
    FileParameterHost host;
    host.parameters.try_emplace(1, 1, u"A sample", u"wav");
    host.parameters.try_emplace(2, 2, u"B title", u"");
    for (bool compact : {false, true}) {
        ControlClient_automation2 table(new GuiPatchAutomator(&host), 0, compact);
        ASSERT_EQ(table.GetRowCount(), 2);
        auto* browse = dynamic_cast<CMyBrowseButton2*>(CellAt(table, 1, 5));
        ASSERT_NE(browse, nullptr) << compact;
        EXPECT_EQ(browse->extension.GetValue(), CString(u"wav"));
        EXPECT_EQ(browse->fileName.GetValue(), CString(u"take1"));
        auto* value = dynamic_cast<ui_text_entry3*>(CellAt(table, 1, 4));
        auto* menu = dynamic_cast<ui_menu_popup*>(CellAt(table, 1, 7));
        ASSERT_NE(value, nullptr);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(browse->GetTabIndex(), value->GetTabIndex() + 1);
        EXPECT_EQ(menu->GetTabIndex(), browse->GetTabIndex() + 1);
        EXPECT_EQ(CellAt(table, 2, 5), nullptr);
        // The column is the full set's; the compact one gives it no width.
        EXPECT_EQ(table.GetColumnWidthShown(5), compact ? 0 : 80);
        // A chosen file reaches the parameter's value.
        browse->fileName.SetValue(CString(u"/data/take2.wav"));
        IGuiHostParameter* parameter = nullptr;
        host.GetParameter(1, parameter);
        int32_t size = 0;
        parameter->GetFieldSize(0, 0, size);
        EXPECT_EQ(size, 2 * 15);
        parameter->WriteField(0, 0, u"take1", 10);
    }
}

} // namespace

// The first object of that class in a visual's tree, or null.
template <class T>
T* FindInTree(CVisualOb* root) {
    if (auto* found = dynamic_cast<T*>(root))
        return found;
    it_visual_ob* it = root->CreateChildIterator();
    T* found = nullptr;
    for (it->First(); !it->IsDone() && found == nullptr; it->Next())
        found = FindInTree<T>(it->CurrentItem());
    delete it;
    return found;
}

struct PanelKindView : CGroup {
    int32_t GetViewType() override { return kViewPanel; }
};

// The project's panel is where the user of a packed plug-in looks: a hosted
// plug-in that did not load puts its load error there (red "LOAD ERROR",
// then the message's lines: the file, each place searched, what to do about
// it), whether or not its controls go on the panel; a loaded one with its
// controls off the panel puts nothing there.
TEST(VstPluginPanel, APlugInThatDidNotLoadShowsItsLoadErrorOnThePanel) {
    MessageBoxCapture capture;
    TestVstModule module;
    module.LoadFromPath(u"/nowhere/NoSuchSynth.so");
    module.LoadByFileName();
    ASSERT_TRUE(module.HasLoadError());
    ASSERT_EQ(module.FindPlugByName(u"Controls On Panel")->GetValueText(), CString(u"0"));

    PanelKindView view;
    BuildVisuals(&module, &view, nullptr);
    VstLoadErrorNotice* notice = FindInTree<VstLoadErrorNotice>(&view);
    ASSERT_NE(notice, nullptr);
    const std::vector<CString>& lines = notice->Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], CString(u"LOAD ERROR"));
    EXPECT_EQ(lines[1], CString(u"Can't load VST Plugin(not found). (NoSuchSynth.so)."));
    EXPECT_EQ(lines[2], CString(u"Searched for NoSuchSynth.so in:"));
    EXPECT_EQ(lines[3], CString(u"  the files packed into the project"));
    EXPECT_EQ(lines[lines.size() - 2], CString(u"  /usr/lib/vst"));
    EXPECT_EQ(lines.back(), CString(u"To load it, put a Linux build of NoSuchSynth.so into one of these folders (or "
                                    u"name its folder in LXVST_PATH) and load the plug-in again."));

    // Every line is drawn, one under the other: the heading in red, the
    // message in the style's dark text.
    const SIZE size = notice->CalcSize(2000, 2000);
    const int lineHeight = size.cy / static_cast<int>(lines.size());
    ASSERT_GT(lineHeight, 6);
    Surface surface(size.cx, size.cy, 32);
    surface.Fill(0xFFFFFF);
    CDC dc;
    dc.AttachSurface(&surface);
    notice->Draw(&dc);
    int redInHeading = 0;
    std::vector<int> darkPerLine(lines.size(), 0);
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x) {
            const std::uint32_t p = surface.GetPixel(x, y) & 0xFFFFFF;
            const size_t line = std::min(lines.size() - 1, static_cast<size_t>(y / lineHeight));
            redInHeading += line == 0 && IsRedText(p) ? 1 : 0;
            darkPerLine[line] += IsDark(p) ? 1 : 0;
        }
    EXPECT_GT(redInHeading, 10);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GT(darkPerLine[i], 10) << lines[i].ToUtf8();
    // The module's panel frame (never placed, as its controls are off the
    // panel) grows to the whole notice rather than clipping it.
    auto* frame = dynamic_cast<control_frame_grab*>(ChildAt(&view, 0));
    ASSERT_NE(frame, nullptr);
    const SIZE framed = frame->CalcSize(2000, 2000);
    EXPECT_GE(framed.cx, size.cx);
    EXPECT_GE(framed.cy, size.cy);
    view.DeleteOwnedChildren();

    auto loaded = LoadedModule(WB_VST_EDITOR_FIXTURE, "panel_loaded_off_panel.dll");
    ASSERT_FALSE(loaded->HasLoadError());
    PanelKindView loadedView;
    BuildVisuals(loaded.get(), &loadedView, nullptr);
    EXPECT_EQ(ChildAt(&loadedView, 0), nullptr);
}
