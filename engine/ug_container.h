// ug_container: the run-time side of a container of the project.
//
// It owns the module instances of one sub-patch, grouped into voices (its
// VoiceList base), turns notes into voices, keeps the container's tuning
// table and is itself a module instance inside its parent container. The
// document container builds it; the graph rules (engine/graph_builder.h) work
// on the module lists held here.
//
// [audio] Except building, which runs on the GUI side while the engine is
// built, and Open and Close, on the GUI side while no block runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ug_base.h"
#include "engine/voice_list.h"

class dsp_patch_manager;
class dsp_patch_parameter_base;
class my_input_stream;
class InterfaceObject;
struct ModuleParameterInfo;

// The run-time container's hold on its DSP patch manager. The patch-parameter
// subsystem supplies the implementation (and the manager), so the engine
// calls the manager only through this.
class ContainerPatchManager {
public:
    virtual ~ContainerPatchManager() = default;
    virtual dsp_patch_manager* GetManager() = 0;
    // [audio]
    virtual void OnVoiceStart(timestamp_t time, int32_t key, bool newVoice, bool retrigger) = 0;
    // "setp" and "mono".
    virtual void OnUiMsg(int32_t messageId, my_input_stream& stream) = 0;
    virtual int32_t GetMidiChannel() = 0;
    // [gui] When the container opens.
    virtual void SendInitialValues() = 0;
    // Engine build: a DSP parameter without GUI twin for a host-connected or
    // parameter-bound plug of a module the engine made itself.
    virtual void CreatePinParameter(const ModuleParameterInfo& /*record*/, const InterfaceObject* /*pin*/,
                                    UPlug* /*plug*/) {}
};

// A module that listens on one MIDI channel (the patch automator and its
// output): the container gives it the channel of its program scope.
class MidiChannelListener {
public:
    virtual ~MidiChannelListener() = default;
    // [gui] At Open; [audio] for "setc".
    virtual void SetMidiChannel(int32_t channel) = 0;
};

// The "MIDI Automator Output" learns the automator it sends for, and the
// patch manager sends through it.
class AutomatorOutputLink {
public:
    virtual ~AutomatorOutputLink() = default;
    // [gui] While the engine is built.
    virtual void SetAutomator(ug_base* automator) = 0;
    // [audio] A parameter's new normalised value; `resending` when the
    // patch manager resends every parameter after a program change.
    virtual void SendParameterAsMidi(float value, int32_t controllerId, const CString& sysexTemplate,
                                     bool resending) = 0;
    virtual void SendProgramChange(int32_t program) = 0;
};

// The container's patch-parameter watcher module, which the patch manager
// gives the parameters to watch.
class PatchParameterWatcher {
public:
    virtual ~PatchParameterWatcher() = default;
    // [gui] While the engine is built, on the voice-0 watcher.
    virtual void WatchParameter(dsp_patch_parameter_base* parameter) = 0;
};

class ug_container : public ug_base, public VoiceList {
public:
    ug_container();
    // Deletes every module of every voice (voices from the last), the
    // voices, then the DSP patch manager.
    ~ug_container() override;

    ug_base* Create() override { return new ug_container(); }

    // [gui] While the engine is built: takes ownership; the module gets
    // this container and its master and joins the last voice.
    void AddModule(ug_base* module);
    void AddModuleToVoice(Voice* voice, ug_base* module) override;
    // Voice 0's modules (all of them until the voices are built).
    const std::vector<ug_base*>& Modules() const { return GetVoice(0)->modules; }

    // [gui] At engine start: joins the active list, gives the automators
    // their channel, opens every voice (voice 0 first), then the DSP patch
    // manager sends the initial values. The base Open does not run.
    int Open() override;
    // Closes every voice (last first), then the base close.
    int Close() override;
    // Tells every module of every open voice, nested containers included.
    void OnHostSuspend() override;
    void OnHostResume() override;
    void OnGraphOpened() override;
    // UET_PROG_CHANGE reaches the modules of the container's program scope.
    void HandleEvent(WirebloomEvent* event) override;
    // [audio] A program change of the scope this container shares goes
    // on to the modules of its voices in that scope.
    void OnProgramChange(timestamp_t time, int32_t program) override;
    // "setp" and "mono" go to the DSP patch manager; "setc" sets the MIDI
    // channel of the automators.
    void OnDspMessage(int32_t msgId, my_input_stream& stream) override;
    // The container's own DSP patch manager, else that of its container.
    dsp_patch_manager* GetDspPatchManager() override;
    ContainerPatchManager* GetContainerPatchManager();
    // [gui] While the engine is built: takes ownership, then makes the
    // parameters that waited for it.
    void SetContainerPatchManager(std::unique_ptr<ContainerPatchManager> manager);
    // [gui] While the engine is built: a parameter for a plug of an
    // engine-made module that was made before the DSP patch manager of this
    // scope (the graph is built before its patch manager). `ownedPin` is
    // kept alive until then when the module listed the pin itself.
    void DeferPinParameter(const ModuleParameterInfo& record, const InterfaceObject* pin,
                           std::unique_ptr<InterfaceObject> ownedPin, UPlug* plug);

    // [gui] While the graph is built: the boundary module (the first
    // module with flag 0x1, else a new "IO Mod").
    ug_base* GetIoModule();
    // [gui] While the graph is built: a module the engine adds itself, made
    // from its catalogue type and set up from it; null when the catalogue
    // has no DSP half of the type.
    ug_base* MakeFromCatalogue(const char16_t* typeId);
    // [gui] While the graph is built: the "WB Patch Parameter Setter",
    // made from the catalogue on first use; null when the catalogue has none.
    ug_base* GetPatchParameterSetter();
    ug_base* GetPatchParameterWatcher();
    void SetPatchAutomator(ug_base* automator, ug_base* output) {
        patchAutomator_ = automator;
        automatorOutput_ = output;
    }
    ug_base* GetPatchAutomator() const { return patchAutomator_; }
    ug_base* GetAutomatorOutput() const { return automatorOutput_; }

    // Preparation, in this order, after every DSP object exists.
    void ResolveIoConnections();
    // Processing order; a feedback loop throws WbException.
    void SortModules();

    // [audio] The voice events a voice monitor posts.
    // `notesTaken`: the voice's count when its silence was judged (a voice
    // that took a note since is left as it is).
    void SuspendReleasedVoice(void* voice, timestamp_t time, int32_t notesTaken);
    void DeactivateReleasedVoice(void* voice, timestamp_t time, int32_t notesTaken);

protected:
    ug_base* GetExistingParameterSetter() override { return patchParameterSetter_; }
    void OnVoiceStart(timestamp_t time, int key, bool newVoice, bool retrigger) override;
    void SetPatchManagerFromNoteSource(ug_base* noteSource) override;

private:
    // [gui] Calls `call` on every module of every open voice.
    void ForEachOpenModule(void (ug_base::*call)());

    ug_base* patchAutomator_ = nullptr;
    ug_base* automatorOutput_ = nullptr;
    std::unique_ptr<ContainerPatchManager> patchManager_;
    ug_base* patchParameterSetter_ = nullptr;
    // The manager told of voice starts: the note source's (set at Open).
    ContainerPatchManager* voicePatchManager_ = nullptr;
    struct PendingPinParameter;
    std::vector<PendingPinParameter> pendingPinParameters_;
};
