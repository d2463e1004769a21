/*
 * Links a plug's GUI variable to a patch parameter by placing an adapter between them: a control
 * on the variable's side, pins on the parameter's side. ConnectPatchMemoryMapper builds the
 * adapter for the datatype, attaches the control first and then connects the pins in the order of
 * the plan. From then on a change on either side enters through a handler that writes the other
 * side. The function owns the adapter until the value pin is bound; after that the adapter ends
 * itself when this pin is disconnected.
 */
#include "gui_bindings/patchmem_mapper.h"

#include "core/iplug.h"
#include "gui_bindings/gui_patch_automator.h"
#include "parameters/patch_manager.h"

namespace {

// Lets one template serve adapters whose pin and variable differ in type. An int too large for the
// 16-bit variable loses its upper bits: 70000 arrives as 4464.
template <typename To, typename From>
To ConvertBound(const From& value) {
    if constexpr (std::is_same_v<To, From>)
        return value;
    else
        return static_cast<To>(value); // enum: int pin <-> 16-bit variable
}

} // namespace

template <class C, class P1, class P2>
control_mapper_sdk2_patchmem<C, P1, P2>::control_mapper_sdk2_patchmem() : moduleControl_(this) {
    using Self = control_mapper_sdk2_patchmem<C, P1, P2>;
    // The numbers given to Register are the ones GetPin and the pin plan use, so they must stay in
    // step with both.
    valuePin_.Register(this, 0, new GuiPinUpdateDelegate_A<Self>(this, &Self::OnValuePinChanged));
    valuePin_.AddDelegate(new GuiPinDisconnectDelegate<control_mapper_sdk2_patchmem_base>(
        this, &control_mapper_sdk2_patchmem_base::OnValuePinDisconnected));
    // Without an update delegate, metadata flows one way here, from the plug's variable to the
    // pin. The float adapter, in contrast, also listens to its range pins.
    metadataPin_.Register(this, 1, nullptr);
}

template <class C, class P1, class P2>
void control_mapper_sdk2_patchmem<C, P1, P2>::OnValuePinChanged() {
    moduleControl_.GetVariable()->Set(ConvertBound<T>(valuePin_.GetValue()), &moduleControl_);
}

template <class C, class P1, class P2>
void control_mapper_sdk2_patchmem<C, P1, P2>::OnControlChanged(generic_control* control) {
    if (control == &moduleControl_)
        valuePin_.SetValue(ConvertBound<PinT>(moduleControl_.GetValue()));
}

template <class C, class P1, class P2>
void control_mapper_sdk2_patchmem<C, P1, P2>::OnControlMetaDataChanged(generic_control* control) {
    if (control != &moduleControl_)
        return;
    // The branch is chosen at compile time because the type of metadataPin_ varies: the first two
    // need a CString pin, the last an int pin.
    M& meta = moduleControl_.GetVariable()->GetMetaData();
    if constexpr (std::is_same_v<M, MetaData_filename>)
        metadataPin_.SetValue(meta.GetExtension());
    else if constexpr (std::is_same_v<M, MetaData_enum>)
        metadataPin_.SetValue(CString(meta.GetEnumList()));
    else
        metadataPin_.SetValue(0);
}

// The member bodies are defined in this file, so each combination used elsewhere must be
// instantiated here; a new alias in the header without its line would fail to link.
template class control_mapper_sdk2_patchmem<control_addin<bool, MetaData_none>, GuiPinIn<bool>, GuiPinIn<int>>;
template class control_mapper_sdk2_patchmem<control_addin<int, MetaData_none>, GuiPinIn<int>, GuiPinIn<int>>;
template class control_mapper_sdk2_patchmem<control_addin<CString, MetaData_filename>, GuiPinIn<CString>,
                                            GuiPinIn<CString>>;
template class control_mapper_sdk2_patchmem<control_addin<short, MetaData_enum>, GuiPinIn<int>, GuiPinIn<CString>>;

control_mapper_sdk2_patchmem_float::control_mapper_sdk2_patchmem_float() : moduleControl_(this) {
    using Self = control_mapper_sdk2_patchmem_float;
    valuePin_.Register(this, 0, new GuiPinUpdateDelegate_A<Self>(this, &Self::OnValuePinChanged));
    valuePin_.AddDelegate(new GuiPinDisconnectDelegate<control_mapper_sdk2_patchmem_base>(
        this, &control_mapper_sdk2_patchmem_base::OnValuePinDisconnected));
    // Maximum is pin 1 and minimum pin 2, the reverse of the order in which the members are
    // declared.
    maximumPin_.Register(this, 1, new GuiPinUpdateDelegate_A<Self>(this, &Self::OnRangePinChanged));
    minimumPin_.Register(this, 2, new GuiPinUpdateDelegate_A<Self>(this, &Self::OnRangePinChanged));
}

void control_mapper_sdk2_patchmem_float::OnValuePinChanged() {
    moduleControl_.GetVariable()->Set(valuePin_.GetValue(), &moduleControl_);
}

void control_mapper_sdk2_patchmem_float::OnRangePinChanged() {
    if (!moduleControl_.IsBound())
        return; // the null variable's range never changes
    auto* bound = dynamic_cast<variable<float, MetaData_ranged<float>>*>(moduleControl_.GetVariable());
    if (bound == nullptr)
        return;
    const float minimum = minimumPin_.GetValue();
    const float maximum = maximumPin_.GetValue();
    // Equal bounds end the round trip, since the notice below can come back through the pins. With
    // a range of 0 to 10 and pins at 0 and 5, the first call stores 0 to 5 and notifies; a second
    // call finds both equal and stops.
    if (bound->GetMinimum() == minimum && bound->GetMaximum() == maximum)
        return;
    bound->SetRange(minimum, maximum);
    bound->OnMetaDataChanged();
}

void control_mapper_sdk2_patchmem_float::OnControlChanged(generic_control* control) {
    if (control == &moduleControl_)
        valuePin_.SetValue(moduleControl_.GetValue());
}

void control_mapper_sdk2_patchmem_float::OnControlMetaDataChanged(generic_control* control) {
    if (control != &moduleControl_)
        return;
    const MetaData_ranged<float>& meta = moduleControl_.GetVariable()->GetMetaData();
    // Both bounds are copied before either pin is written, because meta refers to the variable's
    // live range. If the pins hold 0 and 1 and the range becomes 2 to 5, an update arriving after
    // the first write could store 2 to 1 there; the copy still supplies 5.
    const float minimum = meta.GetMinimum();
    const float maximum = meta.GetMaximum();
    minimumPin_.SetValue(minimum);
    maximumPin_.SetValue(maximum);
}

// The caller owns the new adapter and must delete it if its value pin never gets connected.
control_mapper_sdk2_patchmem_base* CreatePatchMemoryMapper(int32_t datatype) {
    switch (datatype) {
    case 0: return new control_mapper_patchmem_enum();
    case 1: return new control_mapper_patchmem_text();
    case 4: return new control_mapper_patchmem_bool();
    case 6: return new control_mapper_sdk2_patchmem_float();
    case 8: return new control_mapper_patchmem_int();
    default: return nullptr;
    }
}

bool ConnectPatchMemoryMapper(GuiPatchAutomator& bridge, IPlug* plug, int32_t parameterHandle) {
    if (plug == nullptr)
        return false;
    return ConnectPatchMemoryMapper(bridge, plug->GetGuiVariable(), plug->GetDataType(), plug->GetParameterField(),
                                    parameterHandle);
}

bool ConnectPatchMemoryMapper(GuiPatchAutomator& bridge, generic_feature* variable, int32_t datatype, int32_t field,
                              int32_t parameterHandle) {
    const std::vector<PatchMemoryPin> plan = PatchMemoryPinPlan(datatype, field);
    // Tested before anything is created, so this exit has nothing to release.
    if (variable == nullptr || plan.empty())
        return false;
    control_mapper_sdk2_patchmem_base* mapper = CreatePatchMemoryMapper(datatype);
    if (mapper == nullptr)
        return false;
    if (!mapper->GetModuleControl()->AttachTo(variable)) {
        delete static_cast<HasGuiPins*>(mapper); // a variable of another kind: nothing to follow
        return false;
    }
    // The value pin first: its connection fills the module variable from the
    // parameter. Disconnecting it later deletes the mapper, so the metadata
    // pins are taken before.
    std::vector<std::pair<IGuiPin*, PatchMemoryPin>> pins;
    for (const PatchMemoryPin& entry : plan)
        pins.emplace_back(mapper->GetPin(entry.pin), entry);
    for (std::size_t i = 0; i < pins.size(); ++i) {
        auto* control = dynamic_cast<generic_control*>(pins[i].first);
        if (control == nullptr)
            continue;
        bridge.ConnectPinOfType(parameterHandle, pins[i].second.field, pins[i].second.datatype, control, false);
        // Only the first entry of the plan decides the result. A metadata pin that stays unbound
        // does not undo the value link.
        if (i == 0 && !control->IsBound()) {
            // The host has no such parameter: nothing would ever end the mapper.
            delete static_cast<HasGuiPins*>(mapper);
            return false;
        }
    }
    return true;
}
