#include "parameters/param_msg_map.h"

#include "core/conversions.h"
#include "engine/dsp_helpers.h"

ParamMsgMap::ParamMsgMap(generic_parameter* target, int32_t column) : target_(target), column_(column)
{
    if (target_)
        target_->AddObserver(this);
}

ParamMsgMap::~ParamMsgMap()
{
    NotifyUntilEmpty(kNotifyGoingAway);
    if (target_)
        target_->RemoveObserver(this);
}

void ParamMsgMap::OnNotify(Notifier* source, int32_t code, void*)
{
    if (source != target_ || target_ == nullptr)
        return;
    if (code == column_) {
        Notify(kNotifyParamValue, nullptr);
    } else if (code == kNotifyGoingAway) {
        target_->RemoveObserver(this);
        target_ = nullptr;
    }
}

CString ParamMsgMap::Name(const CString& targetName) const
{
    switch (column_) {
    case kColumnName: return CString(u"Parameter Name");
    case kColumnValue: return targetName;
    case kColumnController: return CString(u"Controller");
    case kColumnNrpn: return CString(u"Non Registered Parameter Number");
    default: return CString();
    }
}

int32_t ParamMsgMap::Datatype() const { return column_ == kColumnController || column_ == kColumnNrpn ? 0 : 1; }

CString ParamMsgMap::EnumList() const
{
    if (column_ == kColumnController)
        return MidiControllerEnumList();
    if (column_ == kColumnNrpn)
        return CString(u"range 0,16383");
    return CString();
}

bool ParamMsgMap::IsEditable(bool targetNameEditable) const
{
    switch (column_) {
    case kColumnName: return targetNameEditable;
    case kColumnController:
    case kColumnNrpn: return true;
    default: return false;
    }
}

CString ParamMsgMap::NumberText(int32_t number) { return IntToString(number); }

int32_t ParamMsgMap::NumberFromText(const CString& text) { return StringToInt(text.View(), 10); }

CString MidiControllerEnumList() { return CString(kControllerNameText); }
