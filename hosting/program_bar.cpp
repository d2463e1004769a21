/*
 * Draws a module's program line, its EDIT label and the menu triangle, and turns mouse presses on
 * them into actions. Painting measures the label and hands its rectangle back through editRect.
 * The mouse handler is given that rectangle again, so the bar must have been painted before a
 * press on the label can be recognised.
 */
#include "hosting/program_bar.h"

#include "core/cug_programs.h"
#include "gui/cvisualob.h"
#include "gui/skin_info.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"

namespace {

constexpr int32_t kBarRight = 126;
constexpr int32_t kEditTop = 20;
constexpr COLORREF kTrianglePen = 0x00FF00;
constexpr COLORREF kTriangleFill = 0x009B00;
constexpr POINT kTriangle[3] = {{118, 2}, {126, 2}, {122, 6}};

} // namespace

SkinInfo* SkinForVisual(CVisualOb* visual) {
    SkinInfo* skin = visual ? visual->GetSkin() : nullptr;
    return skin ? skin : SkinManager::Instance().FindSkin(CString(u"default"));
}

void PaintProgramBar(CUG_with_patches& module, CVisualOb* visual, CDC* dc, RECT& editRect) {
    if (dc == nullptr)
        return;
    SkinFontScope font(SkinForVisual(visual), dc, CString(u"tty"), -1);
    CString line;
    // Programs count from 0 inside and are shown from 1.
    line.Format(u"%3d %s", module.GetCurrentProgram() + 1, module.GetCurrentProgramName());
    dc->TextOut(0, 0, line);
    const CSize edit = dc->GetTextExtent(u"EDIT");
    dc->TextOut(kBarRight - edit.cx, kEditTop, u"EDIT");
    editRect = RECT{kBarRight - edit.cx, kEditTop, kBarRight, kEditTop + edit.cy};
    font.Restore(dc);

    CPen pen;
    if (!pen.CreatePen(PS_SOLID, 1, kTrianglePen))
        return;
    CBrush brush(kTriangleFill);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->Polygon(kTriangle, 3);
    // The old objects go back first, because a pen or brush must not be destroyed while it is
    // selected.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void ProgramBarMouseDown(CUG_with_patches& module, CVisualOb* visual, int32_t x, int32_t y, const RECT& editRect) {
    if (x >= editRect.left && x < editRect.right && y >= editRect.top && y < editRect.bottom) {
        module.ReportToDocument();
        return;
    }
    // The triangle is hit by its bounding box with the edges included, unlike the half-open EDIT
    // area.
    if (x >= 118 && x <= 126 && y >= 2 && y <= 6 && visual != nullptr) {
        const POINT screen = visual->LocalToScreen(118, 2);
        visual->ShowListPopupMenu(screen.x, screen.y, module.GetProgramListText());
    }
}
