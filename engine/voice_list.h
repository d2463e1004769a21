// Voices of a run-time container and their allocation.
//
// A Voice is the list of module instances that play one note. VoiceList holds
// the voices of one container, turns notes into voices (stealing, pending
// notes, mono modes, hold pedal) and keeps the container's tuning table.
// The run-time container derives from it and supplies the hooks (the
// patch-parameter setter and the DSP patch manager of its scope).
//
// [audio] Every note, pedal, tuning and voice-state operation; building
// (voices, module lists, cloning) is [gui], while the engine is built. No
// locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/midi_tuning.h"
#include "engine/timestamp.h"

class ug_base;
class ug_container;
class WbAudioMaster;
class VoiceList;
class Voice;
class UPlug;

// Release time of a voice whose key is held: later than every release.
inline constexpr timestamp_t kVoiceHeld = ~timestamp_t{0};
// Release time of a voice that has never played or has gone idle.
inline constexpr timestamp_t kVoiceFree = 0;

// [audio] The per-voice outputs of a container's "WB Patch Parameter
// Setter": the voice list drives "VoiceActive", "VoiceId" and "Gate" of a
// voice through them.
class VoiceParameterSink {
public:
    virtual ~VoiceParameterSink() = default;
    virtual void SetVoiceActive(timestamp_t time, int32_t voice, float value) = 0;
    virtual void SetVoiceGate(timestamp_t time, int32_t voice, float value) = 0;
    virtual void SetVoiceId(timestamp_t time, int32_t voice, int32_t key) = 0;
};

// [audio] A voice's note source that takes a note's sound from state its
// voice-0 instance changes while it parses MIDI (a channel's preset, its
// bend, the bank played): the allocator hands it each note here, while the
// parser stands at the note's sample. The voice's own instance may run that
// sample only after the parser has gone on through its sub-block, so what a
// later message changes must not reach a note struck before it.
class NoteHandOff {
public:
    virtual ~NoteHandOff() = default;
    virtual void OnNoteHandedOver(timestamp_t time, int key, int velocity) = 0;
};

// A drum trigger gives each of its output groups a voice of its own.
// [gui] While the engine is built.
class DrumVoiceAssigner {
public:
    virtual ~DrumVoiceAssigner() = default;
    virtual void AssignDrumVoices() = 0;
};

// A voice monitor learns the voice whose silence it reports.
// [gui] While the engine is built.
class VoiceMonitorLink {
public:
    virtual ~VoiceMonitorLink() = default;
    virtual void SetVoice(Voice* voice) = 0;
};

// A module and its clone in the voice being built.
struct two_ugs {
    ug_base* source;
    ug_base* clone;
};

// The pairs recorded while one voice is cloned.
class CUGLookupList {
public:
    void Add(ug_base* source, ug_base* clone) { pairs_.push_back({source, clone}); }
    // The module itself when it is not polyphonic, else its recorded clone,
    // else null.
    ug_base* FindClone(ug_base* module) const;

private:
    std::vector<two_ugs> pairs_;
};

class Voice {
public:
    enum State : int32_t { kIdle = 0, kActive = 1, kStopping = 2 };

    Voice(VoiceList* list, int32_t number);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // [gui] While the engine is built. A second note source in the
    // voice shows a message and halts the master; the module is kept.
    void AddModule(ug_base* module);
    void RemoveModule(ug_base* module);
    // True when a note source was already set (a clash).
    bool SetNoteSource(ug_base* module);
    ug_base* FindIoModule() const;
    ug_base* FindParameterWatcher() const;
    // The last module whose catalogue type is "WB Patch Automator".
    ug_base* FindPatchAutomator() const;

    // [gui] While the engine is built: module lists and cloning.
    void SortModules();
    void CollectModules(std::vector<ug_base*>& list) const;
    void MarkPolyphony();
    void InsertVoiceMutes();
    void InsertVoiceMonitors(int pass);
    void CloneFrom(Voice* source);
    void CloneModules(Voice* source, CUGLookupList& lookup);
    void CloneConnections(Voice* source, CUGLookupList& lookup);

    // [gui] At engine start and stop.
    void Open(WbAudioMaster* master);
    void Close();

    // [audio]
    void NoteOn(timestamp_t time, int key);
    void NoteOff(timestamp_t time, int key);
    // Marks the voice released at `time`. Only a release at the engine's
    // first sample (the All Notes Off sent at start) leaves it free.
    void SetReleaseTime(timestamp_t time) { releaseTime = time; }
    void Suspend(timestamp_t time);
    // Posts an event of the given type to the note source, if any.
    void PostToNoteSource(timestamp_t time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3 = 0);

    std::vector<ug_base*> modules;
    ug_base* noteSource = nullptr;
    timestamp_t releaseTime = kVoiceFree;
    timestamp_t noteOnTime = 0;
    // Notes the voice took so far: a suspension or deactivation decided
    // before its newest note (the voice was free, and a note took it before
    // the decision's event ran) finds another count and does nothing.
    int32_t notesTaken = 0;
    int16_t key = 0;
    int32_t state = kActive;
    int32_t voiceNumber;
    bool opened = false;
    bool heldByPedal = false;
    WbAudioMaster* master = nullptr;

private:
    VoiceList* list_;
};

class VoiceList : public hasMidiTuning {
public:
    static constexpr int kMaxPolyphony = 128;
    static constexpr int kMaxPolyphonyReserve = 32;
    static constexpr int kRecentKeys = 16;

    // Allocation modes of NoteOn (low byte); mono note priorities (high byte).
    enum Mode : int32_t { kSoftSteal = 0, kHardSteal = 1, kOverlap = 2, kMono = 4 };
    enum Priority : int32_t { kPriorityOff = 0, kPriorityLow = 1, kPriorityHigh = 2, kPriorityLast = 3 };

    // Creates voice 0.
    VoiceList();
    // Deletes every module of every voice (voices from the last), then the voices.
    ~VoiceList() override;
    VoiceList(const VoiceList&) = delete;
    VoiceList& operator=(const VoiceList&) = delete;

    // [gui] While the engine is built.
    void SetPolyphony(int n);
    void SetPolyphonyReserve(int n);
    // [any] Read in blocks too: the voices stay as built while blocks run.
    int GetPolyphony() const { return polyphony_; }
    int GetPolyphonyReserve() const { return polyphonyReserve_; }
    int GetVoiceCount() const { return static_cast<int>(voices_.size()); }
    Voice* GetVoice(int index) const { return voices_[static_cast<size_t>(index)].get(); }
    // Appends a new voice (its number is its index).
    Voice* AddVoice();
    void AssignVoices();
    void CreateVoices();
    void CollectModules(std::vector<ug_base*>& list) const;

    // [audio] Time: the caller's sample time; keys 0..127.
    Voice* NoteOn(timestamp_t time, int key, int velocity, int32_t mode, int voiceIndex);
    void NoteOff(timestamp_t time, int key, float velocity, bool mono, int priority);
    int ReleaseKey(timestamp_t time, int key, int velocity);
    void StopKey(timestamp_t time, int key);
    void SetHoldPedal(timestamp_t time, bool down);
    void KeyAftertouch(timestamp_t time, int key, int32_t value);
    void ClearHeldKeys();
    // The voice of a note source that stopped sounding on its own (its
    // sample ended, a new bank started) while its key may still be held:
    // key 0, and the voice counts as free.
    void ClearKeyOfNoteSource(ug_base* module);
    // The voice that holds `module`, whose sound it stopped for good (a
    // player's note stopped by a new file) after its note was released:
    // the voice counts as free at once, as one its note source freed does,
    // so that a note that comes before the voice is suspended takes it
    // rather than wait for a voice (and be lost when released meanwhile).
    // `stoppedAt`: the sample its sound stopped at; a note struck there or
    // later took the voice already (its notes take their voices before its
    // modules run there) and keeps it.
    void FreeVoiceOf(ug_base* module, timestamp_t stoppedAt);
    void RetryPendingNotes(timestamp_t time);
    Voice* FindVoiceOfKey(int key) const;
    void ReturnToHeldNote(timestamp_t time, int key, int32_t mode);
    void ForwardToVoiceOfKey(timestamp_t time, int32_t handle, int32_t pin, int key, int32_t size, const void* data);
    // `time`: kAtSubBlockEnd, the end of the sub-block being processed.
    void SendProgramChange(ug_container* scope, int32_t program, timestamp_t time = kAtSubBlockEnd);
    void ScheduleNoteRetry(timestamp_t time);

    // Program scope: the run-time container whose DSP patch manager governs
    // the modules of this list (the container itself when it has one).
    ug_container* GetProgramScope() const { return programScope_; }
    void SetProgramScope(ug_container* scope, bool own) {
        programScope_ = scope;
        ownProgramScope_ = own;
    }
    bool IsOwnProgramScope() const { return ownProgramScope_; }

    int32_t GetLastKey() const { return lastKey_; }
    bool IsKeyHeld(int key) const { return keyHeld_[static_cast<size_t>(key)]; }
    int GetPendingVelocity(int key) const { return pendingVelocity_[static_cast<size_t>(key)]; }
    bool GetHoldPedal() const { return holdPedal_; }

protected:
    // The container's "WB Patch Parameter Setter" when it exists (never made
    // here: the audio thread creates nothing).
    virtual ug_base* GetExistingParameterSetter() { return nullptr; }
    // The DSP patch manager is told of every voice start.
    virtual void OnVoiceStart(timestamp_t /*time*/, int /*key*/, bool /*newVoice*/, bool /*retrigger*/) {}
    // [gui] At engine start: a voice's note source tells the list its DSP
    // patch manager.
    virtual void SetPatchManagerFromNoteSource(ug_base* /*noteSource*/) {}

public:
    // [gui] While the engine is built: a module made for a voice (a voice
    // monitor) joins it; the container sets its owner and master.
    virtual void AddModuleToVoice(Voice* voice, ug_base* module);

protected:
    // [audio] UET_KEY_TUNING to the voices playing the key.
    void OnKeyTuningChanged(timestamp_t time, int key, int32_t value) override;

    // Cuts every wire, then deletes every module of every voice (voices from
    // the last); the voices stay, empty.
    void DeleteModules();

    std::vector<std::unique_ptr<Voice>> voices_;

private:
    friend class Voice;
    Voice* AllocateVoice(timestamp_t time, int key, int32_t mode);
    // The voices fell silent by `time`: every voice suspended, freed by its
    // note source, or released and ended by then.
    bool VoicesFellSilent(timestamp_t time) const;
    // Before a note at `time` takes a voice: voice 0's modules that lead
    // their voices (UGF_LEADS_VOICES) handle the events due by then that
    // change what the voices play (ug_base::HandleEventsAhead), so that a
    // voice whose sound ends by `time` is found free.
    void LeadVoicesTo(timestamp_t time);
    void HoldKeyByPedal(int key);
    void PushRecentKey(int key);
    // Walks the recent-keys ring back from the newest entry; -1 when no held
    // key is found.
    int WalkBackToHeldKey();
    int LowestHeldKey() const;
    int HighestHeldKey() const;
    // Stops a playing voice: state 2, "VoiceActive" and "Gate" 0 at `at`,
    // its key returned, release time := time.
    void StopVoice(Voice* voice, timestamp_t time, timestamp_t at);
    VoiceParameterSink* Parameters();

    int16_t polyphony_ = 8;
    int32_t lastKey_ = -1;
    std::array<bool, 128> keyHeld_{};
    std::array<uint8_t, 128> pendingVelocity_{};
    std::array<int8_t, kRecentKeys> recentKeys_;
    int32_t recentIndex_ = -1;
    // Where the voice search starts; 0 again once the voices fell silent.
    int32_t rotation_ = 0;
    int32_t polyphonyReserve_ = 3;
    std::array<uint8_t, 128> keyVelocity_{};
    bool holdPedal_ = false;
    ug_container* programScope_ = nullptr;
    bool ownProgramScope_ = false;
};
