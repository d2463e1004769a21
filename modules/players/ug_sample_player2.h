// "Soundfont Player": a polyphonic note source whose voice clones each play
// the sample of one zone of the bank, pitched by key and pitch bend, through
// a four-segment linear volume envelope, on "Left Out" and "Right Out".
//
// Every note sounds with the zones of MIDI channel 1, whatever channel it
// came on. The voice-0 module parses MIDI (unless no bank is held or the
// message's channel is disabled in the panel) and applies bank and program
// choices; each clone renders its own note. A note plays the zone and bend
// of channel 1 as they stand at its sample when the voice-0 module hands it
// to its voice (OnNoteHandedOver): the voice may run that sample after voice
// 0 has run later messages of the sub-block. The bank it plays is the one
// that plays at its sample (ug_soundfont_module::PlayBankAt): when voice 0
// took another at that sample after the handover, the note's zone is found
// on that bank as the note starts.
//
// [audio] After Open; SetPanel on the GUI thread before the engine runs.
#pragma once

#include <array>
#include <cstdint>

#include "engine/voice_list.h"
#include "modules/midi/ug_notesource.h"
#include "modules/players/ug_soundfont_module.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_sample_player2 : public ug_soundfont_module<ug_notesource>, public NoteHandOff {
public:
    enum Pin {
        PN_MIDI_IN,
        PN_LEFT_OUT,
        PN_RIGHT_OUT,
        PN_BANK,
        PN_PATCH,
        PN_POLYPHONY,
        PN_POLYPHONY_RESERVE,
        PN_FILE_NAME,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum EnvelopeState { ENV_ATTACK, ENV_DECAY, ENV_SUSTAIN, ENV_RELEASE, ENV_IDLE };
    static constexpr timestamp_t kNoSegmentEnd = ~timestamp_t{0};

    ug_sample_player2();
    ug_base* Create() override { return new ug_sample_player2; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    void HandleEvent(WirebloomEvent* event) override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // A MIDI program change or bank select (not on the sample where a new
    // bank or table was taken: ChoiceBelongsToTheBankBefore).
    void SelectBankProgram(int32_t channel, int32_t program) override;
    void OnChannelChange() override;
    void OnBankSelect(int32_t channel, int32_t bank) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override;
    void OnMidi(int32_t size, const uint8_t* bytes) override;
    void OnPitchBend(float bend) override;
    void OnNoteHandedOver(timestamp_t time, int key, int velocity) override;

    // Process functions.
    void SilentCountdown(int offset, int count) noexcept;
    void RenderMono(int offset, int count) noexcept;
    void RenderStereo(int offset, int count) noexcept;

    EnvelopeState GetEnvelopeState() const { return static_cast<EnvelopeState>(envelopeState_); }
    float EnvelopeLevel() const { return level_; }

protected:
    void StartAgainOnNewBank(timestamp_t time) override;

private:
    // What a note handed to the voice plays, noted at its sample: the zone
    // found on the bank of take `take` there.
    struct HandedNote {
        timestamp_t time = 0;
        int32_t key = 0;
        uint32_t take = 0;
        bool hasZone = false;
        Jzone zone;
        float bend = 0.0f;
    };
    // Notes handed to the voice that it has not started yet, oldest first.
    // A sub-block rarely hands one voice more than one; a note that finds
    // the queue full is chosen at its start, as its voice runs it.
    static constexpr int kHandedNotes = 8;

    ug_sample_player2* VoiceZero() const { return static_cast<ug_sample_player2*>(GetOriginal()); }
    // The oldest note handed over for `key` at `time`, dropping notes handed
    // before `time` that never came; null when none is queued.
    HandedNote* TakeHandedNote(timestamp_t time, int key);
    void ForgetHandedNotes() {
        handedFirst_ = 0;
        handedCount_ = 0;
    }
    // Starts the note whose zone SelectZone chose (none: silent).
    void StartNote();
    void ComputeIncrement();
    void NextSegment(timestamp_t time);
    void StartSegment(timestamp_t time, float timeValue, float target);
    void StopVoice(timestamp_t time);
    void BecomeSilent();
    template <bool Stereo>
    void Render(int offset, int count);

    uint8_t midiIn_ = 0;
    float* leftOut_ = nullptr;
    float* rightOut_ = nullptr;
    int16_t bank_ = 0;
    int16_t patch_ = 0;
    CString fileName_;

    float level_ = 0.0f;
    float levelIncrement_ = 0.0f;
    timestamp_t segmentEndTime_ = kNoSegmentEnd;
    int32_t envelopeState_ = ENV_IDLE;
    float attack_ = 0.0f;
    float decay_ = 0.4f;
    float sustain_ = 0.8f;
    float release_ = 0.3f;
    float bend_ = 0.0f;
    int16_t velocity_ = 0; // the note's
    std::array<HandedNote, kHandedNotes> handed_;
    int32_t handedFirst_ = 0;
    int32_t handedCount_ = 0;
};

inline constexpr ModulePin ug_sample_player2::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_sample_player2::midiIn_>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
    {PN_LEFT_OUT, Bind<&ug_sample_player2::leftOut_>, u"Left Out", kPinOut, DT_AUDIO},
    {PN_RIGHT_OUT, Bind<&ug_sample_player2::rightOut_>, u"Right Out", kPinOut, DT_AUDIO},
    BankPin(PN_BANK, Bind<&ug_sample_player2::bank_>),
    PatchPin(PN_PATCH, Bind<&ug_sample_player2::patch_>),
    // Read by the document module when it builds the container's voices.
    {PN_POLYPHONY, kUnbound, u"Polyphony", kPinIn, DT_INT, u"6", u"", IO_NO_AUTOMATION},
    {PN_POLYPHONY_RESERVE, kUnbound, u"Polyphony Reserve", kPinIn, DT_INT, u"3", u"", IO_NO_AUTOMATION},
    FileNamePin(PN_FILE_NAME, Bind<&ug_sample_player2::fileName_>),
};
WB_CHECK_PIN_TABLE(ug_sample_player2::kPins, ug_sample_player2::kPinCount);
inline constexpr ModuleDescriptor ug_sample_player2::kType{
    "Soundfont Player", 486, 144, MTF_POLYPHONY_SOURCE | MTF_OWN_CONTAINER | MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
    kPins};
