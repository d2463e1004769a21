/*
 * Paints a fixed-size solid box with a short label, and reports the same size whatever room the
 * layout offers.
 */
#include "gui/wbm_gui_placeholder.h"

#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"

wbm_gui_placeholder::wbm_gui_placeholder() {
    SetFlags(kVisKeepWidth | kVisKeepHeight | kVisStretchWidth | kVisStretchHeight, true);
}

wbm_gui_placeholder::~wbm_gui_placeholder() = default;

SIZE wbm_gui_placeholder::CalcSize(int32_t, int32_t) { return ClampSize(kSize, kSize, kSize, kSize, kSize, kSize); }

void wbm_gui_placeholder::Draw(CDC* dc) {
    RECT rect = GetClientRect();
    CBrush brush;
    brush.CreateSolidBrush(kColour);
    // The fill comes first, since it would otherwise cover the text.
    dc->FillRect(&rect, &brush);
    dc->SetTextAlign(TA_LEFT);
    dc->DrawText(CString(u"WBM Missing"), &rect, 0);
    brush.DeleteObject();
}
