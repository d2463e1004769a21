// Animated images: the ".txt" description beside an image file, its defaults,
// the frame count, and the counted references that share an image.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/anim_bitmap.h"
#include "testing/skin_fixtures.h"

namespace {

// Each test writes an image and usually a ".txt" of the same stem into its own folder, has
// CAnimBitmap::ReadImageDescription parse the pair, and checks the getters. Read() does that for
// grey PNGs and returns a new image per call, so one test can try many descriptions. The folder is
// created before each test and removed after it. The last test needs no files: it counts the
// SkinBitmapPtr references to one image.
class SkinDescription : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeTestFolder("anim"); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes a grey PNG of the size and, when given, its description; reads
    // both into a fresh image.
    std::unique_ptr<CAnimBitmap> Read(int width, int height, const std::string& description, const char* name = "image",
                                      int* result = nullptr) {
        const std::string stem = folder_ + name;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // compile in a function that returns the image.
        EXPECT_TRUE(
            WriteFileBytes(stem + ".png", EncodePng(width, height, PNG_COLOR_TYPE_GRAY, 8,
                                                    std::vector<uint8_t>(static_cast<size_t>(width * height), 9))));
        // An empty description writes no ".txt" and leaves one from an earlier call with the same
        // name in place, so such a call needs a name not yet used in its test.
        if (!description.empty()) {
            EXPECT_TRUE(WriteFileBytes(stem + ".txt", std::vector<uint8_t>(description.begin(), description.end())));
        }
        auto image = std::make_unique<CAnimBitmap>(CString::FromUtf8(name), 0);
        const int answer = image->ReadImageDescription(CString::FromUtf8(stem + ".png"));
        if (result != nullptr)
            *result = answer;
        return image;
    }

    std::string folder_;
};

} // namespace

TEST_F(SkinDescription, WithoutDescriptionTheWholeImageIsOneFrame) {
    // Starts at -1 so that the 0 checked below can only come from the call.
    int result = -1;
    const auto image = Read(640, 64, "", "wide", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(image->GetFrameSize(), (CAnimBitmap::Point{640, 64}));
    EXPECT_EQ(image->GetLastFrameIndex(), 0);
    EXPECT_EQ(image->GetType(), CAnimBitmap::kKnob);
    EXPECT_EQ(image->GetMouseResponse(), CAnimBitmap::kNone);
    EXPECT_EQ(image->GetSegmentCount(), 5);
    EXPECT_EQ(image->GetHandleRange(), std::make_pair(0, 50));
    EXPECT_EQ(image->GetHandleRect(), (CAnimBitmap::Rect{0, 0, 10, 10}));
}

TEST_F(SkinDescription, FrameSizeGivesTheFrameCount) {
    // 4096 / 64 = 64 frames, so the last index is 63. Below, 100 / 30 leaves three whole frames
    // and 10 spare rows: last index 2.
    EXPECT_EQ(Read(64, 4096, "frame_size 64 64\n")->GetLastFrameIndex(), 63);
    // Commas separate as blanks do; a partial last frame does not count.
    EXPECT_EQ(Read(32, 100, "frame_size 32,30\n")->GetLastFrameIndex(), 2);
    // A frame height that is not positive: one frame.
    const auto flat = Read(32, 100, "frame_size 32 0\n");
    EXPECT_EQ(flat->GetLastFrameIndex(), 0);
    EXPECT_EQ(flat->GetFrameSize(), (CAnimBitmap::Point{32, 0}));
    // With one value the key is ignored and the whole image is the frame.
    EXPECT_EQ(Read(20, 40, "frame_size 10\n")->GetFrameSize(), (CAnimBitmap::Point{20, 40}));
}

TEST_F(SkinDescription, KeysAndTheirValues) {
    const auto image = Read(40, 40,
                            "type slider\r\n"
                            "padding 2 4 6 8\n"
                            "handle_rect 1 2 3 4\n"
                            "segment 5 30\n"
                            "segment_count 12\n"
                            "frame_size 10 10\n");
    EXPECT_EQ(image->GetType(), CAnimBitmap::kSlider);
    // The four padding values stand in the order top, bottom, left, right.
    EXPECT_EQ(image->GetPaddingTop(), 2);
    EXPECT_EQ(image->GetPaddingBottom(), 4);
    EXPECT_EQ(image->GetPaddingLeft(), 6);
    EXPECT_EQ(image->GetPaddingRight(), 8);
    // Width adds left and right (6 + 8), height adds top and bottom (2 + 4); the offset is left
    // and top alone.
    EXPECT_EQ(image->GetPaddedFrameSize(), (CAnimBitmap::Point{10 + 14, 10 + 6}));
    EXPECT_EQ(image->GetFrameOffset(), (CAnimBitmap::Point{6, 2}));
    EXPECT_EQ(image->GetHandleRect(), (CAnimBitmap::Rect{1, 2, 3, 4}));
    // "segment" sets the handle range, not the count, although "segment_count" begins with the
    // same word.
    EXPECT_EQ(image->GetHandleRange(), std::make_pair(5, 30));
    EXPECT_EQ(image->GetSegmentCount(), 12);
    // Frames are counted down the height only: 40 / 10 = 4, although the width would hold four
    // columns as well.
    EXPECT_EQ(image->GetLastFrameIndex(), 3);

    struct TypeCase {
        const char* line;
        int32_t type;
    };
    // Values are case-sensitive: "Slider" gives 1, the default knob, as does a key without a
    // value. These lines also lack a final newline and must still be read.
    for (const TypeCase c : {TypeCase{"type knob", 1}, TypeCase{"type animated", 1}, TypeCase{"type button", 2},
                             TypeCase{"type bargraph", 3}, TypeCase{"type Slider", 1}, TypeCase{"type", 1}})
        EXPECT_EQ(Read(4, 4, c.line)->GetType(), c.type) << c.line;
    EXPECT_EQ(Read(4, 4, "handle_range 7 9\nline_end_length 3")->GetHandleRange(), std::make_pair(7, 9));
    // "line_end_length" is another key for the segment count.
    EXPECT_EQ(Read(4, 4, "line_end_length 3")->GetSegmentCount(), 3);
}

TEST_F(SkinDescription, MouseResponseByFirstLetter) {
    struct Case {
        const char* line;
        int32_t response;
    };
    // Three keys feed one field: "tiled false" equals horizontal and "tiled true" equals vertical.
    // An unknown value, or a capital in key or value, gives -1.
    for (const Case c :
         {Case{"mouse_response rotary", 3}, Case{"mouse_response step", 4}, Case{"mouse_response click", 2},
          Case{"orientation horizontal", 1}, Case{"orientation vertical", 0}, Case{"tiled false", 1},
          Case{"tiled true", 0}, Case{"mouse_response Vertical", -1}, Case{"mouse_response x", -1},
          Case{"Mouse_response rotary", -1}})
        EXPECT_EQ(Read(4, 4, c.line)->GetMouseResponse(), c.response) << c.line;
}

TEST_F(SkinDescription, CommentsAndLinesThatMatchNoKey) {
    const auto image = Read(30, 30,
                            "; frame_size 10 10\n"
                            " type button\n"
                            "type button ; type bargraph\n"
                            "segment_count\n"
                            "unknown 1 2 3\n"
                            "\n");
    EXPECT_EQ(image->GetType(), CAnimBitmap::kButton);
    // Had the commented frame_size counted, 30 / 10 would give a last index of 2.
    EXPECT_EQ(image->GetLastFrameIndex(), 0);
    EXPECT_EQ(image->GetFrameSize(), (CAnimBitmap::Point{30, 30}));
    // A key without its value leaves the default of 5.
    EXPECT_EQ(image->GetSegmentCount(), 5);
}

TEST_F(SkinDescription, TransparentPixelKeysABitmapAndAMissingImageFails) {
    const std::string stem = folder_ + "keyed";
    ASSERT_TRUE(WriteFileBytes(stem + ".bmp", EncodeBmp24(2, 1, {0x00FF00, 0x123456})));
    const std::string text = "transparent_pixel 0 0\n";
    ASSERT_TRUE(WriteFileBytes(stem + ".txt", std::vector<uint8_t>(text.begin(), text.end())));
    CAnimBitmap image(CString(u"keyed"), 0);
    ASSERT_EQ(image.ReadImageDescription(CString::FromUtf8(stem + ".bmp")), 0);
    // The top byte is transparency, FF meaning fully transparent, and the keyed pixel's green is
    // cleared to black. The other pixel keeps its colour with 0, opaque.
    EXPECT_EQ(image.GetPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(image.GetPixel(1, 0), 0x123456u);

    CAnimBitmap missing(CString(u"missing"), 0);
    EXPECT_EQ(missing.ReadImageDescription(CString::FromUtf8(folder_ + "missing.png")), 1);
    EXPECT_FALSE(missing.HasPixels());
    // -1 means no frame at all, unlike 0 for a single frame.
    EXPECT_EQ(missing.GetLastFrameIndex(), -1);
}

TEST(SkinBitmapPtr, CountedReferencesShareOneImage) {
    // The references own the image, so it must come from new and is never deleted here.
    auto* image = new CAnimBitmap(CString(u"shared"), 0);
    SkinBitmapPtr first(image);
    EXPECT_EQ(image->GetReferenceCount(), 1);
    {
        SkinBitmapPtr second = first;
        SkinBitmapPtr third(std::move(second));
        EXPECT_FALSE(second);
        // The copy raised the count to 2; the move handed that reference on without adding one, so
        // first and third hold it.
        EXPECT_EQ(image->GetReferenceCount(), 2);
        EXPECT_EQ(third, first);
    }
    EXPECT_EQ(image->GetReferenceCount(), 1);
    // Dropping the last reference deletes the image, so the raw pointer must not be used from here
    // on.
    first = SkinBitmapPtr();
    EXPECT_FALSE(first); // the image went with its last reference (checked by the sanitizer)
}
