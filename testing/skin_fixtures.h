// Archive fixture builders for the skins (CAnimBitmap, SkinFontInfo, the skin
// list that the project loader hands to the skin manager), and small image
// files for the skin tests: PNG streams made with libpng's writer and Windows
// bitmap files. Records are written at the document version that
// GetDocumentVersion reports while they are written.
//
// Test support only; never linked into the plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/doc_fixtures.h"

// CAnimBitmap (the CSkinBitmap record, then the description).
struct AnimBitmapFixture : FixtureObject {
    static constexpr int32_t kAsStored = INT32_MIN;
    AnimBitmapFixture();
    void Write(CArchive& ar) override;

    int32_t height = 0;
    int32_t width = 0;
    CString name;
    int32_t kind = 0; // written above version 95162
    // Below version 94961: the pixel words (their count is written first).
    std::vector<uint32_t> words;
    int32_t declaredCount = kAsStored; // kAsStored: the number of words
    // From version 94961: the PNG stream.
    std::vector<uint8_t> png;
    int32_t declaredSize = kAsStored; // kAsStored: the number of bytes
    int32_t segmentCount = 5;
    int32_t mouseResponse = -1;
    int32_t handleRangeSecond = 50;
    int32_t handleRangeFirst = 0;
    int32_t handleRect[4] = {0, 0, 10, 10};
    int32_t frameSize[2] = {10, 10};
    int32_t lastFrame = -1;
    int32_t type = 1;
    int32_t padding[4] = {0, 0, 0, 0}; // left, right, top, bottom; from version 95061
    // Cut the record after this many bytes of the description (-1: whole).
    int32_t truncateAfterSkinBitmap = -1;
};

// SkinFontInfo: four fields, six above version 95129.
struct SkinFontFixture : FixtureObject {
    SkinFontFixture(const CString& category, const CString& face, int32_t size, int32_t colour);
    void Write(CArchive& ar) override;

    CString category;
    CString face;
    int32_t size;
    int32_t colour;
    int32_t background = -1;
    int32_t flags = 1;
};

// One skin record: name, images until a null object, the style list.
struct SkinFixture {
    CString name;
    std::vector<std::unique_ptr<AnimBitmapFixture>> images;
    std::vector<std::unique_ptr<SkinFontFixture>> styles;
    void Write(CArchive& ar) const;
};

// The skin list as the project loader's skins item holds it: a count above
// version 58 (else exactly one skin), then the records.
void WriteSkins(CArchive& ar, const std::vector<const SkinFixture*>& skins);

// A PNG stream of the given libpng colour type (0 grey, 2 RGB, 3 palette,
// 4 grey+alpha, 6 RGBA) and bit depth; `samples` holds the rows' samples
// (8-bit: one byte each; 16-bit: big-endian pairs; palette: indices, with
// `palette` as RGB triples and `paletteAlpha` as tRNS).
std::vector<uint8_t> EncodePng(int width, int height, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                               const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& paletteAlpha = {});
// Writes bytes to a file; false on failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A 24-bit bottom-up Windows bitmap of colours 0x00RRGGBB (rows from the top).
std::vector<uint8_t> EncodeBmp24(int width, int height, const std::vector<uint32_t>& colours);
// A fresh empty folder under the temporary folder, ending with '/'.
std::string MakeTestFolder(const std::string& tag);

// Records every file opened (for any purpose, a test of existence too) in
// the watched folders, through the kernel's file-event interface; the
// folders themselves, not their subfolders.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::string>& folders);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // The names of the files opened since the last call, each with its folder.
    std::vector<std::string> Opened();

private:
    int fd_ = -1;
    std::vector<std::pair<int, std::string>> watches_;
};
