// The panel half of "WB Patch Automator": an invisible painted object whose
// sixteen GUI pins let panel widgets see and change the program, its name, the
// program names, the MIDI input channel and the patch commands of the
// container's patch manager (or of a hosted plug-in).
//
// [gui]
#pragma once

#include <cstdint>

#include "catalogue/module_records.h"
#include "gui_bindings/ui_module_base.h"

class CPatchSelDecorator : public CPaintObject, public HasGuiPins {
public:
    static constexpr const char16_t* kChannelList = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

    CPatchSelDecorator();
    ~CPatchSelDecorator() override = default;

    // Pins 0..15 of the module type; false (record untouched) for any other.
    static bool GetPinProperties(int32_t index, StaticPinRecord* record);

    void OnProgramIn();
    void OnProgramNameIn();
    void OnProgramNamesListIn();
    void OnMidiChannelIn();
    void OnPatchCommandsIn();
    void OnProgramOut();
    void OnProgramNameOut();
    void OnChannelOut();
    void OnIncrement();
    void OnDecrement();
    void OnCopyButton();
    void OnFileDropdown();

    GuiPinIn<int> programIn;           // 0 "Program"
    GuiPinIn<CString> programNameIn;   // 1 "ProgramName"
    GuiPinOut<int> programOut;         // 2 "Program"
    GuiPinOut<CString> programNameOut; // 3 "Program Name"
    GuiPinIn<bool> increment;          // 4 "I"
    GuiPinIn<bool> decrement;          // 5 "D"
    GuiPinIn<CString> namesListIn;     // 6 "ProgramNamesList"
    GuiPinOut<CString> namesListOut;   // 7 "Program Names List"
    GuiPinOut<int> channelOut;         // 8 "Channel"
    GuiPinOut<CString> channelList;    // 9 "Channel Item List"
    GuiPinIn<int> midiChannelIn;       // 10 "MidiChannelIn"
    GuiPinIn<bool> copyButton;         // 11 "Copy Button"
    GuiPinOut<int> fileDropdown;       // 12 "File Dropdown"
    GuiPinIn<CString> commandListIn;   // 13 "PatchCommands" (enum list)
    GuiPinIn<int> patchCommandsIn;     // 14 "PatchCommands"
    GuiPinOut<CString> commandListOut; // 15 "PatchCommands"
    bool lastIncrement = false;
    bool lastDecrement = false;
};

// The object factory of the module type.
CVisualOb* CreatePatchSelDecorator(Module_Info* type);
