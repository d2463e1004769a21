// The rasteriser's building blocks, shared by the device context's drawing
// sources (cdc_draw.cpp, cdc_text.cpp); not for use outside platform/gfx.
// Everything works in device coordinates on a Surface, clipped to a rectangle,
// with integer arithmetic only. GUI thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gfx/cdc.h"

// ---------------------------------------------------------------------------
// Pixel helpers
// ---------------------------------------------------------------------------

inline std::uint32_t Blend(std::uint32_t d, std::uint32_t s, int a) {  // s over d by a / 255
    auto ch = [&](int shift) {
        int dv = static_cast<int>((d >> shift) & 0xFF), sv = static_cast<int>((s >> shift) & 0xFF);
        return static_cast<std::uint32_t>(dv + ((sv - dv) * a + (sv >= dv ? 127 : -127)) / 255) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

inline int Mul255(int v, int a) { return (v * a + 127) / 255; }

inline std::uint32_t ApplyRop(DWORD rop, std::uint32_t s, std::uint32_t d, std::uint32_t pattern) {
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

inline bool RopUsesSource(DWORD rop) {
    return rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS;
}

// Offsets of a filled disc of a pen width (centred on the point).
inline std::vector<CPoint> PenStamp(int width) {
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


// ---------------------------------------------------------------------------
// The rasteriser (device coordinates)
// ---------------------------------------------------------------------------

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

inline void FillBrushRect(const Raster& r, const BrushPaint& b, CRect area) {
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
inline void PenLine(const Raster& r, HPEN pen, CPoint a, CPoint b, bool drawLast, int& dashPhase) {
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
