// The typed half of the value-binding framework: a variable holds one value of
// type T with a metadata record M and tells the controls attached to it of
// changes; a control is bound to exactly one variable of its own T and M (or to
// the null variable of that pair while unbound).
//
// Two rules cut the echo between parties bound to one value: a value equal to
// the stored one is not stored and tells nobody, and the control that caused a
// change (the originator) is not told of it.
//
// GUI thread only: nothing here is locked or atomic. Writers and readers of a
// variable are the controls and owners on the GUI thread.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "core/generic_feature.h"
#include "core/has_features.h"
#include "core/metadata.h"
#include "types/mp_blob.h"
#include "parameters/metadata_ranged.h"
#include "platform/classlib/cstring.h"

// The PinDatatype code of a value type: text 1, bool 4, float 6, int 8,
// blob 10, double 3, short 0 (enum). Named apart from the engine's
// DatatypeCode, which has no short.
template <typename T>
constexpr int32_t BindingDatatype() {
    if constexpr (std::is_same_v<T, bool>)
        return 4;
    else if constexpr (std::is_same_v<T, int>)
        return 8;
    else if constexpr (std::is_same_v<T, short>)
        return 0;
    else if constexpr (std::is_same_v<T, float>)
        return 6;
    else if constexpr (std::is_same_v<T, double>)
        return 3;
    else if constexpr (std::is_same_v<T, CString>)
        return 1;
    else
        return 10;
}

// Equality as Set uses it: floating comparison (a NaN never equals anything),
// exact text, the blob's bytes.
template <typename T>
inline bool BindingValuesEqual(const T& a, const T& b) {
    return a == b;
}

// The abstract typed variable a control<T,M> binds to. Every typed operation is
// pure here: variables, add-ins, null variables, default variables, output GUI
// pins and the in-GUI adapters all derive from it.
template <typename T, typename M>
class variable_base : public generic_variable {
public:
    using value_type = T;
    using metadata_type = M;

    // originator: the control that causes the change, or null.
    virtual void Set(const T& value, generic_control* originator) = 0;
    // Tells every attached control; skips OnChanged.
    virtual void SetAndNotifyAll(const T& value) = 0;
    // Stores without telling anyone.
    virtual void SetSilently(const T& value) = 0;
    virtual T Get() const = 0;
    virtual M& GetMetaData() = 0;
};

// The metadata part of a variable with a metadata-changed hook: the enum and
// file-name kinds have their own; the others get one here.
template <typename M, bool hasHook = std::is_same_v<M, MetaData_enum> || std::is_same_v<M, MetaData_filename>>
class MetaDataWithHook : public M {
public:
    virtual void OnMetaDataChanged() {}
};
template <typename M>
class MetaDataWithHook<M, true> : public M {};

template <typename T, typename M = MetaData_none>
class variable : public variable_base<T, M>, public MetaDataWithHook<M> {
public:
    variable() : value_() {}
    explicit variable(const T& initial) : value_(initial) {}

    // Hook run after Set stored a change, before the controls are told.
    void OnChanged() override {}
    // Equal value: nothing. Else store, OnChanged, tell every control but the
    // originator.
    void Set(const T& value, generic_control* originator) override {
        if (BindingValuesEqual(value_, value))
            return;
        value_ = value;
        this->OnChanged();
        this->NotifyOthers(originator);
    }
    // As Set without OnChanged and with every control told.
    void SetAndNotifyAll(const T& value) override {
        if (BindingValuesEqual(value_, value))
            return;
        value_ = value;
        this->NotifyOthers(nullptr);
    }
    void SetSilently(const T& value) override { value_ = value; }
    T Get() const override { return value_; }
    M& GetMetaData() override { return *this; }
    // Every metadata change refreshes the controls (the enum and file-name
    // kinds call this when their text changes; writers of a range call it).
    void OnMetaDataChanged() override { this->RefreshControls(); }

    // Direct access for owners that hold the value (no notification).
    const T& Value() const { return value_; }

protected:
    T value_;
};

// A variable that tells its owner (the object that contains it) of every change
// stored by Set, after storing and before the controls are told.
template <typename T, typename M = MetaData_none>
class variable_addin : public variable<T, M> {
public:
    explicit variable_addin(has_features* owner) : owner_(owner) {}
    variable_addin(has_features* owner, const T& initial) : variable<T, M>(initial), owner_(owner) {}
    void OnChanged() override {
        if (owner_)
            owner_->OnVariableChanged(this);
    }
    has_features* GetOwner() const { return owner_; }

private:
    has_features* owner_;
};

// The null variable of a type: never lists a control, never changes through
// Set or SetAndNotifyAll, always reads the type's default.
template <typename T, typename M = MetaData_none>
class variable_dummy : public variable<T, M> {
public:
    void OnChanged() override {}
    void Set(const T&, generic_control*) override {}
    void SetAndNotifyAll(const T&) override {}
    // A control is never listed here (AttachTo binds to it without listing).
    void RemoveControl(generic_control*) override {}
};

// The null variable of T and M: one per pair, made on first use and never
// destroyed, so controls that outlive static destruction still find it.
template <typename T, typename M = MetaData_none>
variable_dummy<T, M>& NullVariable() {
    alignas(variable_dummy<T, M>) static unsigned char storage[sizeof(variable_dummy<T, M>)];
    static variable_dummy<T, M>* instance = new (storage) variable_dummy<T, M>();
    return *instance;
}

// The heap variable that holds the default of an unconnected input GUI pin; it
// deletes itself when its last control detaches.
template <typename T>
class gui_default_variable : public variable<T, MetaData_none> {
public:
    explicit gui_default_variable(const T& initial) : variable<T, MetaData_none>(initial) {}
    void RemoveControl(generic_control* control) override {
        variable<T, MetaData_none>::RemoveControl(control);
        if (!this->HasControls())
            delete this;
    }

private:
    ~gui_default_variable() override = default;
};

// A control bound to one variable<T,M> (exactly that T and M), or to the null
// variable of its pair while unbound.
template <typename T, typename M = MetaData_none>
class control_std : public generic_control {
public:
    control_std() : variable_(&NullVariable<T, M>()) {}
    control_std(const control_std&) = delete;
    control_std& operator=(const control_std&) = delete;
    // Leaves the bound variable.
    ~control_std() override { variable_->RemoveControl(this); }

    // A variable_base<T,M> of exactly this pair: bind, get listed, be told
    // metadata then value; true. Anything else: the null variable, false, the
    // feature untouched. Does not leave a previous variable (the caller does).
    bool AttachTo(generic_feature* feature) override {
        auto* typed = dynamic_cast<variable_base<T, M>*>(feature);
        if (typed == nullptr || typed == &NullVariable<T, M>()) {
            variable_ = &NullVariable<T, M>();
            return false;
        }
        variable_ = typed;
        typed->AddControl(this);
        OnMetaDataChanged();
        OnValueChanged();
        return true;
    }
    // Back to the null variable.
    void OnDetached() override { variable_ = &NullVariable<T, M>(); }
    generic_feature* GetFeature() override { return variable_; }
    bool IsBound() override { return variable_ != &NullVariable<T, M>(); }

    // The bound variable's value (the default when unbound).
    T GetValue() const { return variable_->Get(); }
    // Set on the bound variable with this control as originator; nothing when
    // unbound.
    void SetValue(const T& value) { variable_->Set(value, this); }
    variable_base<T, M>* GetVariable() const { return variable_; }

private:
    variable_base<T, M>* variable_;
};

// A control that tells its owner of value and metadata changes.
template <typename T, typename M = MetaData_none>
class control_addin : public control_std<T, M> {
public:
    explicit control_addin(has_features* owner) : owner_(owner) {}
    void OnValueChanged() override {
        if (owner_)
            owner_->OnControlChanged(this);
    }
    void OnMetaDataChanged() override {
        if (owner_)
            owner_->OnControlMetaDataChanged(this);
    }
    has_features* GetOwner() const { return owner_; }

private:
    has_features* owner_;
};

// The kinds a document plug of a PinDatatype binds with (enum, text, bool,
// float, int); other datatypes have none.
using EnumVariable = variable<short, MetaData_enum>;
using TextVariable = variable<CString, MetaData_filename>;
using BoolVariable = variable<bool, MetaData_none>;
using FloatVariable = variable<float, MetaData_ranged<float>>;
using IntVariable = variable<int, MetaData_none>;

// Named features: the control or variable of the first feature whose name
// equals the text exactly (GetFeatureInfo from index 0 until false); null when
// none has it.
generic_control* FindFeatureControl(has_features& object, const CString& name);
generic_feature* FindFeatureVariable(has_features& object, const CString& name);

extern template class variable<bool, MetaData_none>;
extern template class variable<int, MetaData_none>;
extern template class variable<short, MetaData_none>;
extern template class variable<short, MetaData_enum>;
extern template class variable<float, MetaData_none>;
extern template class variable<float, MetaData_ranged<float>>;
extern template class variable<double, MetaData_none>;
extern template class variable<CString, MetaData_none>;
extern template class variable<CString, MetaData_filename>;
extern template class variable<MpBlob, MetaData_none>;
