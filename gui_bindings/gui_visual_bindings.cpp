// The GUI-pin operations of panel building, installed into the document
// model's visual hooks at start-up (InstallSubsystemHooks); installing again
// has no effect.
#include "core/gui_visual_ops.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/gui_pin_wiring.h"
#include "gui_bindings/patch_automation_decorator.h"
#include "parameters/patch_manager.h"

namespace {

// A container panel's decorator over its patch manager; none without one.
CVisualOb* MakePatchAutomationDecorator(PatchManagerLink* link) {
    auto* manager = dynamic_cast<CPatchManager*>(link);
    return manager ? new PatchAutomationDecorator_ui(manager) : nullptr;
}

} // namespace

void InstallGuiVisualBindings() {
    GuiVisualOps& visuals = GetGuiVisualOps();
    visuals.connectGuiPins = ConnectGuiPins;
    visuals.wireGuiPins = WireGuiPins;
    visuals.makePatchAutomationDecorator = MakePatchAutomationDecorator;
}
