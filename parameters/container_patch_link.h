// ContainerPatchLink: ties a DSP patch manager to the run-time container that
// owns it, both ways. The container reaches its manager through it
// (ContainerPatchManager: voice starts, "setp" and "mono", the MIDI channel,
// the initial values) and the manager and its parameters reach the container
// through it (DspPatchContainerLink: the master, the setter and watcher
// modules, the voices, the "MIDI Automator Output", the plug-in's program).
//
// Built on the GUI thread while the engine is built; used on the audio thread
// afterwards, except SendInitialValues (GUI thread, when the container opens).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/ug_container.h"
#include "parameters/dsp_patch_manager.h"

class CPatchManager;

class ContainerPatchLink : public ContainerPatchManager, public DspPatchContainerLink {
public:
    // `containerHandle`: the handle of the container's GUI side, which "pat2"
    // addresses.
    ContainerPatchLink(ug_container* container, int32_t containerHandle);
    ~ContainerPatchLink() override;

    void SetManager(std::unique_ptr<dsp_patch_manager> manager) { manager_ = std::move(manager); }
    // Sets the plug-in object's current program (the shell's); may be empty.
    void SetPluginProgramHook(std::function<void(int32_t)> hook) { pluginProgram_ = std::move(hook); }

    // ContainerPatchManager.
    dsp_patch_manager* GetManager() override { return manager_.get(); }
    void OnVoiceStart(timestamp_t time, int32_t key, bool newVoice, bool retrigger) override;
    void OnUiMsg(int32_t messageId, my_input_stream& stream) override;
    int32_t GetMidiChannel() override;
    void SendInitialValues() override;
    // A parameter without GUI twin for a plug of a module the engine made.
    void CreatePinParameter(const ModuleParameterInfo& record, const InterfaceObject* pin, UPlug* plug) override;

    // DspPatchContainerLink.
    WbAudioMaster* GetAudioMaster() override;
    int32_t GetContainerHandle() override { return containerHandle_; }
    ug_base* GetPatchParameterSetter(ug_container* container) override;
    void WatchParameter(ug_container* container, dsp_patch_parameter_base* parameter) override;
    bool NoteOn(ug_container* container, timestamp_t time, int32_t key, float velocity,
                int32_t allocationMode) override;
    void ReleaseKey(ug_container* container, timestamp_t time, int32_t key, int32_t allocationMode) override;
    void ForwardToVoiceOfKey(ug_container* container, timestamp_t time, int32_t key, int32_t moduleHandle,
                             int32_t pinIndex, const void* bytes, int32_t size) override;
    void SendProgramChangeToVoices(int16_t program) override;
    void SendProgramChangeToVoices(int16_t program, timestamp_t time) override;
    bool SendParameterAsMidi(ug_container* container, float normalised, int32_t controllerId, const CString& sysex,
                             bool flag) override;
    void SendProgramChangeAsMidi(int32_t program) override;
    void SetPluginProgram(int32_t program) override;

private:
    ug_container* container_;
    int32_t containerHandle_;
    std::unique_ptr<dsp_patch_manager> manager_;
    std::function<void(int32_t)> pluginProgram_;
};

// [gui] Engine build: the DSP patch manager of the patch manager's
// parameters, attached to the run-time container through a new link.
ContainerPatchLink* AttachDspPatchManager(CPatchManager& manager, ug_container* container,
                                          std::function<void(int32_t)> pluginProgramHook = {});
