/*
 * Maps values onto other scales, steps through list values and formats floats, with a change at
 * one plug written to another. Controls follow bound values and variables hold the module's own,
 * both lent to the plugs by index. Writing one side can notify the module again, so the float
 * scaler and the text converter raise busy around such writes to stop the echo. List stepping is a
 * scan for the neighbours of a value followed by a choice between them, shared by both increment
 * modules.
 */
#include "gui_bindings/ui_scalers.h"

#include <cmath>

#include "types/conversions.h"
#include "types/enum_list.h"
#include "core/plug_decorators.h"

IMPLEMENT_SERIAL(ui_animation_scaler_db, CUG, 1)
IMPLEMENT_SERIAL(ui_float_scaler, CUG, 1)
IMPLEMENT_SERIAL(ui_incrementor, CUG, 1)
IMPLEMENT_SERIAL(ui_incrementor2, CUG, 1)
IMPLEMENT_SERIAL(ui_text_to_float, CUG, 1)

float DbToAnimationPosition(float db) {
    const double x = db;
    double position;
    // 0 dB falls in the first piece and gives 3 * 0.1 + 0.4 = 0.7; 1.0 is reached at +3 dB. In the
    // second, -7 dB gives 0.2, and in the last, -20 dB gives 0.
    if (x >= -3.0)
        position = (x + 3.0) * static_cast<double>(0.1f) + static_cast<double>(0.4f);
    else if (x >= static_cast<double>(-8.75f))
        position = (x + 7.0) * static_cast<double>(0.05f) + static_cast<double>(0.2f);
    else
        position = (x + 20.0) * static_cast<double>(0.01f);
    // NaN fails both comparisons above and arrives through the last piece. It would fail the range
    // tests as well, hence the explicit check.
    if (std::isnan(position) || position < 0.0)
        position = 0.0;
    if (position > 1.0)
        position = 1.0;
    return static_cast<float>(position);
}

// One pass finds both neighbours. For items 0,1,2 and v = 1, previous stops at 0 once v is found,
// and next moves from 1 to 2 at the following item. At either end the missing neighbour is v
// itself. If v is not in the list, next stays the first value and previous ends as the last, so v
// = 7 steps up to 0 or down to 2.
EnumStep FindEnumStep(const std::u16string& list, int32_t v) {
    EnumStep step;
    it_enum_list it{std::u16string_view(list)};
    it.First();
    if (it.IsDone())
        return step;
    step.empty = false;
    step.first = it.CurrentItem()->value;
    step.last = step.previous = step.next = step.first;
    bool found = false;
    for (; !it.IsDone(); it.Next()) {
        const int32_t b = it.CurrentItem()->value;
        step.last = b;
        if (b == v) {
            found = true;
            step.next = v;
        } else if (found && step.next == v) {
            step.next = b;
        }
        if (!found)
            step.previous = b;
    }
    return step;
}

int32_t StepEnumValue(const EnumStep& step, int32_t v, bool up, bool wrap) {
    // Without wrap the last item stays put, because its next is itself; with wrap it goes to the
    // first. Down mirrors this at the first item.
    if (up)
        return (v == step.last && wrap) ? step.first : step.next;
    return (v == step.first && wrap) ? step.last : step.previous;
}

// ---- ui_animation_scaler_db -------------------------------------------------------

void ui_animation_scaler_db::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    if (index == 0)
        decorator->SetGuiVariable(&animationPosition);
    else if (index == 1)
        decorator->SetGuiControl(&db);
}

// The mapping runs one way: a change of animationPosition is not turned back into dB.
void ui_animation_scaler_db::OnControlChanged(generic_control* control) {
    if (control == &db)
        animationPosition.SetAndNotifyAll(DbToAnimationPosition(db.GetValue()));
}

// ---- ui_float_scaler --------------------------------------------------------------

void ui_float_scaler::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiVariable(&valueOut); break;
    case 1: decorator->SetGuiVariable(&multiplyBy); break;
    case 2: decorator->SetGuiVariable(&add); break;
    case 3: decorator->SetGuiControl(&valueIn); break;
    default: break;
    }
}

void ui_float_scaler::Init(bool loading) {
    CUG::Init(loading);
    // Only a module that is not being loaded gets this default, so loading does not overwrite the
    // multiplier. With Add at 0, a Value In of 5 then gives 50.
    if (!loading)
        multiplyBy.SetAndNotifyAll(0.1f);
}

void ui_float_scaler::OnControlChanged(generic_control* control) {
    // A zero multiplier cannot be divided by, so valueOut keeps its last value.
    if (control != &valueIn || busy || multiplyBy.Get() == 0.0f)
        return;
    busy = true;
    valueOut.SetAndNotifyAll(static_cast<float>((valueIn.GetValue() - add.Get()) / multiplyBy.Get()));
    busy = false;
}

void ui_float_scaler::OnVariableChanged(generic_feature* variable) {
    CUG::OnFeatureChanged(variable);
    // Changing Multiply by or Add recomputes nothing by itself; the new numbers apply from the
    // next change of either value.
    if (variable != &valueOut || busy)
        return;
    busy = true;
    valueIn.SetValue(static_cast<float>(valueOut.Get() * multiplyBy.Get() + add.Get()));
    busy = false;
}

// ---- ui_incrementor / ui_incrementor2 ---------------------------------------------

namespace {

void StepListValue(control_std<short, MetaData_enum>& value, bool up, bool wrap) {
    const EnumStep step = FindEnumStep(value.GetVariable()->GetMetaData().GetEnumList(), value.GetValue());
    if (step.empty)
        return;
    value.SetValue(static_cast<short>(StepEnumValue(step, value.GetValue(), up, wrap)));
}

} // namespace

void ui_incrementor::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiControl(&value); break;
    case 1: decorator->SetGuiControl(&increment); break;
    case 2: decorator->SetGuiControl(&decrement); break;
    case 3: decorator->SetGuiVariable(&wrap); break;
    default: break;
    }
}

void ui_incrementor::Step(bool up) { StepListValue(value, up, wrap.Get()); }

void ui_incrementor::OnControlChanged(generic_control* control) {
    // The step happens when the button value turns false, so one press and release moves the list
    // once.
    if (control == &increment && !increment.GetValue())
        Step(true);
    else if (control == &decrement && !decrement.GetValue())
        Step(false);
}

void ui_incrementor2::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiControl(&value); break;
    case 1: decorator->SetGuiVariable(&increment); break;
    case 2: decorator->SetGuiVariable(&decrement); break;
    case 3: decorator->SetGuiVariable(&wrap); break;
    default: break;
    }
}

void ui_incrementor2::Step(bool up) { StepListValue(value, up, wrap.Get()); }

void ui_incrementor2::OnVariableChanged(generic_feature* variable) {
    if (variable == &increment && !increment.Get())
        Step(true);
    else if (variable == &decrement && !decrement.Get())
        Step(false);
    CUG::OnFeatureChanged(variable);
}

// ---- ui_text_to_float -------------------------------------------------------------

ui_text_to_float::ui_text_to_float() { decimalPlaces.SetEnumList(u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10"); }

// Neither constructor calls the other, so each has to fill the list of decimal places.
ui_text_to_float::ui_text_to_float(Module_Info* type) : CUG(type) {
    decimalPlaces.SetEnumList(u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10");
}

void ui_text_to_float::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiControl(&value); break;
    case 1: decorator->SetGuiVariable(&text); break;
    case 2: decorator->SetGuiVariable(&decimalPlaces); break;
    default: break;
    }
}

void ui_text_to_float::OnControlChanged(generic_control* control) {
    if (control != &value)
        return;
    // While busy is set, the formatted text is not parsed back, which would replace the value by
    // its rounded form.
    busy = true;
    text.Set(FormatFloat(value.GetValue(), decimalPlaces.Get()), nullptr);
    busy = false;
}

// Edited text is parsed into the value, while a new number of decimals reuses the control handler
// to format the current value again.
void ui_text_to_float::OnVariableChanged(generic_feature* variable) {
    if (variable == &text && !busy)
        value.SetValue(static_cast<float>(StringToDouble(text.Get().View())));
    else if (variable == &decimalPlaces)
        OnControlChanged(&value);
    CUG::OnFeatureChanged(variable);
}
