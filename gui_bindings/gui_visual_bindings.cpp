// The GUI-pin operation of the panel's own view, installed into the document
// model's visual hooks at start-up (InstallSubsystemHooks); installing again
// has no effect.
#include "core/gui_visual_ops.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/gui_pin_wiring.h"

void InstallGuiVisualBindings() { GetGuiVisualOps().wireGuiPins = WireGuiPins; }
