// "WaveShaper" and "WaveShaper2" pass an audio signal through a transfer
// curve held in a 514-entry table over -5 V..+5 V (entry 256 is 0 V), read
// with linear interpolation. The curve comes from the module's "shape" text:
// 11 points in volts for "WaveShaper", a formula of x for "WaveShaper2". The
// table is shared by the voice clones of one module and rebuilt whenever the
// shape changes.
#pragma once

#include <cstdint>

#include "engine/ug_control.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ULookup;

// One point of the point-list curve in display units: x 0..100 for
// -5..+5 V, y 0..100 for +5..-5 V.
struct WaveShapePoint {
    float x = 0.0f;
    float y = 0.0f;
};
constexpr int kWaveShapePoints = 11;
constexpr int32_t kWaveShapeEntries = 514; // 0..512 cover -5..+5 V, 513 a guard

// [any] Reads the parenthesised "(x,y)" groups of a point-list text in volts
// into at most `capacity` points in display units, from the start; stops at
// the first group without a closing parenthesis. Returns the points read.
// Shared with the panel's point editor.
int ParseWaveShapePoints(const CString& text, WaveShapePoint* points, int capacity);

// Evaluates a shape formula at x (volts); 0 for an error or a result that is
// not a number. The formula language comes with the panel controls.
using ShapeFormulaEvaluator = float (*)(const CString& formula, float x);

class ug_wave_shaper : public ug_control {
public:
    enum Pin { PN_SIGNAL_IN, PN_SIGNAL_OUT, PN_IGNORE_PROGRAM_CHANGE, PN_SHAPE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_wave_shaper() = default;
    ug_base* Create() override { return new ug_wave_shaper; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: takes (and the first time sizes) the module's curve table.
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // [audio] Fills the table from the shape text.
    virtual void BuildCurve();
    void ChooseProcess();

    // [audio] The segment rule of the point-list curve, 11 points in
    // display units.
    void BuildCurveFromPoints(const WaveShapePoint (&points)[kWaveShapePoints]);
    // Table entry j holds the output (engine units) for the input
    // (j/512 - 0.5) x 10 V.
    const float* Table() const { return values_; }
    CString TableName() const;

    // [audio] Process functions.
    void ProcessStreaming(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

protected:
    ULookup* table_ = nullptr;
    float* values_ = nullptr;
    float* inputPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    CString shape_;
};

inline constexpr ModulePin ug_wave_shaper::kPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_wave_shaper::inputPtr_>, u"Signal In", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_SIGNAL_OUT, Bind<&ug_wave_shaper::outputPtr_>, u"Signal Out", kPinOut, DT_AUDIO},
    {PN_IGNORE_PROGRAM_CHANGE, Bind<&ug_wave_shaper::ignoreProgramChange>, u"Ignore Program Change", kPinIn, DT_BOOL,
     u"0", u"", IO_PRIVATE | IO_MINIMISED,
     u"Prevents this control responding to patch changes from 'Patch Select' module"},
    // Bound to the module's patch parameter, which drives it.
    {PN_SHAPE, Bind<&ug_wave_shaper::shape_>, u"shape", kPinOut, DT_TEXT,
     u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5."
     u"0)",
     u"", IO_PRIVATE | IO_GUI_PIN | IO_PATCH_PARAMETER},
};
WB_CHECK_PIN_TABLE(ug_wave_shaper::kPins, ug_wave_shaper::kPinCount);
inline constexpr ModuleDescriptor ug_wave_shaper::kType{"WaveShaper", 447, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                        kPins};

class ug_wave_shaper2 : public ug_wave_shaper {
public:
    // The pins of "WaveShaper" with a formula for the default shape.
    static constexpr auto kPins = WithDefault(ug_wave_shaper::kPins, PN_SHAPE, u"5 * sin(x/PI)");
    static constexpr ModuleDescriptor kType{"WaveShaper2", 476, 303, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
    ug_wave_shaper2() = default;
    ug_base* Create() override { return new ug_wave_shaper2; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio] 513 evaluations of the formula.
    void BuildCurve() override;
    // [audio] T[j] = evaluate(shape, x) x 0.1 for x = (j/512 - 0.5) x 10.
    void BuildCurveFromFormula(ShapeFormulaEvaluator evaluate);
    // Start-up (InstallSubsystemHooks, before any engine runs): the formula
    // interpreter that BuildCurve uses; null restores the one that reads
    // every formula as 0.
    static void SetFormulaEvaluator(ShapeFormulaEvaluator evaluate);
};
WB_CHECK_PIN_TABLE(ug_wave_shaper2::kPins, ug_wave_shaper::kPinCount);
