// Document-side modules that spread one value over several bool plugs, gather
// bool plugs into a list value, or mirror a list value into a patch parameter.
// The bool plugs beyond plug 0 are auto-duplicated: the plug list always ends
// in one unconnected spare.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/cug.h"
#include "gui_bindings/ui_module_base.h"
#include "gui_bindings/variable.h"

// "Bool Splitter": one bool to any number of bool plugs and back.
class ui_bool_splitter : public CUG {
    DECLARE_SERIAL(ui_bool_splitter)
public:
    ui_bool_splitter() = default;
    explicit ui_bool_splitter(Module_Info* type) : CUG(type) {}
    ~ui_bool_splitter() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;

    variable_addin<bool> in{this}; // 0 "In"
};

// "Bools to List": a list value shown as one bool output per list item.
class ui_bools_to_enum : public CUG {
    DECLARE_SERIAL(ui_bools_to_enum)
public:
    ui_bools_to_enum() = default;
    explicit ui_bools_to_enum(Module_Info* type) : CUG(type) {}
    ~ui_bools_to_enum() override { ForgetLentGuiMembers(*this); }
    void Serialize(CArchive& ar) override { CUG::Serialize(ar); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnControlChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;
    // Each bool plug := (its item's value == Value).
    void UpdateBools();
    // The plugs follow the list: renamed, added, surplus unwired ones removed.
    void RebuildBoolPlugs();

    control_addin<short, MetaData_enum> value{this}; // 0 "Value"
    bool busy = false;
};

// "List To Bools": bool inputs, one of which is on, gathered into a list value.
class ui_enum_to_bools : public CUG {
    DECLARE_SERIAL(ui_enum_to_bools)
public:
    ui_enum_to_bools() = default;
    explicit ui_enum_to_bools(Module_Info* type) : CUG(type) {}
    ~ui_enum_to_bools() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;
    void DeletePlug(IPlug* plug) override;
    // "Value" := the position of the first bool that is on.
    void FindActiveBool();

    variable_addin<short, MetaData_enum> value{this}; // 0 "Value"
    generic_control* activeControl = nullptr;
};

// "PatchMemListIn_B": a list value stored as the module's patch parameter,
// mirrored to a list output.
class ui_param_enum_in_B : public CUG {
    DECLARE_SERIAL(ui_param_enum_in_B)
public:
    ui_param_enum_in_B() = default;
    explicit ui_param_enum_in_B(Module_Info* type) : CUG(type) {}
    ~ui_param_enum_in_B() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnPlugNotify(IPlug* plug, IPlug* other, int32_t code) override;
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;

    variable_addin<CString, MetaData_filename> name{this}; // 0 "Name"
    variable_addin<short, MetaData_enum> value{this};      // 1 "Value"
    control_addin<short, MetaData_enum> listOut{this};     // 2 "List Out"
    bool busy = false;
};
