// GDI objects: bitmap files read from disk, the library's own images, and
// deletion of objects still selected.
#include "platform/gfx/gdi_objects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/cdc.h"

namespace {

void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bottom-up .bmp of 2 x 2 pixels at the depth given (24, or 8 with a palette).
std::vector<std::uint8_t> Bmp(int bpp) {
    std::vector<std::uint8_t> b;
    int stride = bpp == 24 ? 8 : 4;
    int palette = bpp == 8 ? 4 * 4 : 0;
    std::uint32_t off = 14 + 40 + static_cast<std::uint32_t>(palette);
    b.push_back('B');
    b.push_back('M');
    Put(b, off + static_cast<std::uint32_t>(stride) * 2, 4);
    Put(b, 0, 4);
    Put(b, off, 4);
    Put(b, 40, 4);
    Put(b, 2, 4);
    Put(b, 2, 4);
    Put(b, 1, 2);
    Put(b, static_cast<std::uint32_t>(bpp), 2);
    Put(b, 0, 4);
    Put(b, 0, 4);
    Put(b, 0, 4);
    Put(b, 0, 4);
    Put(b, bpp == 8 ? 4 : 0, 4);
    Put(b, 0, 4);
    if (bpp == 8)
        for (std::uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu})
            Put(b, c, 4); // BGRX words
    // Bottom row first: (0,1) (1,1), then (0,0) (1,0).
    if (bpp == 24) {
        for (std::uint32_t c : {0x0000FFu, 0x00FF00u})
            Put(b, c, 3); // B, G, R bytes: blue, green
        Put(b, 0, 2);
        for (std::uint32_t c : {0xFF0000u, 0xFFFFFFu})
            Put(b, c, 3); // red, white
        Put(b, 0, 2);
    } else {
        for (int i : {1, 2})
            b.push_back(static_cast<std::uint8_t>(i));
        Put(b, 0, 2);
        for (int i : {3, 0})
            b.push_back(static_cast<std::uint8_t>(i));
        Put(b, 0, 2);
    }
    return b;
}

std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Surface* Load(const std::string& path, CBitmap& into) {
    CString p = CString::FromUtf8(path);
    into.Attach(static_cast<HBITMAP>(LoadImageW(nullptr, p.GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
    return into.GetSurface();
}

} // namespace

TEST(BitmapFiles, TrueColourAndPaletteFilesReadTopRowFirst) {
    for (int bpp : {24, 8}) {
        CBitmap bitmap;
        Surface* s = Load(Write("gfx_" + std::to_string(bpp) + ".bmp", Bmp(bpp)), bitmap);
        ASSERT_NE(s, nullptr) << bpp;
        ASSERT_EQ(s->Width(), 2);
        ASSERT_EQ(s->Height(), 2);
        if (bpp == 24) {
            EXPECT_EQ(s->GetPixel(0, 0), 0xFF0000u); // red (0x00RRGGBB), from the last stored row
            EXPECT_EQ(s->GetPixel(1, 0), 0xFFFFFFu);
            EXPECT_EQ(s->GetPixel(0, 1), 0x0000FFu); // blue
            EXPECT_EQ(s->GetPixel(1, 1), 0x00FF00u);
        } else {
            EXPECT_EQ(s->GetPixel(0, 0), 0x0000FFu); // index 3
            EXPECT_EQ(s->GetPixel(1, 0), 0x000000u); // index 0
            EXPECT_EQ(s->GetPixel(0, 1), 0xFF0000u); // index 1
            EXPECT_EQ(s->GetPixel(1, 1), 0x00FF00u); // index 2
        }
    }
}

TEST(BitmapFiles, DamagedFilesAreRefused) {
    std::vector<std::uint8_t> good = Bmp(24);
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 4);
    std::vector<std::uint8_t> hugeSize = good;
    hugeSize[18] = 0xFF; // width 0x...FF02: past the pixel data
    hugeSize[19] = 0xFF;
    std::vector<std::uint8_t> badPalette = Bmp(8);
    badPalette[46] = 0xFF; // 255 palette entries that the file does not hold
    std::vector<std::uint8_t> notBmp = {'P', 'N', 'G', 0};
    for (const auto& bytes : {truncated, hugeSize, badPalette, notBmp}) {
        CBitmap bitmap;
        EXPECT_EQ(Load(Write("gfx_bad.bmp", bytes), bitmap), nullptr);
    }
    CBitmap missing;
    EXPECT_EQ(Load(::testing::TempDir() + "gfx_no_such_file.bmp", missing), nullptr);
}

TEST(LibraryImages, KnownIdsLoadAndUnknownOnesDoNot) {
    struct Case {
        UINT id;
        int w, h;
    } cases[] = {{166, 24, 11}, {171, 20, 20}, {172, 20, 20}, {182, 14, 16}};
    for (const Case& c : cases) {
        CBitmap b;
        ASSERT_TRUE(b.LoadBitmap(c.id)) << c.id;
        EXPECT_EQ(b.GetBitmapDimension(), CSize(c.w, c.h)) << c.id;
    }
    CBitmap none;
    EXPECT_FALSE(none.LoadBitmap(999));
    HICON icon =
        static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCE(139), IMAGE_ICON, 16, 16, LR_SHARED));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCE(140), IMAGE_ICON, 16, 16, LR_SHARED), nullptr);
    // An icon draws with its transparent corners left alone.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap target;
    target.CreateBitmap(16, 16, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&target);
    dc.FillSolidRect(0, 0, 16, 16, RGB(1, 2, 3));
    dc.DrawIconEx(0, 0, icon, 16, 16);
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(1, 2, 3));
    EXPECT_NE(dc.GetPixel(8, 8), RGB(1, 2, 3));
    dc.SelectObject(old);
}

TEST(GdiObjects, DeletingASelectedObjectWaitsUntilItIsDeselected) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(9, 9, 9));
    HGDIOBJ old = dc.SelectObject(pen);
    EXPECT_TRUE(DeleteObject(pen)); // still selected: freed later
    LOGPEN lp{};
    EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnColor, RGB(9, 9, 9));
    dc.SelectObject(old); // the last holder lets go: the pen is freed (AddressSanitizer watches)
    // A bitmap selected into one memory context cannot be selected into another.
    CBitmap b;
    b.CreateBitmap(4, 4, 1, 32, nullptr);
    CDC other;
    other.CreateCompatibleDC(nullptr);
    CBitmap* first = dc.SelectObject(&b);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(other.SelectObject(&b), nullptr);
    dc.SelectObject(first);
}
