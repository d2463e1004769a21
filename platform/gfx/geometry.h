// CPoint, CSize and CRect: the class library's geometry over POINT, SIZE and
// RECT, with the operations the GUI code uses, and the rectangle functions of
// the window layer. A rectangle holds the points with left <= x < right and
// top <= y < bottom; it is empty when right <= left or bottom <= top.
#pragma once

#include <algorithm>

#include "platform/gfx/gdi_types.h"

// Adds arithmetic to SIZE without adding data. Components are signed and unclamped: (3, 4) - (5,
// 1) is (-2, 3).
class CSize : public SIZE {
public:
    constexpr CSize() : SIZE{0, 0} {}
    constexpr CSize(int x, int y) : SIZE{x, y} {}
    constexpr CSize(SIZE s) : SIZE(s) {}
    constexpr CSize(POINT p) : SIZE{p.x, p.y} {}

    constexpr bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
    constexpr bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    constexpr CSize operator+(SIZE o) const { return CSize(cx + o.cx, cy + o.cy); }
    constexpr CSize operator-(SIZE o) const { return CSize(cx - o.cx, cy - o.cy); }
    constexpr CSize operator-() const { return CSize(-cx, -cy); }
    CSize& operator+=(SIZE o) {
        cx += o.cx;
        cy += o.cy;
        return *this;
    }
    CSize& operator-=(SIZE o) {
        cx -= o.cx;
        cy -= o.cy;
        return *this;
    }
};

// The operators separate positions from distances: subtracting a SIZE moves the point, while
// subtracting a POINT measures between two points.
class CPoint : public POINT {
public:
    constexpr CPoint() : POINT{0, 0} {}
    constexpr CPoint(int x_, int y_) : POINT{x_, y_} {}
    constexpr CPoint(POINT p) : POINT(p) {}
    constexpr CPoint(SIZE s) : POINT{s.cx, s.cy} {}
    // The point packed in a message's LPARAM (signed 16-bit halves).
    explicit CPoint(LPARAM packed) : POINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)} {}

    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    void Offset(POINT p) {
        x += p.x;
        y += p.y;
    }
    void Offset(SIZE s) {
        x += s.cx;
        y += s.cy;
    }
    void SetPoint(int x_, int y_) {
        x = x_;
        y = y_;
    }

    constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    constexpr CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    constexpr CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    constexpr CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
    // The displacement from p to this point, signed on each axis: (10, 4) - (3, 9) is (7, -5).
    constexpr CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
    constexpr CPoint operator-() const { return CPoint(-x, -y); }
    CPoint& operator+=(SIZE s) {
        x += s.cx;
        y += s.cy;
        return *this;
    }
    CPoint& operator-=(SIZE s) {
        x -= s.cx;
        y -= s.cy;
        return *this;
    }
    CPoint& operator+=(POINT p) {
        x += p.x;
        y += p.y;
        return *this;
    }
    CPoint& operator-=(POINT p) {
        x -= p.x;
        y -= p.y;
        return *this;
    }
};

// The rectangle functions of the window layer (Windows semantics: an empty
// result is set to 0, 0, 0, 0 and the call answers FALSE).
inline BOOL SetRect(RECT* r, int l, int t, int rt, int b) {
    // A null destination is the only failure; edges are stored as given, even when inverted.
    if (!r)
        return FALSE;
    *r = RECT{l, t, rt, b};
    return TRUE;
}
inline BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
inline BOOL CopyRect(RECT* dst, const RECT* src) {
    if (!dst || !src)
        return FALSE;
    *dst = *src;
    return TRUE;
}
// A null pointer counts as empty, which lets UnionRect take a null operand. One collapsed axis is
// enough: {0, 0, 10, 0} is empty despite its width.
inline BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// Rectangles that touch share no point: x = 10 lies in {10, 0, 20, 5} but not in {0, 0, 10, 5}.
inline BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
// Compares edges, not areas, so two empty rectangles can be unequal; a null on either side gives
// FALSE.
inline BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
inline BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r)
        return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
// Both opposite edges move, so the width changes by 2 * dx: {10, 10, 20, 20} by (2, 3) becomes {8,
// 7, 22, 23}. Negative amounts shrink, and the edges may cross.
inline BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r)
        return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
// All three pointers must be non-null. The overlap is built in a local before dst is written, so
// dst may also be a or b, as CRect::operator&= needs.
inline BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Operands that only touch end here: {0, 0, 10, 10} with {10, 0, 20, 10} gives left = right =
    // 10.
    if (IsRectEmpty(&r)) {
        SetRectEmpty(dst);
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
// The smallest rectangle holding both; an empty operand is ignored.
inline BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
    if (IsRectEmpty(a) && IsRectEmpty(b)) {
        SetRectEmpty(dst);
        return FALSE;
    }
    // Without this case an empty operand would stretch the result: {0, 0, 0, 0} with {5, 5, 9, 9}
    // would give {0, 0, 9, 9} instead of {5, 5, 9, 9}.
    if (IsRectEmpty(a)) {
        *dst = *b;
        return TRUE;
    }
    if (IsRectEmpty(b)) {
        *dst = *a;
        return TRUE;
    }
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return TRUE;
}

// Offers the functions above as members over RECT's own four edges. The member names hide those
// functions inside the class, so forwarding calls need the :: prefix. Inverted edges stay inverted
// until NormalizeRect is called.
class CRect : public RECT {
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) : RECT(r) {}
    // Null gives the zero rectangle here, whereas CopyRect keeps the old edges.
    constexpr CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
    // The corner plus the size gives the exclusive edges: (10, 20) with 30 x 40 makes {10, 20, 40,
    // 60}.
    constexpr CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    constexpr CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return CSize(Width(), Height()); }
    constexpr CPoint TopLeft() const { return CPoint(left, top); }
    constexpr CPoint BottomRight() const { return CPoint(right, bottom); }
    // Division truncates toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    constexpr CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    bool IsRectEmpty() const { return ::IsRectEmpty(this); }
    constexpr bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT p) const { return ::PtInRect(this, p); }
    bool EqualRect(const RECT* r) const { return ::EqualRect(this, r); }

    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRect(POINT tl, POINT br) { SetRect(tl.x, tl.y, br.x, br.y); }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const RECT* r) {
        if (r)
            *static_cast<RECT*>(this) = *r;
    }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
    void InflateRect(int l, int t, int r, int b) {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    // Shrinks by negated inflation, without clamping: a width of 10 deflated by dx = 6 becomes -2,
    // which IsRectEmpty reports as empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    // Orders each axis on its own: {30, 5, 10, 20} becomes {10, 5, 30, 20}. Equal edges stay
    // equal, so the result can still be empty.
    void NormalizeRect() {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // The right edge must be set first, because Width() still reads the old left. Moving edges 10
    // and 30 to x = 5 gives 25, then 5; the reverse order would change the width.
    void MoveToX(int x) {
        right = x + Width();
        left = x;
    }
    void MoveToY(int y) {
        bottom = y + Height();
        top = y;
    }
    void MoveToXY(int x, int y) {
        MoveToX(x);
        MoveToY(y);
    }
    void MoveToXY(POINT p) { MoveToXY(p.x, p.y); }
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }

    bool operator==(const CRect& r) const { return ::EqualRect(this, &r); }
    bool operator==(const RECT& r) const { return ::EqualRect(this, &r); }
    CRect& operator+=(POINT p) {
        OffsetRect(p.x, p.y);
        return *this;
    }
    CRect& operator+=(SIZE s) {
        OffsetRect(s.cx, s.cy);
        return *this;
    }
    CRect& operator-=(POINT p) {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    CRect& operator-=(SIZE s) {
        OffsetRect(-s.cx, -s.cy);
        return *this;
    }
    // Drops the BOOL answer, so callers test the result with IsRectEmpty. Without an overlap the
    // rectangle becomes all zeros and its old position is lost.
    CRect& operator&=(const RECT& r) {
        ::IntersectRect(this, this, &r);
        return *this;
    }
    CRect& operator|=(const RECT& r) {
        ::UnionRect(this, this, &r);
        return *this;
    }
    // Works on a copy, so this rectangle stays unchanged.
    CRect operator+(POINT p) const {
        CRect r(*this);
        r += p;
        return r;
    }
    CRect operator-(POINT p) const {
        CRect r(*this);
        r -= p;
        return r;
    }
    CRect operator+(SIZE s) const {
        CRect r(*this);
        r += s;
        return r;
    }
    CRect operator-(SIZE s) const {
        CRect r(*this);
        r -= s;
        return r;
    }
    CRect operator&(const RECT& o) const {
        CRect r;
        ::IntersectRect(&r, this, &o);
        return r;
    }
    // Covers any gap between the operands too: {0, 0, 10, 10} | {20, 5, 30, 15} is {0, 0, 30, 15}.
    CRect operator|(const RECT& o) const {
        CRect r;
        ::UnionRect(&r, this, &o);
        return r;
    }

    // Both conversions return this object's own address, so a CRect can be passed straight to a
    // RECT* parameter. Writes through the pointer change the rectangle, and the pointer is valid
    // only while the object lives.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};
