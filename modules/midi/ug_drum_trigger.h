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
    static constexpr int kSlots = 15;
    static constexpr int kDrumKeys = 58;
    // Each slot has a trigger output followed by its velocity output.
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
        kPinCount = 40,
    };
    // The trigger pin of each slot (three, "Hi Hat Decay", ten, the user
    // notes, two).
    static constexpr int kSlotTriggerPins[kSlots] = {5, 7, 9, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 36, 38};
    static constexpr const char16_t* kTriggerNames[kSlots] = {
        u"Kick Trig", u"Snare Trig", u"Hi Hat Trig", u"Cow Bell Trig", u"Tom1 Trig",
        u"Tom2 Trig", u"Tom3 Trig",  u"Clap Trig",   u"Crash Trig",    u"Tamb Trig",
        u"Ride Trig", u"User1 Trig", u"User2 Trig",  u"User3 Trig",    u"User4 Trig"};
    static constexpr int kUserNotes = 4;
    static constexpr const char16_t* kUserNoteNames[kUserNotes] = {u"User1 Note #", u"User2 Note #", u"User3 Note #",
                                                                   u"User4 Note #"};
    static constexpr const char16_t* kUserNoteDefaults[kUserNotes] = {u"62", u"64", u"70", u"37"};
    static constexpr const char16_t* kUserNoteHints[kUserNotes] = {
        u"Set this to the MIDI note number of the percussion you want to use", u"",
        u"Set this to the MIDI note number of the percussion you want to use", u""};
    // The rows ahead of the first slot.
    static const ModulePin kInputPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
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
    std::array<int16_t, kUserNotes> userNotes_{62, 64, 70, 37};
    float hiHatDecay_ = 0.0f;
    StaticCountdown hiHatDecayCountdown_;
    float* hiHatDecayBlock_ = nullptr;
    std::array<DrumSlot, kSlots> slots_{};
    std::array<int32_t, kDrumKeys> keyToSlot_{};
    uint8_t midiInPlaceholder_ = 0;
};

inline constexpr ModulePin ug_drum_trigger::kInputPins[] = {
    {PN_MIDI_IN, Bind<&ug_drum_trigger::midiInPlaceholder_>, u"MIDI In", kPinIn, DT_MIDI},
    {PN_CHANNEL, Bind<&ug_drum_trigger::channel_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_OPEN_HH_DECAY, kUnbound, u"Open HH Decay", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Three different MIDI notes can trigger a hi-hat, but each one will vary the 'Hi Hat Decay' output, which "
     u"you can connect to an envelope generator"},
    {PN_PEDAL_HH_DECAY, kUnbound, u"Pedal HH Decay", kPinIn, DT_AUDIO, u"3.5", u"", IO_NON_LINEAR},
    {PN_CLOSE_HH_DECAY, kUnbound, u"Close HH Decay", kPinIn, DT_AUDIO, u"2.5", u"", IO_NON_LINEAR},
};

inline constexpr std::array<ModulePin, ug_drum_trigger::kPinCount> ug_drum_trigger::kPins = [] {
    constexpr auto userNotes = BindElements<&ug_drum_trigger::userNotes_, 0, kUserNotes>();
    std::array<ModulePin, kPinCount> rows{};
    for (const ModulePin& row : kInputPins)
        rows[row.pin] = row;
    rows[PN_HI_HAT_DECAY] = {PN_HI_HAT_DECAY, kUnbound, u"Hi Hat Decay", kPinOut, DT_AUDIO, u"0"};
    for (int slot = 0; slot < kSlots; ++slot) {
        const int pin = kSlotTriggerPins[slot];
        rows[pin] = {pin, kUnbound, kTriggerNames[slot], kPinOut, DT_AUDIO, u"0"};
        rows[pin + 1] = {pin + 1, kUnbound, u"Vel", kPinOut, DT_AUDIO, u"0"};
    }
    for (int n = 0; n < kUserNotes; ++n)
        rows[PN_USER1_NOTE + n] =
            ModulePin{PN_USER1_NOTE + n,    userNotes[n],   kUserNoteNames[n], kPinIn,           DT_ENUM,
                      kUserNoteDefaults[n], u"range 0,127", IO_MINIMISED,      kUserNoteHints[n]};
    return rows;
}();
WB_CHECK_PIN_TABLE(ug_drum_trigger::kPins, ug_drum_trigger::kPinCount);
inline constexpr ModuleDescriptor ug_drum_trigger::kType{
    "Drum Trigger", 414, 292, MTF_POLYPHONY_SOURCE | MTF_OWN_CONTAINER | MTF_STRUCTURE_VIEW, kPins};
