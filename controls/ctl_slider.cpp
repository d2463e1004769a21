/*
 * Keeps one ranged float in a plug's variable and shows it on the panel as a slider, button or
 * image, with an optional readout. No copy of the value is held here: reads fetch it from the
 * variable, and the setters write it there before NotifyParameterChanged runs. Callers work in
 * real units or in a 0 to 1 position, converted through the variable's own minimum and maximum.
 * The Appearance plug picks the panel object and also decides whether reads snap to an end of the
 * range.
 */
#include "controls/ctl_slider.h"

#include <cmath>

#include "controls/cmybmpctrl3.h"
#include "controls/cmybutton.h"
#include "controls/cmyedit.h"
#include "controls/cmysliderctrl.h"
#include "types/conversions.h"
#include "gui/cgroup.h"
#include "gui_bindings/gui_pin.h"

IMPLEMENT_SERIAL(Ctl_Slider, CControl, 1)

Ctl_Slider::Ctl_Slider() { datatype_ = 3; }

Ctl_Slider::Ctl_Slider(Module_Info* type) : CControl(type) { datatype_ = 3; }

void Ctl_Slider::Serialize(CArchive& ar) { CControl::Serialize(ar); }

variable_base<float, MetaData_ranged<float>>* Ctl_Slider::Value() {
    return ControlPlugVariable<variable_base<float, MetaData_ranged<float>>>(this, kValuePinId);
}

// Appearance 6 is the window button and has no image, yet its value snaps like that of the image
// buttons.
bool Ctl_Slider::IsButtonAppearance(int32_t appearance) {
    return appearance == 4 || appearance == 5 || appearance == 6 || appearance == 8 || appearance == 9;
}

const char16_t* Ctl_Slider::ImageFor(int32_t appearance) {
    switch (appearance) {
    case 1: return u"vslider_med";
    case 2: return u"hslider_med";
    case 3: return u"knob_med";
    case 4:
    case 5: return u"button";
    case 7: return u"knob_sm";
    case 8:
    case 9: return u"button_sm";
    default: return u"";
    }
}

float Ctl_Slider::GetValueFloat(int32_t) {
    auto* value = Value();
    if (!value)
        return 0.0f;
    const float x = value->Get();
    if (!IsButtonAppearance(PlugInt(u"Appearance", 0)))
        return x;
    // On a range of 0 to 10, 4 reads as 0 and 5, the tie, as 10. Only the result snaps; the
    // variable keeps its 5.
    const float maximum = value->GetMetaData().GetMaximum();
    const float minimum = value->GetMetaData().GetMinimum();
    return std::fabs(x - maximum) <= std::fabs(x - minimum) ? maximum : minimum;
}

void Ctl_Slider::SetValueFloat(int32_t, double value) {
    if (auto* variable = Value())
        variable->Set(static_cast<float>(value), nullptr);
    NotifyParameterChanged(true);
}

void Ctl_Slider::SetValueText(int32_t index, const CString& text) { SetValueFloat(index, StringToDouble(text.View())); }

float Ctl_Slider::GetNormalised() {
    if (datatype_ != 3)
        return CControl::GetNormalised();
    auto* value = Value();
    if (!value)
        return 0.0f;
    const float minimum = value->GetMetaData().GetMinimum();
    const float maximum = value->GetMetaData().GetMaximum();
    // On a range of -10 to 10, 5 gives 15 / 20 = 0.75. Going through GetValueFloat means a button
    // appearance yields just 0 or 1.
    const float n = (GetValueFloat(-1) - minimum) / (maximum - minimum);
    // A result that is not a number (an empty range at its value) counts as
    // above 1.
    if (std::isnan(n) || n > 1.0f)
        return 1.0f;
    return n < 0.0f ? 0.0f : n;
}

void Ctl_Slider::SetNormalised(float x) {
    if (datatype_ != 3) {
        CControl::SetNormalised(x);
        return;
    }
    if (auto* value = Value()) {
        const float minimum = value->GetMetaData().GetMinimum();
        const float maximum = value->GetMetaData().GetMaximum();
        // x is not limited here: 1.5 on a range of 0 to 10 asks for 15.
        value->Set(minimum + x * (maximum - minimum), nullptr);
    }
    NotifyParameterChanged(true);
}

CString Ctl_Slider::FormatNormalised(float x) {
    if (datatype_ != 3)
        return CControl::FormatNormalised(x);
    auto* value = Value();
    // Without a variable both ends are 0 and the text is "0.000". On a range of 0 to 10, 0.25
    // gives "2.500"; button appearances are not snapped here.
    const float minimum = value ? value->GetMetaData().GetMinimum() : 0.0f;
    const float maximum = value ? value->GetMetaData().GetMaximum() : 0.0f;
    CString text;
    text.Format(u"%.3f", static_cast<double>(minimum + x * (maximum - minimum)));
    return text;
}

void Ctl_Slider::OnVariableChanged(generic_feature*) { NotifyParameterChanged(true); }

void Ctl_Slider::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) {
    auto* stack = new CGroupStack();
    stack->SetSpacing(0, 0);
    stack->SetFlags(0x80104, true);
    parent->AddChild(stack);

    const int32_t appearance = PlugInt(u"Appearance", 0);
    CVisualOb* valueObject = nullptr;
    if (appearance == 0) {
        auto* slider = new CMySliderCtrl();
        slider->SetParameter(this);
        valueObject = slider;
    } else if (appearance == 6) {
        auto* button = new CMyButton(CString());
        button->SetParameter(this);
        valueObject = button;
    } else if (appearance >= 1 && appearance <= 9) {
        // 6 was taken above, so this branch serves 1 to 5 and 7 to 9. Values outside 0 to 9 get no
        // value object, though the readout may still appear.
        auto* image = new CMyBmpCtrl3();
        image->SetFlags(0x100, true);
        if (IGuiPin* pin = image->GetPin(CMyBmpCtrl3::kPinFilename))
            pin->SetDefaultText(CString(ImageFor(appearance)));
        // 4 and 5 share one image, as do 8 and 9; latching sets 5 and 9 apart.
        if (appearance == 5 || appearance == 9)
            image->SetLatching(true);
        stack->AddChild(image);
        if (IGuiPin* hint = image->GetPin(CMyBmpCtrl3::kPinHint))
            hint->SetDefaultText(GetHint());
        // Without a parameter or an automator the image stays unconnected:
        // it shows its first frame and moves nothing.
        ConnectPinToOwnParameter(this, stack, image->GetPin(CMyBmpCtrl3::kPinAnimationPosition), kFieldNormalized);
        ConnectPinToOwnParameter(this, stack, image->GetPin(CMyBmpCtrl3::kPinMenuItems), kFieldMenuItems);
        ConnectPinToOwnParameter(this, stack, image->GetPin(CMyBmpCtrl3::kPinMenuSelection), kFieldMenuSelection);
        image->SetTabIndex(1);
    }
    // Still null after the image branch, which has added its object to the stack itself; setting
    // it there would add the image twice.
    if (valueObject) {
        // The stack owns what it holds (deleted with the panel).
        valueObject->SetFlags(0x100, true);
        stack->AddChild(valueObject);
        valueObject->SetTabIndex(1);
    }

    if (PlugInt(u"Show Readout", 1) == 1) {
        auto* readout = new CMyEdit(3);
        readout->SetWidthInChars(5);
        readout->SetFlags(0x100, true);
        stack->AddChild(readout);
        readout->SetParameter(this);
        readout->SetTabIndex(2);
    }
}
