#pragma once
// The untyped roots of the value-binding framework: a feature (a value) knows the
// controls attached to it and tells them when it changes; a control is bound to
// one feature. The typed variables and controls derive from these.
// generic_parameter is the parameter interface of panel-control modules.
//
// [gui]

#include <cstdint>
#include <vector>

#include "types/notifier.h"
#include "platform/classlib/cstring.h"

class CVisualOb;

class generic_control;

class generic_feature {
public:
    generic_feature() = default;
    generic_feature(const generic_feature&) = delete;
    generic_feature& operator=(const generic_feature&) = delete;
    // Each attached control, from the first, leaves the list and is told
    // OnDetached.
    virtual ~generic_feature();
    // Removes every entry for the control; nothing when it is not attached.
    virtual void RemoveControl(generic_control* control);
    // Tells the attached controls of a change, except the originator.
    virtual void NotifyControls(generic_control* originator) = 0;
    // Called after the value changed and before the controls are told. (Named
    // apart from the control's OnValueChanged: a class may be both.)
    virtual void OnChanged() = 0;

    // Appends the control; a control already attached is listed again.
    void AddControl(generic_control* control) { controls_.push_back(control); }
    // At least one control is attached (a widget then reads the bound value).
    bool HasControls() const { return !controls_.empty(); }
    const std::vector<generic_control*>& Controls() const { return controls_; }

private:
    std::vector<generic_control*> controls_; // attachment order, not owned
};

class generic_variable : public generic_feature {
public:
    // OnValueChanged of every attached control except the originator, in order.
    void NotifyControls(generic_control* originator) override { NotifyOthers(originator); }
    void NotifyOthers(generic_control* originator);
    // OnMetaDataChanged, then OnValueChanged, of every attached control in order;
    // answers whether any control is attached.
    bool RefreshControls();
};

class generic_control {
public:
    // A base destructor cannot reach GetFeature: typed controls call Detach in
    // their own destructors.
    virtual ~generic_control() = default;
    // Binds to the feature: the base appends itself to the feature's list and
    // answers true; typed controls first check the feature's type.
    virtual bool AttachTo(generic_feature* feature);
    // The feature is going away (it has already removed this control).
    virtual void OnDetached() = 0;
    // A hook for the typed controls; empty here.
    virtual void OnIntegerHook(int) {}
    virtual void OnValueChanged() {}
    virtual void OnMetaDataChanged() {}
    virtual generic_feature* GetFeature() = 0;
    virtual bool IsBound() = 0;

    // Lets the feature it is bound to go.
    void Detach();
};

// The parameter interface of panel-control modules: a Notifier whose observers
// (widgets, watchers, MIDI-assignment rows) follow the parameter. It tells them
// code 8 when it is destroyed. The virtual operations stand in their table's
// order; the base bodies are the answers of a parameter with no value of its
// own, and the datatype rules of the normalised, display and bound operations
// are shared by every implementer (they read GetDatatype, GetValueText,
// GetEnumList and write through SetValueFromText). The unnamed queries of the
// table keep neutral names: nothing gives them a meaning beyond their answers.
class generic_parameter : public Notifier {
public:
    generic_parameter() = default;
    ~generic_parameter() override;

    virtual bool YesNoQuery1() { return false; }
    virtual bool YesNoQuery2() { return false; }
    virtual int32_t GetMidiController() { return -1; }
    virtual int32_t GetNrpn() { return -1; }
    virtual void SetMidiController(int32_t /*controller*/) {}
    virtual void SetNrpn(int32_t /*nrpn*/) {}
    // A visual object that edits the parameter, or null.
    virtual CVisualOb* CreateEditControl() { return nullptr; }
    // Enum: the value's index / (count - 1); double: value text x 0.1; bool:
    // 1 for "1"; other datatypes 0.
    virtual float GetNormalised();
    // Enum: the item at floor((count - 0.00001) x value); bool: "1" above 0.5,
    // else "0"; other datatypes: nothing.
    virtual void SetNormalised(float value);
    virtual CString TextQuery1() { return CString(); }
    virtual bool IsStoredPerProgram() { return false; }
    virtual bool YesNoQuery3() { return true; }
    // The value may be changed.
    virtual bool IsEnabled() { return true; }
    virtual CString GetValueText() { return CString(); }
    // Enum: the text of item min(trunc(count x value), count - 1); bool:
    // "true" above 0.5, else "false"; other datatypes: the value text.
    virtual CString FormatNormalised(float value);
    // Enum: the current item's text; bool: "true" / "false"; else the value text.
    virtual CString GetDisplayText();
    virtual void SetValueFromText(const CString& /*text*/) {}
    virtual CString GetName() { return CString(); }
    virtual void SetName(const CString& /*name*/) {}
    // PinDatatype of the value.
    virtual int32_t GetDatatype() { return 1; }
    virtual CString GetEnumList() { return CString(); }
    // EnumFirstValue / EnumMaxValue of the enum list.
    virtual int32_t GetMinimum();
    virtual int32_t GetMaximum();
    virtual CString GetHint() { return CString(); }
    virtual CString TextQuery2() { return CString(); }
    virtual bool YesNoQuery4() { return false; }
    virtual int32_t IntQuery() { return 0; }

    // Code 31 to the observers with data 0 (NotifyValueChanged) or 1
    // (NotifyValueChangedOther); code 37 (NotifyEnumListChanged); code 38
    // (NotifyEnabledChanged).
    void NotifyValueChanged();
    void NotifyValueChangedOther();
    void NotifyEnumListChanged();
    void NotifyEnabledChanged();
};
