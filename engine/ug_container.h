// ug_container: the DSP side of a container.
//
// This is the part of the container that the block loop and the run-time
// plugs rely on: it owns its module instances, opens and closes them, and
// makes the modules that feed unconnected inputs (the IO module and the
// patch-parameter setter). Voices, voice allocation, the DSP patch manager
// and the graph-building passes (connection, sort, voice creation) extend
// this class; until then a container holds one flat list of modules, which
// is what tests and the module bench hand the master.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_container : public ug_base {
public:
    ug_container();
    // Deletes the modules (last first), then the container's own plugs.
    ~ug_container() override;

    ug_base* Create() override { return new ug_container(); }
    // GUI thread while the engine is built: takes ownership; the module gets
    // this container and its master.
    void AddModule(ug_base* module);
    const std::vector<ug_base*>& Modules() const { return modules_; }

    // GUI thread at engine start: joins the active list and opens every
    // module (the base Open does not run: a container posts no UET_START).
    int Open() override;
    int Close() override;
    dsp_patch_manager* GetDspPatchManager() override { return nullptr; }

    // GUI thread while the graph is built: the container's boundary module
    // (the first module with flag 0x1, else a new "IO Mod").
    ug_base* GetIoModule();
    // GUI thread while the graph is built: the "WB Patch Parameter Setter",
    // made from the catalogue on first use; null when the catalogue has no
    // such type.
    ug_base* GetPatchParameterSetter();

    // Audio thread: the voice events a voice monitor posts (the voice comes
    // in the event's data). Without voices there is nothing to do.
    virtual void SuspendReleasedVoice(void* voice, uint32_t time);
    virtual void DeactivateReleasedVoice(void* voice, uint32_t time);

protected:
    // Sets up a module the engine makes itself: master, container, a new
    // internal handle, plugs from its pin list, OnPlugsCreated.
    void SetupInternalModule(ug_base* module);

    std::vector<ug_base*> modules_;
    ug_base* patchParameterSetter_ = nullptr;
};
