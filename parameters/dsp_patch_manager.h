// dsp_patch_manager: the audio-thread manager of one run-time container's
// parameters. It owns the DSP parameters, files them by MIDI controller, runs
// MIDI learn, switches programs, gives the per-voice values of polyphonic
// parameters to starting voices and sends every value to its pins when the
// engine starts. Built by CPatchManager each time the engine is built.
//
// [audio] Except construction and filling (engine build).
#pragma once

#include <cstdint>
#include <utility>
#include <memory>
#include <vector>

#include "platform/classlib/cstring.h"
#include "engine/timestamp.h"

class InterfaceObject;
class UPlug;
class WbAudioMaster;
class dsp_patch_parameter_base;
class my_input_stream;
class ug_base;
class ug_container;
struct ModuleParameterInfo;

// What the DSP patch manager and its parameters need of the run-time
// container that owns them: the engine master, the container's handle, its
// parameter setter and watcher modules, its voices, its "MIDI Automator
// Output" module, and the plug-in object's current program. The run-time
// container implements it; a container argument names the container of the
// plug concerned (a parameter may drive plugs inside nested containers).
// [audio] Except the engine-build operations marked.
class DspPatchContainerLink {
public:
    virtual ~DspPatchContainerLink() = default;
    virtual WbAudioMaster* GetAudioMaster() = 0;
    // The handle of the container's GUI twin (for "pat2").
    virtual int32_t GetContainerHandle() = 0;
    // Engine build: the container's "WB Patch Parameter Setter", or null.
    virtual ug_base* GetPatchParameterSetter(ug_container* container) = 0;
    // Engine build: the container's "WB Patch Parameter Watcher" watches the
    // parameter (the module output then drives it).
    virtual void WatchParameter(ug_container* container, dsp_patch_parameter_base* parameter) = 0;
    // Starts a note of that key; false when no voice can be had.
    virtual bool NoteOn(ug_container* container, timestamp_t time, int32_t key, float velocity,
                        int32_t allocationMode) = 0;
    // Releases the key and marks a voice still playing it released at `time`.
    virtual void ReleaseKey(ug_container* container, timestamp_t time, int32_t key, int32_t allocationMode) = 0;
    // Posts the bytes to the voice playing the key, addressed by the handle of
    // the module at the other end of the plug's first connection and that
    // plug's pin index.
    virtual void ForwardToVoiceOfKey(ug_container* container, timestamp_t time, int32_t key, int32_t moduleHandle,
                                     int32_t pinIndex, const void* bytes, int32_t size) = 0;
    virtual void SendProgramChangeToVoices(int16_t program) = 0;
    // The same, at `time` (kAtSubBlockEnd: as above).
    virtual void SendProgramChangeToVoices(int16_t program, timestamp_t /*time*/) {
        SendProgramChangeToVoices(program);
    }
    // The "MIDI Automator Output" of the container of a plug: false when the
    // container has none.
    virtual bool SendParameterAsMidi(ug_container* container, float normalised, int32_t controllerId,
                                     const CString& sysex, bool flag) = 0;
    virtual void SendProgramChangeAsMidi(int32_t program) = 0;
    // The plug-in object's current program.
    virtual void SetPluginProgram(int32_t program) = 0;
};

class dsp_patch_manager {
public:
    dsp_patch_manager(ug_container* container, DspPatchContainerLink* link);
    // Deletes every parameter.
    ~dsp_patch_manager();
    dsp_patch_manager(const dsp_patch_manager&) = delete;
    dsp_patch_manager& operator=(const dsp_patch_manager&) = delete;

    // Engine build.
    void SetCurrentProgram(int32_t program) { currentProgram_ = program; }
    void SetMidiChannel(int32_t channel) { midiChannel_ = channel; }
    void SetVoiceAllocationMode(int32_t mode) { voiceAllocationMode_ = mode; }
    void AddParameter(dsp_patch_parameter_base* parameter);
    // The DSP twin of a GUI-side parameter by its DSP persistence id; null when
    // the id does not name a DSP class.
    dsp_patch_parameter_base* CreateMirror(int32_t dspPersistenceId);
    // A parameter without GUI twin for a module plug the engine made itself.
    dsp_patch_parameter_base* CreateParameter(const ModuleParameterInfo& description,
                                              const InterfaceObject* plugDescription, UPlug* modulePlug);

    // [audio] (and [gui] at engine build, when parameters are filed)
    void SetController(dsp_patch_parameter_base* parameter, int32_t controllerId);
    void OnMidiController(timestamp_t time, int32_t controllerId, float normalised);
    // `time`: the sample at which the voices' modules get the change (a MIDI
    // program change's); by default the sub-block's end.
    void SetProgram(int32_t program, timestamp_t time = kAtSubBlockEnd);
    void SetProgramFromHost(int32_t program, timestamp_t time = kAtSubBlockEnd);
    void ResendProgram();
    // When the container opens (engine start).
    void SendInitialValues();
    void OnVoiceStart(timestamp_t time, int32_t key, bool newVoice, bool retrigger);
    // "setp" and "mono" (the container passes them on).
    void OnUiMsg(int32_t messageId, my_input_stream& stream);

    int32_t GetCurrentProgram() const { return currentProgram_; }
    int32_t GetMidiChannel() const { return midiChannel_; }
    int32_t GetVoiceAllocationMode() const { return voiceAllocationMode_; }
    dsp_patch_parameter_base* GetLearnTarget() const { return learnTarget_; }
    ug_container* GetContainer() const { return container_; }
    DspPatchContainerLink* GetLink() const { return link_; }
    WbAudioMaster* GetAudioMaster() const;
    const std::vector<dsp_patch_parameter_base*>& Parameters() const { return parameters_; }
    const std::vector<dsp_patch_parameter_base*>& VoiceStartParameters() const { return voiceStartParameters_; }
    // The parameters filed under exactly this key.
    std::vector<dsp_patch_parameter_base*> FiledUnder(int32_t key) const;

private:
    std::vector<dsp_patch_parameter_base*> parameters_;
    std::vector<dsp_patch_parameter_base*> voiceStartParameters_;
    dsp_patch_parameter_base* learnTarget_ = nullptr;
    // Parameters by the key they are filed under, sorted by key, equal keys
    // in filing order. A parameter is filed at most once, so the map never
    // holds more entries than there are parameters: its room is reserved as
    // parameters are added (GUI thread, engine build), and filing on the
    // audio thread ("CCID", learn) never allocates.
    using ControllerEntry = std::pair<int32_t, dsp_patch_parameter_base*>;
    std::vector<ControllerEntry> controllerMap_;
    std::pair<std::vector<ControllerEntry>::const_iterator, std::vector<ControllerEntry>::const_iterator> FiledRange(
        int32_t key) const;
    void Adopt(dsp_patch_parameter_base* parameter);
    ug_container* container_;
    DspPatchContainerLink* link_;
    int32_t currentProgram_ = 0;
    int32_t midiChannel_ = -1;
    int32_t voiceAllocationMode_ = 0;
    int32_t triggerCounter_ = 0;
};
