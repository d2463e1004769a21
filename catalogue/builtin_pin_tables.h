#pragma once
// The static pin tables and GUI-side descriptions of the built-in module types
// that do not take their pins from a DSP object's pin list. The registration
// list pairs them with the classes' factories; the data lives here so that it is
// kept in one place, whatever classes exist yet.

#include "catalogue/module_descriptor.h"
#include "catalogue/module_records.h"

#include <cstdint>

struct StaticPinTable {
    const StaticPinRecord* pins;
    std::int32_t count;
};

// Info and pin callbacks of one GUI-side (form B) registration.
struct GuiModuleDescription {
    GuiModuleInfoCallback info;
    GuiPinCallback pins;
};

// GUI-side descriptions, by type id.
extern const GuiModuleDescription kContainerGui;      // "Container"
extern const GuiModuleDescription kImage2Gui;         // "Image2"
extern const GuiModuleDescription kImageJoystickGui;  // "ImageJoystick"
extern const GuiModuleDescription kImageTintedGui;    // "ImageTinted"
extern const GuiModuleDescription kPanelGroup2Gui;    // "Panel Group2"
extern const GuiModuleDescription kPatchAutomatorGui; // "WB Patch Automator"
extern const GuiModuleDescription kFileDialogGui;     // "WB FileDialog"
extern const GuiModuleDescription kListEntry3Gui;     // "ListEntry3"
extern const GuiModuleDescription kPopupMenuGui;      // "WB Popup Menu"
extern const GuiModuleDescription kQueMonitorGui;     // "WB Que Monitor"
extern const GuiModuleDescription kTextEntry3Gui;     // "TextEntry3"

// Static pin tables of the DSP-side halves and of the table-described types.
extern const StaticPinTable kContainerDspPins;       // "Container" (form C)
extern const StaticPinTable kPatchAutomatorDspPins;  // "WB Patch Automator" (form D)
extern const StaticPinTable kFloatToVoltsPins;       // "FloatToVolts"
extern const StaticPinTable kVoltsToFloatPins;       // "VoltsToFloat"
extern const StaticPinTable kUiAnimationScaleDbPins; // "UiAnimationScaleDb"
extern const StaticPinTable kBoolSplitterPins;       // "Bool Splitter"
extern const StaticPinTable kBoolsToListPins;        // "Bools to List"
extern const StaticPinTable kEnumToIntTextPins;      // "Sdk2 Enum To IntText"
extern const StaticPinTable kIntTextToEnumPins;      // "Sdk2 IntText to Enum"
extern const StaticPinTable kListToBoolsPins;        // "List To Bools"
extern const StaticPinTable kUiFloatScalerPins;      // "UiFloatScaler"
extern const StaticPinTable kIncrementPins;          // "Increment"
extern const StaticPinTable kIncrement2Pins;         // "Increment2"
extern const StaticPinTable kPatchMemListInBPins;    // "PatchMemListIn_B"
extern const StaticPinTable kSystemCommand2Pins;     // "System Command2"
extern const StaticPinTable kTextToFloatPins;        // "Text To Float"

// The types registered from a static pin table (the DSP-side halves of
// "Container", form C, and "WB Patch Automator", form D, and the
// table-described types), with their tables.
extern const ModuleDescriptor kContainerDspType;       // "Container"
extern const ModuleDescriptor kPatchAutomatorDspType;  // "WB Patch Automator"
extern const ModuleDescriptor kFloatToVoltsType;       // "FloatToVolts"
extern const ModuleDescriptor kVoltsToFloatType;       // "VoltsToFloat"
extern const ModuleDescriptor kUiAnimationScaleDbType; // "UiAnimationScaleDb"
extern const ModuleDescriptor kBoolSplitterType;       // "Bool Splitter"
extern const ModuleDescriptor kBoolsToListType;        // "Bools to List"
extern const ModuleDescriptor kEnumToIntTextType;      // "Sdk2 Enum To IntText"
extern const ModuleDescriptor kIntTextToEnumType;      // "Sdk2 IntText to Enum"
extern const ModuleDescriptor kListToBoolsType;        // "List To Bools"
extern const ModuleDescriptor kUiFloatScalerType;      // "UiFloatScaler"
extern const ModuleDescriptor kIncrementType;          // "Increment"
extern const ModuleDescriptor kIncrement2Type;         // "Increment2"
extern const ModuleDescriptor kPatchMemListInBType;    // "PatchMemListIn_B"
extern const ModuleDescriptor kSystemCommand2Type;     // "System Command2"
extern const ModuleDescriptor kTextToFloatType;        // "Text To Float"
