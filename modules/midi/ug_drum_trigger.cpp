/*
 * Turns drum notes into a trigger and velocity pair for each drum slot. AssignDrumVoices numbers
 * the wired slots and must come before Open, which builds keyToSlot_ from those numbers. OnMidi
 * folds a note to its drum key and hands it to the voice allocator. NoteOn and NoteOff work on
 * that drum key, not the MIDI note, and queue timed events; HandleEvent applies them to the slot,
 * and SubProcess writes the levels until it can sleep.
 */
#include "modules/midi/ug_drum_trigger.h"

#include <algorithm>

#include "types/conversions.h"
#include "engine/graph_builder.h"
#include "engine/wb_audio_master.h"

namespace {
// The drum key of each slot, in slot order (the user slots are keys 0-3).
constexpr int32_t kSlotKeys[ug_drum_trigger::kSlots] = {35, 38, 42, 56, 45, 47, 50, 39, 49, 54, 51, 0, 1, 2, 3};
} // namespace

ug_drum_trigger::ug_drum_trigger() {
    ClearFlag(UGF_POLYPHONIC);
    SetFlag(UGF_VOICE_MUTE_TEST);
    // Slot 0 is a real slot, so the array's zero default would send every key to the kick.
    keyToSlot_.fill(-1);
    for (DrumSlot& s : slots_)
        s.velocity.Init(RampOutput::kLinear, 4);
}

int ug_drum_trigger::TriggerPin(int slot) { return kSlotTriggerPins[slot]; }

void ug_drum_trigger::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// Numbers voices from 1 in slot order, with no gap for an unwired slot: with only kick and hi-hat
// wired they get 1 and 2. An unwired slot is not given a number and keeps its default of -1, so
// Open leaves its key out of keyToSlot_ and its notes are dropped.
void ug_drum_trigger::AssignDrumVoices() {
    int32_t nextVoice = 1;
    for (int slot = 0; slot < kSlots; ++slot) {
        const int first = kSlotTriggerPins[slot];
        if (first >= GetPlugCount() - 1)
            break;
        const int last = slot == 2 ? first + 2 : first + 1; // the hi-hat group holds "Hi Hat Decay"
        bool wired = false;
        for (int pin = first; pin <= last && pin < GetPlugCount(); ++pin) {
            for (connector* c : GetPlug(pin)->connectors) {
                // Any connection marks the group as wired, but the voice number spreads only to
                // modules in this container.
                wired = true;
                ug_base* target = c->to ? c->to->GetOwner() : nullptr;
                if (target && target->GetContainer() == GetContainer())
                    PropagateVoiceDownstream(target, nextVoice);
            }
        }
        if (wired)
            slots_[static_cast<size_t>(slot)].voice = nextVoice++;
    }
}

int ug_drum_trigger::Open() {
    const int result = ug_notesource::Open();
    const timestamp_t now = GetClock();
    keyToSlot_.fill(-1);
    for (int slot = kSlots - 1; slot >= 0; --slot) {
        DrumSlot& s = slots_[static_cast<size_t>(slot)];
        s.drumKey = kSlotKeys[slot];
        s.triggerPlug = GetPlug(kSlotTriggerPins[slot]);
        s.trigger = s.triggerPlug->GetSamplePtr();
        s.velocity.AttachPlug(GetPlug(kSlotTriggerPins[slot] + 1));
        s.triggerLevel = 0.0f;
        s.noteOnTime = 0;
        if (s.voice > 0)
            keyToSlot_[static_cast<size_t>(s.drumKey)] = slot;
    }
    for (int pin = PN_KICK_TRIG; pin <= 30; ++pin)
        GetPlug(pin)->TransmitState(now, ST_STATIC);
    for (int pin = PN_USER3_TRIG; pin <= PN_USER3_TRIG + 3; ++pin)
        GetPlug(pin)->TransmitState(now, ST_STATIC);
    hiHatDecayBlock_ = GetPlug(PN_HI_HAT_DECAY)->GetSamplePtr();
    minTriggerLength_ = MillisecondsToSamples(20, static_cast<int32_t>(GetSampleRate()));
    GetPlug(PN_HI_HAT_DECAY)->TransmitState(now, ST_STATIC);
    return result;
}

void ug_drum_trigger::Resume() {
    ug_base::Resume();
    for (DrumSlot& s : slots_)
        s.velocity.RestartStaticCountdown();
}

// The user notes are tried first and in order, so they win over the aliases below, and the lower
// index wins a tie: by default 62 gives key 0. Otherwise 36 becomes 35 and 46 becomes 42, and a
// note without an alias is its own key if below 58.
int32_t ug_drum_trigger::DrumKeyOfNote(int32_t note) const {
    for (int32_t u = 0; u < 4; ++u) {
        if (note == userNotes_[static_cast<size_t>(u)])
            return u;
    }
    switch (note) {
    case 36: note = 35; break;
    case 40: note = 38; break;
    case 41:
    case 43: note = 45; break;
    case 44:
    case 46: note = 42; break;
    case 48: note = 47; break;
    case 57: note = 49; break;
    default: break;
    }
    return note >= 0 && note < kDrumKeys ? note : -1;
}

void ug_drum_trigger::OnMidi(int32_t size, const uint8_t* bytes) {
    if (size < 3)
        return; // no note message is shorter; every other kind is ignored
    const timestamp_t now = GetClock();
    const int kind = bytes[0] & 0xF0;
    const int note = bytes[1];
    const int velocity = bytes[2];
    if (kind == 0x90 && velocity != 0) {
        const int32_t key = DrumKeyOfNote(note);
        const int slot = SlotOfKey(key);
        if (slot < 0 || slots_[static_cast<size_t>(slot)].voice < 0)
            return;
        // The three hi-hat notes share key 42, so the raw note number picks the decay; other notes
        // leave it as it is.
        float decay = hiHatDecay_;
        if (note == 42)
            decay = GetPlug(PN_CLOSE_HH_DECAY)->GetValue();
        else if (note == 44)
            decay = GetPlug(PN_PEDAL_HH_DECAY)->GetValue();
        else if (note == 46)
            decay = GetPlug(PN_OPEN_HH_DECAY)->GetValue();
        const bool decayChanged = decay != hiHatDecay_;
        if (decayChanged) {
            hiHatDecay_ = decay;
            hiHatDecayCountdown_.Restart(AudioMaster()->GetSubBlockSize());
            SetSubProcess(); // the decay is written even when no voice starts
        }
        if (VoiceAllocatorLink* voices = Voices())
            voices->NoteOn(now, key, velocity, -1, slots_[static_cast<size_t>(slot)].voice);
        if (decayChanged)
            GetPlug(PN_HI_HAT_DECAY)->TransmitState(now, ST_STATIC);
    } else if (kind == 0x80 || kind == 0x90) {
        // A note-on with velocity 0 also lands here and counts as a release.
        const int32_t key = DrumKeyOfNote(note);
        if (SlotOfKey(key) < 0)
            return;
        if (VoiceAllocatorLink* voices = Voices())
            voices->ReleaseKey(now, key, velocity);
    }
}

void ug_drum_trigger::NoteOn(int16_t key, int16_t velocity, int32_t /*tuning*/) {
    currentKey_ = key;
    SetSubProcess();
    const int slot = SlotOfKey(key);
    if (slot < 0)
        return;
    const timestamp_t now = GetClock();
    DrumSlot& s = slots_[static_cast<size_t>(slot)];
    // The trigger drops to 0 first and rises 3 samples later by event, so a drum struck again
    // while still high shows a fresh rising edge: a note at 1000 rises at 1003.
    s.triggerLevel = 0.0f;
    s.triggerPlug->TransmitState(now, ST_STATIC);
    s.velocity.SetTargetDefaultLength(now, static_cast<float>(velocity) / 127.0f);
    s.velocity.HoldConstant();
    s.noteOnTime = now;
    AddEvent(AudioMaster()->MakeEvent(now + 3, UET_DRUM_TRIGGER, slot, 1));
}

// Queues the fall for the later of two times: the minimum trigger length after the note-on, or 3
// samples from now. At 48 kHz the minimum is 960 samples, so a note struck at 1000 and released at
// 1100 falls at 1960, and one released at 5000 falls at 5003.
void ug_drum_trigger::NoteOff(int16_t key, int16_t /*velocity*/) {
    const int slot = SlotOfKey(key);
    if (slot < 0)
        return;
    const DrumSlot& s = slots_[static_cast<size_t>(slot)];
    const timestamp_t earliest = s.noteOnTime + static_cast<timestamp_t>(std::max(minTriggerLength_, 0));
    const timestamp_t soon = GetClock() + 3;
    AddEvent(AudioMaster()->MakeEvent(std::max(earliest, soon), UET_DRUM_TRIGGER, slot, 0));
}

void ug_drum_trigger::HandleEvent(WirebloomEvent* e) {
    if (e->eventType != UET_DRUM_TRIGGER) {
        ug_notesource::HandleEvent(e);
        return;
    }
    SetSubProcess();
    const int slot = e->parm1;
    if (slot < 0 || slot >= kSlots)
        return;
    // With a minimum of 960, a fall due at 1960 is dropped if the drum was struck again at 1500,
    // as only 460 samples lie between.
    DrumSlot& s = slots_[static_cast<size_t>(slot)];
    // A release that a newer note-on has overtaken is stale.
    if (e->parm2 == 0 && static_cast<int64_t>(e->timeStamp - s.noteOnTime) < minTriggerLength_)
        return;
    SetTriggerLevel(e->timeStamp, slot, e->parm2 != 0 ? 1.0f : 0.0f);
}

void ug_drum_trigger::SetTriggerLevel(timestamp_t time, int slot, float level) {
    DrumSlot& s = slots_[static_cast<size_t>(slot)];
    s.triggerLevel = level;
    // SubProcess writes the trigger only while the velocity output is unsettled, so this hold is
    // what gets the new level written.
    s.velocity.HoldConstant();
    s.triggerPlug->TransmitState(time, ST_STATIC);
}

void ug_drum_trigger::SubProcess(int offset, int count) noexcept {
    bool maySleep = true;
    for (int slot = kSlots - 1; slot >= 0; --slot) {
        DrumSlot& s = slots_[static_cast<size_t>(slot)];
        if (!s.velocity.IsSettled()) {
            s.velocity.Process(offset, count, maySleep);
            std::fill(s.trigger + offset, s.trigger + offset + count, s.triggerLevel);
        }
    }
    if (hiHatDecayCountdown_.Running()) {
        std::fill(hiHatDecayBlock_ + offset, hiHatDecayBlock_ + offset + count, hiHatDecay_);
        hiHatDecayCountdown_.Count(count);
        maySleep = false;
    }
    if (maySleep)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}
