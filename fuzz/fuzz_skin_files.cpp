// The skin readers of file bytes. The first input byte picks the reader
// (its value modulo 3) and its options; the rest is the file:
//   0: a PNG stream decoded from memory (bit 2: as a one-channel image);
//   1: an image description (".txt") and its image: the text up to the first
//      zero byte, the image file after it (bit 2: a Windows bitmap, else a
//      PNG file; bit 3: a one-channel image), read as a skin reads an image
//      beside its description;
//   2: a style file ("global.txt") read into a skin, and a font made for
//      each of its first styles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gui/anim_bitmap.h"
#include "gui/skin_bitmap.h"
#include "gui/skin_info.h"
#include "testing/skin_fixtures.h"

namespace {

const std::string& ScratchFolder() {
    static const std::string folder = MakeTestFolder("fuzz_skin_files");
    return folder;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void ReadMemoryPng(std::span<const uint8_t> bytes, bool oneChannel) {
    int32_t width = -1;
    int32_t height = -1;
    std::unique_ptr<uint8_t[]> pixels;
    ReadPngImageFromMemory(bytes, width, height, pixels, oneChannel);
    if (pixels) {
        // Every pixel of the decoded size lies inside the buffer.
        Check(width >= 0 && height >= 0);
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (count > 0) {
            volatile uint8_t last = oneChannel ? pixels[count - 1] : pixels[count * 4 - 1];
            (void)last;
        }
    }
}

void ReadDescribedImage(std::span<const uint8_t> bytes, bool bitmap, bool oneChannel) {
    size_t split = 0;
    while (split < bytes.size() && bytes[split] != 0)
        ++split;
    const std::string stem = ScratchFolder() + "image";
    const std::string imagePath = stem + (bitmap ? ".bmp" : ".png");
    const std::vector<uint8_t> description(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<uint8_t> image(
        split < bytes.size() ? bytes.begin() + static_cast<std::ptrdiff_t>(split) + 1 : bytes.end(), bytes.end());
    if (!WriteFileBytes(stem + ".txt", description) || !WriteFileBytes(imagePath, image))
        return;
    CAnimBitmap skinImage(CString(u"image"), oneChannel ? CSkinBitmap::kKindCoverage : 0);
    if (skinImage.ReadImageDescription(CString::FromUtf8(imagePath)) == 0 && skinImage.HasPixels()) {
        const int32_t width = skinImage.GetWidth();
        const int32_t height = skinImage.GetHeight();
        Check(width >= 0 && height >= 0);
        if (width > 0 && height > 0) {
            if (oneChannel)
                (void)skinImage.GetMaskValue(width - 1, height - 1);
            else
                (void)skinImage.GetPixel(width - 1, height - 1);
        }
    }
}

void ReadStyles(std::span<const uint8_t> bytes) {
    const std::string path = ScratchFolder() + "global.txt";
    if (!WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end())))
        return;
    SkinInfo skin;
    Check(skin.ReadStyleFile(CString::FromUtf8(path)));
    int made = 0;
    for (POSITION at = skin.Styles().GetHeadPosition(); at != nullptr && made < 2; ++made) {
        const SkinFontInfo* style = skin.Styles().GetNext(at);
        Check(style != nullptr);
        (void)CreateSkinFont(*style);
    }
    (void)skin.FindFontStyleByIndex(bytes.empty() ? 0 : bytes[0] % 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (options % 3) {
    case 0: ReadMemoryPng(rest, (options & 4) != 0); break;
    case 1: ReadDescribedImage(rest, (options & 4) != 0, (options & 8) != 0); break;
    default: ReadStyles(rest); break;
    }
    return 0;
}
