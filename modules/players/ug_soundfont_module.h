// ug_soundfont_module: the engine side that the SoundFont DSP modules
// ("Soundfont Player" on ug_notesource, "Soundfont Oscillator" on ug_base)
// share: a voice renders its note (ug_soundfont_user) with the bank the
// original module (voice 0) names (SoundFontNamedBank), through the file
// every player has (ug_file_player).
//
// The original module looks at its value at each program change and
// whenever the GUI side sets it (OnValueFromGui); a value naming another file
// is asked of the instance's file loader, and the bank is taken at the sample
// the module's schedule fixes. A value naming the file played with another
// channel table has the table chosen there and then. Every voice learns
// what bank plays from one call, PlayerFile::Playing, at its note's start
// and at each change it reaches (PlayBankAt, FollowBank): a note plays the
// bank that plays at its sample, and stops at the start of another bank's
// file; a change naming the file it plays leaves it sounding. A load that fails
// keeps the bank played, and says why once (a notice the load formatted).
//
// The subclass gives StartAgainOnNewBank (strike the note again on the bank
// that plays at its sample).
//
// [audio] Except Open's part (OpenBanks, [gui]).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "modules/players/sound_font_named_bank.h"
#include "modules/players/ug_file_player.h"
#include "modules/players/ug_soundfont_user.h"
#include "platform/classlib/file_identity.h"

template <class Base>
class ug_soundfont_module : public ug_file_player<Base>, public ug_soundfont_user, public SoundFontNamedBank {
public:
    ug_soundfont_module() : SoundFontNamedBank(this->playerFile_) {}
    // The original module looks at the bank its value names for the new
    // program, at the change's sample: when it has not run up to that sample
    // yet (the patch automator runs ahead of it), as that sample comes, before
    // its MIDI of that sample (a note there plays the new bank, taken there
    // offline), so that notes before it play the bank before; else at once.
    void OnProgramChange(timestamp_t time, int32_t program) override {
        if (IsVoiceZero()) {
            if (this->GetClock() <= time)
                this->PostFunctionEventAhead(time, static_cast<ug_func>(&ug_soundfont_module::LookAtValueNow));
            else
                LookAtValue(*this, time);
        }
        Base::OnProgramChange(time, program);
    }
    // The GUI side set the value (a file or a preset chosen in the panel, a
    // restored state): looked at at the block start where it arrives.
    void OnValueFromGui(UPlug* /*plug*/) override {
        if (IsVoiceZero())
            LookAtValue(*this, this->GetClock());
    }

protected:
    using ug_file_player<Base>::IsVoiceZero;
    ug_soundfont_module* VoiceZero() const { return static_cast<ug_soundfont_module*>(this->GetOriginal()); }
    SoundFontPanelState* Panel() const { return VoiceZero()->panel_; }
    int32_t SelectedChannel() const {
        const SoundFontPanelState* panel = Panel();
        return panel ? panel->selectedChannel.load(std::memory_order_relaxed) : 0;
    }
    // The ROM sample flag the panel shows, kept by the original.
    void SetRomFlag(bool on) { VoiceZero()->romSample_.store(on, std::memory_order_relaxed); }
    // The bank whose channel choices MIDI and the "Bank" and "Patch" plugs
    // change: the one voice 0 plays new notes with.
    SoundFontData* VoiceZeroBank() const { return VoiceZero()->NamedData(); }
    // The channel's program or bank on that bank (the "Patch" and "Bank"
    // plugs, MIDI); the panel follows.
    void ChooseProgram(int32_t channel, int32_t program) { Choose(&SoundFontData::SetProgram, channel, program); }
    void ChooseBank(int32_t channel, int32_t number) { Choose(&SoundFontData::SetBank, channel, number); }
    // After SelectZone: whether the note plays its zone. A ROM sample is not
    // played, and the panel shows that it was asked for until a zone plays.
    bool PlaysZone() {
        if (hasZone_ && ZoneIsRomSample()) {
            SetRomFlag(true);
            this->RequestGuiRefresh();
            hasZone_ = false;
        } else if (hasZone_ && VoiceZero()->RomSampleFlag()) {
            SetRomFlag(false);
            this->RequestGuiRefresh();
        }
        return hasZone_;
    }
    // The voice's note, struck at `time`, plays what plays there for every
    // voice (PlayerFile::Playing: voice 0 took every bank due by then), up
    // to the next change, where it asks again (FollowBank).
    void PlayBankAt(timestamp_t time) {
        const FileTimeline::Span span = VoiceZero()->playerFile_.Playing(time);
        PlayBank(FileRef<SoundFontBank>(static_cast<const SoundFontBank*>(span.file)));
        noteAt_ = time;
        noteSerial_ = span.serial;
        until_ = span.until;
    }
    // What the voice's note does over the `count` samples from `time` on.
    struct BankFollow {
        int samples = 0;    // plays that many on its bank; fewer than `count`: it stops there
        bool again = false; // struck again on the bank taken at its own sample: render anew
    };
    // [audio] (each render of a note) The note plays on up to another bank's
    // start, where the caller stops it. The voice asks again at each change
    // it reaches and, while none lay ahead at its last ask, at each render's
    // first sample: voice 0 takes a bank before its clones run that sample.
    // A change naming the file the note plays (PlaysTheNotesFile) concerns
    // it not. A bank taken at the note's own sample after the note was
    // struck (a program change after the note in that sample's events) is
    // the note's: the note is struck again on it (StartAgainOnNewBank)
    // before it sounded.
    BankFollow FollowBank(timestamp_t time, int count) {
        const timestamp_t end = time + static_cast<timestamp_t>(count);
        timestamp_t at = until_ == FileTimeline::kNever ? time : until_;
        while (at < end) {
            const FileTimeline::Span span = VoiceZero()->playerFile_.Playing(at);
            if (span.serial != noteSerial_ && !PlaysTheNotesFile(span.file)) {
                if (at == noteAt_ && at == time) {
                    StartAgainOnNewBank(at);
                    return {count, true};
                }
                return {static_cast<int>(at - time), false};
            }
            noteSerial_ = span.serial;
            until_ = span.until;
            if (until_ == FileTimeline::kNever)
                break;
            at = until_;
        }
        return {count, false};
    }
    // Whether a channel choice by MIDI (a program change, a bank select),
    // which voice 0 parses (its clock is the message's sample) and hands to
    // every voice, comes on the sample where a program change or the
    // panel made voice 0 take a new bank, or choose another table, there and
    // then. The choice then goes to the bank that played before, as it does
    // in a live host, where the new bank comes later: the new bank plays its
    // value's choices, in every host alike. Notes on that sample play the
    // new bank.
    bool ChoiceBelongsToTheBankBefore() const {
        const ug_soundfont_module* zero = VoiceZero();
        return zero->valueChoseAt_ == zero->GetClock();
    }
    // The note struck at `time` starts again, on the bank that plays there
    // now (PlayBankAt).
    virtual void StartAgainOnNewBank(timestamp_t time) = 0;

    // [gui] At Open, after the base's: the voice's interpolation (the
    // engine's lane width), and on the original the bank its value names
    // asked for (the panel's, when that is of the file as it is now), taken
    // at the first block and shown to the panel from there.
    void OpenBanks() {
        sincTable_ = this->GetSincInterpolationTable();
        WbAudioMaster* master = this->AudioMaster();
        SetLaneWidth(master ? master->GetLaneWidth() : 1);
        ReleaseData();
        if (!IsVoiceZero())
            return;
        SoundFontPanelState* panel = Panel();
        OpenNamedBank(
            *this, [this](FileLoader::LoadFunction load) { this->OpenFile(LateFile::NotPlayed, std::move(load)); },
            panel ? panel->TakeAtStart() : nullptr);
        this->PostFunctionEvent(this->GetClock(), static_cast<ug_func>(&ug_soundfont_module::ShowBank));
    }
    // The note the voice plays: the sample it was struck at, the take it
    // plays (its serial) and the next change after it that the voice knew
    // of at its last ask (kNever: none).
    timestamp_t noteAt_ = 0;
    uint32_t noteSerial_ = 0;
    timestamp_t until_ = FileTimeline::kNever;

private:
    // Whether `file`, a bank of the timeline, plays the file the voice's
    // note plays: that bank, or one read from the same file, unchanged since
    // (a bank named again is read anew, with its own channel choices: a note
    // sounding a sample of the file is not concerned).
    bool PlaysTheNotesFile(const LoadedFile* file) const {
        if (file == playing_.get())
            return true;
        const SoundFontData* bank = file ? static_cast<const SoundFontBank*>(file)->Bank() : nullptr;
        return bank != nullptr && data_ != nullptr && SameFileAsRead(data_->Source(), bank->Source());
    }
    void Choose(void (SoundFontData::*set)(int32_t, int32_t), int32_t channel, int32_t value) {
        SetRomFlag(false);
        if (SoundFontData* bank = VoiceZeroBank())
            (bank->*set)(channel, value);
        this->RequestGuiRefresh();
    }
    void ShowBank() { this->RequestGuiRefresh(); }
    void LookAtValueNow() { LookAtValue(*this, this->GetClock()); }
    // A request's text is its bank's path, then its channel table from a
    // comma on: a notice names the request's bank, which the value may no
    // longer name (a late bank said when a later change's start ends it).
    std::u16string_view AskedFileName(std::u16string_view asked) const override {
        return asked.substr(0, asked.find(u','));
    }
    void TakeFile(const FileRef<LoadedFile>& taken, timestamp_t time) override {
        if (!taken)
            return;
        // Formatted by the load: a bank refused, after which the bank held
        // plays on, or a bank cut short, which plays.
        if (WbAudioMaster* master = this->AudioMaster())
            SayNotice(*taken, *master);
        if (!taken->playable)
            return;
        AdoptNamedBank(taken.As<SoundFontBank>(), time);
        SetRomFlag(false);
        this->RequestGuiRefresh();
    }
};
