// The plug-in's entry point: `main` (and its newer name `VSTPluginMain`), the
// only symbols the library exports.
#pragma once

#include "platform/vst2/vst2_interface.h"

struct WbVstOptions;

// Registers the built-in types, "VST Input" and "VST Output" among them,
// once per process (the thread that first enters the library).
void EnsureShellRegistrations();

// The entry point's work: asks the host for its version (0: no effect),
// constructs an effect and answers its record; null when construction
// fails. Nothing escapes as a C++ exception.
AEffect* CreateWirebloomEffect(audioMasterCallback audioMaster, const WbVstOptions* options = nullptr);
