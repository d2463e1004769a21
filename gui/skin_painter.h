// Painting skin images in code: an anti-aliased canvas (each pixel's colour
// from a shader asked at 4 x 4 points inside it) and the pieces that the
// built-in default skin and the demo's skin share: a knob strip, a slider's
// groove and handle, rounded rectangles and a steady grain.
//
// [gui] Images are painted where the skin asks for them, never on the audio
// thread.
#pragma once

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
