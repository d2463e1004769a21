#include "platform/gfx/cdc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/colours.h"
#include "platform/gfx/text.h"

// ---------------------------------------------------------------------------
// Pixel helpers
// ---------------------------------------------------------------------------
namespace {

std::uint32_t Blend(std::uint32_t d, std::uint32_t s, int a) {  // s over d by a / 255
    auto ch = [&](int shift) {
        int dv = static_cast<int>((d >> shift) & 0xFF), sv = static_cast<int>((s >> shift) & 0xFF);
        return static_cast<std::uint32_t>(dv + ((sv - dv) * a + (sv >= dv ? 127 : -127)) / 255) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

int Mul255(int v, int a) { return (v * a + 127) / 255; }

std::uint32_t ApplyRop(DWORD rop, std::uint32_t s, std::uint32_t d, std::uint32_t pattern) {
    const std::uint32_t m = 0xFFFFFF;
    switch (rop) {
        case SRCCOPY: return s;
        case SRCPAINT: return (s | d) & m;
        case SRCAND: return (s & d) & m;
        case SRCINVERT: return (s ^ d) & m;
        case SRCERASE: return (s & ~d) & m;
        case NOTSRCCOPY: return ~s & m;
        case NOTSRCERASE: return ~(s | d) & m;
        case MERGEPAINT: return (~s | d) & m;
        case PATCOPY: return pattern & m;
        case PATINVERT: return (pattern ^ d) & m;
        case DSTINVERT: return ~d & m;
        case BLACKNESS: return 0;
        case WHITENESS: return m;
        default: return s;
    }
}

bool RopUsesSource(DWORD rop) {
    return rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS;
}

// Offsets of a filled disc of a pen width (centred on the point).
std::vector<CPoint> PenStamp(int width) {
    std::vector<CPoint> out;
    if (width <= 1) {
        out.emplace_back(0, 0);
        return out;
    }
    int lo = -(width / 2), hi = lo + width - 1;
    // Twice the offset from the stamp's centre, which lies between pixels for even widths.
    int c2 = lo + hi;
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x) {
            int dx = 2 * x - c2, dy = 2 * y - c2;
            if (dx * dx + dy * dy <= width * width) out.emplace_back(x, y);
        }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, selection and attributes
// ---------------------------------------------------------------------------
struct CDC::SavedState {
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

CDC::CDC() {
    pen_ = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    brush_ = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    font_ = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    RetainSelected(pen_);
    RetainSelected(brush_);
    RetainSelected(font_);
}

CDC::~CDC() { DeleteDC(); }

BOOL CDC::CreateCompatibleDC(CDC*) {
    if (memoryDc_) return FALSE;
    memoryDc_ = true;
    m_hDC = this;
    m_hAttribDC = this;
    defaultBitmap_ = ::CreateBitmap(1, 1, 1, 1, nullptr);
    SelectBitmapHandle(defaultBitmap_);
    return TRUE;
}

BOOL CDC::DeleteDC() {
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
        bitmap_->selectedInto = nullptr;
        ReleaseSelected(bitmap_);
        bitmap_ = nullptr;
    }
    if (defaultBitmap_) {
        ::DeleteObject(defaultBitmap_);
        defaultBitmap_ = nullptr;
    }
    surface_ = nullptr;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    memoryDc_ = false;
    return TRUE;
}

void CDC::AttachSurface(Surface* surface) {
    surface_ = surface;
    m_hDC = this;
    m_hAttribDC = this;
}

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

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    if (!object) return nullptr;
    switch (object->kind) {
        case GdiKind::Pen: {
            HGDIOBJ old = pen_;
            RetainSelected(object);
            pen_ = static_cast<HPEN>(object);
            ReleaseSelected(old);
            return old;
        }
        case GdiKind::Brush: {
            HGDIOBJ old = brush_;
            RetainSelected(object);
            brush_ = static_cast<HBRUSH>(object);
            ReleaseSelected(old);
            return old;
        }
        case GdiKind::Font: {
            HGDIOBJ old = font_;
            RetainSelected(object);
            font_ = static_cast<HFONT>(object);
            ReleaseSelected(old);
            return old;
        }
        case GdiKind::Bitmap: {
            auto* b = static_cast<HBITMAP>(object);
            if (!memoryDc_ || (b->selectedInto && b->selectedInto != this)) return nullptr;
            HBITMAP old = bitmap_;
            if (old) RetainSelected(old);  // keep it alive for the caller's reselect
            SelectBitmapHandle(b);
            if (old) ReleaseSelected(old);
            return old;
        }
        case GdiKind::Region: {
            SelectClipRgn(CRgn::FromHandle(static_cast<HRGN>(object)));
            return reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(SIMPLEREGION));
        }
        case GdiKind::Palette: {
            HPALETTE old = palette_;
            palette_ = static_cast<HPALETTE>(object);
            return old;
        }
    }
    return nullptr;
}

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
    if (!object || !object->m_hObject) return nullptr;
    if (object->m_hObject->kind == GdiKind::Region) {
        SelectClipRgn(static_cast<CRgn*>(object));
        return nullptr;
    }
    return CGdiObject::FromHandle(SelectObject(object->m_hObject));
}
CGdiObject* CDC::SelectStockObject(int which) {
    return CGdiObject::FromHandle(SelectObject(GetStockObject(which)));
}
CPalette* CDC::SelectPalette(CPalette* palette, BOOL) {
    HPALETTE old = palette_;
    palette_ = palette ? static_cast<HPALETTE>(palette->m_hObject) : nullptr;
    return CPalette::FromHandle(old);
}
UINT CDC::RealizePalette() { return 0; }
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(pen_); }
CBrush* CDC::GetCurrentBrush() const { return CBrush::FromHandle(brush_); }
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(font_); }
CBitmap* CDC::GetCurrentBitmap() const { return CBitmap::FromHandle(bitmap_); }

COLORREF CDC::SetTextColor(COLORREF c) { std::swap(c, textColour_); return c; }
COLORREF CDC::SetBkColor(COLORREF c) { std::swap(c, bkColour_); return c; }
int CDC::SetBkMode(int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    std::swap(mode, bkMode_);
    return mode;
}
UINT CDC::SetTextAlign(UINT flags) { std::swap(flags, textAlign_); return flags; }
int CDC::SetPolyFillMode(int mode) { std::swap(mode, fillMode_); return mode; }
int CDC::SetMapMode(int mode) { std::swap(mode, mapMode_); return mode; }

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
CPoint CDC::SetViewportOrg(int x, int y) { CPoint old = viewport_; viewport_ = CPoint(x, y); return old; }
CPoint CDC::OffsetViewportOrg(int dx, int dy) { CPoint old = viewport_; viewport_.Offset(dx, dy); return old; }
CPoint CDC::SetWindowOrg(int x, int y) { CPoint old = windowOrg_; windowOrg_ = CPoint(x, y); return old; }
CPoint CDC::OffsetWindowOrg(int dx, int dy) { CPoint old = windowOrg_; windowOrg_.Offset(dx, dy); return old; }

void CDC::LPtoDP(POINT* points, int count) const {
    for (int i = 0; i < count; ++i) points[i] = ToDevice(points[i].x, points[i].y);
}
void CDC::LPtoDP(RECT* r) const { LPtoDP(reinterpret_cast<POINT*>(r), 2); }
void CDC::DPtoLP(POINT* points, int count) const {
    for (int i = 0; i < count; ++i) {
        points[i].x += windowOrg_.x - viewport_.x;
        points[i].y += windowOrg_.y - viewport_.y;
    }
}
void CDC::DPtoLP(RECT* r) const { DPtoLP(reinterpret_cast<POINT*>(r), 2); }

CRect CDC::DeviceClip() const {
    if (!surface_) return CRect();
    CRect r(0, 0, surface_->Width(), surface_->Height());
    if (clip_) r &= *clip_;
    return r;
}

int CDC::GetClipBox(RECT* rect) const {
    CRect r = DeviceClip();
    if (r.IsRectEmpty()) {
        if (rect) *rect = CRect();
        return NULLREGION;
    }
    r.OffsetRect(windowOrg_.x - viewport_.x, windowOrg_.y - viewport_.y);
    if (rect) *rect = r;
    return SIMPLEREGION;
}

BOOL CDC::PtVisible(int x, int y) const { return DeviceClip().PtInRect(ToDevice(x, y)); }

BOOL CDC::RectVisible(const RECT* rect) const {
    if (!rect) return FALSE;
    CRect r(*rect);
    r.NormalizeRect();
    LPtoDP(&r);
    CRect hit = r & DeviceClip();
    return !hit.IsRectEmpty();
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    CRect r(left, top, right, bottom);
    LPtoDP(&r);
    r.NormalizeRect();
    CRect base = clip_ ? *clip_ : CRect(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF);
    clip_ = base & r;
    return clip_->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::ExcludeClipRect(int left, int top, int right, int bottom) {
    CRect cut(left, top, right, bottom);
    LPtoDP(&cut);
    cut.NormalizeRect();
    CRect cur = clip_ ? *clip_ : CRect(0, 0, surface_ ? surface_->Width() : 0, surface_ ? surface_->Height() : 0);
    if (cut.top <= cur.top && cut.bottom >= cur.bottom) {
        if (cut.left <= cur.left && cut.right > cur.left) cur.left = std::min(cut.right, cur.right);
        else if (cut.right >= cur.right && cut.left < cur.right) cur.right = std::max(cut.left, cur.left);
    } else if (cut.left <= cur.left && cut.right >= cur.right) {
        if (cut.top <= cur.top && cut.bottom > cur.top) cur.top = std::min(cut.bottom, cur.bottom);
        else if (cut.bottom >= cur.bottom && cut.top < cur.bottom) cur.bottom = std::max(cut.top, cur.top);
    }
    clip_ = cur;
    return cur.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::SelectClipRgn(CRgn* region) {
    if (!region || !region->m_hObject) {
        clip_.reset();
        return SIMPLEREGION;
    }
    clip_ = static_cast<HRGN>(region->m_hObject)->rect;
    return clip_->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::SelectClipRgn(CRgn* region, int mode) {
    if (mode == RGN_COPY || !clip_) return SelectClipRgn(region);
    if (!region || !region->m_hObject) return RGN_ERROR;
    CRect r = static_cast<HRGN>(region->m_hObject)->rect;
    if (mode == RGN_AND) clip_ = *clip_ & r;
    else if (mode == RGN_OR) clip_ = *clip_ | r;
    return clip_->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::OffsetClipRgn(int dx, int dy) {
    if (clip_) clip_->OffsetRect(dx, dy);
    return SIMPLEREGION;
}

int CDC::SaveDC() {
    auto s = std::make_unique<SavedState>(SavedState{bitmap_, pen_, brush_, font_, palette_,
                                                     textColour_, bkColour_, bkMode_, textAlign_,
                                                     fillMode_, mapMode_, viewport_, windowOrg_,
                                                     position_, clip_});
    RetainSelected(s->bitmap);
    RetainSelected(s->pen);
    RetainSelected(s->brush);
    RetainSelected(s->font);
    saved_.push_back(std::move(s));
    return static_cast<int>(saved_.size());
}

BOOL CDC::RestoreDC(int level) {
    int count = static_cast<int>(saved_.size());
    if (level < 0) level = count + 1 + level;
    if (level < 1 || level > count) return FALSE;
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
    SelectObject(s->pen);
    SelectObject(s->brush);
    SelectObject(s->font);
    if (s->bitmap && s->bitmap != bitmap_) SelectObject(s->bitmap);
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
// The rasteriser (device coordinates)
// ---------------------------------------------------------------------------
namespace {

struct Raster {
    Surface* s;
    CRect clip;

    void Plot(int x, int y, std::uint32_t p) const {
        if (clip.PtInRect(CPoint(x, y))) s->SetPixel(x, y, p);
    }
    void Span(int y, int x0, int x1, std::uint32_t p) const {  // x0 <= x < x1
        if (y < clip.top || y >= clip.bottom) return;
        x0 = std::max(x0, static_cast<int>(clip.left));
        x1 = std::min(x1, static_cast<int>(clip.right));
        if (x0 >= x1) return;
        if (s->BitsPerPixel() == 32) std::fill(s->Row(y) + x0, s->Row(y) + x1, p);
        else for (int x = x0; x < x1; ++x) s->SetPixel(x, y, p);
    }
};

// Brush colour at a device pixel (solid, or the pattern tiled from 0, 0).
struct BrushPaint {
    HBRUSH brush;
    bool Null() const { return !brush || brush->brush.lbStyle == BS_NULL; }
    std::uint32_t At(int x, int y) const {
        if (brush->brush.lbStyle == BS_PATTERN && brush->pattern) {
            const Surface& p = *brush->pattern;
            int px = ((x % p.Width()) + p.Width()) % p.Width();
            int py = ((y % p.Height()) + p.Height()) % p.Height();
            return p.GetPixel(px, py) & 0xFFFFFF;
        }
        return ColourToPixel(brush->brush.lbColor);
    }
};

void FillBrushRect(const Raster& r, const BrushPaint& b, CRect area) {
    if (b.Null()) return;
    area &= r.clip;
    if (area.IsRectEmpty()) return;
    if (b.brush->brush.lbStyle != BS_PATTERN) {
        std::uint32_t p = b.At(0, 0);
        for (int y = area.top; y < area.bottom; ++y) r.Span(y, area.left, area.right, p);
        return;
    }
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) r.s->SetPixel(x, y, b.At(x, y));
}

// A line with the pen: Bresenham from a to b; the end point is drawn only
// when asked (GDI leaves it out).
void PenLine(const Raster& r, HPEN pen, CPoint a, CPoint b, bool drawLast, int& dashPhase) {
    if (!pen) return;
    UINT style = pen->pen.lopnStyle & PS_STYLE_MASK;
    if (style == PS_NULL) return;
    int width = std::max<int>(1, pen->pen.lopnWidth.x);
    std::uint32_t p = ColourToPixel(pen->pen.lopnColor);
    static const std::vector<CPoint> single{CPoint(0, 0)};
    std::vector<CPoint> stamp = width > 1 ? PenStamp(width) : single;
    auto dashOn = [&](int phase) {
        if (width > 1) return true;
        switch (style) {
            case PS_DASH: return phase % 24 < 18;
            case PS_DOT: return phase % 6 < 3;
            case PS_DASHDOT: return phase % 30 < 18 || (phase % 30 >= 24 && phase % 30 < 27);
            case PS_DASHDOTDOT: return phase % 36 < 18 || (phase % 36 >= 24 && phase % 36 < 27) ||
                                       (phase % 36 >= 30 && phase % 36 < 33);
            default: return true;
        }
    };
    int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
    int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x, y = a.y;
    while (true) {
        bool last = x == b.x && y == b.y;
        if (last && !drawLast && width <= 1) break;
        if (dashOn(dashPhase))
            for (const CPoint& o : stamp) r.Plot(x + o.x, y + o.y, p);
        ++dashPhase;
        if (last) break;
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
}

// Fills the pixels of `bounds` for which inside(x, y) holds with the brush,
// and outlines them with the pen (pixels inside with a neighbour outside).
template <class Inside>
void FillShape(const Raster& r, CRect bounds, const BrushPaint& brush, HPEN pen, Inside inside) {
    bool outline = pen && (pen->pen.lopnStyle & PS_STYLE_MASK) != PS_NULL;
    std::uint32_t penPixel = outline ? ColourToPixel(pen->pen.lopnColor) : 0;
    int width = outline ? std::max<int>(1, pen->pen.lopnWidth.x) : 0;
    CRect area = bounds & r.clip;
    area.InflateRect(width, width);
    area &= r.clip;
    area &= bounds;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            if (!inside(x, y)) continue;
            bool edge = false;
            if (outline) {
                for (int k = 1; k <= width && !edge; ++k)
                    edge = !inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k);
            }
            if (edge) r.s->SetPixel(x, y, penPixel);
            else if (!brush.Null()) r.s->SetPixel(x, y, brush.At(x, y));
        }
}

}  // namespace

CPoint CDC::MoveTo(int x, int y) {
    CPoint old = position_;
    position_ = CPoint(x, y);
    return old;
}

BOOL CDC::LineTo(int x, int y) {
    if (surface_) {
        int phase = 0;
        PenLine(Raster{surface_, DeviceClip()}, pen_, ToDevice(position_.x, position_.y), ToDevice(x, y),
                false, phase);
    }
    position_ = CPoint(x, y);
    return TRUE;
}

BOOL CDC::Polyline(const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    if (surface_) {
        Raster r{surface_, DeviceClip()};
        int phase = 0;
        for (int i = 1; i < count; ++i)
            PenLine(r, pen_, ToDevice(points[i - 1].x, points[i - 1].y), ToDevice(points[i].x, points[i].y),
                    false, phase);
    }
    return TRUE;
}

BOOL CDC::PolylineTo(const POINT* points, int count) {
    if (!points || count < 1) return FALSE;
    for (int i = 0; i < count; ++i) LineTo(points[i].x, points[i].y);
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    if (!surface_) return TRUE;
    std::vector<CPoint> d(static_cast<std::size_t>(count));
    CRect bounds(0x3FFFFFFF, 0x3FFFFFFF, -0x3FFFFFFF, -0x3FFFFFFF);
    for (int i = 0; i < count; ++i) {
        d[static_cast<std::size_t>(i)] = ToDevice(points[i].x, points[i].y);
        bounds.left = std::min(bounds.left, d[static_cast<std::size_t>(i)].x);
        bounds.top = std::min(bounds.top, d[static_cast<std::size_t>(i)].y);
        bounds.right = std::max(bounds.right, d[static_cast<std::size_t>(i)].x + 1);
        bounds.bottom = std::max(bounds.bottom, d[static_cast<std::size_t>(i)].y + 1);
    }
    Raster r{surface_, DeviceClip()};
    BrushPaint brush{brush_};
    if (!brush.Null()) {
        // Scanlines through pixel centres; crossings computed exactly in doubled coordinates.
        CRect area = bounds & r.clip;
        for (int y = area.top; y < area.bottom; ++y) {
            long long Y = 2LL * y + 1;
            std::vector<std::pair<double, int>> xs;
            for (int i = 0; i < count; ++i) {
                CPoint p0 = d[static_cast<std::size_t>(i)], p1 = d[static_cast<std::size_t>((i + 1) % count)];
                long long y0 = 2LL * p0.y, y1 = 2LL * p1.y;
                if (y0 == y1) continue;
                bool up = y1 > y0;
                long long lo = up ? y0 : y1, hi = up ? y1 : y0;
                if (Y < lo || Y >= hi) continue;
                double x = 2.0 * p0.x + static_cast<double>(Y - y0) * (2.0 * (p1.x - p0.x)) / static_cast<double>(y1 - y0);
                xs.emplace_back(x, up ? 1 : -1);
            }
            std::sort(xs.begin(), xs.end());
            int wind = 0;
            for (std::size_t k = 0; k < xs.size(); ++k) {
                wind += xs[k].second;
                bool fill = fillMode_ == WINDING ? wind != 0 : (k % 2 == 0);
                if (!fill || k + 1 >= xs.size()) continue;
                // Pixels whose centre (2x + 1) lies in [xa, xb).
                double xa = xs[k].first, xb = xs[k + 1].first;
                int x0 = static_cast<int>(std::ceil((xa - 1) / 2));
                int x1 = static_cast<int>(std::ceil((xb - 1) / 2));
                for (int x = std::max(x0, static_cast<int>(area.left)); x < std::min(x1, static_cast<int>(area.right)); ++x)
                    r.s->SetPixel(x, y, brush.At(x, y));
            }
        }
    }
    int phase = 0;
    for (int i = 0; i < count; ++i)
        PenLine(r, pen_, d[static_cast<std::size_t>(i)], d[static_cast<std::size_t>((i + 1) % count)], false, phase);
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    if (!surface_) return TRUE;
    CRect rc(left, top, right, bottom);
    rc.NormalizeRect();
    LPtoDP(&rc);
    Raster r{surface_, DeviceClip()};
    bool nullPen = !pen_ || (pen_->pen.lopnStyle & PS_STYLE_MASK) == PS_NULL;
    if (nullPen) {
        // Without a pen the interior is one pixel smaller, as GDI draws it.
        FillBrushRect(r, BrushPaint{brush_}, CRect(rc.left, rc.top, rc.right - 1, rc.bottom - 1));
        return TRUE;
    }
    if (rc.Width() <= 0 || rc.Height() <= 0) return TRUE;
    FillBrushRect(r, BrushPaint{brush_}, CRect(rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1));
    POINT corners[5] = {{rc.left, rc.top}, {rc.right - 1, rc.top}, {rc.right - 1, rc.bottom - 1},
                        {rc.left, rc.bottom - 1}, {rc.left, rc.top}};
    int phase = 0;
    for (int i = 1; i < 5; ++i) PenLine(r, pen_, corners[i - 1], corners[i], i == 4, phase);
    return TRUE;
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) {
    if (!surface_) return TRUE;
    CRect rc(left, top, right, bottom);
    rc.NormalizeRect();
    LPtoDP(&rc);
    if (rc.Width() <= 0 || rc.Height() <= 0) return TRUE;
    // (x, y) is inside when ((2x - cx2) / W)^2 + ((2y - cy2) / H)^2 <= 1, with
    // W and H the box's width and height minus one and cx2, cy2 twice the centre.
    long long W = std::max(1, rc.Width() - 1), H = std::max(1, rc.Height() - 1);
    long long cx2 = rc.left + rc.right - 1, cy2 = rc.top + rc.bottom - 1;
    auto inside = [&](int x, int y) {
        if (!rc.PtInRect(CPoint(x, y))) return false;
        long long dx = 2LL * x - cx2, dy = 2LL * y - cy2;
        return dx * dx * H * H + dy * dy * W * W <= W * W * H * H + (W * W + H * H);
    };
    FillShape(Raster{surface_, DeviceClip()}, rc, BrushPaint{brush_}, pen_, inside);
    return TRUE;
}

BOOL CDC::RoundRect(int left, int top, int right, int bottom, int width, int height) {
    if (!surface_) return TRUE;
    CRect rc(left, top, right, bottom);
    rc.NormalizeRect();
    LPtoDP(&rc);
    if (rc.Width() <= 0 || rc.Height() <= 0) return TRUE;
    int ew = std::clamp(width, 1, rc.Width()), eh = std::clamp(height, 1, rc.Height());
    long long W = std::max(1, ew - 1), H = std::max(1, eh - 1);
    auto inside = [&](int x, int y) {
        if (!rc.PtInRect(CPoint(x, y))) return false;
        // The corner ellipse's centre (doubled) nearest the point.
        long long cx2 = x < rc.left + ew / 2 ? 2LL * rc.left + ew - 1
                        : x >= rc.right - ew / 2 ? 2LL * rc.right - ew - 1 : -1;
        long long cy2 = y < rc.top + eh / 2 ? 2LL * rc.top + eh - 1
                        : y >= rc.bottom - eh / 2 ? 2LL * rc.bottom - eh - 1 : -1;
        if (cx2 < 0 || cy2 < 0) return true;
        long long dx = 2LL * x - cx2, dy = 2LL * y - cy2;
        return dx * dx * H * H + dy * dy * W * W <= W * W * H * H + (W * W + H * H);
    };
    FillShape(Raster{surface_, DeviceClip()}, rc, BrushPaint{brush_}, pen_, inside);
    return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF colour) {
    CPoint p = ToDevice(x, y);
    if (!surface_ || !DeviceClip().PtInRect(p)) return CLR_INVALID;
    surface_->SetPixel(p.x, p.y, ColourToPixel(colour));
    return colour & 0xFFFFFF;
}

COLORREF CDC::GetPixel(int x, int y) const {
    CPoint p = ToDevice(x, y);
    if (!surface_ || !surface_->Contains(p.x, p.y) || (clip_ && !clip_->PtInRect(p))) return CLR_INVALID;
    return PixelToColour(surface_->GetPixel(p.x, p.y) & 0xFFFFFF);
}

// ---------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------
void CDC::FillRect(const RECT* rect, HBRUSH brush) {
    if (!rect || !surface_) return;
    CRect rc(*rect);
    LPtoDP(&rc);
    FillBrushRect(Raster{surface_, DeviceClip()}, BrushPaint{brush}, rc);
}
void CDC::FillRect(const RECT* rect, CBrush* brush) {
    FillRect(rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
    SetBkColor(colour);
    if (!rect || !surface_) return;
    CRect rc(*rect);
    rc.NormalizeRect();
    LPtoDP(&rc);
    Raster r{surface_, DeviceClip()};
    rc &= r.clip;
    for (int y = rc.top; y < rc.bottom; ++y) r.Span(y, rc.left, rc.right, ColourToPixel(colour));
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
    CRect rc(x, y, x + cx, y + cy);
    FillSolidRect(&rc, colour);
}

void CDC::FrameRect(const RECT* rect, HBRUSH brush) {
    if (!rect) return;
    CRect rc(*rect);
    if (rc.IsRectEmpty()) return;
    CRect edges[4] = {{rc.left, rc.top, rc.right, rc.top + 1},
                      {rc.left, rc.bottom - 1, rc.right, rc.bottom},
                      {rc.left, rc.top, rc.left + 1, rc.bottom},
                      {rc.right - 1, rc.top, rc.right, rc.bottom}};
    for (const CRect& e : edges) FillRect(&e, brush);
}
void CDC::FrameRect(const RECT* rect, CBrush* brush) {
    FrameRect(rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
}

void CDC::InvertRect(const RECT* rect) {
    if (!rect || !surface_) return;
    CRect rc(*rect);
    LPtoDP(&rc);
    rc &= DeviceClip();
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) surface_->SetPixel(x, y, ~surface_->GetPixel(x, y) & 0xFFFFFF);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}
void CDC::Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

BOOL CDC::DrawFocusRect(const RECT* rect) {
    if (!rect || !surface_) return FALSE;
    CRect rc(*rect);
    LPtoDP(&rc);
    CRect clip = DeviceClip();
    auto flip = [&](int x, int y) {
        if (clip.PtInRect(CPoint(x, y))) surface_->SetPixel(x, y, ~surface_->GetPixel(x, y) & 0xFFFFFF);
    };
    for (int x = rc.left; x < rc.right; x += 2) { flip(x, rc.top); flip(x, rc.bottom - 1); }
    for (int y = rc.top + 2; y < rc.bottom - 1; y += 2) { flip(rc.left, y); flip(rc.right - 1, y); }
    return TRUE;
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
    if (!surface_) return FALSE;
    CRect rc(x, y, x + width, y + height);
    rc.NormalizeRect();
    LPtoDP(&rc);
    rc &= DeviceClip();
    BrushPaint brush{brush_};
    for (int py = rc.top; py < rc.bottom; ++py)
        for (int px = rc.left; px < rc.right; ++px) {
            std::uint32_t pat = brush.Null() ? 0 : brush.At(px, py);
            surface_->SetPixel(px, py, ApplyRop(rop, 0, surface_->GetPixel(px, py) & 0xFFFFFF, pat));
        }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Block transfers
// ---------------------------------------------------------------------------
namespace {

// One source pixel as the destination sees it (depth conversions follow the
// platform: mono 1 -> destination background, 0 -> text colour; colour to mono:
// the source background colour -> 1).
std::uint32_t SourcePixel(const Surface& src, int x, int y, const CDC& srcDc, const CDC& dstDc,
                          const Surface& dst) {
    std::uint32_t s = src.GetPixel(x, y);
    if (src.BitsPerPixel() == 1 && dst.BitsPerPixel() != 1)
        return ColourToPixel((s & 0xFFFFFF) ? dstDc.GetBkColor() : dstDc.GetTextColor());
    if (src.BitsPerPixel() != 1 && dst.BitsPerPixel() == 1)
        return (s & 0xFFFFFF) == ColourToPixel(srcDc.GetBkColor()) ? 0xFFFFFF : 0;
    return s;
}

}  // namespace

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw,
                     int sh, DWORD rop) {
    if (!surface_ || width == 0 || height == 0) return FALSE;
    bool usesSource = RopUsesSource(rop);
    if (usesSource && (!source || !source->surface_ || sw == 0 || sh == 0)) return FALSE;
    CPoint d0 = ToDevice(x, y);
    CRect dst(d0.x, d0.y, d0.x + width, d0.y + height);
    dst.NormalizeRect();
    CRect srcRect;
    if (usesSource) {
        CPoint s0 = source->ToDevice(sx, sy);
        srcRect = CRect(s0.x, s0.y, s0.x + sw, s0.y + sh);
        srcRect.NormalizeRect();
    }
    // A negative width or height on one side only mirrors the picture.
    const bool flipX = (width < 0) != (sw < 0), flipY = (height < 0) != (sh < 0);
    CRect area = dst & DeviceClip();
    if (area.IsRectEmpty()) return TRUE;
    Surface* srcSurface = usesSource ? source->surface_ : nullptr;
    // Overlapping copies within one surface read a snapshot.
    std::unique_ptr<Surface> snapshot;
    if (srcSurface == surface_) {
        snapshot = std::make_unique<Surface>(*surface_);
        srcSurface = snapshot.get();
    }
    BrushPaint brush{brush_};
    const bool plainCopy = rop == SRCCOPY && srcSurface && srcSurface->BitsPerPixel() == 32 &&
                           surface_->BitsPerPixel() == 32;
    const long long dw = dst.Width(), dh = dst.Height();
    if (plainCopy && !flipX && !flipY && dst.Size() == srcRect.Size()) {
        // An unscaled copy: whole rows of the part that lies in the source.
        CRect from = area - dst.TopLeft() + srcRect.TopLeft();
        from &= CRect(0, 0, srcSurface->Width(), srcSurface->Height());
        CRect to = from - srcRect.TopLeft() + dst.TopLeft();
        for (int y = 0; y < to.Height(); ++y)
            std::memcpy(surface_->Row(to.top + y) + to.left, srcSurface->Row(from.top + y) + from.left,
                        static_cast<std::size_t>(to.Width()) * 4);
        return TRUE;
    }
    for (int py = area.top; py < area.bottom; ++py) {
        int qy = 0;
        if (srcSurface) {
            int o = static_cast<int>(static_cast<long long>(py - dst.top) * srcRect.Height() / dh);
            qy = flipY ? srcRect.bottom - 1 - o : srcRect.top + o;
        }
        for (int px = area.left; px < area.right; ++px) {
            std::uint32_t s = 0;
            if (srcSurface) {
                int o = static_cast<int>(static_cast<long long>(px - dst.left) * srcRect.Width() / dw);
                int qx = flipX ? srcRect.right - 1 - o : srcRect.left + o;
                if (!srcSurface->Contains(qx, qy)) continue;
                if (plainCopy) {
                    surface_->Row(py)[px] = srcSurface->Row(qy)[qx];
                    continue;
                }
                s = SourcePixel(*srcSurface, qx, qy, *source, *this, *surface_);
            }
            std::uint32_t pat = brush.Null() ? 0 : brush.At(px, py);
            std::uint32_t out = ApplyRop(rop, s, surface_->GetPixel(px, py), pat);
            if (rop != SRCCOPY) out &= 0xFFFFFF;
            surface_->SetPixel(px, py, out);
        }
    }
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
    return StretchBlt(x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL CDC::AlphaBlend(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw,
                     int sh, BLENDFUNCTION blend) {
    if (!surface_ || !source || !source->surface_ || width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    if (surface_->BitsPerPixel() != 32) return FALSE;
    const Surface& src = *source->surface_;
    if (sx < 0 || sy < 0) return FALSE;
    CPoint d0 = ToDevice(x, y), s0 = source->ToDevice(sx, sy);
    if (s0.x < 0 || s0.y < 0 || s0.x + sw > src.Width() || s0.y + sh > src.Height()) return FALSE;
    CRect area = CRect(d0.x, d0.y, d0.x + width, d0.y + height) & DeviceClip();
    int sca = blend.SourceConstantAlpha;
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0 && src.BitsPerPixel() == 32;
    for (int py = area.top; py < area.bottom; ++py)
        for (int px = area.left; px < area.right; ++px) {
            int qx = s0.x + static_cast<int>(static_cast<long long>(px - d0.x) * sw / width);
            int qy = s0.y + static_cast<int>(static_cast<long long>(py - d0.y) * sh / height);
            std::uint32_t s = src.GetPixel(qx, qy);
            std::uint32_t& d = surface_->Row(py)[px];
            if (perPixel) {
                // Premultiplied source: out = src * sca + dst * (1 - srcAlpha * sca).
                int a = Mul255(static_cast<int>(s >> 24), sca);
                std::uint32_t out = 0;
                for (int shift = 0; shift <= 24; shift += 8) {
                    int sv = Mul255(static_cast<int>((s >> shift) & 0xFF), sca);
                    int dv = static_cast<int>((d >> shift) & 0xFF);
                    int v = std::min(255, sv + Mul255(dv, 255 - a));
                    out |= static_cast<std::uint32_t>(v) << shift;
                }
                d = out;
            } else {
                std::uint32_t top = d & 0xFF000000u;
                d = Blend(d, s, sca) | top;
            }
        }
    return TRUE;
}

BOOL CDC::TransparentBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw,
                         int sh, UINT transparent) {
    if (!surface_ || !source || !source->surface_ || width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    const Surface& src = *source->surface_;
    CPoint d0 = ToDevice(x, y), s0 = source->ToDevice(sx, sy);
    CRect area = CRect(d0.x, d0.y, d0.x + width, d0.y + height) & DeviceClip();
    std::uint32_t key = ColourToPixel(transparent);
    for (int py = area.top; py < area.bottom; ++py)
        for (int px = area.left; px < area.right; ++px) {
            int qx = s0.x + static_cast<int>(static_cast<long long>(px - d0.x) * sw / width);
            int qy = s0.y + static_cast<int>(static_cast<long long>(py - d0.y) * sh / height);
            if (!src.Contains(qx, qy)) continue;
            std::uint32_t s = src.GetPixel(qx, qy) & 0xFFFFFF;
            if (s != key) surface_->SetPixel(px, py, s);
        }
    return TRUE;
}

BOOL CDC::DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT) {
    if (!surface_ || !icon || !icon->image) return FALSE;
    const Surface& img = *icon->image;
    int w = cx > 0 ? cx : img.Width(), h = cy > 0 ? cy : img.Height();
    CPoint d0 = ToDevice(x, y);
    CRect area = CRect(d0.x, d0.y, d0.x + w, d0.y + h) & DeviceClip();
    for (int py = area.top; py < area.bottom; ++py)
        for (int px = area.left; px < area.right; ++px) {
            std::uint32_t s = img.GetPixel((px - d0.x) * img.Width() / w, (py - d0.y) * img.Height() / h);
            int a = static_cast<int>(s >> 24);
            if (a == 0) continue;
            surface_->SetPixel(px, py, Blend(surface_->GetPixel(px, py), s, a));
        }
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) { return DrawIconEx(x, y, icon, 0, 0, DI_NORMAL); }

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
namespace {

std::u16string StripPrefixes(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == u'&') {
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

CSize CDC::GetTextExtent(std::u16string_view text) const {
    FontFace* face = FaceOf(font_);
    if (!face) return CSize(0, 0);
    return CSize(face->TextWidth(text), face->Ascent() + face->Descent());
}

BOOL CDC::GetTextMetrics(TEXTMETRICW* tm) const {
    if (!tm) return FALSE;
    *tm = TEXTMETRICW{};
    FontFace* face = FaceOf(font_);
    if (!face) return FALSE;
    tm->tmAscent = face->Ascent();
    tm->tmDescent = face->Descent();
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = face->InternalLeading();
    tm->tmAveCharWidth = face->AverageCharWidth();
    tm->tmMaxCharWidth = face->MaxCharWidth();
    tm->tmWeight = face->Weight();
    tm->tmItalic = face->Italic() ? 1 : 0;
    tm->tmUnderlined = face->Underline() ? 1 : 0;
    tm->tmStruckOut = face->StrikeOut() ? 1 : 0;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = u'?';
    tm->tmBreakChar = u' ';
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmPitchAndFamily = 0x06;  // variable pitch, TrueType
    tm->tmCharSet = ANSI_CHARSET;
    return TRUE;
}

int CDC::GetTextFace(int count, char16_t* face) const {
    FontFace* f = FaceOf(font_);
    std::u16string name = f ? f->FamilyName() : u"";
    if (!face || count <= 0) return static_cast<int>(name.size()) + 1;
    int n = std::min(count - 1, static_cast<int>(name.size()));
    std::copy_n(name.begin(), n, face);
    face[n] = 0;
    return n;
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const int* dx) {
    if (!surface_) return FALSE;
    FontFace* face = FaceOf(font_);
    CRect clip = DeviceClip();
    if (rect) {
        CRect rc(*rect);
        rc.NormalizeRect();
        LPtoDP(&rc);
        if (options & ETO_OPAQUE) {
            Raster r{surface_, clip};
            CRect fill = rc & clip;
            for (int py = fill.top; py < fill.bottom; ++py) r.Span(py, fill.left, fill.right, ColourToPixel(bkColour_));
        }
        if (options & ETO_CLIPPED) clip &= rc;
    }
    if (!face || text.empty()) return TRUE;
    int width = 0;
    if (dx) {
        for (std::size_t i = 0; i < text.size(); ++i) width += dx[i];
    } else {
        width = face->TextWidth(text);
    }
    CPoint origin = (textAlign_ & TA_UPDATECP) ? position_ : CPoint(x, y);
    CPoint d = ToDevice(origin.x, origin.y);
    int left = d.x;
    switch (textAlign_ & TA_CENTER) {
        case TA_RIGHT: left = d.x - width; break;
        case TA_CENTER: left = d.x - width / 2; break;
        default: break;
    }
    int baseline = d.y + face->Ascent();
    if ((textAlign_ & TA_BASELINE) == TA_BASELINE) baseline = d.y;
    else if (textAlign_ & TA_BOTTOM) baseline = d.y - face->Descent();
    if (bkMode_ == OPAQUE) {
        Raster r{surface_, clip};
        CRect cell = CRect(left, baseline - face->Ascent(), left + width, baseline + face->Descent()) & clip;
        for (int py = cell.top; py < cell.bottom; ++py) r.Span(py, cell.left, cell.right, ColourToPixel(bkColour_));
    }
    DrawGlyphRun(*surface_, clip, *face, left, baseline, text, textColour_, dx);
    if (textAlign_ & TA_UPDATECP) {
        if ((textAlign_ & TA_CENTER) == TA_LEFT) position_.x += width;
        else if ((textAlign_ & TA_CENTER) == TA_RIGHT) position_.x -= width;
    }
    return TRUE;
}

BOOL CDC::TextOut(int x, int y, std::u16string_view text) { return ExtTextOut(x, y, 0, nullptr, text); }

int CDC::DrawText(const char16_t* text, int count, RECT* rect, UINT format) {
    if (!text) return 0;
    std::u16string_view v = count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
    return DrawText(v, rect, format);
}

int CDC::DrawText(std::u16string_view textIn, RECT* rect, UINT format) {
    if (!rect) return 0;
    FontFace* face = FaceOf(font_);
    if (!face) return 0;
    std::u16string text = (format & DT_NOPREFIX) ? std::u16string(textIn) : StripPrefixes(textIn);
    if (format & DT_EXPANDTABS) {
        std::u16string expanded;
        for (char16_t c : text) {
            if (c == u'\t') expanded += u"        ";
            else expanded += c;
        }
        text = expanded;
    }
    const int lineHeight = face->Ascent() + face->Descent();
    CRect box(*rect);
    const int boxWidth = box.Width();
    // Lines: split at line ends (unless single line), then wrap at blanks.
    std::vector<std::u16string> lines;
    if (format & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : text)
            if (c != u'\r' && c != u'\n') one += c;
        lines.push_back(one);
    } else {
        std::u16string cur;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                lines.push_back(cur);
                cur.clear();
                if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            } else {
                cur += text[i];
            }
        }
        lines.push_back(cur);
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        std::vector<std::u16string> wrapped;
        for (const std::u16string& line : lines) {
            std::u16string rest = line;
            while (face->TextWidth(rest) > boxWidth) {
                // The longest prefix ending before a blank that fits; a word too long stays whole.
                std::size_t cut = std::u16string::npos;
                for (std::size_t i = 1; i < rest.size(); ++i)
                    if (rest[i] == u' ' && face->TextWidth(std::u16string_view(rest).substr(0, i)) <= boxWidth) cut = i;
                if (cut == std::u16string::npos) {
                    std::size_t blank = rest.find(u' ');
                    if (blank == std::u16string::npos) break;
                    cut = blank;
                }
                wrapped.push_back(rest.substr(0, cut));
                std::size_t next = rest.find_first_not_of(u' ', cut);
                rest = next == std::u16string::npos ? std::u16string() : rest.substr(next);
            }
            wrapped.push_back(rest);
        }
        lines = wrapped;
    }
    if (format & DT_END_ELLIPSIS) {
        for (std::u16string& line : lines) {
            if (face->TextWidth(line) <= boxWidth) continue;
            while (!line.empty() && face->TextWidth(line + u"...") > boxWidth) line.pop_back();
            line += u"...";
        }
    }
    int maxWidth = 0;
    for (const auto& line : lines) maxWidth = std::max(maxWidth, face->TextWidth(line));
    int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        if (!(format & DT_WORDBREAK) || lines.size() == 1 || maxWidth > boxWidth) rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = box.top + (box.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = box.bottom - lineHeight;
    }
    CRect clip = DeviceClip();
    if (!(format & DT_NOCLIP)) {
        CRect dbox = box;
        LPtoDP(&dbox);
        clip &= dbox;
    }
    int top = y;
    for (const auto& line : lines) {
        int w = face->TextWidth(line);
        int x = box.left;
        if (format & DT_CENTER) x = box.left + (boxWidth - w) / 2;
        else if (format & DT_RIGHT) x = box.right - w;
        CPoint d = ToDevice(x, y);
        if (bkMode_ == OPAQUE && surface_) {
            Raster r{surface_, clip};
            CRect cell = CRect(d.x, d.y, d.x + w, d.y + lineHeight) & clip;
            for (int py = cell.top; py < cell.bottom; ++py) r.Span(py, cell.left, cell.right, ColourToPixel(bkColour_));
        }
        if (surface_) DrawGlyphRun(*surface_, clip, *face, d.x, d.y + face->Ascent(), line, textColour_);
        y += lineHeight;
    }
    return (top - box.top) + total;
}

// ---------------------------------------------------------------------------
// Bitmaps compatible with a context, and the handle forms
// ---------------------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    int bpp = 32;
    if (dc && dc->GetSurface() && dc->GetSurface()->BitsPerPixel() == 1 && dc->CurrentBitmap() &&
        dc->GetSurface()->Width() == 1 && dc->GetSurface()->Height() == 1)
        bpp = 1;
    return CreateBitmap(width, height, 1, static_cast<UINT>(bpp), nullptr);
}

int SaveDC(HDC dc) { return dc ? dc->SaveDC() : 0; }
BOOL RestoreDC(HDC dc, int saved) { return dc ? dc->RestoreDC(saved) : FALSE; }
int GetClipBox(HDC dc, RECT* rect) { return dc ? dc->GetClipBox(rect) : RGN_ERROR; }
int GetClipRgn(HDC dc, HRGN region) {
    if (!dc || !region) return -1;
    auto clip = dc->GetClipRegionRect();
    if (!clip) return 0;
    region->rect = *clip;
    return 1;
}
int SelectClipRgn(HDC dc, HRGN region) {
    if (!dc) return RGN_ERROR;
    return dc->SelectClipRgn(region ? CRgn::FromHandle(region) : nullptr);
}
int IntersectClipRect(HDC dc, int l, int t, int r, int b) { return dc ? dc->IntersectClipRect(l, t, r, b) : RGN_ERROR; }
BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    if (!dc || !origin) return FALSE;
    *origin = dc->GetViewportOrg();
    return TRUE;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    if (!dc) return FALSE;
    CPoint old = dc->SetViewportOrg(x, y);
    if (previous) *previous = old;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    if (!dc) return FALSE;
    CPoint old = dc->OffsetViewportOrg(dx, dy);
    if (previous) *previous = old;
    return TRUE;
}
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return dc ? dc->SelectObject(object) : nullptr; }
BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC source, int sx, int sy, DWORD rop) {
    return dest ? dest->BitBlt(x, y, w, h, source, sx, sy, rop) : FALSE;
}
HDC CreateCompatibleDC(HDC dc) {
    auto* made = new CDC();
    made->CreateCompatibleDC(dc);
    return made;
}
BOOL DeleteDC(HDC dc) {
    delete dc;
    return TRUE;
}
int GetDeviceCaps(HDC dc, int index) {
    CDC screen;
    return dc ? dc->GetDeviceCaps(index) : screen.GetDeviceCaps(index);
}
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL force) {
    if (!dc) return nullptr;
    CPalette* old = dc->SelectPalette(palette ? CPalette::FromHandle(palette) : nullptr, force);
    return old ? static_cast<HPALETTE>(old->m_hObject) : nullptr;
}
UINT RealizePalette(HDC dc) { return dc ? dc->RealizePalette() : 0; }
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc) return 0;
    dc->FillRect(rect, brush);
    return 1;
}
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
    return dc ? dc->DrawIconEx(x, y, icon, cx, cy, flags) : FALSE;
}
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
    if (!size || !text || count < 0) return FALSE;
    CDC screen;
    *size = (dc ? dc : &screen)->GetTextExtent(text, count);
    return TRUE;
}
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format) {
    return dc ? dc->DrawText(text, count, rect, format) : 0;
}
COLORREF SetTextColor(HDC dc, COLORREF c) { return dc ? dc->SetTextColor(c) : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF c) { return dc ? dc->SetBkColor(c) : CLR_INVALID; }
int SetBkMode(HDC dc, int mode) { return dc ? dc->SetBkMode(mode) : 0; }
UINT SetTextAlign(HDC dc, UINT flags) { return dc ? dc->SetTextAlign(flags) : 0; }
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    CDC screen;
    return (dc ? dc : &screen)->GetTextMetrics(tm);
}
