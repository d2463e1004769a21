/*
 * Takes a host callback through the version query, type registration and construction to the
 * effect's record, answering null when a step fails.
 */
#include "shell/vst_entry.h"

#include <cstdio>
#include <exception>
#include <new>

#include "shell/builtin_modules.h"
#include "shell/wb_vst.h"

void EnsureShellRegistrations() { RegisterBuiltinModules(); }

AEffect* CreateWirebloomEffect(audioMasterCallback audioMaster, const WbVstOptions* options) {
    if (audioMaster == nullptr)
        return nullptr;
    // Declared outside the try block so that the delete at the end can reach it. It is still null
    // if the constructor threw, and deleting null does nothing.
    WbVst* effect = nullptr;
    try {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        EnsureShellRegistrations();
        bool failed = false;
        // A failed allocation gives null here, while the constructor reports its own failure
        // through the flag.
        effect = new (std::nothrow) WbVst(audioMaster, failed, options);
        if (effect == nullptr)
            return nullptr;
        if (failed) {
            delete effect;
            return nullptr;
        }
        return effect->getAeffect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wirebloom: the plug-in could not be created: %s\n", e.what());
    } catch (...) {
        // The host's call into the plug-in: no exception may reach the host.
        std::fprintf(stderr, "wirebloom: the plug-in could not be created\n");
    }
    delete effect;
    return nullptr;
}
