/*
 * Keeps one line of typed text in the GUI variable of pin kValuePinId; setter and getter both go
 * through that variable, so this class holds no copy of the text. A change of the variable comes
 * back through OnVariableChanged, which passes it on as a parameter change. The panel is an edit
 * box, alone or in a group with a browse button, as FeedsFileName decides when the panel is built.
 */
#include "controls/ctl_text.h"

#include "controls/cmybutton.h"
#include "controls/cmyedit.h"
#include "types/iterators.h"
#include "core/raw_value.h"
#include "gui/cgroup.h"
#include "gui_bindings/gui_pin.h"
#include "gui_bindings/variable.h"

IMPLEMENT_SERIAL(Ctl_Text, CControl, 1)

namespace {

using EntryTextVariable = variable_base<CString, MetaData_filename>;

} // namespace

Ctl_Text::Ctl_Text() { datatype_ = 1; }

Ctl_Text::Ctl_Text(Module_Info* type) : CControl(type) { datatype_ = 1; }

Ctl_Text::~Ctl_Text() = default;

void Ctl_Text::Serialize(CArchive& ar) { CControl::Serialize(ar); }

void Ctl_Text::SetValueText(int32_t, const CString& text) {
    // Without the plug's variable the text is dropped, and GetValueText answers an empty string.
    if (auto* value = ControlPlugVariable<EntryTextVariable>(this, kValuePinId))
        value->Set(text, nullptr);
}

CString Ctl_Text::GetValueText(int32_t) {
    auto* value = ControlPlugVariable<EntryTextVariable>(this, kValuePinId);
    return value ? value->Get() : CString();
}

void Ctl_Text::SetFileExtension(const CString& extension) {
    // An equal extension stops here, which spares a needless rebuild of the panel.
    if (extension == extension_)
        return;
    extension_ = extension;
    RefreshPanel();
}

void Ctl_Text::OnVariableChanged(generic_feature*) { NotifyParameterChanged(true); }

bool Ctl_Text::IsProgramNameList() { return GetTitle() == u"Program Name"; }

CString Ctl_Text::GetEnumList() {
    if (!IsProgramNameList())
        return CControl::GetEnumList();
    // Entries count from 0 with commas only between them, so the last number is count - 1, as
    // GetMaximum answers.
    CString list(u"=0,");
    const int32_t count = GetStoredValueCount();
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            list += u",";
        list += GetValueText(i);
    }
    return list;
}

int32_t Ctl_Text::GetMaximum() { return IsProgramNameList() ? GetStoredValueCount() - 1 : CControl::GetMaximum(); }

bool Ctl_Text::FeedsFileName() {
    IPlug* out = FindPlugByName(u"Text Out");
    if (!out)
        return false;
    IPlug* first = out->GetFirstConnectedPlug();
    return first && first->IsFileName();
}

void Ctl_Text::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) {
    auto* edit = new CMyEdit(1);
    edit->SetFlags(0x100, true);
    parent->SetFlags(0x22, true);
    edit->SetParameter(this);
    if (!FeedsFileName()) {
        parent->AddChild(edit);
        return;
    }
    auto* group = new CGroup();
    group->SetSpacing(0, 0);
    group->SetFlags(0x110, true);
    group->AddChildAt(edit, 0, 0);
    auto* browse = new CMyBrowseButton2();
    browse->SetFlags(0x100, true);
    group->AddChildAt(browse, 0, 1);
    parent->AddChild(group);
    // The button's pins are tied to this control's own value and extension once the button is in
    // the group and the group in the parent.
    ConnectPinToOwnParameter(this, group, &browse->fileName, kFieldValue);
    ConnectPinToOwnParameter(this, group, &browse->extension, kFieldFileExtension);
}
