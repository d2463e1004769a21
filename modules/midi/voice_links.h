// What the note sources, the patch automator and the patch-parameter setter
// ask of their container: its voice allocator and tuning table, and its DSP
// patch manager. The run-time container answers them; tests give fakes.
//
// [audio] Except where marked.
#pragma once

#include <cstdint>

#include "engine/timestamp.h"

// The container's voice allocator (VoiceList) and its key tuning table.
class VoiceAllocatorLink {
public:
    virtual ~VoiceAllocatorLink() = default;
    // velocity 0..127; mode: polyphony mode, or 4 + 256 x mono note priority;
    // voice -1 lets the allocator choose.
    virtual void NoteOn(timestamp_t time, int32_t key, int32_t velocity, int32_t mode, int32_t voice) = 0;
    // velocity 0.0..1.0.
    virtual void NoteOff(timestamp_t time, int32_t key, float velocity, bool mono, int32_t monoPriority) = 0;
    virtual void SetHoldPedal(timestamp_t time, bool down) = 0;
    // key -1: every voice.
    virtual void ReleaseKey(timestamp_t time, int32_t key, int32_t velocity) = 0;
    virtual void KeyAftertouch(timestamp_t time, int32_t key, int32_t pressure) = 0;
    virtual void ClearHeldKeys(timestamp_t time) = 0;
    virtual void RetryPendingNotes(timestamp_t time) = 0;
    virtual void StopKey(timestamp_t time, int32_t key) = 0;
    // A MIDI Tuning Standard message for the container's table.
    virtual void OnTuningSysex(timestamp_t time, const uint8_t* bytes, int32_t count) = 0;
    // [gui] While the engine starts.
    virtual int32_t GetVoiceCount() = 0;
};

// The container's DSP patch manager, and the plug-in's program count.
class PatchAutomationLink {
public:
    virtual ~PatchAutomationLink() = default;
    virtual void OnMidiController(timestamp_t time, int32_t controllerId, float normalised) = 0;
    virtual void SetProgramFromHost(int32_t program) = 0;
    // A MIDI program change at `time`: the modules whose programs it
    // changes get it at that sample.
    virtual void SetProgramFromMidi(timestamp_t /*time*/, int32_t program) { SetProgramFromHost(program); }
    virtual void ResendProgram() = 0;
    // The number of programs the plug-in reports to the host.
    virtual int32_t GetProgramCount() = 0;
};

class VoiceList;
class dsp_patch_manager;

// The links over the run-time container's own VoiceList and DSP patch
// manager, which modules install for themselves at Open when nothing else
// was set.
class ContainerVoiceLink : public VoiceAllocatorLink {
public:
    explicit ContainerVoiceLink(VoiceList* list = nullptr) : list_(list) {}
    void SetList(VoiceList* list) { list_ = list; }
    VoiceList* GetList() const { return list_; }

    void NoteOn(timestamp_t time, int32_t key, int32_t velocity, int32_t mode, int32_t voice) override;
    void NoteOff(timestamp_t time, int32_t key, float velocity, bool mono, int32_t monoPriority) override;
    void SetHoldPedal(timestamp_t time, bool down) override;
    void ReleaseKey(timestamp_t time, int32_t key, int32_t velocity) override;
    void KeyAftertouch(timestamp_t time, int32_t key, int32_t pressure) override;
    void ClearHeldKeys(timestamp_t time) override;
    void RetryPendingNotes(timestamp_t time) override;
    void StopKey(timestamp_t time, int32_t key) override;
    void OnTuningSysex(timestamp_t time, const uint8_t* bytes, int32_t count) override;
    int32_t GetVoiceCount() override;

private:
    VoiceList* list_;
};

class DspPatchManagerLink : public PatchAutomationLink {
public:
    // The plug-in reports this many programs unless told otherwise: as many
    // as a patch manager stores.
    static constexpr int32_t kDefaultProgramCount = 128;

    void SetManager(dsp_patch_manager* manager) { manager_ = manager; }
    dsp_patch_manager* GetManager() const { return manager_; }
    void SetProgramCount(int32_t count) { programCount_ = count; }

    void OnMidiController(timestamp_t time, int32_t controllerId, float normalised) override;
    void SetProgramFromHost(int32_t program) override;
    void SetProgramFromMidi(timestamp_t time, int32_t program) override;
    void ResendProgram() override;
    int32_t GetProgramCount() override { return programCount_; }

private:
    dsp_patch_manager* manager_ = nullptr;
    int32_t programCount_ = kDefaultProgramCount;
};
