/*
 * Turns a gate signal into MIDI notes. OnPlugStateChange picks the mode: ScanGate searches each
 * block for crossings while the gate runs, and a gate in another state is checked once by
 * GateStep. Both paths end in GateStep, which compares the gate with gateOn_ and sends a message
 * only when the two differ.
 */
#include "modules/midi/ug_cv_midi.h"

#include <algorithm>
#include <cmath>

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

void ug_cv_midi::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int32_t ug_cv_midi::NoteOfPitch(float volts, int16_t freqScale) {
    // Single precision throughout, so that 0.88 V reads as exactly 880 Hz.
    float note;
    if (freqScale == 1) {
        const float hz = volts * 1000.0f;
        note = hz > 0.0f ? 12.0f * std::log2(hz / 440.0f) + 69.0f : 0.0f;
    } else {
        // The extra half makes the later truncation round to the nearest note: 5 V gives 69.5 and
        // so 69.
        note = (volts - 5.0f) * 12.0f + 69.5f;
    }
    // Out-of-range and non-numeric pitches are limited before the conversion.
    if (!(note > 0.0f))
        return 0;
    if (note >= 127.0f)
        return 127;
    return static_cast<int32_t>(note);
}

// Never below 1, since a note-on with velocity 0 means note-off; 0.5 gives 63.5 and so 63.
int32_t ug_cv_midi::VelocityOf(float value) {
    const double v = static_cast<double>(value) * 127.0;
    if (!(v >= 1.0))
        return 1;
    if (v >= 127.0)
        return 127;
    return static_cast<int32_t>(v);
}

void ug_cv_midi::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    Wake();
    if (ChangedPlug(c) != GetPlug(PN_GATE))
        return;
    if (state == ST_RUN) {
        SetProcessFunction(&ug_cv_midi::ScanGate);
    } else {
        GateStep();
        SetProcessFunction(&ug_base::SleepWhenIdle);
    }
}

void ug_cv_midi::ScanGate(int offset, int count) noexcept {
    const timestamp_t start = clock_;
    const float* gate = gate_;
    const int end = offset + count;
    int i = offset;
    while (i < end) {
        if (gateOn_) {
            while (i < end && gate[i] > 0.0f)
                ++i;
        } else {
            while (i < end && !(gate[i] > 0.0f))
                ++i;
        }
        if (i >= end)
            break;
        // GateStep works at the module's clock, so the clock is moved to the crossing and put back
        // after the loop.
        clock_ = start + static_cast<uint32_t>(i - offset);
        GateStep();
    }
    clock_ = start;
}

void ug_cv_midi::GateStep() {
    const bool on = GetPlug(PN_GATE)->GetValue() > 0.0f;
    if (on == gateOn_)
        return;
    gateOn_ = on;
    const int32_t channel = channel_ < 0 ? 0 : (channel_ & 0x0F);
    if (on) {
        const int32_t velocity = VelocityOf(GetPlug(PN_VELOCITY)->GetValue());
        note_ = NoteOfPitch(GetPlug(PN_PITCH)->GetValue() * 10.0f, freqScale_);
        midiOut_.Send(GetClock(), (0x90 + channel) | ((note_ & 0x7F) << 8) | (velocity << 16));
    } else {
        // note_ still holds the number sent with the note-on, so a pitch that has moved meanwhile
        // does not change which note ends.
        midiOut_.Send(GetClock(), (0x80 + channel) | ((note_ & 0x7F) << 8) | (64 << 16));
    }
}
