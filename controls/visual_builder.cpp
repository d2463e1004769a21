/*
 * Turns document objects into visuals by walking the document down. BuildVisuals hangs an object's
 * frame on the view, then BuildPanelControls fills that frame, and for a shown sub-container it
 * calls BuildVisuals again for each module inside. GUI entries made on the way are collected in
 * one map passed through all these calls. BuildContainerViewContents starts such a walk for a
 * whole view: it hangs the panel first, builds the children into it, and wires the GUI pins last,
 * when both ends of a wire can exist.
 */
#include "controls/visual_builder.h"

#include <cstdint>

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "core/cwirebloomdocbase.h"
#include "controls/ctl_selfdrawing.h"
#include "gui/cgroup.h"
#include "gui/cmyview.h"
#include "controls/cugwndtitle.h"
#include "gui/control_group.h"
#include "controls/control_group_auto_size.h"
#include "gui/cwirebloom_view.h"
#include "gui/scroll_decorator.h"
#include "gui_bindings/gui_pin_wiring.h"
#include "gui_bindings/patch_automation_decorator.h"

namespace {

constexpr uint32_t kTitleStackFlags = kVisHintFromParent | kVisOwned | kVisMouseTransparent;
constexpr int32_t kTypeTableAbove = 0x4000;
constexpr int32_t kPinControlsOnParentOut = 0;
constexpr int32_t kPinControlsOnParentIn = 2;

CRect ToRect(const WbRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

// The builder every panel view and control group made here keeps, for the
// objects added to their container later.
class StandardPanelBuilder final : public PanelBuilder {
public:
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function.
    void BuildVisuals(CDocOb* object, CVisualOb* view, GuiObjectMap& newEntries) override {
        ::BuildVisuals(object, view, &newEntries);
    }
    void WireGuiPins(CWirebloomDocBase* document, const GuiObjectMap& newEntries, GuiObjectMap& viewMap) override {
        ::WireGuiPins(document ? &document->GetHandleRegistry() : nullptr, newEntries, viewMap);
    }
};

// One stateless builder serves all panels and groups, which are given only its address. Being
// static, it stays in place until the program exits.
PanelBuilder* Builder() {
    static StandardPanelBuilder builder;
    return &builder;
}

// The module's GUI plug with that pin id, or null.
IPlug* FindGuiPlug(CUG* module, int32_t pinId) {
    for (IPlug* plug : module->Plugs())
        if (plug->IsGuiPin() && plug->GetPinId() == pinId)
            return plug;
    return nullptr;
}

// The value is compared as text, so "1" counts but "1.0" or "true" does not. A missing plug counts
// as no.
bool PlugReadsOne(IPlug* plug) { return plug != nullptr && plug->GetValueText() == CString(u"1"); }

bool PlugWired(IPlug* plug) { return plug != nullptr && plug->GetWireCount() > 0; }

// A sub-container shows its controls on its parent's panel.
bool ControlsOnParent(CContainer* container) {
    // A wire on either pin is enough, whatever the value reads. With pin 2 at "0" and a wire on
    // pin 0 the answer is still true.
    IPlug* in = FindGuiPlug(container, kPinControlsOnParentIn);
    return PlugReadsOne(in) || PlugWired(in) || PlugWired(FindGuiPlug(container, kPinControlsOnParentOut));
}

bool ControlsOnModule(CContainer* container) {
    IPlug* plug = container->FindPlugByName(u"Controls on Module");
    return PlugReadsOne(plug) || PlugWired(plug);
}

void WirePins(CVisualOb* view, CDocOb* object, const GuiObjectMap& newEntries, GuiObjectMap& viewMap) {
    if (newEntries.empty())
        return;
    // The object's document is preferred and the view's is the fallback. With neither, the wiring
    // runs with a null registry.
    CWirebloomDocBase* document = object->GetDocument();
    if (document == nullptr)
        document = view->GetDocument();
    WireGuiPins(document ? &document->GetHandleRegistry() : nullptr, newEntries, viewMap);
}

// ---- modules ---------------------------------------------------------------------

// The title of a module's title area: its title label, or a blank label of
// three spaces where the panel hides the title.
CMyTextLabel* MakeTitleLabel(CUG* module, const CUG::VisualPlan& plan, bool panel) {
    // The label comes back without a parent; the caller must hang it on a visual that owns it.
    CMyTextLabel* label = nullptr;
    if (plan.titleShown) {
        auto* title = new CUGWndTitle(module);
        title->SetIconState(module->GetDisabledFlag());
        title->SetText(module->GetTitle());
        label = title;
    } else {
        label = new CMyTextLabel(u"   ", RECT{0, 0, 0, 0}, false);
    }
    label->SetFontName(plan.font);
    if (panel) {
        // On panels the label is transparent, centred and not hit by the mouse.
        label->SetTransparent(true);
        label->SetCentred(true);
        label->SetFlags(kVisMouseTransparent, true);
    }
    return label;
}

void BuildModuleVisuals(CUG* module, CVisualOb* view, GuiObjectMap* arg) {
    const int32_t kind = view->GetViewType();
    CUG::VisualPlan plan = module->PlanVisuals(kind);
    if (!plan.build)
        return;
    const bool panel = kind == kViewPanel;
    CVisualOb* frame = nullptr;
    CGroupStack* stack = nullptr;
    if (plan.frame) {
        // Grab handles on panels; the module frame in the other views.
        if (panel)
            frame = new control_frame_grab(module, ToRect(plan.rect));
        else
            frame = new Ctl_Wnd(module, ToRect(plan.rect), kind);
        view->AddOwnedChild(frame);
        if (plan.titleArea) {
            stack = new CGroupStack;
            stack->SetSpacing(0, 0);
            stack->SetFlags(kTitleStackFlags, true);
            // Plain AddChild is used because the flags set just above already include kVisOwned.
            frame->AddChild(stack);
            stack->AddOwnedChild(MakeTitleLabel(module, plan, panel));
        }
    }
    // Controls go into the innermost visual made so far. With a title area they share the stack
    // with the title; without one they sit in the frame, and without a frame directly on the view.
    CVisualOb* inner = stack ? static_cast<CVisualOb*>(stack) : frame ? static_cast<CVisualOb*>(frame) : view;
    BuildPanelControls(module, inner, arg);
    if (frame != nullptr) {
        // This must follow BuildPanelControls, which may set the keep-size flags on the stack.
        // Copied earlier, they would still be missing and the frame would not keep its content's
        // size.
        if (stack != nullptr)
            frame->SetFlags(stack->GetFlags() & (kVisKeepWidth | kVisKeepHeight), true);
        frame->SetSelected(module->IsSelected());
    }
}

void BuildGuiHostPanelControls(CUG2* module, CVisualOb* view, GuiObjectMap* arg) {
    Module_Info* type = module->GetType();
    CVisualOb* gui = type ? type->CreateGuiObject() : nullptr;
    if (gui == nullptr)
        return;
    bool placed = false;
    // Such a type's GUI object is placed beside the whole panel instead of inside the module's
    // frame. The chain holder, panel becomes holder, table, with the GUI object in cell (0, 0) and
    // the panel in cell (1, 0).
    if ((module->GetTypeFlags() & kTypeTableAbove) && view->GetViewType() == kViewPanel) {
        CVisualOb* panel = view->GetPanelView();
        CVisualOb* holder = panel ? panel->GetParent() : nullptr;
        // When the panel sits in a scroll host, the host is moved together with it. The GUI object
        // then stays outside the scrolled area.
        if (holder != nullptr && dynamic_cast<ScrollDecorator*>(holder) != nullptr) {
            panel = holder;
            holder = holder->GetParent();
        }
        if (holder != nullptr) {
            // The panel leaves its old parent before it enters the table, so it never has two
            // parents. RemoveChild has to leave it alive, as it is added again below.
            holder->RemoveChild(panel);
            auto* table = new CGroup;
            table->SetSpacing(0, 0);
            table->SetFlags(kVisOwned, true);
            table->AddChildAt(gui, 0, 0);
            table->AddChildAt(panel, 1, 0);
            holder->AddChild(table);
            placed = true;
        }
    }
    // This is also the way out for a panel that has no parent yet: the GUI object then goes into
    // the frame as usual.
    if (!placed) {
        view->AddOwnedChild(gui);
        // The size flags are handed up one level here; BuildModuleVisuals passes them on from the
        // stack to the frame.
        if (!(type && type->HasNoGraphics()))
            view->SetFlags(gui->GetFlags() & (kVisKeepWidth | kVisKeepHeight), true);
    }
    ConnectGuiPins(module, view, gui, arg);
    module->AddObserver(gui);
    gui->SetDocOb(module);
}

// ---- containers ------------------------------------------------------------------

void BuildContainerVisuals(CContainer* container, CVisualOb* view, GuiObjectMap* arg) {
    if (view->GetViewType() != kViewPanel) {
        BuildModuleVisuals(container, view, arg);
        return;
    }
    // On a panel a sub-container that keeps its controls to itself leaves no trace, not even a
    // frame.
    if (!ControlsOnParent(container))
        return;
    auto* frame = new control_frame_grab(container, ToRect(container->GetRect(kViewPanel)));
    view->AddOwnedChild(frame);
    BuildPanelControls(container, frame, arg);
    frame->SetSelected(container->IsSelected());
}

void BuildContainerPanelControls(CContainer* container, CVisualOb* view, GuiObjectMap* arg) {
    const int32_t kind = view->GetViewType();
    // The view type decides which switch counts. A container with "Controls on Module" at "1" and
    // its parent pins at "0" and unwired gets a group in the structure view but none on the
    // parent's panel.
    bool shown = kind == kViewPanel       ? ControlsOnParent(container)
                 : kind == kViewStructure ? ControlsOnModule(container)
                                          : false;
    if (shown) {
        int32_t x = kAnchorUnset;
        int32_t y = kAnchorUnset;
        container->GetPanelGroupPosition(x, y);
        auto* group = new control_group_auto_size(container, x, y);
        group->SetPanelBuilder(Builder());
        group->controlsOnParentOut.SetAndNotifyAll(container->GetPanelOption());
        group->SetFlags(kVisCentreInCell, true);
        CVisualOb* outer = group;
        // The group is hung on the decorator first and only the outer one of the two goes on the
        // view. Without a decorator the group itself is the outer one.
        if (CVisualOb* decorator = MakePatchAutomationDecorator(container->GetOwnPatchManager())) {
            decorator->AddOwnedChild(group);
            outer = decorator;
        }
        view->AddOwnedChild(outer);
        ConnectGuiPins(container, view, group, arg);
        std::size_t position = 0;
        // The walk keeps an index into the live child list, so building visuals must not add or
        // remove children of this container. Nested sub-containers come back here through
        // BuildVisuals.
        for (CUG* child = container->FirstModuleChild(position); child != nullptr;
             child = container->NextModuleChild(position))
            BuildVisuals(child, group, arg);
    }
    // Sent even when no group was built. The byte lives on the stack, so an observer has to read
    // it during the call.
    uint8_t spare = container->GetSparePlugOption() ? 1 : 0;
    container->Notify(kNotifyContainerSetting, &spare);
}

void BuildContainerViewContents(CContainer* container, CVisualOb* view) {
    // The finished chain is view, decorator, scroll host, panel, where the decorator and the
    // scroll host may each be absent.
    CVisualOb* holder = view;
    if (CVisualOb* decorator = MakePatchAutomationDecorator(container->GetPatchManager())) {
        view->AddOwnedChild(decorator);
        holder = decorator;
    }
    auto* panel = new CMyView(container);
    panel->SetPanelBuilder(Builder());
    if (view->HasFlags(kVisPanelWithoutScroller)) {
        holder->AddOwnedChild(panel);
    } else {
        auto* scroller = new ScrollDecorator;
        scroller->SetFitMode(kFitExtent);
        auto origin = container->GetViewOrigin(kViewPanel);
        scroller->SetScrollPosition(origin.first, origin.second);
        scroller->AddOwnedChild(panel);
        holder->AddOwnedChild(scroller);
    }
    GuiObjectMap newEntries;
    // The panel already has its parent at this point, which a child needs if its GUI object is to
    // be placed beside the panel. The list is copied so that a change to it cannot break the loop.
    for (CDocOb* child : std::vector<CDocOb*>(container->Children()))
        BuildVisuals(child, panel, &newEntries);
    GuiObjectMap local;
    // A view that keeps no map gets a temporary one, so the new objects can still be wired among
    // themselves.
    GuiObjectMap* viewMap = ShownModulesOf(view);
    if (viewMap == nullptr)
        viewMap = &local;
    // Merged before wiring, so that WirePins sees the objects of earlier builds as well as the new
    // ones.
    viewMap->insert(newEntries.begin(), newEntries.end());
    WirePins(view, container, newEntries, *viewMap);
}

} // namespace

void OwnVisuals::CreateVisuals(CVisualOb* view, GuiObjectMap* shown) {
    // The cast goes sideways from the interface to the module part of the same object; a class
    // that is no module builds nothing. Calling BuildModuleVisuals directly matters, as
    // BuildVisuals would come straight back here.
    if (auto* module = dynamic_cast<CUG*>(this))
        BuildModuleVisuals(module, view, shown);
}

void BuildVisuals(CDocOb* object, CVisualOb* view, GuiObjectMap* shown) {
    // The order of the tests matters. A class with its own GUI side may also be a module, and
    // every container is a CUG, so the more special kinds have to be asked first.
    if (auto* own = dynamic_cast<OwnVisuals*>(object))
        own->CreateVisuals(view, shown);
    else if (auto* container = dynamic_cast<CContainer*>(object))
        BuildContainerVisuals(container, view, shown);
    else if (auto* module = dynamic_cast<CUG*>(object))
        BuildModuleVisuals(module, view, shown);
}

// The frame passed in can be a title stack, a real frame or the view itself, as BuildModuleVisuals
// chose it.
void BuildPanelControls(CUG* module, CVisualOb* frame, GuiObjectMap* shown) {
    if (auto* own = dynamic_cast<OwnVisuals*>(module))
        own->CreatePanelControls(frame, shown);
    else if (auto* container = dynamic_cast<CContainer*>(module))
        BuildContainerPanelControls(container, frame, shown);
    else if (auto* host = dynamic_cast<CUG2*>(module))
        BuildGuiHostPanelControls(host, frame, shown);
}

void BuildViewContents(CDocOb* object, CVisualOb* view) {
    if (auto* own = dynamic_cast<OwnVisuals*>(object))
        own->CreateViewContents(view);
    else if (auto* container = dynamic_cast<CContainer*>(object))
        BuildContainerViewContents(container, view);
}
