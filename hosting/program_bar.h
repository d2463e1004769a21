// The program bar that a module with its own programs draws on its panel
// area (128 x 50): "%3d %s" with the current program's number and name, an
// "EDIT" area that opens the module's own panel window, and a small triangle
// that opens the program menu.
//
// [gui]
#pragma once

#include <cstdint>

#include "platform/gfx/gdi_types.h"

class CDC;
class CUG_with_patches;
class CVisualOb;
class SkinInfo;

// The skin of the visual, else the default skin (a visual not yet on a view).
SkinInfo* SkinForVisual(CVisualOb* visual);

// Draws the bar into the visual's drawing context (viewport at the visual's
// top-left) in the skin style "tty"; editRect receives the EDIT area.
void PaintProgramBar(CUG_with_patches& module, CVisualOb* visual, CDC* dc, RECT& editRect);
// A press at (x, y) of the visual: inside the EDIT area the module reports
// to its document (its own panel window); on the triangle the program menu
// opens at (118, 2) of the visual, in screen coordinates.
void ProgramBarMouseDown(CUG_with_patches& module, CVisualOb* visual, int32_t x, int32_t y, const RECT& editRect);
