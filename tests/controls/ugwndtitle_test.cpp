// The module title label: its icon states, narrow widths, caption colours in
// structure views; and the title area a module's panel frame gets.
#include <gtest/gtest.h>

#include <memory>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/cug.h"
#include "controls/ctl_selfdrawing.h"
#include "gui/cgroup.h"
#include "gui/control_group.h"
#include "controls/cugwndtitle.h"
#include "controls/visual_builder.h"
#include "platform/gfx/colours.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// A root whose view type can be changed while controls stay attached. GetViewType reads the field
// on each call, so one test can go from the panel view (128, the default) to the structure view
// (256) and see the same title react.
class ViewRoot : public TestParent {
public:
    int32_t GetViewType() override { return viewType; }
    int32_t viewType = 128;
};

class TitleTest : public ::testing::Test {
protected:
    void SetUp() override { ResetVisualGlobals(); }
    // Modules in these tests are locals of the test body, so they are gone before this runs. A
    // title still under the root here is therefore deleted after its module, and must not need it
    // by then.
    void TearDown() override {
        root.DeleteOwnedChildren();
        ResetVisualGlobals();
    }
    ViewRoot root;
};

TEST_F(TitleTest, IconsFollowTheTitleIconAndContainerSettingNotifications) {
    CDocOb module;
    auto* title = new CUGWndTitle(&module);
    // The root takes ownership; TearDown deletes the title through DeleteOwnedChildren, so the
    // tests never delete it themselves.
    root.AddOwnedChild(title);
    EXPECT_TRUE(title->HasFlags(kVisContextToParent | kVisStretchWidth));
    EXPECT_EQ(title->CurrentIcon(), 0);
    title->SetIconId(77);
    EXPECT_EQ(title->CurrentIcon(), 77);
    uint8_t on = 1;
    uint8_t off = 0;
    // The notification carries a pointer to a single byte, where nonzero switches the state on and
    // zero switches it off.
    module.Notify(kNotifyContainerSetting, &on);
    EXPECT_EQ(title->CurrentIcon(), 141);
    module.Notify(kNotifyTitleIcon, &on);
    EXPECT_EQ(title->CurrentIcon(), 139); // 0x2 wins over 0x20
    // With both states off again the title falls back to 77, so the state icons override the id
    // from SetIconId without overwriting it.
    module.Notify(kNotifyTitleIcon, &off);
    module.Notify(kNotifyContainerSetting, &off);
    EXPECT_EQ(title->CurrentIcon(), 77);
}

TEST_F(TitleTest, ANarrowTitleIsSixWideAndAnIconAddsItsWidth) {
    CDocOb module;
    auto* title = new CUGWndTitle(&module);
    root.AddOwnedChild(title);
    SIZE plain = title->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    EXPECT_EQ(plain.cx, 6); // an empty title measures a blank, narrower than 7
    title->SetIconState(true);
    // The icon width is added to the narrow minimum, not absorbed by it: with small icons 16
    // pixels wide the title measures 22.
    EXPECT_EQ(title->CalcSize(kMeasureUnlimited, kMeasureUnlimited).cx, 6 + GetSystemMetrics(SM_CXSMICON));
    // The state is cleared before an id is set, so the next measurement shows that a plain icon id
    // alone reserves the same width.
    title->SetIconState(false);
    title->SetIconId(5);
    EXPECT_EQ(title->CalcSize(kMeasureUnlimited, kMeasureUnlimited).cx, 6 + GetSystemMetrics(SM_CXSMICON));
}

TEST_F(TitleTest, SelectionShowsInCaptionColoursOnlyInStructureViews) {
    CDocOb module;
    auto* title = new CUGWndTitle(&module);
    root.AddOwnedChild(title);
    const uint32_t before = title->GetBackgroundColour();
    module.SetSelected(true, false);
    EXPECT_EQ(title->GetBackgroundColour(), before); // a panel view: nothing
    root.viewType = 256;
    // The module is still selected from the step above, so this is a real change to unselected,
    // made once the root already reports a structure view.
    module.SetSelected(false, false);
    EXPECT_EQ(title->GetBackgroundColour(), GetSysColor(COLOR_INACTIVECAPTION));
    EXPECT_EQ(title->GetTextColour(), GetSysColor(COLOR_INACTIVECAPTIONTEXT));
    module.SetSelected(true, false);
    EXPECT_EQ(title->GetBackgroundColour(), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(title->GetTextColour(), GetSysColor(COLOR_CAPTIONTEXT));
}

TEST_F(TitleTest, APanelFrameHoldsATitleOrABlankLabelAsShowTitleOnPanelSays) {
    // The lookup by name below depends on the built-in types having been registered.
    RegisterBuiltinModules();
    Module_Info* type = ModuleRegistry::Instance().Find(u"Slider");
    ASSERT_NE(type, nullptr);
    for (const char16_t* show : {u"1", u"0"}) {
        std::unique_ptr<CUG> module(type->CreateDocumentObject());
        IPlug* plug = module->FindPlugByName(u"Show Title On Panel");
        ASSERT_NE(plug, nullptr);
        // The property is set before BuildVisuals, because the kind of label is settled when the
        // frame is built.
        plug->SetValueText(show);
        module->SetTitle(u"Cutoff");
        BuildVisuals(module.get(), &root, nullptr);
        std::unique_ptr<it_visual_ob> it(root.CreateChildIterator());
        it->First();
        ASSERT_FALSE(it->IsDone());
        auto* frame = dynamic_cast<control_frame_grab*>(it->CurrentItem());
        ASSERT_NE(frame, nullptr);
        auto* stack = dynamic_cast<CGroupStack*>(frame->GetChild());
        ASSERT_NE(stack, nullptr);
        EXPECT_TRUE(stack->HasFlags(0x80100u | kVisMouseTransparent));
        // The title takes row 0; the module's panel controls follow it.
        ASSERT_GE(stack->Cells().size(), 1u);
        EXPECT_EQ(stack->Cells()[0].row, 0);
        // Both variants pass this cast, since CUGWndTitle is a CMyTextLabel. The shared checks
        // come first, and the narrower cast below tells the two apart.
        auto* label = dynamic_cast<CMyTextLabel*>(stack->Cells()[0].child);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->HasFlags(kVisMouseTransparent));
        EXPECT_EQ(label->GetFontName(), CString(u"control_label"));
        // Wrapping the pointer in a CString compares the text; comparing the bare pointers would
        // compare addresses.
        if (CString(show) == u"1") {
            auto* title = dynamic_cast<CUGWndTitle*>(label);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->GetText(), CString(u"Cutoff"));
            module->SetTitle(u"Resonance"); // the title follows the module
            EXPECT_EQ(title->GetText(), CString(u"Resonance"));
        } else {
            EXPECT_EQ(dynamic_cast<CUGWndTitle*>(label), nullptr);
            EXPECT_EQ(label->GetText(), CString(u"   "));
        }
        // From here on frame, stack and label dangle. The root must also be empty before the next
        // pass, which takes the first child as its frame.
        module.reset(); // the frame goes with its module
        // A fresh iterator is needed, as the earlier one was positioned on the frame that has just
        // been deleted.
        std::unique_ptr<it_visual_ob> after(root.CreateChildIterator());
        after->First();
        EXPECT_TRUE(after->IsDone());
    }
}

TEST_F(TitleTest, AStructureViewShowsTheModuleFrameWithItsTitle) {
    RegisterBuiltinModules();
    Module_Info* type = ModuleRegistry::Instance().Find(u"1 Pole LP");
    ASSERT_NE(type, nullptr);
    std::unique_ptr<CUG> module(type->CreateDocumentObject());
    module->SetTitle(u"Smoother");
    // The rectangle is stored per view type: 256 is the same number the root reports below for a
    // structure view.
    module->SetRect(256, WbRect{10, 20, 110, 60});
    root.viewType = 128; // a structure-only type shows nothing on panels
    BuildVisuals(module.get(), &root, nullptr);
    std::unique_ptr<it_visual_ob> none(root.CreateChildIterator());
    none->First();
    EXPECT_TRUE(none->IsDone());

    root.viewType = 256;
    // The same module is built a second time; only the root's view type differs, so that alone
    // decides whether a frame appears.
    BuildVisuals(module.get(), &root, nullptr);
    std::unique_ptr<it_visual_ob> it(root.CreateChildIterator());
    it->First();
    ASSERT_FALSE(it->IsDone());
    auto* frame = dynamic_cast<Ctl_Wnd*>(it->CurrentItem());
    ASSERT_NE(frame, nullptr);
    auto* stack = dynamic_cast<CGroupStack*>(frame->GetInnerChild());
    ASSERT_NE(stack, nullptr);
    // Exactly one cell: here the stack holds the title and no panel controls.
    ASSERT_EQ(stack->Cells().size(), 1u);
    auto* title = dynamic_cast<CUGWndTitle*>(stack->Cells()[0].child);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), CString(u"Smoother"));
    EXPECT_EQ(title->GetFontName(), CString(u"module_title"));
    EXPECT_FALSE(title->HasFlags(kVisMouseTransparent)); // panel styling only on panels
    module.reset();
}

} // namespace
