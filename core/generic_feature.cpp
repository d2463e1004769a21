/*
 * Carries value changes between features, controls and parameter observers. A feature calls its
 * controls directly from its list, while a parameter reports through its Notifier base with a
 * code. The normalised and display operations are built on the virtual datatype, value text and
 * enum list, so an implementer supplies those and inherits the conversions.
 */
#include "core/generic_feature.h"

#include <algorithm>
#include <cmath>

#include "types/conversions.h"
#include "types/enum_list.h"

generic_feature::~generic_feature() {
    // The entry is erased before the callback, and the loop starts again from the front, so a
    // control may call RemoveControl from OnDetached without upsetting it.
    while (!controls_.empty()) {
        generic_control* control = controls_.front();
        controls_.erase(controls_.begin());
        control->OnDetached();
    }
}

void generic_feature::RemoveControl(generic_control* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void generic_variable::NotifyOthers(generic_control* originator) {
    const std::vector<generic_control*>& list = Controls();
    // Indexing with the size read afresh on each pass stays in bounds if a callback alters the
    // list, where an iterator could be left dangling.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] != originator)
            list[i]->OnValueChanged();
}

bool generic_variable::RefreshControls() {
    const std::vector<generic_control*>& list = Controls();
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]->OnMetaDataChanged();
        list[i]->OnValueChanged();
    }
    return HasControls();
}

bool generic_control::AttachTo(generic_feature* feature) {
    feature->AddControl(this);
    return true;
}

void generic_control::Detach() {
    // Does nothing for an unbound control, and does not call OnDetached.
    if (generic_feature* feature = GetFeature())
        feature->RemoveControl(this);
}

// The derived part is already destroyed here, so an observer that queries the parameter during
// this call gets the base answers.
generic_parameter::~generic_parameter() { Notify(kNotifyGoingAway, nullptr); }

namespace {

constexpr int32_t kDatatypeEnum = 0;
constexpr int32_t kDatatypeDouble = 3;
constexpr int32_t kDatatypeBool = 4;

} // namespace

float generic_parameter::GetNormalised() {
    switch (GetDatatype()) {
    case kDatatypeEnum: return EnumValueToNormalized(GetEnumList().View(), StringToInt(GetValueText().View()));
    // Text "5" gives 0.5; there is no clamping, so "20" gives 2.0.
    case kDatatypeDouble: return static_cast<float>(StringToDouble(GetValueText().View()) * 0.1);
    case kDatatypeBool: return GetValueText() == CString(u"1") ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

void generic_parameter::SetNormalised(float value) {
    switch (GetDatatype()) {
    case kDatatypeEnum: {
        const CString list = GetEnumList();
        it_enum_list items(list);
        const int32_t count = items.Count();
        // The small subtraction keeps 1.0 inside the list: with 4 items, floor(3.99999) is 3, the
        // last index.
        const auto index = static_cast<int32_t>(std::floor((count - 0.00001) * value));
        // The item's own value is stored, not its index, as the two can differ; when no item is
        // found the value stays as it was.
        if (items.FindIndex(index))
            SetValueFromText(IntToString(items.CurrentItem()->value));
        break;
    }
    case kDatatypeBool: SetValueFromText(CString(value > 0.5f ? u"1" : u"0")); break;
    default: break;
    }
}

CString generic_parameter::FormatNormalised(float value) {
    switch (GetDatatype()) {
    case kDatatypeEnum: {
        const CString list = GetEnumList();
        it_enum_list items(list);
        const int32_t count = items.Count();
        auto index = static_cast<int32_t>(count * value);
        // With 4 items, 1.0 gives index 4, which is cut to 3.
        if (index > count - 1)
            index = count - 1;
        return items.FindIndex(index) ? items.CurrentItem()->text : CString();
    }
    case kDatatypeBool: return CString(value > 0.5f ? u"true" : u"false");
    default: return GetValueText();
    }
}

CString generic_parameter::GetDisplayText() {
    switch (GetDatatype()) {
    case kDatatypeEnum: return EnumTextFromValue(GetEnumList().View(), StringToInt(GetValueText().View()));
    case kDatatypeBool: return CString(GetValueText() == CString(u"1") ? u"true" : u"false");
    default: return GetValueText();
    }
}

int32_t generic_parameter::GetMinimum() { return EnumFirstValue(GetEnumList().View()); }

int32_t generic_parameter::GetMaximum() { return EnumMaxValue(GetEnumList().View()); }

void generic_parameter::NotifyValueChanged() {
    // The data pointer carries a plain integer, so observers must cast it back and not dereference
    // it.
    Notify(kNotifyParamValue, reinterpret_cast<void*>(static_cast<intptr_t>(0)));
}

void generic_parameter::NotifyValueChangedOther() {
    Notify(kNotifyParamValue, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
}

void generic_parameter::NotifyEnumListChanged() { Notify(kNotifyParamList, nullptr); }

void generic_parameter::NotifyEnabledChanged() { Notify(kNotifyParamEnabled, nullptr); }
