/*
 * Translates between an image control's 0 to 1 position and a parameter. User actions enter
 * through SetNormalised, which by mode passes on the position, sets a fixed text or steps through
 * the enum list. Value changes come back through OnValueChanged, which repositions the image once
 * a control is known.
 */
#include "controls/control_mapper.h"

#include "controls/cmybmpctrl.h"
#include "types/conversions.h"
#include "types/enum_list.h"
#include "core/generic_feature.h"

control_mapper_bmc_enum::control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode, const CString& valueText)
    : mode_(mode), valueText_(valueText) {
    SetParameter(parameter);
}

// Stops following the parameter while this object is still whole, so no value change reaches a
// destroyed mapper.
control_mapper_bmc_enum::~control_mapper_bmc_enum() { SetParameter(nullptr); }

void control_mapper_bmc_enum::SetNormalised(float x) {
    generic_parameter* parameter = GetParameter();
    if (mode_ == kContinuous) {
        // While the parameter is being set, GetNormalised returns this dragged position, so a
        // refresh during the call leaves the image at, say, 0.4 instead of jumping to the position
        // of the chosen item. The test there is >= 0 because 0 is a valid position; -1 means no
        // drag.
        pending_ = x;
        if (parameter)
            parameter->SetNormalised(x);
        pending_ = -1.0f;
        return;
    }
    if (mode_ == kSelect && !valueText_.IsEmpty()) {
        // Only a position above 0 acts, so a return to 0 does not set the value again.
        if (x > 0.0f && parameter)
            parameter->SetValueFromText(valueText_);
        return;
    }
    if (control_)
        control_->SetNormalised(x);
    if (x > 0.0f)
        Step();
}

float control_mapper_bmc_enum::GetNormalised() {
    generic_parameter* parameter = GetParameter();
    if (mode_ == kContinuous) {
        if (pending_ >= 0.0f)
            return pending_;
        if (parameter == nullptr)
            return 0.0f;
        return EnumValueToNormalized(parameter->GetEnumList().View(), StringToInt(parameter->GetValueText().View()));
    }
    if (valueText_.IsEmpty() || control_ == nullptr || parameter == nullptr)
        return 0.0f;
    return parameter->GetValueText() == valueText_ ? 1.0f : 0.0f;
}

CString control_mapper_bmc_enum::GetHint() {
    generic_parameter* parameter = GetParameter();
    return parameter ? parameter->GetHint() : CString();
}

void control_mapper_bmc_enum::OnValueChanged() {
    if (control_ == nullptr)
        return;
    if (mode_ == kContinuous) {
        control_->SetNormalised(GetNormalised());
        return;
    }
    generic_parameter* parameter = GetParameter();
    if (valueText_.IsEmpty() || parameter == nullptr)
        return;
    control_->SetNormalised(parameter->GetValueText() == valueText_ ? 1.0f : 0.0f);
}

// Writes the neighbouring item's value as text; an empty list changes nothing.
void control_mapper_bmc_enum::Step() {
    generic_parameter* parameter = GetParameter();
    if (parameter == nullptr)
        return;
    const int32_t v = StringToInt(parameter->GetValueText().View());
    const CString list = parameter->GetEnumList();
    it_enum_list items(list);
    items.First();
    if (items.IsDone())
        return;
    // Starting from the first item gives the forward wrap: with values 0, 1, 2 and present value
    // 2, the search runs off the end and 0 remains. A value not in the list also gives the first
    // item.
    int32_t result = items.CurrentItem()->value;
    if (mode_ == kNext) {
        while (!items.IsDone() && items.CurrentItem()->value != v)
            items.Next();
        if (!items.IsDone()) {
            items.Next();
            if (!items.IsDone())
                result = items.CurrentItem()->value;
        }
    } else {
        // Remembers the item before the match: from 2 the result is 1. Starting past the first
        // item means 0 is never matched, so the walk ends on the last item, 2, which is the
        // backward wrap. An unknown value ends there too.
        items.Next();
        while (!items.IsDone() && items.CurrentItem()->value != v) {
            result = items.CurrentItem()->value;
            items.Next();
        }
    }
    parameter->SetValueFromText(IntToString(result));
}
