// What the GUI framework builds for document objects on a view, reading the
// document down: a module's grab frame, title area and panel controls; a
// container's panel view (in a scroll host unless the receiving view shows
// panels directly) with every child's visuals; a sub-container's auto-sizing
// control group; the GUI object of a GUI-host module. It sits above the GUI
// bindings and makes a build's GUI pins, their wiring and a patch manager's
// decorator itself. The document model builds no visual and calls none of
// this.
//
// [gui]
#pragma once

#include "gui/gui_object_map.h"

class CDocOb;
class CUG;
class CVisualOb;
class Module_Info;

// A document class whose GUI side is its own (the control modules, the hosted
// plug-ins' modules): the builder asks each object it walks for this interface
// and builds the others itself. `shown` collects the (module handle, GUI
// object) entries of the build (may be null).
class OwnVisuals {
public:
    virtual ~OwnVisuals() = default;
    // The object's visuals on the view; by default the module's frame and
    // title as for any module, with CreatePanelControls inside.
    virtual void CreateVisuals(CVisualOb* view, GuiObjectMap* shown);
    // The controls inside the module's frame; by default none.
    virtual void CreatePanelControls(CVisualOb* /*frame*/, GuiObjectMap* /*shown*/) {}
    // The contents of a view that shows the object itself; by default none.
    virtual void CreateViewContents(CVisualOb* /*view*/) {}
};

// The object's visuals on the view: its own (OwnVisuals), a container's, any
// other module's; nothing for other document objects.
void BuildVisuals(CDocOb* object, CVisualOb* view, GuiObjectMap* shown);

// The controls inside a module's frame: its own, a sub-container's control
// group, a GUI-host module's GUI object; nothing for other modules.
void BuildPanelControls(CUG* module, CVisualOb* frame, GuiObjectMap* shown);

// A view showing the object itself (the editor's view of the root container):
// its own contents, or a container's panel view with its children's visuals
// and their GUI pins wired.
void BuildViewContents(CDocOb* object, CVisualOb* view);

// The GUI object of the built-in GUI-side type "Container": an auto-sizing
// control group without container, anchor (0, 0).
CVisualOb* CreateContainerGui(Module_Info* type);
