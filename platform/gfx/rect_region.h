// RectRegion: an area made of disjoint rectangles, for what a window must
// repaint and what a paint pass has drawn over. Unions that would split it
// into too many pieces fall back to their bounding box (a larger area is
// still right, only slower to paint); subtraction is always exact, so that
// an area cut around child windows never covers them.
// [gui]
#pragma once

#include <vector>

#include "platform/gfx/geometry.h"

class RectRegion {
public:
    RectRegion() = default;
    explicit RectRegion(const CRect& rect) { Add(rect); }

    bool IsEmpty() const { return rects_.empty(); }
    const std::vector<CRect>& Rects() const { return rects_; }
    CRect Bounds() const;
    bool Intersects(const CRect& rect) const;

    void Clear() { rects_.clear(); }
    void Add(const CRect& rect);
    void Add(const RectRegion& other);
    void Subtract(const CRect& rect);
    void Intersect(const CRect& rect);
    void Offset(POINT by);
    // The part of this region inside `rect`.
    RectRegion Within(const CRect& rect) const;

    // More pieces than this after a union: the region becomes its bounds.
    static constexpr size_t kMaxPieces = 32;

private:
    std::vector<CRect> rects_;
};

// The pieces of `a` outside `b` (at most four).
std::vector<CRect> SubtractRect(const CRect& a, const CRect& b);
