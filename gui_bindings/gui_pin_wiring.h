// The GUI-pin side of building a panel: a module's GUI object gets a pin for
// each GUI plug of the module and each pin is connected to its parameter field,
// host control or default text (ConnectGuiPins); after a build, the wires
// between GUI plugs bind input pins to output pins, with an in-GUI converter or
// splitter where one side is a plug of a module with named features
// (WireGuiPins).
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/gui_object_map.h"

class CUG;
class CVisualOb;
class generic_control;
class HandleRegistry;

// Nothing when the GUI object owns no pins; otherwise the module's handle maps
// to the GUI object in the map (when given), missing pins are made through the
// pin factory (owned by the GUI object, each with a delegate that reports
// (pin index, voice) to it), then each pin is connected: a parameter-bound plug
// to its field through the view's bridge, a host-connect plug to the patch
// manager's host control of its name, any other input without an enabled
// connection to its plug's value text.
void ConnectGuiPins(CUG* module, CVisualOb* view, CVisualOb* guiObject, GuiObjectMap* map);

// For each new (module, GUI object) and each GUI plug of the module (not an IO
// plug): an output wired to a module not shown in the view feeds that plug's
// control through one shared splitter; an input wired from a shown module binds
// its pin to that module's pin, from a module not shown to a new converter
// that follows the source plug's variable.
void WireGuiPins(HandleRegistry* handles, const GuiObjectMap& newEntries, GuiObjectMap& viewMap);

// A control leaves the variable it is bound to and is told so.
void UnbindControl(generic_control* control);
