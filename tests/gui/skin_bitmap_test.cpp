// Skin images: gamma tables, PNG decoding (files and memory), BMP loading with
// masks and colour keys, the archive record with its version gates, and the
// three blend routines with their clipping.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "shell/builtin_modules.h"
#include "core/cdocob.h"
#include "gui/anim_bitmap.h"
#include "gui/skin_bitmap.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/gdi_objects.h"
#include "testing/skin_fixtures.h"

namespace {

// Sets the published document version for one test and restores it.
class VersionScope {
public:
    explicit VersionScope(int32_t v) { SetDocumentVersion(v); }
    ~VersionScope() { SetDocumentVersion(kCurrentDocumentVersion); }
};

std::unique_ptr<CAnimBitmap> ReadImage(const std::vector<BYTE>& bytes, ULONGLONG* leftOver = nullptr) {
    RegisterBuiltinModules();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CAnimBitmap* image = nullptr;
    ar >> image;
    if (leftOver != nullptr)
        *leftOver = file.GetLength() - file.GetPosition();
    return std::unique_ptr<CAnimBitmap>(image);
}

std::vector<BYTE> WriteImage(AnimBitmapFixture& fixture) {
    return WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
}

// A 2 x 1 RGBA PNG: red with alpha 255, blue with alpha 64.
std::vector<uint8_t> TwoPixelRgba() {
    return EncodePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 255, 0, 0, 255, 64});
}

// The nearest byte to a linear value, computed from the definition.
int NearestByte(double linear) {
    int best = 0;
    double bestError = 1e9;
    for (int i = 0; i < 256; ++i) {
        const double error = std::fabs(std::pow(i / 255.0, 2.2) - linear);
        if (error < bestError)
            bestError = error, best = i;
    }
    return best;
}

// A tile of one colour with the blend target over it (origin 0, 0).
struct Tile {
    explicit Tile(uint32_t fill = 0xFFFFFF) : pixels(128 * 128, fill) {
        target.tile = pixels.data();
        target.clipRight = 128;
        target.clipBottom = 128;
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>((127 - y) * 128 + x)]; }
    std::vector<uint32_t> pixels;
    SkinBlendTarget target;
};

// An image with the given pixel words (0xTTRRGGBB), read from an old record.
std::unique_ptr<CAnimBitmap> ImageOfWords(int width, int height, std::vector<uint32_t> words) {
    VersionScope version(94000);
    AnimBitmapFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.words = std::move(words);
    return ReadImage(WriteImage(fixture));
}

} // namespace

TEST(SkinGamma, TablesAndNearestByte) {
    BuildGammaTables();
    const int32_t* g = GammaTable();
    const int32_t* m = GammaMidpoints();
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[255], 16384);
    EXPECT_EQ(g[128], 3597);
    EXPECT_EQ(m[0], 0);
    for (int i = 1; i < 256; ++i) {
        EXPECT_EQ(m[i], (g[i - 1] + g[i]) / 2) << i;
        EXPECT_LE(g[i - 1], g[i]) << i;
        // Within half a step of the exact power.
        EXPECT_NEAR(g[i], std::pow(i / 255.0, 2.2) * 16384.0, 0.51) << i;
    }
    // Each entry maps back to its byte (the lowest bytes share the entry 0).
    for (int i = 1; i < 256; ++i) {
        if (g[i] != g[i - 1]) {
            EXPECT_EQ(GammaToByte(g[i]), i) << i;
        }
    }
    EXPECT_EQ(GammaToByte(-5), 0);
    EXPECT_EQ(GammaToByte(m[1]), 0);
    EXPECT_EQ(GammaToByte(m[200] + 1), 200);
    EXPECT_EQ(GammaToByte(20000), 255);
}

TEST(SkinPng, ColourTypesConvertedForBothKinds) {
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        uint32_t word;    // the first pixel as a 32-bit image
        uint8_t coverage; // the first pixel as a one-channel image
    };
    const std::vector<Case> cases = {
        {"grey", EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x40}), 0x404040, 0x40},
        {"rgb: blue byte for coverage", EncodePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {0x11, 0x22, 0x33}), 0x112233, 0x33},
        {"rgba: green byte, alpha inverted", EncodePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {0x11, 0x22, 0x33, 0xC0}),
         0x3F112233, 0x22},
        {"16-bit rgb stripped", EncodePng(1, 1, PNG_COLOR_TYPE_RGB, 16, {0xAB, 0x01, 0xCD, 0x02, 0xEF, 0x03}), 0xABCDEF,
         0xEF},
        {"1-bit grey expanded", EncodePng(2, 1, PNG_COLOR_TYPE_GRAY, 1, {1, 0}), 0xFFFFFF, 0xFF},
        {"palette with transparency",
         EncodePng(1, 1, PNG_COLOR_TYPE_PALETTE, 8, {1}, {0, 0, 0, 0x10, 0x20, 0x30}, {255, 0x80}), 0x7F102030, 0x20},
        {"grey with alpha", EncodePng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x50, 0xFF}), 0x505050, 0x50},
    };
    for (const Case& c : cases) {
        for (bool oneChannel : {false, true}) {
            int32_t width = 0;
            int32_t height = 0;
            std::unique_ptr<uint8_t[]> pixels;
            EXPECT_EQ(ReadPngImageFromMemory(c.png, width, height, pixels, oneChannel), 0) << c.name;
            ASSERT_TRUE(pixels) << c.name;
            EXPECT_EQ(height, 1) << c.name;
            if (oneChannel)
                EXPECT_EQ(pixels[0], c.coverage) << c.name;
            else
                EXPECT_EQ(reinterpret_cast<const uint32_t*>(pixels.get())[0], c.word) << c.name;
        }
    }
}

TEST(SkinPng, FileAndMemoryReadersAgreeAndDamageLeavesNoPixels) {
    const std::string folder = MakeTestFolder("png");
    const std::vector<uint8_t> png = TwoPixelRgba();
    ASSERT_TRUE(WriteFileBytes(folder + "a.png", png));
    int32_t width = 0, height = 0;
    std::unique_ptr<uint8_t[]> fromFile;
    EXPECT_EQ(ReadPngImage(CString::FromUtf8(folder + "a.png"), width, height, fromFile, false), 0);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(fromFile.get())[0], 0x00FF0000u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(fromFile.get())[1], 0xBF0000FFu);

    // Refused streams: garbage, a stream cut in the middle, an empty one, a
    // missing file. None allocates pixels.
    std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    std::vector<uint8_t> corrupt = png;
    corrupt[png.size() - 20] ^= 0xFF;
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>{1, 2, 3, 4, 5}, cut, std::vector<uint8_t>{}, corrupt}) {
        std::unique_ptr<uint8_t[]> pixels;
        EXPECT_EQ(ReadPngImageFromMemory(bad, width, height, pixels, false), 0);
        EXPECT_FALSE(pixels);
    }
    std::unique_ptr<uint8_t[]> none;
    EXPECT_EQ(ReadPngImage(CString::FromUtf8(folder + "missing.png"), width, height, none, false), 0);
    EXPECT_FALSE(none);

    // A header that claims an image too large to allocate answers 1 before
    // anything is decoded.
    std::vector<uint8_t> huge = EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0});
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00; // width 65536
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x00, huge[23] = 0x00; // height 65536
    std::unique_ptr<uint8_t[]> big;
    EXPECT_EQ(ReadPngImageFromMemory(huge, width, height, big, false), 1);
    EXPECT_FALSE(big);
}

// libpng's own messages name no image: each refusal and warning says which
// image it was, the file's path or the name given for stored bytes.
TEST(SkinPng, ADamagedImageIsNamedInLibpngsMessage) {
    const std::string folder = MakeTestFolder("png_named");
    std::vector<uint8_t> corrupt = TwoPixelRgba();
    corrupt[corrupt.size() - 20] ^= 0xFF;
    ASSERT_TRUE(WriteFileBytes(folder + "knob_med.png", corrupt));
    int32_t width = 0, height = 0;

    std::unique_ptr<uint8_t[]> fromFile;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadPngImage(CString::FromUtf8(folder + "knob_med.png"), width, height, fromFile, false), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fromFile);
    EXPECT_NE(said.find("wirebloom: image " + folder + "knob_med.png: libpng error: "), std::string::npos) << said;

    std::unique_ptr<uint8_t[]> fromMemory;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadPngImageFromMemory(corrupt, width, height, fromMemory, false, CString(u"background.png")), 0);
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fromMemory);
    EXPECT_NE(said.find("wirebloom: image background.png: libpng error: "), std::string::npos) << said;
}

TEST(SkinBitmapFile, LoadsPngAndBmpWithTheirTransparency) {
    const std::string folder = MakeTestFolder("bmp");
    const auto path = [&](const char* name) { return CString::FromUtf8(folder + name); };
    ASSERT_TRUE(WriteFileBytes(folder + "knob.png", TwoPixelRgba()));
    ASSERT_TRUE(WriteFileBytes(folder + "bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3}));
    const std::vector<uint32_t> colours = {0x102030, 0xFF00FF, 0x405060, 0xFF00FF};
    ASSERT_TRUE(WriteFileBytes(folder + "plain.bmp", EncodeBmp24(2, 2, colours)));
    ASSERT_TRUE(WriteFileBytes(folder + "masked.bmp", EncodeBmp24(2, 2, colours)));
    ASSERT_TRUE(
        WriteFileBytes(folder + "masked_mask.bmp", EncodeBmp24(2, 2, {0xFFFFFF, 0x000000, 0x808080, 0x10FFFF})));

    CSkinBitmap image(CString(u"x"), 0);
    EXPECT_EQ(image.LoadSkinBitmap(path("nothing.png"), -1, -1), 1);
    EXPECT_FALSE(image.HasPixels());

    // The extension is compared without regard to case.
    ASSERT_TRUE(WriteFileBytes(folder + "UPPER.PNG", TwoPixelRgba()));
    EXPECT_EQ(image.LoadSkinBitmap(path("UPPER.PNG"), -1, -1), 0);
    EXPECT_EQ(image.GetPixel(1, 0), 0xBF0000FFu);
    // An undecodable PNG still answers 0, without pixels.
    EXPECT_EQ(image.LoadSkinBitmap(path("bad.png"), -1, -1), 0);
    EXPECT_FALSE(image.HasPixels());

    // Opaque: no mask and no transparent pixel.
    ASSERT_EQ(image.LoadSkinBitmap(path("plain.bmp"), -1, -1), 0);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetPixel(0, 0), 0x102030u);
    EXPECT_EQ(image.GetPixel(1, 1), 0xFF00FFu);
    // Colour key from the pixel at (1, 0): both magenta pixels vanish.
    ASSERT_EQ(image.LoadSkinBitmap(path("plain.bmp"), 1, 0), 0);
    EXPECT_EQ(image.GetPixel(1, 0), 0xFF000000u);
    EXPECT_EQ(image.GetPixel(1, 1), 0xFF000000u);
    EXPECT_EQ(image.GetPixel(0, 1), 0x405060u);
    // A mask beside the file: its red channel is the transparency.
    ASSERT_EQ(image.LoadSkinBitmap(path("masked.bmp"), 1, 0), 0);
    EXPECT_EQ(image.GetPixel(0, 0), 0xFF102030u);
    EXPECT_EQ(image.GetPixel(1, 0), 0x00FF00FFu);
    EXPECT_EQ(image.GetPixel(0, 1), 0x80405060u);
    EXPECT_EQ(image.GetPixel(1, 1), 0x10FF00FFu);

    // A one-channel image takes (red + green + blue) / 3.
    CSkinBitmap coverage(CString(u"c"), CSkinBitmap::kKindCoverage);
    ASSERT_EQ(coverage.LoadSkinBitmap(path("plain.bmp"), -1, -1), 0);
    EXPECT_EQ(coverage.GetMaskValue(0, 0), (0x10 + 0x20 + 0x30) / 3);
    EXPECT_EQ(coverage.GetMaskValue(1, 0), (0xFF + 0 + 0xFF) / 3);
    std::filesystem::remove_all(folder);
}

TEST(SkinBitmapArchive, RecordsReadByteForByteAtEachVersion) {
    const std::vector<uint8_t> png = TwoPixelRgba();
    struct Case {
        int32_t version;
        bool oldWords;
        bool kindStored;
        bool paddingStored;
    };
    for (const Case c :
         {Case{94000, true, false, false}, Case{94960, true, false, false}, Case{94961, false, false, false},
          Case{95060, false, false, false}, Case{95061, false, false, true}, Case{95162, false, false, true},
          Case{95163, false, true, true}, Case{kCurrentDocumentVersion, false, true, true}}) {
        VersionScope version(c.version);
        AnimBitmapFixture fixture;
        fixture.name = u"knob";
        fixture.height = 1;
        fixture.width = 2;
        fixture.kind = 0;
        fixture.words = {0x00FF0000u, 0xBF0000FFu};
        fixture.png = png;
        fixture.segmentCount = 7;
        fixture.mouseResponse = 3;
        fixture.handleRangeSecond = 40;
        fixture.handleRangeFirst = 4;
        fixture.handleRect[0] = 1, fixture.handleRect[1] = 2, fixture.handleRect[2] = 3, fixture.handleRect[3] = 4;
        fixture.frameSize[0] = 2, fixture.frameSize[1] = 1;
        fixture.lastFrame = 0;
        fixture.type = 2;
        fixture.padding[0] = 5, fixture.padding[1] = 6, fixture.padding[2] = 7, fixture.padding[3] = 8;
        ULONGLONG leftOver = 99;
        const std::unique_ptr<CAnimBitmap> image = ReadImage(WriteImage(fixture), &leftOver);
        ASSERT_TRUE(image) << c.version;
        EXPECT_EQ(leftOver, 0u) << c.version;
        EXPECT_EQ(image->GetName(), CString(u"knob")) << c.version;
        EXPECT_EQ(image->GetWidth(), 2);
        EXPECT_EQ(image->GetHeight(), 1);
        ASSERT_TRUE(image->HasPixels()) << c.version;
        EXPECT_EQ(image->GetPixel(1, 0), 0xBF0000FFu) << c.version;
        EXPECT_EQ(image->GetSegmentCount(), 7);
        EXPECT_EQ(image->GetMouseResponse(), 3);
        EXPECT_EQ(image->GetHandleRange(), std::make_pair(4, 40));
        EXPECT_EQ(image->GetHandleRect(), (CAnimBitmap::Rect{1, 2, 3, 4}));
        EXPECT_EQ(image->GetFrameSize(), (CAnimBitmap::Point{2, 1}));
        EXPECT_EQ(image->GetType(), 2);
        EXPECT_EQ(image->GetReferenceCount(), 0);
        if (c.paddingStored) {
            EXPECT_EQ(image->GetPaddedFrameSize(), (CAnimBitmap::Point{2 + 5 + 6, 1 + 7 + 8})) << c.version;
            EXPECT_EQ(image->GetFrameOffset(), (CAnimBitmap::Point{5, 7})) << c.version;
        } else {
            EXPECT_EQ(image->GetPaddedFrameSize(), (CAnimBitmap::Point{2, 1})) << c.version;
        }
    }

    // The kind decides the decoding: a one-channel PNG image takes the green byte.
    VersionScope version(kCurrentDocumentVersion);
    AnimBitmapFixture tinted;
    tinted.kind = CSkinBitmap::kKindCoverage;
    tinted.png = EncodePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {0x11, 0x22, 0x33, 0xFF});
    const std::unique_ptr<CAnimBitmap> image = ReadImage(WriteImage(tinted));
    EXPECT_EQ(image->GetKind(), 1);
    EXPECT_EQ(image->GetMaskValue(0, 0), 0x22);
}

TEST(SkinBitmapArchive, DamagedRecordsAreRefusedOrLeftWithoutPixels) {
    const auto expectRefused = [](AnimBitmapFixture& fixture, int cause, const char* what) {
        const std::vector<BYTE> bytes = WriteImage(fixture);
        try {
            ReadImage(bytes);
            ADD_FAILURE() << what << ": read";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, cause) << what;
        }
    };
    {
        VersionScope version(kCurrentDocumentVersion);
        AnimBitmapFixture cutRect;
        cutRect.png = TwoPixelRgba();
        cutRect.truncateAfterSkinBitmap = 16 + 10; // 10 of the rectangle's 16 bytes
        expectRefused(cutRect, CArchiveException::endOfFile, "short handle rectangle");
        AnimBitmapFixture longPng;
        longPng.png = TwoPixelRgba();
        longPng.declaredSize = 1 << 30;
        expectRefused(longPng, CArchiveException::endOfFile, "size past the end");
        AnimBitmapFixture negative;
        negative.declaredSize = -4;
        expectRefused(negative, CArchiveException::genericException, "negative size");

        // Bytes that are no PNG: the record reads, the image has no pixels.
        AnimBitmapFixture garbage;
        garbage.png = {1, 2, 3, 4, 5, 6, 7, 8};
        ULONGLONG leftOver = 99;
        const std::unique_ptr<CAnimBitmap> image = ReadImage(WriteImage(garbage), &leftOver);
        EXPECT_FALSE(image->HasPixels());
        EXPECT_EQ(leftOver, 0u);
    }
    {
        VersionScope version(94000);
        AnimBitmapFixture mismatch;
        mismatch.width = 3;
        mismatch.height = 3;
        mismatch.words = {1, 2, 3, 4};
        expectRefused(mismatch, CArchiveException::genericException, "pixel count is not width x height");
        AnimBitmapFixture empty;
        empty.width = 3;
        empty.height = 3;
        empty.declaredCount = 0;
        EXPECT_FALSE(ReadImage(WriteImage(empty))->HasPixels());
    }
}

TEST(SkinBitmapDraw, LinearGammaAndTintedBlends) {
    // Transparency 128 of black over white, linearly: ((255 - 0) * 128 >> 8) + 0.
    const auto half = ImageOfWords(4, 1, {0x80000000u, 0x00123456u, 0xFF123456u, 0x40FF8000u});
    Tile linear;
    half->Draw(linear.target, 0, 0, 4, 1, 0, 0);
    EXPECT_EQ(linear.At(0, 0), 0x7F7F7Fu);
    EXPECT_EQ(linear.At(1, 0), 0x123456u); // opaque
    EXPECT_EQ(linear.At(2, 0), 0xFFFFFFu); // fully transparent
    // 0x40 of (255, 128, 0) over white: red 255, green ((255-128)*64>>8)+128 = 159, blue 63.
    EXPECT_EQ(linear.At(3, 0), 0xFF9F3Fu);

    Tile gamma;
    half->DrawGammaCorrect(gamma.target, 0, 0, 4, 1, 0, 0);
    const int mid = NearestByte(((128 * 16384 + 127) / 255) / 16384.0);
    EXPECT_EQ(gamma.At(0, 0), static_cast<uint32_t>(mid * 0x010101));
    EXPECT_EQ(gamma.At(1, 0), 0x123456u);
    EXPECT_EQ(gamma.At(2, 0), 0xFFFFFFu);

    // Tinting through coverage: 255 paints the colour, 0 keeps the tile.
    VersionScope version(kCurrentDocumentVersion);
    AnimBitmapFixture fixture;
    fixture.kind = CSkinBitmap::kKindCoverage;
    fixture.png = EncodePng(3, 1, PNG_COLOR_TYPE_GRAY, 8, {255, 0, 128});
    const std::unique_ptr<CAnimBitmap> mask = ReadImage(WriteImage(fixture));
    Tile tinted(0x000000);
    mask->DrawTinted(tinted.target, 0, 0, 3, 1, 0, 0, 0x00FF0000u /* blue as 0x00BBGGRR */);
    EXPECT_EQ(tinted.At(0, 0), 0x0000FFu);
    EXPECT_EQ(tinted.At(1, 0), 0x000000u);
    const int blue = NearestByte(1.0 - ((127 * 16384 + 127) / 255) / 16384.0);
    EXPECT_NEAR(static_cast<int>(tinted.At(2, 0) & 0xFF), blue, 1);
    EXPECT_EQ(tinted.At(2, 0) & 0xFFFF00u, 0u);
}

TEST(SkinBitmapDraw, ClippingViewportAndSourceOffsets) {
    const auto strip = ImageOfWords(4, 1, {0x000001u, 0x000002u, 0x000003u, 0x000004u});
    // A clip box that covers none of the rectangle draws nothing.
    Tile outside(0);
    outside.target.clipLeft = 10, outside.target.clipRight = 20;
    strip->Draw(outside.target, 0, 0, 4, 1, 0, 0);
    for (uint32_t p : outside.pixels)
        ASSERT_EQ(p, 0u);
    // A rectangle starting left of the clip box is drawn from the matching
    // later source column.
    Tile left(0);
    left.target.clipLeft = 2;
    strip->Draw(left.target, 0, 5, 4, 1, 0, 0);
    EXPECT_EQ(left.At(1, 5), 0u);
    EXPECT_EQ(left.At(2, 5), 3u);
    EXPECT_EQ(left.At(3, 5), 4u);
    // The viewport origin moves logical coordinates into the tile, and the
    // tile's own edge bounds the writes whatever the clip box says.
    Tile shifted(0);
    shifted.target.originX = -128;
    shifted.target.clipLeft = 0, shifted.target.clipRight = 400;
    strip->Draw(shifted.target, 126, 0, 4, 1, 0, 0);
    EXPECT_EQ(shifted.At(0, 0), 3u);
    EXPECT_EQ(shifted.At(1, 0), 4u);
    strip->Draw(shifted.target, 254, 0, 4, 1, 0, 0);
    EXPECT_EQ(shifted.At(126, 0), 1u);
    EXPECT_EQ(shifted.At(127, 0), 2u);
    // Without pixels nothing is drawn.
    CSkinBitmap empty;
    Tile untouched(7);
    empty.Draw(untouched.target, 0, 0, 4, 4, 0, 0);
    EXPECT_EQ(untouched.At(0, 0), 7u);
}

// A source rectangle reaching past the image (a frame index or handle
// rectangle from a damaged description) draws only the part inside it, with
// each of the three routines.
TEST(SkinBitmapDraw, SourceRectanglesAreCutToTheImage) {
    const auto words = ImageOfWords(2, 2, {0x000001u, 0x000002u, 0x000003u, 0x000004u});
    VersionScope version(kCurrentDocumentVersion);
    AnimBitmapFixture fixture;
    fixture.kind = CSkinBitmap::kKindCoverage;
    fixture.png = EncodePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {255, 255, 255, 255});
    const std::unique_ptr<CAnimBitmap> mask = ReadImage(WriteImage(fixture));
    struct Case {
        int x, y, width, height, sourceX, sourceY;
        std::vector<POINT> drawn; // tile pixels written, all others untouched
    };
    const Case cases[] = {
        {10, 10, 4, 4, 0, 0, {{10, 10}, {11, 10}, {10, 11}, {11, 11}}},   // wider and taller than the image
        {10, 10, 2, 2, 1, 1, {{10, 10}}},                                 // from the last pixel on
        {10, 10, 2, 2, 0, 64, {}},                                        // a frame below the image
        {10, 10, 2, 2, 5, 0, {}},                                         // right of the image
        {10, 10, 3, 3, -1, -1, {{11, 11}, {12, 11}, {11, 12}, {12, 12}}}, // starting above-left of it
    };
    for (int routine = 0; routine < 3; ++routine) {
        for (const Case& c : cases) {
            Tile tile(0xABCDEF);
            if (routine == 0)
                words->Draw(tile.target, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY);
            else if (routine == 1)
                words->DrawGammaCorrect(tile.target, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY);
            else
                mask->DrawTinted(tile.target, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY, 0x000000u);
            int changed = 0;
            for (uint32_t p : tile.pixels)
                changed += p != 0xABCDEFu;
            EXPECT_EQ(changed, static_cast<int>(c.drawn.size())) << routine << " " << c.sourceX << "," << c.sourceY;
            for (const POINT p : c.drawn)
                EXPECT_NE(tile.At(p.x, p.y), 0xABCDEFu) << routine << " " << p.x << "," << p.y;
        }
    }
    // Inside the image nothing changes: the last pixel lands where asked.
    Tile exact(0);
    words->Draw(exact.target, 10, 10, 2, 2, 1, 1);
    EXPECT_EQ(exact.At(10, 10), 4u);
}

TEST(SkinBitmapGdi, CopyIsBlackWhereverTransparent) {
    const auto image = ImageOfWords(3, 1, {0x00102030u, 0x01AABBCCu, 0xFF445566u});
    image->CreateGdiBitmap();
    CBitmap* bitmap = image->GetGdiBitmap();
    ASSERT_NE(bitmap, nullptr);
    image->CreateGdiBitmap();
    EXPECT_EQ(image->GetGdiBitmap(), bitmap); // built once
    const Surface* surface = bitmap->GetSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->BitsPerPixel(), 24);
    EXPECT_EQ(surface->GetPixel(0, 0), 0x102030u);
    EXPECT_EQ(surface->GetPixel(1, 0), 0u);
    EXPECT_EQ(surface->GetPixel(2, 0), 0u);
}
