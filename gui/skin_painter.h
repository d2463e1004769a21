// Painting skin images in code: an anti-aliased canvas (each pixel's colour
// from a shader asked at 4 x 4 points inside it) and the pieces that the
// built-in default skin and the demo's skin share: a knob strip, a slider's
// groove and handle, rounded rectangles and a steady grain.
//
// Header-only, so that test support can paint with it without linking the
// GUI layer. [gui] Images are painted where the skin asks for them, never on
// the audio thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct SkinRgb {
    double r, g, b;
};

SkinRgb MixRgb(const SkinRgb& a, const SkinRgb& b, double t);

// Distance from (x, y) to the rounded rectangle's outline (negative inside).
double RoundedRectDistance(double x, double y, double left, double top, double right, double bottom, double radius);

// A small hash in 0..1 for a surface's grain: the same every run.
double SkinGrain(int x, int y);

// An RGBA canvas, transparent where nothing was painted.
class SkinCanvas {
public:
    static constexpr int kSubSamples = 4; // per axis

    SkinCanvas(int width, int height);

    // A colour where (x, y) is covered, nothing where it is not.
    using Shader = std::function<std::optional<SkinRgb>(double x, double y)>;

    // Paints the rectangle (x0, y0, w, h) with the shader, in the shader's
    // coordinates (0, 0) at the rectangle's top-left corner: the covered
    // points give the colour, their share the alpha.
    void Paint(int x0, int y0, int w, int h, const Shader& shader);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Red, green, blue, alpha (255 opaque) per pixel, rows from the top.
    const std::vector<uint8_t>& Rgba() const { return rgba_; }
    // The skin's pixel words 0xTTRRGGBB (TT the transparency, 255 - alpha).
    std::vector<uint32_t> SkinPixels() const;

private:
    int width_;
    int height_;
    std::vector<uint8_t> rgba_;
};

// The colours of a painted knob.
struct KnobColours {
    SkinRgb bodyTop;
    SkinRgb bodyBottom;
    SkinRgb rim;
    SkinRgb pointer;
    SkinRgb arcLit; // the value arc up to the pointer
    SkinRgb arcUnlit;
};

// `frames` frames of size x size stacked downwards from (0, top): a knob
// turning through 270 degrees, from down-left clockwise to down-right, with
// a pointer and a value arc (frame 0 at the minimum).
void PaintKnobFrames(SkinCanvas& canvas, int top, int size, int frames, const KnobColours& colours);

// The colours of a painted slider.
struct SliderColours {
    SkinRgb groove;
    SkinRgb tick;
    SkinRgb handleTop;
    SkinRgb handleBottom;
    SkinRgb handleLine;
};

// A slider's groove with ticks, filling (x0, y0, across x along) of a
// vertical slider; a horizontal one is the same turned on its side (the
// rectangle is then along x across).
void PaintSliderGroove(SkinCanvas& canvas, int x0, int y0, int across, int along, bool horizontal,
                       const SliderColours& colours);
// A slider's handle of (x0, y0, across x along), a line across its middle.
void PaintSliderHandle(SkinCanvas& canvas, int x0, int y0, int across, int along, bool horizontal,
                       const SliderColours& colours);

// The colours of a painted bar graph: the lit segments from the bottom, the
// top three tenths in warning colours; unlit ones fade towards `unlit`.
struct BarGraphColours {
    SkinRgb low;
    SkinRgb warm;
    SkinRgb high;
    SkinRgb unlit;
    double unlitShare; // how far an unlit segment goes towards `unlit`
};

// A bar graph of `segments` on a pitch of `pitch` pixels, `width` wide: the
// lit frame at the top of the canvas, the unlit one below it.
void PaintBarGraph(SkinCanvas& canvas, int width, int segments, int pitch, const BarGraphColours& colours);

// A group box's pieces: a frame x frame square with a rounded outline
// `thickness` thick, a horizontal piece below it and a vertical piece to its
// right (the canvas is frame + thickness square).
void PaintGroupBoxLines(SkinCanvas& canvas, int frame, int thickness, double radius, const SkinRgb& colour);

// ---- definitions ---------------------------------------------------------------------

namespace skin_painter_detail {

constexpr double kPi = 3.14159265358979323846;

inline uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

} // namespace skin_painter_detail

inline SkinRgb MixRgb(const SkinRgb& a, const SkinRgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline double RoundedRectDistance(double x, double y, double left, double top, double right, double bottom,
                                  double radius) {
    const double cx = std::clamp(x, left + radius, right - radius);
    const double cy = std::clamp(y, top + radius, bottom - radius);
    const double dx = x - cx;
    const double dy = y - cy;
    return std::sqrt(dx * dx + dy * dy) - radius;
}

inline double SkinGrain(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFF) / 255.0;
}

// ---- SkinCanvas -----------------------------------------------------------------

inline SkinCanvas::SkinCanvas(int width, int height)
    : width_(width), height_(height), rgba_(static_cast<size_t>(width) * height * 4) {}

inline void SkinCanvas::Paint(int x0, int y0, int w, int h, const Shader& shader) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SkinRgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < kSubSamples; ++sy)
                for (int sx = 0; sx < kSubSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSubSamples;
                    const double py = y + (sy + 0.5) / kSubSamples;
                    if (const std::optional<SkinRgb> c = shader(px, py)) {
                        sum = {sum.r + c->r, sum.g + c->g, sum.b + c->b};
                        ++covered;
                    }
                }
            uint8_t* p = &rgba_[(static_cast<size_t>(y0 + y) * width_ + x0 + x) * 4];
            if (covered == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            p[0] = skin_painter_detail::Byte(sum.r / covered);
            p[1] = skin_painter_detail::Byte(sum.g / covered);
            p[2] = skin_painter_detail::Byte(sum.b / covered);
            p[3] = skin_painter_detail::Byte(255.0 * covered / (kSubSamples * kSubSamples));
        }
}

inline std::vector<uint32_t> SkinCanvas::SkinPixels() const {
    std::vector<uint32_t> words(static_cast<size_t>(width_) * height_);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = &rgba_[i * 4];
        const uint32_t transparency = 255u - p[3];
        words[i] = transparency << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return words;
}

// ---- knobs and sliders ------------------------------------------------------------

inline void PaintKnobFrames(SkinCanvas& canvas, int top, int size, int frames, const KnobColours& colours) {
    constexpr double kStart = 0.75 * skin_painter_detail::kPi; // screen angles: y grows downwards
    constexpr double kSweep = 1.5 * skin_painter_detail::kPi;
    // The proportions are those of a 48-pixel knob.
    const double scale = size / 48.0;
    const double bodyRadius = 16.0 * scale;
    const double rimRadius = 17.2 * scale;
    const double arcInner = 19.0 * scale;
    const double arcOuter = 22.5 * scale;
    const double pointerFrom = 5.0 * scale;
    const double pointerTo = 15.5 * scale;
    const double pointerHalfWidth = 1.4 * std::max(scale, 0.75);
    for (int frame = 0; frame < frames; ++frame) {
        const double value = frames > 1 ? static_cast<double>(frame) / (frames - 1) : 0.0;
        const double pointer = kStart + kSweep * value;
        canvas.Paint(0, top + frame * size, size, size, [=, &colours](double x, double y) -> std::optional<SkinRgb> {
            const double dx = x - size / 2.0;
            const double dy = y - size / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // The pointer: a bar from the centre towards the rim.
            const double along = dx * std::cos(pointer) + dy * std::sin(pointer);
            const double across = -dx * std::sin(pointer) + dy * std::cos(pointer);
            if (along > pointerFrom && along < pointerTo && std::abs(across) < pointerHalfWidth)
                return colours.pointer;
            if (r < bodyRadius)
                return MixRgb(colours.bodyTop, colours.bodyBottom, (dy + bodyRadius) / (2.0 * bodyRadius));
            if (r < rimRadius)
                return colours.rim;
            if (r >= arcInner && r < arcOuter) {
                double angle = std::atan2(dy, dx);
                if (angle < kStart - skin_painter_detail::kPi)
                    angle += 2 * skin_painter_detail::kPi;
                const double t = (angle - kStart) / kSweep;
                if (t < 0.0 || t > 1.0)
                    return std::nullopt;
                return t <= value ? colours.arcLit : colours.arcUnlit;
            }
            return std::nullopt;
        });
    }
}

inline void PaintSliderGroove(SkinCanvas& canvas, int x0, int y0, int across, int along, bool horizontal,
                              const SliderColours& colours) {
    // Drawn as a vertical groove in (u across, v along); a horizontal slider
    // swaps the axes.
    const auto groove = [=, &colours](double u, double v) -> std::optional<SkinRgb> {
        const double middle = across / 2.0;
        if (RoundedRectDistance(u, v, middle - 3.0, 5.0, middle + 3.0, along - 5.0, 3.0) < 0.0)
            return colours.groove;
        const double tick = std::fmod(v - 6.0, 10.8);
        if (v > 5.0 && v < along - 5.0 && tick >= 0.0 && tick < 1.0 && (u < middle - 6.0 || u > middle + 6.0) &&
            u > 2.0 && u < across - 2.0)
            return colours.tick;
        return std::nullopt;
    };
    if (horizontal)
        canvas.Paint(x0, y0, along, across, [&](double x, double y) { return groove(y, x); });
    else
        canvas.Paint(x0, y0, across, along, groove);
}

inline void PaintSliderHandle(SkinCanvas& canvas, int x0, int y0, int across, int along, bool horizontal,
                              const SliderColours& colours) {
    const int width = horizontal ? along : across;
    const int height = horizontal ? across : along;
    canvas.Paint(x0, y0, width, height, [=, &colours](double x, double y) -> std::optional<SkinRgb> {
        if (RoundedRectDistance(x, y, 0.5, 0.5, width - 0.5, height - 0.5, 3.0) >= 0.0)
            return std::nullopt;
        const double v = horizontal ? x : y;
        if (std::abs(v - along / 2.0) < 1.0)
            return colours.handleLine;
        return MixRgb(colours.handleTop, colours.handleBottom, y / height);
    });
}

inline void PaintBarGraph(SkinCanvas& canvas, int width, int segments, int pitch, const BarGraphColours& colours) {
    const int height = segments * pitch;
    for (int half = 0; half < 2; ++half) {
        canvas.Paint(0, half * height, width, height, [=, &colours](double x, double y) -> std::optional<SkinRgb> {
            const int segment = segments - 1 - static_cast<int>(y) / pitch; // 0 at the bottom
            const double inSegment = std::fmod(y, pitch);
            if (x < 2.0 || x > width - 2.0 || inSegment < 1.0 || inSegment > pitch - 1.0)
                return std::nullopt;
            const int fromTop = segments - 1 - segment;
            const SkinRgb lit = fromTop * 10 < segments       ? colours.high
                                : fromTop * 10 < segments * 3 ? colours.warm
                                                              : colours.low;
            return half == 0 ? lit : MixRgb(lit, colours.unlit, colours.unlitShare);
        });
    }
}

inline void PaintGroupBoxLines(SkinCanvas& canvas, int frame, int thickness, double radius, const SkinRgb& colour) {
    const int size = frame + thickness;
    canvas.Paint(0, 0, size, size, [=](double x, double y) -> std::optional<SkinRgb> {
        if (x < frame && y < frame) {
            const double d = RoundedRectDistance(x, y, 0.0, 0.0, frame, frame, radius);
            return d < 0.0 && d > -thickness ? std::optional<SkinRgb>(colour) : std::nullopt;
        }
        if (x < frame || y < frame)
            return colour; // the line pieces
        return std::nullopt;
    });
}
