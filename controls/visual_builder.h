// What the GUI framework builds for document objects on a view: a module's
// grab frame, title area and panel controls; a container's panel view (in a
// scroll host unless the receiving view shows panels directly) with every
// child's visuals; a sub-container's auto-sizing control group; the GUI object
// of a GUI-host module. Installed into the document model's GuiVisualOps. It
// sits above the GUI bindings and makes a build's GUI pins, their wiring and
// a patch manager's decorator itself.
//
// [gui]
#pragma once

#include "core/gui_visual_ops.h"

class CVisualOb;
class Module_Info;

// Fills the framework's entries of GuiVisualOps (the bindings' entries are
// left as they are). Run once before any view is built; the built-in
// registration list runs it.
void InstallVisualObjects();

// The GUI object of the built-in GUI-side type "Container": an auto-sizing
// control group without container, anchor (0, 0).
CVisualOb* CreateContainerGui(Module_Info* type);
