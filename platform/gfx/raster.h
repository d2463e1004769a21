// The rasteriser's building blocks, shared by the device context's drawing
// sources (cdc_draw.cpp, cdc_text.cpp); not for use outside platform/gfx.
// Everything works in device coordinates on a Surface, clipped to a rectangle,
// with integer arithmetic only.
// [gui]
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gfx/cdc.h"

// ---------------------------------------------------------------------------
// Pixel helpers
// ---------------------------------------------------------------------------

inline std::uint32_t Blend(std::uint32_t d, std::uint32_t s, int a) { // s over d by a / 255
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
            if (dx * dx + dy * dy <= width * width)
                out.emplace_back(x, y);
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
        if (clip.PtInRect(CPoint(x, y)))
            s->SetPixel(x, y, p);
    }
    void Span(int y, int x0, int x1, std::uint32_t p) const { // x0 <= x < x1
        if (y < clip.top || y >= clip.bottom)
            return;
        x0 = std::max(x0, static_cast<int>(clip.left));
        x1 = std::min(x1, static_cast<int>(clip.right));
        if (x0 >= x1)
            return;
        if (s->BitsPerPixel() == 32)
            std::fill(s->Row(y) + x0, s->Row(y) + x1, p);
        else
            for (int x = x0; x < x1; ++x)
                s->SetPixel(x, y, p);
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
    if (b.Null())
        return;
    area &= r.clip;
    if (area.IsRectEmpty())
        return;
    if (b.brush->brush.lbStyle != BS_PATTERN) {
        std::uint32_t p = b.At(0, 0);
        for (int y = area.top; y < area.bottom; ++y)
            r.Span(y, area.left, area.right, p);
        return;
    }
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            r.s->SetPixel(x, y, b.At(x, y));
}

// The steps of a Bresenham line from a to b, as PenLine walks them. Step k
// (0..Steps()) lies k pixels along the major axis; the minor axis and the
// error term after k steps follow in closed form, so that a walk can start
// anywhere on the line and visit the same pixels as a walk from a. 64-bit, so
// that far-off end points do not overflow.
class LineSteps {
public:
    LineSteps(CPoint a, CPoint b)
        : a_(a),
          dx_(std::abs(std::int64_t(b.x) - a.x)),
          d_(std::abs(std::int64_t(b.y) - a.y)),
          sx_(a.x < b.x ? 1 : -1),
          sy_(a.y < b.y ? 1 : -1),
          xMajor_(dx_ >= d_) {}

    std::int64_t Steps() const { return std::max(dx_, d_); }
    std::int64_t Dx() const { return dx_; }
    std::int64_t Dy() const { return -d_; }
    int StepX() const { return sx_; }
    int StepY() const { return sy_; }
    std::int64_t X(std::int64_t k) const { return a_.x + sx_ * (xMajor_ ? k : MinorSteps(k)); }
    std::int64_t Y(std::int64_t k) const { return a_.y + sy_ * (xMajor_ ? MinorSteps(k) : k); }
    // The error term of the walk (err = dx - |dy| at step 0) after k steps.
    std::int64_t Error(std::int64_t k) const {
        const Wide m = MinorSteps(k);
        return static_cast<std::int64_t>(xMajor_ ? dx_ - d_ - Wide(k) * d_ + m * dx_
                                                 : dx_ - d_ + Wide(k) * dx_ - m * d_);
    }
    // The steps k in [from, to] whose point lies within [lo, hi) on one axis
    // (X or Y, monotonic in k); from > to when there are none.
    template <class Axis>
    void Within(Axis axis, std::int64_t lo, std::int64_t hi, std::int64_t& from, std::int64_t& to) const {
        if (from > to)
            return;
        const bool rising = axis(to) >= axis(from);
        auto before = [&](std::int64_t k) { return rising ? axis(k) < lo : axis(k) >= hi; };
        auto upTo = [&](std::int64_t k) { return rising ? axis(k) < hi : axis(k) >= lo; };
        from = FirstFailing(from, to, before);
        to = FirstFailing(from, to, upTo) - 1;
    }

private:
    // Products of a step count and a length need more than 64 bits.
    __extension__ using Wide = __int128;
    static Wide FloorDiv(Wide n, Wide d) { return n / d - (n % d != 0 && (n < 0) != (d < 0)); }
    // Steps taken on the minor axis in the first k major steps.
    std::int64_t MinorSteps(std::int64_t k) const {
        const std::int64_t major = Steps(), minor = std::min(dx_, d_);
        return major == 0 ? 0 : static_cast<std::int64_t>(FloorDiv(2 * Wide(k) * minor - major, 2 * Wide(major)) + 1);
    }
    // The first k in [from, to] where test(k) is false (test holds on a
    // prefix); to + 1 when it holds throughout.
    template <class Test>
    static std::int64_t FirstFailing(std::int64_t from, std::int64_t to, Test test) {
        std::int64_t lo = from, hi = to + 1;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (test(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    CPoint a_;
    std::int64_t dx_, d_;
    int sx_, sy_;
    bool xMajor_;
};

// A line with the pen: Bresenham from a to b; the end point is drawn only
// when asked (GDI leaves it out). Only the stretch whose pen stamps can reach
// the clip rectangle is walked, so a far-off end point costs no more than
// the visible pixels; the dash pattern counts the stretches skipped.
inline void PenLine(const Raster& r, HPEN pen, CPoint a, CPoint b, bool drawLast, int& dashPhase) {
    if (!pen)
        return;
    UINT style = pen->pen.lopnStyle & PS_STYLE_MASK;
    if (style == PS_NULL)
        return;
    int width = std::max<int>(1, pen->pen.lopnWidth.x);
    std::uint32_t p = ColourToPixel(pen->pen.lopnColor);
    static const std::vector<CPoint> single{CPoint(0, 0)};
    std::vector<CPoint> stamp = width > 1 ? PenStamp(width) : single;
    auto dashOn = [&](int phase) {
        if (width > 1)
            return true;
        switch (style) {
        case PS_DASH: return phase % 24 < 18;
        case PS_DOT: return phase % 6 < 3;
        case PS_DASHDOT: return phase % 30 < 18 || (phase % 30 >= 24 && phase % 30 < 27);
        case PS_DASHDOTDOT:
            return phase % 36 < 18 || (phase % 36 >= 24 && phase % 36 < 27) || (phase % 36 >= 30 && phase % 36 < 33);
        default: return true;
        }
    };
    // Every dash pattern repeats within 360 points.
    auto skip = [&dashPhase](std::int64_t points) {
        if (points > 0)
            dashPhase = static_cast<int>((dashPhase % 360 + points % 360) % 360);
    };
    const LineSteps line(a, b);
    const std::int64_t points = line.Steps() + (drawLast || width > 1 ? 1 : 0);
    std::int64_t first = 0, last = points - 1;
    line.Within([&](std::int64_t k) { return line.X(k); }, std::int64_t(r.clip.left) - width,
                std::int64_t(r.clip.right) + width, first, last);
    line.Within([&](std::int64_t k) { return line.Y(k); }, std::int64_t(r.clip.top) - width,
                std::int64_t(r.clip.bottom) + width, first, last);
    if (first > last) {
        skip(points);
        return;
    }
    skip(first);
    const std::int64_t dx = line.Dx(), dy = line.Dy();
    std::int64_t err = line.Error(first);
    int x = static_cast<int>(line.X(first)), y = static_cast<int>(line.Y(first));
    for (std::int64_t k = first; k <= last; ++k) {
        if (dashOn(dashPhase))
            for (const CPoint& o : stamp)
                r.Plot(x + o.x, y + o.y, p);
        ++dashPhase;
        if (k == last)
            break;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += line.StepX();
        }
        if (e2 <= dx) {
            err += dx;
            y += line.StepY();
        }
    }
    skip(points - 1 - last);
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
            if (!inside(x, y))
                continue;
            bool edge = false;
            if (outline) {
                for (int k = 1; k <= width && !edge; ++k)
                    edge = !inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k);
            }
            if (edge)
                r.s->SetPixel(x, y, penPixel);
            else if (!brush.Null())
                r.s->SetPixel(x, y, brush.At(x, y));
        }
}
