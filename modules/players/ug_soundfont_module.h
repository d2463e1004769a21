// ug_soundfont_module: the engine side that the SoundFont DSP modules
// ("Soundfont Player" on ug_notesource, "Soundfont Oscillator" on ug_base)
// share around ug_soundfont_user: which bank the original module (voice 0)
// plays, and when it takes a new one. While the engine runs, the panel's
// loader serves the DSP side (from the panel's CreateDspObject on), and the
// bank is the one the module's own value names: asked for at the sample
// where the value changes, taken at the sample FileStartRule fixes. The
// panel's own load is followed only for a bank still on its way when the
// engine opens (OpenBanks), or when no loader serves this side.
//
// OnUiNotify codes: 9 takes the published bank (every voice letting go of
// the old one), 1 the panel's channel choices, 10 (the panel saw the value
// change) a look at the value. The module sends itself 9, and 1 after a
// panel load, when it takes a bank.
//
// [audio] Except OnHostResume ([gui], before any block of a resume).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"
#include "modules/players/ug_soundfont_user.h"

template <class Base>
class ug_soundfont_module : public Base, public ug_soundfont_user {
public:
    // [gui] (the original) A bank file changed on disk while suspended is
    // read again; the first block takes it.
    void OnHostResume() override {
        timestamp_t at = 0;
        if (IsOriginal() && AskAgainWhenChanged(this->GetClock(), at))
            this->PostFunctionEvent(at, static_cast<ug_func>(&ug_soundfont_module::NamedBankEvent));
    }
    // The original module looks at the bank its value names for the new
    // program, at the change's sample.
    void OnProgramChange(timestamp_t time, int32_t program) override {
        if (IsOriginal()) {
            timestamp_t at = 0;
            const NamedBankStep step = AskForNamedBank(time, this->GetSampleRate(), RendersOffline(), at);
            RunNamedBankStep(step, at);
        }
        Base::OnProgramChange(time, program);
    }

protected:
    bool IsOriginal() const { return this->GetOriginal() == this; }
    ug_soundfont_module* Original() const { return static_cast<ug_soundfont_module*>(this->GetOriginal()); }
    SoundFontPanelState* Panel() const { return Original()->panel_; }
    int32_t SelectedChannel() const {
        const SoundFontPanelState* panel = Panel();
        return panel ? panel->selectedChannel.load(std::memory_order_relaxed) : 0;
    }
    // The ROM sample flag the panel shows, kept by the original.
    void SetRomFlag(bool on) { Original()->romSample_.store(on, std::memory_order_relaxed); }

    // At Open, after the module took the published bank: the original finds
    // its value, and looks at a bank still being read (the one published
    // until then plays meanwhile).
    void OpenBanks() {
        bankLookScheduled_ = false;
        if (!IsOriginal())
            return;
        FindNameParameter(*this);
        if (Panel() && Panel()->LoadInFlight()) {
            bankLookScheduled_ = true;
            this->PostFunctionEvent(this->GetClock(), static_cast<ug_func>(&ug_soundfont_module::LookForPanelBank));
        }
    }
    // UI code 10: the panel's value changed. While its loader serves this
    // side, the value names the bank (looked at once the queue is read);
    // otherwise the panel reads it, and the original follows that load.
    void OnBankLoadingNotify() {
        if (!IsOriginal())
            return;
        const SoundFontPanelState* panel = Panel();
        if (panel && panel->DspServed())
            this->PostFunctionEvent(this->GetClock(), static_cast<ug_func>(&ug_soundfont_module::LookAtNamedBank));
        else if (!bankLookScheduled_)
            LookForPanelBank();
    }

private:
    // Asks the host, once per request or load, whether it renders offline.
    auto RendersOffline() {
        WbAudioMaster* master = this->AudioMaster();
        return [master] { return master && HostRendersOffline(*master); };
    }
    // [audio] (the original) Takes the panel's bank once its load is over;
    // until then looks again every kBankLookSamples.
    void LookForPanelBank() {
        bankLookScheduled_ = false;
        switch (LookAtPanelBank(Panel(), RendersOffline())) {
        case PanelBank::take:
            this->OnUiNotify(9, 0);
            this->OnUiNotify(1, 0);
            break;
        case PanelBank::lookAgain:
            bankLookScheduled_ = true;
            this->PostFunctionEvent(this->GetClock() + kBankLookSamples,
                                    static_cast<ug_func>(&ug_soundfont_module::LookForPanelBank));
            break;
        case PanelBank::keep: break;
        }
    }
    // [audio] (the original) The bank the module's value names: a look at
    // the value now, a step of the named bank's start, and what a step asks.
    void LookAtNamedBank() {
        timestamp_t at = 0;
        const NamedBankStep step = AskForNamedBank(this->GetClock(), this->GetSampleRate(), RendersOffline(), at);
        RunNamedBankStep(step, at);
    }
    void NamedBankEvent() {
        timestamp_t at = 0;
        const NamedBankStep step = StepNamedBank(this->GetClock(), this->GetSampleRate(), at);
        RunNamedBankStep(step, at);
    }
    void RunNamedBankStep(NamedBankStep step, timestamp_t at) {
        switch (step) {
        case NamedBankStep::take:
            this->OnUiNotify(9, 0);
            TookNamedBank();
            break;
        case NamedBankStep::later:
            this->PostFunctionEvent(at, static_cast<ug_func>(&ug_soundfont_module::NamedBankEvent));
            break;
        case NamedBankStep::none: break;
        }
    }
};
