/*
 * Draws a group box frame from pieces of one skin image, with the title let into the top edge, and
 * counts only the border band as part of the box for hit tests. Open fetches the image; without it
 * the base is not opened, Draw paints nothing and ContainsPoint is false. Draw and ContainsPoint
 * both take their dimensions from Measure, which needs the image to be present.
 */
#include "controls/cpanelboxwnd.h"

#include <algorithm>

#include "gui/skin_info.h"
#include "controls/visual_builder.h"
#include "platform/gfx/cdc.h"

namespace {

const char16_t* const kLinesImage = u"lines";
const char16_t* const kTitleStyle = u"panel_group";

// Copies pieces of (piece x height) from the source along x from `from` to
// `to`, the last piece cut to fit.
void DrawAlongX(CAnimBitmap* image, CDC* dc, int32_t from, int32_t to, int32_t y, int32_t piece, int32_t height,
                int32_t sourceX, int32_t sourceY) {
    // A step of zero or less would never reach the end of the loop.
    if (piece <= 0)
        return;
    // From 0 to 25 with pieces of 10 this draws widths 10, 10 and 5.
    for (int32_t x = from; x < to; x += piece)
        image->Draw(dc, x, y, std::min(piece, to - x), height, sourceX, sourceY);
}

void DrawAlongY(CAnimBitmap* image, CDC* dc, int32_t from, int32_t to, int32_t x, int32_t width, int32_t piece,
                int32_t sourceX, int32_t sourceY) {
    if (piece <= 0)
        return;
    for (int32_t y = from; y < to; y += piece)
        image->Draw(dc, x, y, width, std::min(piece, to - y), sourceX, sourceY);
}

} // namespace

CPanelBoxWnd::CPanelBoxWnd() {
    SetFlags(0xD32, true);
    text.Register(this, 0, new GuiPinUpdateDelegate_A<CPanelBoxWnd>(this, &CPanelBoxWnd::OnTextChanged));
}

void CPanelBoxWnd::Open() {
    SkinInfo* skin = GetSkin();
    lines_ = skin ? skin->FindImage(kLinesImage, 0) : SkinBitmapPtr();
    if (lines_)
        CPaintObject::Open();
}

CPanelBoxWnd::Geometry CPanelBoxWnd::Measure() {
    Geometry g{};
    CAnimBitmap* image = lines_.get();
    g.fw = image->GetFrameSize().x;
    g.fh = image->GetFrameSize().y;
    // The image is wider than one frame by the line thickness: 36 wide with a 32 pixel frame gives
    // 4. Draw takes the vertical line from that extra column and the horizontal one from the row
    // below the frame.
    g.t = image->GetWidth() - g.fw;
    g.L = image->GetSegmentCount();
    g.cw = g.fw / 2;
    g.ch = g.fh / 2;
    SkinInfo* skin = GetSkin();
    SkinFontInfo* style = skin ? skin->FindFontStyle(kTitleStyle) : nullptr;
    g.fh4 = style ? style->size / 4 : 0;
    return g;
}

void CPanelBoxWnd::Draw(CDC* dc) {
    CAnimBitmap* image = lines_.get();
    if (image == nullptr)
        return;
    const Geometry g = Measure();
    RECT c = GetClientRect();
    const int32_t x0 = c.left + g.t / 2;
    const int32_t x1 = c.right - g.t / 2;
    // The quarter font height counts twice at the top, leaving room for the title, and cancels out
    // at the bottom. For height 100, fh4 4 and t 4, the frame runs from 10 to 98.
    const int32_t y0 = c.top + g.fh4 + g.t / 2 + g.fh4;
    const int32_t y1 = c.bottom - g.fh4 - g.t / 2 + g.fh4;

    // The four corners are the quarters of the frame. The second halves start at cw + 1, so a 33
    // pixel frame uses columns 0 to 15 and 17 to 32 and skips the middle one.
    image->Draw(dc, x0, y0, g.cw, g.ch, 0, 0);
    image->Draw(dc, x1 - g.cw, y0, g.cw, g.ch, g.cw + 1, 0);
    image->Draw(dc, x0, y1 - g.ch, g.cw, g.ch, 0, g.ch + 1);
    image->Draw(dc, x1 - g.cw, y1 - g.ch, g.cw, g.ch, g.cw + 1, g.ch + 1);

    int32_t topStart = x0 + g.cw;
    CString title = text.GetValue();
    if (!title.IsEmpty()) {
        image->Draw(dc, x0 + g.cw, y0, g.L, g.t, g.fw - g.L, g.fh);
        SkinInfo* skin = GetSkin();
        SkinFontScope scope(skin, dc, kTitleStyle, -1);
        SkinFontInfo* style = skin ? skin->FindFontStyle(kTitleStyle) : nullptr;
        if (style != nullptr)
            dc->SetTextColor(style->colour);
        // The title sits in a gap with an end cap on each side. With the corner ending at 20 and L
        // 5, the cap covers 20 to 25 and the text starts at 30; a width of 40 puts the second cap
        // at 75 and the line resumes at 80.
        const int32_t textX = x0 + g.cw + 2 * g.L;
        dc->TextOut(textX, 0, title);
        // Measured before the scope is restored, while the title font is still selected.
        const int32_t tw = dc->GetTextExtent(title).cx;
        scope.Restore(dc);
        const int32_t e = textX + tw + g.L;
        // A long title cannot push the cap over the right corner; topStart then lies past the end
        // and no top line is drawn.
        image->Draw(dc, std::min(x1 - g.cw - g.L, e), y0, g.L, g.t, 0, g.fh);
        topStart = e + g.L;
    }
    // The repeated piece leaves out the L pixels at both ends of the strip, which serve as the
    // caps beside the title.
    const int32_t piece = g.fw - 2 * g.L;
    DrawAlongX(image, dc, topStart, x1 - g.cw, y0, piece, g.t, g.L, g.fh);
    DrawAlongX(image, dc, x0 + g.cw, x1 - g.cw, y1 - g.t, piece, g.t, g.L, g.fh);
    const int32_t vertical = g.fh - 2 * g.L;
    DrawAlongY(image, dc, y0 + g.ch, y1 - g.ch, x0, g.t, vertical, g.fw, g.L);
    DrawAlongY(image, dc, y0 + g.ch, y1 - g.ch, x1 - g.t, g.t, vertical, g.fw, g.L);
}

bool CPanelBoxWnd::ContainsPoint(int32_t x, int32_t y) {
    RECT c = GetClientRect();
    // The image test also protects Measure, which uses the image without checking it.
    if (!PtInRect(&c, POINT{x, y}) || !lines_)
        return false;
    const Geometry g = Measure();
    // The band is 4 pixels wider than the line thickness: 8 for t 4. Points inside it are not
    // claimed, so the interior of the box does not count as a hit.
    const int32_t b = g.t + 4;
    RECT inner{c.left + b, c.top + g.fh4 + b + g.fh4, c.right - b, c.bottom - g.fh4 - b + g.fh4};
    return !PtInRect(&inner, POINT{x, y});
}

SIZE CPanelBoxWnd::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    return ClampSize(maxWidth, maxHeight, 100, 60, 16, 16);
}

void CPanelBoxWnd::OnNotify(Notifier* notifier, int32_t code, void* data) {
    // The title code only causes a repaint and is not passed to the base.
    if (code == kNotifyTitle) {
        Redraw();
        return;
    }
    CPaintObject::OnNotify(notifier, code, data);
}

CVisualOb* CreatePanelGroupGui(Module_Info*) { return new CPanelBoxWnd; }
