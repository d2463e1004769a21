// What document objects build on views through the GUI framework: a module's
// grab frame, a GUI-host module's object, a container's panel view with or
// without a scroll host.
#include <gtest/gtest.h>

#include <memory>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "gui/cmyview.h"
#include "gui/control_group.h"
#include "controls/control_group_auto_size.h"
#include "controls/cpanelboxwnd.h"
#include "gui/scroll_decorator.h"
#include "controls/visual_builder.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Reports view type 128, the same number the tests pass as the view to SetRect and SetViewOrigin.
// It also equals 0x80, the flag carried by the module types here that get a frame.
class PanelRoot : public TestParent {
public:
    int32_t GetViewType() override { return viewType; }
    int32_t viewType = 128;
};

// A module type whose flags and GUI factory the test sets.
class TestType : public Module_Info {
public:
    explicit TestType(const char16_t* id) : Module_Info(CString(id)) {}
    using Module_Info::SetFlags;
    using Module_Info::SetGuiFactory;
};

// Takes a snapshot of the direct children in iteration order. The iterator comes back as a raw
// pointer that the caller must free, hence the unique_ptr. The returned pointers are borrowed and
// dangle once DeleteOwnedChildren has run, so the tests call this again after each deletion or
// rebuild.
std::vector<CVisualOb*> Children(CVisualOb* parent) {
    std::vector<CVisualOb*> order;
    std::unique_ptr<it_visual_ob> it(parent->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        order.push_back(it->CurrentItem());
    return order;
}

// Each test gets a fresh root, builds visuals under it and inspects what appeared. A test's local
// modules and containers are destroyed when its body returns, before TearDown runs, so the tests
// delete the root's children themselves while those document objects still exist.
class VisualBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetVisualGlobals(); }
    void TearDown() override {
        // Covers a body that left early through a failed ASSERT. The children go before the
        // globals are reset.
        root.DeleteOwnedChildren();
        ResetVisualGlobals();
    }

    PanelRoot root;
};

TEST_F(VisualBuilderTest, APanelModuleGetsAGrabFrameAtItsRectangle) {
    TestType type(u"Test Panel Module");
    type.SetFlags(0x80);
    CUG2 module(&type);
    module.SetRect(128, WbRect{10, 10, 60, 30});
    // Set before the build, because the test expects the new frame to start out selected rather
    // than to be told later.
    module.SetSelected(true, false);
    BuildVisuals(&module, &root, nullptr);
    std::vector<CVisualOb*> made = Children(&root);
    ASSERT_EQ(made.size(), 1u);
    auto* frame = dynamic_cast<control_frame_grab*>(made[0]);
    ASSERT_NE(frame, nullptr);
    // The frame surrounds the module's rectangle with 8 pixels on each side: 10 - 8 = 2 for left
    // and top, 60 + 8 = 68 for right, 30 + 8 = 38 for bottom.
    EXPECT_TRUE(SameRect(frame->GetRect(), RECT{2, 2, 68, 38})) << RectText(frame->GetRect());
    EXPECT_EQ(frame->GetDocOb(), &module);
    EXPECT_TRUE(frame->IsSelected());
    EXPECT_TRUE(frame->HasFlags(kVisOwned));
    // Deleting the module deletes the frame (code 8 through its parent).
    root.DeleteOwnedChildren();
}

TEST_F(VisualBuilderTest, ModulesOfOtherViewsOrWithoutGraphicsGetNoFrame) {
    TestType structureOnly(u"Structure Only");
    // Lacks 0x80, the flag matching the root's view type 128, so nothing may be built.
    structureOnly.SetFlags(0x100);
    CUG a(&structureOnly);
    BuildVisuals(&a, &root, nullptr);
    EXPECT_TRUE(Children(&root).empty());

    TestType noGraphics(u"No Graphics");
    // 0x80 alone would earn a frame, as in the test above, so an empty root here shows that 0x2000
    // suppresses it.
    noGraphics.SetFlags(0x80 | 0x2000);
    CUG b(&noGraphics);
    BuildVisuals(&b, &root, nullptr);
    EXPECT_TRUE(Children(&root).empty());
}

TEST_F(VisualBuilderTest, AGuiHostModulePlacesItsTypesObjectAndObservesIt) {
    TestType type(u"Panel Group Test");
    type.SetFlags(0x80);
    // With a factory set, the frame is no longer empty: the object the factory makes becomes the
    // frame's child.
    type.SetGuiFactory(CreatePanelGroupGui);
    CUG2 module(&type);
    module.SetRect(128, WbRect{0, 0, 100, 60});
    BuildVisuals(&module, &root, nullptr);
    std::vector<CVisualOb*> made = Children(&root);
    ASSERT_EQ(made.size(), 1u);
    auto* frame = dynamic_cast<control_frame_grab*>(made[0]);
    ASSERT_NE(frame, nullptr);
    // The box is one level down, inside the frame; the root itself still has a single child.
    auto* box = dynamic_cast<CPanelBoxWnd*>(frame->GetChild());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetDocOb(), &module);
    // The frame takes the group box's resizable flags.
    EXPECT_TRUE(frame->HasFlags(kVisKeepWidth | kVisKeepHeight));
    // The module's title change redraws the box; its end deletes the frame.
    root.DeleteOwnedChildren();
    EXPECT_TRUE(Children(&root).empty());
}

TEST_F(VisualBuilderTest, AContainerViewSitsInAScrollHostUnlessTheViewShowsPanelsDirectly) {
    CContainer container;
    // The origin is stored for view 128, the one the root reports, and must come back below as the
    // scroll position (30, 40).
    container.SetViewOrigin(128, 30, 40);
    BuildViewContents(&container, &root);
    std::vector<CVisualOb*> made = Children(&root);
    ASSERT_EQ(made.size(), 1u);
    auto* scroller = dynamic_cast<ScrollDecorator*>(made[0]);
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->GetFitMode(), 0);
    EXPECT_EQ(scroller->GetScrollPosition().x, 30);
    EXPECT_EQ(scroller->GetScrollPosition().y, 40);
    auto* view = dynamic_cast<CMyView*>(scroller->GetChild());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetContainer(), &container);
    // Clears the first build so that the size check after the second build counts only the new
    // view.
    root.DeleteOwnedChildren();

    // With this flag on the parent, the same container yields the view as a direct child, with no
    // scroll host between.
    root.SetFlags(kVisPanelWithoutScroller, true);
    BuildViewContents(&container, &root);
    made = Children(&root);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(dynamic_cast<CMyView*>(made[0]), nullptr);
    root.DeleteOwnedChildren();
}

// The panel view and a sub-container's control group keep building: a module
// added to their container later gets its frame there.
TEST_F(VisualBuilderTest, ModulesAddedLaterAppearOnThePanelViewsAndGroupsItMade) {
    RegisterBuiltinModules();
    TestType panelType(u"Added Later");
    panelType.SetFlags(0x80);

    root.SetFlags(kVisPanelWithoutScroller, true);
    CContainer container;
    BuildViewContents(&container, &root);
    // at() throws on an empty list, so a build that made nothing fails the test instead of reading
    // past the end.
    auto* view = dynamic_cast<CMyView*>(Children(&root).at(0));
    ASSERT_NE(view, nullptr);
    auto* added = new CUG(&panelType);
    container.AddWire(added);
    // No build call follows AddWire: the view must have made the frame itself in response to the
    // addition.
    std::vector<CVisualOb*> onView = Children(view);
    ASSERT_EQ(onView.size(), 1u);
    EXPECT_NE(dynamic_cast<control_frame_grab*>(onView[0]), nullptr);
    EXPECT_EQ(onView[0]->GetDocOb(), added);
    // Removes the first view, so that index 0 below is the sub-container's frame.
    root.DeleteOwnedChildren();

    Module_Info* containerType = ModuleRegistry::Instance().Find(u"Container");
    ASSERT_NE(containerType, nullptr);
    // The unique_ptr owns the module and sub is only a cast view of it. It is destroyed at the end
    // of the body, after the last DeleteOwnedChildren.
    std::unique_ptr<CUG> made(containerType->CreateDocumentObject());
    auto* sub = dynamic_cast<CContainer*>(made.get());
    ASSERT_NE(sub, nullptr);
    // Pin 2 has to be switched on before the build; with it off and nothing wired, a sub-container
    // gets no frame and there would be no group to add to.
    for (IPlug* plug : sub->Plugs())
        if (plug->IsGuiPin() && plug->GetPinId() == 2)
            plug->SetValueText(u"1");
    BuildVisuals(sub, &root, nullptr);
    auto* frame = dynamic_cast<control_frame_grab*>(Children(&root).at(0));
    ASSERT_NE(frame, nullptr);
    auto* group = dynamic_cast<control_group_auto_size*>(frame->GetChild());
    ASSERT_NE(group, nullptr);
    auto* inGroup = new CUG(&panelType);
    sub->AddWire(inGroup);
    std::vector<CVisualOb*> onGroup = Children(group);
    ASSERT_EQ(onGroup.size(), 1u);
    EXPECT_EQ(onGroup[0]->GetDocOb(), inGroup);
    root.DeleteOwnedChildren();
}

TEST_F(VisualBuilderTest, TheContainerTypeMakesAnAutoSizingGroup) {
    // Called without a document object, the factory must still return a usable group, with no
    // container and its anchor at (0, 0).
    CVisualOb* gui = CreateContainerGui(nullptr);
    auto* group = dynamic_cast<control_group_auto_size*>(gui);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetContainer(), nullptr);
    EXPECT_EQ(group->GetAnchor().x, 0);
    EXPECT_EQ(group->GetAnchor().y, 0);
    // The group was never placed under a parent, so the test has to delete it.
    delete gui;
}

// Records the container-setting notifications (code 44) of a container.
class SettingListener : public Notifiable {
public:
    // The data pointer is read as a byte only for this code; other notifications may carry
    // something else or nothing.
    void OnNotify(Notifier*, int32_t code, void* data) override {
        if (code == kNotifyContainerSetting)
            values.push_back(*static_cast<uint8_t*>(data));
    }
    // Held as int so that a failing check prints numbers rather than characters.
    std::vector<int> values;
};

TEST_F(VisualBuilderTest, ASubContainerShowsItsControlsOnItsParentsPanelWhenAsked) {
    RegisterBuiltinModules();
    Module_Info* type = ModuleRegistry::Instance().Find(u"Container");
    ASSERT_NE(type, nullptr);
    std::unique_ptr<CUG> made(type->CreateDocumentObject());
    auto* container = dynamic_cast<CContainer*>(made.get());
    ASSERT_NE(container, nullptr);
    SettingListener listener;
    // Registered before the first build, so the count checked at the end covers both builds.
    container->AddObserver(&listener);

    // "Controls on Parent" (input, pin 2) off and nothing wired: no frame.
    BuildVisuals(container, &root, nullptr);
    EXPECT_TRUE(Children(&root).empty());

    IPlug* onParent = nullptr;
    // Finds the plug by its GUI flag and pin id, so the test does not depend on the order of the
    // plugs.
    for (IPlug* plug : container->Plugs())
        if (plug->IsGuiPin() && plug->GetPinId() == 2)
            onParent = plug;
    ASSERT_NE(onParent, nullptr);
    onParent->SetValueText(u"1");
    container->SetRect(128, WbRect{40, 40, 140, 100});
    BuildVisuals(container, &root, nullptr);
    // The first build added nothing, so the one child expected here comes from the second.
    std::vector<CVisualOb*> made2 = Children(&root);
    ASSERT_EQ(made2.size(), 1u);
    auto* frame = dynamic_cast<control_frame_grab*>(made2[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetDocOb(), container);
    auto* group = dynamic_cast<control_group_auto_size*>(frame->GetChild());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetContainer(), container);
    EXPECT_TRUE(group->HasFlags(kVisCentreInCell));
    EXPECT_EQ(group->controlsOnParentOut.Get(), container->GetPanelOption());
    // Each build tells the container's observers its spare-plug option.
    EXPECT_EQ(listener.values.size(), 1u);
    // The listener is declared after the container's owner and so is destroyed first; without this
    // the container would keep a pointer to a dead observer.
    container->RemoveObserver(&listener);
    root.DeleteOwnedChildren();
}

} // namespace
