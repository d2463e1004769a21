// Patch-memory adapters: they connect a value variable of an older-SDK module
// plug-in's plug (a GUI variable of the plug) to a patch parameter through
// GUI pins of the patch manager's bridge (GuiPatchAutomator), in both
// directions, together with the plug's metadata (enum list, file extension,
// range). An adapter lives until its value pin is disconnected (the bridge
// going away disconnects it); it then deletes itself.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui_bindings/gui_pin.h"

class GuiPatchAutomator;
class IPlug;

template <class X>
struct BoundValueOf;
template <typename T, typename M>
struct BoundValueOf<control_addin<T, M>> {
    using type = T;
    using metadata = M;
};
template <typename T>
struct BoundValueOf<GuiPinIn<T>> {
    using type = T;
};

// Common part: what the patch manager connects and how the adapter ends.
class control_mapper_sdk2_patchmem_base : public HasGuiPins, public has_features {
public:
    // The module control of the adapter (attached to the plug's variable).
    virtual generic_control* GetModuleControl() = 0;
    // The value pin (index 0) and the metadata pins (1, and 2 for floats).
    IGuiPin* GetValuePin() { return GetPin(0); }

    // The value pin was disconnected: the adapter deletes itself; handled.
    bool OnValuePinDisconnected() {
        delete this;
        return true;
    }
};

// C: the module control kind; P1: the value pin; P2: the metadata pin.
template <class C, class P1, class P2>
class control_mapper_sdk2_patchmem final : public control_mapper_sdk2_patchmem_base {
public:
    using T = typename BoundValueOf<C>::type;
    using M = typename BoundValueOf<C>::metadata;
    using PinT = typename BoundValueOf<P1>::type;

    control_mapper_sdk2_patchmem();
    generic_control* GetModuleControl() override { return &moduleControl_; }

    // The module variable changed: the value pin takes it (the bridge carries
    // it to the parameter).
    void OnControlChanged(generic_control* control) override;
    // Text: the extension; enum: the list; bool and int: 0, into the metadata pin.
    void OnControlMetaDataChanged(generic_control* control) override;

private:
    ~control_mapper_sdk2_patchmem() override = default;
    // The parameter's field changed through the bridge: the module variable
    // takes it with the module control as originator.
    void OnValuePinChanged();

    P1 valuePin_;
    P2 metadataPin_;
    C moduleControl_;
};

// The float adapter: value, minimum and maximum pins.
class control_mapper_sdk2_patchmem_float final : public control_mapper_sdk2_patchmem_base {
public:
    control_mapper_sdk2_patchmem_float();
    generic_control* GetModuleControl() override { return &moduleControl_; }
    void OnControlChanged(generic_control* control) override;
    // Minimum and maximum pins take the variable's range.
    void OnControlMetaDataChanged(generic_control* control) override;

    GuiPinIn<float>& MinimumPin() { return minimumPin_; }
    GuiPinIn<float>& MaximumPin() { return maximumPin_; }

private:
    ~control_mapper_sdk2_patchmem_float() override = default;
    void OnValuePinChanged();
    // The module variable's range takes the two pins' values.
    void OnRangePinChanged();

    GuiPinIn<float> valuePin_;
    GuiPinIn<float> minimumPin_;
    GuiPinIn<float> maximumPin_;
    control_addin<float, MetaData_ranged<float>> moduleControl_;
};

using control_mapper_patchmem_bool =
    control_mapper_sdk2_patchmem<control_addin<bool, MetaData_none>, GuiPinIn<bool>, GuiPinIn<int>>;
using control_mapper_patchmem_int =
    control_mapper_sdk2_patchmem<control_addin<int, MetaData_none>, GuiPinIn<int>, GuiPinIn<int>>;
using control_mapper_patchmem_text =
    control_mapper_sdk2_patchmem<control_addin<CString, MetaData_filename>, GuiPinIn<CString>, GuiPinIn<CString>>;
using control_mapper_patchmem_enum =
    control_mapper_sdk2_patchmem<control_addin<short, MetaData_enum>, GuiPinIn<int>, GuiPinIn<CString>>;

// The adapter of a plug datatype (0, 1, 4, 6, 8), or null.
control_mapper_sdk2_patchmem_base* CreatePatchMemoryMapper(int32_t datatype);

// The patch manager's patch-memory plug: an adapter for the plug's datatype
// whose module control attaches to the plug's GUI variable and whose pins are
// connected through the bridge to the parameter with that handle: pin 0 to
// the plug's field, and when that field is 0 the metadata pins (enum: field
// 7; text: field 8; float: 6 maximum and 5 minimum; floats always use field
// 0). False (nothing made) for other datatypes or without a variable.
bool ConnectPatchMemoryMapper(GuiPatchAutomator& bridge, IPlug* plug, int32_t parameterHandle);
// The same for a plug's variable, datatype and parameter field.
bool ConnectPatchMemoryMapper(GuiPatchAutomator& bridge, generic_feature* variable, int32_t datatype, int32_t field,
                              int32_t parameterHandle);
