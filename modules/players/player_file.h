// PlayerFile: how a player's voice-0 module gets the file its value names
// while the engine runs: the one piece of glue that the Wave Player (and
// Audio In), the MIDI Player and both SoundFont modules share between their
// request slot (modules/players/file_loader.h) and their schedule
// (modules/players/file_schedule.h).
//
// The words it uses:
// - Ask: the value names another file; the request under way ends and the
//   loader is asked for the new one (read at once on a test bench that
//   installs LoaderHooks::readsAtOnce).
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
// Two requests may be on their way at once, each in its own slot: when the
// value names another file after the start of the request under way was
// fixed (and before it is reached), that request keeps its start and the new
// one is asked beside it, so that a change and its reversal play both files
// where their starts fall. The older one ends when the newer one is taken
// first, or when the newer one's start is fixed at or before the older's. A
// third name while both are on their way supersedes the newer one (as a name
// supersedes a request whose start is not fixed yet).
//
// What differs between the players stays with them: what a load makes, and
// what they do with what they take.
//
// One per voice-0 module. [audio] except where a member says otherwise.
#pragma once

#include <string_view>
#include <utility>

#include "engine/timestamp.h"
#include "engine/wirebloom_event.h"
#include "modules/players/file_loader.h"
#include "modules/players/file_schedule.h"
#include "modules/players/file_timeline.h"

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
        // [audio] The name a notice gives the file of the request under way,
        // whose text is `asked`.
        virtual std::u16string_view AskedFileName(std::u16string_view asked) const { return asked; }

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
    // Null before Open (a voice clone, or a module without an engine). The
    // same slot from Open to Close (the one that shows what plays), whichever
    // slot carries the newest request.
    FileRequest* Request() const { return shown_; }
    // [audio] (a bench that reads at once) Reads `text` on this thread,
    // at once.
    FileRef<LoadedFile> ReadNow(const CString& text) const;

    // [audio] The value names another file: the request under way ends,
    // its steps with it, and a wait for it that gave up is said (under the
    // name the player still gives). Call before the player takes on the new
    // name.
    void EndRequest(timestamp_t time);
    // [gui] (Open, OnGraphOpened) The name the value holds at the start:
    // its file asked for the first block (ReadAtStart; read here on a bench
    // that reads at once, and kept until the name arrives there: Name).
    void Preload(const CString& name);
    // [gui] The name preloaded last.
    const CString& PreloadedName() const { return preloadedName_; }
    // [audio] The value names `name` at `time`: the file preloaded for it is
    // taken (the name asked at the start, still on its way, asks nothing
    // more); any name is asked for (after the request under way ends). When
    // another name than the start's arrives first (a program changed between
    // the resume and the first block), the start's file plays until the new
    // one starts, as an old file does. `emptyPlaysNothing`: an empty name plays
    // nothing from `time` (else it is asked as any name is). False: refused
    // without a read (longer than any request carries; the player says so).
    bool Name(const CString& name, timestamp_t time, bool emptyPlaysNothing);
    // The name asked for last (the value's text).
    const CString& AskedName() const { return asked_; }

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
    // [audio] A name asked now would be taken at its request, when read in
    // time: the host says it renders offline, or a bench reads at once.
    bool TakesAtRequest() const;
    // [audio] A request asked and not yet taken.
    bool Pending() const {
        return request_ != nullptr && (request_->Pending() || (older_.request && older_.request->Pending()));
    }
    // [audio] A request on its way (through the schedule, or asked at the
    // start and waiting for the first block).
    bool Underway() const { return schedule_.Active() || older_.schedule.Active() || startStep_; }
    // [audio] The first sample after `time` from which another file plays:
    // a take made already (a voice whose note was struck at `time` may run
    // after voice 0 took a file at a later sample of the same block), or a
    // start fixed ahead; kNoStep when none. A note struck at `time` plays on
    // up to there at most.
    timestamp_t NextStartAfter(timestamp_t time) const;
    // [gui] (voice 0's Open at the engine's start, or OnGraphOpened with
    // another name: no block runs) The file `text` names, for the first
    // block, by what the host answers here. Real time, or "user" (the
    // answer is about this thread, not about how the host renders): asked
    // now, nothing waits here, and the first block decides (StartStep):
    // real time there waits for nothing (the file comes as a change asked
    // there does; the player takes it through TakeFile), any other answer
    // waits there for the read as below. Offline, or never says: waits here on the loader thread's read, with
    // the limits of a block's wait but outside any block
    // (FileSchedule::LoadBeforeBlocks), so that a render made at once plays
    // the file from its first sample: what it made in time (null: nothing;
    // given up: null, the stall is said now, and the file is taken late at
    // the first block start after its read). Read here on a bench that
    // reads at once.
    FileRef<LoadedFile> ReadAtStart(const CString& text);
    // [gui] (a later resume: no block runs) The file `text` names is asked
    // again at the first block, as the value naming it again would ask it,
    // so that the host's thread neither waits nor reads: one changed on disk
    // is read and taken as a change asked there is; one unchanged is shared
    // by the loader and changes nothing. A request on its way keeps its
    // schedule (the file before it plays until it comes), and nothing is
    // asked.
    void AskAgainAtResume(const CString& text);

    // ---- what plays at a sample, for every voice: the timeline ----
    // [audio] (voice 0's TakeFile) `file` plays from `from` on, for every
    // voice: a note that starts there or later plays it, and one that plays
    // another file stops there. Null: nothing plays from there.
    void Played(const FileRef<LoadedFile>& file, timestamp_t from);
    // [audio] What every voice asks, at its note's start and at each change
    // it reaches: what plays from `time` and until when (FileTimeline::Span).
    // A pure query: voice 0 made every take due by then (it runs its steps
    // before its clones run the same samples).
    FileTimeline::Span Playing(timestamp_t time) const { return timeline_.SpanAt(time); }
    // [audio] What plays at `time` (null: none). A pure query of the
    // timeline: voice 0 made every take due by then (it runs its steps
    // before its clones run the same samples).
    const LoadedFile* At(timestamp_t time) const { return timeline_.At(time); }
    // [audio] Which take plays at `time` (as At): a count that moves with
    // every take, so that a voice that restarts with each take (a MIDI
    // file) sees a file taken again.
    uint32_t TakeSerialAt(timestamp_t time) const {
        const FileTimeline::Take* take = timeline_.TakeAt(time);
        return take ? take->serial : 0;
    }
    // What the newest take plays (null: none yet, or nothing).
    const LoadedFile* Newest() const {
        const FileTimeline::Take* take = timeline_.Newest();
        return take ? take->file.get() : nullptr;
    }

private:
    // [audio] The first step of the file asked at the start: its schedule,
    // by what the host says in this block.
    void StartStep(timestamp_t now);
    // [audio] Does what a step of the schedule says at `now`.
    void Follow(const FileSchedule::Outcome& outcome, timestamp_t now);
    // [audio] The player takes what a load made, unless it is what plays
    // already (a file unchanged since it was read is shared).
    void Hand(const FileRef<LoadedFile>& loaded, timestamp_t now);
    // No request or step under way (before an ask that does not wait).
    void ClearSchedule();
    // The request under way goes on beside the newer one the value now
    // names: its start is fixed and not reached, and no older one is on its
    // way. Its slot and schedule become the older request's.
    bool KeepUnderway();
    // [audio] The older request's step, due at `now`.
    void StepOlder(timestamp_t now);
    // [audio] The older request ends (a newer file was taken, or starts no
    // later): said late when it owes that.
    void EndOlder(timestamp_t now);

    ug_base* module_ = nullptr;
    Player* player_ = nullptr;
    ug_func stepEvent_ = nullptr;
    LateFile late_ = LateFile::NotPlayed;
    FileRequest* request_ = nullptr; // the newest request's slot
    FileRequest* shown_ = nullptr;   // the first slot, for the panel
    FileSchedule schedule_;
    timestamp_t stepAt_ = kNoStep;
    // A request whose start was fixed when a newer one was asked (its slot
    // is the spare one while none is).
    struct Older {
        FileRequest* request = nullptr;
        FileSchedule schedule;
        timestamp_t stepAt = kNoStep;
        CString text; // what its messages name
        bool lateSaid = false;
        bool askedAgain = false; // a resume's ask: the file that plays taken again changes nothing
    };
    Older older_;
    // What plays from each take's sample on, for every voice.
    FileTimeline timeline_;
    // For the request under way: its start was said fixed; it was said late.
    bool startSaid_ = false;
    bool lateSaid_ = false;
    // The text asked for last; the file read at the start and its name.
    CString asked_;
    FileRef<LoadedFile> preloaded_;
    CString preloadedName_;
    // The start's name was asked and is on its way; the request under way
    // asks again what plays (a resume): the same file taken changes nothing.
    bool askedAtStart_ = false;
    bool askedAgain_ = false;
    // The file asked at the start waits for its first step (StartStep) at
    // stepAt_.
    bool startStep_ = false;
    // A resume asks the file again at the step at stepAt_ (AskAgainAtResume).
    CString againText_;
    bool askAgain_ = false;
};
