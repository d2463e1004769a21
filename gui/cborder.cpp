/*
 * Lays out and draws a frame around one child, and draws and hit-tests a polyline. For the frame,
 * SetRect passes the inset area down to the child, while CalcSize and OnChildRectChanged build the
 * outer size from the child's. For the polyline, FitToPoints turns the collected points into a
 * rectangle with points relative to it, and drawing and hit testing then rely on those relative
 * points.
 */
#include "gui/cborder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/cdocob.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/gdi_objects.h"

namespace {

constexpr COLORREF kBorderLightColour = 0xB4B4B4;

} // namespace

// ---- CBorder -----------------------------------------------------------------

CBorder::CBorder(CDocOb* module) {
    SetDocOb(module);
    if (module != nullptr)
        module->AddObserver(this);
}

int32_t CBorder::BorderWidth() const { return HasFlags(kVisKeepWidth | kVisKeepHeight) ? 3 : 1; }

it_visual_ob* CBorder::CreateChildIterator() { return new it_visual_ob_single(child_); }

void CBorder::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    if (child_ == nullptr)
        return;
    int32_t w = BorderWidth();
    CRect r(rect);
    // Child coordinates are relative to the border: with a width of 3, a 100 by 50 border gives
    // the child 3, 3, 97, 47.
    child_->SetRect(RECT{w, w, r.Width() - w, r.Height() - w});
}

SIZE CBorder::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    int32_t w = BorderWidth();
    // A border without an inner child has nothing to frame: only its edges.
    SIZE inner = child_ ? child_->CalcSize(maxWidth - w, maxHeight - w) : SIZE{0, 0};
    SIZE size{inner.cx + 2 * w, inner.cy + 2 * w};
    SetCachedSize(size);
    return size;
}

void CBorder::OnChildRectChanged(CVisualOb* child) {
    if (!HasFlags(kVisFollowsContent))
        return;
    int32_t w = BorderWidth();
    CRect c(child->GetRect());
    RECT current = GetRect();
    RECT r{current.left, current.top, current.left + c.Width() + 2 * w, current.top + c.Height() + 2 * w};
    // SetRect resizes the child, which may report back here; by then the rectangle matches and
    // this test ends the exchange.
    if (!EqualRect(&r, &current))
        SetRect(r);
}

void CBorder::Draw(CDC* dc) {
    RECT c = GetClientRect();
    CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CPen* old = dc->SelectObject(&shadow);
    POINT lower[3] = {{c.right - 1, c.top}, {c.right - 1, c.bottom - 1}, {c.left, c.bottom - 1}};
    dc->Polyline(lower, 3);
    CPen light(PS_SOLID, 1, kBorderLightColour);
    dc->SelectObject(&light);
    POINT upper[3] = {{c.left, c.bottom - 1}, {c.left, c.top}, {c.right - 1, c.top}};
    dc->Polyline(upper, 3);
    // The first pen must go back before the two local pens are destroyed, as a GDI pen must not be
    // deleted while selected.
    dc->SelectObject(old);
}

// ---- MultiLine ---------------------------------------------------------------

MultiLine::MultiLine() { SetFlags(kVisOwned, true); }

MultiLine::~MultiLine() { Redraw(); }

void MultiLine::SetStartPoint(int32_t x, int32_t y) {
    points_.clear();
    points_.push_back(POINT{x, y});
}

void MultiLine::AddPoint(int32_t x, int32_t y) { points_.push_back(POINT{x, y}); }

void MultiLine::FitToPoints() {
    if (points_.empty())
        return;
    LONG left = points_[0].x;
    LONG top = points_[0].y;
    LONG right = left;
    LONG bottom = top;
    for (const POINT& p : points_) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    // The margin gives a level or upright line a box with some extent, so that ContainsPoint can
    // accept points just beside it. Points (10, 20) and (40, 20) give the box 7, 13, 43, 27 and
    // become (3, 7) and (33, 7).
    CRect box(left - 3, top - 7, right + 3, bottom + 7);
    for (POINT& p : points_) {
        p.x -= box.left;
        p.y -= box.top;
    }
    RECT current = GetRect();
    // The points were relative to the old rectangle, so its origin is added. Calling this again
    // without new points changes nothing.
    box.OffsetRect(current.left, current.top);
    SetRect(box);
}

void MultiLine::Open() {
    FitToPoints();
    CPaintObject::Open();
}

void MultiLine::Draw(CDC* dc) {
    if (points_.size() < 2)
        return;
    int32_t width = IsSelected() ? lineWidth_ * 2 : lineWidth_;
    CPen pen(PS_SOLID, width, colour_);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(points_.back());
    // The test comes before the decrement, so the unsigned index visits 0 and then stops.
    for (size_t i = points_.size() - 1; i-- > 0;)
        dc->LineTo(points_[i]);
    dc->SelectObject(old);
}

bool MultiLine::ContainsPoint(int32_t x, int32_t y) {
    RECT client = GetClientRect();
    if (!PtInRect(&client, POINT{x, y}))
        return false;
    for (size_t i = 1; i < points_.size(); ++i)
        if (LineHitTest(points_[i - 1].x, points_[i - 1].y, points_[i].x, points_[i].y, x, y, lineWidth_ + 2))
            return true;
    return false;
}

// ---- line hit test -------------------------------------------------------------

double DotProduct(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

Vector2 VectorDifference(Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}; }

double VectorLength(Vector2 v) { return std::sqrt(DotProduct(v, v)); }

Vector2 ProjectOnto(Vector2 p, Vector2 v) {
    double scale = DotProduct(p, v) / DotProduct(v, v);
    return Vector2{v.x * scale, v.y * scale};
}

double DistanceToLine(Vector2 p, Vector2 v) {
    if (DotProduct(v, v) == 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    return VectorLength(VectorDifference(p, ProjectOnto(p, v)));
}

bool LineHitTest(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py, int32_t width) {
    int32_t t = std::max(width / 2, 1);
    if (px < std::min(x1, x2) - t || px > std::max(x1, x2) + t)
        return false;
    if (py < std::min(y1, y2) - t || py > std::max(y1, y2) + t)
        return false;
    // DistanceToLine needs a line through the origin, so the segment's start is moved there. It
    // measures to the infinite line, and the box tests above cut that to the segment: for (0, 0)
    // to (10, 0) and width 3, the point (12, 0) has distance 0 but is rejected since 12 > 11.
    double d = DistanceToLine(Vector2{double(px - x1), double(py - y1)}, Vector2{double(x2 - x1), double(y2 - y1)});
    // A segment without direction gives no number and is never hit.
    return d >= -t && d <= t;
}
