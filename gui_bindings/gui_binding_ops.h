// Installs the typed GUI bindings into the document model's hooks: the GUI
// variables and controls of document plugs (enum, text, bool, float, int),
// their value texts and enum lists and the patch-memory bridge of the patch
// managers. Installed at
// start-up (InstallSubsystemHooks); InstallGuiBindings may be called again
// (no effect).
//
// [gui] Only the GUI side uses the hooks.
#pragma once

void InstallGuiBindings();
