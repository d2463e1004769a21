// Test support shared by the tests that run a patch manager: the parameter
// classes registered once, and a host that ignores everything it is told.
#pragma once

#include "parameters/persistance_registry.h"
#include "parameters/patch_manager.h"

// Registers the parameter classes once, as the built-in list does at load.
inline void EnsureParameterClasses() {
    static const bool done = [] {
        RegisterPatchParameterClasses();
        return true;
    }();
    (void)done;
}

// A patch-manager host with no DSP queue that ignores every call (a test
// overrides the calls it records).
class QuietPatchHost : public PatchManagerHost {
public:
    interThreadQue* GetDspQueue() override { return nullptr; }
    void AutomateParameter(PatchParameter_base*, int32_t, float) override {}
    void SetPluginProgram(int32_t) override {}
    void UpdateHostDisplay() override {}
    bool ContainerIgnoresProgramChange(CUG*) override { return false; }
    void RunProgramMenuCommand(int32_t) override {}
    void OpenAssignControllerDialog(IGuiHost*, IGuiHostParameter*) override {}
};
