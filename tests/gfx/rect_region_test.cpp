// RectRegion against a pixel grid: unions and differences cover exactly the
// pixels they should, with no piece overlapping another, until a union of
// too many pieces falls back to its bounds.
#include "platform/gfx/rect_region.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The tests keep a Grid as a plain model of the covered pixels and compare it with Cover, which
// counts the pieces lying on each pixel. The model holds only 0 and 1, so one comparison catches a
// wrong pixel as well as an overlap, which would count 2. Neither Cover nor Paint checks bounds,
// so what they are given must lie within the kSize square.
constexpr int kSize = 40;
using Grid = std::array<std::array<int, kSize>, kSize>;

// How many pieces cover each pixel.
Grid Cover(const RectRegion& region) {
    Grid grid{};
    for (const CRect& r : region.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ++grid[y][x];
    return grid;
}

void Paint(Grid& grid, const CRect& r, int value) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            grid[y][x] = value;
}

} // namespace

TEST(RectRegion, UnionsAndDifferencesCoverTheirPixelsOnce) {
    struct Step {
        bool add;
        CRect rect;
    };
    const Step steps[] = {
        {true, CRect(0, 0, 20, 20)},    {true, CRect(10, 10, 30, 30)}, {false, CRect(5, 5, 15, 15)},
        {true, CRect(12, 0, 14, 40)},   {false, CRect(0, 18, 40, 19)}, {true, CRect(5, 5, 6, 6)},
        {false, CRect(25, 25, 50, 50)}, {true, CRect(0, 0, 0, 10)}, // empty: nothing
    };
    RectRegion region;
    Grid expected{};
    for (const Step& s : steps) {
        if (s.add)
            region.Add(s.rect);
        else
            region.Subtract(s.rect);
        // Clipped for the model only: the step that ends at 50 would otherwise write past the 40 x
        // 40 array.
        Paint(expected, s.rect & CRect(0, 0, kSize, kSize), s.add ? 1 : 0);
        EXPECT_EQ(Cover(region), expected) << (s.add ? "add " : "subtract ") << s.rect.left << "," << s.rect.top;
    }
    EXPECT_TRUE(region.Intersects(CRect(12, 35, 13, 36)));
    EXPECT_FALSE(region.Intersects(CRect(30, 30, 40, 40)));
    RectRegion inside = region.Within(CRect(0, 0, 10, 10));
    // Clears all outside the 10 x 10 corner in two parts: the columns from 10 on, then the rows
    // below it.
    Paint(expected, CRect(10, 0, kSize, kSize), 0);
    Paint(expected, CRect(0, 10, 10, kSize), 0);
    EXPECT_EQ(Cover(inside), expected);
}

TEST(RectRegion, TooManyPiecesBecomeTheirBounds) {
    RectRegion region;
    // Unit squares down the diagonal touch only at their corners, so no two can join into one
    // rectangle.
    for (size_t i = 0; i < RectRegion::kMaxPieces; ++i)
        region.Add(CRect(static_cast<int>(i), static_cast<int>(i), static_cast<int>(i) + 1, static_cast<int>(i) + 1));
    EXPECT_EQ(region.Rects().size(), RectRegion::kMaxPieces);
    region.Add(CRect(39, 39, 40, 40));
    ASSERT_EQ(region.Rects().size(), 1u);
    EXPECT_EQ(region.Bounds(), CRect(0, 0, 40, 40));
    // A difference stays exact whatever the count.
    region.Subtract(CRect(10, 10, 20, 20));
    // After the fallback the gaps between the squares count as covered too, so the model starts
    // full: 1600 - 100 leaves 1500 pixels.
    Grid expected{};
    Paint(expected, CRect(0, 0, 40, 40), 1);
    Paint(expected, CRect(10, 10, 20, 20), 0);
    EXPECT_EQ(Cover(region), expected);
}
