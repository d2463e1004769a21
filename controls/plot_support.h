// Drawing helpers shared by the plots of the envelope and wave-shape editors:
// their colours, a 1-pixel solid pen selected for as long as it lives, and
// the skin's "tty" font style selected for as long as it lives.
//
// [gui]
#pragma once

#include <cstdint>

#include "platform/classlib/cstring.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"

class CVisualOb;

constexpr COLORREF kPlotGridColour = RGB(0, 100, 0);
constexpr COLORREF kPlotCurveColour = RGB(0, 255, 0);
constexpr COLORREF kPlotSelectedColour = RGB(255, 255, 255);

class PlotPen {
public:
    PlotPen(CDC* dc, COLORREF colour);
    ~PlotPen();
    PlotPen(const PlotPen&) = delete;
    PlotPen& operator=(const PlotPen&) = delete;

private:
    CDC* dc_;
    CPen pen_;
    CPen* old_;
};

// The "tty" style of the visual's skin with the given text alignment; without
// a skin the context's font stays.
class TtyFont {
public:
    TtyFont(CVisualOb* visual, CDC* dc, UINT alignment);
    ~TtyFont();
    TtyFont(const TtyFont&) = delete;
    TtyFont& operator=(const TtyFont&) = delete;
    // The style's character height (12 without a skin).
    int32_t CharHeight() const { return charHeight_; }

private:
    CDC* dc_;
    CFont* oldFont_ = nullptr;
    UINT oldAlign_ = 0;
    COLORREF oldColour_ = 0;
    int oldMode_ = 0;
    int32_t charHeight_ = 12;
};

// A plot coordinate as a pixel (truncated), kept well inside the integer
// range: a stored point far off the plot draws towards the edge of that
// range, and not a number draws at 0.
int32_t PlotPixel(double value);
// An outlined square of side 2 x half + 1 around (x, y).
void DrawPointBox(CDC* dc, int32_t x, int32_t y, int32_t half);
// printf-style text of one number.
CString FormatNumber(const char16_t* format, double value);
