/*
 * Three modules that move MIDI events without changing them. The input module holds outside
 * messages in a ring between QueueMidi and RunSubBlock, which sends the due ones; the end point
 * sleeps, and the adder resends what arrives at its own clock.
 */
#include "modules/midi/ug_midi_in.h"

#include <algorithm>

#include "catalogue/interface_object.h"

// ---- MIDI In ------------------------------------------------------------------

ug_midi_in::ug_midi_in() = default;

void ug_midi_in::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

bool ug_midi_in::QueueMidi(timestamp_t time, const uint8_t* bytes, int32_t count) {
    // The ring stores 32-bit times, so the upper bits of the timestamp are dropped here; WidenTime
    // works them out again when the message is read.
    return ring_.Write(static_cast<int32_t>(time), bytes, count);
}

void ug_midi_in::RunSubBlock(int offset, int count) noexcept {
    const timestamp_t end = GetClock() + static_cast<timestamp_t>(count);
    timestamp_t last = GetClock();
    // A message due at or after end stays queued: with a clock of 1000 and a count of 64, time
    // 1063 goes out now and 1064 waits.
    while (!ring_.IsEmpty() && WidenTime(static_cast<uint32_t>(ring_.PeekTime()), last) < end) {
        int32_t time = 0;
        const uint8_t* first = nullptr;
        const uint8_t* second = nullptr;
        int32_t firstCount = 0;
        int32_t secondCount = 0;
        ring_.Read(time, first, firstCount, second, secondCount);
        // A late message takes the time of the one sent before it, or the start of the sub-block
        // if it is the first.
        last = std::max(last, WidenTime(static_cast<uint32_t>(time), last));
        midiData_.SendBytes(last, first, firstCount, second, secondCount);
    }
    ug_base::RunSubBlock(offset, count);
}

// ---- MIDI Out -----------------------------------------------------------------

ug_midi_out::ug_midi_out() {
    // Nothing to do per sample: it sleeps between the events it ignores.
    SetProcessFunction(&ug_base::SleepWhenIdle);
}

void ug_midi_out::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// ---- MIDI Adder2 ----------------------------------------------------------------

void ug_adder_midi::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_adder_midi::OnMidi(int32_t size, const uint8_t* bytes) { out_.SendBytes(GetClock(), bytes, size); }
