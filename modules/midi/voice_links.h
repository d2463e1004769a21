// What the note sources, the patch automator and the patch-parameter setter
// ask of their container: its voice allocator and tuning table, and its DSP
// patch manager. The run-time container answers them; tests give fakes.
//
// Audio thread, except where marked.
#pragma once

#include <cstdint>

// The container's voice allocator (VoiceList) and its key tuning table.
class VoiceAllocatorLink {
public:
    virtual ~VoiceAllocatorLink() = default;
    // velocity 0..127; mode: polyphony mode, or 4 + 256 x mono note priority;
    // voice -1 lets the allocator choose.
    virtual void NoteOn(uint32_t time, int32_t key, int32_t velocity, int32_t mode, int32_t voice) = 0;
    // velocity 0.0..1.0.
    virtual void NoteOff(uint32_t time, int32_t key, float velocity, bool mono, int32_t monoPriority) = 0;
    virtual void SetHoldPedal(uint32_t time, bool down) = 0;
    // key -1: every voice.
    virtual void ReleaseKey(uint32_t time, int32_t key, int32_t velocity) = 0;
    virtual void KeyAftertouch(uint32_t time, int32_t key, int32_t pressure) = 0;
    virtual void ClearHeldKeys(uint32_t time) = 0;
    virtual void RetryPendingNotes(uint32_t time) = 0;
    virtual void StopKey(uint32_t time, int32_t key) = 0;
    // A MIDI Tuning Standard message for the container's table.
    virtual void OnTuningSysex(uint32_t time, const uint8_t* bytes, int32_t count) = 0;
    // GUI thread while the engine starts.
    virtual int32_t GetVoiceCount() = 0;
};

// The container's DSP patch manager, and the plug-in's program count.
class PatchAutomationLink {
public:
    virtual ~PatchAutomationLink() = default;
    virtual void OnMidiController(uint32_t time, int32_t controllerId, float normalised) = 0;
    virtual void SetProgramFromHost(int32_t program) = 0;
    virtual void ResendProgram() = 0;
    // The number of programs the plug-in reports to the host.
    virtual int32_t GetProgramCount() = 0;
};
