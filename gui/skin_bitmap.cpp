/*
 * Loads skin images from PNG files, Windows bitmaps, painted pixels or the project archive, and
 * blends them onto the shared drawing tile. An image is held either as 32-bit words, with blue
 * lowest and transparency on top (0 opaque, 255 clear), or, for kKindCoverage, as one byte per
 * pixel. Both PNG paths check the claimed size and then share DecodePng. A load drops the old
 * pixels and the GDI copy before it fills new ones, so a failed load leaves no pixels. Every draw
 * clips to the image and then to the tile before it touches memory, and without pixels it does
 * nothing.
 */
#include "gui/skin_bitmap.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>

#include "core/cdocob.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "gui/cwndob.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/win/file_system.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"

IMPLEMENT_SERIAL(CSkinBitmap, CObject, 1)

namespace {

// ---- Gamma tables ------------------------------------------------------------

int32_t gGamma[256];
// Entry i lies halfway between the linear values of bytes i-1 and i. GammaToByte compares against
// these to round to the nearest byte.
int32_t gMidpoints[256];
// Lets several threads ask for the tables at once: one fills them and the others wait until they
// are complete.
std::once_flag gGammaOnce;

// Maps bytes to linear light on a scale of 0 to 16384 with exponent 2.2. Byte 128 becomes 3597,
// far below half, and 255 becomes 16384. The darkest bytes 0, 1 and 2 all round to 0.
void FillGammaTables() {
    const float exponent = 2.2f;
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        const float p = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(exponent)));
        gGamma[i] = static_cast<int32_t>(static_cast<double>(p) * 16384.0 + 0.5);
    }
    gMidpoints[0] = 0;
    for (int i = 1; i < 256; ++i)
        gMidpoints[i] = (gGamma[i - 1] + gGamma[i]) / 2;
}

// ---- PNG -----------------------------------------------------------------------

// The transforms of every read: strip 16-bit samples, unpack small samples,
// expand palette, low-bit grey and transparency, swap to BGR, invert alpha.
constexpr int kPngTransforms = PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND |
                               PNG_TRANSFORM_BGR | PNG_TRANSFORM_INVERT_ALPHA;
// Stops the build if the set of transforms changes. ConvertPngRows depends on it: it expects 8-bit
// samples in BGR order with inverted alpha.
static_assert(kPngTransforms == 0x495);

// Images whose pixel buffer would reach 2^30 bytes cannot be allocated.
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 30;

// At four bytes a pixel, a 16384 by 16384 image needs exactly 2^30 bytes and is therefore refused
// by the callers' limit. The one-channel form carries four spare bytes, as in ConvertToCoverage.
uint64_t PixelBytes(uint64_t width, uint64_t height, bool oneChannel) {
    return oneChannel ? width * height + 4 : width * height * 4;
}

// The size that the first chunk (IHDR) of a PNG stream claims, read before
// libpng so that a damaged size is refused before anything is allocated.
bool PeekPngSize(const uint8_t* head, size_t size, uint64_t& width, uint64_t& height) {
    // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4), the width (4)
    // and the height (4). False only means that no size could be read; the callers then go on and
    // let libpng judge the stream.
    if (size < 24 || png_sig_cmp(head, 0, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const auto be32 = [](const uint8_t* p) {
        // PNG stores numbers with the high byte first: 00 00 01 2C is 300.
        return (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
    };
    width = be32(head + 16);
    height = be32(head + 20);
    return true;
}

// Reads through the caller's bytes; reading past them is a libpng error.
struct MemoryReader {
    // Borrowed bytes: they and the reader must stay alive until DecodePng has returned.
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Position never passes size, so this difference cannot wrap, whereas position + count could.
    // png_error does not return, so the copy below runs only when enough bytes are left.
    if (count > reader->size - reader->position)
        png_error(png, "read past the end of the stored image");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

// libpng's messages name no image: these say which one. The error handler
// must not return; it jumps back to DecodePng's setjmp as libpng's own does.
struct PngSource {
    std::string name;
};

void ReportPngProblem(png_structp png, const char* kind, png_const_charp message) {
    const auto* source = static_cast<const PngSource*>(png_get_error_ptr(png));
    const std::string name = source && !source->name.empty() ? source->name : "(unnamed image)";
    std::fprintf(stderr, "wirebloom: image %s: libpng %s: %s\n", name.c_str(), kind, message ? message : "");
}

// The report is made in a function of its own because longjmp runs no destructors: the string
// there is already released when the jump starts.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    ReportPngProblem(png, "error", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) { ReportPngProblem(png, "warning", message); }

png_structp CreatePngReader(const PngSource& source) {
    // libpng keeps only the pointer, so source must outlive the read structure. Both readers hold
    // it in the frame that also destroys the structure.
    return png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<PngSource*>(&source), OnPngError, OnPngWarning);
}

// The outcome of one decode: 0 done (pixels may be null when libpng refused
// the stream), 1 the buffer could not be allocated.
struct DecodeResult {
    int code = 0;
    int32_t width = 0;
    int32_t height = 0;
    // A raw pointer, since no destructor may be pending in DecodePng. FinishDecode takes ownership
    // of it.
    uint8_t* pixels = nullptr;
};

// Runs libpng on a read structure that has its input set up. libpng reports
// errors by jumping back here, so this frame holds nothing that needs a
// destructor; the buffer is a raw allocation handed to the caller.
void DecodePng(png_structp png, png_infop info, bool oneChannel, DecodeResult* result) {
    // A libpng error below resumes here with result still at its defaults, so the caller sees code
    // 0 and null pixels.
    if (setjmp(png_jmpbuf(png)))
        return; // refused: nothing was allocated by us
    // Reads the whole image at once. The rows belong to the read structure, so they must be copied
    // out before the caller destroys it.
    png_read_png(png, info, kPngTransforms, nullptr);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    // png_read_png has updated the header data for the transforms, so the colour type describes
    // the expanded rows: a palette image shows up here as RGB or RGB with alpha.
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    const uint64_t bytes = PixelBytes(width, height, oneChannel);
    // Repeats the limit with the size libpng parsed, because the earlier check is skipped when
    // PeekPngSize finds no header.
    if (bytes >= kMaxPixelBytes) {
        result->code = 1;
        return;
    }
    // Zero-filled, so pixels of a colour type that ConvertPngRows does not handle stay 0. With
    // nothrow, a lack of memory becomes code 1 and no exception leaves this frame.
    uint8_t* pixels = new (std::nothrow) uint8_t[bytes]();
    if (pixels == nullptr) {
        result->code = 1;
        return;
    }
    ConvertPngRows(png_get_rows(png, info), static_cast<int32_t>(width), static_cast<int32_t>(height), colourType,
                   pixels, oneChannel);
    result->width = static_cast<int32_t>(width);
    result->height = static_cast<int32_t>(height);
    result->pixels = pixels;
}

// Hands the buffer over to the caller's pointer. Without pixels the caller's width, height and
// buffer stay as they were, so code 0 alone does not mean that an image arrived.
int FinishDecode(const DecodeResult& result, int32_t& width, int32_t& height, std::unique_ptr<uint8_t[]>& pixels) {
    if (result.pixels != nullptr) {
        pixels.reset(result.pixels);
        width = result.width;
        height = result.height;
    }
    return result.code;
}

// ---- Pixels --------------------------------------------------------------------

uint32_t SwapRedBlue(uint32_t colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF); }

// One channel of a gamma-correct blend: w is the weight of the destination
// (0..16384).
int BlendChannelGamma(int source, int destination, int32_t w) {
    // Mixes in linear light and converts back: source 0 and destination 255 at w 8192 give linear
    // 8192 and byte 186, where a plain average would give 127. The largest product is 16384 *
    // 16384 = 2^28, which fits 32 bits.
    const int32_t* g = GammaTable();
    const int32_t linear = g[source] + (g[destination] - g[source]) * w / 16384;
    return GammaToByte(linear);
}

uint32_t BlendGamma(uint32_t source, uint32_t destination, int32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int s = static_cast<int>((source >> shift) & 0xFF);
        const int d = static_cast<int>((destination >> shift) & 0xFF);
        out |= static_cast<uint32_t>(BlendChannelGamma(s, d, w)) << shift;
    }
    return out;
}

// Mixes the bytes directly, dividing by 256: source 200, destination 100 and transparency 128 give
// 150. At 255, source 100 and destination 200 would stop at 199; LayImage handles 0 and 255
// itself, so this never shows. The top byte of the result is 0.
uint32_t BlendLinear(uint32_t source, uint32_t destination, int transparency) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int s = static_cast<int>((source >> shift) & 0xFF);
        const int d = static_cast<int>((destination >> shift) & 0xFF);
        out |= static_cast<uint32_t>((((d - s) * transparency) >> 8) + s) << shift;
    }
    return out;
}

// A Windows bitmap file through the window layer (stored paths may use '\').
HBITMAP LoadBitmapFile(const CString& path, UINT flags) {
    const CString native = CString::FromUtf8(ToNativePath(path.ToUtf8()));
    return static_cast<HBITMAP>(LoadImageW(nullptr, native.GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags));
}

// Walks the clipped rectangle: f(tile pixel, source column, source row).
template <typename F>
void ForEachPixel(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX, int sourceY, F&& f) {
    constexpr int n = SkinBlendTarget::kTileSize;
    for (int i = 0; i < height; ++i) {
        const int row = target.originY + y + i;
        // The tile is stored bottom-up: row 0 of the picture is the last line in memory. Nothing
        // is checked here, so the rectangle must already have passed ClipForDraw.
        uint32_t* line = target.tile + (n - 1 - row) * n;
        for (int j = 0; j < width; ++j)
            f(line[target.originX + x + j], sourceX + j, sourceY + i);
    }
}

// Whether a draw routine has anything to lay on the target: the bitmap has
// pixels, the target a tile, and the rectangles clipped to the image and to
// the clip box leave something.
bool ClipForDraw(const CSkinBitmap& bitmap, const SkinBlendTarget& target, int& x, int& y, int& width, int& height,
                 int& sourceX, int& sourceY) {
    // The order matters: clipping to the image may move x and y, and the tile clip must see the
    // moved rectangle. The tile clip only shrinks it, so the source stays inside the image. The
    // arguments are changed in place.
    return bitmap.HasPixels() && target.tile != nullptr && bitmap.ClipToImage(x, y, width, height, sourceX, sourceY) &&
           CSkinBitmap::ClipToDC(target, x, y, width, height, sourceX, sourceY);
}

// Lays the clipped image on the tile by each pixel's transparency (top byte):
// 0 copies the colour, 255 keeps the tile, blend(source, tile, transparency)
// mixes the values between.
template <typename Blend>
void LayImage(const CSkinBitmap& bitmap, const SkinBlendTarget& target, int x, int y, int width, int height,
              int sourceX, int sourceY, Blend&& blend) {
    ForEachPixel(target, x, y, width, height, sourceX, sourceY, [&](uint32_t& d, int sx, int sy) {
        const uint32_t s = bitmap.GetPixel(sx, sy);
        const int transparency = static_cast<int>(s >> 24);
        if (transparency == 0)
            d = s & 0xFFFFFF;
        else if (transparency != 255)
            d = blend(s, d, transparency);
    });
}

} // namespace

// ---- Gamma -----------------------------------------------------------------------

void BuildGammaTables() { std::call_once(gGammaOnce, FillGammaTables); }

const int32_t* GammaTable() {
    BuildGammaTables();
    return gGamma;
}

const int32_t* GammaMidpoints() {
    BuildGammaTables();
    return gMidpoints;
}

// Finds the largest byte whose midpoint lies below linear, trying one bit at a time from 128 down
// to 1. For 8192 it keeps 128, 32, 16, 8 and 2, which makes 186. Index 0 is never tested, so it is
// the answer for anything too dark, and a value exactly on a midpoint goes to the lower byte.
int GammaToByte(int32_t linear) {
    const int32_t* m = GammaMidpoints();
    int i = 0;
    for (int bit = 128; bit != 0; bit >>= 1)
        if (m[i | bit] < linear)
            i |= bit;
    return i;
}

// ---- PNG reading --------------------------------------------------------------------

void ConvertPngRows(uint8_t* const* rows, int32_t width, int32_t height, int colourType, uint8_t* pixels,
                    bool oneChannel) {
    // The word view is used only for the four-byte form; with oneChannel the buffer has about one
    // byte per pixel and is written through pixels.
    auto* words = reinterpret_cast<uint32_t*>(pixels);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* in = rows[r];
        for (int32_t c = 0; c < width; ++c) {
            const size_t at = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            switch (colourType) {
            case PNG_COLOR_TYPE_GRAY:
                // The multiplication repeats the grey in all three channels: 0x80 becomes
                // 0x808080, with a top byte of 0, which means opaque.
                if (oneChannel)
                    pixels[at] = in[c];
                else
                    words[at] = in[c] * 0x010101u;
                break;
            case PNG_COLOR_TYPE_RGB: {
                // After the BGR transform p[0] is blue, so blue ends in the low byte and red in
                // bits 16 to 23, the order of the tile's words.
                const uint8_t* p = in + 3 * c;
                if (oneChannel)
                    pixels[at] = p[0];
                else
                    words[at] = p[0] | (p[1] << 8) | (p[2] << 16);
                break;
            }
            case PNG_COLOR_TYPE_RGB_ALPHA: {
                // The fourth byte is already inverted: a file alpha of 255 arrives as 0, opaque.
                // It is widened before the shift because 255 << 24 does not fit a signed int.
                const uint8_t* p = in + 4 * c;
                if (oneChannel)
                    pixels[at] = p[1];
                else
                    words[at] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
                break;
            }
            case PNG_COLOR_TYPE_GRAY_ALPHA: {
                // Grey and inverted alpha: an opaque-to-transparent grey.
                const uint8_t* p = in + 2 * c;
                if (oneChannel)
                    pixels[at] = p[0];
                else
                    words[at] = p[0] * 0x010101u | (static_cast<uint32_t>(p[1]) << 24);
                break;
            }
            // Other types write nothing and leave the buffer's zeros.
            default: break;
            }
        }
    }
}

// Returns 1 only when the pixel buffer is too large or cannot be allocated. A missing or refused
// file gives 0 with pixels untouched, so callers must look at pixels to know whether an image was
// read.
int ReadPngImage(const CString& path, int32_t& width, int32_t& height, std::unique_ptr<uint8_t[]>& pixels,
                 bool oneChannel) {
    const PngSource source{path.ToUtf8()};
    std::FILE* file = std::fopen(ToNativePath(path.ToUtf8()).c_str(), "rb");
    if (file == nullptr)
        return 0;
    uint8_t head[24];
    const size_t got = std::fread(head, 1, sizeof head, file);
    uint64_t claimedWidth = 0;
    uint64_t claimedHeight = 0;
    if (PeekPngSize(head, got, claimedWidth, claimedHeight) &&
        PixelBytes(claimedWidth, claimedHeight, oneChannel) >= kMaxPixelBytes) {
        std::fclose(file);
        return 1;
    }
    // The peek consumed the signature, which libpng wants to read itself.
    std::rewind(file);
    png_structp png = CreatePngReader(source);
    if (png == nullptr) {
        std::fclose(file);
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        return 0;
    }
    png_init_io(png, file);
    DecodeResult result;
    DecodePng(png, info, oneChannel, &result);
    // The pixels are a separate copy by now, so the structure with its rows can go. It is
    // destroyed before the file it reads from is closed.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return FinishDecode(result, width, height, pixels);
}

int ReadPngImageFromMemory(std::span<const uint8_t> bytes, int32_t& width, int32_t& height,
                           std::unique_ptr<uint8_t[]>& pixels, bool oneChannel, const CString& sourceName) {
    const PngSource source{sourceName.ToUtf8()};
    uint64_t claimedWidth = 0;
    uint64_t claimedHeight = 0;
    // The same limit as for files, tested before any libpng structure exists, so there is nothing
    // to release on this way out.
    if (PeekPngSize(bytes.data(), bytes.size(), claimedWidth, claimedHeight) &&
        PixelBytes(claimedWidth, claimedHeight, oneChannel) >= kMaxPixelBytes)
        return 1;
    png_structp png = CreatePngReader(source);
    if (png == nullptr)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 0;
    }
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &reader, ReadFromMemory);
    DecodeResult result;
    DecodePng(png, info, oneChannel, &result);
    png_destroy_read_struct(&png, &info, nullptr);
    return FinishDecode(result, width, height, pixels);
}

// ---- CSkinBitmap ----------------------------------------------------------------------

CSkinBitmap::CSkinBitmap(const CString& name, int32_t kind) : kind_(kind), name_(name) {}

CSkinBitmap::~CSkinBitmap() = default;

// The GDI copy is derived from the pixels and must go with them, or CreateGdiBitmap would keep the
// old picture. Width and height are left alone.
void CSkinBitmap::FreeImage() {
    pixels_.reset();
    gdiBitmap_.reset();
}

// Coverage is the mean of the three colour channels, with the top byte ignored: 0xFF8000 gives
// (255 + 128 + 0) / 3 = 127. Returns null when memory runs out.
std::unique_ptr<uint8_t[]> CSkinBitmap::ConvertToCoverage(const uint32_t* rgb, int32_t width, int32_t height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[]> coverage(new (std::nothrow) uint8_t[count + 4]());
    if (!coverage)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = rgb[i];
        coverage[i] = static_cast<uint8_t>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
    }
    return coverage;
}

// Takes words with transparency in the top byte. The size is stored even when the pixel count does
// not match it, but then no pixels are kept.
void CSkinBitmap::SetPaintedPixels(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    FreeImage();
    width_ = width;
    height_ = height;
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return; // no pixels: the image counts as missing
    // A coverage byte has no room for transparency, so each colour is first scaled by its opacity:
    // white with transparency 128 has opacity 127 and ends as coverage 127.
    if (kind_ == kKindCoverage) {
        std::vector<uint32_t> premultiplied(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t opacity = 255u - (pixels[i] >> 24);
            uint32_t word = 0;
            for (int shift : {0, 8, 16})
                word |= (((pixels[i] >> shift) & 0xFF) * opacity / 255u) << shift;
            premultiplied[i] = word;
        }
        pixels_ = ConvertToCoverage(premultiplied.data(), width_, height_);
        return;
    }
    pixels_.reset(new (std::nothrow) uint8_t[pixels.size() * 4]);
    if (pixels_)
        std::memcpy(pixels_.get(), pixels.data(), pixels.size() * 4);
}

// Returns 1 when the file is missing or a bitmap cannot be read. For an existing PNG the result is
// 0 whatever the decoder said, so success there shows only in the pixels. A negative transparentX
// means that there is no colour key.
int CSkinBitmap::LoadSkinBitmap(const CString& path, int transparentX, int transparentY) {
    FreeImage();
    if (!FileExists(path))
        return 1;
    if (GetFileExtension(path) == u"png") {
        ReadPngImage(path, width_, height_, pixels_, kind_ == kKindCoverage);
        return 0;
    }

    // A Windows bitmap: transparency from a "_mask.bmp" beside it, else from
    // a colour key, else none.
    enum class Mode { Mask, ColourKey, Opaque };
    Mode mode = transparentX >= 0 ? Mode::ColourKey : Mode::Opaque;
    const CString maskPath = RemoveFileExtension(path) + CString(u"_mask.bmp");
    CBitmap mask;
    // A mask file that loads takes precedence over a colour key given by the caller.
    if (FileExists(maskPath) && mask.Attach(LoadBitmapFile(maskPath, LR_CREATEDIBSECTION)))
        mode = Mode::Mask;

    CBitmap image;
    if (!image.Attach(LoadBitmapFile(path, 0)))
        return 1;
    const Surface* surface = image.GetSurface();
    if (surface == nullptr)
        return 1;
    const Surface* maskSurface = mode == Mode::Mask ? mask.GetSurface() : nullptr;
    // A mask without readable pixels counts as absent, and the choice falls back to the key or to
    // opaque.
    if (mode == Mode::Mask && maskSurface == nullptr)
        mode = transparentX >= 0 ? Mode::ColourKey : Mode::Opaque;
    width_ = surface->Width();
    height_ = surface->Height();
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // Filled aside and moved into pixels_ only when complete, so the early returns leave the image
    // without pixels.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count * 4]);
    if (!buffer)
        return 1;
    auto* colours = reinterpret_cast<uint32_t*>(buffer.get());
    for (int32_t r = 0; r < height_; ++r)
        for (int32_t c = 0; c < width_; ++c)
            colours[static_cast<size_t>(r) * static_cast<size_t>(width_) + static_cast<size_t>(c)] =
                surface->GetPixel(c, r) & 0xFFFFFF;
    // Coverage comes from the colours alone; neither the mask nor the key plays a part.
    if (kind_ == kKindCoverage) {
        pixels_ = ConvertToCoverage(colours, width_, height_);
        return pixels_ ? 0 : 1;
    }

    // A key outside the image matches no pixel (the platform answers an
    // invalid colour there).
    const bool keyInside = transparentX >= 0 && transparentX < width_ && transparentY >= 0 && transparentY < height_;
    // Copied by value before the loop, which overwrites the key pixel itself. CLR_INVALID has its
    // top byte set and the colours have theirs cleared, so it can match none of them.
    const uint32_t key = keyInside ? colours[static_cast<size_t>(transparentY) * static_cast<size_t>(width_) +
                                             static_cast<size_t>(transparentX)]
                                   : CLR_INVALID;
    for (int32_t r = 0; r < height_; ++r) {
        for (int32_t c = 0; c < width_; ++c) {
            uint32_t& pixel = colours[static_cast<size_t>(r) * static_cast<size_t>(width_) + static_cast<size_t>(c)];
            switch (mode) {
            case Mode::Mask: {
                // Outside the mask its pixel reads as the invalid colour: transparent.
                const uint32_t maskPixel = maskSurface->Contains(c, r) ? maskSurface->GetPixel(c, r) : CLR_INVALID;
                // Bits 16 to 23 of the mask become the transparency: black keeps the pixel opaque,
                // white hides it, and 0x404040 gives 64.
                pixel |= ((maskPixel >> 16) & 0xFF) << 24;
                break;
            }
            case Mode::ColourKey:
                // A matching pixel becomes fully transparent, and its colour is cleared to black.
                if (pixel == key)
                    pixel = 0xFF000000u;
                break;
            case Mode::Opaque: break;
            }
        }
    }
    pixels_ = std::move(buffer);
    return 0;
}

void CSkinBitmap::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return; // the run time never writes images
    // The document version decides which fields follow. They must be read in exactly this order,
    // height before width, or everything after them in the archive shifts.
    const int32_t v = GetDocumentVersion();
    ar >> height_ >> width_ >> name_;
    // Older documents store no kind, and kind_ then keeps its present value. It must be known
    // before the PNG is decoded, since it selects the buffer form.
    if (v > DocVersion::kSkinImageKind)
        ar >> kind_;
    FreeImage();
    // Older documents hold raw 32-bit words instead of a PNG. The second number is not used but
    // must be read to reach the pixels.
    if (v < DocVersion::kSkinImagePng) {
        int32_t count = 0;
        int32_t ignored = 0;
        ar >> count >> ignored;
        if (count <= 0)
            return;
        // The stored count is the image's pixel count; a record where it is
        // not cannot be drawn safely and is refused.
        if (width_ <= 0 || height_ <= 0 || static_cast<int64_t>(width_) * height_ != count)
            throw CArchiveException(CArchiveException::genericException, CString(u"CSkinBitmap"));
        std::vector<uint8_t> bytes;
        // The buffer grows in steps of 64 KB as data arrives, so a false count does not claim its
        // full size in memory up front.
        constexpr UINT kStep = 1 << 16;
        const uint64_t total = static_cast<uint64_t>(count) * 4;
        for (uint64_t done = 0; done < total;) {
            const UINT n = static_cast<UINT>(std::min<uint64_t>(kStep, total - done));
            bytes.resize(static_cast<size_t>(done + n));
            ar.ReadExact(bytes.data() + done, n);
            done += n;
        }
        // Stored little-endian, as the pixel words are held.
        pixels_.reset(new uint8_t[bytes.size()]);
        std::memcpy(pixels_.get(), bytes.data(), bytes.size());
        return;
    }
    int32_t size = 0;
    ar >> size;
    // Refused before the casts to UINT below, where -1 would turn into a size of 4294967295.
    if (size < 0)
        throw CArchiveException(CArchiveException::genericException, CString(u"CSkinBitmap"));
    std::vector<uint8_t> png;
    constexpr UINT kStep = 1 << 16;
    for (UINT done = 0; done < static_cast<UINT>(size);) {
        const UINT n = std::min(kStep, static_cast<UINT>(size) - done);
        png.resize(done + n);
        ar.ReadExact(png.data() + done, n);
        done += n;
    }
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> pixels;
    ReadPngImageFromMemory(png, width, height, pixels, kind_ == kKindCoverage, name_ + u" (stored in the project)");
    // The size inside the PNG replaces the one read from the archive, but only after a successful
    // decode. Otherwise the archive's size stays and the image has no pixels.
    if (pixels) {
        width_ = width;
        height_ = height;
        pixels_ = std::move(pixels);
    }
}

// For images held as 32-bit words only, because a coverage buffer has a single byte per pixel. The
// coordinates are not checked and must lie inside the image.
uint32_t CSkinBitmap::GetPixel(int x, int y) const {
    if (!pixels_)
        return 0;
    return reinterpret_cast<const uint32_t*>(
        pixels_.get())[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// The counterpart for coverage images, with the same rule for the coordinates.
uint8_t CSkinBitmap::GetMaskValue(int x, int y) const {
    if (!pixels_)
        return 0;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// ---- Drawing ---------------------------------------------------------------------------

bool CSkinBitmap::ClipToDC(const SkinBlendTarget& target, int& x, int& y, int& width, int& height, int& sourceX,
                           int& sourceY) {
    // The clip box, kept inside the tile whatever the caller's context says.
    constexpr int n = SkinBlendTarget::kTileSize;
    // The tile's edges are turned into the caller's coordinates by taking off the origin: with
    // originX at -40, tile column 0 is x 40, so nothing left of 40 may be drawn.
    const int left = std::max(target.clipLeft, -target.originX);
    const int top = std::max(target.clipTop, -target.originY);
    const int right = std::min(target.clipRight, n - target.originX);
    const int bottom = std::min(target.clipBottom, n - target.originY);

    // The far edges are trimmed first, so that the steps below work with the final extent. A size
    // of exactly 0 passes here and is caught later.
    height = std::min(height, bottom - y);
    if (height < 0)
        return false;
    width = std::min(width, right - x);
    if (width < 0)
        return false;
    if (x < left) {
        // Moves the near edge in and skips the same number of source columns: left 10, x 4 and
        // width 20 give x 10, width 14 and a source 6 further on. A rectangle wholly left of the
        // edge shrinks to width 0 and is refused.
        const int nx = std::min(left, x + width);
        width -= nx - x;
        if (width == 0)
            return false;
        sourceX += nx - x;
        x = nx;
    }
    if (y < top) {
        const int ny = std::min(top, y + height);
        height -= ny - y;
        if (height == 0)
            return false;
        sourceY += ny - y;
        y = ny;
    }
    return width > 0 && height > 0;
}

bool CSkinBitmap::ClipToImage(int& x, int& y, int& width, int& height, int& sourceX, int& sourceY) const {
    // A negative source start skips the part that lies before the image: sourceX -3 moves x right
    // by 3, takes 3 off the width and starts at column 0.
    if (sourceX < 0) {
        x -= sourceX;
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY;
        height += sourceY;
        sourceY = 0;
    }
    // The far side is cut at the image's edge; a source start beyond it makes the size negative,
    // and the result is false.
    width = std::min(width, width_ - sourceX);
    height = std::min(height, height_ - sourceY);
    return width > 0 && height > 0;
}

void CSkinBitmap::Draw(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX,
                       int sourceY) const {
    if (!ClipForDraw(*this, target, x, y, width, height, sourceX, sourceY))
        return;
    LayImage(*this, target, x, y, width, height, sourceX, sourceY,
             [](uint32_t source, uint32_t d, int transparency) { return BlendLinear(source, d, transparency); });
}

void CSkinBitmap::DrawGammaCorrect(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX,
                                   int sourceY) const {
    if (!ClipForDraw(*this, target, x, y, width, height, sourceX, sourceY))
        return;
    LayImage(*this, target, x, y, width, height, sourceX, sourceY, [](uint32_t source, uint32_t d, int transparency) {
        // Rescales 0..255 to the 0..16384 weight with rounding: 128 becomes 8224 and 255 would
        // become exactly 16384.
        return BlendGamma(source, d, (transparency * 16384 + 127) / 255);
    });
}

void CSkinBitmap::DrawTinted(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX,
                             int sourceY, uint32_t colour) const {
    if (!ClipForDraw(*this, target, x, y, width, height, sourceX, sourceY))
        return;
    // The colour arrives with red in the low byte, while the tile's words have blue there.
    const uint32_t c = SwapRedBlue(colour);
    ForEachPixel(target, x, y, width, height, sourceX, sourceY, [&](uint32_t& d, int sx, int sy) {
        // Coverage is inverted into the weight of the tile: coverage 255 paints the plain colour
        // and coverage 0 leaves the tile as it is. The bitmap must be of the coverage kind.
        const int e = 255 - GetMaskValue(sx, sy);
        if (e == 0)
            d = c;
        else if (e != 255)
            d = BlendGamma(c, d, (e * 16384 + 127) / 255);
    });
}

SkinBlendTarget CSkinBitmap::TargetOf(CDC* dc) {
    SkinBlendTarget target;
    if (dc == nullptr)
        return target;
    RECT clip{};
    dc->GetClipBox(&clip);
    const CPoint origin = dc->GetViewportOrg();
    // Only the clip box and the origin come from the context. The pixels are those of the shared
    // tile, so the draw routines write to memory directly and not through GDI.
    target.tile = CWndOb::GetTilePixels();
    target.originX = origin.x;
    target.originY = origin.y;
    target.clipLeft = clip.left;
    target.clipTop = clip.top;
    target.clipRight = clip.right;
    target.clipBottom = clip.bottom;
    return target;
}

void CSkinBitmap::Draw(CDC* dc, int x, int y, int width, int height, int sourceX, int sourceY) {
    Draw(TargetOf(dc), x, y, width, height, sourceX, sourceY);
}

void CSkinBitmap::DrawGammaCorrect(CDC* dc, int x, int y, int width, int height, int sourceX, int sourceY) {
    DrawGammaCorrect(TargetOf(dc), x, y, width, height, sourceX, sourceY);
}

void CSkinBitmap::DrawTinted(CDC* dc, int x, int y, int width, int height, int sourceX, int sourceY, uint32_t colour) {
    DrawTinted(TargetOf(dc), x, y, width, height, sourceX, sourceY, colour);
}

// Defined here because CBitmap must be a complete type for delete to run its destructor.
void CSkinBitmap::GdiBitmapDeleter::operator()(CBitmap* bitmap) const { delete bitmap; }

void CSkinBitmap::CreateGdiBitmap() {
    // Built once, from a 32-bit image with pixels.
    if (gdiBitmap_ || !pixels_ || kind_ == kKindCoverage || width_ <= 0 || height_ <= 0)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = height_; // bottom-up
    info.bmiHeader.biPlanes = 1;
    // 24 bits leave no room for transparency, which is why the copy below has to turn it into
    // black.
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (handle == nullptr)
        return;
    std::unique_ptr<CBitmap, GdiBitmapDeleter> bitmap(new CBitmap);
    // The wrapper takes the handle at once, so that leaving early below releases the bitmap too.
    bitmap->Attach(handle);
    Surface* surface = bitmap->GetSurface();
    if (surface == nullptr)
        return;
    // Opaque pixels keep their colour; any transparency makes the pixel
    // black (the monochrome mask combined with AND).
    for (int32_t r = 0; r < height_; ++r)
        for (int32_t c = 0; c < width_; ++c) {
            const uint32_t pixel = GetPixel(c, r);
            surface->SetPixel(c, r, (pixel >> 24) > 0 ? 0 : pixel & 0xFFFFFF);
        }
    // Stored only when every pixel is set. After a failure the member stays null, and the next
    // call tries again.
    gdiBitmap_ = std::move(bitmap);
}
