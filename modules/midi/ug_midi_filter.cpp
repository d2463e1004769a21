#include "modules/midi/ug_midi_filter.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

void ug_midi_filter::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

bool ug_midi_filter::Passes(int32_t size, const uint8_t* bytes) const {
    if (size < 1)
        return false;
    const int status = bytes[0];
    if (status >= 0xF0)
        return true;
    const int channel = status & 0x0F;
    if (channel < channelLo_ - 1 || channel > channelHi_ - 1)
        return false;
    const int kind = status & 0xF0;
    if (kind != 0x90 && kind != 0x80)
        return true;
    // A note message too short to carry its note number has nothing to test
    // against the windows: it is dropped rather than read past its end.
    if (size < 2 || (kind == 0x90 && size < 3))
        return false;
    if (kind == 0x90) {
        const int velocity = bytes[2];
        if (velocity != 0 && (velocity < velocityLo_ || velocity > velocityHi_))
            return false;
    }
    const int note = bytes[1];
    return note >= noteLo_ && note <= noteHi_;
}

void ug_midi_filter::OnMidi(int32_t size, const uint8_t* bytes) {
    if (Passes(size, bytes))
        midiOut_.SendBytes(GetClock(), bytes, size);
}
