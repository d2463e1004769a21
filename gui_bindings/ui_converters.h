// Converters between two representations of a value: four GUI objects that the
// hosted plug-in's panel builder places beside parameter widgets, and two
// document-side modules that projects wire between list plugs and int or text
// plugs.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/cug.h"
#include "gui_bindings/ui_module_base.h"
#include "gui_bindings/variable.h"

// The controller name list of MIDI assignments (an enum list, values -1..127).
extern const char16_t kControllerNameList[];

// The display text of a controller id (type in the signed top byte, number in
// the low 16 bits).
CString ControllerIdText(int32_t controllerId);

// Pin 0: controller id in; the text goes to its unregistered output member.
class ui_conv_automation_text : public GuiObjectNonVisibleBase {
public:
    ui_conv_automation_text();
    void OnIdChanged();

    GuiPinIn<int> id;
    GuiPinOut<CString> text; // not registered: the creator binds it as a member
};

// Pin 0 bool side, pin 1 int side.
class ui_conv_bool_int : public GuiObjectNonVisibleBase {
public:
    ui_conv_bool_int();
    void OnBoolChanged();
    void OnIntChanged();

    GuiPinIn<bool> boolSide;
    GuiPinOut<int> intSide;
};

// Pin 0 value, pin 1 text, pin 2 decimal places.
class ui_conv_float_text : public GuiObjectNonVisibleBase {
public:
    ui_conv_float_text();
    void OnValueChanged();
    void OnTextChanged();

    GuiPinIn<float> value;
    GuiPinOut<CString> text;
    GuiPinIn<int> decimals;
    // What the last formatted text reads back as.
    float lastValue = 0.0f;
};

// Pin 0 value, pin 1 text.
class ui_conv_int_text : public GuiObjectNonVisibleBase {
public:
    ui_conv_int_text();
    void OnValueChanged();
    void OnTextChanged();

    GuiPinIn<int> value;
    GuiPinOut<CString> text;
};

// "Sdk2 Enum To IntText": a list value shown as its int and its item list.
class ui_conv_enum_int_text : public CUG {
    DECLARE_SERIAL(ui_conv_enum_int_text)
public:
    ui_conv_enum_int_text() = default;
    explicit ui_conv_enum_int_text(Module_Info* type) : CUG(type) {}
    ~ui_conv_enum_int_text() override { ForgetLentGuiMembers(*this); }

    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnControlChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;

    control_addin<short, MetaData_enum> valueList{this};       // 0 "Value (List)"
    variable_addin<int> choice{this};                          // 1 "Choice"
    variable_addin<CString, MetaData_filename> itemList{this}; // 2 "Item List"
};

// "Sdk2 IntText to Enum": an int and an item list gathered into a list value.
class ui_conv_int_text_enum : public CUG {
    DECLARE_SERIAL(ui_conv_int_text_enum)
public:
    ui_conv_int_text_enum() = default;
    explicit ui_conv_int_text_enum(Module_Info* type) : CUG(type) {}
    ~ui_conv_int_text_enum() override { ForgetLentGuiMembers(*this); }

    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void Init(bool loading) override;
    void OnControlChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* variable) override;

    control_addin<int> choice{this};                          // 0 "Choice"
    control_addin<CString, MetaData_filename> itemList{this}; // 1 "Item List"
    variable_addin<short, MetaData_enum> valueList{this};     // 2 "Value (List)"
};
