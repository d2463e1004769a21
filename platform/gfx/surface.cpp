/*
 * Stores pixels in one zeroed byte array and converts between 32-bit pixel words and the layout of
 * the chosen depth. The constructor fixes depth and stride, RowBytes turns a shown row into its
 * stored place, and the pixel methods then work only within that row. Coordinates outside the
 * surface read as 0 and are ignored on writing.
 */
#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstring>

Surface::Surface(int width, int height, int bitsPerPixel, bool bottomUp)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      bpp_(bitsPerPixel == 1 || bitsPerPixel == 24 ? bitsPerPixel : 32),
      bottomUp_(bottomUp) {
    // Rounds the row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 words, so 16 bytes with one of padding.
    std::size_t bits = static_cast<std::size_t>(width_) * static_cast<std::size_t>(bpp_);
    stride_ = ((bits + 31) / 32) * 4;
    bytes_.assign(stride_ * static_cast<std::size_t>(height_), 0);
}

std::uint32_t Surface::GetPixel(int x, int y) const {
    if (!Contains(x, y))
        return 0;
    const std::uint8_t* row = RowBytes(y);
    switch (bpp_) {
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + static_cast<std::size_t>(x) * 4, 4);
        return v;
    }
    case 24: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16);
    }
    default: return (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFu : 0u;
    }
}

void Surface::SetPixel(int x, int y, std::uint32_t pixel) {
    if (!Contains(x, y))
        return;
    std::uint8_t* row = RowBytes(y);
    switch (bpp_) {
    case 32: std::memcpy(row + static_cast<std::size_t>(x) * 4, &pixel, 4); break;
    case 24: {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        p[0] = static_cast<std::uint8_t>(pixel);
        p[1] = static_cast<std::uint8_t>(pixel >> 8);
        p[2] = static_cast<std::uint8_t>(pixel >> 16);
        break;
    }
    // The top byte is masked off, so 0xFF000000 still counts as black. Pixel 10 is bit 0x80 >> 2 =
    // 0x20 of byte 1.
    default:
        if (pixel & 0xFFFFFF)
            row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        else
            row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
        break;
    }
}

void Surface::Fill(std::uint32_t pixel) {
    if (bpp_ == 32) {
        for (int y = 0; y < height_; ++y)
            std::fill_n(Row(y), width_, pixel);
        return;
    }
    // Going through SetPixel leaves the row padding at zero.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            SetPixel(x, y, pixel);
}
