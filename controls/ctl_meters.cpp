/*
 * Gives the meter modules their panel views and reads the measured value from the plug's variable.
 * A change of that variable is passed on as a parameter change. The LED and the peak meter show it
 * through an image's animation position, the volt meter through a label bound to the control
 * itself.
 */
#include "controls/ctl_meters.h"

#include "controls/cmybmpctrl3.h"
#include "controls/cmytextlabel.h"
#include "core/raw_value.h"
#include "gui_bindings/gui_pin.h"
#include "gui_bindings/variable.h"

IMPLEMENT_SERIAL(Ctl_LED, CControl, 1)
IMPLEMENT_SERIAL(Ctl_PeakMeter, CControl, 1)
IMPLEMENT_SERIAL(Ctl_VoltMeter, CControl, 1)

Ctl_MeterBase::Ctl_MeterBase() {
    datatype_ = 3;
    valueCount_ = 1;
}

Ctl_MeterBase::Ctl_MeterBase(Module_Info* type) : CControl(type) {
    datatype_ = 3;
    valueCount_ = 1;
}

// The index is ignored because a meter has a single value. Without a matching float variable on
// the plug the result is 0.
float Ctl_MeterBase::GetValueFloat(int32_t) {
    auto* value = ControlPlugVariable<variable_base<float, MetaData_ranged<float>>>(this, kValuePinId);
    return value ? value->Get() : 0.0f;
}

void Ctl_MeterBase::OnVariableChanged(generic_feature*) { NotifyParameterChanged(true); }

void Ctl_MeterBase::CreateImage(CVisualOb* parent, const char16_t* imageName) {
    auto* image = new CMyBmpCtrl3();
    // The image name is set before the control joins the parent.
    if (IGuiPin* pin = image->GetPin(CMyBmpCtrl3::kPinFilename))
        pin->SetDefaultText(CString(imageName));
    image->SetFlags(0x100, true);
    // The parent owns the image from here on, so it isn't deleted here.
    parent->AddChild(image);
    image->SetFlags(0x40, true);
    ConnectPinToOwnParameter(this, image, image->GetPin(CMyBmpCtrl3::kPinAnimationPosition), kFieldNormalized);
}

// The meter adds no data of its own to the archive.
void Ctl_LED::Serialize(CArchive& ar) { CControl::Serialize(ar); }

void Ctl_LED::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) { CreateImage(parent, u"led"); }

void Ctl_PeakMeter::Serialize(CArchive& ar) { CControl::Serialize(ar); }

void Ctl_PeakMeter::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) { CreateImage(parent, u"bar_graph1"); }

// A plug value of 50 reads as 0.5.
float Ctl_PeakMeter::GetValueFloat(int32_t index) { return Ctl_MeterBase::GetValueFloat(index) * 0.01f; }

void Ctl_VoltMeter::Serialize(CArchive& ar) { CControl::Serialize(ar); }

void Ctl_VoltMeter::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) {
    auto* label = new CMyTextLabel(CString(), RECT{0, 0, 0, 0}, false);
    label->SetFlags(0x10 | 0x100, true);
    label->SetBackgroundColour(0);
    parent->AddChild(label);
    // The label starts with an empty text and gets its readout from this parameter.
    label->SetParameter(this);
}
