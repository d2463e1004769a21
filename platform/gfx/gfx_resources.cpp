// The library's own images, drawn here once in code (a shared library on
// Linux carries no resource section), and Windows bitmap files read from disk.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/lifetime.h"

namespace {

// Colours are 0xRRGGBB with the top byte zero; only the icon code below puts an alpha value there.
constexpr std::uint32_t kFace = 0xD4D0C8; // button face
constexpr std::uint32_t kShadow = 0x808080;
constexpr std::uint32_t kLight = 0xFFFFFF;
constexpr std::uint32_t kDark = 0x404040;
constexpr std::uint32_t kBlack = 0x000000;

// The right and bottom edges are excluded, so (0, 0, w, h) covers a whole surface and an empty
// range draws nothing.
void FillBox(Surface& s, int l, int t, int r, int b, std::uint32_t p) {
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            s.SetPixel(x, y, p);
}

// A raised (or, pressed, sunken) button frame over the whole surface.
void ButtonFrame(Surface& s, bool pressed) {
    int w = s.Width(), h = s.Height();
    FillBox(s, 0, 0, w, h, kFace);
    std::uint32_t tl = pressed ? kDark : kLight, br = pressed ? kLight : kDark;
    std::uint32_t tl2 = pressed ? kShadow : kFace, br2 = pressed ? kFace : kShadow;
    for (int x = 0; x < w; ++x) {
        s.SetPixel(x, 0, tl);
        s.SetPixel(x, h - 1, br);
    }
    // This pass runs after the horizontal one and so decides two shared corners: bottom-left ends
    // in the top-left colour and top-right in the bottom-right colour. The inner ring below
    // follows the same order, so swapping loops changes the corners.
    for (int y = 0; y < h; ++y) {
        s.SetPixel(0, y, tl);
        s.SetPixel(w - 1, y, br);
    }
    for (int x = 1; x < w - 1; ++x) {
        s.SetPixel(x, 1, tl2);
        s.SetPixel(x, h - 2, br2);
    }
    for (int y = 1; y < h - 1; ++y) {
        s.SetPixel(1, y, tl2);
        s.SetPixel(w - 2, y, br2);
    }
}

// A magnifier at (ox, 0): a ring, a handle and a plus or minus sign.
void Magnifier(Surface& s, int ox, bool plus) {
    // The 7x7 pattern is drawn one pixel in, covering columns ox+1 to ox+7 and rows 1 to 7. With
    // the handle the glyph reaches column ox+10 and row 9, which fits the 12x11 half each button
    // gets.
    static const char* ring[] = {"  ###  ", " #   # ", "#     #", "#     #", "#     #", " #   # ", "  ###  "};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (ring[y][x] == '#')
                s.SetPixel(ox + 1 + x, 1 + y, kBlack);
    for (int i = 0; i < 3; ++i) {
        s.SetPixel(ox + 7 + i, 7 + i, kBlack);
        s.SetPixel(ox + 8 + i, 7 + i, kBlack);
    }
    for (int x = 3; x <= 7; ++x)
        s.SetPixel(ox + x, 4, kBlack);
    if (plus)
        for (int y = 2; y <= 6; ++y)
            s.SetPixel(ox + 5, y, kBlack);
}

// Draws a new surface on each call, so changing one result does not affect another. An unknown id
// gives null, which LoadBitmapW passes on.
std::shared_ptr<Surface> MakeResourceBitmap(UINT id) {
    switch (id) {
    case 166: { // zoom buttons: plus on the left, minus on the right
        auto s = std::make_shared<Surface>(24, 11, 32);
        FillBox(*s, 0, 0, 24, 11, kFace);
        Magnifier(*s, 0, true);
        Magnifier(*s, 12, false);
        return s;
    }
    case 171:   // browse button, up
    case 172: { // browse button, down
        bool down = id == 172;
        auto s = std::make_shared<Surface>(20, 20, 32);
        ButtonFrame(*s, down);
        // Pressed, the three 2x2 dots move one pixel right and down with the sunken frame: their
        // left edges go from 5, 9, 13 to 6, 10, 14.
        int d = down ? 1 : 0;
        for (int i = 0; i < 3; ++i)
            FillBox(*s, 5 + i * 4 + d, 12 + d, 7 + i * 4 + d, 14 + d, kBlack);
        return s;
    }
    case 182: { // missing image: a page with a red cross
        auto s = std::make_shared<Surface>(14, 16, 32);
        FillBox(*s, 0, 0, 14, 16, kLight);
        for (int x = 0; x < 14; ++x) {
            s->SetPixel(x, 0, kShadow);
            s->SetPixel(x, 15, kShadow);
        }
        for (int y = 0; y < 16; ++y) {
            s->SetPixel(0, y, kShadow);
            s->SetPixel(13, y, kShadow);
        }
        // Both diagonals span columns 3 to 10 and rows 4 to 11, one falling from (3, 4) and the
        // other from (10, 4).
        for (int i = 0; i < 8; ++i) {
            s->SetPixel(3 + i, 4 + i, 0xFF0000);
            s->SetPixel(10 - i, 4 + i, 0xFF0000);
        }
        return s;
    }
    default: return nullptr;
    }
}

// Title icons: a filled disc with a darker rim, straight alpha.
std::shared_ptr<Surface> MakeResourceIcon(UINT id) {
    // Left unset on purpose of the switch: each known id assigns both, and the default case
    // returns before either is read.
    std::uint32_t fill, rim;
    switch (id) {
    case 139:
        fill = 0x30C030;
        rim = 0x106010;
        break;
    case 141:
        fill = 0xF0A020;
        rim = 0x805010;
        break;
    default: return nullptr;
    }
    auto s = std::make_shared<Surface>(16, 16, 32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The centre of a 16-pixel side lies at 7.5, so doubling keeps the arithmetic in
            // integers. The limits are therefore radius 6 for the disc and 4.5 for the fill. On
            // row 7, x = 1 gives 170 and is skipped, x = 3 gives 82 and is rim, x = 4 gives 50 and
            // is fill.
            int dx = 2 * x - 15, dy = 2 * y - 15; // twice the distance from the centre
            int d2 = dx * dx + dy * dy;
            if (d2 <= 12 * 12)
                s->SetPixel(x, y, 0xFF000000u | (d2 > 9 * 9 ? rim : fill));
        }
    return s;
}

// Builds the value from the last byte down, so 34 12 becomes 0x1234. There is no bounds check
// here: the caller must already know that at + bytes lies within the buffer.
std::uint32_t ReadLE(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Counts the zero bits below the mask's lowest set bit: 0x7C00 gives 10. The test for a zero mask
// is what ends the loop for 0, which gives 0.
int MaskShift(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Counts the run of ones that starts at the lowest set bit, so 0x7C00 gives 5. A gap in the mask
// ends the count.
int MaskBits(std::uint32_t mask) {
    mask >>= MaskShift(mask);
    int n = 0;
    while (mask & 1) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// Extracts one colour channel and brings it to the range 0 to 255; an absent channel (mask 0)
// reads as 0.
std::uint32_t Channel(std::uint32_t v, std::uint32_t mask) {
    if (!mask)
        return 0;
    int bits = MaskBits(mask);
    std::uint32_t c = (v & mask) >> MaskShift(mask);
    // Wide channels keep their top eight bits: ten bits holding 1023 become 1023 >> 2 = 255.
    if (bits >= 8)
        return c >> (bits - 8);
    // Narrow channels are scaled with rounding so that full intensity stays full. With five bits,
    // 31 gives 7920 / 31 = 255 and 16 gives 4095 / 31 = 132.
    return bits ? (c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1) : 0;
}

// Reads an uncompressed Windows bitmap file into a 32-bit bottom-up surface;
// null for anything malformed or unsupported.
std::shared_ptr<Surface> ReadBmpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 26 bytes are the 14-byte file header plus the smallest, 12-byte info header, which covers
    // the fixed offsets read before the larger header is checked.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
        return nullptr;
    std::uint32_t offBits = ReadLE(b, 10, 4);
    std::uint32_t hsize = ReadLE(b, 14, 4);
    long long width, height;
    int bpp;
    std::uint32_t compression = 0, colours = 0;
    std::size_t paletteAt = 14 + hsize;
    int paletteEntry = 4;
    // The short header has 16-bit sizes and three-byte palette entries. It has no compression or
    // colour count field, so both stay 0.
    if (hsize == 12) {
        width = static_cast<std::int16_t>(ReadLE(b, 18, 2));
        height = static_cast<std::int16_t>(ReadLE(b, 20, 2));
        bpp = static_cast<int>(ReadLE(b, 24, 2));
        paletteEntry = 3;
    } else if (hsize >= 40 && b.size() >= 14 + 40) {
        width = static_cast<std::int32_t>(ReadLE(b, 18, 4));
        height = static_cast<std::int32_t>(ReadLE(b, 22, 4));
        bpp = static_cast<int>(ReadLE(b, 28, 2));
        compression = ReadLE(b, 30, 4);
        colours = ReadLE(b, 46, 4);
    } else {
        return nullptr;
    }
    // A negative height marks rows stored top first. Height is a long long, so even the smallest
    // 32-bit value can be negated without overflow.
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    // The limit is 67,108,864 pixels, so 8192 x 8192 just passes. It bounds the allocation and the
    // stride arithmetic that follow.
    if (width <= 0 || height <= 0 || width * height > (1LL << 26))
        return nullptr;
    std::uint32_t rMask = 0xFF0000, gMask = 0xFF00, bMask = 0xFF;
    // Without explicit masks a 16-bit pixel is five bits per channel with the top bit unused.
    if (bpp == 16) {
        rMask = 0x7C00;
        gMask = 0x3E0;
        bMask = 0x1F;
    }
    if (compression == 3 /*BI_BITFIELDS*/ && (bpp == 16 || bpp == 32)) {
        // Longer headers hold the masks as fields at 54; after a 40-byte header they follow it,
        // which is 14 + 40 = 54 as well.
        std::size_t at = hsize >= 52 ? 54 : 14 + hsize;
        if (b.size() < at + 12)
            return nullptr;
        rMask = ReadLE(b, at, 4);
        gMask = ReadLE(b, at + 4, 4);
        bMask = ReadLE(b, at + 8, 4);
        if (hsize == 40)
            paletteAt += 12;
    } else if (compression != 0) {
        return nullptr;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    std::vector<std::uint32_t> palette;
    if (bpp <= 8) {
        // A colour count of 0 means the full table, 2 to the power bpp. A smaller table is
        // accepted, and pixels that index past it turn black further down.
        std::size_t n = colours ? colours : (1u << bpp);
        if (n > 256)
            return nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t at = paletteAt + i * static_cast<std::size_t>(paletteEntry);
            // Only blue, green and red are needed, so the last entry may lack its fourth byte.
            // Read low byte first, 10 20 30 becomes 0x302010.
            if (at + 3 > b.size())
                return nullptr;
            palette.push_back(ReadLE(b, at, 3));
        }
    }
    // Rows are padded to a multiple of four bytes: 10 pixels at 24 bits take 30 bytes and are
    // stored in 32.
    std::size_t stride = ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
    // The offset is tested first, so the unsigned subtraction cannot wrap. After this check the
    // pixel loop can read each row without further tests.
    if (offBits > b.size() || stride * static_cast<std::size_t>(height) > b.size() - offBits)
        return nullptr;
    auto s = std::make_shared<Surface>(static_cast<int>(width), static_cast<int>(height), 32, true);
    for (long long row = 0; row < height; ++row) {
        const std::uint8_t* src = b.data() + offBits + stride * static_cast<std::size_t>(row);
        // File rows normally start at the bottom: with height 10, file row 0 goes to y = 9.
        int y = static_cast<int>(topDown ? row : height - 1 - row);
        std::uint32_t* dst = s->Row(y);
        for (long long x = 0; x < width; ++x) {
            std::uint32_t p = 0;
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                // Pixels are packed with the leftmost in the high bits. At 4 bits, x = 3 starts at
                // bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is taken.
                std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp);
                unsigned v = (src[bit / 8] >> (8 - bpp - static_cast<int>(bit % 8))) & ((1u << bpp) - 1);
                p = v < palette.size() ? palette[v] : 0;
                break;
            }
            case 16: {
                std::uint32_t v = src[x * 2] | (static_cast<std::uint32_t>(src[x * 2 + 1]) << 8);
                p = (Channel(v, rMask) << 16) | (Channel(v, gMask) << 8) | Channel(v, bMask);
                break;
            }
            case 24:
                p = src[x * 3] | (static_cast<std::uint32_t>(src[x * 3 + 1]) << 8) |
                    (static_cast<std::uint32_t>(src[x * 3 + 2]) << 16);
                break;
            // Only 32 bits is left here. The copy through memcpy is needed because offBits comes
            // from the file and src may be unaligned.
            default: {
                std::uint32_t v;
                std::memcpy(&v, src + x * 4, 4);
                p = (Channel(v, rMask) << 16) | (Channel(v, gMask) << 8) | Channel(v, bMask);
                break;
            }
            }
            // The top byte is cleared, so bitmap files bring no alpha with them.
            dst[x] = p & 0xFFFFFF;
        }
    }
    return s;
}

} // namespace

HINSTANCE AfxGetResourceHandle() {
    // Only the address matters: it gives a distinct non-null handle, and the loaders below do not
    // look at it.
    static int marker;
    return &marker;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetResourceHandle(); }

// The id travels in the pointer value itself, so a name that is a real string gives null. Each
// call returns a new BitmapData that nothing here keeps, so releasing it is up to the caller.
HBITMAP LoadBitmapW(HINSTANCE, LPCTSTR name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    auto s = MakeResourceBitmap(static_cast<UINT>(reinterpret_cast<UINT_PTR>(name)));
    if (!s)
        return nullptr;
    auto* b = new BitmapData();
    b->surface = std::move(s);
    return b;
}

// Draws an icon on first request and returns the same handle for that id afterwards. An unknown id
// gives null and is not stored.
HICON LoadIconW(HINSTANCE, LPCTSTR name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    UINT id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(name));
    using Map = std::map<UINT, std::unique_ptr<IconData>>;
    static Map* icons = nullptr; // shared until the layer unloads
    if (!icons) {
        icons = new Map();
        AtLayerUnload(UnloadPhase::GdiObjects, [] {
            delete icons;
            // Clearing the pointer keeps a call made during unload from touching the deleted map;
            // it would build a new one.
            icons = nullptr;
        });
    }
    auto it = icons->find(id);
    if (it != icons->end())
        return it->second.get();
    auto s = MakeResourceIcon(id);
    if (!s)
        return nullptr;
    auto icon = std::make_unique<IconData>();
    icon->image = std::move(s);
    // The raw pointer is taken before ownership moves into the map. It stays valid as the map
    // grows, because the map owns the IconData through a unique_ptr.
    HICON h = icon.get();
    (*icons)[id] = std::move(icon);
    return h;
}

BOOL DestroyIcon(HICON) { return TRUE; } // icons are shared

// Files are read as bitmaps only; otherwise bitmaps and icons come from the built-in ids, and
// other types give null. The requested size counts for icons alone.
HANDLE LoadImageW(HINSTANCE instance, LPCTSTR name, UINT type, int cx, int cy, UINT flags) {
    if (!name)
        return nullptr;
    if (flags & LR_LOADFROMFILE) {
        if (type != IMAGE_BITMAP || IS_INTRESOURCE(name))
            return nullptr;
        std::string path = CString(name).ToUtf8();
        // Backslashes become slashes so that Windows-style paths open on Linux.
        for (char& c : path)
            if (c == '\\')
                c = '/';
        auto s = ReadBmpFile(path);
        if (!s)
            return nullptr;
        auto* b = new BitmapData();
        b->surface = std::move(s);
        b->dibSection = true;
        return b;
    }
    if (type == IMAGE_BITMAP)
        return LoadBitmapW(instance, name);
    if (type == IMAGE_ICON) {
        HICON icon = LoadIconW(instance, name);
        // A size of 0 means the default, and the drawn icons are 16x16, so in these cases the
        // shared original is returned unscaled.
        if (!icon || ((cx == 0 || cx == 16) && (cy == 0 || cy == 16)))
            return icon;
        // Another size: a scaled copy, shared per size.
        using Map = std::map<std::tuple<HICON, int, int>, std::unique_ptr<IconData>>;
        static Map* scaled = nullptr;
        if (!scaled) {
            scaled = new Map();
            AtLayerUnload(UnloadPhase::GdiObjects, [] {
                delete scaled;
                scaled = nullptr;
            });
        }
        int w = cx ? cx : 16, h = cy ? cy : 16;
        // Indexing creates an empty slot for a new size, which the next test fills. The icon
        // pointer can serve as a key because LoadIconW keeps its icons until unload.
        auto& slot = (*scaled)[{icon, w, h}];
        if (!slot) {
            slot = std::make_unique<IconData>();
            slot->image = std::make_shared<Surface>(w, h, 32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    slot->image->Row(y)[x] = icon->image->Row(y * 16 / h)[x * 16 / w];
        }
        return slot.get();
    }
    return nullptr;
}
