// Drawing with a device context: lines and shapes, fills and block transfers.
#include "platform/gfx/cdc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/gfx/raster.h"

// Converts logical coordinates to device pixels with ToDevice or LPtoDP and writes the result to
// surface_ within DeviceClip(). Polygon and Rectangle fill with the brush before they run the pen
// through PenLine, so the outline ends up on top. MoveTo and LineTo share position_, and
// PolylineTo advances it by calling LineTo. Narrower calls feed fuller ones: BitBlt into
// StretchBlt, DrawIcon into DrawIconEx, and Draw3dRect into FillSolidRect. With no surface
// selected, the line and shape methods still return TRUE for valid arguments, while the block
// transfers return FALSE.
CPoint CDC::MoveTo(int x, int y) {
    CPoint old = position_;
    position_ = CPoint(x, y);
    return old;
}

// The current position moves even when there is no surface, so a later LineTo starts where the
// caller expects. The phase starts at 0 on each call, so a pen pattern doesn't carry over from one
// LineTo to the next.
BOOL CDC::LineTo(int x, int y) {
    if (surface_) {
        int phase = 0;
        PenLine(Raster{surface_, DeviceClip()}, pen_, ToDevice(position_.x, position_.y), ToDevice(x, y), false, phase);
    }
    position_ = CPoint(x, y);
    return TRUE;
}

// Works from the given points alone: position_ is neither read nor changed. A single phase
// variable serves the whole run, so the pen pattern continues round the corners, unlike
// PolylineTo, where each segment starts afresh.
BOOL CDC::Polyline(const POINT* points, int count) {
    if (!points || count < 2)
        return FALSE;
    if (surface_) {
        Raster r{surface_, DeviceClip()};
        int phase = 0;
        for (int i = 1; i < count; ++i)
            PenLine(r, pen_, ToDevice(points[i - 1].x, points[i - 1].y), ToDevice(points[i].x, points[i].y), false,
                    phase);
    }
    return TRUE;
}

// One point is enough here because the first segment starts at position_. Afterwards position_ is
// the last point given.
BOOL CDC::PolylineTo(const POINT* points, int count) {
    if (!points || count < 1)
        return FALSE;
    for (int i = 0; i < count; ++i)
        LineTo(points[i].x, points[i].y);
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count) {
    if (!points || count < 2)
        return FALSE;
    if (!surface_)
        return TRUE;
    std::vector<CPoint> d(static_cast<std::size_t>(count));
    // Starts inverted, so the first point replaces all four sides. Right and bottom are exclusive,
    // hence the + 1 below: a lone point at (3, 5) gives the box (3, 5, 4, 6).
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
            // Vertices lie on even doubled coordinates and Y is odd, so a scanline can't pass
            // exactly through a vertex. That avoids counting a corner shared by two edges twice.
            long long Y = 2LL * y + 1;
            std::vector<std::pair<double, int>> xs;
            for (int i = 0; i < count; ++i) {
                CPoint p0 = d[static_cast<std::size_t>(i)], p1 = d[static_cast<std::size_t>((i + 1) % count)];
                long long y0 = 2LL * p0.y, y1 = 2LL * p1.y;
                // A horizontal edge can't cross a scanline, and letting it through would divide by
                // zero in the formula for x.
                if (y0 == y1)
                    continue;
                bool up = y1 > y0;
                long long lo = up ? y0 : y1, hi = up ? y1 : y0;
                if (Y < lo || Y >= hi)
                    continue;
                // The result is in doubled coordinates too. For the edge (0, 0) to (4, 4) on row
                // 1, Y is 3 and y1 is 8, so x = 0 + 3 * 8 / 8 = 3, which is 1.5 pixels from the
                // origin.
                double x =
                    2.0 * p0.x + static_cast<double>(Y - y0) * (2.0 * (p1.x - p0.x)) / static_cast<double>(y1 - y0);
                xs.emplace_back(x, up ? 1 : -1);
            }
            // The pairing below needs the crossings from left to right; each keeps its edge
            // direction as +1 or -1 for the winding count.
            std::sort(xs.begin(), xs.end());
            int wind = 0;
            for (std::size_t k = 0; k < xs.size(); ++k) {
                wind += xs[k].second;
                // Decides whether the span from crossing k to k + 1 is filled. For two nested
                // squares drawn in the same direction, the inner span has wind 2 and is filled
                // under WINDING, but it has k = 1 and stays a hole in the other mode.
                bool fill = fillMode_ == WINDING ? wind != 0 : (k % 2 == 0);
                if (!fill || k + 1 >= xs.size())
                    continue;
                // Pixels whose centre (2x + 1) lies in [xa, xb).
                double xa = xs[k].first, xb = xs[k + 1].first;
                // Solving 2x + 1 >= xa for x gives the ceiling of (xa - 1) / 2. With xa = 3 and xb
                // = 9, x0 is 1 and x1 is 4, so pixels 1 to 3 are filled. The half-open range gives
                // a centre lying exactly on a shared edge to just one of two adjoining spans.
                int x0 = static_cast<int>(std::ceil((xa - 1) / 2));
                int x1 = static_cast<int>(std::ceil((xb - 1) / 2));
                for (int x = std::max(x0, static_cast<int>(area.left)); x < std::min(x1, static_cast<int>(area.right));
                     ++x)
                    r.s->SetPixel(x, y, brush.At(x, y));
            }
        }
    }
    int phase = 0;
    // The modulo joins the last point back to the first, so callers needn't repeat it. This runs
    // even with a null brush.
    for (int i = 0; i < count; ++i)
        PenLine(r, pen_, d[static_cast<std::size_t>(i)], d[static_cast<std::size_t>((i + 1) % count)], false, phase);
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    if (!surface_)
        return TRUE;
    CRect rc(left, top, right, bottom);
    rc.NormalizeRect();
    LPtoDP(&rc);
    Raster r{surface_, DeviceClip()};
    // A missing pen counts as PS_NULL. The style is masked first because lopnStyle can carry other
    // flags beside it.
    bool nullPen = !pen_ || (pen_->pen.lopnStyle & PS_STYLE_MASK) == PS_NULL;
    if (nullPen) {
        // Without a pen the interior is one pixel smaller, as GDI draws it.
        FillBrushRect(r, BrushPaint{brush_}, CRect(rc.left, rc.top, rc.right - 1, rc.bottom - 1));
        return TRUE;
    }
    if (rc.Width() <= 0 || rc.Height() <= 0)
        return TRUE;
    // The fill leaves out the one-pixel border that the pen covers. For a device box (0, 0, 10, 5)
    // it spans x 1 to 8 and y 1 to 3, while the outline runs through x = 0 and 9 and y = 0 and 4.
    FillBrushRect(r, BrushPaint{brush_}, CRect(rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1));
    POINT corners[5] = {{rc.left, rc.top},
                        {rc.right - 1, rc.top},
                        {rc.right - 1, rc.bottom - 1},
                        {rc.left, rc.bottom - 1},
                        {rc.left, rc.top}};
    int phase = 0;
    for (int i = 1; i < 5; ++i)
        PenLine(r, pen_, corners[i - 1], corners[i], i == 4, phase);
    return TRUE;
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) {
    if (!surface_)
        return TRUE;
    CRect rc(left, top, right, bottom);
    rc.NormalizeRect();
    LPtoDP(&rc);
    if (rc.Width() <= 0 || rc.Height() <= 0)
        return TRUE;
    // (x, y) is inside when ((2x - cx2) / W)^2 + ((2y - cy2) / H)^2 <= 1, with
    // W and H the box's width and height minus one and cx2, cy2 twice the centre.
    long long W = std::max(1, rc.Width() - 1), H = std::max(1, rc.Height() - 1);
    long long cx2 = rc.left + rc.right - 1, cy2 = rc.top + rc.bottom - 1;
    auto inside = [&](int x, int y) {
        if (!rc.PtInRect(CPoint(x, y)))
            return false;
        long long dx = 2LL * x - cx2, dy = 2LL * y - cy2;
        // This is the ellipse equation multiplied out to avoid division, with W * W + H * H added
        // as slack for rounder edges. In a 5 by 5 box W = H = 4 and the limit is 256 + 32 = 288:
        // the middle of the left side scores 256 and is inside, while (1, 0) scores 320 and is
        // outside.
        return dx * dx * H * H + dy * dy * W * W <= W * W * H * H + (W * W + H * H);
    };
    FillShape(Raster{surface_, DeviceClip()}, rc, BrushPaint{brush_}, pen_, inside);
    return TRUE;
}

BOOL CDC::RoundRect(int left, int top, int right, int bottom, int width, int height) {
    if (!surface_)
        return TRUE;
    CRect rc(left, top, right, bottom);
    rc.NormalizeRect();
    LPtoDP(&rc);
    if (rc.Width() <= 0 || rc.Height() <= 0)
        return TRUE;
    // The corner ellipse is held between one pixel and the size of the box, so corners larger than
    // the box can't overlap each other; a negative size becomes 1.
    int ew = std::clamp(width, 1, rc.Width()), eh = std::clamp(height, 1, rc.Height());
    long long W = std::max(1, ew - 1), H = std::max(1, eh - 1);
    auto inside = [&](int x, int y) {
        if (!rc.PtInRect(CPoint(x, y)))
            return false;
        // The corner ellipse's centre (doubled) nearest the point.
        long long cx2 = x < rc.left + ew / 2     ? 2LL * rc.left + ew - 1
                        : x >= rc.right - ew / 2 ? 2LL * rc.right - ew - 1
                                                 : -1;
        long long cy2 = y < rc.top + eh / 2       ? 2LL * rc.top + eh - 1
                        : y >= rc.bottom - eh / 2 ? 2LL * rc.bottom - eh - 1
                                                  : -1;
        if (cx2 < 0 || cy2 < 0)
            return true;
        long long dx = 2LL * x - cx2, dy = 2LL * y - cy2;
        return dx * dx * H * H + dy * dy * W * W <= W * W * H * H + (W * W + H * H);
    };
    FillShape(Raster{surface_, DeviceClip()}, rc, BrushPaint{brush_}, pen_, inside);
    return TRUE;
}

// Returns the colour asked for, without its top byte, rather than reading back what the surface
// stored. CLR_INVALID means that nothing was drawn, either for lack of a surface or because the
// point is clipped.
COLORREF CDC::SetPixel(int x, int y, COLORREF colour) {
    CPoint p = ToDevice(x, y);
    if (!surface_ || !DeviceClip().PtInRect(p))
        return CLR_INVALID;
    surface_->SetPixel(p.x, p.y, ColourToPixel(colour));
    return colour & 0xFFFFFF;
}

// A null clip_ means no clip region, leaving the surface bounds as the only limit. The pixel's top
// byte is dropped before conversion, so it can't leak into the returned colour.
COLORREF CDC::GetPixel(int x, int y) const {
    CPoint p = ToDevice(x, y);
    if (!surface_ || !surface_->Contains(p.x, p.y) || (clip_ && !clip_->PtInRect(p)))
        return CLR_INVALID;
    return PixelToColour(surface_->GetPixel(p.x, p.y) & 0xFFFFFF);
}

// ---------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------
void CDC::FillRect(const RECT* rect, HBRUSH brush) {
    if (!rect || !surface_)
        return;
    CRect rc(*rect);
    LPtoDP(&rc);
    FillBrushRect(Raster{surface_, DeviceClip()}, BrushPaint{brush}, rc);
}
// A null CBrush is passed on as a null handle, leaving the HBRUSH overload to deal with it.
void CDC::FillRect(const RECT* rect, CBrush* brush) {
    FillRect(rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
}

// The background colour changes even if the rectangle is null or there is no surface, and it stays
// changed afterwards. That affects later monochrome transfers, which read it in SourcePixel.
void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
    SetBkColor(colour);
    if (!rect || !surface_)
        return;
    CRect rc(*rect);
    // Draw3dRect depends on this, since it passes a width or height of -1 to reach the strip just
    // before a coordinate.
    rc.NormalizeRect();
    LPtoDP(&rc);
    Raster r{surface_, DeviceClip()};
    rc &= r.clip;
    for (int y = rc.top; y < rc.bottom; ++y)
        r.Span(y, rc.left, rc.right, ColourToPixel(colour));
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
    CRect rc(x, y, x + cx, y + cy);
    FillSolidRect(&rc, colour);
}

void CDC::FrameRect(const RECT* rect, HBRUSH brush) {
    if (!rect)
        return;
    CRect rc(*rect);
    if (rc.IsRectEmpty())
        return;
    // Four strips, each one logical unit thick and lying inside the rectangle, so the frame never
    // extends past it. The right and bottom strips step back by one because those sides are
    // exclusive.
    CRect edges[4] = {{rc.left, rc.top, rc.right, rc.top + 1},
                      {rc.left, rc.bottom - 1, rc.right, rc.bottom},
                      {rc.left, rc.top, rc.left + 1, rc.bottom},
                      {rc.right - 1, rc.top, rc.right, rc.bottom}};
    for (const CRect& e : edges)
        FillRect(&e, brush);
}
void CDC::FrameRect(const RECT* rect, CBrush* brush) {
    FrameRect(rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
}

// Inverting the same area again brings the 24 colour bits back; the top byte is written as zero.
// The rectangle isn't normalised, so its sides must be in order.
void CDC::InvertRect(const RECT* rect) {
    if (!rect || !surface_)
        return;
    CRect rc(*rect);
    LPtoDP(&rc);
    rc &= DeviceClip();
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            surface_->SetPixel(x, y, ~surface_->GetPixel(x, y) & 0xFFFFFF);
}

// The second colour owns both shared corners. For a 10 by 10 box at the origin, the top strip
// covers x 0 to 8 and the left strip y 0 to 8, while the right strip covers all of column 9 and
// the bottom strip all of row 9. The background colour is left as bottomRight.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}
void CDC::Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

// Flips every second pixel instead of painting, so a second call with the same rectangle removes
// the marks if nothing was drawn over them in between.
BOOL CDC::DrawFocusRect(const RECT* rect) {
    if (!rect || !surface_)
        return FALSE;
    CRect rc(*rect);
    LPtoDP(&rc);
    CRect clip = DeviceClip();
    auto flip = [&](int x, int y) {
        if (clip.PtInRect(CPoint(x, y)))
            surface_->SetPixel(x, y, ~surface_->GetPixel(x, y) & 0xFFFFFF);
    };
    for (int x = rc.left; x < rc.right; x += 2) {
        flip(x, rc.top);
        flip(x, rc.bottom - 1);
    }
    // Starts at top + 2 and stops before the bottom row because the loop above has already handled
    // both of those rows; flipping a corner pixel again would undo it.
    for (int y = rc.top + 2; y < rc.bottom - 1; y += 2) {
        flip(rc.left, y);
        flip(rc.right - 1, y);
    }
    return TRUE;
}

// There is no source here: ApplyRop is given 0 for it, and a null brush likewise gives a pattern
// of 0. A negative width or height extends the area left or up from the starting point.
BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
    if (!surface_)
        return FALSE;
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
std::uint32_t SourcePixel(const Surface& src, int x, int y, const CDC& srcDc, const CDC& dstDc, const Surface& dst) {
    std::uint32_t s = src.GetPixel(x, y);
    if (src.BitsPerPixel() == 1 && dst.BitsPerPixel() != 1)
        return ColourToPixel((s & 0xFFFFFF) ? dstDc.GetBkColor() : dstDc.GetTextColor());
    // Matching is exact: a source colour that differs from the background by a single bit becomes
    // 0. Brightness plays no part.
    if (src.BitsPerPixel() != 1 && dst.BitsPerPixel() == 1)
        return (s & 0xFFFFFF) == ColourToPixel(srcDc.GetBkColor()) ? 0xFFFFFF : 0;
    return s;
}

} // namespace

// Both rectangles are normalised and any mirroring is kept in flipX and flipY. The copy then takes
// one of three routes: whole rows for an unscaled 32-bit SRCCOPY, single raw pixels for a scaled
// or mirrored one, and ApplyRop for the rest. Width and height are added after conversion, so they
// count in device pixels.
BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop) {
    if (!surface_ || width == 0 || height == 0)
        return FALSE;
    // Operations that ignore the source may be called with a null source and zero source sizes, so
    // those are checked only when needed.
    bool usesSource = RopUsesSource(rop);
    if (usesSource && (!source || !source->surface_ || sw == 0 || sh == 0))
        return FALSE;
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
    if (area.IsRectEmpty())
        return TRUE;
    Surface* srcSurface = usesSource ? source->surface_ : nullptr;
    // Overlapping copies within one surface read a snapshot.
    std::unique_ptr<Surface> snapshot;
    // Comparing surfaces rather than contexts also catches two contexts drawing on the same
    // surface. Without the snapshot, a copy one row down would read rows it had just written and
    // repeat the first one, and memcpy doesn't permit overlapping ranges.
    if (srcSurface == surface_) {
        snapshot = std::make_unique<Surface>(*surface_);
        srcSurface = snapshot.get();
    }
    BrushPaint brush{brush_};
    const bool plainCopy =
        rop == SRCCOPY && srcSurface && srcSurface->BitsPerPixel() == 32 && surface_->BitsPerPixel() == 32;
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
            // Nearest-row scaling that rounds down, so o stays below the source height. Stretching
            // 4 rows to 10 sends destination row 9 to 9 * 4 / 10 = 3. Offsets count from dst, not
            // from the clipped area, so clipping doesn't shift the picture.
            int o = static_cast<int>(static_cast<long long>(py - dst.top) * srcRect.Height() / dh);
            qy = flipY ? srcRect.bottom - 1 - o : srcRect.top + o;
        }
        for (int px = area.left; px < area.right; ++px) {
            std::uint32_t s = 0;
            if (srcSurface) {
                int o = static_cast<int>(static_cast<long long>(px - dst.left) * srcRect.Width() / dw);
                int qx = flipX ? srcRect.right - 1 - o : srcRect.left + o;
                // Destination pixels that map outside the source keep their old value, matching
                // the row copy above.
                if (!srcSurface->Contains(qx, qy))
                    continue;
                // Copies all 32 bits, so the top byte survives scaling and mirroring just as it
                // does in the row copy.
                if (plainCopy) {
                    surface_->Row(py)[px] = srcSurface->Row(qy)[qx];
                    continue;
                }
                s = SourcePixel(*srcSurface, qx, qy, *source, *this, *surface_);
            }
            std::uint32_t pat = brush.Null() ? 0 : brush.At(px, py);
            std::uint32_t out = ApplyRop(rop, s, surface_->GetPixel(px, py), pat);
            // Other operations may combine or invert the top byte, so only SRCCOPY lets it through
            // to the surface.
            if (rop != SRCCOPY)
                out &= 0xFFFFFF;
            surface_->SetPixel(px, py, out);
        }
    }
    return TRUE;
}

// Passing the same width and height for both sides means that nothing is scaled and negative sizes
// never mirror, since the signs always agree.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
    return StretchBlt(x, y, width, height, source, sx, sy, width, height, rop);
}

// Stricter than StretchBlt: sizes must be positive, the destination must be 32-bit, and the source
// rectangle must lie wholly inside its surface, or nothing is drawn and FALSE is returned. That is
// why the loop needs no Contains test.
BOOL CDC::AlphaBlend(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh,
                     BLENDFUNCTION blend) {
    if (!surface_ || !source || !source->surface_ || width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    if (surface_->BitsPerPixel() != 32)
        return FALSE;
    const Surface& src = *source->surface_;
    if (sx < 0 || sy < 0)
        return FALSE;
    CPoint d0 = ToDevice(x, y), s0 = source->ToDevice(sx, sy);
    if (s0.x < 0 || s0.y < 0 || s0.x + sw > src.Width() || s0.y + sh > src.Height())
        return FALSE;
    CRect area = CRect(d0.x, d0.y, d0.x + width, d0.y + height) & DeviceClip();
    int sca = blend.SourceConstantAlpha;
    // A source of another depth falls back to the constant alpha even when AC_SRC_ALPHA is set.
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
                // The top byte is blended by the same rule as the colours, so the destination's
                // alpha is updated too. With sca 255, source alpha 128, a source channel of 100
                // and a destination channel of 200, the result is 100 + 200 * 127 / 255, about
                // 200.
                for (int shift = 0; shift <= 24; shift += 8) {
                    int sv = Mul255(static_cast<int>((s >> shift) & 0xFF), sca);
                    int dv = static_cast<int>((d >> shift) & 0xFF);
                    // The cap matters when a source channel is larger than its alpha: a sum above
                    // 255 would spill into the next channel.
                    int v = std::min(255, sv + Mul255(dv, 255 - a));
                    out |= static_cast<std::uint32_t>(v) << shift;
                }
                d = out;
            } else {
                // With constant alpha the destination's own top byte is saved first and put back
                // after the blend.
                std::uint32_t top = d & 0xFF000000u;
                d = Blend(d, s, sca) | top;
            }
        }
    return TRUE;
}

BOOL CDC::TransparentBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh,
                         UINT transparent) {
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
            if (!src.Contains(qx, qy))
                continue;
            // The top byte is dropped before the comparison, so a source pixel matches the key
            // whatever its alpha. The key is tested against unconverted source pixels picked by
            // nearest-pixel scaling, so no blended edge colours arise.
            std::uint32_t s = src.GetPixel(qx, qy) & 0xFFFFFF;
            if (s != key)
                surface_->SetPixel(px, py, s);
        }
    return TRUE;
}

// A size of zero or less selects the image's own width or height, each independently. The flags
// argument is ignored.
BOOL CDC::DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT) {
    if (!surface_ || !icon || !icon->image)
        return FALSE;
    const Surface& img = *icon->image;
    int w = cx > 0 ? cx : img.Width(), h = cy > 0 ? cy : img.Height();
    CPoint d0 = ToDevice(x, y);
    CRect area = CRect(d0.x, d0.y, d0.x + w, d0.y + h) & DeviceClip();
    for (int py = area.top; py < area.bottom; ++py)
        for (int px = area.left; px < area.right; ++px) {
            // Maps back to the nearest image pixel, rounding down: a 32-pixel image drawn 16 wide
            // takes column 10 for the pixel at offset 5.
            std::uint32_t s = img.GetPixel((px - d0.x) * img.Width() / w, (py - d0.y) * img.Height() / h);
            int a = static_cast<int>(s >> 24);
            if (a == 0)
                continue;
            surface_->SetPixel(px, py, Blend(surface_->GetPixel(px, py), s, a));
        }
    return TRUE;
}

// The two zeros make DrawIconEx use the image's natural size.
BOOL CDC::DrawIcon(int x, int y, HICON icon) { return DrawIconEx(x, y, icon, 0, 0, DI_NORMAL); }
