// ug_notesource: the base of the modules that turn MIDI notes into voices
// ("Midi to CV", "Drum Trigger", "Soundfont Player").
//
// The voice-0 instance parses the container's MIDI, drives the container's
// voice allocator, keeps the per-channel bend state that every voice reads,
// forwards bend, channel pressure and program changes to every voice's
// instance, and hands tuning messages to the container's tuning table. Each
// instance (voice 0 and its clones) then receives the note events of its own
// voice and turns them into outputs through the virtual operations below.
// [audio] After Open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "catalogue/module_descriptor.h"
#include "engine/dsp_helpers.h"
#include "engine/ug_base.h"
#include "modules/midi/voice_links.h"

// The bend state of one MIDI channel.
struct NoteChannelState {
    float bend = 0.0f;      // (14-bit value - 8192) / 8192
    float bendRange = 2.0f; // semitones, set through registered parameter 0
};

class ug_notesource : public ug_base {
public:
    enum Pin { PN_MIDI_IN, PN_CHANNEL, kPinCount };
    // The first rows of the table of a note source that extends this list.
    static const ModulePin kPins[];
    static constexpr int32_t kChannels = 16;

    ug_notesource();
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: the voice-0 instance makes the channel table, a clone
    // shares it and runs one place after its voice-0 instance.
    int Open() override;
    int Close() override;
    // [audio]
    void HandleEvent(WirebloomEvent* event) override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // The operations the note-source modules fill in (empty here).
    virtual void SubProcess(int /*offset*/, int /*count*/) noexcept {}
    virtual void OnChannelChange() {}
    virtual void OnBankSelect(int32_t /*channel*/, int32_t /*value*/) {}
    virtual void NoteOff(int16_t /*key*/, int16_t /*velocity*/) {}
    // tuning: the key's pitch in 1/16384 semitone.
    virtual void NoteOn(int16_t key, int16_t /*velocity*/, int32_t /*tuning*/) { currentKey_ = key; }
    // The voice-0 instance's parser.
    virtual void OnMidi(int32_t size, const uint8_t* bytes);
    virtual void OnAftertouch(float /*pressure*/) {}
    virtual void OnRetune(float /*semitones*/) {}
    virtual void OnPitchBend(float /*bend*/) {}

    // Set-up (engine build): a voice allocator other than the container's
    // own (taken at Open otherwise); clones use the one of their voice-0
    // instance.
    void SetVoiceAllocator(VoiceAllocatorLink* voices) { voices_ = voices; }
    VoiceAllocatorLink* Voices() const;
    const NoteChannelState* ChannelState(int32_t channel) const {
        return channelTable_ ? &channelTable_[channel] : nullptr;
    }
    int16_t CurrentKey() const { return currentKey_; }
    bool IsVoiceZero() const { return GetOriginal() == this; }
    void AllNotesOff();
    // The allocation mode of a note-on: the polyphony mode, or in a mono mode
    // 4 + 256 x mono note priority.
    int32_t AllocationMode() const { return monoMode_ ? 4 + 256 * monoNotePriority_ : polyphonyMode_; }

protected:
    void CallSubProcess(int offset, int count) noexcept { SubProcess(offset, count); }
    void SetSubProcess() { SetProcessFunction(&ug_notesource::CallSubProcess); }
    void OnController(int32_t channel, int32_t controller, int32_t value);
    // Posts an event of the type to this instance and every clone.
    void PostToEveryVoice(int32_t type, int32_t parm1);

    NoteChannelState* channelTable_ = nullptr;
    int16_t currentKey_ = -1;
    int16_t channel_ = -1;
    int16_t monoNotePriority_ = 0;
    int16_t polyphonyMode_ = 1;
    int16_t monoMode_ = 0;
    int16_t retrigger_ = 0;
    MidiValue14 dataEntry_;
    MidiValue14 registeredParameter_;
    int32_t lastChannel_ = -1;

private:
    uint8_t midiIn_ = 0; // "MIDI In" carries no value
    std::unique_ptr<NoteChannelState[]> ownTable_;
    VoiceAllocatorLink* voices_ = nullptr;
    ContainerVoiceLink containerVoices_;
};

inline constexpr ModulePin ug_notesource::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_notesource::midiIn_>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
    {PN_CHANNEL, Bind<&ug_notesource::channel_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
};
WB_CHECK_PIN_TABLE(ug_notesource::kPins, ug_notesource::kPinCount);
