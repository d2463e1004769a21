// Fakes of the container links and helpers for the MIDI module tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "modules/midi/voice_links.h"
#include "testing/allocation_count.h"
#include "testing/module_bench.h"

// Every call the module made, as text ("NoteOn 0 60 100 1 -1").
class RecordingVoices : public VoiceAllocatorLink {
public:
    void NoteOn(timestamp_t t, int32_t key, int32_t velocity, int32_t mode, int32_t voice) override {
        Log("NoteOn", t, {key, velocity, mode, voice});
    }
    void NoteOff(timestamp_t t, int32_t key, float velocity, bool mono, int32_t priority) override {
        const UncountedScope recording;
        calls.push_back("NoteOff " + std::to_string(t) + " " + std::to_string(key) + " " +
                        std::to_string(static_cast<int>(velocity * 127.0f + 0.5f)) + " " + (mono ? "1" : "0") + " " +
                        std::to_string(priority));
    }
    void SetHoldPedal(timestamp_t t, bool down) override { Log("Pedal", t, {down ? 1 : 0}); }
    void ReleaseKey(timestamp_t t, int32_t key, int32_t velocity) override { Log("Release", t, {key, velocity}); }
    void KeyAftertouch(timestamp_t t, int32_t key, int32_t pressure) override {
        Log("KeyPressure", t, {key, pressure});
    }
    void ClearHeldKeys(timestamp_t t) override { Log("ClearHeld", t, {}); }
    void RetryPendingNotes(timestamp_t t) override { Log("Retry", t, {}); }
    void StopKey(timestamp_t t, int32_t key) override { Log("StopKey", t, {key}); }
    void OnTuningSysex(timestamp_t t, const uint8_t*, int32_t count) override { Log("Tuning", t, {count}); }
    int32_t GetVoiceCount() override { return voiceCount; }

    void Log(const char* what, uint32_t t, std::initializer_list<int32_t> args) {
        const UncountedScope recording; // the test's log, not the module's work
        std::string s = std::string(what) + " " + std::to_string(t);
        for (int32_t a : args)
            s += " " + std::to_string(a);
        calls.push_back(s);
    }
    std::vector<std::string> calls;
    int32_t voiceCount = 4;
};

// Records the calls and plays each note back on the note source itself, as
// a one-voice container (or the drum voices) would; a release of every key
// (-1) is a note-off of the last note played.
class LoopbackVoices : public RecordingVoices {
public:
    explicit LoopbackVoices(ug_base* m) : module(m) {}
    void NoteOn(timestamp_t t, int32_t key, int32_t velocity, int32_t mode, int32_t voice) override {
        RecordingVoices::NoteOn(t, key, velocity, mode, voice);
        WirebloomEvent* e = module->AudioMaster()->MakeEvent(t, UET_NOTE_ON, key * 16384 + tuningOffset, key);
        e->parm3 = velocity;
        module->AddEvent(e);
        lastKey = key;
    }
    void NoteOff(timestamp_t t, int32_t key, float velocity, bool mono, int32_t priority) override {
        RecordingVoices::NoteOff(t, key, velocity, mono, priority);
        Release(t, key, static_cast<int32_t>(velocity * 127.0f));
    }
    void ReleaseKey(timestamp_t t, int32_t key, int32_t velocity) override {
        RecordingVoices::ReleaseKey(t, key, velocity);
        Release(t, key < 0 ? lastKey : key, velocity);
    }
    ug_base* module;
    int32_t tuningOffset = 0;
    int32_t lastKey = 0;

private:
    void Release(timestamp_t t, int32_t key, int32_t velocity) {
        WirebloomEvent* e = module->AudioMaster()->MakeEvent(t, UET_NOTE_OFF, 0, key);
        e->parm3 = velocity;
        module->AddEvent(e);
    }
};

// The bytes of every MIDI message captured on an output.
inline std::vector<std::vector<uint8_t>> MidiMessages(const ModuleBench& bench, int pin) {
    std::vector<std::vector<uint8_t>> out;
    for (const BenchEvent& e : bench.Events(pin)) {
        if (e.type == UET_EVENT_MIDI)
            out.push_back(e.bytes);
    }
    return out;
}
