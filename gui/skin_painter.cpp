/*
 * Paints knob strips, slider parts, bar graphs and group-box lines pixel by pixel. The Paint…
 * functions describe their shapes as shaders, functions that return a colour or nothing for a
 * point, and hand them to SkinCanvas::Paint, which samples them and writes averaged colour and
 * coverage into the canvas. Curved outlines come from RoundedRectDistance and gradients from
 * MixRgb. Once painting is done, SkinPixels converts the bytes to packed words. Shaders run before
 * Paint returns, so they can hold the caller's colours by reference.
 */
#include "gui/skin_painter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

} // namespace

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
SkinRgb MixRgb(const SkinRgb& a, const SkinRgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Clamps the point to the rectangle shrunk by radius, then measures the distance to that core. The
// result never falls below -radius, however deep the point lies. Both sides must be at least 2 *
// radius long, because std::clamp needs its low bound not above its high one.
double RoundedRectDistance(double x, double y, double left, double top, double right, double bottom, double radius) {
    const double cx = std::clamp(x, left + radius, right - radius);
    const double cy = std::clamp(y, top + radius, bottom - radius);
    const double dx = x - cx;
    const double dy = y - cy;
    return std::sqrt(dx * dx + dy * dy) - radius;
}

// Unsigned arithmetic wraps by definition, so large or negative coordinates are valid. Only the
// low eight bits are kept, giving 256 levels with both 0 and 1 reachable.
double SkinGrain(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFF) / 255.0;
}

// ---- SkinCanvas -----------------------------------------------------------------

SkinCanvas::SkinCanvas(int width, int height)
    : width_(width), height_(height), rgba_(static_cast<size_t>(width) * height * 4) {}

// Replaces pixels rather than blending: a pixel with no covered points is cleared, even if an
// earlier call painted it. The rectangle must lie inside the canvas, as the index is not checked.
void SkinCanvas::Paint(int x0, int y0, int w, int h, const Shader& shader) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SkinRgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < kSubSamples; ++sy)
                for (int sx = 0; sx < kSubSamples; ++sx) {
                    // With four samples per axis the offsets are 0.125, 0.375, 0.625 and 0.875, so
                    // no sample falls on a pixel border.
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
            // Dividing by the covered points alone keeps edge colours at full strength; the alpha
            // carries the coverage. With 8 of 16 points covered, alpha is 127.5, rounded to 128.
            p[0] = Byte(sum.r / covered);
            p[1] = Byte(sum.g / covered);
            p[2] = Byte(sum.b / covered);
            p[3] = Byte(255.0 * covered / (kSubSamples * kSubSamples));
        }
}

std::vector<uint32_t> SkinCanvas::SkinPixels() const {
    std::vector<uint32_t> words(static_cast<size_t>(width_) * height_);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = &rgba_[i * 4];
        // The word stores the inverse of alpha, so an untouched pixel becomes 0xFF000000 and alpha
        // 128 becomes 0x7F in the top byte.
        const uint32_t transparency = 255u - p[3];
        words[i] = transparency << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return words;
}

// ---- knobs and sliders ------------------------------------------------------------

void PaintKnobFrames(SkinCanvas& canvas, int top, int size, int frames, const KnobColours& colours) {
    // 135 degrees points down-left when y grows downwards. With three frames, the middle one has
    // value 0.5 and its pointer at 135 + 135 = 270 degrees, straight up.
    constexpr double kStart = 0.75 * kPi; // screen angles: y grows downwards
    constexpr double kSweep = 1.5 * kPi;
    // The proportions are those of a 48-pixel knob.
    const double scale = size / 48.0;
    const double bodyRadius = 16.0 * scale;
    const double rimRadius = 17.2 * scale;
    const double arcInner = 19.0 * scale;
    const double arcOuter = 22.5 * scale;
    const double pointerFrom = 5.0 * scale;
    const double pointerTo = 15.5 * scale;
    // The floor stops the pointer thinning out on knobs under 36 pixels, where the half width
    // stays at 1.05.
    const double pointerHalfWidth = 1.4 * std::max(scale, 0.75);
    for (int frame = 0; frame < frames; ++frame) {
        // A single frame shows the minimum, which also avoids dividing by zero.
        const double value = frames > 1 ? static_cast<double>(frame) / (frames - 1) : 0.0;
        const double pointer = kStart + kSweep * value;
        canvas.Paint(0, top + frame * size, size, size, [=, &colours](double x, double y) -> std::optional<SkinRgb> {
            const double dx = x - size / 2.0;
            const double dy = y - size / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // The pointer: a bar from the centre towards the rim.
            const double along = dx * std::cos(pointer) + dy * std::sin(pointer);
            // Together with along, this rotates the point into the pointer's own axes, so the bar
            // test is a plain rectangle at any angle.
            const double across = -dx * std::sin(pointer) + dy * std::cos(pointer);
            // Tested before the body, which covers the same radii and would otherwise hide the
            // pointer.
            if (along > pointerFrom && along < pointerTo && std::abs(across) < pointerHalfWidth)
                return colours.pointer;
            if (r < bodyRadius)
                return MixRgb(colours.bodyTop, colours.bodyBottom, (dy + bodyRadius) / (2.0 * bodyRadius));
            if (r < rimRadius)
                return colours.rim;
            if (r >= arcInner && r < arcOuter) {
                double angle = std::atan2(dy, dx);
                if (angle < kStart - kPi)
                    angle += 2 * kPi;
                const double t = (angle - kStart) / kSweep;
                if (t < 0.0 || t > 1.0)
                    return std::nullopt;
                return t <= value ? colours.arcLit : colours.arcUnlit;
            }
            return std::nullopt;
        });
    }
}

void PaintSliderGroove(SkinCanvas& canvas, int x0, int y0, int across, int along, bool horizontal,
                       const SliderColours& colours) {
    // Drawn as a vertical groove in (u across, v along); a horizontal slider
    // swaps the axes.
    const auto groove = [=, &colours](double u, double v) -> std::optional<SkinRgb> {
        const double middle = across / 2.0;
        // The groove is 6 units wide with ends 5 units in, so along must be at least 16 for the
        // rounded rectangle to be valid.
        if (RoundedRectDistance(u, v, middle - 3.0, 5.0, middle + 3.0, along - 5.0, 3.0) < 0.0)
            return colours.groove;
        // Ticks are one unit thick and start at v = 6, 16.8, 27.6 and so on; a length of 120 ends
        // with one at 114. fmod keeps the sign of its first argument, so the tick >= 0 test
        // rejects v between 5 and 6, which would otherwise thicken the first tick.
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

void PaintSliderHandle(SkinCanvas& canvas, int x0, int y0, int across, int along, bool horizontal,
                       const SliderColours& colours) {
    const int width = horizontal ? along : across;
    const int height = horizontal ? across : along;
    canvas.Paint(x0, y0, width, height, [=, &colours](double x, double y) -> std::optional<SkinRgb> {
        // The half-pixel inset leaves straight border pixels about half covered, which softens the
        // edge. Width and height must each be at least 7 to fit the corners.
        if (RoundedRectDistance(x, y, 0.5, 0.5, width - 0.5, height - 0.5, 3.0) >= 0.0)
            return std::nullopt;
        // The centre line follows the slider's direction, while the gradient below runs from top
        // to bottom in both orientations.
        const double v = horizontal ? x : y;
        if (std::abs(v - along / 2.0) < 1.0)
            return colours.handleLine;
        return MixRgb(colours.handleTop, colours.handleBottom, y / height);
    });
}

void PaintBarGraph(SkinCanvas& canvas, int width, int segments, int pitch, const BarGraphColours& colours) {
    const int height = segments * pitch;
    // The two passes share one shader and differ only in the final colour, so the canvas must be
    // at least 2 * segments * pitch high.
    for (int half = 0; half < 2; ++half) {
        canvas.Paint(0, half * height, width, height, [=, &colours](double x, double y) -> std::optional<SkinRgb> {
            const int segment = segments - 1 - static_cast<int>(y) / pitch; // 0 at the bottom
            const double inSegment = std::fmod(y, pitch);
            // One unit is left clear at each end of a segment, making a two-unit gap between
            // neighbours.
            if (x < 2.0 || x > width - 2.0 || inSegment < 1.0 || inSegment > pitch - 1.0)
                return std::nullopt;
            const int fromTop = segments - 1 - segment;
            // Multiplying by ten keeps the tenths in whole numbers. With 20 segments, fromTop 0
            // and 1 are high, 2 to 5 warm, and the rest low.
            const SkinRgb lit = fromTop * 10 < segments       ? colours.high
                                : fromTop * 10 < segments * 3 ? colours.warm
                                                              : colours.low;
            return half == 0 ? lit : MixRgb(lit, colours.unlit, colours.unlitShare);
        });
    }
}

void PaintGroupBoxLines(SkinCanvas& canvas, int frame, int thickness, double radius, const SkinRgb& colour) {
    const int size = frame + thickness;
    canvas.Paint(0, 0, size, size, [=](double x, double y) -> std::optional<SkinRgb> {
        if (x < frame && y < frame) {
            const double d = RoundedRectDistance(x, y, 0.0, 0.0, frame, frame, radius);
            // Keeps a band just inside the outline. The radius must be at least the thickness: the
            // distance bottoms out at -radius, so a smaller radius would fill the whole square.
            return d < 0.0 && d > -thickness ? std::optional<SkinRgb>(colour) : std::nullopt;
        }
        // Exactly one coordinate is below frame here, which selects the two strips and leaves the
        // bottom-right corner transparent.
        if (x < frame || y < frame)
            return colour; // the line pieces
        return std::nullopt;
    });
}
