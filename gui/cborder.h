// Panel decorations: CBorder (a one-pixel frame around one inner child),
// MultiLine (a polyline), CPanelBoxWnd (the "Panel Group2" group box drawn from
// the skin image "lines" with a title from a GUI pin), CUGWndTitle (a module's
// title label with an optional small icon), and the line hit test.
//
// [gui]
#pragma once

#include <vector>

#include "gui/cpaintobject.h"

class CDocOb;

class CBorder : public CPaintObject {
public:
    // Frames the module (its document object).
    explicit CBorder(CDocOb* module);

    // 3 when the border can be resized (0x2 or 0x20), else 1.
    int32_t BorderWidth() const;
    void SetInnerChild(CVisualOb* child) { child_ = child; }
    CVisualOb* GetInnerChild() const { return child_; }

    it_visual_ob* CreateChildIterator() override;
    void Draw(CDC* dc) override;
    void SetRect(const RECT& rect) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnChildRectChanged(CVisualOb* child) override;

private:
    CVisualOb* child_ = nullptr;
};

class MultiLine : public CPaintObject {
public:
    // Owned by its parent (0x100).
    MultiLine();
    // Redraws its area first.
    ~MultiLine() override;

    void SetStartPoint(int32_t x, int32_t y);
    void SetStartPoint(POINT p) { SetStartPoint(p.x, p.y); }
    void AddPoint(int32_t x, int32_t y);
    void AddPoint(POINT p) { AddPoint(p.x, p.y); }
    void SetColour(COLORREF colour) { colour_ = colour; }
    void SetLineWidth(int32_t width) { lineWidth_ = width; }
    const std::vector<POINT>& Points() const { return points_; }
    // The bounding box of the points grown by 3 left and right and 7 above
    // and below becomes the rectangle; the points become relative to it.
    void FitToPoints();

    void Open() override;
    void Draw(CDC* dc) override;
    bool ContainsPoint(int32_t x, int32_t y) override;
    int32_t GetZOrder() override { return 0; }

private:
    std::vector<POINT> points_;
    COLORREF colour_ = 0;
    int32_t lineWidth_ = 1;
};

// Vector helpers of the line hit test, on pairs of doubles.
struct Vector2 {
    double x;
    double y;
};
double DotProduct(Vector2 a, Vector2 b);
Vector2 VectorDifference(Vector2 a, Vector2 b);
double VectorLength(Vector2 v);
// v scaled by (p.v / v.v).
Vector2 ProjectOnto(Vector2 p, Vector2 v);
// The distance of p from the infinite line through the origin along v (NaN
// when v is zero).
double DistanceToLine(Vector2 p, Vector2 v);
// Whether (px, py) lies within width / 2 (at least 1) of the segment.
bool LineHitTest(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py, int32_t width);
