// ug_file_player: what every player module ("Audio In", "Wave Player",
// "MIDI Player", both SoundFont modules) does with its PlayerFile
// (modules/players/player_file.h) around the engine's life, written once: the
// step event its schedule posts, the late notice owed at the suspend and at
// the close, and the slot let go of with the module.
//
// A player whose own "File Name" input names its file (OpenNamedFile: the
// Wave and MIDI Players) also asks at the start for the name that arrives
// there from another module (OnGraphOpened). Every player, at a resume, asks
// the file that plays again, as the value naming it again would: one changed
// on disk is read and taken as a change asked at the first block is, one
// unchanged changes nothing.
//
// Only the voice-0 module opens its PlayerFile; a voice clone's stays closed
// (null Request) and asks voice 0's what plays.
#pragma once

#include <utility>

#include "modules/players/file_loader.h"
#include "modules/players/file_schedule.h"
#include "modules/players/player_file.h"
#include "platform/classlib/cstring.h"

template <class Base>
class ug_file_player : public Base, protected PlayerFile::Player {
public:
    ~ug_file_player() override { playerFile_.Close(); }
    // [gui] A late file that never came is said (PlayerFile::SayIfNeverCame).
    void OnHostSuspend() override {
        playerFile_.SayIfNeverCame();
        Base::OnHostSuspend();
    }
    int Close() override {
        playerFile_.SayIfNeverCame();
        return Base::Close();
    }
    // [gui] A name that arrives at the start from elsewhere (a program's
    // value through a "Text Entry") is asked for here, for the first block,
    // as the module's own is in Open.
    void OnGraphOpened() override {
        CString name;
        if (namePin_ >= 0 && playerFile_.Request() && this->TextArrivingAtStart(namePin_, name) &&
            name != playerFile_.PreloadedName())
            playerFile_.Preload(name);
        Base::OnGraphOpened();
    }
    // [gui] The host resumes with the graph open: the file that plays, as it
    // is on disk now, asked at the first block (PlayerFile::AskAgainAtResume).
    void OnHostResume() override {
        playerFile_.AskAgainAtResume();
        Base::OnHostResume();
    }

protected:
    // Whether this is voice 0's module (or the module of a container without
    // voices): the one that owns the file every voice plays. Each player
    // reaches it as VoiceZero().
    bool IsVoiceZero() const { return this->GetOriginal() == nullptr || this->GetOriginal() == this; }
    // [gui] (voice 0's Open) Gets the module's request slot, whose loads
    // `load` makes, with the one step event of its schedule.
    void OpenFile(LateFile late, const FileLoader::LoadFunction& load) {
        // Voice 0 runs the steps of its file's schedule, which every voice's
        // timeline reads (PlayerFile::At): it is never suspended with its
        // voice, so that its steps run at their samples, before its clones
        // run them. (A suspended module would also keep only a pin's newest
        // value and get it at its next note: a name gone and back while no
        // note played would reach it as no change, and a file changed on
        // disk meanwhile would never be read again.)
        this->SetFlag(UGF_NEVER_SUSPEND);
        playerFile_.Open(*this, *this, static_cast<ug_func>(&ug_file_player::FileStep), late, load);
    }
    // [gui] (voice 0's Open) The same, and the file `name` (the value of
    // input `namePin` now) asked for the first block (PlayerFile::Preload).
    void OpenNamedFile(int namePin, const CString& name, LateFile late, const FileLoader::LoadFunction& load) {
        OpenFile(late, load);
        namePin_ = namePin;
        playerFile_.Preload(name);
    }

    // [audio] (voice 0) An event that changes only what the file's timeline
    // holds from its sample: a step of its schedule, or a value of the input
    // that names the file. Neither hangs on how far the module has run, so
    // the voices may have it handled ahead of the module (ug_base::
    // HandlesAhead), where the player's takes touch nothing else of it.
    bool IsFileEvent(const WirebloomEvent& e) const {
        if (e.eventType == UET_CALL_FUNCTION)
            return e.function == static_cast<ug_func>(&ug_file_player::FileStep);
        return e.eventType == UET_EVENT_SETPIN && namePin_ >= 0 && e.parm1 == namePin_;
    }

    PlayerFile playerFile_;

private:
    // [audio] (voice 0) The step event of its file's schedule.
    void FileStep() { playerFile_.StepDue(this->GetClock()); }

    int namePin_ = -1; // the input that names the file (OpenNamedFile); -1: none
};
