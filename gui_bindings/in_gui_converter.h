// Adapters between the two generations of GUI plugs on a panel: plain GUI pins
// (metadata kind none) and the feature plugs of modules with named features
// (enum: short with an enum list, text: a file-name text, float: a ranged
// float, bool and int: none). A control binds only to a variable of exactly its
// own kinds, so the panel wiring puts an adapter between the two sides:
// - in_gui_converter<T,M>: a GUI input pin fed by a feature plug binds to the
//   converter's plain variable; the converter's destination control binds to
//   the feature plug's variable of kind M;
// - in_gui_splitter<T,M>: a feature input fed by GUI output pins binds its
//   control to the splitter's variable of kind M; the splitter binds one plain
//   control to each output pin's variable.
// Values pass unchanged both ways, metadata never; an adapter deletes itself
// when the last control bound to its own variable goes.
//
// [gui]
#pragma once

#include <memory>
#include <vector>

#include "gui_bindings/variable.h"

class in_gui_converter_base {
public:
    virtual generic_control* GetDestinationControl() = 0;

protected:
    ~in_gui_converter_base() = default;
};

class in_gui_splitter_base {
public:
    // A new plain control of the splitter, listed and attached to the feature;
    // the attach's result (a feature of another kind stays out of play).
    virtual bool AddDestination(generic_feature* feature) = 0;

protected:
    ~in_gui_splitter_base() = default;
};

template <typename T, typename M = MetaData_none>
class in_gui_converter final : public variable_addin<T, MetaData_none>,
                               public has_features,
                               public in_gui_converter_base {
public:
    in_gui_converter() : variable_addin<T, MetaData_none>(this), destination_(this) {}

    generic_control* GetDestinationControl() override { return &destination_; }
    // The converter's variable changed through Set (from the GUI pin): the
    // destination variable takes it, the destination control as originator.
    void OnVariableChanged(generic_feature* variable) override;
    // The destination variable changed (or was just bound): the converter's
    // variable takes it with that control as originator.
    void OnControlChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control*) override {}
    // The last control gone: the converter deletes itself.
    void RemoveControl(generic_control* control) override;

    control_addin<T, M>& Destination() { return destination_; }

private:
    ~in_gui_converter() override = default;
    control_addin<T, M> destination_;
};

template <typename T, typename M = MetaData_none>
class in_gui_splitter final : public variable_addin<T, M>, public has_features, public in_gui_splitter_base {
public:
    in_gui_splitter() : variable_addin<T, M>(this) {}

    bool AddDestination(generic_feature* feature) override;
    // The splitter's variable changed through Set: every destination, first to
    // last, takes it with its own control as originator.
    void OnVariableChanged(generic_feature* variable) override;
    // One destination changed: the splitter's variable takes it.
    void OnControlChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control*) override {}
    // The last control gone: the splitter deletes itself (and its controls).
    void RemoveControl(generic_control* control) override;

    const std::vector<std::unique_ptr<control_addin<T, MetaData_none>>>& Destinations() const { return destinations_; }

private:
    // The destination controls go first to last, each leaving its variable.
    ~in_gui_splitter() override {
        for (auto& destination : destinations_)
            destination.reset();
    }
    std::vector<std::unique_ptr<control_addin<T, MetaData_none>>> destinations_;
};

// A new adapter for the PinDatatype of the feature plug (0 enum, 1 text,
// 4 bool, 6 float, 8 int); null for other datatypes. The variable part is what
// a control binds to.
generic_feature* CreateInGuiConverter(int32_t datatype);
generic_feature* CreateInGuiSplitter(int32_t datatype);
in_gui_converter_base* AsInGuiConverter(generic_feature* feature);
in_gui_splitter_base* AsInGuiSplitter(generic_feature* feature);

// ---- template bodies --------------------------------------------------------------

template <typename T, typename M>
void in_gui_converter<T, M>::OnVariableChanged(generic_feature* variable) {
    if (variable != this)
        return;
    destination_.GetVariable()->Set(this->Value(), &destination_);
}

template <typename T, typename M>
void in_gui_converter<T, M>::OnControlChanged(generic_control* control) {
    if (control != &destination_)
        return;
    this->Set(destination_.GetValue(), control);
}

template <typename T, typename M>
void in_gui_converter<T, M>::RemoveControl(generic_control* control) {
    variable_addin<T, MetaData_none>::RemoveControl(control);
    if (!this->HasControls())
        delete this;
}

template <typename T, typename M>
bool in_gui_splitter<T, M>::AddDestination(generic_feature* feature) {
    destinations_.push_back(std::make_unique<control_addin<T, MetaData_none>>(this));
    return destinations_.back()->AttachTo(feature);
}

template <typename T, typename M>
void in_gui_splitter<T, M>::OnVariableChanged(generic_feature* variable) {
    if (variable != this)
        return;
    const T value = this->Value();
    // By index: a destination added while told is told too.
    for (std::size_t i = 0; i < destinations_.size(); ++i) {
        control_addin<T, MetaData_none>* control = destinations_[i].get();
        control->GetVariable()->Set(value, control);
    }
}

template <typename T, typename M>
void in_gui_splitter<T, M>::OnControlChanged(generic_control* control) {
    for (const auto& destination : destinations_) {
        if (destination.get() == control) {
            this->Set(destination->GetValue(), control);
            return;
        }
    }
}

template <typename T, typename M>
void in_gui_splitter<T, M>::RemoveControl(generic_control* control) {
    variable_addin<T, M>::RemoveControl(control);
    if (!this->HasControls())
        delete this;
}
