// Pixel stores. A Surface is the memory behind every bitmap of the layer:
// 32 bits per pixel (0xAARRGGBB words, blue in the low byte: BGRA bytes),
// 24 bits (BGR bytes, rows padded to 4 bytes) or 1 bit (monochrome, rows
// padded to 4 bytes, bit 7 the leftmost pixel, 1 = white). Rows run top-down
// or, as in a device-independent bitmap with a positive height, bottom-up:
// Row(y) always gives the row that shows at y.
// [gui]
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gdi_types.h"

// The header of a device-independent bitmap (40 bytes) and its info block.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // > 0: rows bottom-up; < 0: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// COLORREF (0x00BBGGRR) to and from a 32-bit pixel word (0x00RRGGBB).
constexpr std::uint32_t ColourToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF PixelToColour(std::uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

class Surface {
public:
    // A surface of the size and depth (1, 24 or 32), zero-filled; bottomUp
    // stores the last row first. Width or height below 1 gives 1.
    Surface(int width, int height, int bitsPerPixel, bool bottomUp = false);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    bool BottomUp() const { return bottomUp_; }
    // Bytes from one stored row to the next.
    std::size_t Stride() const { return stride_; }
    // The stored bytes, first stored row first (what a DIB section hands out).
    std::uint8_t* Bits() { return bytes_.data(); }
    const std::uint8_t* Bits() const { return bytes_.data(); }
    std::size_t ByteSize() const { return bytes_.size(); }

    // The bytes of the row shown at y (0 = top).
    std::uint8_t* RowBytes(int y) {
        return bytes_.data() + static_cast<std::size_t>(bottomUp_ ? height_ - 1 - y : y) * stride_;
    }
    const std::uint8_t* RowBytes(int y) const {
        return bytes_.data() + static_cast<std::size_t>(bottomUp_ ? height_ - 1 - y : y) * stride_;
    }
    // 32-bit surfaces only: the pixel words of the row shown at y.
    std::uint32_t* Row(int y) { return reinterpret_cast<std::uint32_t*>(RowBytes(y)); }
    const std::uint32_t* Row(int y) const { return reinterpret_cast<const std::uint32_t*>(RowBytes(y)); }

    // Any depth: the pixel as a 0x00RRGGBB word (32 bits: the whole word, the
    // top byte included; 1 bit: 0xFFFFFF for a set bit, else 0) and its store
    // (1 bit: set for any colour other than black).
    std::uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, std::uint32_t pixel);
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Fills every pixel with the word.
    void Fill(std::uint32_t pixel);

private:
    int width_;
    int height_;
    int bpp_;
    bool bottomUp_;
    std::size_t stride_;
    std::vector<std::uint8_t> bytes_;
};
