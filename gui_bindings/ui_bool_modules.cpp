/*
 * Four document modules that carry a value between one plug and others, in both directions. Each
 * lends its value members to its plugs through GetGuiVariable; changes then return as
 * OnControlChanged or OnVariableChanged, which write the opposite side. Since such a write can
 * raise a notice of its own, the list modules end the loop with a busy flag, a comparison with the
 * current value, or by reacting only to bools that are on. In the bool modules plug 0 holds the
 * single value and the bools start at plug 1, so a list position is the plug index minus one.
 */
#include "gui_bindings/ui_bool_modules.h"

#include "core/ccontainer.h"
#include "types/conversions.h"
#include "types/enum_list.h"
#include "core/iplug.h"
#include "types/notifier.h"
#include "core/plug_decorators.h"
#include "core/plug_description_self_contained.h"

IMPLEMENT_SERIAL(ui_bool_splitter, CUG, 1)
IMPLEMENT_SERIAL(ui_bools_to_enum, CUG, 1)
IMPLEMENT_SERIAL(ui_enum_to_bools, CUG, 1)
IMPLEMENT_SERIAL(ui_param_enum_in_B, CUG, 1)

namespace {

// Null when the plug has no GUI control or one of another type, so callers test the result. The
// plug itself must not be null.
control_std<bool>* BoolControlOf(IPlug* plug) { return dynamic_cast<control_std<bool>*>(plug->GetGuiControl()); }

variable_base<bool, MetaData_none>* BoolVariableOf(IPlug* plug) {
    return dynamic_cast<variable_base<bool, MetaData_none>*>(plug->GetGuiVariable());
}

void TellParentPlugsChanged(CUG& module) {
    if (CContainer* parent = module.GetParent())
        parent->Notify(kNotifyPlugsChanged, &module);
}

} // namespace

// ---- ui_bool_splitter -------------------------------------------------------------

void ui_bool_splitter::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    // The decorator gets the address of a member, which is valid only while this module lives.
    if (index == 0)
        decorator->SetGuiVariable(&in);
}

void ui_bool_splitter::Init(bool loading) {
    CUG::Init(loading);
    if (loading || GetPlugCount() < 2)
        return;
    if (auto* control = dynamic_cast<control_std<bool>*>(GetPlug(1)->GetGuiVariable()))
        in.Set(control->GetValue(), nullptr);
}

void ui_bool_splitter::OnControlChanged(generic_control* control) {
    for (int i = 1; i < GetPlugCount(); ++i) {
        if (GetPlug(i)->GetGuiControl() == control) {
            // The cast is unchecked: a control found on plug 1 or later has to be a bool control.
            in.SetAndNotifyAll(static_cast<control_std<bool>*>(control)->GetValue());
            return;
        }
    }
}

void ui_bool_splitter::OnVariableChanged(generic_feature* variable) {
    if (variable != &in)
        return; // no other variable of this module is passed on
    // The last plug is the unconnected spare and is left out. With four plugs, 1 and 2 are written
    // and 3 is not.
    for (int i = 1; i < GetPlugCount() - 1; ++i) {
        if (control_std<bool>* control = BoolControlOf(GetPlug(i)))
            control->SetValue(in.Get());
    }
}

// ---- ui_bools_to_enum -------------------------------------------------------------

void ui_bools_to_enum::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    if (index == 0)
        decorator->SetGuiControl(&value);
}

void ui_bools_to_enum::Init(bool loading) {
    CUG::Init(loading);
    if (loading)
        UpdateBools();
}

// Pairs list items with plugs by position but compares by item value. For items valued 0, 5 and 9
// and a value of 5, plugs 1 to 3 become false, true, false; a value not in the list turns them all
// off. The walk ends at whichever runs out first, or at a plug without a bool variable.
void ui_bools_to_enum::UpdateBools() {
    const int32_t v = value.GetValue();
    it_enum_list it{std::u16string_view(value.GetVariable()->GetMetaData().GetEnumList())};
    int plugIndex = 1;
    for (it.First(); !it.IsDone() && plugIndex < GetPlugCount(); it.Next(), ++plugIndex) {
        auto* variable = BoolVariableOf(GetPlug(plugIndex));
        if (!variable)
            return;
        variable->SetAndNotifyAll(it.CurrentItem()->value == v);
    }
}

void ui_bools_to_enum::OnControlChanged(generic_control* control) {
    if (control != &value || busy)
        return;
    // Writing the bools notifies OnVariableChanged, which may set the value again; the flag keeps
    // that from starting a second pass inside this one.
    busy = true;
    UpdateBools();
    busy = false;
}

void ui_bools_to_enum::OnControlMetaDataChanged(generic_control* control) {
    if (control != &value || busy)
        return;
    RebuildBoolPlugs();
}

// Works in three steps: rename the plugs that have an item, add plugs for items left over, then
// remove plugs left over. At most one of the last two does anything, since the first loop uses up
// either the items or the plugs.
void ui_bools_to_enum::RebuildBoolPlugs() {
    it_enum_list it{std::u16string_view(value.GetVariable()->GetMetaData().GetEnumList())};
    it.First();
    int plugIndex = 1;
    for (; !it.IsDone() && plugIndex < GetPlugCount(); it.Next(), ++plugIndex) {
        IPlug* plug = GetPlug(plugIndex);
        plug->SetName(it.CurrentItem()->text);
        if (!BoolVariableOf(plug))
            return;
    }
    bool changed = false;
    // Plugs beyond the items are the ones there before any is added.
    const int plugsBefore = GetPlugCount();
    for (; !it.IsDone(); it.Next()) {
        // The plug owns its description through its chain (released with it).
        auto* description = new PlugDescriptionSelfContained(GetPlugCount(), false, it.CurrentItem()->text, 4, 1);
        auto* plug = new CPlugSdk2Dynamic(this, description);
        plug->AddDecorator(new Plug_decorator_sdk2());
        AddPlug(plug);
        plug->Init(false);
        changed = true;
    }
    // Removal runs from the end and keeps the first surplus plug. With plugs 0 to 5 and two items,
    // plugIndex is 3, so 5 and 4 go and 3 stays. A wired plug stops the loop, which also keeps the
    // surplus plugs before it.
    if (plugIndex < plugsBefore) {
        IPlug* firstSurplus = GetPlug(plugIndex);
        while (GetPlugCount() > 0) {
            IPlug* last = GetPlug(GetPlugCount() - 1);
            if (last == firstSurplus || !last->GetWires().empty())
                break;
            CUG::DeletePlug(last);
            changed = true;
        }
    }
    // The parent is told once, after the whole rebuild, and not at all if plugs were merely
    // renamed.
    if (changed)
        TellParentPlugsChanged(*this);
}

void ui_bools_to_enum::OnVariableChanged(generic_feature* variable) {
    it_enum_list it{std::u16string_view(value.GetVariable()->GetMetaData().GetEnumList())};
    int plugIndex = 1;
    for (it.First(); !it.IsDone() && plugIndex < GetPlugCount(); it.Next(), ++plugIndex) {
        auto* own = BoolVariableOf(GetPlug(plugIndex));
        if (own != variable)
            continue;
        const int32_t item = it.CurrentItem()->value;
        // Only a bool that is on and names a different item moves the value; switching one off
        // changes nothing here. With items 0, 1, 2 and value 0, turning plug 3 on sets 2, and
        // UpdateBools clears plug 1. The notices this causes find either a bool that is off or an
        // item equal to the value, so they go no further.
        if (own->Get() && item != value.GetValue()) {
            value.SetValue(static_cast<short>(item));
            UpdateBools();
        }
        return;
    }
    CUG::OnFeatureChanged(variable);
}

// ---- ui_enum_to_bools -------------------------------------------------------------

void ui_enum_to_bools::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    if (index == 0)
        decorator->SetGuiVariable(&value);
}

void ui_enum_to_bools::FindActiveBool() {
    for (int i = 1; i < GetPlugCount(); ++i) {
        control_std<bool>* control = BoolControlOf(GetPlug(i));
        if (control && control->GetValue()) {
            // The value is a position, not an item value: plug 3 gives 2. This notice goes out
            // before activeControl moves, so OnVariableChanged can still find the previous control
            // and switch it off. When no bool is on, both members keep what they had.
            value.SetAndNotifyAll(static_cast<short>(i - 1));
            activeControl = control;
            return;
        }
    }
}

void ui_enum_to_bools::Init(bool loading) {
    CUG::Init(loading);
    if (loading)
        FindActiveBool();
}

void ui_enum_to_bools::OnControlChanged(generic_control* control) {
    auto* flag = dynamic_cast<control_std<bool>*>(control);
    // Bools going off are ignored, including the one OnVariableChanged clears while moving to
    // another plug.
    if (flag && flag->GetValue())
        FindActiveBool();
}

void ui_enum_to_bools::OnVariableChanged(generic_feature* variable) {
    if (variable != &value) {
        CUG::OnFeatureChanged(variable);
        return;
    }
    const int32_t v = value.Get();
    if (v < 0)
        return;
    const int plugIndex = v + 1;
    if (plugIndex >= GetPlugCount())
        return;
    IPlug* plug = GetPlug(plugIndex);
    // An unwired spare is not a real choice, so a value that points at it leaves the active bool
    // as it is.
    if (plug->IsSpareDuplicate() && plug->GetWires().empty())
        return;
    control_std<bool>* control = BoolControlOf(plug);
    // The old bool goes off before the new one goes on. Were plug 1 still on when plug 3 is set, a
    // search by FindActiveBool would meet plug 1 first and return the value to 0.
    if (activeControl && activeControl != control) {
        if (auto* previous = dynamic_cast<control_std<bool>*>(activeControl))
            previous->SetValue(false);
    }
    activeControl = control;
    if (control)
        control->SetValue(true);
}

void ui_enum_to_bools::DeletePlug(IPlug* plug) {
    // Read before the base call, because the plug may no longer exist after it.
    const bool wasActive = activeControl && plug->GetGuiControl() == activeControl;
    CUG::DeletePlug(plug);
    if (wasActive)
        activeControl = nullptr;
    value.Set(0, nullptr);
    TellParentPlugsChanged(*this);
}

// ---- ui_param_enum_in_B -----------------------------------------------------------

void ui_param_enum_in_B::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiVariable(&name); break;
    case 1: decorator->SetGuiVariable(&value); break;
    case 2: decorator->SetGuiControl(&listOut); break;
    default: break;
    }
}

void ui_param_enum_in_B::Init(bool loading) {
    CUG::Init(loading);
    if (!loading)
        return;
    if (IPlug* plug = FindPlugByName(u"List Out"))
        value.SetEnumList(plug->GetEffectiveEnumList());
    // Called directly so that the loaded value reaches listOut without waiting for a change.
    OnVariableChanged(&value);
}

void ui_param_enum_in_B::OnPlugNotify(IPlug* plug, IPlug* other, int32_t code) {
    // The list input also hears of its own connection (other is the plug
    // itself, with no value text): only the far plug's notice is taken.
    if (code == kPlugCodeEnumConnected && other && other->GetOwner() != this) {
        value.SetEnumList(other->GetEffectiveEnumList());
        value.Set(static_cast<short>(StringToInt(other->GetValueText().View(), 10)), nullptr);
    }
    CUG::OnPlugNotify(plug, other, code);
}

void ui_param_enum_in_B::OnControlChanged(generic_control* control) {
    if (control != &listOut || busy)
        return;
    // Both handlers share this flag: whichever side changes first writes the other, and the notice
    // coming back is dropped.
    busy = true;
    value.SetAndNotifyAll(listOut.GetValue());
    busy = false;
}

void ui_param_enum_in_B::OnVariableChanged(generic_feature* variable) {
    // Stands before the busy test, so the base class also hears of a value that came in through
    // listOut.
    CUG::OnFeatureChanged(variable);
    if (variable != &value || busy)
        return;
    busy = true;
    listOut.SetValue(value.Get());
    busy = false;
}
