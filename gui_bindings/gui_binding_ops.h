// Installs the typed GUI bindings into the document model's hooks: the GUI
// variables and controls of document plugs (enum, text, bool, float, int),
// their value texts and enum lists and the patch-memory bridge of the patch
// managers. Installed at
// start-up (InstallSubsystemHooks); InstallGuiBindings may be called again
// (no effect).
//
// [gui] Only the GUI side uses the hooks.
#pragma once

#include <cstdint>

class CString;
class generic_feature;

void InstallGuiBindings();

// The variable's current value as text, when it is of the binding kind of
// datatype (enum, text, bool, float, int); false otherwise.
bool VariableValueText(generic_feature* variable, int32_t datatype, CString& text);
// variable::Set with no originator, the text converted by datatype; a variable
// of another kind is left as it is.
void SetVariableFromText(generic_feature* variable, int32_t datatype, const CString& text);
