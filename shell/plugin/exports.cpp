// The two symbols the plug-in library exports (see exports.map). Built into
// the plug-in only: a test program has its own main.
#include "shell/vst_entry.h"

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    return CreateWirebloomEffect(audioMaster);
}

// The older name of the entry point. C++ cannot define a function called
// main with this signature, so the symbol is given by an asm label.
__attribute__((visibility("default"))) AEffect* WirebloomLegacyMain(audioMasterCallback audioMaster) __asm__("main");
AEffect* WirebloomLegacyMain(audioMasterCallback audioMaster)
{
    return CreateWirebloomEffect(audioMaster);
}

}
