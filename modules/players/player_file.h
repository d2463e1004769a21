// PlayerFile: how a player's voice-0 module gets the file its value names
// while the engine runs: the one piece of glue that the Wave Player (and
// Audio In), the MIDI Player and both SoundFont modules share between their
// request slots (modules/players/file_loader.h) and the schedules of their
// requests (modules/players/file_schedule.h).
//
// The words it uses:
// - Ask: the value names another file; a request is held after those held
//   already, its read shared or asked of the loader (read at once on a test
//   bench that installs LoaderHooks::readsAtOnce).
// - Step: a request's schedule's step at a sample it named. Its event goes
//   to the voice-0 module, which is never suspended and runs before its
//   clones; the steps due run there (StepDue: in what order), and only
//   there: every query is pure.
// - Take: the player takes what a load made, at the sample the schedule
//   fixed (Player::TakeFile): a file to play from there, or a refusal whose
//   notice it says while it keeps what it had.
//
// Requests are held in the order they were asked, each keeping its place:
// each gets its start from the start rule for the host at its ask (its
// schedule, FileSchedule), no earlier than the start of the request before
// it, and plays from there until the start of the request after it. A
// start fixed after that of a later request (its size came after the rule
// needed it, when the later one's start was fixed already) takes the later
// one's with it: starts never go back. A request whose start a later one
// reaches first (the starts crossed) plays nowhere. A file late at its start
// is taken at the first block start after its read, while its passage
// lasts; the file before plays on until then.
//
// Reads are shared by the requests that name the same text: a request for a
// file being read joins that read, one for the file that plays takes it
// again without a read. A read runs to its end while any request names its
// file; one that none names any more is let go of when its room is wanted
// by another read (it may still be joined until then), and said of nowhere.
//
// What is said, once per request and in every host: a wait that gave up
// (the disk stalled, or how much was read when it was too slow); a file
// that came late (how much of it was not played); one whose passage ended
// before it came; one that had not come when the host stopped. A request
// said to have given up is not said again unless its file comes.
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
    void Open(ug_base& module, Player& player, ug_func stepEvent, LateFile late, const FileLoader::LoadFunction& load);
    // [not audio] (the module's destructor) Lets go of the slot.
    void Close();
    // Null before Open (a voice clone, or a module without an engine). The
    // same slot from Open to Close (the one that shows what plays), whichever
    // slot reads what.
    FileRequest* Request() const { return shown_; }
    // [audio] (a bench that reads at once) Reads `text` on this thread,
    // at once.
    // `held`: what plays, when a resume asks it again (LoadJob::HeldFile).
    FileRef<LoadedFile> ReadNow(const CString& text, const FileRef<LoadedFile>& held = nullptr) const;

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
    // nothing from `time` (else it is asked as any name is). A name at a
    // sample before the newest name's asks nothing: it comes from a clone,
    // which runs behind voice 0. False: refused without a read (longer than
    // any request carries; the player says so).
    bool Name(const CString& name, timestamp_t time, bool emptyPlaysNothing);
    // The name asked for last (the value's text).
    const CString& AskedName() const { return asked_; }
    // [audio] The text whose file the newest take plays (set before the
    // player takes it: Player::TakeFile).
    const CString& PlayingName() const { return playingName_; }

    // [audio] Asks for `text` at `time`, after the requests held: on a
    // bench that reads at once, read and taken now; else its read shared or
    // asked of the loader and its schedule's first step followed (offline,
    // it may take the file now). False, nothing asked, for a text longer
    // than any request carries.
    bool Ask(const CString& text, timestamp_t time);
    // [audio] (voice 0's step event) Runs the steps due at or before `now`:
    // those that fix a start from a file's size first, the newest request's
    // first; then the others, the older requests' first.
    void StepDue(timestamp_t now);
    // [not audio] (the module's OnHostSuspend and Close: no block runs) A
    // late file that never came and was not said yet is said now, once.
    void SayIfNeverCame();
    // [audio] A request asked and not yet taken.
    bool Pending() const { return count_ > 0; }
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
    // [gui] (a later resume: no block runs) The file that plays is asked
    // again at the first block, as its name asked again would be, so that
    // the host's thread neither waits nor reads: one changed on disk is read
    // and taken as a change asked there is; one unchanged is handed back (a
    // shared read, or the load's LoadJob::HeldFile) and changes nothing. A
    // request on its way keeps its schedule (the file before it plays until
    // it comes), and nothing is asked. The one resume of every player.
    void AskAgainAtResume();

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
    // What the newest take plays (null: none yet, or nothing).
    const LoadedFile* Newest() const {
        const FileTimeline::Take* take = timeline_.Newest();
        return take ? take->file.get() : nullptr;
    }

private:
    // At most this many requests are held (room made at Open). Past that,
    // the oldest one whose start is not reached yet is dropped, and that is
    // said: its passage plays the file before it.
    static constexpr int kMaxRequests = 16;
    // Reads: every held request's, what plays, and one let go of lazily.
    static constexpr int kReads = kMaxRequests + 2;

    // One read of a text, shared by every request that names it.
    class Read final : public ScheduledRead {
    public:
        // Came, or on its way: each request that shares it takes it.
        bool Pending() const override { return busy && (arrived || (slot != nullptr && slot->Pending())); }
        bool OpenedSize(uint64_t& bytes) const override;
        // What the read made, to every request that asks (a reference each).
        FileRef<LoadedFile> Take() override;
        uint64_t Progress() const override { return slot->Progress(); }
        const ProgressWord& LoaderProgress() const override { return slot->LoaderProgress(); }
        // Lets go of it: a read under way stops.
        void Free();

        FileRequest* slot = nullptr;
        CString text;
        FileRef<LoadedFile> file; // what it made, once it came
        bool busy = false;        // asked, or holding what came
        bool arrived = false;
        bool again = false; // a resume's read: joined by no name
        mutable bool sized = false;
        mutable uint64_t bytes = 0;
    };
    struct HeldRequest {
        int read = -1; // in reads_
        FileSchedule schedule = FileSchedule(ProgressWord::kLimits);
        timestamp_t stepAt = kNoStep;
        bool said = false;       // its lateness, or that it never came
        bool gaveUpSaid = false; // a wait that gave up was said
        bool firstStep = false;  // asked at the start: the first block decides its schedule
        bool askedAgain = false; // a resume's: the file that plays taken again changes nothing
    };

    HeldRequest& Held(int i) { return requests_[static_cast<size_t>((first_ + i) % kMaxRequests)]; }
    const HeldRequest& Held(int i) const { return requests_[static_cast<size_t>((first_ + i) % kMaxRequests)]; }
    Read& ReadOf(const HeldRequest& r) { return reads_[static_cast<size_t>(r.read)]; }
    std::u16string_view NameOf(const HeldRequest& r) const {
        return player_->AskedFileName(reads_[static_cast<size_t>(r.read)].text.View());
    }
    // [audio] Asks for `text` at `time`; `again`: a resume's ask, which
    // joins no read (it looks at the disk).
    bool AskRead(const CString& text, timestamp_t time, bool again);
    // A read no request names (one let go of lazily goes): -1 when none.
    int FreeRead();
    // A read holding `file`, which came for `text` another way (read at
    // the start), so that a request naming it joins it.
    int KeptRead(const CString& text, const FileRef<LoadedFile>& file, uint64_t bytes);
    // Room for one more request: past kMaxRequests, one is dropped (said).
    void MakeRoom();
    // The start of the latest request before i whose start is fixed (0:
    // none): request i starts no earlier.
    timestamp_t StartBefore(int i) const;
    // A read of `text` to share (one under way or come, or what plays), or
    // a new one asked at `time`; -1 when the loader takes no such text.
    int ReadFor(const CString& text, timestamp_t time, bool again);
    // Whether a held request, or what plays, names read `read`.
    bool Named(int read) const;
    // A read none names any more is let go of, or kept reading (`lazy`).
    void Unname(int read, bool lazy);
    // Holds a new request of read `read`: room made (the oldest request not
    // started dropped, said) when all is taken.
    HeldRequest& Hold(int read);
    // Request i goes (its passage is over, or it was dropped).
    void Remove(int i);
    // Runs request i's step at `now`.
    void StepRequest(int i, timestamp_t now);
    // Does what request i's schedule says at `now`.
    void Follow(int i, const FileSchedule::Outcome& outcome, timestamp_t now);
    // Request i's start was reached at `now`: the requests before it end
    // (those whose file never came within their passage said so).
    void EndBefore(int i, timestamp_t now);
    // Request i's start was fixed: each later request whose start is fixed
    // before it starts there instead (starts never go back).
    void MoveLaterStarts(int i);
    // The requests whose start a later request's fixed start reached go
    // (they play nowhere).
    void DropCrossed();
    // The start of request i is fixed or reached: its sample; kNoStep else.
    timestamp_t FixedStart(int i) const;
    // The player takes `loaded` from `now`, unless a resume's read brought
    // what plays (`again`).
    void Hand(const FileRef<LoadedFile>& loaded, timestamp_t now, int read, bool again);
    // [audio] The first step of the request asked at the start: its
    // schedule by what the host says in this block.
    void StartStep(int i, timestamp_t now);

    ug_base* module_ = nullptr;
    Player* player_ = nullptr;
    ug_func stepEvent_ = nullptr;
    LateFile late_ = LateFile::NotPlayed;
    FileRequest* shown_ = nullptr; // the first read's slot, for the panel
    Read reads_[kReads];
    HeldRequest requests_[kMaxRequests]; // a ring: first_, count_
    int first_ = 0;
    int count_ = 0;
    int playing_ = -1; // the read whose file the newest take plays (-1: none)
    // What plays at each sample, for every voice.
    FileTimeline timeline_;
    // The text asked for last, and the one whose file plays.
    CString asked_;
    CString playingName_;
    FileRef<LoadedFile> preloaded_;
    CString preloadedName_;
    // The size of the file read at the start (its start rule's figure when
    // a request names it again).
    uint64_t startBytes_ = 0;
    uint64_t preloadedBytes_ = 0;
    // The start's name was asked and is on its way: the same name at the
    // start asks nothing more.
    bool askedAtStart_ = false;
    // The sample of the newest name (Name): one before it is behind it.
    timestamp_t namedAt_ = 0;
    // A resume asks the file again at the first block (AskAgainAtResume).
    CString againText_;
    bool askAgain_ = false;
    timestamp_t againAt_ = kNoStep;
};
