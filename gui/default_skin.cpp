#include "gui/default_skin.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "gui/anim_bitmap.h"
#include "gui/skin_painter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A light panel, so that the default font style (black) reads on it.
const SkinRgb kPanel{196, 199, 204};
const SkinRgb kPanelGrain{212, 214, 219};
const SkinRgb kDark{40, 44, 54};
const SkinRgb kGroove{52, 56, 66};
const SkinRgb kTick{120, 126, 138};
const SkinRgb kAccent{236, 122, 24};
const SkinRgb kLight{244, 244, 246};
const SkinRgb kLine{92, 98, 112};

const KnobColours kKnob{.bodyTop = SkinRgb{100, 106, 122},
                        .bodyBottom = SkinRgb{40, 44, 54},
                        .rim = SkinRgb{22, 24, 30},
                        .pointer = kLight,
                        .arcLit = kAccent,
                        .arcUnlit = SkinRgb{150, 154, 164}};

const SliderColours kSlider{.groove = kGroove,
                            .tick = kTick,
                            .handleTop = SkinRgb{250, 250, 252},
                            .handleBottom = SkinRgb{150, 154, 162},
                            .handleLine = kAccent};

struct Painted {
    SkinCanvas canvas;
    std::u16string_view description;
};

Painted Background() {
    constexpr int kSize = 32;
    SkinCanvas canvas(kSize, kSize);
    canvas.Paint(0, 0, kSize, kSize, [](double x, double y) -> std::optional<SkinRgb> {
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const double grain = SkinGrain(ix, iy) * 0.6 + SkinGrain((ix + iy) % kSize, 7) * 0.4;
        return MixRgb(kPanel, kPanelGrain, grain * 0.5);
    });
    return {std::move(canvas), u"tiled t"};
}

Painted Knob(int size, std::u16string_view description) {
    constexpr int kFrames = 64;
    SkinCanvas canvas(size, size * kFrames);
    PaintKnobFrames(canvas, 0, size, kFrames, kKnob);
    return {std::move(canvas), description};
}

Painted VerticalSlider() {
    SkinCanvas canvas(24, 120 + 12);
    PaintSliderGroove(canvas, 0, 0, 24, 120, false, kSlider);
    PaintSliderHandle(canvas, 1, 120, 22, 12, false, kSlider);
    return {std::move(canvas),
            u"type slider\n"
            u"frame_size 24 120\n"
            u"mouse_response vertical\n"
            u"handle_rect 1 120 23 132\n"
            u"handle_range 0 108"};
}

Painted HorizontalSlider() {
    SkinCanvas canvas(120 + 12, 24);
    PaintSliderGroove(canvas, 0, 0, 24, 120, true, kSlider);
    PaintSliderHandle(canvas, 120, 1, 22, 12, true, kSlider);
    return {std::move(canvas),
            u"type slider\n"
            u"frame_size 120 24\n"
            u"mouse_response horizontal\n"
            u"handle_rect 120 1 132 23\n"
            u"handle_range 0 108"};
}

// A rounded button's body: raised, or pressed (darker).
std::optional<SkinRgb> ButtonBody(double x, double y, int width, int height, bool down) {
    const double d = RoundedRectDistance(x, y, 0.5, 0.5, width - 0.5, height - 0.5, 3.0);
    if (d >= 0.0)
        return std::nullopt;
    if (d > -1.0)
        return kDark;
    const double t = y / height;
    return down ? MixRgb(SkinRgb{130, 134, 142}, SkinRgb{186, 189, 196}, t)
                : MixRgb(SkinRgb{248, 248, 250}, SkinRgb{170, 174, 182}, t);
}

// Two frames of a button: raised, then pressed with its lamp lit.
void PaintButtonFrames(SkinCanvas& canvas, int width, int height) {
    for (int frame = 0; frame < 2; ++frame) {
        const bool down = frame == 1;
        canvas.Paint(0, frame * height, width, height, [=](double x, double y) -> std::optional<SkinRgb> {
            const std::optional<SkinRgb> body = ButtonBody(x, y, width, height, down);
            const double lampHalf = std::max(2.0, width / 8.0);
            if (body && std::abs(x - width / 2.0) < lampHalf && std::abs(y - height / 2.0) < 1.5)
                return down ? kAccent : kTick;
            return body;
        });
    }
}

Painted Button(int width, int height, std::u16string_view description) {
    SkinCanvas canvas(width, height * 2);
    PaintButtonFrames(canvas, width, height);
    return {std::move(canvas), description};
}

Painted Led() {
    constexpr int kSize = 12;
    SkinCanvas canvas(kSize, kSize * 2);
    for (int frame = 0; frame < 2; ++frame) {
        const SkinRgb lamp = frame == 0 ? SkinRgb{96, 30, 26} : SkinRgb{255, 64, 40};
        canvas.Paint(0, frame * kSize, kSize, kSize, [=](double x, double y) -> std::optional<SkinRgb> {
            const double r = std::hypot(x - kSize / 2.0, y - kSize / 2.0);
            if (r >= kSize / 2.0 - 0.5)
                return std::nullopt;
            if (r > kSize / 2.0 - 1.5)
                return kDark;
            // A highlight up and to the left.
            const double shine = std::hypot(x - kSize * 0.38, y - kSize * 0.38) / (kSize / 2.0);
            return MixRgb(MixRgb(lamp, kLight, 0.55), lamp, std::min(1.0, shine * 1.6));
        });
    }
    return {std::move(canvas), u"type animated\nframe_size 12 12"};
}

// An arrow button: a button's two frames with a triangle pointing left or
// right instead of the lamp.
Painted Arrow(bool right) {
    constexpr int kSize = 16;
    SkinCanvas canvas(kSize, kSize * 2);
    for (int frame = 0; frame < 2; ++frame) {
        const bool down = frame == 1;
        canvas.Paint(0, frame * kSize, kSize, kSize, [=](double x, double y) -> std::optional<SkinRgb> {
            const double u = right ? x - 5.0 : kSize - x - 5.0; // along the arrow
            const double v = std::abs(y - kSize / 2.0);
            if (u > 0.0 && u < 6.5 && v < (6.5 - u) * 0.75)
                return down ? kAccent : kDark;
            return ButtonBody(x, y, kSize, kSize, down);
        });
    }
    return {std::move(canvas), u"type animated\nframe_size 16 16\nmouse_response click"};
}

// A rotary switch: frame k points 2 pi k / 64 clockwise from the right, the
// turn a list selector's switch counts in.
Painted RotarySwitch() {
    constexpr int kSize = 40;
    constexpr int kFrames = 64;
    SkinCanvas canvas(kSize, kSize * kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        const double angle = 2.0 * kPi * frame / kFrames;
        canvas.Paint(0, frame * kSize, kSize, kSize, [=](double x, double y) -> std::optional<SkinRgb> {
            const double dx = x - kSize / 2.0;
            const double dy = y - kSize / 2.0;
            const double r = std::hypot(dx, dy);
            const double along = dx * std::cos(angle) + dy * std::sin(angle);
            const double across = -dx * std::sin(angle) + dy * std::cos(angle);
            if (along > 4.0 && along < 15.0 && std::abs(across) < 1.5)
                return kLight;
            if (r < 14.0)
                return MixRgb(kKnob.bodyTop, kKnob.bodyBottom, (dy + 14.0) / 28.0);
            if (r < 15.5)
                return kKnob.rim;
            // A tab on the rim where the pointer points.
            if (r < 18.5 && along > 0.0 && std::abs(across) < 2.5)
                return kKnob.rim;
            return std::nullopt;
        });
    }
    return {std::move(canvas), u"type animated\nframe_size 40 40\nmouse_response rotary"};
}

Painted JoystickKnob() {
    constexpr int kSize = 20;
    SkinCanvas canvas(kSize, kSize);
    canvas.Paint(0, 0, kSize, kSize, [](double x, double y) -> std::optional<SkinRgb> {
        const double r = std::hypot(x - kSize / 2.0, y - kSize / 2.0);
        if (r >= kSize / 2.0 - 0.5)
            return std::nullopt;
        if (r > kSize / 2.0 - 1.5)
            return kKnob.rim;
        const double shine = std::hypot(x - kSize * 0.38, y - kSize * 0.38) / (kSize / 2.0);
        return MixRgb(SkinRgb{150, 156, 170}, kKnob.bodyBottom, std::min(1.0, shine));
    });
    return {std::move(canvas), u"type animated\nmouse_response vertical"};
}

Painted BarGraph() {
    constexpr int kWidth = 14;
    constexpr int kSegments = 10;
    constexpr int kPitch = 10;
    SkinCanvas canvas(kWidth, kSegments * kPitch * 2);
    PaintBarGraph(canvas, kWidth, kSegments, kPitch,
                  BarGraphColours{.low = SkinRgb{60, 190, 90},
                                  .warm = SkinRgb{236, 190, 40},
                                  .high = SkinRgb{232, 52, 40},
                                  .unlit = kGroove,
                                  .unlitShare = 0.8});
    // Nine steps after the first lights the whole bar (the control lights
    // floor((count + 1) x position + 0.5) segments).
    return {std::move(canvas), u"type bargraph\nframe_size 14 100\nsegment 1 10\nsegment_count 9"};
}

Painted Lines() {
    constexpr int kFrame = 17;
    constexpr int kThickness = 2;
    SkinCanvas canvas(kFrame + kThickness, kFrame + kThickness);
    PaintGroupBoxLines(canvas, kFrame, kThickness, 6.0, kLine);
    return {std::move(canvas), u"frame_size 17 17\nline_end_length 4"};
}

struct Entry {
    const char16_t* name;
    Painted (*paint)();
};

const Entry kImages[] = {
    {u"background", Background},
    {u"knob_med", [] { return Knob(48, u"type knob\nframe_size 48 48\nmouse_response vertical"); }},
    {u"knob_sm", [] { return Knob(32, u"type knob\nframe_size 32 32\nmouse_response vertical"); }},
    {u"vslider_med", VerticalSlider},
    {u"hslider_med", HorizontalSlider},
    {u"button", [] { return Button(40, 20, u"type animated\nframe_size 40 20\nmouse_response click"); }},
    {u"button_sm", [] { return Button(16, 16, u"type animated\nframe_size 16 16\nmouse_response click"); }},
    {u"led", Led},
    {u"arrow_left", [] { return Arrow(false); }},
    {u"arrow_right", [] { return Arrow(true); }},
    {u"switch_rotary", RotarySwitch},
    {u"joystick_knob", JoystickKnob},
    {u"bar_graph1", BarGraph},
    {u"lines", Lines},
};

} // namespace

bool PaintDefaultSkinImage(CAnimBitmap& image) {
    for (const Entry& entry : kImages) {
        if (image.GetName().CompareNoCase(entry.name) != 0)
            continue;
        const Painted painted = entry.paint();
        image.SetPaintedImage(painted.canvas.Width(), painted.canvas.Height(), painted.canvas.SkinPixels(),
                              painted.description);
        return true;
    }
    return false;
}

std::vector<CString> DefaultSkinImageNames() {
    std::vector<CString> names;
    for (const Entry& entry : kImages)
        names.emplace_back(entry.name);
    return names;
}
