/*
 * Draws and edits a transfer curve whose lasting form is the text of the "shape" plug. In the
 * point editor points_ is a parsed copy of that text: a drag changes a point, writes all points
 * back as text and parses them again, and Paint draws the copy. Points lie on a 0 to 100 square
 * with y running down, so 10 units are 1 V and (50, 50) is 0 V in, 0 V out. The formula editor
 * shares the text handling and the grid, but evaluates the text afresh at each paint.
 */
#include "controls/ctl_waveshape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/cmytextlabel.h"
#include "controls/evaluator.h"
#include "controls/plot_support.h"
#include "core/document_versions.h"
#include "gui/cgroup.h"
#include "gui_bindings/in_gui_converter.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(Ctl_WaveShape, Ctl_SelfDrawing2, 1)
IMPLEMENT_SERIAL(Ctl_WaveShape2, Ctl_WaveShape, 1)

namespace {

constexpr uint32_t kResizableFlags = 0x22;
constexpr uint32_t kFormulaStackFlags = 0x80914;
const char16_t* const kShapePlug = u"shape";

} // namespace

// ---- Ctl_WaveShape ------------------------------------------------------------------

Ctl_WaveShape::Ctl_WaveShape() = default;

Ctl_WaveShape::Ctl_WaveShape(Module_Info* type) : Ctl_SelfDrawing2(type) {}

void Ctl_WaveShape::Serialize(CArchive& ar) {
    // The version chooses the base that reads, since reading a part the document does not hold
    // would leave the archive misplaced for whatever follows.
    if (GetDocumentVersion() > DocVersion::kWaveShapeRect)
        Ctl_SelfDrawing2::Serialize(ar);
    else
        CUG::Serialize(ar);
}

void Ctl_WaveShape::Init(bool loading) {
    Ctl_SelfDrawing2::Init(loading);
    ReloadShape();
}

void Ctl_WaveShape::CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) {
    parent->SetFlags(kResizableFlags, true);
    Ctl_SelfDrawing2::CreatePanelControls(parent, arg);
}

void Ctl_WaveShape::OnVariableChanged(generic_feature* variable) {
    // GetShapeVariable is null when the plug has no variable, so without the first test a null
    // argument would pass for the shape variable.
    if (variable != nullptr && variable == GetShapeVariable())
        ReloadShape();
    else
        Ctl_SelfDrawing2::OnVariableChanged(variable);
}

Ctl_WaveShape::ShapeVariable* Ctl_WaveShape::GetShapeVariable() const {
    IPlug* plug = FindPlugByName(kShapePlug);
    return plug ? dynamic_cast<ShapeVariable*>(plug->GetGuiVariable()) : nullptr;
}

CString Ctl_WaveShape::GetShapeText() const {
    if (ShapeVariable* variable = GetShapeVariable())
        return variable->Get();
    IPlug* plug = FindPlugByName(kShapePlug);
    return plug ? plug->GetValueText() : CString();
}

void Ctl_WaveShape::SetShapeText(const CString& text) {
    if (ShapeVariable* variable = GetShapeVariable()) {
        // Tells the plug's controls (and so the DSP twin); the change comes
        // back through OnVariableChanged.
        variable->Set(text, nullptr);
        return;
    }
    if (IPlug* plug = FindPlugByName(kShapePlug))
        plug->SetValueText(text);
}

void Ctl_WaveShape::ReloadShape() {
    // The formula editor inherits this too; its Paint ignores points_, so there only the repaint
    // matters.
    ParseWaveShapePoints(GetShapeText(), points_.data(), kWaveShapePoints);
    RequestRepaint();
}

CString Ctl_WaveShape::BuildPointText() const {
    CString text;
    for (const WaveShapePoint& p : points_) {
        CString group;
        // Turns plot units into volts, flipping y: the point (25, 20) becomes "(-2.5,3.0)". One
        // decimal of a volt is one plot unit, so finer positions are rounded away in the text.
        group.Format(u"(%3.1f,%3.1f)", p.x / 10.0 - 5.0, 5.0 - p.y / 10.0);
        text += group;
    }
    return text;
}

void Ctl_WaveShape::DrawGrid(CVisualOb* visual, CDC* dc, int32_t w, int32_t h, double k) {
    const double s = h * k * 0.5; // vertical pixels for 5 V
    // With k below 1 the 5 V marks move inside the window edge: at h = 200, k = 1.0 gives 100
    // pixels and k = 0.95 gives 95.
    const double u = w * k * 0.5; // horizontal pixels for 5 V
    const int32_t cx = w / 2;
    const int32_t cy = h / 2;
    {
        PlotPen pen(dc, kPlotGridColour);
        dc->MoveTo(0, h / 2);
        dc->LineTo(w, h / 2);
        dc->MoveTo(w / 2, 0);
        dc->LineTo(w / 2, h);
        // The diagonal is the curve of an unchanged signal, output equal to input.
        dc->MoveTo(0, h);
        dc->LineTo(w, 0);
        // Steps of 2 in tenths of 5 V make one tick per volt: with s = 100, a = 2 lies 20 pixels
        // from the centre. Only -10, 0 and 10 divide by 5, so the ticks at -5, 0 and 5 V are the
        // longer ones.
        for (int32_t a = -10; a <= 10; a += 2) {
            const int32_t q = static_cast<int32_t>(a * s / 10.0);
            const int32_t t = a % 5 == 0 ? 4 : 2;
            dc->MoveTo(cx - t, cy + q);
            dc->LineTo(cx + t, cy + q);
            dc->MoveTo(cx + q, cy + t);
            dc->LineTo(cx + q, cy - t);
        }
    }
    TtyFont font(visual, dc, TA_LEFT);
    const int32_t ch = font.CharHeight();
    // Half the character height is taken off so that each number is centred on its tick; higher
    // voltages get smaller y values.
    for (int32_t c : {-5, -3, 1, 3, 5})
        dc->TextOut(cx + 4, static_cast<int32_t>(cy - ch / 2 - c * s / 5.0), FormatNumber(u"%2.0f", c));
    dc->SetTextAlign(TA_CENTER);
    for (int32_t c : {-4, -2, 0, 2, 4})
        dc->TextOut(static_cast<int32_t>(cx + c * u / 5.0), cy + 4, FormatNumber(u"%2.0f", c));
}

void Ctl_WaveShape::Paint(CVisualOb* visual, CDC* dc) {
    const RECT client = visual->GetClientRect();
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    DrawGrid(visual, dc, w, h, 1.0);
    const double sx = w * 0.01;
    const double sy = h * 0.01;
    PlotPen pen(dc, kPlotCurveColour);
    POINT line[kWaveShapePoints];
    // The points go into the line from last to first, so line[n] is not points_[n]; the boxes
    // below don't depend on that order.
    for (int i = kWaveShapePoints - 1, n = 0; i >= 0; --i, ++n)
        line[n] = POINT{PlotPixel(points_[i].x * sx), PlotPixel(points_[i].y * sy)};
    dc->Polyline(line, kWaveShapePoints);
    for (const POINT& p : line)
        DrawPointBox(dc, p.x, p.y, 3);
    // The readout in volts appears only while a point is held, and uses the same conversion as
    // BuildPointText.
    if (dragIndex_ >= 0 && dragIndex_ < kWaveShapePoints) {
        const WaveShapePoint& p = points_[static_cast<size_t>(dragIndex_)];
        CString text;
        text.Format(u"%3.1f,%3.1f", p.x / 10.0 - 5.0, 5.0 - p.y / 10.0);
        TtyFont font(visual, dc, TA_LEFT);
        dc->TextOut(0, 0, text);
    }
}

void Ctl_WaveShape::OnLButtonDown(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    visual->SetSelected(true);
    dragIndex_ = -1;
    const RECT client = visual->GetClientRect();
    const double sx = (client.right - client.left) * 0.01;
    const double sy = (client.bottom - client.top) * 0.01;
    // Where boxes overlap, the point with the highest index is taken, as the search runs downwards
    // and stops at the first hit.
    for (int i = kWaveShapePoints - 1; i >= 0; --i) {
        const int32_t px = PlotPixel(points_[static_cast<size_t>(i)].x * sx);
        const int32_t py = PlotPixel(points_[static_cast<size_t>(i)].y * sy);
        if (x >= px - 3 && x < px + 3 && y >= py - 3 && y < py + 3) {
            dragIndex_ = i;
            lastX_ = x;
            lastY_ = y;
            // With the mouse captured, the drag goes on when the pointer leaves the window;
            // OnLButtonUp gives the capture back.
            visual->SetCapture();
            break;
        }
    }
}

void Ctl_WaveShape::OnMouseMove(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    if (dragIndex_ < 0 || dragIndex_ >= kWaveShapePoints)
        return;
    const RECT client = visual->GetClientRect();
    const double kx = (client.right - client.left) * 0.02;
    const double ky = (client.bottom - client.top) * 0.02;
    // A window without width or height would make the divisions below divide by zero.
    if (kx <= 0.0 || ky <= 0.0)
        return;
    const size_t i = static_cast<size_t>(dragIndex_);
    WaveShapePoint& p = points_[i];
    double nx = p.x + (x - lastX_) / kx;
    double ny = p.y + (y - lastY_) / ky;
    // The end points are fixed at x = 0 and x = 100 and move only up and down. An inner point
    // stays at least one unit (0.1 V) from both neighbours, which keeps the points in order:
    // between neighbours at 20 and 40 it can go from 21 to 39.
    const double lower = i == kWaveShapePoints - 1 ? 100.0 : (i == 0 ? 0.0 : points_[i - 1].x + 1.0);
    const double upper = i == 0 ? 0.0 : (i == kWaveShapePoints - 1 ? 100.0 : points_[i + 1].x - 1.0);
    // Neighbours less than two units apart make lower greater than upper. Separate max and min
    // steps still give a defined result then, the upper limit, where std::clamp would be
    // undefined.
    nx = std::max(nx, lower);
    nx = std::min(nx, upper);
    ny = std::clamp(ny, 0.0, 100.0);
    p.x = static_cast<float>(nx);
    p.y = static_cast<float>(ny);
    lastX_ = x;
    lastY_ = y;
    // The moved point must already be stored, as the text is built from points_. The reload then
    // brings points_ to the rounded values of the text, also when the plug has no variable to
    // report the change.
    SetShapeText(BuildPointText());
    ReloadShape();
}

void Ctl_WaveShape::OnLButtonUp(CVisualOb* visual, UINT, int32_t, int32_t) {
    // A release without a held point leaves the mouse capture alone.
    if (dragIndex_ < 0)
        return;
    if (visual != nullptr)
        visual->ReleaseCapture();
    else
        ::ReleaseCapture();
    RequestRepaint();
    dragIndex_ = -1;
}

// ---- Ctl_WaveShape2 -----------------------------------------------------------------

Ctl_WaveShape2::Ctl_WaveShape2() = default;

Ctl_WaveShape2::Ctl_WaveShape2(Module_Info* type) : Ctl_WaveShape(type) {}

void Ctl_WaveShape2::CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) {
    parent->SetFlags(kResizableFlags, true);
    auto* stack = new CGroupStack;
    stack->SetSpacing(0, 0);
    stack->SetFlags(kFormulaStackFlags, true);
    parent->AddOwnedChild(stack);
    // The base gets the stack as its parent, so the plot window is created inside it, and before
    // the label, which puts the label underneath.
    Ctl_WaveShape::CreatePanelControls(stack, arg);
    auto* label = new CMyTextLabel3;
    stack->AddOwnedChild(label);
    // The label's plain text feature reaches the plug's file-name text
    // variable through a converter, which goes with the label's binding.
    if (ShapeVariable* shape = GetShapeVariable()) {
        auto* converter = new in_gui_converter<CString, MetaData_filename>;
        converter->Destination().AttachTo(shape);
        label->text.AttachTo(converter);
    }
}

void Ctl_WaveShape2::Paint(CVisualOb* visual, CDC* dc) {
    const RECT client = visual->GetClientRect();
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    DrawGrid(visual, dc, w, h, 0.95);
    // The step from column to volts divides by w, so an empty window ends here.
    if (w <= 0)
        return;
    const CString formula = GetShapeText();
    const int32_t cy = h / 2;
    PlotPen pen(dc, kPlotCurveColour);
    for (int32_t i = 0; i < w; ++i) {
        // One evaluation per pixel column, on the grid's 0.95 scale: at w = 200, column 195 is 95
        // pixels right of the centre and gives x = 5 V. The outermost columns lie a little beyond
        // 5 V, about -5.26 V at column 0.
        const double x = (i - w / 2) * 10.0 / (w * 0.95);
        const double y = EvaluateShapeFormula(formula, static_cast<float>(x));
        // 5 V covers h * 0.95 / 2 pixels, as in DrawGrid: with h = 200 it lands on row 5, and 0 V
        // on row 100.
        const int32_t r = PlotPixel(std::trunc(cy - y * 0.2 * (h * 0.95 / 2.0) + 0.5));
        if (i == 0)
            dc->MoveTo(i, r);
        else
            dc->LineTo(i, r);
    }
}

// No point is picked here, so dragIndex_ stays -1.
void Ctl_WaveShape2::OnLButtonDown(CVisualOb* visual, UINT, int32_t, int32_t) { visual->SetSelected(true); }
