/*
 * Keeps the state of a drawing context and offers it through CDC methods and through free
 * functions on handles, where a handle is simply a pointer to the CDC. Selecting a pen, brush,
 * font or bitmap takes a hold on the new object and drops the one on the old, and a bitmap also
 * brings the surface that is drawn on. Logical coordinates are mapped to device coordinates before
 * they meet the clip rectangle, which is intersected with the surface bounds at each query. SaveDC
 * stacks a copy of this state with holds of its own, and RestoreDC puts it back through the same
 * selection path.
 */
#include "platform/gfx/cdc.h"

#include <algorithm>

#include "platform/gfx/colours.h"
#include "platform/gfx/text.h"

// ---------------------------------------------------------------------------
// Construction, selection and attributes
// ---------------------------------------------------------------------------
struct CDC::SavedState {
    // SaveDC fills this record by position, so the order of the members must match its initialiser
    // list. While a record exists it has its own hold on the bitmap, pen, brush and font; the
    // palette is a bare handle.
    HBITMAP bitmap;
    HPEN pen;
    HBRUSH brush;
    HFONT font;
    HPALETTE palette;
    COLORREF text, bk;
    int bkMode;
    UINT align;
    int fillMode, mapMode;
    CPoint viewport, windowOrg, position;
    std::optional<CRect> clip;
};

// The stock objects are retained like any others, so the release done when a later selection
// replaces them is balanced.
CDC::CDC() {
    pen_ = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    brush_ = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    font_ = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    RetainSelected(pen_);
    RetainSelected(brush_);
    RetainSelected(font_);
}

CDC::~CDC() { DeleteDC(); }

// The argument is ignored, since every memory context starts out alike. A second call fails until
// DeleteDC has run.
BOOL CDC::CreateCompatibleDC(CDC*) {
    if (memoryDc_)
        return FALSE;
    // Also what lets SelectObject accept bitmaps in this context.
    memoryDc_ = true;
    m_hDC = this;
    m_hAttribDC = this;
    // CreateCompatibleBitmap recognises this one-bit 1 x 1 bitmap and then makes monochrome
    // bitmaps.
    defaultBitmap_ = ::CreateBitmap(1, 1, 1, 1, nullptr);
    SelectBitmapHandle(defaultBitmap_);
    return TRUE;
}

BOOL CDC::DeleteDC() {
    // Saved records have holds of their own, apart from those of the current slots, so both sets
    // must be given back.
    for (auto& s : saved_) {
        ReleaseSelected(s->bitmap);
        ReleaseSelected(s->pen);
        ReleaseSelected(s->brush);
        ReleaseSelected(s->font);
    }
    saved_.clear();
    ReleaseSelected(pen_);
    ReleaseSelected(brush_);
    ReleaseSelected(font_);
    pen_ = nullptr;
    brush_ = nullptr;
    font_ = nullptr;
    if (bitmap_) {
        // Clears the mark that would keep this bitmap from being selected into another context.
        bitmap_->selectedInto = nullptr;
        ReleaseSelected(bitmap_);
        bitmap_ = nullptr;
    }
    // Comes after the deselection above, because the default bitmap may be the very one that was
    // selected.
    if (defaultBitmap_) {
        ::DeleteObject(defaultBitmap_);
        defaultBitmap_ = nullptr;
    }
    // Only borrowed, from the bitmap or from the caller of AttachSurface, so it is dropped and not
    // freed.
    surface_ = nullptr;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    memoryDc_ = false;
    return TRUE;
}

// The pointer is stored without ownership, so the surface must outlive its use here. This does not
// make a memory context, and bitmaps are still refused unless CreateCompatibleDC was called.
void CDC::AttachSurface(Surface* surface) {
    surface_ = surface;
    m_hDC = this;
    m_hAttribDC = this;
}

// The bitmap must not be null. The old one is released before the new one is retained, so a caller
// that still needs the old bitmap, or passes the same one again, must have a hold on it, as
// SelectObject does.
void CDC::SelectBitmapHandle(HBITMAP bitmap) {
    if (bitmap_) {
        bitmap_->selectedInto = nullptr;
        ReleaseSelected(bitmap_);
    }
    bitmap_ = bitmap;
    RetainSelected(bitmap_);
    bitmap_->selectedInto = this;
    surface_ = bitmap_->surface.get();
}

namespace {
// Puts `object` in the slot of its kind; the object it replaces comes back and
// is no longer held by the DC.
template <typename H>
HGDIOBJ SwapSelected(H& slot, HGDIOBJ object) {
    HGDIOBJ old = slot;
    // Retained before the old object is released, so that selecting the object already in the slot
    // does not leave it without a hold in between.
    RetainSelected(object);
    slot = static_cast<H>(object);
    ReleaseSelected(old);
    return old;
}
} // namespace

// The kind tag decides which slot is used and makes the downcasts valid. A null result means that
// nothing changed.
HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    if (!object)
        return nullptr;
    switch (object->kind) {
    case GdiKind::Pen: return SwapSelected(pen_, object);
    case GdiKind::Brush: return SwapSelected(brush_, object);
    case GdiKind::Font: return SwapSelected(font_, object);
    case GdiKind::Bitmap: {
        auto* b = static_cast<HBITMAP>(object);
        // A bitmap can be in one context at a time, and only a memory context takes one. Selecting
        // it again into the context that already has it is allowed.
        if (!memoryDc_ || (b->selectedInto && b->selectedInto != this))
            return nullptr;
        HBITMAP old = bitmap_;
        if (old)
            RetainSelected(old); // keep it alive for the caller's reselect
        SelectBitmapHandle(b);
        if (old)
            ReleaseSelected(old);
        return old;
    }
    case GdiKind::Region: {
        SelectClipRgn(CRgn::FromHandle(static_cast<HRGN>(object)));
        // This is a result code in the shape of a pointer, so a caller must not dereference it or
        // select it back.
        return reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(SIMPLEREGION));
    }
    case GdiKind::Palette: {
        HPALETTE old = palette_;
        // Unlike the other slots, this one takes no hold, so the palette must stay alive for as
        // long as it is selected.
        palette_ = static_cast<HPALETTE>(object);
        return old;
    }
    }
    return nullptr;
}

// The typed forms unwrap the handle, pass it to the handle form and wrap what comes back. The
// downcast holds because a slot returns an object of its own kind.
CPen* CDC::SelectObject(CPen* pen) {
    return pen ? CPen::FromHandle(static_cast<HPEN>(SelectObject(pen->m_hObject))) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return brush ? CBrush::FromHandle(static_cast<HBRUSH>(SelectObject(brush->m_hObject))) : nullptr;
}
CFont* CDC::SelectObject(CFont* font) {
    return font ? CFont::FromHandle(static_cast<HFONT>(SelectObject(font->m_hObject))) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return bitmap ? CBitmap::FromHandle(static_cast<HBITMAP>(SelectObject(bitmap->m_hObject))) : nullptr;
}
int CDC::SelectObject(CRgn* region) { return SelectClipRgn(region); }
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    if (!object || !object->m_hObject)
        return nullptr;
    // Regions are handled apart because the handle form answers them with a code, which FromHandle
    // would take for an object.
    if (object->m_hObject->kind == GdiKind::Region) {
        SelectClipRgn(static_cast<CRgn*>(object));
        return nullptr;
    }
    return CGdiObject::FromHandle(SelectObject(object->m_hObject));
}
CGdiObject* CDC::SelectStockObject(int which) { return CGdiObject::FromHandle(SelectObject(GetStockObject(which))); }
CPalette* CDC::SelectPalette(CPalette* palette, BOOL) {
    HPALETTE old = palette_;
    palette_ = palette ? static_cast<HPALETTE>(palette->m_hObject) : nullptr;
    return CPalette::FromHandle(old);
}
// The device reports no palette in GetDeviceCaps, so no entries are ever mapped.
UINT CDC::RealizePalette() { return 0; }
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(pen_); }
CBrush* CDC::GetCurrentBrush() const { return CBrush::FromHandle(brush_); }
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(font_); }
CBitmap* CDC::GetCurrentBitmap() const { return CBitmap::FromHandle(bitmap_); }

COLORREF CDC::SetTextColor(COLORREF c) {
    // After the swap the parameter holds the former value, which is what the setters return. The
    // first call on a new context returns black.
    std::swap(c, textColour_);
    return c;
}
COLORREF CDC::SetBkColor(COLORREF c) {
    std::swap(c, bkColour_);
    return c;
}
int CDC::SetBkMode(int mode) {
    // 0 is neither of the two modes, so a caller can tell it from a previous mode.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    std::swap(mode, bkMode_);
    return mode;
}
UINT CDC::SetTextAlign(UINT flags) {
    std::swap(flags, textAlign_);
    return flags;
}
int CDC::SetPolyFillMode(int mode) {
    std::swap(mode, fillMode_);
    return mode;
}
int CDC::SetMapMode(int mode) {
    std::swap(mode, mapMode_);
    return mode;
}

// HORZRES and VERTRES give the size of the surface, so a fresh memory context answers 1 x 1, and a
// context without a surface answers with the screen size. NUMCOLORS is -1, the platform's answer
// for devices with more than 256 colours.
int CDC::GetDeviceCaps(int index) const {
    switch (index) {
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case HORZRES: return surface_ ? surface_->Width() : GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return surface_ ? surface_->Height() : GetSystemMetrics(SM_CYSCREEN);
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Coordinates and clipping
// ---------------------------------------------------------------------------
CPoint CDC::SetViewportOrg(int x, int y) {
    CPoint old = viewport_;
    // Only the mapping moves. The clip rectangle is in device coordinates and stays where it is,
    // and the same holds for the other origin setters.
    viewport_ = CPoint(x, y);
    return old;
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
    CPoint old = viewport_;
    viewport_.Offset(dx, dy);
    return old;
}
CPoint CDC::SetWindowOrg(int x, int y) {
    CPoint old = windowOrg_;
    windowOrg_ = CPoint(x, y);
    return old;
}
CPoint CDC::OffsetWindowOrg(int dx, int dy) {
    CPoint old = windowOrg_;
    windowOrg_.Offset(dx, dy);
    return old;
}

void CDC::LPtoDP(POINT* points, int count) const {
    for (int i = 0; i < count; ++i)
        points[i] = ToDevice(points[i].x, points[i].y);
}
// Reads the rectangle as two consecutive points, left-top and right-bottom, which relies on the
// RECT members lying in that order.
void CDC::LPtoDP(RECT* r) const { LPtoDP(reinterpret_cast<POINT*>(r), 2); }
// The inverse of ToDevice. With window origin x 10 and viewport origin x 100, logical 15 maps to
// device 105, and 105 + 10 - 100 gives 15 again.
void CDC::DPtoLP(POINT* points, int count) const {
    for (int i = 0; i < count; ++i) {
        points[i].x += windowOrg_.x - viewport_.x;
        points[i].y += windowOrg_.y - viewport_.y;
    }
}
void CDC::DPtoLP(RECT* r) const { DPtoLP(reinterpret_cast<POINT*>(r), 2); }

// The stored clip may reach past the surface, so it is cut to the bounds here. Without a surface
// the result is empty and nothing counts as visible.
CRect CDC::DeviceClip() const {
    if (!surface_)
        return CRect();
    CRect r(0, 0, surface_->Width(), surface_->Height());
    if (clip_)
        r &= *clip_;
    return r;
}

int CDC::GetClipBox(RECT* rect) const {
    CRect r = DeviceClip();
    if (r.IsRectEmpty()) {
        if (rect)
            *rect = CRect();
        return NULLREGION;
    }
    // Back to logical coordinates: an unclipped 100 x 50 surface with viewport origin (20, 10) is
    // reported as (-20, -10, 80, 40).
    r.OffsetRect(windowOrg_.x - viewport_.x, windowOrg_.y - viewport_.y);
    if (rect)
        *rect = r;
    return SIMPLEREGION;
}

BOOL CDC::PtVisible(int x, int y) const { return DeviceClip().PtInRect(ToDevice(x, y)); }

BOOL CDC::RectVisible(const RECT* rect) const {
    if (!rect)
        return FALSE;
    CRect r(*rect);
    // A rectangle given with swapped corners would otherwise count as empty and be reported as not
    // visible.
    r.NormalizeRect();
    LPtoDP(&r);
    CRect hit = r & DeviceClip();
    return !hit.IsRectEmpty();
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    CRect r(left, top, right, bottom);
    LPtoDP(&r);
    r.NormalizeRect();
    // Without a clip the start is a huge rectangle and not the surface, so the result does not
    // depend on the bitmap selected now. The limits are half the 32-bit range, so that even the
    // full width, 0x7FFFFFFE, fits an int.
    CRect base = clip_ ? *clip_ : CRect(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF);
    // An empty result is stored as a clip that hides everything, which differs from having no clip
    // at all.
    clip_ = base & r;
    return clip_->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::ExcludeClipRect(int left, int top, int right, int bottom) {
    CRect cut(left, top, right, bottom);
    LPtoDP(&cut);
    cut.NormalizeRect();
    // Unlike IntersectClipRect this starts from the surface bounds, because a side can only be cut
    // off something finite. The context has a clip afterwards even if nothing was cut.
    CRect cur = clip_ ? *clip_ : CRect(0, 0, surface_ ? surface_->Width() : 0, surface_ ? surface_->Height() : 0);
    // A cut over the full height can trim the left or right side: (60, 0, 120, 50) taken from (0,
    // 0, 100, 50) leaves (0, 0, 60, 50). A strip strictly inside matches neither test and leaves
    // the rectangle whole.
    if (cut.top <= cur.top && cut.bottom >= cur.bottom) {
        if (cut.left <= cur.left && cut.right > cur.left)
            cur.left = std::min(cut.right, cur.right);
        else if (cut.right >= cur.right && cut.left < cur.right)
            cur.right = std::max(cut.left, cur.left);
    } else if (cut.left <= cur.left && cut.right >= cur.right) {
        // The same for a cut over the full width, which trims the top or the bottom. The min and
        // max keep the edge from passing the opposite one.
        if (cut.top <= cur.top && cut.bottom > cur.top)
            cur.top = std::min(cut.bottom, cur.bottom);
        else if (cut.bottom >= cur.bottom && cut.top < cur.bottom)
            cur.bottom = std::max(cut.top, cur.top);
    }
    clip_ = cur;
    return cur.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::SelectClipRgn(CRgn* region) {
    // A wrapper without a handle counts as no region and removes the clip too.
    if (!region || !region->m_hObject) {
        clip_.reset();
        return SIMPLEREGION;
    }
    // The rectangle is copied as device coordinates, without the origins applied, so later changes
    // to the region do not reach the clip.
    clip_ = static_cast<HRGN>(region->m_hObject)->rect;
    return clip_->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::SelectClipRgn(CRgn* region, int mode) {
    if (mode == RGN_COPY || !clip_)
        return SelectClipRgn(region);
    // Once a clip is set, combining needs a real region; without one the clip stays as it was.
    if (!region || !region->m_hObject)
        return RGN_ERROR;
    CRect r = static_cast<HRGN>(region->m_hObject)->rect;
    if (mode == RGN_AND)
        clip_ = *clip_ & r;
    else if (mode == RGN_OR)
        clip_ = *clip_ | r;
    return clip_->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::OffsetClipRgn(int dx, int dy) {
    if (clip_)
        clip_->OffsetRect(dx, dy);
    return SIMPLEREGION;
}

int CDC::SaveDC() {
    auto s = std::make_unique<SavedState>(SavedState{bitmap_, pen_, brush_, font_, palette_, textColour_, bkColour_,
                                                     bkMode_, textAlign_, fillMode_, mapMode_, viewport_, windowOrg_,
                                                     position_, clip_});
    // These holds keep the saved objects alive while others are selected, until RestoreDC or
    // DeleteDC gives them back.
    RetainSelected(s->bitmap);
    RetainSelected(s->pen);
    RetainSelected(s->brush);
    RetainSelected(s->font);
    saved_.push_back(std::move(s));
    // The level is the new depth of the stack, so the first save returns 1.
    return static_cast<int>(saved_.size());
}

BOOL CDC::RestoreDC(int level) {
    int count = static_cast<int>(saved_.size());
    // Negative levels count back from the top: with three saved states, -1 becomes 3 and -3
    // becomes 1. Level 0 is refused.
    if (level < 0)
        level = count + 1 + level;
    if (level < 1 || level > count)
        return FALSE;
    // States saved after the wanted one are discarded, so their levels are no longer valid.
    while (static_cast<int>(saved_.size()) > level) {
        auto& s = saved_.back();
        ReleaseSelected(s->bitmap);
        ReleaseSelected(s->pen);
        ReleaseSelected(s->brush);
        ReleaseSelected(s->font);
        saved_.pop_back();
    }
    std::unique_ptr<SavedState> s = std::move(saved_.back());
    saved_.pop_back();
    // Goes through SelectObject so that the slots take their own holds and release what was
    // selected since the save.
    SelectObject(s->pen);
    SelectObject(s->brush);
    SelectObject(s->font);
    // The surface is not part of the record; it comes back with the bitmap.
    if (s->bitmap && s->bitmap != bitmap_)
        SelectObject(s->bitmap);
    // Given back only after the slots hold the objects again, since the record may have had the
    // last hold on one of them.
    ReleaseSelected(s->bitmap);
    ReleaseSelected(s->pen);
    ReleaseSelected(s->brush);
    ReleaseSelected(s->font);
    palette_ = s->palette;
    textColour_ = s->text;
    bkColour_ = s->bk;
    bkMode_ = s->bkMode;
    textAlign_ = s->align;
    fillMode_ = s->fillMode;
    mapMode_ = s->mapMode;
    viewport_ = s->viewport;
    windowOrg_ = s->windowOrg;
    position_ = s->position;
    clip_ = s->clip;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Bitmaps compatible with a context, and the handle forms
// ---------------------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    // One bit per pixel is chosen only while the context has a 1 x 1 one-bit bitmap selected, as a
    // fresh memory context does. A null context, or a one-bit bitmap of another size, gives 32.
    int bpp = 32;
    if (dc && dc->GetSurface() && dc->GetSurface()->BitsPerPixel() == 1 && dc->CurrentBitmap() &&
        dc->GetSurface()->Width() == 1 && dc->GetSurface()->Height() == 1)
        bpp = 1;
    return CreateBitmap(width, height, 1, static_cast<UINT>(bpp), nullptr);
}

int SaveDC(HDC dc) { return dc ? dc->SaveDC() : 0; }
BOOL RestoreDC(HDC dc, int saved) { return dc ? dc->RestoreDC(saved) : FALSE; }
int GetClipBox(HDC dc, RECT* rect) { return dc ? dc->GetClipBox(rect) : RGN_ERROR; }
// Answers -1 for a null handle. The region is written only when the result is 1.
int GetClipRgn(HDC dc, HRGN region) {
    if (!dc || !region)
        return -1;
    auto clip = dc->GetClipRegionRect();
    if (!clip)
        return 0;
    region->rect = *clip;
    return 1;
}
int SelectClipRgn(HDC dc, HRGN region) {
    if (!dc)
        return RGN_ERROR;
    // A null region is passed on as null, which removes the clipping.
    return dc->SelectClipRgn(region ? CRgn::FromHandle(region) : nullptr);
}
int IntersectClipRect(HDC dc, int l, int t, int r, int b) { return dc ? dc->IntersectClipRect(l, t, r, b) : RGN_ERROR; }
BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    if (!dc || !origin)
        return FALSE;
    *origin = dc->GetViewportOrg();
    return TRUE;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    if (!dc)
        return FALSE;
    CPoint old = dc->SetViewportOrg(x, y);
    if (previous)
        *previous = old;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    if (!dc)
        return FALSE;
    CPoint old = dc->OffsetViewportOrg(dx, dy);
    if (previous)
        *previous = old;
    return TRUE;
}
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return dc ? dc->SelectObject(object) : nullptr; }
BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop) {
    return dest ? dest->BitBlt(x, y, w, h, source, sx, sy, rop) : FALSE;
}
HDC CreateCompatibleDC(HDC dc) {
    auto* made = new CDC();
    // Cannot be refused, because the object is new and not yet a memory context.
    made->CreateCompatibleDC(dc);
    return made;
}
// Destroys the CDC object itself, where the member function only empties it. It must therefore be
// given contexts from CreateCompatibleDC and not one that lives on the stack or inside another
// object. Null is accepted and does nothing.
BOOL DeleteDC(HDC dc) {
    delete dc;
    return TRUE;
}
int GetDeviceCaps(HDC dc, int index) {
    // A context without a surface, which answers the size queries with the screen's metrics when
    // no handle is given.
    CDC screen;
    return dc ? dc->GetDeviceCaps(index) : screen.GetDeviceCaps(index);
}
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL force) {
    if (!dc)
        return nullptr;
    CPalette* old = dc->SelectPalette(palette ? CPalette::FromHandle(palette) : nullptr, force);
    return old ? static_cast<HPALETTE>(old->m_hObject) : nullptr;
}
UINT RealizePalette(HDC dc) { return dc ? dc->RealizePalette() : 0; }
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc)
        return 0;
    dc->FillRect(rect, brush);
    return 1;
}
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
    return dc ? dc->DrawIconEx(x, y, icon, cx, cy, flags) : FALSE;
}
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
    if (!size || !text || count < 0)
        return FALSE;
    // Stands in for a null handle, so text can be measured without a context, in the system font
    // that the constructor selects.
    CDC screen;
    *size = (dc ? dc : &screen)->GetTextExtent(text, count);
    return TRUE;
}
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format) {
    return dc ? dc->DrawText(text, count, rect, format) : 0;
}
// Failure is CLR_INVALID and not 0, because 0 is black and a valid previous colour.
COLORREF SetTextColor(HDC dc, COLORREF c) { return dc ? dc->SetTextColor(c) : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF c) { return dc ? dc->SetBkColor(c) : CLR_INVALID; }
int SetBkMode(HDC dc, int mode) { return dc ? dc->SetBkMode(mode) : 0; }
UINT SetTextAlign(HDC dc, UINT flags) { return dc ? dc->SetTextAlign(flags) : 0; }
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    // As in GetTextExtentPoint32W, a null handle is answered with the metrics of the system font.
    CDC screen;
    return (dc ? dc : &screen)->GetTextMetrics(tm);
}
