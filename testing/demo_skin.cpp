#include "testing/demo_skin.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/skin_painter.h"

namespace {

// The demo's images go into the project as PNG streams.
std::vector<uint8_t> Png(const SkinCanvas& canvas) {
    return EncodePng(canvas.Width(), canvas.Height(), PNG_COLOR_TYPE_RGBA, 8, canvas.Rgba());
}

using Rgb = SkinRgb;

// The palette of the panel.
const Rgb kSlate{38, 42, 52};
const Rgb kGroove{18, 20, 26};
const Rgb kTrack{62, 68, 82};
const Rgb kAccent{255, 150, 40};
const Rgb kPointer{236, 236, 240};
const Rgb kTick{92, 98, 112};
const Rgb kLine{112, 122, 142};

std::unique_ptr<AnimBitmapFixture> Image(const CString& name, const SkinCanvas& canvas, int width, int height) {
    auto image = std::make_unique<AnimBitmapFixture>();
    image->name = name;
    image->width = width;
    image->height = height;
    image->png = Png(canvas);
    image->frameSize[0] = width;
    image->frameSize[1] = height;
    image->lastFrame = 0;
    return image;
}

// A 32 x 32 tile of slate with a faint diagonal grain; tiled (mouse response 0).
std::unique_ptr<AnimBitmapFixture> Background() {
    constexpr int kSize = 32;
    SkinCanvas canvas(kSize, kSize);
    canvas.Paint(0, 0, kSize, kSize, [](double x, double y) -> std::optional<Rgb> {
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const double grain = SkinGrain(ix, iy) * 0.6 + SkinGrain((ix + iy) % kSize, 7) * 0.4;
        return MixRgb(kSlate, Rgb{52, 57, 70}, grain * 0.35);
    });
    auto image = Image(u"background", canvas, kSize, kSize);
    image->mouseResponse = 0; // repeated over the panel
    return image;
}

// A knob turning through 270 degrees, from down-left clockwise to down-right.
std::unique_ptr<AnimBitmapFixture> Knob() {
    constexpr int kSize = 48;
    constexpr int kFrames = 64;
    SkinCanvas canvas(kSize, kSize * kFrames);
    PaintKnobFrames(canvas, 0, kSize, kFrames,
                    KnobColours{.bodyTop = Rgb{84, 90, 106},
                                .bodyBottom = Rgb{36, 40, 50},
                                .rim = Rgb{20, 22, 28},
                                .pointer = kPointer,
                                .arcLit = kAccent,
                                .arcUnlit = kTrack});
    auto image = Image(u"knob_med", canvas, kSize, kSize * kFrames);
    image->frameSize[1] = kSize;
    image->lastFrame = kFrames - 1;
    image->type = 1;          // knob
    image->mouseResponse = 0; // a vertical drag turns it
    return image;
}

// A vertical slider: the groove fills the frame, the handle lies below it and
// travels from y = 0 (top, the maximum) to the frame height less its own.
std::unique_ptr<AnimBitmapFixture> VerticalSlider() {
    constexpr int kWidth = 24;
    constexpr int kHeight = 120;
    constexpr int kHandleWidth = 22;
    constexpr int kHandleHeight = 12;
    SkinCanvas canvas(kWidth, kHeight + kHandleHeight);
    const SliderColours colours{.groove = kGroove,
                                .tick = kTick,
                                .handleTop = Rgb{208, 210, 216},
                                .handleBottom = Rgb{120, 124, 134},
                                .handleLine = kAccent};
    PaintSliderGroove(canvas, 0, 0, kWidth, kHeight, false, colours);
    PaintSliderHandle(canvas, 1, kHeight, kHandleWidth, kHandleHeight, false, colours);
    auto image = Image(u"vslider_med", canvas, kWidth, kHeight + kHandleHeight);
    image->frameSize[1] = kHeight;
    image->type = 0;          // slider
    image->mouseResponse = 0; // vertical
    image->handleRect[0] = 1;
    image->handleRect[1] = kHeight;
    image->handleRect[2] = 1 + kHandleWidth;
    image->handleRect[3] = kHeight + kHandleHeight;
    image->handleRangeFirst = 0;
    image->handleRangeSecond = kHeight - kHandleHeight;
    return image;
}

// A bar graph of ten segments on a pitch of 10 pixels: the lit frame on top,
// the unlit one below it.
std::unique_ptr<AnimBitmapFixture> BarGraph() {
    constexpr int kWidth = 14;
    constexpr int kSegments = 10;
    constexpr int kPitch = 10;
    constexpr int kHeight = kSegments * kPitch;
    SkinCanvas canvas(kWidth, kHeight * 2);
    PaintBarGraph(canvas, kWidth, kSegments, kPitch,
                  BarGraphColours{.low = Rgb{80, 210, 110},
                                  .warm = Rgb{240, 200, 60},
                                  .high = Rgb{240, 60, 50},
                                  .unlit = kGroove,
                                  .unlitShare = 0.78});
    auto image = Image(u"bar_graph1", canvas, kWidth, kHeight * 2);
    image->frameSize[1] = kHeight;
    image->lastFrame = 1;
    image->type = 3; // bar graph
    image->segmentCount = kSegments;
    image->handleRangeFirst = 1;
    image->handleRangeSecond = kPitch;
    return image;
}

// The group box pieces: a 17 x 17 frame with a rounded outline 2 pixels
// thick, a horizontal piece below it and a vertical piece to its right.
std::unique_ptr<AnimBitmapFixture> Lines() {
    constexpr int kFrame = 17;
    constexpr int kThickness = 2;
    constexpr int kSize = kFrame + kThickness;
    SkinCanvas canvas(kSize, kSize);
    PaintGroupBoxLines(canvas, kFrame, kThickness, 6.0, kLine);
    auto image = Image(u"lines", canvas, kSize, kSize);
    image->frameSize[0] = kFrame;
    image->frameSize[1] = kFrame;
    image->segmentCount = 4; // the line ends beside a title
    return image;
}

std::unique_ptr<SkinFontFixture> Style(const char16_t* category, int32_t size, int32_t colourBgr, int32_t flags,
                                       int32_t background = -1) {
    auto style = std::make_unique<SkinFontFixture>(CString(category), CString(u"Arial"), size, colourBgr);
    style->flags = flags;
    style->background = background;
    return style;
}

} // namespace

SkinFixture MakeDemoSkin() {
    constexpr int32_t kNoBackground = 0x1;
    constexpr int32_t kCentred = 0x8;
    constexpr int32_t kBold = 0x80;
    // Painting and compressing the images takes far longer than the rest of
    // the project (tests and fuzz targets write the demo again and again);
    // they never change, so they are made once and copied into each skin.
    static const std::vector<std::unique_ptr<AnimBitmapFixture>> images = [] {
        std::vector<std::unique_ptr<AnimBitmapFixture>> made;
        made.push_back(Background());
        made.push_back(Knob());
        made.push_back(VerticalSlider());
        made.push_back(BarGraph());
        made.push_back(Lines());
        return made;
    }();
    SkinFixture skin;
    skin.name = u"default";
    for (const auto& image : images)
        skin.images.push_back(std::make_unique<AnimBitmapFixture>(*image));
    // Colours are 0x00BBGGRR.
    skin.styles.push_back(Style(u"control_label", 11, 0xE0DCD8, kNoBackground | kCentred));
    skin.styles.push_back(Style(u"panel_group", 12, 0x3CA0FF, kNoBackground | kBold));
    skin.styles.push_back(Style(u"program_list", 13, 0xF0F0F0, 0, 0x241E1C));
    skin.styles.push_back(Style(u"normal", 12, 0x000000, kNoBackground));
    return skin;
}
