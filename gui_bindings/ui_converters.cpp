/*
 * Turns a value into another representation and, except for the controller id text, carries edits
 * back the other way. The GUI objects register pins whose update handlers compute the opposite
 * pin, while the two CUG modules react to control and variable notifications. In those modules a
 * control member follows a value bound from outside and a variable member is the module's own
 * value; GetGuiVariable lends both to the plugs by index. What is lent must be released through
 * ForgetLentGuiMembers in the destructor, before the members go.
 */
#include "gui_bindings/ui_converters.h"

#include "types/conversions.h"
#include "types/enum_list.h"
#include "core/plug_decorators.h"

IMPLEMENT_SERIAL(ui_conv_enum_int_text, CUG, 1)
IMPLEMENT_SERIAL(ui_conv_int_text_enum, CUG, 1)

const char16_t kControllerNameList[] =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,6 - Data Entry "
    u"Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,12 - Effect 1 Control,13 - Effect 2 Control,14,15,"
    u"16 - General Purpose Slider,17 - General Purpose Slider,18 - General Purpose Slider,19 - General Purpose "
    u"Slider,20,21,22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - LSB,36 - Foot "
    u"LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,40 - Balance LSB,41,42 - Pan "
    u"LSB=42,43 - Expression LSB,44 - Effect 1 LSB,45 - Effect 2 LSB,46,47,48 - General Purpose LSB=48,49 - "
    u"General Purpose LSB,50 - General Purpose LSB,51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,"
    u"64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,69 - Hold 2 Pedal,70 - Sound "
    u"Variation,71 - Sound Timbre,72 - Release Time,73 - Attack Time,74 - Sound Brightness,75 - Sound Control,76 "
    u"- Sound Control,77 - Sound Control,78 - Sound Control,79 - Sound Control,80 - General Purpose button,81 - "
    u"General Purpose button,82 - General Purpose button,83 - General Purpose button,84,85,86,87,88,89,90,91 - "
    u"Effects Level,92 - Tremelo Level,93 - Chorus Level,94 - Celeste level,95 - phaser level,96 - Data button "
    u"Increment,97 - data button decrement,98,98/99 - NRPN,100,100/101 - RPN,102=102,103,104,105,106,107,108,"
    u"109,110,111,112,113,114,115,116,117,118,119,120 - All sound off,121 - All controllers off,122 - local "
    u"keybord on/off,123 - All notes off,124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

CString ControllerIdText(int32_t controllerId) {
    const int32_t type = controllerId >> 24;
    const int32_t number = controllerId & 0xFFFF;
    CString text;
    switch (type) {
    case -2: return CString(u"<waiting...>");
    case -1: return CString(u"<none>");
    case 2: return EnumTextFromValue(kControllerNameList, number);
    case 3: text.Format(u"RPN %d", number); return text;
    case 4: text.Format(u"NRPN %d", number); return text;
    case 5: return CString(u"SYSEX");
    case 6: return CString(u"Bender");
    case 7: return CString(u"Channel Pressure");
    case 19: return CString(u"Pitch");
    case 20: return CString(u"Key Gate (On/Off)");
    case 21: return CString(u"Velocity-KeyOn");
    case 22: return CString(u"Velocity-KeyOff");
    case 23: return CString(u"Poly Aftertouch");
    case 24: return CString(u"Key Trigger");
    case 25: return CString(u"Poly Voice Active");
    case 27: return CString(u"Poly Virtual VoiceId");
    default: text.Format(u"ERROR: CT%d", type); return text;
    }
}

// ---- GUI-object converters --------------------------------------------------------

ui_conv_automation_text::ui_conv_automation_text() { RegisterPin(this, id, 0, &ui_conv_automation_text::OnIdChanged); }

void ui_conv_automation_text::OnIdChanged() { text.SetAndNotifyAll(ControllerIdText(id.GetValue())); }

ui_conv_bool_int::ui_conv_bool_int() {
    RegisterPin(this, boolSide, 0, &ui_conv_bool_int::OnBoolChanged);
    RegisterPin(this, intSide, 1, &ui_conv_bool_int::OnIntChanged);
}

void ui_conv_bool_int::OnBoolChanged() { intSide.SetAndNotifyAll(boolSide.GetValue() ? 1 : 0); }

// Any nonzero int counts as true, 5 and -1 alike, whereas the way back yields only 1 or 0.
void ui_conv_bool_int::OnIntChanged() { boolSide.SetValue(intSide.Get() != 0); }

ui_conv_float_text::ui_conv_float_text() {
    RegisterPin(this, value, 0, &ui_conv_float_text::OnValueChanged);
    RegisterPin(this, text, 1, &ui_conv_float_text::OnTextChanged);
    // A new number of decimals runs the value handler, which formats the unchanged value again.
    RegisterPin(this, decimals, 2, &ui_conv_float_text::OnValueChanged);
}

// The text is formatted and then read back, so lastValue holds the rounded number on show rather
// than the value itself. If 0.126 is shown as 0.13, lastValue becomes 0.13.
void ui_conv_float_text::OnValueChanged() {
    text.SetAndNotifyAll(FormatFloat(value.GetValue(), decimals.GetValue()));
    lastValue = static_cast<float>(StringToDouble(text.Get().View()));
}

void ui_conv_float_text::OnTextChanged() {
    const float typed = static_cast<float>(StringToDouble(text.Get().View()));
    // Text that still reads as the shown number is no edit: with 0.126 shown as 0.13, typing 0.130
    // stops here and the value keeps its hidden digits.
    if (typed == lastValue)
        return;
    // The value pin caused this change, so it is not told of it: the text
    // it now stands for is recorded here, else typing back the previous
    // value's text would be taken for a reformat and dropped.
    lastValue = typed;
    value.SetValue(typed);
}

ui_conv_int_text::ui_conv_int_text() {
    RegisterPin(this, value, 0, &ui_conv_int_text::OnValueChanged);
    RegisterPin(this, text, 1, &ui_conv_int_text::OnTextChanged);
}

void ui_conv_int_text::OnValueChanged() {
    CString formatted;
    formatted.Format(u"%d", value.GetValue());
    text.SetAndNotifyAll(formatted);
}

// An int loses no digits as decimal text, so unlike the float converter this one has no remembered
// number to compare with.
void ui_conv_int_text::OnTextChanged() { value.SetValue(StringToInt(text.Get().View(), 10)); }

// ---- ui_conv_enum_int_text --------------------------------------------------------

void ui_conv_enum_int_text::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    // The index is the plug number, so the cases must match the order of the module's plugs; any
    // other index leaves the decorator untouched.
    switch (index) {
    case 0: decorator->SetGuiControl(&valueList); break;
    case 1: decorator->SetGuiVariable(&choice); break;
    case 2: decorator->SetGuiVariable(&itemList); break;
    default: break;
    }
}

void ui_conv_enum_int_text::Init(bool loading) {
    CUG::Init(loading);
    // A loaded module fills both outputs at once; otherwise they would wait for the first
    // notification from the list value.
    if (loading) {
        OnControlChanged(&valueList);
        OnControlMetaDataChanged(&valueList);
    }
}

void ui_conv_enum_int_text::OnControlChanged(generic_control* control) {
    if (control == &valueList)
        choice.SetAndNotifyAll(static_cast<int>(valueList.GetValue()));
}

// The items come from the metadata of the variable bound to the control, so a new list is passed
// on here without touching the choice.
void ui_conv_enum_int_text::OnControlMetaDataChanged(generic_control* control) {
    if (control == &valueList)
        itemList.SetAndNotifyAll(CString(valueList.GetVariable()->GetMetaData().GetEnumList()));
}

// Only the choice travels back to the list value, narrowed to short. An edit of the item list text
// goes to the base class and does not alter the bound list.
void ui_conv_enum_int_text::OnVariableChanged(generic_feature* variable) {
    if (variable == &choice)
        valueList.SetValue(static_cast<short>(choice.Get()));
    else
        CUG::OnFeatureChanged(variable);
}

// ---- ui_conv_int_text_enum --------------------------------------------------------

void ui_conv_int_text_enum::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiControl(&choice); break;
    case 1: decorator->SetGuiControl(&itemList); break;
    case 2: decorator->SetGuiVariable(&valueList); break;
    default: break;
    }
}

void ui_conv_int_text_enum::Init(bool loading) {
    CUG::Init(loading);
    if (loading) {
        OnControlChanged(&choice);
        OnControlChanged(&itemList);
    }
}

// Each input updates its own half of valueList: choice sets the number, itemList replaces the
// items. The number is not compared with the items here.
void ui_conv_int_text_enum::OnControlChanged(generic_control* control) {
    if (control == &choice)
        valueList.SetAndNotifyAll(static_cast<short>(choice.GetValue()));
    else if (control == &itemList)
        valueList.SetEnumList(itemList.GetValue());
}

// The way back carries the number only; this module never writes itemList.
void ui_conv_int_text_enum::OnVariableChanged(generic_feature* variable) {
    if (variable == &valueList)
        choice.SetValue(static_cast<int>(valueList.Get()));
    else
        CUG::OnFeatureChanged(variable);
}
