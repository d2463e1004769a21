/*
 * Packs key notifications into pending_ and sends them at the next process step, after which the
 * module may sleep again. Each notification wakes it.
 */
#include "modules/midi/ug_midi_keyboard.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

ug_midi_keyboard::ug_midi_keyboard() {
    pending_.reserve(kPendingReserve);
    SetProcessFunction(&ug_midi_keyboard::SendPending);
}

void ug_midi_keyboard::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_midi_keyboard::OnUiNotify(int32_t code, int32_t value) {
    switch (code) {
    case kKeyDown: Queue(0x90, value, 90); break;
    case kKeyUp:
        if (value >= 0)
            Queue(0x80, value, 64);
        break;
    default: ug_base::OnUiNotify(code, value); break;
    }
}

void ug_midi_keyboard::Queue(int32_t status, int32_t note, int32_t velocity) {
    Wake();
    // Sleeping may have replaced the process function, so it is set again; without it the queued
    // message would not go out.
    SetProcessFunction(&ug_midi_keyboard::SendPending);
    const int32_t channel = channel_ < 0 ? 0 : (channel_ & 0x0F);
    if (pending_.size() >= kPendingReserve)
        SendQueued();
    // Status is in the low byte, then note, then velocity: key 60 pressed with channel_ 2 gives
    // 0x92 | 0x3C00 | 0x5A0000 = 0x5A3C92.
    pending_.push_back((status + channel) | ((note & 0x7F) << 8) | (velocity << 16));
}

void ug_midi_keyboard::SendQueued() {
    for (int32_t message : pending_)
        midiOut_.Send(GetClock(), message);
    pending_.clear();
}

void ug_midi_keyboard::SendPending(int /*offset*/, int /*count*/) noexcept {
    SendQueued();
    SleepIfIdle();
}
