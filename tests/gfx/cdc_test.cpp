// Pixel-exact checks of the rasteriser on small 32-bit bitmaps.
#include "platform/gfx/cdc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/text.h"

namespace {

// A memory context over a w x h 32-bit bitmap filled white.
struct Canvas {
    // Members are destroyed in reverse order, so the bitmap goes before this context. The
    // destructor body runs ahead of both and is the last chance to take the bitmap out of the
    // context.
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    Canvas(int w, int h) {
        dc.CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        // 40 is the size of the header itself. The negative height asks for top-down rows, so row
        // 0 of the bitmap is also the first row in memory.
        info.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        old = dc.SelectObject(&bitmap);
        // Tests rely on this blank: the text tests count every pixel that is not pure white as
        // ink.
        dc.FillSolidRect(0, 0, w, h, RGB(255, 255, 255));
    }
    ~Canvas() { dc.SelectObject(old); }
    // Reads the surface itself, so x and y are bitmap pixels whatever viewport origin or clip the
    // context has. The mask drops the top byte, which may hold alpha, before 0x00RRGGBB is turned
    // into a COLORREF with red in the low byte.
    COLORREF At(int x, int y) const { return PixelToColour(bitmap.GetSurface()->GetPixel(x, y) & 0xFFFFFF); }
    // The picture as rows of '#' (the colour) and '.' (anything else).
    std::string Map(COLORREF c) const {
        // Each row ends in a newline, so pixel (x, y) sits at index y * (width + 1) + x.
        std::string s;
        const Surface* sf = bitmap.GetSurface();
        for (int y = 0; y < sf->Height(); ++y) {
            for (int x = 0; x < sf->Width(); ++x)
                s += At(x, y) == c ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    // Counts on the picture from Map, where newlines and '.' add nothing, so the result is the
    // number of pixels that match exactly; a blended shade of the colour does not count.
    int Count(COLORREF c) const {
        int n = 0;
        for (char ch : Map(c))
            n += ch == '#';
        return n;
    }
};

constexpr COLORREF kRed = RGB(255, 0, 0);

} // namespace

TEST(Raster, LinesLeaveOutTheirEndPointAndPolylinesJoin) {
    Canvas c(6, 4);
    CPen pen(PS_SOLID, 1, kRed);
    c.dc.SelectObject(&pen);
    c.dc.MoveTo(0, 0);
    c.dc.LineTo(5, 0); // x = 0..4
    // The first leg covers x = 0..2 on row 3. The second starts at the joint (3, 3) and goes up to
    // (3, 2), leaving out (3, 1), so row 1 stays empty while the corner has no gap.
    POINT pts[] = {{0, 3}, {3, 3}, {3, 1}};
    c.dc.Polyline(pts, 3);
    EXPECT_EQ(c.Map(kRed),
              "#####.\n"
              "......\n"
              "...#..\n"
              "####..\n");
    // The pen is declared after the canvas and so is destroyed before it. Selecting a stock pen
    // first keeps the context from holding a pen that is gone; the other tests end in the same way
    // for their pens, brushes and fonts.
    c.dc.SelectStockObject(BLACK_PEN);
}

TEST(Raster, DiagonalAndWidePens) {
    Canvas c(7, 7);
    CPen pen(PS_SOLID, 1, kRed);
    c.dc.SelectObject(&pen);
    c.dc.MoveTo(0, 0);
    // The line drops half a pixel per column: the ideal y for x = 0..3 is 0, 0.5, 1 and 1.5.
    // Halves go down to the next row, which gives rows 0, 1, 1 and 2; the end (4, 2) is left out.
    c.dc.LineTo(4, 2);
    // 24 characters are three rows of 7 pixels and a newline each.
    EXPECT_EQ(c.Map(kRed).substr(0, 24),
              "#......\n"
              ".##....\n"
              "...#...\n");
    CPen wide(PS_SOLID, 3, kRed);
    Canvas w(7, 7);
    w.dc.SelectObject(&wide);
    w.dc.MoveTo(3, 3);
    // Start and end are the same point. The rule that leaves out the end point would leave nothing
    // here for a one-pixel pen, but the 3-pixel pen must still mark 9 pixels.
    w.dc.LineTo(3, 3);
    // A wide pen stamps its disc even at a single point.
    EXPECT_EQ(w.Count(kRed), 9);
    c.dc.SelectStockObject(BLACK_PEN);
    w.dc.SelectStockObject(BLACK_PEN);
}

TEST(Raster, RectangleOutlinesWithPenAndFillsWithBrush) {
    Canvas c(6, 5);
    CPen pen(PS_SOLID, 1, kRed);
    CBrush brush(RGB(0, 0, 255));
    c.dc.SelectObject(&pen);
    c.dc.SelectObject(&brush);
    // Right and bottom are exclusive, so the outline runs over x = 1..4 and y = 0..3. That leaves
    // the 2 x 2 interior, x = 2..3 and y = 1..2, for the brush.
    c.dc.Rectangle(1, 0, 5, 4);
    EXPECT_EQ(c.Map(kRed),
              ".####.\n"
              ".#..#.\n"
              ".#..#.\n"
              ".####.\n"
              "......\n");
    EXPECT_EQ(c.Count(RGB(0, 0, 255)), 4);
    // Without a pen the filled area is one pixel smaller each way.
    Canvas n(6, 5);
    n.dc.SelectStockObject(NULL_PEN);
    n.dc.SelectObject(&brush);
    // The same rectangle with a pen would cover 4 x 3 pixels; the null pen takes off the last
    // column and the last row, hence 3 * 2.
    n.dc.Rectangle(0, 0, 4, 3);
    EXPECT_EQ(n.Count(RGB(0, 0, 255)), 3 * 2);
    c.dc.SelectStockObject(BLACK_PEN);
    c.dc.SelectStockObject(WHITE_BRUSH);
    // The brush is shared by both canvases, so each has to let go of it. The null pen in n is a
    // stock object and may stay.
    n.dc.SelectStockObject(WHITE_BRUSH);
}

TEST(Raster, EllipseStaysInsideItsBoxAndIsSymmetric) {
    Canvas c(12, 10);
    CBrush brush(kRed);
    c.dc.SelectStockObject(NULL_PEN);
    c.dc.SelectObject(&brush);
    // The box holds x = 1..10 and y = 1..8, which lies centred on the 12 x 10 canvas. That is why
    // the mirror below can use the canvas size: column 1 pairs with 10 and row 1 with 8.
    c.dc.Ellipse(1, 1, 11, 9);
    std::string map = c.Map(kRed);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // 13 is the 12 pixels of a row and its newline; the centre (6, 5) is at 5 * 13 + 6 =
            // 71.
            bool on = map[static_cast<std::size_t>(y * 13 + x)] == '#';
            if (x < 1 || x >= 11 || y < 1 || y >= 9) {
                EXPECT_FALSE(on) << x << "," << y;
            }
            // Both axes are flipped at once, so each pixel is compared with the one half a turn
            // around the centre.
            bool mirror = map[static_cast<std::size_t>((9 - y) * 13 + (11 - x))] == '#';
            EXPECT_EQ(on, mirror) << x << "," << y;
        }
    EXPECT_EQ(c.At(6, 5), kRed); // the centre
    EXPECT_NE(c.At(1, 1), kRed); // a corner of the box
    c.dc.SelectStockObject(WHITE_BRUSH);
}

TEST(Raster, ClippingAndViewportOrigin) {
    Canvas c(8, 8);
    // The origin has to be set before the clip, because IntersectClipRect takes logical
    // coordinates and places them by the origin in force at that moment.
    c.dc.SetViewportOrg(2, 3);
    c.dc.IntersectClipRect(0, 0, 3, 2); // device (2, 3) to (5, 5)
    CRect box;
    // The box comes back in logical coordinates, so it equals the rectangle passed in and not the
    // device one.
    EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, CRect(0, 0, 3, 2));
    // Clip edges are half-open. A rectangle from (2, 1) shares the last clipped pixel and is
    // visible; one from x = 3 begins on the excluded right edge and is not.
    EXPECT_TRUE(c.dc.RectVisible(CRect(2, 1, 10, 10)));
    EXPECT_FALSE(c.dc.RectVisible(CRect(3, 0, 10, 10)));
    // The fill spans device x = -3..16 and y = -2..17, more than the canvas, yet only the 3 x 2
    // pixels of the clip may change.
    c.dc.FillSolidRect(-5, -5, 20, 20, kRed);
    EXPECT_EQ(c.Map(kRed),
              "........\n"
              "........\n"
              "........\n"
              "..###...\n"
              "..###...\n"
              "........\n"
              "........\n"
              "........\n");
    // With no clip region the box is the whole bitmap seen from the origin (2, 3): left 0 - 2 =
    // -2, top 0 - 3 = -3, right 8 - 2 = 6, bottom 8 - 3 = 5.
    c.dc.SelectClipRgn(nullptr);
    EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, CRect(-2, -3, 6, 5));
}

// A line is walked only where its pen can reach the clip rectangle: a small
// canvas that shows a window of a large one gets the window's pixels exactly,
// dash pattern included, however far outside it the line's ends lie.
TEST(Raster, LinesOutsideTheClipDrawTheSamePixelsInside) {
    struct Case {
        CPoint a, b;
        int style, width;
    };
    const Case cases[] = {
        {{0, 0}, {399, 59}, PS_SOLID, 1},                                        // x-major, passing through
        {{399, 50}, {3, 2}, PS_DOT, 1},                                          // backwards, dotted
        {{190, 0}, {215, 59}, PS_DASH, 1},                                       // y-major
        {{220, 59}, {181, 1}, PS_DASHDOT, 1}, {{0, 30}, {399, 31}, PS_SOLID, 3}, // a wide pen near the window's edge
        {{5, 5}, {170, 19}, PS_SOLID, 1},                                        // misses the window
        {{180, 20}, {219, 39}, PS_DASH, 1},                                      // inside it
    };
    const CPoint window(180, 20); // the small canvas shows 40 x 20 pixels from here
    for (const Case& c : cases) {
        // Declared before both canvases, so it outlives them and needs no stock pen selected at
        // the end of the turn.
        CPen pen(c.style, c.width, kRed);
        Canvas big(400, 60);
        big.dc.SelectObject(&pen);
        // The third point adds a horizontal leg from b back to the column of a, so the joint is
        // tested as well. In the last case that leg runs along row 39, the bottom row of the
        // window.
        POINT bigLine[] = {{c.a.x, c.a.y}, {c.b.x, c.b.y}, {c.a.x, c.b.y}};
        big.dc.Polyline(bigLine, 3);
        Canvas small(40, 20);
        small.dc.SelectObject(&pen);
        // The negative origin moves logical (180, 20) to device (0, 0). Both canvases can then be
        // given the same points, and small pixel (x, y) must match big pixel (180 + x, 20 + y).
        small.dc.SetViewportOrg(-window.x, -window.y);
        small.dc.Polyline(bigLine, 3);
        // ASSERT leaves the test at the first pixel that differs, so one wrong line does not flood
        // the output.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(small.At(x, y), big.At(window.x + x, window.y + y))
                    << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y << " at " << x << "," << y;
    }
}

// Ends at the far edges of the coordinate range draw their visible part at
// once, without overflowing the walk.
TEST(Raster, LinesToTheEdgesOfTheCoordinateRange) {
    Canvas c(8, 4);
    CPen pen(PS_SOLID, 1, kRed);
    c.dc.SelectObject(&pen);
    c.dc.MoveTo(2, 1);
    c.dc.LineTo(INT32_MAX, 1);
    // From INT32_MIN to INT32_MAX the distance is 4294967295, which does not fit in a signed
    // 32-bit integer, and walking it pixel by pixel would take over four billion steps for 8
    // visible pixels.
    c.dc.MoveTo(INT32_MIN, 3);
    c.dc.LineTo(INT32_MAX, 3);
    c.dc.MoveTo(0, INT32_MIN);
    c.dc.LineTo(0, INT32_MAX);
    // Column 0 comes from the vertical line. On row 1 the pixel at x = 1 stays blank, since that
    // line starts at x = 2.
    EXPECT_EQ(c.Map(kRed),
              "#.......\n"
              "#.######\n"
              "#.......\n"
              "########\n");
}

TEST(Raster, SaveAndRestoreBringBackClipAndOrigin) {
    Canvas c(8, 8);
    // The level returned here names this saved state; passing it to RestoreDC undoes everything
    // changed since, in one call.
    int level = c.dc.SaveDC();
    c.dc.SetViewportOrg(4, 4);
    c.dc.IntersectClipRect(0, 0, 1, 1);
    c.dc.SetTextColor(kRed);
    EXPECT_TRUE(c.dc.RestoreDC(level));
    EXPECT_EQ(c.dc.GetViewportOrg(), CPoint(0, 0));
    EXPECT_EQ(c.dc.GetTextColor(), RGB(0, 0, 0));
    // The saved state had no clip region at all, which is not the same as an empty one: an empty
    // region would let nothing be drawn.
    EXPECT_FALSE(c.dc.GetClipRegionRect().has_value());
}

TEST(Raster, BitBltCopiesAndCombines) {
    Canvas src(4, 4), dst(6, 6);
    src.dc.FillSolidRect(0, 0, 4, 4, RGB(0x0F, 0xF0, 0x33));
    dst.dc.FillSolidRect(0, 0, 6, 6, RGB(0xFF, 0x0F, 0x11));
    // The copy covers x and y = 1..2, so (3, 3) just outside keeps the fill colour.
    dst.dc.BitBlt(1, 1, 2, 2, &src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.At(1, 1), RGB(0x0F, 0xF0, 0x33));
    EXPECT_EQ(dst.At(3, 3), RGB(0xFF, 0x0F, 0x11));
    // AND per channel: FF & 0F = 0F, 0F & F0 = 00, 11 & 33 = 11.
    dst.dc.BitBlt(3, 3, 2, 2, &src.dc, 0, 0, SRCAND);
    EXPECT_EQ(dst.At(3, 3), RGB(0x0F, 0x00, 0x11));
    // OR per channel: FF | 0F = FF, 0F | F0 = FF, 11 | 33 = 33.
    dst.dc.BitBlt(4, 0, 2, 2, &src.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(dst.At(4, 0), RGB(0xFF, 0xFF, 0x33));
    // A source rectangle reaching past the source leaves those pixels alone.
    dst.dc.FillSolidRect(0, 0, 6, 6, RGB(1, 2, 3));
    // Starting at (2, 2), the 4 x 4 source has only 2 x 2 pixels left. Target (1, 1) reads source
    // (3, 3), the last one; target (2, 2) would need (4, 4) and keeps its old colour.
    dst.dc.BitBlt(0, 0, 6, 6, &src.dc, 2, 2, SRCCOPY);
    EXPECT_EQ(dst.At(1, 1), RGB(0x0F, 0xF0, 0x33));
    EXPECT_EQ(dst.At(2, 2), RGB(1, 2, 3));
}

TEST(Raster, MonochromeMaskAndsAwayTransparentPixels) {
    // The skin images' GDI copies: mono white (transparent) -> background 0,
    // mono black -> text colour white; ANDed onto the colour bitmap.
    Canvas colour(2, 1);
    colour.dc.FillSolidRect(0, 0, 2, 1, RGB(10, 20, 30));
    CDC maskDc;
    maskDc.CreateCompatibleDC(nullptr);
    CBitmap mask;
    // One plane and one bit per pixel, so the blit below has to expand each bit into a full
    // colour.
    mask.CreateBitmap(2, 1, 1, 1, nullptr);
    CBitmap* old = maskDc.SelectObject(&mask);
    maskDc.SetPixel(0, 0, RGB(255, 255, 255));
    maskDc.SetPixel(1, 0, RGB(0, 0, 0));
    // The expansion uses the colours of the target context, not of the mask's. GDI's defaults,
    // black text on a white background, would do the reverse: keep the transparent pixel and
    // blacken the other.
    colour.dc.SetBkColor(RGB(0, 0, 0));
    colour.dc.SetTextColor(RGB(255, 255, 255));
    colour.dc.BitBlt(0, 0, 2, 1, &maskDc, 0, 0, SRCAND);
    EXPECT_EQ(colour.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(colour.At(1, 0), RGB(10, 20, 30));
    maskDc.SelectObject(old);
}

TEST(Raster, AlphaBlendWithPremultipliedAndConstantAlpha) {
    Canvas src(1, 1), dst(2, 1);
    // Half-transparent premultiplied red: (128, 0, 0) with alpha 128.
    src.bitmap.GetSurface()->SetPixel(0, 0, 0x80800000u);
    dst.dc.FillSolidRect(0, 0, 2, 1, RGB(0, 0, 200));
    // The constant alpha of 255 leaves the per-pixel alpha as the only factor. Premultiplied
    // colour is added as it is, so red is 128 + 0 and not halved a second time.
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    dst.dc.AlphaBlend(0, 0, 1, 1, &src.dc, 0, 0, 1, 1, perPixel);
    EXPECT_EQ(dst.At(0, 0), RGB(128, 0, 200 - 100)); // 200 * 127 / 255 rounds to 100
    // 51 / 255 is one fifth. With a format of 0 only this constant weighs the source: white gives
    // 255 / 5 = 51 in each channel, and blue becomes 51 + 200 * 4 / 5 = 211.
    BLENDFUNCTION constant{AC_SRC_OVER, 0, 51, 0};
    src.dc.FillSolidRect(0, 0, 1, 1, RGB(255, 255, 255));
    dst.dc.AlphaBlend(1, 0, 1, 1, &src.dc, 0, 0, 1, 1, constant);
    EXPECT_EQ(dst.At(1, 0), RGB(51, 51, 200 + 11));
}

TEST(Raster, DibSectionRowsFollowTheHeightSign) {
    BITMAPINFO info{};
    // The height is positive here, unlike in Canvas, which makes the rows bottom-up.
    info.bmiHeader = BITMAPINFOHEADER{40, 128, 128, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    CBitmap tile;
    tile.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // The check of the pixel below reads through this pointer, so the test must stop if it is
    // null.
    ASSERT_NE(bits, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&tile);
    dc.SetPixel(5, 0, RGB(0x12, 0x34, 0x56));
    // Bottom-up rows: pixel (x, y) at index (127 - y) * 128 + x, as 0x00RRGGBB.
    EXPECT_EQ(static_cast<std::uint32_t*>(bits)[127 * 128 + 5], 0x00123456u);
    dc.SelectObject(old);
}

TEST(Text, DrawsInsideItsExtentAndNotOutsideTheClip) {
    Canvas c(80, 30);
    CFont font;
    // A negative height sets the character height without internal leading, 14 pixels here; the
    // text cell can be taller, so ext.cy is only checked to be at least 14.
    font.CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    c.dc.SelectObject(&font);
    c.dc.SetTextColor(RGB(0, 0, 0));
    // Without a background fill, only the strokes can change the white canvas.
    c.dc.SetBkMode(TRANSPARENT);
    CSize ext = c.dc.GetTextExtent(u"Hello");
    EXPECT_GT(ext.cx, 20);
    EXPECT_GE(ext.cy, 14);
    c.dc.TextOut(2, 3, u"Hello");
    int inside = 0, outside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            bool ink = c.At(x, y) != RGB(255, 255, 255);
            bool in = x >= 2 && x < 2 + ext.cx && y >= 3 && y < 3 + ext.cy;
            (in ? inside : outside) += ink ? 1 : 0;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    // Clipped to the first 10 columns of the text, nothing lands beyond them.
    Canvas k(80, 30);
    k.dc.SelectObject(&font);
    k.dc.SetBkMode(TRANSPARENT);
    // The text starts at x = 2, so a clip that ends at 12 leaves 10 of its columns.
    k.dc.IntersectClipRect(0, 0, 12, 30);
    k.dc.TextOut(2, 3, u"Hello");
    int beyond = 0, within = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            (x >= 12 ? beyond : within) += k.At(x, y) != RGB(255, 255, 255) ? 1 : 0;
    EXPECT_EQ(beyond, 0);
    EXPECT_GT(within, 0);
    c.dc.SelectStockObject(SYSTEM_FONT);
    k.dc.SelectStockObject(SYSTEM_FONT);
}

TEST(Text, HeightRulesAndFaceMapping) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    struct Case {
        const char16_t* face;
        LONG height;
    } cases[] = {{u"Arial", -12}, {u"MS Sans Serif", 16}, {u"Tahoma", -20}, {u"Courier New", -13}};
    for (const Case& k : cases) {
        CFont f;
        f.CreateFont(k.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, k.face);
        dc.SelectObject(&f);
        TEXTMETRICW tm{};
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        // A positive height is that of the whole cell and may be off by one from rounding. A
        // negative one is met exactly once the internal leading is taken off: Arial at -12 must
        // give 12.
        if (k.height > 0) {
            EXPECT_NEAR(tm.tmHeight, k.height, 1);
        } else {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -k.height);
        }
        // f dies at the end of each turn while the context lives on, so it is replaced inside the
        // loop.
        dc.SelectStockObject(SYSTEM_FONT);
    }
    // Monospaced faces give equal advances; bold is wider than regular.
    CFont mono, regular, bold;
    mono.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
    regular.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    bold.CreateFont(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    dc.SelectObject(&mono);
    // The narrowest and the widest letters measure the same only if every advance is equal.
    EXPECT_EQ(dc.GetTextExtent(u"iiii").cx, dc.GetTextExtent(u"MMMM").cx);
    dc.SelectObject(&regular);
    int plain = dc.GetTextExtent(u"Wirebloom").cx;
    dc.SelectObject(&bold);
    EXPECT_GT(dc.GetTextExtent(u"Wirebloom").cx, plain);
    dc.SelectStockObject(SYSTEM_FONT);
}

TEST(Text, DrawTextAlignsAndWraps) {
    Canvas c(100, 60);
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    c.dc.SelectObject(&font);
    c.dc.SetBkMode(TRANSPARENT);
    CRect single(0, 0, 100, 20);
    int h1 = c.dc.DrawText(u"one two three four", &single, DT_SINGLELINE);
    CRect wrap(0, 0, 40, 60);
    // DT_CALCRECT writes the measured size into the rectangle it is given and draws nothing, so it
    // works on a copy.
    CRect measure = wrap;
    int h2 = c.dc.DrawText(u"one two three four", &measure, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GT(h2, h1); // wrapped onto several lines
    EXPECT_EQ(measure.bottom - measure.top, h2);
    // Right alignment puts the text against the right edge.
    Canvas r(60, 20);
    r.dc.SelectObject(&font);
    r.dc.SetBkMode(TRANSPARENT);
    CRect box(0, 0, 60, 20);
    r.dc.DrawText(u"ab", &box, DT_RIGHT | DT_SINGLELINE);
    int leftmost = 60;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (r.At(x, y) != RGB(255, 255, 255))
                leftmost = std::min(leftmost, x);
    // The text box must begin at the right edge less the text's width, so no ink may appear to the
    // left of that.
    EXPECT_GE(leftmost, 60 - r.dc.GetTextExtent(u"ab").cx);
    c.dc.SelectStockObject(SYSTEM_FONT);
    r.dc.SelectStockObject(SYSTEM_FONT);
}

TEST(SystemTables, ClassicColoursAndMetrics) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CYEDGE), 2);
    // An index with no system colour yields 0.
    EXPECT_EQ(GetSysColor(999), 0u);
}

TEST(Text, ItalicAndBoldWithoutTheirFilesAreSynthesised) {
    // Only the upright DejaVu Sans in the font folder (the core package has no oblique face).
    namespace fs = std::filesystem;
    std::string folder = ::testing::TempDir() + "gfx_fonts";
    fs::create_directories(folder);
    // The temporary folder can still hold the copy from an earlier run; without the overwrite
    // option the copy would then throw.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder + "/DejaVuSans.ttf",
                  fs::copy_options::overwrite_existing);
    // Must come before the fonts are created in the lambda below, so that they are looked up in
    // this folder.
    SetFontFolder(folder);
    auto ink = [](LONG weight, BYTE italic) {
        Canvas c(40, 40);
        CFont f;
        f.CreateFont(-31, 0, 0, 0, weight, italic, 0, 0, 0, 0, 0, 0, 0, u"Verdana");
        c.dc.SelectObject(&f);
        c.dc.SetBkMode(TRANSPARENT);
        c.dc.TextOut(8, 2, u"I");
        // The map is made for white, so it is inverted: '#' is blank canvas and '.' is ink. The
        // count further down therefore looks for '.'.
        std::string map = c.Map(RGB(255, 255, 255));
        c.dc.SelectStockObject(SYSTEM_FONT);
        return map;
    };
    std::string upright = ink(FW_NORMAL, 0), italic = ink(FW_NORMAL, 1), bold = ink(FW_BOLD, 0);
    SetFontFolder("");
    EXPECT_NE(upright, italic);
    EXPECT_NE(upright, bold);
    auto count = [](const std::string& m) { return std::count(m.begin(), m.end(), '.'); };
    EXPECT_GT(count(bold), count(upright)); // bolder strokes ink more pixels
}

TEST(Text, TheScreenContextMeasuresText) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    CFont f;
    f.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    // The old font is kept because the screen context is not owned by this test; it has to go back
    // before f is destroyed and the context released.
    CFont* old = screen->SelectObject(&f);
    CSize eight = screen->GetTextExtent(u"8"), m = screen->GetTextExtent(u"M");
    EXPECT_GT(eight.cx, 0);
    EXPECT_GT(m.cx, eight.cx);
    // The extent's height belongs to the font, not to the glyph, so it is the same for both
    // characters.
    EXPECT_EQ(eight.cy, m.cy);
    screen->SelectObject(old);
    ReleaseDC(nullptr, screen);
}
