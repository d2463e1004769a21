// The questions the shell asks of its root container about the host's end
// points: audio plug counts, the MIDI plugs and the patch automator in scope.
// GUI thread only.
#pragma once

#include <cstdint>

class CContainer;
class IPlug;

// The container's plugs of that direction (0 input, 1 output) and data type
// audio, not counting the spare auto-duplicate plug: the plug-in's
// numInputs and numOutputs.
int32_t CountAudioPlugs(CContainer& container, int32_t direction);
// The first input (output) plug of data type MIDI that is not the spare
// auto-duplicate plug; null when there is none.
IPlug* FindMidiInPlug(CContainer& container);
IPlug* FindMidiOutPlug(CContainer& container);
// True when the container or an enclosing one holds a "WB Patch Automator".
bool HasPatchAutomatorInScope(CContainer& container);
