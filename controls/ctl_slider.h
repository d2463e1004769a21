// Ctl_Slider: the document and panel side of the "Slider" module: one
// continuous value (the GUI "patchValue" plug, pin id 13, a ranged float bound
// to the module's patch parameter 0), shown as a window slider, an image
// (slider, knob or button) or a window button, with an optional readout.
//
// [gui]
#pragma once

#include "controls/ccontrol.h"
#include "gui_bindings/variable.h"

class Ctl_Slider : public CControl {
    DECLARE_SERIAL(Ctl_Slider)
public:
    static constexpr int32_t kValuePinId = 13;

    Ctl_Slider();
    explicit Ctl_Slider(Module_Info* type);

    void Serialize(CArchive& ar) override;
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;

    // The plug's value; the button appearances snap to the nearer end of the
    // range (the maximum on a tie).
    float GetValueFloat(int32_t index) override;
    // Sets the plug's variable, then NotifyParameterChanged(true).
    void SetValueFloat(int32_t index, double value) override;
    // The text as a double, whatever the datatype.
    void SetValueText(int32_t index, const CString& text) override;

    // Double: (value - minimum) / (maximum - minimum) limited to 0..1.
    float GetNormalised() override;
    void SetNormalised(float value) override;
    // Double: minimum + x (maximum - minimum), "%.3f".
    CString FormatNormalised(float value) override;
    bool YesNoQuery1() override { return true; }

    void OnVariableChanged(generic_feature* variable) override;

    // The image of an appearance (empty for the window and no-object
    // appearances).
    static const char16_t* ImageFor(int32_t appearance);
    static bool IsButtonAppearance(int32_t appearance);

private:
    variable_base<float, MetaData_ranged<float>>* Value();
};
