/*
 * Keeps a panel control's rectangle and moves its value in and out as text. Text calls choose a
 * path by datatype_ and end in the virtual int and float accessors, which here store nothing and
 * return zero, so a derived class must override those that match its datatype. Title changes and
 * certain plug changes pass through the base class first and then RefreshPanel, so the rebuild
 * starts after the base has handled the change.
 */
#include "controls/ccontrol.h"

#include "controls/ctl_selfdrawing.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/patch_manager_link.h"
#include "gui_bindings/gui_patch_automator.h"
#include "gui_bindings/patch_automation_decorator.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CControl, CUG, 1)

CControl::CControl() = default;

CControl::CControl(Module_Info* type) : CUG(type) {}

CControl::~CControl() = default;

// The base part must stay ahead of the rectangle, because the archive is read back in the order it
// was written.
void CControl::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    SerializePanelRect(ar, panelRect_);
}

WbRect CControl::GetRect(int32_t kind) { return GetRectWithPanel(kind, panelRect_); }

void CControl::SetRect(int32_t kind, const WbRect& rect) { SetRectWithPanel(kind, rect, panelRect_); }

void CControl::SetTitle(const CString& title) {
    CUG::SetTitle(title);
    RefreshPanel();
}

void CControl::SendPlugValueToDsp(IPlug* plug) {
    CUG::SendPlugValueToDsp(plug);
    const CString name = plug->GetName();
    if (name == u"Appearance" || name == u"Show Readout" || name == u"Show Title On Panel" || name == u"Hint")
        RefreshPanel();
}

void CControl::NotifyParameterChanged(bool flag) {
    if (flag)
        NotifyValueChanged();
    else
        NotifyValueChangedOther();
}

void CControl::SetValueInt(int32_t, int32_t) {}

void CControl::SetValueFloat(int32_t, double) {}

void CControl::SetValueText(int32_t index, const CString& text) {
    switch (datatype_) {
    case 0: SetValueInt(index, StringToInt(text.View(), 10)); break;
    case 3:
    case 6: SetValueFloat(index, StringToDouble(text.View())); break;
    default: break;
    }
}

float CControl::GetValueFloat(int32_t) { return 0.0f; }

int32_t CControl::GetValueInt(int32_t) { return 0; }

// The branch is chosen before rounding and by signed value: 0.9996 gives "1.000", 99.996 gives
// "100.00", and -250 takes the first branch and gives "-250.000".
CString CControl::FormatReadout(double value) {
    CString text;
    if (value < 1.0)
        text.Format(u"%.3f", value);
    else if (value < 100.0)
        text.Format(u"%.2f", value);
    else
        text.Format(u"%.1f", value);
    return text;
}

CString CControl::GetValueText(int32_t index) {
    switch (datatype_) {
    case 0: return IntToString(GetValueInt(index));
    case 3:
    case 6: return FormatReadout(GetValueFloat(index));
    default: return CString(u"UnSupported Datatype");
    }
}

void CControl::SetRange(const PlugRange&) {}

void CControl::SetFileExtension(const CString&) {}

void CControl::OnPanelRefresh() { NotifyParameterChanged(false); }

// With 128 values, a missing plug or the text "1" gives 1, while any other text gives 128.
// GetCurrentValueIndex relies on this to stay at 0 when programs share one value.
int32_t CControl::GetStoredValueCount() {
    IPlug* plug = FindPlugByName(u"Ignore Program Change");
    if ((!plug || plug->GetValueText() == u"1") && valueCount_ > 1)
        return 1;
    return valueCount_;
}

int32_t CControl::GetCurrentValueIndex() {
    if (GetStoredValueCount() <= 1 || !parent_)
        return 0;
    PatchManagerLink* manager = parent_->GetPatchManager();
    return manager ? manager->GetCurrentProgram() : 0;
}

void CControl::SetAllProgramsFromText(const CString& text) {
    if (valueCount_ > 0)
        SetValueText(0, text);
}

// The parent hears of the rebuild before OnPanelRefresh announces the value, which by default goes
// out through NotifyParameterChanged(false).
void CControl::RefreshPanel() {
    if (parent_)
        parent_->NotifyRegistered(kControlNotifyRebuild, static_cast<CDocOb*>(this));
    OnPanelRefresh();
}

CString CControl::GetHint() {
    IPlug* plug = FindPlugByName(u"Hint");
    return plug ? plug->GetValueText() : CString();
}

// The fallback covers only a missing plug; text that is present always goes through StringToInt.
int32_t CControl::PlugInt(const char16_t* name, int32_t fallback) {
    IPlug* plug = FindPlugByName(name);
    return plug ? StringToInt(plug->GetValueText().View(), 10) : fallback;
}

// The control must not be null, but a null pin is accepted and gives false. A patch manager that
// is not a CPatchManager counts as having no parameter.
bool ConnectPinToOwnParameter(CControl* control, CVisualOb* from, IGuiPin* pin, int32_t field) {
    CContainer* parent = control->GetParent();
    auto* manager = parent ? dynamic_cast<CPatchManager*>(parent->GetPatchManager()) : nullptr;
    PatchParameter_base* parameter = manager ? manager->FindParameter(control, 0) : nullptr;
    GuiPatchAutomator* automator = FindPatchAutomationDecorator(from);
    if (!parameter || !automator || !pin)
        return false;
    automator->ConnectPin(parameter->GetHandle(), field, pin, false);
    return true;
}
