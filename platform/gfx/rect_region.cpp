/*
 * Keeps an area as rectangles that do not overlap, by sending both adding and removing through
 * SubtractRect, which splits one rectangle around another. Adding stores just the parts not yet
 * covered, while removing replaces each stored rectangle by what is left of it. Intersect and
 * Offset need no such split, since shrinking or shifting disjoint rectangles alike leaves them
 * disjoint.
 */
#include "platform/gfx/rect_region.h"

std::vector<CRect> SubtractRect(const CRect& a, const CRect& b) {
    CRect cut = a;
    cut &= b;
    if (cut.IsRectEmpty())
        return a.IsRectEmpty() ? std::vector<CRect>{} : std::vector<CRect>{a};
    // With a = (0, 0, 10, 10) and b = (3, 3, 6, 6) the pieces are (0, 0, 10, 3), (0, 6, 10, 10),
    // (0, 3, 3, 6) and (6, 3, 10, 6). If b covers a, no test below holds and the result is empty.
    std::vector<CRect> pieces;
    // Full-width bands above and below the cut, then the sides beside it.
    if (a.top < cut.top)
        pieces.emplace_back(a.left, a.top, a.right, cut.top);
    if (cut.bottom < a.bottom)
        pieces.emplace_back(a.left, cut.bottom, a.right, a.bottom);
    if (a.left < cut.left)
        pieces.emplace_back(a.left, cut.top, cut.left, cut.bottom);
    if (cut.right < a.right)
        pieces.emplace_back(cut.right, cut.top, a.right, cut.bottom);
    return pieces;
}

CRect RectRegion::Bounds() const {
    CRect bounds;
    for (const CRect& r : rects_)
        bounds.UnionRect(&bounds, &r);
    return bounds;
}

bool RectRegion::Intersects(const CRect& rect) const {
    for (const CRect& r : rects_) {
        CRect cut = r;
        cut &= rect;
        if (!cut.IsRectEmpty())
            return true;
    }
    return false;
}

void RectRegion::Add(const CRect& rect) {
    if (rect.IsRectEmpty())
        return;
    // Cut by each stored rectangle in turn; once nothing is left, the area was already covered and
    // rects_ stays untouched.
    std::vector<CRect> fresh{rect};
    for (const CRect& have : rects_) {
        std::vector<CRect> left;
        for (const CRect& piece : fresh)
            for (const CRect& rest : SubtractRect(piece, have))
                left.push_back(rest);
        fresh = std::move(left);
        if (fresh.empty())
            return;
    }
    rects_.insert(rects_.end(), fresh.begin(), fresh.end());
    if (rects_.size() > kMaxPieces)
        rects_ = {Bounds()};
}

void RectRegion::Add(const RectRegion& other) {
    for (const CRect& r : other.rects_)
        Add(r);
}

void RectRegion::Subtract(const CRect& rect) {
    if (rect.IsRectEmpty())
        return;
    // The count may pass kMaxPieces here; merging waits for the next Add that stores something.
    std::vector<CRect> kept;
    for (const CRect& r : rects_)
        for (const CRect& rest : SubtractRect(r, rect))
            kept.push_back(rest);
    rects_ = std::move(kept);
}

void RectRegion::Intersect(const CRect& rect) {
    std::vector<CRect> kept;
    for (CRect r : rects_) {
        r &= rect;
        if (!r.IsRectEmpty())
            kept.push_back(r);
    }
    rects_ = std::move(kept);
}

void RectRegion::Offset(POINT by) {
    for (CRect& r : rects_)
        r += by;
}

RectRegion RectRegion::Within(const CRect& rect) const {
    RectRegion part = *this;
    part.Intersect(rect);
    return part;
}
