// Ctl_Combo: the document and panel side of the "List Entry" module: a choice
// among the items of the enum list of whatever input the "Choice" output is
// wired to. The value is the GUI "patchValue" plug (pin id 10, a 16-bit enum);
// the "Appearance" plug picks one of eight panel forms.
//
// [gui]
#pragma once

#include <vector>

#include "controls/ccontrol.h"

// The placement of a rotary switch and its labels for n items and a label
// font size (all in pixels and radians; 0 points right, positive angles turn
// downwards).
struct RotaryLayout {
    float radius = 35.0f; // R
    float pitch = 0.0f;   // h: the distance between labels of one side
    int32_t perSide = 0;  // J
    bool twoSided = false;
    float halfHeight = 0.0f;   // H
    float startAngle = 0.0f;   // A
    float angleStep = 0.0f;    // L
    std::vector<float> labelX; // the label places before the label's own size
    std::vector<float> labelY;
};
RotaryLayout ComputeRotaryLayout(int32_t itemCount, float fontSize);

class Ctl_Combo : public CControl {
    DECLARE_SERIAL(Ctl_Combo)
public:
    static constexpr int32_t kValuePinId = 10;

    Ctl_Combo();
    explicit Ctl_Combo(Module_Info* type);

    void Serialize(CArchive& ar) override;
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // 27: rebuild the panel (appearance not 0) or refill the list (0); 47: the
    // value from the plug's value text.
    void OnPlugNotify(IPlug* plug, IPlug* other, int32_t code) override;

    // The plug's value, sign-extended.
    int32_t GetValueInt(int32_t index) override;
    // Sets the plug's variable, then NotifyParameterChanged(true).
    void SetValueInt(int32_t index, int32_t value) override;
    void SetValueFromText(const CString& text) override;
    // "<none>" unless "Choice" is wired: the first destination's effective
    // enum list when not empty.
    CString GetEnumList() override;
    void OnVariableChanged(generic_feature* variable) override;

private:
    void BuildItemStack(CVisualOb* stack, int32_t appearance);
    void BuildRotary(CVisualOb* stack, int32_t appearance);
};
