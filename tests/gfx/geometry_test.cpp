#include "platform/gfx/geometry.h"

#include <gtest/gtest.h>

TEST(Geometry, RectangleSetOperations) {
    CRect a(0, 0, 10, 10);
    CRect b(5, 5, 20, 8);
    EXPECT_EQ(a & b, CRect(5, 5, 10, 8));
    EXPECT_EQ(a | b, CRect(0, 0, 20, 10));
    // Disjoint rectangles intersect to the null rectangle; empty ones add nothing to a union.
    CRect far(30, 30, 40, 40);
    CRect none = a & far;
    EXPECT_TRUE(none.IsRectNull());
    EXPECT_EQ(a | CRect(50, 50, 50, 60), a);
    // Right and bottom edges are outside.
    EXPECT_TRUE(a.PtInRect(CPoint(9, 9)));
    EXPECT_FALSE(a.PtInRect(CPoint(10, 5)));
    EXPECT_FALSE(a.PtInRect(CPoint(5, 10)));
    CRect moved = a + CPoint(3, -2);
    EXPECT_EQ(moved, CRect(3, -2, 13, 8));
    EXPECT_EQ(moved.Size(), CSize(10, 10));
}

TEST(Geometry, PointPackedInMessageParameter) {
    CPoint p(MAKELPARAM(-5, 300));
    EXPECT_EQ(p, CPoint(-5, 300));
}
