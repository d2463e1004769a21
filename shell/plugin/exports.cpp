// The two symbols the plug-in library exports (see exports.map). Built into
// the plug-in only: a test program has its own main.
#include "platform/gfx/message_box_window.h"
#include "shell/vst_entry.h"

namespace {

// In a host, the run-time's message boxes come up on the screen as well as on
// standard error.
AEffect* CreateInHost(audioMasterCallback audioMaster) {
    EnableScreenMessageBoxes();
    return CreateWirebloomEffect(audioMaster);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    return CreateInHost(audioMaster);
}

// The older name of the entry point. C++ cannot define a function called
// main with this signature, so the symbol is given by an asm label.
__attribute__((visibility("default"))) AEffect* WirebloomLegacyMain(audioMasterCallback audioMaster) __asm__("main");
AEffect* WirebloomLegacyMain(audioMasterCallback audioMaster) { return CreateInHost(audioMaster); }
}
