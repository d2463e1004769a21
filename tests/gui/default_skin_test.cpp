// The default skin that the plug-in carries: every image a panel object asks
// for by default is served, without a message, in the frame layout its
// controls use; skin folders still win, and a name it lacks is still
// reported.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/default_skin.h"
#include "gui/skin_info.h"
#include "platform/win/message_box.h"
#include "testing/skin_fixtures.h"

namespace {

// Each test runs in a fresh, empty current folder: no skin folders at all.
class DefaultSkin : public ::testing::Test {
protected:
    void SetUp() override {
        SkinManager::Instance().Clear();
        previous_ = std::filesystem::current_path();
        folder_ = MakeTestFolder("default_skin");
        std::filesystem::current_path(folder_);
        SkinManager::Instance().SetSkinRoot(CString(u"./"));
    }
    void TearDown() override {
        SkinManager::Instance().SetSkinRoot(SkinManager::DefaultSkinRoot());
        SkinManager::Instance().Clear();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    static void WriteGreyPng(const std::string& path, uint8_t grey) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WriteFileBytes(path, EncodePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {grey, grey, grey, grey})));
    }

    std::filesystem::path previous_;
    std::string folder_;
};

// Whether two frames of an animated image differ anywhere.
bool FramesDiffer(const CAnimBitmap& image, int a, int b) {
    const CAnimBitmap::Point frame = image.GetFrameSize();
    for (int y = 0; y < frame.y; ++y)
        for (int x = 0; x < frame.x; ++x)
            if (image.GetPixel(x, a * frame.y + y) != image.GetPixel(x, b * frame.y + y))
                return true;
    return false;
}

// Pixels of the rectangle that are at least half opaque.
int OpaquePixels(const CAnimBitmap& image, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += (image.GetPixel(x, y) >> 24) < 128 ? 1 : 0;
    return count;
}

} // namespace

TEST_F(DefaultSkin, EveryImageIsServedInTheLayoutItsControlsUse) {
    struct Case {
        const char16_t* name;
        int32_t type;
        int32_t mouseResponse;
        int frames; // bands of the image: animation frames, or a bar graph's lit and unlit bands
    };
    constexpr int32_t kSlider = CAnimBitmap::kSlider, kAnimated = CAnimBitmap::kKnob,
                      kBarGraph = CAnimBitmap::kBarGraph;
    constexpr int32_t kNone = CAnimBitmap::kNone, kVertical = CAnimBitmap::kVerticalDrag,
                      kHorizontal = CAnimBitmap::kHorizontalDrag, kClick = CAnimBitmap::kClick,
                      kRotary = CAnimBitmap::kRotaryDrag;
    const Case cases[] = {
        {u"background", kAnimated, kVertical, 1}, // response 0: tiled
        {u"knob_med", kAnimated, kVertical, 64},
        {u"knob_sm", kAnimated, kVertical, 64},
        {u"vslider_med", kSlider, kVertical, 1},
        {u"hslider_med", kSlider, kHorizontal, 1},
        {u"button", kAnimated, kClick, 2},
        {u"button_sm", kAnimated, kClick, 2},
        {u"led", kAnimated, kNone, 2},
        {u"arrow_left", kAnimated, kClick, 2},
        {u"arrow_right", kAnimated, kClick, 2},
        {u"switch_rotary", kAnimated, kRotary, 64},
        {u"joystick_knob", kAnimated, kVertical, 1},
        {u"bar_graph1", kBarGraph, kNone, 2},
        {u"lines", kAnimated, kNone, 1},
    };
    ASSERT_EQ(DefaultSkinImageNames().size(), std::size(cases));

    SkinInfo skin(&SkinManager::Instance(), CString(u"Dark"));
    MessageBoxCapture boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        const SkinBitmapPtr image = skin.FindImage(CString(c.name), 0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetType(), c.type);
        EXPECT_EQ(image->GetMouseResponse(), c.mouseResponse);
        EXPECT_EQ(image->GetLastFrameIndex(), c.frames - 1);
        const CAnimBitmap::Point frame = image->GetFrameSize();
        EXPECT_EQ(image->GetPaddedFrameSize(), frame);
        EXPECT_GT(OpaquePixels(*image, 0, 0, frame.x, frame.y), 0) << "the first frame shows something";
        if (c.frames > 1 && c.type != kBarGraph) {
            EXPECT_TRUE(FramesDiffer(*image, 0, c.frames - 1)) << "the animation moves";
            EXPECT_TRUE(FramesDiffer(*image, 0, 1));
        }
        if (c.type == kSlider) {
            // The handle lies beside the groove's frame and travels inside it.
            const CAnimBitmap::Rect& handle = image->GetHandleRect();
            const auto [first, second] = image->GetHandleRange();
            EXPECT_LT(handle.left, handle.right);
            EXPECT_LT(handle.top, handle.bottom);
            EXPECT_LE(handle.right, image->GetWidth());
            EXPECT_LE(handle.bottom, image->GetHeight());
            EXPECT_EQ(first, 0);
            if (c.mouseResponse == kVertical) {
                EXPECT_GE(handle.top, frame.y);
                EXPECT_LE(handle.right, frame.x);
                EXPECT_EQ(second + handle.bottom - handle.top, frame.y);
            } else {
                EXPECT_GE(handle.left, frame.x);
                EXPECT_LE(handle.bottom, frame.y);
                EXPECT_EQ(second + handle.right - handle.left, frame.x);
            }
            EXPECT_GT(OpaquePixels(*image, handle.left, handle.top, handle.right, handle.bottom),
                      (handle.right - handle.left) * (handle.bottom - handle.top) / 2);
        } else if (CString(c.name) == u"lines") {
            // The corners' frame, with the line pieces (as thick as the
            // image is wider than the frame) to its right and below it.
            const int thickness = image->GetWidth() - frame.x;
            EXPECT_GT(thickness, 0);
            EXPECT_EQ(image->GetHeight() - frame.y, thickness);
            EXPECT_EQ(OpaquePixels(*image, frame.x, 0, image->GetWidth(), frame.y), thickness * frame.y);
            EXPECT_EQ(OpaquePixels(*image, 0, frame.y, frame.x, image->GetHeight()), thickness * frame.x);
        } else {
            EXPECT_EQ(frame.x, image->GetWidth());
            EXPECT_EQ(frame.y * c.frames, image->GetHeight());
        }
        if (c.type == kBarGraph) {
            // At the top of the range the bar (first - 1 + k x second rows,
            // k = count + 1) fills the frame exactly.
            const auto [first, second] = image->GetHandleRange();
            EXPECT_EQ(first - 1 + (image->GetSegmentCount() + 1) * second, frame.y);
        }
    }
    const SkinBitmapPtr background = skin.FindImage(CString(u"background"), 0);
    EXPECT_EQ(OpaquePixels(*background, 0, 0, background->GetWidth(), background->GetHeight()),
              background->GetWidth() * background->GetHeight());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(DefaultSkin, SkinFoldersWinAndNamesItLacksAreStillReported) {
    WriteGreyPng("default/knob_med.png", 0x10);
    WriteGreyPng("Dark/led.png", 0x20);
    SkinInfo dark(&SkinManager::Instance(), CString(u"Dark"));
    MessageBoxCapture boxes;
    EXPECT_EQ(dark.FindImage(CString(u"knob_med"), 0)->GetPixel(0, 0), 0x101010u);
    EXPECT_EQ(dark.FindImage(CString(u"led"), 0)->GetPixel(0, 0), 0x202020u);
    // The name is looked up without its extension and regardless of case.
    const SkinBitmapPtr knob = dark.FindImage(CString(u"KNOB_SM.bmp"), 0);
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->GetName(), CString(u"KNOB_SM"));
    EXPECT_EQ(knob->GetLastFrameIndex(), 63);
    EXPECT_TRUE(boxes.Texts().empty());

    EXPECT_FALSE(dark.FindImage(CString(u"gone"), 0));
    EXPECT_FALSE(dark.FindImage(CString(u"gone"), 0));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], u"Error Loading Image.  Check this file exists: ./default\\gone.bmp");
}

TEST_F(DefaultSkin, AOneChannelImageTakesThePaintingsCoverage) {
    SkinInfo skin(&SkinManager::Instance(), CString(u"default"));
    const SkinBitmapPtr tint = skin.FindImage(CString(u"knob_sm"), CSkinBitmap::kKindCoverage);
    const SkinBitmapPtr colour = skin.FindImage(CString(u"knob_sm"), 0);
    ASSERT_TRUE(tint);
    ASSERT_TRUE(colour);
    EXPECT_NE(tint, colour);
    EXPECT_EQ(tint->GetKind(), CSkinBitmap::kKindCoverage);
    EXPECT_EQ(tint->GetLastFrameIndex(), 63);
    const int size = tint->GetFrameSize().x;
    EXPECT_EQ(tint->GetMaskValue(0, 0), 0) << "the corner is transparent";
    EXPECT_GT(tint->GetMaskValue(size / 2, size / 2 + 4), 0) << "the knob's body is covered";
    // A half-covered edge pixel counts half: brightness times opacity.
    for (int x = 0; x < size; ++x) {
        const uint32_t pixel = colour->GetPixel(x, size / 2);
        const uint32_t opacity = 255u - (pixel >> 24);
        uint32_t sum = 0;
        for (int shift : {0, 8, 16})
            sum += ((pixel >> shift) & 0xFF) * opacity / 255u;
        EXPECT_EQ(tint->GetMaskValue(x, size / 2), sum / 3) << x;
    }
}
