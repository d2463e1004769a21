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
// channel table has the table chosen there and then. Every voice plays the
// bank voice 0 plays from its next note; a note that sounds from before the
// new bank's start sample stops at that sample, whichever voice holds it. A
// load that fails keeps the bank played, and says why once (a notice the
// load formatted).
//
// The subclass gives StopForNewBank (stop the voice's sound at a time).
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
    // The bank a note starting at `time` plays, for every voice alike (voice
    // 0 may be asleep with its voice: the voice that gets there first runs
    // the step of its schedule due by then).
    FileRef<SoundFontBank> NamedBankAt(timestamp_t time) const {
        return FileRef<SoundFontBank>(static_cast<const SoundFontBank*>(VoiceZero()->playerFile_.At(time)));
    }
    void PlayNamedBank(timestamp_t time) { PlayBankFrom(NamedBankAt(time), time); }
    // The note starting at `time` plays `bank` (NamedBankAt that time).
    void PlayBankFrom(const FileRef<SoundFontBank>& bank, timestamp_t time) {
        const ug_soundfont_module* zero = VoiceZero();
        PlayBank(bank);
        // A note struck before a new bank's start (fixed ahead, or taken by
        // voice 0 before this voice ran up to its note) looks at it there, as
        // the notes sounding when it was fixed or taken do.
        if (const timestamp_t start = zero->playerFile_.NextStartAfter(time); start != PlayerFile::kNoStep)
            StopAt(start);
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
    // The voice stops sounding at `time` (a new bank starts there).
    virtual void StopForNewBank(timestamp_t time) = 0;
    // Whether the voice sounds a note.
    virtual bool Sounding() const = 0;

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

private:
    void Choose(void (SoundFontData::*set)(int32_t, int32_t), int32_t channel, int32_t value) {
        SetRomFlag(false);
        if (SoundFontData* bank = VoiceZeroBank())
            (bank->*set)(channel, value);
        this->RequestGuiRefresh();
    }
    void ShowBank() { this->RequestGuiRefresh(); }
    void LookAtValueNow() { LookAtValue(*this, this->GetClock()); }
    std::u16string_view AskedFileName(std::u16string_view /*asked*/) const override { return NamedPath(); }
    // Once the start is fixed ahead, every voice's note from before it looks
    // at it there: posted now, before any voice has run past it (a voice
    // that runs there before voice 0 runs the step that takes the bank).
    // With an older request's start before it, they look there first.
    void FileStartFixed(timestamp_t start) override {
        StopVoicesBefore(std::min(start, this->playerFile_.NextStartAfter(this->GetClock())));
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
        // The voices' notes on another bank stop here (at the start fixed
        // ahead, they looked here already).
        StopVoicesBefore(time);
        SetRomFlag(false);
        this->RequestGuiRefresh();
    }
    // (the original) Every voice whose note began before `time` stops at
    // `time` (a voice whose clock is past it, at its next sample), unless a
    // newer request comes meanwhile. A voice silent now looks at the start
    // when its next note comes (PlayNamedBank).
    void StopVoicesBefore(timestamp_t time) {
        for (ug_base* m = VoiceZero(); m; m = m->NextClone()) {
            auto* voice = static_cast<ug_soundfont_module*>(m);
            if (voice->Sounding())
                voice->StopAt(time);
        }
    }
    // The voice looks at its note at `time` (at its next sample when its
    // clock is past it). One look a voice: a start fixed since replaces an
    // older one, whose look would find nothing to stop.
    void StopAt(timestamp_t time) {
        const auto stop = static_cast<ug_func>(&ug_soundfont_module::StopAtNewBank);
        this->CancelFunctionEvents(stop);
        this->PostFunctionEvent(std::max(time, this->GetClock()), stop);
    }
    void StopAtNewBank() {
        // A note on the bank that plays from here plays on: one struck after
        // the start fixed ahead, or a bank that comes late (the old one plays
        // on until it comes).
        const timestamp_t now = this->GetClock();
        if (!Sounding() || playing_.get() == VoiceZero()->playerFile_.At(now))
            return;
        StopForNewBank(now);
    }
};
