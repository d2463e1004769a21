/*
 * Translates incoming MIDI into calls on a patch link: most messages become a controller id with a
 * normalised value, while a program change is passed on as a program number. Open must run first,
 * because it finds the links and allocates the data-entry store. OnMidi then checks the message
 * and handles it or hands it to OnController or OnSysex. RPN and NRPN selection is state carried
 * between messages, and it decides which parameter a later data entry changes. With no patch link,
 * Send drops the value.
 */
#include "modules/midi/ug_patch_automator.h"

#include <algorithm>
#include <span>

#include "catalogue/interface_object.h"
#include "engine/graph_builder.h"
#include "engine/ug_container.h"

namespace {
// ControllerId types this module produces.
enum : int32_t {
    // The type ends up in the top byte of a controller id. The automator output switches on the
    // same numbers, so a shared type must change in both places.
    kCC = 2,
    kRPN = 3,
    kNRPN = 4,
    kSysex = 5,
    kBender = 6,
    kChannelPressure = 7,
    kPolyPitch = 19,
    kPolyGate = 20,
    kPolyVelocityOn = 21,
    kPolyVelocityOff = 22,
    kPolyAftertouch = 23,
};
// NRPNs take slots 0 to 0x3FFF, RPNs 0x4000 to 0x7FFF, and slot 0x8000 serves data entry with
// nothing selected.
constexpr int32_t kDataEntrySlots = 0x8001;
} // namespace

// Its program changes reach the modules they set through no wire, so it runs
// ahead of the other modules fed by its MIDI source: a note on a program
// change's sample then plays the new program.
ug_patch_automator::ug_patch_automator() { SetFlag(UGF_SORT_MARGIN | UGF_AHEAD_OF_SIBLINGS); }

void ug_patch_automator::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_patch_automator::BindHostControl(int32_t pinIndex, UPlug* plug) {
    switch (pinIndex) {
    case PN_MIDI_IN: plug->SetValuePtr(&midiIn); break;
    case PN_MIDI_OUT: plug->SetValuePtr(&midiOut_); break;
    case PN_HIDDEN_OUTPUT: plug->SetValuePtr(&hiddenOutput_); break;
    case PN_SEND_ALL: plug->SetValuePtr(&sendAllOnPatchChange_); break;
    default: break; // "Channel" comes from the container ("setc")
    }
}

void ug_patch_automator::OnPlugsCreated() {
    for (UPlug* plug : plugs)
        BindHostControl(plug->GetPinId(), plug);
    ug_midi_device::OnPlugsCreated();
}

int ug_patch_automator::Open() {
    // The array starts zeroed, and a second Open keeps it, so earlier data-entry values survive a
    // restart of the same instance.
    if (!dataEntry_)
        dataEntry_ = std::make_unique<uint16_t[]>(kDataEntrySlots);
    if (patchLink_ == nullptr && GetDspPatchManager()) {
        managerLink_.SetManager(GetDspPatchManager());
        patchLink_ = &managerLink_;
    }
    if (voiceLink_ == nullptr && AsVoiceList(GetContainer())) {
        containerVoices_.SetList(AsVoiceList(GetContainer()));
        voiceLink_ = &containerVoices_;
    }
    const int result = ug_midi_device::Open();
    if (sendAllOnPatchChange_ && patchLink_)
        patchLink_->ResendProgram();
    return result;
}

float ug_patch_automator::PolyPitch(int32_t key) const {
    const float t = GetTuning(key);
    // Twelve units of tuning move the result by 0.1, and 69 gives (5.75 - 0.75) * 0.1 = 0.5. Low
    // tunings go below zero.
    return (t * 0.083333336f - 0.75f) * 0.1f;
}

void ug_patch_automator::Send(int32_t type, int32_t number, float value) {
    if (patchLink_)
        patchLink_->OnMidiController(GetClock(), (type << 24) | number, value);
}

int32_t ug_patch_automator::DataEntryIndex() const {
    // The masks keep the index inside the store whatever was selected; RPN 1 gives 0x4001.
    if (nrpn_.value != kNone)
        return nrpn_.value & 0x3FFF;
    if (rpn_.value != kNone)
        return 0x4000 + (rpn_.value & 0x3FFF);
    return 0x8000;
}

void ug_patch_automator::OnMidi(int32_t size, const uint8_t* bytes) {
    if (size < 1)
        return;
    const uint8_t status = bytes[0];
    if (status == 0xF0) {
        OnSysex(size, bytes);
        return;
    }
    const int32_t kind = status & 0xF0;
    // A message that starts with a data byte is dropped, so running status is not supported, and
    // so are system messages other than sysex.
    if (kind < 0x80 || kind == 0xF0)
        return;
    // Host MIDI is outside input: a message shorter than its kind, or with a
    // data byte of 0x80 or above, is ignored.
    const int32_t length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size < length)
        return;
    for (int32_t i = 1; i < length; ++i) {
        if (bytes[i] & 0x80)
            return;
    }
    const int32_t d1 = bytes[1];
    const int32_t d2 = length > 2 ? bytes[2] : 0;
    // In MIDI a note on with velocity 0 means note off; here it also gives an off velocity of 0.
    const bool noteOff = kind == 0x80 || (kind == 0x90 && d2 == 0);
    if (noteOff) {
        Send(kPolyVelocityOff, d1, static_cast<float>(d2) / 127.0f);
        Send(kPolyGate, d1, 0.0f);
        return;
    }
    switch (kind) {
    case 0x90:
        Send(kPolyGate, d1, 1.0f);
        Send(kPolyPitch, d1, PolyPitch(d1));
        Send(kPolyVelocityOn, d1, static_cast<float>(d2) / 127.0f);
        break;
    case 0xA0: Send(kPolyAftertouch, d1, static_cast<float>(d2) / 127.0f); break;
    case 0xB0: OnController(d1, d2); break;
    case 0xC0:
        if (patchLink_ && d1 < patchLink_->GetProgramCount())
            patchLink_->SetProgramFromMidi(GetClock(), d1);
        break;
    case 0xD0: Send(kChannelPressure, 0, static_cast<float>(d1) / 127.0f); break;
    // The second data byte is the high half: the centre position, bytes 0 and 64, gives 8192 /
    // 16383, just over 0.5.
    case 0xE0: Send(kBender, 0, static_cast<float>(d2 * 128 + d1) / 16383.0f); break;
    default: break;
    }
}

void ug_patch_automator::OnController(int32_t c, int32_t v) {
    switch (c) {
    // Selecting a parameter sends nothing. It clears the other kind of selection, so an RPN and an
    // NRPN are not both active.
    case 98:
        nrpn_.SetLsb(v);
        rpn_.value = kNone;
        return;
    case 99:
        nrpn_.SetMsb(v);
        rpn_.value = kNone;
        return;
    case 100:
        rpn_.SetLsb(v);
        nrpn_.value = kNone;
        return;
    case 101:
        rpn_.SetMsb(v);
        nrpn_.value = kNone;
        return;
    case 6:
    case 38: {
        if (!dataEntry_)
            return; // not open
        // The parameter's own stored value is loaded before one half is replaced, so the other
        // half does not come from a different parameter.
        uint16_t& stored = dataEntry_[static_cast<size_t>(DataEntryIndex())];
        MidiValue14& value = controllerValues_[6];
        value.value = stored;
        if (c == 6)
            value.SetMsb(v);
        else
            value.SetLsb(v);
        stored = value.value;
        const float normalised = static_cast<float>(value.value) / 16383.0f;
        // RPN is tested first here but NRPN first in DataEntryIndex; the two agree only because
        // selecting one clears the other.
        if (rpn_.value != kNone)
            Send(kRPN, rpn_.value, normalised);
        else if (nrpn_.value != kNone)
            Send(kNRPN, nrpn_.value, normalised);
        else
            Send(kCC, 6, normalised);
        return;
    }
    default: break;
    }
    // 127 * 128 is 16256, so 127 gives exactly 1.0. The automator output scales by 16256 too,
    // which returns the same 7-bit value.
    Send(kCC, c, std::min(1.0f, static_cast<float>(v * 128) / 16256.0f));
    // All sound off (120) and all notes off (123) also release all 128 keys, after going out as
    // ordinary controllers.
    if (c == 120 || c == 123) {
        for (int32_t key = 0; key < 128; ++key) {
            Send(kPolyVelocityOff, key, 64.0f / 127.0f);
            Send(kPolyGate, key, 0.0f);
        }
    }
}

void ug_patch_automator::OnSysex(int32_t size, const uint8_t* bytes) {
    // Read within the message only: a message too short for its form is
    // ignored.
    if (size < 2)
        return;
    int32_t id = bytes[1];
    // A zero first byte announces a two-byte manufacturer id: 0, 1, 2 gives 258.
    if (id == 0) {
        if (size < 4)
            return;
        id = bytes[2] * 256 + bytes[3];
    }
    if (id == 0x41) {
        if (size < 3)
            return;
        Send(kSysex, 0, static_cast<float>(bytes[size - 3]) / 255.0f);
    } else if (id == 0x7F) {
        if (size < 4)
            return;
        // The device id in byte 2 is not compared, so messages for any device are accepted.
        if (bytes[3] == 0x0A) {
            // In this key-based form byte 6 is the key and byte 7 the controller; 0x78 is all
            // sound off, here for one key.
            if (size >= 8 && bytes[7] == 0x78 && bytes[6] < 128 && voiceLink_)
                voiceLink_->StopKey(GetClock(), bytes[6]);
        } else if (bytes[3] == 0x08) {
            OnTuningSysex(GetClock(), std::span<const uint8_t>(bytes, static_cast<size_t>(size)));
        }
    }
}

// The value passed in is ignored and the pitch is read back through GetTuning, so the table must
// already hold the new tuning.
void ug_patch_automator::OnTuningChanged(timestamp_t /*time*/, int32_t key, int32_t /*value*/) {
    Send(kPolyPitch, key, PolyPitch(key));
}
