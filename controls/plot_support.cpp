/*
 * Small helpers for drawing plots through a device context. The pen and font classes change the
 * context when built and put the old state back when destroyed, so scopes on one context must end
 * in reverse order and before the context does.
 */
#include "controls/plot_support.h"

#include <algorithm>
#include <cmath>

#include "gui/cvisualob.h"
#include "gui/skin_info.h"

PlotPen::PlotPen(CDC* dc, COLORREF colour) : dc_(dc), pen_(PS_SOLID, 1, colour) { old_ = dc_->SelectObject(&pen_); }

PlotPen::~PlotPen() { dc_->SelectObject(old_); }

TtyFont::TtyFont(CVisualOb* visual, CDC* dc, UINT alignment) : dc_(dc) {
    SkinInfo* skin = visual ? visual->GetSkin() : nullptr;
    SkinFontInfo* style = skin ? skin->FindFontStyle(CString(u"tty")) : nullptr;
    if (style) {
        oldFont_ = dc_->SelectObject(style->GetFont());
        oldColour_ = dc_->SetTextColor(static_cast<COLORREF>(style->colour));
        const int32_t height = style->GetCharSize().second;
        if (height > 0)
            charHeight_ = height;
    } else {
        // The destructor sets the colour back in both cases, so without a style the present one is
        // recorded.
        oldColour_ = dc_->GetTextColor();
    }
    oldAlign_ = dc_->SetTextAlign(alignment);
    oldMode_ = dc_->SetBkMode(TRANSPARENT);
}

TtyFont::~TtyFont() {
    dc_->SetBkMode(oldMode_);
    dc_->SetTextAlign(oldAlign_);
    dc_->SetTextColor(oldColour_);
    if (oldFont_)
        dc_->SelectObject(oldFont_);
}

void DrawPointBox(CDC* dc, int32_t x, int32_t y, int32_t half) {
    dc->MoveTo(x - half, y - half);
    dc->LineTo(x + half, y - half);
    dc->LineTo(x + half, y + half);
    dc->LineTo(x - half, y + half);
    dc->LineTo(x - half, y - half);
}

CString FormatNumber(const char16_t* format, double value) {
    CString text;
    text.Format(format, value);
    return text;
}

int32_t PlotPixel(double value) {
    // Tested first, as clamp lets NaN through and casting it is undefined.
    if (std::isnan(value))
        return 0;
    // 2.0e9 becomes 1000000, and -3.7 becomes -3.
    return static_cast<int32_t>(std::clamp(value, -1.0e6, 1.0e6));
}
