// PlayerFile: how a player's voice-0 module gets the file its value names
// while the engine runs: the one piece of glue that the Wave Player (and
// Audio In), the MIDI Player and both SoundFont modules share between their
// request slot (modules/players/file_loader.h) and their schedule
// (modules/players/file_schedule.h).
//
// The words it uses:
// - Ask: the value names another file; the request under way ends and the
//   loader is asked for the new one (read at once on a test bench that
//   reads player files at once: ReadsPlayerFilesAtOnce).
// - Step: the schedule's step at a sample it named. Its event goes to the
//   voice-0 module; any voice that reaches that sample first may run it
//   (StepDue), since voice 0 may sleep with its voice. Only the newest step
//   runs: one planned for an older request, or run already, does nothing.
// - Take: the player takes what a load made, at the sample the schedule
//   fixed (Player::TakeFile): a file to play from there, or a refusal whose
//   notice it says while it keeps what it had.
// - Late: a wait for a read that gave up is said when it gives up (the disk
//   stalled, or the read too slow), and how late the file came (after such
//   a wait, or in a host that never says how it renders) once for the
//   request: when it comes at last, when a newer name supersedes it first,
//   or at the suspend or close before it came (SayIfNeverCame).
//
// What differs between the players stays with them: what a load makes, and
// what they do with what they take.
//
// One per voice-0 module. [audio] except where a member says otherwise.
#pragma once

#include <string_view>

#include "engine/timestamp.h"
#include "engine/wirebloom_event.h"
#include "modules/players/file_loader.h"
#include "modules/players/file_schedule.h"

class ug_base;

class PlayerFile {
public:
    // What a player does with what its file brings.
    class Player {
    public:
        // [audio] What a load made, to play from `time` on; not playable: a
        // refusal whose notice the player says, keeping what it played.
        virtual void TakeFile(const FileRef<LoadedFile>& loaded, timestamp_t time) = 0;
        // [audio] The file the newest request brings starts at `start`,
        // fixed now, ahead of the request; it is taken there (or later, when
        // its read is late). Said once for a request.
        virtual void FileStartFixed(timestamp_t /*start*/) {}
        // [audio] The name a notice gives the file of the request under way.
        virtual std::u16string_view AskedFileName() const = 0;

    protected:
        ~Player() = default;
    };

    static constexpr timestamp_t kNoStep = ~timestamp_t{0};

    PlayerFile() = default;
    PlayerFile(const PlayerFile&) = delete;
    PlayerFile& operator=(const PlayerFile&) = delete;

    // [gui] (voice 0's Open) Gets a request slot of the engine's loader,
    // whose loads `load` makes. `stepEvent`: the module's member that calls
    // StepDue at its clock (the event the schedule's steps post); `late`:
    // how the late notice words what was not played.
    void Open(ug_base& module, Player& player, ug_func stepEvent, LateFile late, FileLoader::LoadFunction load);
    // [not audio] (the module's destructor) Lets go of the slot.
    void Close();
    // Null before Open (a voice clone, or a module without an engine).
    FileRequest* Request() const { return request_; }
    // [gui] (Open; [audio] on a bench that reads at once) Reads
    // `text` on this thread, at once.
    FileRef<LoadedFile> ReadNow(const CString& text) const;

    // [audio] The value names another file: the request under way ends,
    // its steps with it, and a wait for it that gave up is said (under the
    // name the player still gives). Call before the player takes on the new
    // name.
    void EndRequest(timestamp_t time);
    // [audio] Asks for `text` at `time` (after EndRequest): on a bench that
    // reads at once, read and taken now; else asked of the loader and the
    // schedule's first step followed (offline, it may take the file now).
    // False, nothing asked, for a text longer than any request carries.
    bool Ask(const CString& text, timestamp_t time);
    // [audio] Runs the step due at or before `now`, if any: from the voice-0
    // module's step event, or from whichever voice gets there first.
    void StepDue(timestamp_t now);
    // [not audio] (the module's OnHostSuspend and Close: no block runs) A
    // late file whose lateness is owed and that never came is said now, once.
    void SayIfNeverCame();
    // [audio] The sample of the next step (kNoStep: none).
    timestamp_t NextStep() const { return stepAt_; }
    // [audio] A request asked and not yet taken.
    bool Pending() const { return request_ != nullptr && request_->Pending(); }
    // [audio] A request on its way through the schedule.
    bool Underway() const { return schedule_.Active(); }
    // [gui] (on resume, before any block) Reads `text` again on the loader
    // thread, the host's thread waiting for it with the limits of a block's
    // wait but outside any block (FileSchedule::LoadBeforeBlocks), so that a
    // disk that stalls holds the resume no longer; read here on a bench that
    // reads at once. What it made in time (null: nothing). Null too when the
    // wait gave up: the request stays pending (Pending), the stall is said
    // now, and the player takes the file late (TakeFile) at the first block
    // start after its read. No step of a request before it runs.
    FileRef<LoadedFile> ReadOnResume(const CString& text);

private:
    // [audio] Does what a step of the schedule says at `now`.
    void Follow(const FileSchedule::Outcome& outcome, timestamp_t now);

    ug_base* module_ = nullptr;
    Player* player_ = nullptr;
    ug_func stepEvent_ = nullptr;
    LateFile late_ = LateFile::NotPlayed;
    FileRequest* request_ = nullptr;
    FileSchedule schedule_;
    timestamp_t stepAt_ = kNoStep;
    // For the request under way: its start was said fixed; it was said late.
    bool startSaid_ = false;
    bool lateSaid_ = false;
};
