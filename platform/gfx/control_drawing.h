// Drawing and notification helpers shared by the standard controls' sources
// (controls.cpp, combo_box.cpp, common_controls.cpp); not for use outside
// platform/gfx.
// [gui]
#pragma once

#include "platform/gfx/colours.h"
#include "platform/gfx/controls.h"

// Gives controls a shared font, parent notification and classic 3D drawing. The font lookup falls
// back to the stock GUI font, so its result can go straight into a DC or the line measurement.
// Notifications travel synchronously as WM_COMMAND, with the CWnd pointer rather than a window
// handle in lParam.
inline HFONT ControlFont(const CWnd* w) {
    auto f = reinterpret_cast<HFONT>(::SendMessage(w->m_hWnd, WM_GETFONT, 0, 0));
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

inline void NotifyParent(CWnd* w, UINT code) {
    if (CWnd* parent = w->GetParent())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(w->GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(w));
}

inline int LineHeight(HFONT font) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(font);
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    // Deselects the caller's font before the DC is destroyed.
    dc.SelectStockObject(SYSTEM_FONT);
    return tm.tmHeight;
}

// Row i is 2i + 1 pixels wide, so the four rows measure 1, 3, 5 and 7. For up, the tip lies at
// centre.y - 2 and the base at centre.y + 1.
inline void Arrow(CDC& dc, CPoint centre, int dir, COLORREF ink) { // 0 up, 1 down, 2 left, 3 right
    for (int i = 0; i < 4; ++i)
        for (int k = -i; k <= i; ++k) {
            switch (dir) {
            case 0: dc.SetPixel(centre.x + k, centre.y - 2 + i, ink); break;
            case 1: dc.SetPixel(centre.x + k, centre.y + 1 - i, ink); break;
            case 2: dc.SetPixel(centre.x - 2 + i, centre.y + k, ink); break;
            default: dc.SetPixel(centre.x + 1 - i, centre.y + k, ink); break;
            }
        }
}

inline void RaisedFrame(CDC& dc, CRect r, bool pressed) {
    if (pressed) {
        dc.Draw3dRect(&r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        r.DeflateRect(1, 1);
        dc.Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else {
        dc.Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        r.DeflateRect(1, 1);
        dc.Draw3dRect(&r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
    }
}
