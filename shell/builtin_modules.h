#pragma once
// The start-up list of the run time: every built-in module type, archive class
// and persistable parameter class enters its registry here, in one fixed
// order. It names the classes of every module family and fills the tables
// through which a lower layer calls up into a higher one, so it sits at the
// top, in the shell.

#include <span>

#include "catalogue/module_records.h"

struct GuiModuleDescription;
struct ModuleDescriptor;

// One row of the registration list: one call that registers a type, or one
// half of a type whose GUI and DSP halves register apart. The four forms:
//   A  kModule: the pins are the pin list of the DSP class, whose header
//      declares the descriptor (the catalogue adds MTF_DSP_PIN_LIST);
//   B  kGui: the GUI side, from the info and pin callbacks;
//   C  kTable: the pins are a static table (`dsp` null for a GUI-side type);
//   D  kTableNoGui: the DSP half of a type whose GUI half makes its document.
struct BuiltinTypeRow {
    enum Form : char { kModule = 'A', kGui = 'B', kTable = 'C', kTableNoGui = 'D' };
    Form form;
    const ModuleDescriptor* type;    // forms A, C and D
    const GuiModuleDescription* gui; // form B
    DspFactory dsp;
    // Null in form A selects the generic document object.
    DocumentFactory document;
    GuiFactory guiFactory; // form B
};

// The rows in the order they register. Two consequences of the order are part
// of the result: the GUI half of "Container" (row 1) runs before its DSP half
// (row 16), whose CContainer factory replaces the GUI-host one, and the GUI
// half of "WB Patch Automator" (row 7) runs before its DSP half (row 78),
// which keeps the GUI-host factory.
std::span<const BuiltinTypeRow> BuiltinTypeRows();

// Runs InstallSubsystemHooks, then the registration list, once; later calls do
// nothing. Called before the entry point is first used (the thread that loads
// or first enters the library), and by test and fuzz set-up.
void RegisterBuiltinModules();

// Fills every table through which a lower layer calls up into a higher one,
// in this one place: the document model's own services, the GUI framework's
// and the GUI bindings' visual hooks, the typed GUI bindings and the patch
// memory bridge, the wave shaper's formula evaluator, and the hosts of both
// module plug-in SDKs. Each subsystem's installer may run again (no effect);
// RegisterBuiltinModules runs this once.
void InstallSubsystemHooks();
