/*
 * Supplies the functions behind the document model's GUI hooks, which see variables and controls
 * only as untyped base pointers plus a datatype number. Creation picks a concrete template
 * instance by that number; reading and writing later recover the type with a dynamic_cast and
 * convert to or from text. Title access tells a variable from a pin the same way, by its metadata
 * type. The install function stores these functions in the shared hook table and gives the patch
 * managers a factory for their bridges.
 */
#include "gui_bindings/gui_binding_ops.h"

#include <memory>

#include "types/conversions.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "core/plug_decorators.h"
#include "gui_bindings/gui_patch_automator.h"
#include "gui_bindings/gui_pin.h"
#include "gui_bindings/patchmem_mapper.h"
#include "gui_bindings/text_to_value.h"
#include "parameters/patch_manager.h"
#include "gui_bindings/variable.h"

namespace {

// A null plug and a plug without an owner both give null, which the makers below pass on to the
// constructors as it is.
has_features* OwnerFeatures(IPlug* plug) {
    CUG* owner = plug ? plug->GetOwner() : nullptr;
    return owner;
}

// The value and metadata types chosen for a datatype must be the same in MakeControl,
// VariableValueText and SetVariableFromText, since the casts there name them exactly; changing one
// place alone makes the others miss the variable. Only the enum and text cases read the metadata
// argument. The object is handed back as a raw pointer, or null for a datatype outside the switch.
generic_feature* MakeVariable(IPlug* plug, int32_t datatype, const CString& metadata, const CString& valueText) {
    has_features* owner = OwnerFeatures(plug);
    switch (datatype) {
    case 0: {
        auto* v = new variable_addin<short, MetaData_enum>(owner);
        v->SetEnumList(metadata);
        // The number is narrowed to 16 bits, so text beyond the range of a short does not keep its
        // value.
        v->SetSilently(static_cast<short>(StringToInt(valueText.Str(), 10)));
        return v;
    }
    case 1: {
        auto* v = new variable_addin<CString, MetaData_filename>(owner);
        v->SetFileExtension(metadata);
        v->SetSilently(valueText);
        return v;
    }
    case 4: {
        auto* v = new variable_addin<bool, MetaData_none>(owner);
        // Any nonzero number counts as true: "2" is stored as true, and VariableValueText later
        // gives it back as "1".
        v->SetSilently(StringToInt(valueText.Str(), 10) != 0);
        return v;
    }
    case 6: {
        auto* v = new variable_addin<float, MetaData_ranged<float>>(owner);
        v->SetSilently(static_cast<float>(StringToDouble(valueText.Str())));
        return v;
    }
    case 8: {
        auto* v = new variable_addin<int, MetaData_none>(owner);
        v->SetSilently(StringToInt(valueText.Str(), 10));
        return v;
    }
    default: return nullptr;
    }
}

generic_control* MakeControl(IPlug* plug, int32_t datatype) {
    has_features* owner = OwnerFeatures(plug);
    switch (datatype) {
    case 0: return new control_addin<short, MetaData_enum>(owner);
    case 1: return new control_addin<CString, MetaData_filename>(owner);
    case 4: return new control_addin<bool, MetaData_none>(owner);
    case 6: return new control_addin<float, MetaData_ranged<float>>(owner);
    case 8: return new control_addin<int, MetaData_none>(owner);
    default: return nullptr;
    }
}

} // namespace

// The datatype selects which cast to try, and the cast then checks the object itself, so a null
// variable or a mismatched datatype ends in false with the text untouched.
bool VariableValueText(generic_feature* variable, int32_t datatype, CString& text) {
    switch (datatype) {
    case 0:
        if (auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(variable)) {
            text = IntToString(v->Get());
            return true;
        }
        return false;
    case 1:
        if (auto* v = dynamic_cast<variable_base<CString, MetaData_filename>*>(variable)) {
            text = v->Get();
            return true;
        }
        return false;
    case 4:
        if (auto* v = dynamic_cast<variable_base<bool, MetaData_none>*>(variable)) {
            text = IntToString(v->Get() ? 1 : 0);
            return true;
        }
        return false;
    case 6:
        if (auto* v = dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(variable)) {
            text = DoubleToString(v->Get());
            return true;
        }
        return false;
    case 8:
        if (auto* v = dynamic_cast<variable_base<int, MetaData_none>*>(variable)) {
            text = IntToString(v->Get());
            return true;
        }
        return false;
    default: return false;
    }
}

// M has to be given by the caller, because it appears in no argument; a variable with the right
// value type but other metadata is not matched.
template <typename T, typename M>
void SetIfKind(generic_feature* variable, const T& value) {
    if (auto* v = dynamic_cast<variable_base<T, M>*>(variable))
        v->Set(value, nullptr);
}

void SetVariableFromText(generic_feature* variable, int32_t datatype, const CString& text) {
    switch (datatype) {
    case 0: SetIfKind<short, MetaData_enum>(variable, static_cast<short>(StringToInt(text.Str(), 10))); break;
    case 1: SetIfKind<CString, MetaData_filename>(variable, text); break;
    case 4: SetIfKind<bool, MetaData_none>(variable, StringToInt(text.Str(), 10) != 0); break;
    // Here 5 shares the float conversion with 6, while the other switches in these functions
    // handle 6 alone.
    case 5:
    case 6: SetIfKind<float, MetaData_ranged<float>>(variable, static_cast<float>(StringToDouble(text.Str()))); break;
    case 8: SetIfKind<int, MetaData_none>(variable, StringToInt(text.Str(), 10)); break;
    default: break;
    }
}

namespace {

// Only the enum kind carries a list. For another kind, or null, the result is false and the
// caller's list keeps its old content.
bool EnumList(generic_feature* feature, CString& list) {
    auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(feature);
    if (v == nullptr)
        return false;
    list = CString(v->GetMetaData().GetEnumList());
    return true;
}

bool SetEnumList(generic_feature* feature, const CString& list) {
    auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(feature);
    if (v == nullptr)
        return false;
    v->GetMetaData().SetEnumList(list);
    return true;
}

// The module title: a file-name text variable told to the module, and the
// text output pin that carries the title.
generic_feature* MakeTitleVariable(has_features* owner) {
    return new variable_addin<CString, MetaData_filename>(owner);
}

// Unlike the title variable, the pin is made without an owner argument. Its metadata type is
// MetaData_none, which is what lets AsTitlePin and AsTitleVariable tell the two apart.
generic_feature* MakeTitlePin() { return new GuiPinOut<CString>(); }

variable_base<CString, MetaData_filename>* AsTitleVariable(generic_feature* feature) {
    return dynamic_cast<variable_base<CString, MetaData_filename>*>(feature);
}

variable_base<CString, MetaData_none>* AsTitlePin(generic_feature* feature) {
    return dynamic_cast<variable_base<CString, MetaData_none>*>(feature);
}

// At most one of the two casts fits an object made by the title makers above, so the order of the
// tests does not matter for them.
bool TitleText(generic_feature* feature, CString& text) {
    if (auto* v = AsTitleVariable(feature)) {
        text = v->Get();
        return true;
    }
    if (auto* pin = AsTitlePin(feature)) {
        text = pin->Get();
        return true;
    }
    return false;
}

// A template because the two title types differ in their metadata argument and are therefore
// separate classes, though both hold a CString.
template <typename M>
void SetTextOf(variable_base<CString, M>* v, const CString& text, bool silently) {
    if (silently)
        v->SetSilently(text);
    else
        v->Set(text, nullptr);
}

void SetTitleText(generic_feature* feature, const CString& text, bool silently) {
    if (auto* v = AsTitleVariable(feature))
        SetTextOf(v, text, silently);
    else if (auto* pin = AsTitlePin(feature))
        SetTextOf(pin, text, silently);
}

// A patch manager's bridge: a patch automator over the manager, to which
// each plug's patch-memory mapper connects.
class AutomatorBridge : public PatchMemoryBridge {
public:
    // Constructing the automator adds it to the host's watchers and destroying it removes it, so
    // the host must outlive this bridge.
    explicit AutomatorBridge(IGuiHost* host) : automator_(host) {}
    // All plugs connected here share one automator, so two requests for the same parameter handle
    // and field end at the same pin and see each other's changes.
    bool ConnectPlug(IPlug* plug, int32_t parameterHandle) override {
        return ConnectPatchMemoryMapper(automator_, plug, parameterHandle);
    }

private:
    GuiPatchAutomator automator_;
};

std::unique_ptr<PatchMemoryBridge> MakeBridge(IGuiHost* host) { return std::make_unique<AutomatorBridge>(host); }

} // namespace

void InstallGuiBindings() {
    // Must stay a reference: the assignments below have to reach the shared table, not a local
    // copy. Repeating them stores the same pointers again.
    GuiBindingOps& ops = GetGuiBindingOps();
    ops.makeVariable = MakeVariable;
    ops.makeControl = MakeControl;
    ops.valueText = VariableValueText;
    ops.setFromText = SetVariableFromText;
    ops.enumList = EnumList;
    ops.setEnumList = SetEnumList;
    ops.makeTitleVariable = MakeTitleVariable;
    ops.makeTitlePin = MakeTitlePin;
    ops.titleText = TitleText;
    ops.setTitleText = SetTitleText;

    CPatchManager::SetBridgeFactory(MakeBridge);
}
