// CSkinBitmap: a skin image held as plain pixels and drawn by our own blend
// routines straight into the shared 128 x 128 off-screen tile; read from PNG
// or BMP files and from the project archive. The gamma tables and the PNG
// readers live here too.
//
// [gui] Images are loaded there and drawn in its paint loop.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

class CArchive;
class CBitmap;
class CDC;

// The pixels that a blend routine writes: the tile's pixel words (rows
// bottom-up, 128 x 128), the device context's viewport origin and its clip
// box in logical coordinates.
struct SkinBlendTarget {
    static constexpr int kTileSize = 128;
    uint32_t* tile = nullptr;
    int originX = 0;
    int originY = 0;
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = 0;
    int clipBottom = 0;
};

class CSkinBitmap : public CObject {
    DECLARE_SERIAL(CSkinBitmap)
public:
    // Kind of image: one byte of coverage per pixel; any other kind is 32-bit.
    static constexpr int32_t kKindCoverage = 1;

    CSkinBitmap() : CSkinBitmap(CString(), 0) {}
    CSkinBitmap(const CString& name, int32_t kind);
    ~CSkinBitmap() override;
    CSkinBitmap(const CSkinBitmap&) = delete;
    CSkinBitmap& operator=(const CSkinBitmap&) = delete;

    // 0 on success, 1 on failure (a missing file, a bitmap that does not
    // load, a failed allocation). An undecodable PNG answers 0 and leaves the
    // image without pixels.
    int LoadSkinBitmap(const CString& path, int transparentX, int transparentY);
    void Serialize(CArchive& ar) override;
    // Takes pixels painted in code (0xTTRRGGBB, rows from the top); a
    // one-channel image keeps each pixel's brightness times its opacity.
    void SetPaintedPixels(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

    // Draw a source rectangle of a 32-bit image with its top-left corner at
    // (x, y) in the device context's logical coordinates; the context must be
    // the tile's memory context during the paint loop.
    void Draw(CDC* dc, int x, int y, int width, int height, int sourceX, int sourceY);
    void DrawGammaCorrect(CDC* dc, int x, int y, int width, int height, int sourceX, int sourceY);
    // Paints `colour` (0x00BBGGRR) through a one-channel image.
    void DrawTinted(CDC* dc, int x, int y, int width, int height, int sourceX, int sourceY, uint32_t colour);
    // The same routines on an explicit target (the CDC forms build one).
    void Draw(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX, int sourceY) const;
    void DrawGammaCorrect(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX,
                          int sourceY) const;
    void DrawTinted(const SkinBlendTarget& target, int x, int y, int width, int height, int sourceX, int sourceY,
                    uint32_t colour) const;

    // The 32-bit pixel / coverage byte; 0 without pixels. Coordinates are
    // not checked: callers stay inside the image.
    uint32_t GetPixel(int x, int y) const;
    uint8_t GetMaskValue(int x, int y) const;

    // Builds the GDI copy once: colour where opaque, black where any
    // transparency (the panel background).
    void CreateGdiBitmap();
    CBitmap* GetGdiBitmap() const { return gdiBitmap_.get(); }
    // Frees the pixels and the GDI copy; size and name stay.
    void FreeImage();

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetKind() const { return kind_; }
    const CString& GetName() const { return name_; }
    bool HasPixels() const { return pixels_ != nullptr; }
    // The pixel buffer: width x height words (32-bit) or bytes (one-channel).
    const uint8_t* GetPixels() const { return pixels_.get(); }

    // Clips a destination rectangle to the clip box; false when nothing is
    // left to draw. Shared by the three draw routines.
    static bool ClipToDC(const SkinBlendTarget& target, int& x, int& y, int& width, int& height, int& sourceX,
                         int& sourceY);
    // Cuts the source rectangle (and the destination with it) to the image,
    // so that the description numbers of a damaged project never read past
    // the pixels; false when nothing is left to draw.
    bool ClipToImage(int& x, int& y, int& width, int& height, int& sourceX, int& sourceY) const;
    // The blend target of a device context that has the tile selected.
    static SkinBlendTarget TargetOf(CDC* dc);

protected:
    // (red + green + blue) / 3 per pixel of a 32-bit image, rows from the top.
    static std::unique_ptr<uint8_t[]> ConvertToCoverage(const uint32_t* rgb, int32_t width, int32_t height);

    int32_t height_ = 0;
    int32_t width_ = 0;
    int32_t kind_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
    CString name_;
    struct GdiBitmapDeleter {
        void operator()(CBitmap* bitmap) const;
    };
    std::unique_ptr<CBitmap, GdiBitmapDeleter> gdiBitmap_;
};

// Gamma tables, built once at application start: G[i] is (i/255)^2.2 in
// linear light with 14 fractional bits, M[i] the midpoints between
// neighbouring entries. Process-wide, written once before any drawing.
void BuildGammaTables();
const int32_t* GammaTable();
const int32_t* GammaMidpoints();
// The byte whose table value is nearest to the linear value.
int GammaToByte(int32_t linear);

// PNG decoding into a new pixel buffer (width x height words, or width x
// height + 4 bytes for a one-channel image). Both answer 0 except for a
// failed allocation (1); a PNG that libpng refuses leaves `pixels` null.
// libpng's errors and warnings go to standard error with the image's name
// (the file's path; for bytes, `sourceName`).
int ReadPngImage(const CString& path, int32_t& width, int32_t& height, std::unique_ptr<uint8_t[]>& pixels,
                 bool oneChannel);
int ReadPngImageFromMemory(std::span<const uint8_t> bytes, int32_t& width, int32_t& height,
                           std::unique_ptr<uint8_t[]>& pixels, bool oneChannel, const CString& sourceName = {});
// Copies decoded rows (after the readers' transforms) into the pixel buffer
// by colour type: 0 grey, 2 BGR, 6 BGRA with inverted alpha; others write
// nothing.
void ConvertPngRows(uint8_t* const* rows, int32_t width, int32_t height, int colourType, uint8_t* pixels,
                    bool oneChannel);
