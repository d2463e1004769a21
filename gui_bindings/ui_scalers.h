// Document-side modules that map a value onto another scale, step through a
// list, or turn a number into text and back.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/cug.h"
#include "gui_bindings/ui_module_base.h"
#include "gui_bindings/variable.h"

using RangedFloatVariable = variable_addin<float, MetaData_ranged<float>>;
using RangedFloatControl = control_addin<float, MetaData_ranged<float>>;

// A level in dB as an animation position 0..1 (meter images): three straight
// pieces meeting at -3 dB (0.4) and -8.75 dB (0.1125), clamped; NaN gives 0.
float DbToAnimationPosition(float db);

// The values after and before v in an enum list (Increment/Decrement steps).
struct EnumStep {
    bool empty = true;
    int32_t first = 0;
    int32_t last = 0;
    int32_t previous = 0;
    int32_t next = 0;
};
EnumStep FindEnumStep(const std::u16string& list, int32_t v);
// The value a released Increment (up) or Decrement gives from v.
int32_t StepEnumValue(const EnumStep& step, int32_t v, bool up, bool wrap);

// "UiAnimationScaleDb".
class ui_animation_scaler_db : public CUG {
    DECLARE_SERIAL(ui_animation_scaler_db)
public:
    ui_animation_scaler_db() = default;
    explicit ui_animation_scaler_db(Module_Info* type) : CUG(type) {}
    ~ui_animation_scaler_db() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void OnControlChanged(generic_control* control) override;

    RangedFloatVariable animationPosition{this}; // 0 "Animation Position"
    RangedFloatControl db{this};                 // 1 "Db"
};

// "UiFloatScaler": Value Out = (Value In - Add) / Multiply by, and back.
class ui_float_scaler : public CUG {
    DECLARE_SERIAL(ui_float_scaler)
public:
    ui_float_scaler() = default;
    explicit ui_float_scaler(Module_Info* type) : CUG(type) {}
    ~ui_float_scaler() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;

    RangedFloatVariable valueOut{this};   // 0 "Value Out"
    RangedFloatVariable multiplyBy{this}; // 1 "Multiply by"
    RangedFloatVariable add{this};        // 2 "Add"
    RangedFloatControl valueIn{this};     // 3 "Value In"
    bool busy = false;
};

// "Increment": next or previous list item when a button input is released.
class ui_incrementor : public CUG {
    DECLARE_SERIAL(ui_incrementor)
public:
    ui_incrementor() = default;
    explicit ui_incrementor(Module_Info* type) : CUG(type) {}
    ~ui_incrementor() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void OnControlChanged(generic_control* control) override;
    // One step of the bound list value (up: Increment).
    void Step(bool up);

    control_addin<short, MetaData_enum> value{this}; // 0 "Value"
    control_addin<bool> increment{this};             // 1 "Increment"
    control_addin<bool> decrement{this};             // 2 "Decrement"
    variable<bool> wrap;                             // 3 "Wrap"
};

// "Increment2": the same on button values the module owns.
class ui_incrementor2 : public CUG {
    DECLARE_SERIAL(ui_incrementor2)
public:
    ui_incrementor2() = default;
    explicit ui_incrementor2(Module_Info* type) : CUG(type) {}
    ~ui_incrementor2() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void OnVariableChanged(generic_feature* variable) override;
    void Step(bool up);

    control_addin<short, MetaData_enum> value{this}; // 0 "Value"
    variable_addin<bool> increment{this};            // 1 "Increment"
    variable_addin<bool> decrement{this};            // 2 "Decrement"
    variable<bool> wrap;                             // 3 "Wrap"
};

// "Text To Float": a float as text with a chosen number of decimals, both ways.
class ui_text_to_float : public CUG {
    DECLARE_SERIAL(ui_text_to_float)
public:
    ui_text_to_float();
    explicit ui_text_to_float(Module_Info* type);
    ~ui_text_to_float() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;

    RangedFloatControl value{this};                               // 0 "Value"
    variable_addin<CString, MetaData_filename> text{this};        // 1 "Text"
    variable_addin<short, MetaData_enum> decimalPlaces{this, -1}; // 2 "Decimal Places"
    bool busy = false;
};
