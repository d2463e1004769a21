// "Drum Trigger": MIDI drum notes (General MIDI percussion numbers) as a
// trigger and a velocity output per drum. Each drum whose outputs are wired
// gets a voice of its own in the container, of which this one instance is the
// note source; notes of unwired drums are dropped. Audio thread, except
// AssignDrumVoices (while the engine is built).
#pragma once

#include <array>
#include <cstdint>

#include "engine/ramp_output.h"
#include "engine/static_countdown.h"
#include "engine/voice_list.h"
#include "modules/midi/ug_notesource.h"
#include "catalogue/module_descriptor.h"

class ug_drum_trigger : public ug_notesource, public DrumVoiceAssigner {
public:
    static constexpr ModuleDescriptor kType{"Drum Trigger", 414, 292,
                                            MTF_POLYPHONY_SOURCE | MTF_OWN_CONTAINER | MTF_STRUCTURE_VIEW};
    enum Pin {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_OPEN_HH_DECAY,
        PN_PEDAL_HH_DECAY,
        PN_CLOSE_HH_DECAY,
        PN_KICK_TRIG,
        PN_HI_HAT_DECAY = 11,
        PN_USER1_NOTE = 32,
        PN_USER3_TRIG = 36,
    };
    static constexpr int kSlots = 15;
    static constexpr int kDrumKeys = 58;
    // Event type 14: a slot's trigger level changes (parm1 slot, parm2 0 or 1).
    static constexpr int32_t UET_DRUM_TRIGGER = 14;

    struct DrumSlot {
        int32_t drumKey = -1;
        int32_t voice = -1; // 1 and up once the slot's outputs are wired
        UPlug* triggerPlug = nullptr;
        float* trigger = nullptr;
        RampOutput velocity;
        float triggerLevel = 0.0f;
        timestamp_t noteOnTime = 0;
    };

    ug_drum_trigger();
    ug_base* Create() override { return new ug_drum_trigger; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // While the engine is built: a voice for each wired drum group.
    void AssignDrumVoices() override;
    // [audio]
    void Resume() override;
    void HandleEvent(WirebloomEvent* event) override;
    void OnMidi(int32_t size, const uint8_t* bytes) override;
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void SubProcess(int offset, int count) noexcept override;

    // The drum key of a MIDI note (the user notes first, then the General
    // MIDI aliases), or -1.
    int32_t DrumKeyOfNote(int32_t note) const;
    // The trigger pin of each slot; its velocity pin follows it.
    static int TriggerPin(int slot);
    const DrumSlot& Slot(int slot) const { return slots_[static_cast<size_t>(slot)]; }
    float HiHatDecay() const { return hiHatDecay_; }
    int32_t MinimumTriggerLength() const { return minTriggerLength_; }

private:
    void SetTriggerLevel(timestamp_t time, int slot, float level);
    int SlotOfKey(int32_t key) const { return key >= 0 && key < kDrumKeys ? keyToSlot_[static_cast<size_t>(key)] : -1; }

    int32_t minTriggerLength_ = 0;
    std::array<int16_t, 4> userNotes_{62, 64, 70, 37};
    float hiHatDecay_ = 0.0f;
    StaticCountdown hiHatDecayCountdown_;
    float* hiHatDecayBlock_ = nullptr;
    std::array<DrumSlot, kSlots> slots_{};
    std::array<int32_t, kDrumKeys> keyToSlot_{};
    uint8_t midiInPlaceholder_ = 0;
};
