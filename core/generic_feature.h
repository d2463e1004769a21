#pragma once
// The untyped roots of the value-binding framework: a feature (a value) knows the
// controls attached to it and tells them when it changes; a control is bound to
// one feature. The typed variables and controls derive from these.
// generic_parameter is the parameter interface of panel-control modules.
//
// GUI thread only.

#include <vector>

#include "core/notifier.h"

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
    std::vector<generic_control*> controls_;  // attachment order, not owned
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
// follow the parameter. It tells them code 8 when it is destroyed.
class generic_parameter : public Notifier {
public:
    generic_parameter() = default;
    ~generic_parameter() override;
};
