#include "controls/param_msg_map.h"

#include "controls/cmycombobox.h"
#include "types/conversions.h"
#include "engine/dsp_helpers.h"

ParamMsgMap::ParamMsgMap(generic_parameter* target, int32_t column) : target_(target), column_(column) {
    SetFlags(kVisOwned, true);
    if (target_)
        target_->AddObserver(this);
    SetRect(RECT{-1, -1, -1, -1});
    if (column_ == kColumnController) {
        style_.SetSilently(kControllerListStyle);
        autoId_.GetMetaData().SetEnumList(MidiControllerEnumList());
        autoId_.SetSilently(static_cast<short>(target_ ? target_->GetMidiController() : -1));
    }
}

ParamMsgMap::~ParamMsgMap() {
    NotifyUntilEmpty(kNotifyGoingAway);
    if (target_)
        target_->RemoveObserver(this);
}

void ParamMsgMap::OnNotify(Notifier* source, int32_t code, void* data) {
    if (target_ == nullptr || source != static_cast<Notifier*>(target_)) {
        CPaintObject::OnNotify(source, code, data);
    } else if (code == column_) {
        NotifyValueChanged();
    } else if (code == kNotifyGoingAway) {
        target_->RemoveObserver(this);
        target_ = nullptr;
    } else {
        CPaintObject::OnNotify(source, code, data);
    }
}

// What each column answers (any other column: empty texts, text, not
// editable):
//   column      name                               datatype  enum list          value text        set from text
//   30 name     "Parameter Name"                   text      empty              target's name     target's name
//   31 value    the target's name                  text      empty              its display text  nothing
//   32 control  "Controller"                       enum      controller names   its controller    its controller
//   33 NRPN     "Non Registered Parameter Number"  enum      "range 0,16383"    its NRPN          its NRPN
// Numbers are shown as "%d" and read base-10 from the leading digits (0 when
// there are none).

CString ParamMsgMap::GetName() {
    switch (column_) {
    case kColumnName: return CString(u"Parameter Name");
    case kColumnValue: return target_ ? target_->GetName() : CString();
    case kColumnController: return CString(u"Controller");
    case kColumnNrpn: return CString(u"Non Registered Parameter Number");
    default: return CString();
    }
}

int32_t ParamMsgMap::GetDatatype() { return column_ == kColumnController || column_ == kColumnNrpn ? 0 : 1; }

CString ParamMsgMap::GetEnumList() {
    if (column_ == kColumnController)
        return MidiControllerEnumList();
    if (column_ == kColumnNrpn)
        return CString(u"range 0,16383");
    return CString();
}

// The name column is editable when the target's name is: the yes/no query
// a parameter answers yes to when its name may be edited (panel controls do).
bool ParamMsgMap::IsEnabled() {
    switch (column_) {
    case kColumnName: return target_ != nullptr && target_->YesNoQuery3();
    case kColumnController:
    case kColumnNrpn: return true;
    default: return false;
    }
}

CString ParamMsgMap::GetValueText() {
    if (target_ == nullptr)
        return CString();
    switch (column_) {
    case kColumnName: return target_->GetName();
    case kColumnValue: return target_->GetDisplayText();
    case kColumnController: return IntToString(target_->GetMidiController());
    case kColumnNrpn: return IntToString(target_->GetNrpn());
    default: return CString();
    }
}

void ParamMsgMap::SetValueFromText(const CString& text) {
    if (target_ == nullptr)
        return;
    switch (column_) {
    case kColumnName: target_->SetName(text); break;
    case kColumnController: target_->SetMidiController(StringToInt(text.View(), 10)); break;
    case kColumnNrpn: target_->SetNrpn(StringToInt(text.View(), 10)); break;
    default: break;
    }
}

CVisualOb* ParamMsgMap::CreateEditControl() {
    if (column_ != kColumnController)
        return nullptr;
    auto* entry = new CMyListEntry;
    entry->list.AttachTo(&autoId_);
    entry->style.AttachTo(&style_);
    return entry;
}

bool ParamMsgMap::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    if (index != 0)
        return false;
    info.name = u"AUTO_ID";
    info.variable = &autoId_;
    return true;
}

CString MidiControllerEnumList() { return CString(kControllerNameText); }
