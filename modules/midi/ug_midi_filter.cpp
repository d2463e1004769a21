#include "modules/midi/ug_midi_filter.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

void ug_midi_filter::ListPins(PlugDescriptionList& list) {
    list.push_back(
        new InterfaceObject(&midiIn, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"", u"", 0, u"MIDI Input Plug"));
    list.push_back(new InterfaceObject(&midiOut_, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"", u"", 0,
                                       u"MIDI Output Plug"));
    list.push_back(EnumPin(&channelLo_, u"Channel Lo", u"1", u"range 1,16", IO_NON_LINEAR, u"MIDI Channel Low"));
    list.push_back(EnumPin(&channelHi_, u"Channel Hi", u"16", u"range 1,16", IO_NON_LINEAR, u"MIDI Channel Hi"));
    list.push_back(EnumPin(&noteLo_, u"Note Lo", u"0", u"range 0,127", IO_NON_LINEAR, u"Note Low"));
    list.push_back(EnumPin(&noteHi_, u"Note Hi", u"127", u"range 0,127", IO_NON_LINEAR, u"Note Hi"));
    list.push_back(EnumPin(&velocityLo_, u"Velocity Lo", u"0", u"range 0,127", IO_NON_LINEAR, u"Velocity Low"));
    list.push_back(EnumPin(&velocityHi_, u"Velocity Hi", u"127", u"range 0,127", IO_NON_LINEAR, u"Velocity Hi"));
}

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
