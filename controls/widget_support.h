// Small helpers shared by the panel widgets: the skin a widget draws with,
// text measuring without a window, and the font style of a category name.
//
// [gui]
#pragma once

#include <cstdint>
#include <utility>

#include "gui/cvisualob.h"
#include "gui/skin_info.h"

// The widget's skin, else the "default" skin (never null).
SkinInfo* WidgetSkin(CVisualOb* widget);
// The extent of a text in a font, measured on a memory context.
SIZE MeasureText(CFont* font, const CString& text);
// The lower-cased text (font-category names given by a pin or control).
CString LowerCase(const CString& text);
