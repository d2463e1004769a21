// The visual side of the document objects. What a module, a container or a
// GUI-host module builds on a view belongs to the GUI framework and the GUI
// bindings, which install these operations (the GUI framework's
// InstallVisualObjects, the bindings' own installer); until they do, no visual
// is built and every caller checks for null. The document model itself never
// links the GUI.
//
// [gui]
#pragma once

#include <cstdint>
#include <map>

class CContainer;
class CUG;
class CUG2;
class CVisualOb;
class HandleRegistry;

// Module handle -> that module's GUI object on one view (the editor view's
// shown-modules map). The argument of CreateVisuals and CreatePanelControls
// on panels is a GuiObjectMap* that collects the entries a build adds.
using GuiObjectMap = std::map<int32_t, CVisualOb*>;

struct GuiVisualOps {
    // GUI framework: CUG::CreateVisuals (grab frame, title area, panel controls).
    void (*createVisuals)(CUG* module, CVisualOb* view, void* arg) = nullptr;
    // GUI framework: CContainer::CreateViewContents (panel view, scroll host,
    // every child's visuals, then wireGuiPins).
    void (*createViewContents)(CContainer* container, CVisualOb* view) = nullptr;
    // GUI framework: CContainer::CreateVisuals and CreatePanelControls.
    void (*createContainerVisuals)(CContainer* container, CVisualOb* view, void* arg) = nullptr;
    void (*createContainerPanelControls)(CContainer* container, CVisualOb* view, void* arg) = nullptr;
    // GUI framework: CUG2::CreatePanelControls (the type's GUI object placed).
    void (*createGuiHostPanelControls)(CUG2* module, CVisualOb* view, void* arg) = nullptr;

    // GUI bindings: WireGuiPins after a panel view's own rebuild added
    // newEntries to viewMap.
    void (*wireGuiPins)(HandleRegistry* handles, const GuiObjectMap& newEntries, GuiObjectMap& viewMap) = nullptr;
};
GuiVisualOps& GetGuiVisualOps();
