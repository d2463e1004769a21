// The panels of the wave shapers. "WaveShaper" (Ctl_WaveShape) edits its
// transfer curve as 11 points dragged on a plot; "WaveShaper2"
// (Ctl_WaveShape2) computes it from a formula typed into a label under the
// plot. Both keep the curve as the text of the module's "shape" plug, which
// the DSP twin reads; both draw a voltage grid and the curve in their own
// child window.
//
// [gui]
#pragma once

#include <array>
#include <cstdint>

#include "controls/ctl_selfdrawing.h"
#include "gui_bindings/variable.h"
#include "modules/utility/ug_wave_shaper.h"

class Ctl_WaveShape : public Ctl_SelfDrawing2 {
    DECLARE_SERIAL(Ctl_WaveShape)
public:
    using ShapeVariable = variable_base<CString, MetaData_filename>;

    Ctl_WaveShape();
    explicit Ctl_WaveShape(Module_Info* type);

    // Above version 95270 the Ctl_SelfDrawing2 form, else the CUG part only.
    void Serialize(CArchive& ar) override;
    // Reloads the shape (after loading and for a new module).
    void Init(bool loading) override;
    // Flags 0x22 on the parent, then the plot window.
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // The "shape" variable changed: ReloadShape; others: the CUG's.
    void OnVariableChanged(generic_feature* variable) override;

    // The text variable of the "shape" plug, or null.
    ShapeVariable* GetShapeVariable() const;
    // The "shape" text (the plug's value text when it has no variable).
    CString GetShapeText() const;
    // Writes the shape text to the variable (or the plug) without reloading.
    void SetShapeText(const CString& text);
    // Parses the shape text into the points, then repaint (code 28).
    virtual void ReloadShape();
    // "(%3.1f,%3.1f)" for each of the 11 points, in volts.
    CString BuildPointText() const;

    void Paint(CVisualOb* visual, CDC* dc) override;
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;

    const std::array<WaveShapePoint, kWaveShapePoints>& Points() const { return points_; }
    int32_t DragIndex() const { return dragIndex_; }

protected:
    // The grid of both editors, scale k: 1.0 for points, 0.95 for formulas.
    void DrawGrid(CVisualOb* visual, CDC* dc, int32_t w, int32_t h, double k);

    std::array<WaveShapePoint, kWaveShapePoints> points_{};
    int32_t dragIndex_ = -1;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
};

class Ctl_WaveShape2 : public Ctl_WaveShape {
    DECLARE_SERIAL(Ctl_WaveShape2)
public:
    Ctl_WaveShape2();
    explicit Ctl_WaveShape2(Module_Info* type);

    // A stack holding the plot window and, under it, a label showing and
    // editing the formula.
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    bool ShowsTitleOnPanel() override { return true; }

    // The grid (k = 0.95) and the formula's curve; a failing formula is a
    // flat line at 0 V.
    void Paint(CVisualOb* visual, CDC* dc) override;
    // A press only marks the panel object selected; no drags.
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(CVisualOb*, UINT, int32_t, int32_t) override {}
    void OnLButtonUp(CVisualOb*, UINT, int32_t, int32_t) override {}
};
