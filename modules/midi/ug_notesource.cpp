/*
 * Parses MIDI for a group of voices and turns voice events into virtual calls. Raw MIDI reaches
 * HandleEvent, which filters it by channel and calls OnMidi on the voice-0 instance alone; notes
 * then go to the allocator, while bend and channel pressure are posted to this instance and its
 * clones. Those events come back through HandleEvent, which scales them and calls NoteOn,
 * OnPitchBend and the rest. The instances share one channel table, owned by voice 0.
 */
#include "modules/midi/ug_notesource.h"

#include "engine/graph_builder.h"
#include "engine/wb_audio_master.h"

ug_notesource::ug_notesource() {
    SetFlag(UGF_POLYPHONIC | UGF_NOTE_SOURCE | UGF_NEVER_SUSPEND | UGF_SORT_MARGIN);
    SetSubProcess();
}

void ug_notesource::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// A clone's own voices_ is passed over in favour of the voice-0 instance's. The result can be
// null, so callers test it.
VoiceAllocatorLink* ug_notesource::Voices() const { return static_cast<const ug_notesource*>(GetOriginal())->voices_; }

int ug_notesource::Open() {
    if (!IsVoiceZero()) {
        SetSortOrder(GetSortOrder() - 1);
        // Only the pointer is copied, so the voice-0 instance must have opened first for a clone
        // to see the table.
        channelTable_ = static_cast<ug_notesource*>(GetOriginal())->channelTable_;
    }
    const int result = ug_base::Open();
    if (IsVoiceZero()) {
        // An allocator given through SetVoiceAllocator before this point is kept.
        if (voices_ == nullptr && AsVoiceList(GetContainer())) {
            containerVoices_.SetList(AsVoiceList(GetContainer()));
            voices_ = &containerVoices_;
        }
        if (!ownTable_)
            ownTable_ = std::make_unique<NoteChannelState[]>(kChannels);
        channelTable_ = ownTable_.get();
        // A table kept from an earlier Open is reset as well, so each start begins with no bend
        // and a range of 2 semitones.
        for (int32_t c = 0; c < kChannels; ++c)
            channelTable_[c] = NoteChannelState{};
    }
    return result;
}

int ug_notesource::Close() {
    // Clones hold plain pointers into this table and must not read it once the voice-0 instance
    // has closed.
    if (IsVoiceZero())
        ownTable_.reset();
    channelTable_ = nullptr;
    return ug_base::Close();
}

void ug_notesource::HandleEvent(WirebloomEvent* e) {
    switch (e->eventType) {
    case UET_NOTE_ON: NoteOn(static_cast<int16_t>(e->parm2), static_cast<int16_t>(e->InlineInt()), e->parm1); break;
    case UET_NOTE_OFF: NoteOff(static_cast<int16_t>(e->parm2), static_cast<int16_t>(e->InlineInt())); break;
    // parm1 is the signed value that OnMidi posted: 4096 becomes 0.5.
    case UET_PITCH_BEND: OnPitchBend(static_cast<float>(e->parm1) / 8192.0f); break;
    case UET_KEY_AFTERTOUCH: OnAftertouch(static_cast<float>(e->parm1) / 127.0f); break;
    case UET_KEY_TUNING: OnRetune(static_cast<float>(e->parm1) / 16384.0f); break;
    case UET_EVENT_MIDI: {
        if (!IsVoiceZero())
            break; // clones get their notes from the allocator
        const int32_t size = e->parm2;
        const uint8_t* bytes = e->Data();
        // Messages of more than 4 bytes skip the channel test. For shorter ones, status 0x93
        // passes when channel_ is 3 or -1.
        if (size > 4) {
            OnMidi(size, bytes);
        } else if (size > 0) {
            const uint8_t status = bytes[0];
            if ((status & 0x0F) == channel_ || channel_ == -1 || status >= 0xF0)
                OnMidi(size, bytes);
        }
        break;
    }
    default: ug_base::HandleEvent(e); break;
    }
}

// The walk starts at this instance, so it reaches every voice only when called on voice 0. Each
// one gets an event of its own.
void ug_notesource::PostToEveryVoice(int32_t type, int32_t parm1) {
    for (ug_base* m = this; m; m = m->NextClone())
        m->AddEvent(AudioMaster()->MakeEvent(GetClock(), type, parm1, 0));
}

void ug_notesource::OnMidi(int32_t size, const uint8_t* bytes) {
    if (size < 1)
        return;
    const uint8_t status = bytes[0];
    // A message has to bring its own status byte; data bytes alone are ignored.
    if (status < 0x80)
        return;
    VoiceAllocatorLink* voices = Voices();
    const timestamp_t time = GetClock();
    if (status >= 0xF0) {
        // Only universal tuning messages, whatever their device id.
        if (status == 0xF0 && size >= 4 && (bytes[1] == 0x7F || bytes[1] == 0x7E) && bytes[3] == 0x08 && voices)
            voices->OnTuningSysex(time, bytes, size);
        return;
    }
    const int32_t kind = status & 0xF0;
    // Host MIDI is outside input: a message shorter than its kind, or with a
    // data byte of 0x80 or above, is ignored.
    const int32_t length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size < length)
        return;
    for (int32_t i = 1; i < length; ++i) {
        if (bytes[i] & 0x80)
            return;
    }
    const int32_t channel = status & 0x0F;
    const int32_t d1 = bytes[1];
    const int32_t d2 = length > 2 ? bytes[2] : 0;
    // A note-on with velocity 0 counts as a note-off, so 90 3C 00 releases key 60.
    switch (kind == 0x90 && d2 == 0 ? 0x80 : kind) {
    case 0x80:
        if (voices)
            voices->NoteOff(time, d1, static_cast<float>(d2) * (1.0f / 127.0f), monoMode_ != 0, monoNotePriority_);
        break;
    case 0x90:
        if (voices)
            voices->NoteOn(time, d1, d2, AllocationMode(), -1);
        break;
    case 0xB0: OnController(channel, d1, d2); break;
    case 0xC0:
        for (ug_base* m = this; m; m = m->NextClone())
            m->SelectBankProgram(channel, d1);
        break;
    case 0xD0: PostToEveryVoice(UET_KEY_AFTERTOUCH, d1); break;
    case 0xE0: {
        // The range is -8192 to 8191: data bytes 0 and 96 give 96 * 128 - 8192 = 4096, stored as
        // 0.5. The table keeps the bend for later reads, and the event moves the voices that are
        // already there.
        const int32_t v = d2 * 128 + d1 - 8192;
        if (channelTable_)
            channelTable_[channel].bend = static_cast<float>(v) / 8192.0f;
        PostToEveryVoice(UET_PITCH_BEND, v);
        break;
    }
    default: break; // key pressure: not handled here
    }
}

void ug_notesource::OnController(int32_t channel, int32_t c, int32_t v) {
    VoiceAllocatorLink* voices = Voices();
    const timestamp_t time = GetClock();
    switch (c) {
    // Channel 9 counts from 0, so it is MIDI channel 10, the General MIDI percussion channel; bank
    // 0 there is reported as 128.
    case 0: OnBankSelect(channel, (channel == 9 && v == 0) ? 128 : v); break;
    case 6:
    case 38:
        // Data entry counts only while registered parameter 0, the pitch bend range, is selected.
        if (registeredParameter_.value != 0)
            break;
        if (c == 6)
            dataEntry_.SetMsb(v);
        else
            dataEntry_.SetLsb(v);
        // The high byte holds whole semitones and the low byte 128ths: 2 and 64 give 2.5.
        if (channelTable_)
            channelTable_[channel].bendRange = static_cast<float>(dataEntry_.value) / 128.0f;
        break;
    case 64:
    case 69:
        if (voices)
            voices->SetHoldPedal(time, v >= 64);
        break;
    case 98:
    // 0xFFFF lies outside the 14-bit range, so data entry meant for a non-registered parameter
    // cannot change the bend range.
    case 99: registeredParameter_.value = 0xFFFF; break;
    case 100: registeredParameter_.SetLsb(v); break;
    case 101: registeredParameter_.SetMsb(v); break;
    case 120:
    case 123:
        // A key of -1 stands for all keys, as in AllNotesOff.
        if (voices)
            voices->ReleaseKey(time, -1, 64);
        break;
    default: break;
    }
}

void ug_notesource::AllNotesOff() {
    if (VoiceAllocatorLink* voices = Voices())
        voices->ReleaseKey(AudioMaster()->SampleClock(), -1, 64);
}

void ug_notesource::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    // Sounding notes are released on a channel change because their note-offs, still on the old
    // channel, would be filtered out by HandleEvent. lastChannel_ is updated last, so
    // OnChannelChange can still see the old channel.
    if (IsVoiceZero() && c && c->to == GetPlug(PN_CHANNEL) && channel_ != lastChannel_) {
        AllNotesOff();
        OnChannelChange();
        lastChannel_ = channel_;
    }
    ug_base::OnPlugStateChange(time, c, state);
}
