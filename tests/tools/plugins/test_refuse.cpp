// A plug-in whose entry point creates no effect, as one does whose
// construction failed: the host must report it and stop.
#include "platform/vst2/vst2_interface.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback master) {
    master(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    return nullptr;
}
