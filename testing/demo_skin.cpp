#include "testing/demo_skin.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSubSamples = 4; // per axis

struct Rgb {
    double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// An RGBA canvas; each pixel's colour comes from a shader asked at 4 x 4
// points inside it: the covered points give the colour, their share the alpha.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), rgba_(static_cast<size_t>(width) * height * 4) {}

    using Shader = std::function<std::optional<Rgb>(double x, double y)>;

    // Paints the rectangle (x0, y0, w, h) with the shader, in the shader's
    // coordinates (ox, oy) at the rectangle's top-left corner.
    void Paint(int x0, int y0, int w, int h, const Shader& shader) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgb sum{0, 0, 0};
                int covered = 0;
                for (int sy = 0; sy < kSubSamples; ++sy)
                    for (int sx = 0; sx < kSubSamples; ++sx) {
                        const double px = x + (sx + 0.5) / kSubSamples;
                        const double py = y + (sy + 0.5) / kSubSamples;
                        if (const std::optional<Rgb> c = shader(px, py)) {
                            sum = {sum.r + c->r, sum.g + c->g, sum.b + c->b};
                            ++covered;
                        }
                    }
                uint8_t* p = &rgba_[(static_cast<size_t>(y0 + y) * width_ + x0 + x) * 4];
                if (covered == 0) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                    continue;
                }
                p[0] = Byte(sum.r / covered);
                p[1] = Byte(sum.g / covered);
                p[2] = Byte(sum.b / covered);
                p[3] = Byte(255.0 * covered / (kSubSamples * kSubSamples));
            }
    }

    std::vector<uint8_t> Png() const { return EncodePng(width_, height_, PNG_COLOR_TYPE_RGBA, 8, rgba_); }

private:
    static uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

    int width_;
    int height_;
    std::vector<uint8_t> rgba_;
};

// The palette of the panel.
const Rgb kSlate{38, 42, 52};
const Rgb kGroove{18, 20, 26};
const Rgb kTrack{62, 68, 82};
const Rgb kAccent{255, 150, 40};
const Rgb kPointer{236, 236, 240};
const Rgb kTick{92, 98, 112};
const Rgb kLine{112, 122, 142};

// Distance from (x, y) to the rounded rectangle's outline (negative inside).
double RoundedRectDistance(double x, double y, double left, double top, double right, double bottom, double radius) {
    const double cx = std::clamp(x, left + radius, right - radius);
    const double cy = std::clamp(y, top + radius, bottom - radius);
    const double dx = x - cx;
    const double dy = y - cy;
    return std::sqrt(dx * dx + dy * dy) - radius;
}

// A small hash for the background's grain: the same every run.
double Grain(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFF) / 255.0;
}

std::unique_ptr<AnimBitmapFixture> Image(const CString& name, const Canvas& canvas, int width, int height) {
    auto image = std::make_unique<AnimBitmapFixture>();
    image->name = name;
    image->width = width;
    image->height = height;
    image->png = canvas.Png();
    image->frameSize[0] = width;
    image->frameSize[1] = height;
    image->lastFrame = 0;
    return image;
}

// A 32 x 32 tile of slate with a faint diagonal grain; tiled (mouse response 0).
std::unique_ptr<AnimBitmapFixture> Background() {
    constexpr int kSize = 32;
    Canvas canvas(kSize, kSize);
    canvas.Paint(0, 0, kSize, kSize, [](double x, double y) -> std::optional<Rgb> {
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const double grain = Grain(ix, iy) * 0.6 + Grain((ix + iy) % kSize, 7) * 0.4;
        return Mix(kSlate, Rgb{52, 57, 70}, grain * 0.35);
    });
    auto image = Image(u"background", canvas, kSize, kSize);
    image->mouseResponse = 0; // repeated over the panel
    return image;
}

// A knob turning through 270 degrees, from down-left clockwise to down-right.
std::unique_ptr<AnimBitmapFixture> Knob() {
    constexpr int kSize = 48;
    constexpr int kFrames = 64;
    constexpr double kStart = 0.75 * kPi; // screen angles: y grows downwards
    constexpr double kSweep = 1.5 * kPi;
    Canvas canvas(kSize, kSize * kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        const double value = static_cast<double>(frame) / (kFrames - 1);
        const double pointer = kStart + kSweep * value;
        canvas.Paint(0, frame * kSize, kSize, kSize, [=](double x, double y) -> std::optional<Rgb> {
            const double dx = x - kSize / 2.0;
            const double dy = y - kSize / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // The pointer: a bar from the centre towards the rim.
            const double along = dx * std::cos(pointer) + dy * std::sin(pointer);
            const double across = -dx * std::sin(pointer) + dy * std::cos(pointer);
            if (along > 5.0 && along < 15.5 && std::abs(across) < 1.4)
                return kPointer;
            if (r < 16.0)
                return Mix(Rgb{84, 90, 106}, Rgb{36, 40, 50}, (dy + 16.0) / 32.0);
            if (r < 17.2)
                return Rgb{20, 22, 28};
            if (r >= 19.0 && r < 22.5) {
                double angle = std::atan2(dy, dx);
                if (angle < kStart - kPi)
                    angle += 2 * kPi;
                const double t = (angle - kStart) / kSweep;
                if (t < 0.0 || t > 1.0)
                    return std::nullopt;
                return t <= value ? kAccent : kTrack;
            }
            return std::nullopt;
        });
    }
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
    Canvas canvas(kWidth, kHeight + kHandleHeight);
    canvas.Paint(0, 0, kWidth, kHeight, [](double x, double y) -> std::optional<Rgb> {
        if (RoundedRectDistance(x, y, 9.0, 5.0, 15.0, kHeight - 5.0, 3.0) < 0.0)
            return kGroove;
        const double tick = std::fmod(y - 6.0, 10.8);
        if (y > 5.0 && y < kHeight - 5.0 && tick >= 0.0 && tick < 1.0 && (x < 6.0 || x > 18.0) && x > 2.0 &&
            x < kWidth - 2.0)
            return kTick;
        return std::nullopt;
    });
    canvas.Paint(1, kHeight, kHandleWidth, kHandleHeight, [](double x, double y) -> std::optional<Rgb> {
        if (RoundedRectDistance(x, y, 0.5, 0.5, kHandleWidth - 0.5, kHandleHeight - 0.5, 3.0) >= 0.0)
            return std::nullopt;
        if (std::abs(y - kHandleHeight / 2.0) < 1.0)
            return kAccent;
        return Mix(Rgb{208, 210, 216}, Rgb{120, 124, 134}, y / kHandleHeight);
    });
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
    Canvas canvas(kWidth, kHeight * 2);
    for (int half = 0; half < 2; ++half) {
        canvas.Paint(0, half * kHeight, kWidth, kHeight, [=](double x, double y) -> std::optional<Rgb> {
            const int segment = kSegments - 1 - static_cast<int>(y) / kPitch; // 0 at the bottom
            const double inSegment = std::fmod(y, kPitch);
            if (x < 2.0 || x > kWidth - 2.0 || inSegment < 1.0 || inSegment > kPitch - 1.0)
                return std::nullopt;
            const Rgb lit = segment >= 9 ? Rgb{240, 60, 50} : segment >= 7 ? Rgb{240, 200, 60} : Rgb{80, 210, 110};
            return half == 0 ? lit : Mix(lit, kGroove, 0.78);
        });
    }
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
    Canvas canvas(kSize, kSize);
    canvas.Paint(0, 0, kSize, kSize, [](double x, double y) -> std::optional<Rgb> {
        if (x < kFrame && y < kFrame) {
            const double d = RoundedRectDistance(x, y, 0.0, 0.0, kFrame, kFrame, 6.0);
            return d < 0.0 && d > -kThickness ? std::optional<Rgb>(kLine) : std::nullopt;
        }
        if (x < kFrame || y < kFrame)
            return kLine; // the line pieces
        return std::nullopt;
    });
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
