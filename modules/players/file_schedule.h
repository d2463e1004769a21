// FileSchedule: when the voice-0 module of a player takes the file one of
// its requests names: the schedule of one request, the same for the Wave
// Player, Audio In, MIDI Player and both SoundFont modules, with the one
// wait any of them makes. A voice-0 module's PlayerFile holds one for each
// request it holds, in their order; each waits for and takes what a read
// brings (ScheduledRead: a request slot's, or a read several requests
// share). [audio].
//
// What the host says of how it renders (HostModeOf, asked once per request)
// decides:
// - Offline (it waits for each block): the file is taken at the request; the
//   block waits while the read makes progress (ProgressWord's limits: given
//   up after its stall limit without progress, or at its total limit).
// - Live (it says real time, or user): never waits. The file starts at the
//   sample FileStartRule fixes; one not read by then is late.
// - Unsaid (it never says: level 0, or prefetch): the file starts where
//   FileStartRule puts it, which its engine's judgment of the host's pace
//   reaches (engine/host_pace.h: the rule, its numbers and its costs). A
//   read late there is waited for (as offline) only when that judgment says
//   faster than real time at that block, so that its exports repeat;
//   otherwise the file is late, and live play never stops.
// A late file starts at the first block start after it is read.
//
// What is said (once for a request, by PlayerFile, in every host): a wait
// that gave up, as the disk having stalled (no progress) or the read being
// too slow (still moving at the total limit: how much was read, of how
// much); a late file when it comes; one whose passage ended before it came;
// one that had not come when the host stopped.
//
// The player calls Asked right after the read is asked, and Step at each
// sample an outcome names (`next`: the caller posts itself a function event
// there), and adopts what an outcome hands it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/host_pace.h"
#include "engine/timestamp.h"
#include "engine/wb_audio_master.h"
#include "modules/players/file_loader.h"
#include "modules/players/file_start_rule.h"

class ug_base;

class FileSchedule {
public:
    struct Outcome {
        FileRef<LoadedFile> taken{}; // what to adopt now (its notice to say once)
        bool late = false;           // taken `lateSamples` after the sample it was due at
        timestamp_t lateSamples = 0;
        bool again = false; // call Step again at `next`
        timestamp_t next = 0;
        // A wait for this load gave up: set in the step that gave up (which
        // says why, SayGivenUpFile), and in the late take that follows.
        bool gaveUp = false;
        // ... at its total limit with the read still moving (too slow, not
        // stalled): this much of the file read since the request, of
        // `fileBytes` (0: its size not known yet).
        // ... in `waitedMs` (the total limit).
        bool tooSlow = false;
        uint64_t readBytes = 0;
        uint64_t fileBytes = 0;
        int waitedMs = 0;
    };

    using HostBlocks = WbAudioMaster::HostBlocks;
    // The limits of its waits: ProgressWord's (a test's shorter ones).
    explicit FileSchedule(ProgressWord::Limits limits = ProgressWord::kLimits) : limits_(limits) {}
    // [audio] A request just asked of `request` at `asked` (the module's
    // clock). `blocks`: where the host's blocks stand (WbAudioMaster::Blocks).
    Outcome Asked(ScheduledRead& request, timestamp_t asked, double sampleRate, HostMode mode, HostBlocks blocks);
    // [audio] The step due at `now`.
    Outcome Step(ScheduledRead& request, timestamp_t now, HostBlocks blocks);
    // [audio] The start, once fixed, is not before `time` (the start of the
    // request before this one: starts never go back).
    void StartNoEarlierThan(timestamp_t time) { notBefore_ = time; }
    // [audio] The start of the request before this one was fixed at `time`,
    // after this one's fixed start (its size came after the rule needed it,
    // or its size step ran after this one's at one sample): this one starts
    // there instead. The caller steps it there.
    void MoveStartTo(timestamp_t time) {
        notBefore_ = std::max(notBefore_, time);
        if (phase_ == Phase::Start)
            startAt_ = std::max(startAt_, time);
    }
    // [gui] (no block runs: a resume) Asks `request` for `text` at `asked`
    // and waits for the loader thread's load with the limits of a block's
    // wait, outside any block (not counted as the process's wait): a disk
    // that stalls holds the host's call no longer. Read in time: `taken` is
    // what the load made (a file taken another way: the schedule is clear).
    // Given up: the request stays pending, the file is late from `asked`,
    // taken at the first block start after it is read (the outcome's step
    // is at `asked`; it says the stall). Neither (nothing asked, or nothing
    // made): an empty outcome.
    Outcome LoadBeforeBlocks(FileRequest& request, const CString& text, timestamp_t asked);
    // [audio] No request is on its way (a file taken another way).
    void Clear() { phase_ = Phase::None; }
    bool Active() const { return phase_ != Phase::None; }
    timestamp_t AskedAt() const { return asked_; }
    // The sample the file is due at (fixed once its size is known).
    timestamp_t StartsAt() const { return startAt_; }
    // Its start is fixed at its next step, from its file's size.
    bool SizeDue() const { return phase_ == Phase::Size; }
    // Its start is fixed and not reached yet: the file is taken at StartsAt.
    bool StartFixed() const { return phase_ == Phase::Start; }
    // Its start was reached and its file had not come: it is taken at the
    // first block start after its read, while its passage lasts.
    bool LateToSay() const { return phase_ == Phase::Late; }

private:
    enum class Phase { None, Size, Start, Late };
    // Late from `now`; `waited`: how a wait that did not bring it ended
    // (nullopt: none was made).
    Outcome Late(const ScheduledRead& request, timestamp_t now, timestamp_t nextBlock,
                 std::optional<ProgressWord::WaitEnd> waited);
    // Waits while the loader moves and `ready` is false, woken as it moves,
    // within the schedule's limits: how it ended.
    template <typename Ready>
    ProgressWord::WaitEnd WaitWhileMoving(const ScheduledRead& request, Ready ready) const noexcept;

    ProgressWord::Limits limits_;
    Phase phase_ = Phase::None;
    HostMode mode_ = HostMode::Live;
    int blockFrames_ = 0; // the request's host block
    timestamp_t asked_ = 0;
    timestamp_t startAt_ = 0;
    timestamp_t notBefore_ = 0;
    double sampleRate_ = 44100.0;
    bool gaveUp_ = false;
    uint64_t progressAtAsk_ = 0; // the slot's progress when the request was asked
};

// What a player did with a file that came late.
enum class LateFile {
    NotPlayed,     // it played from where it would be by now: its first seconds were not played
    FromBeginning, // it started from its beginning, that much later (a MIDI file)
};
// [audio] Says, without allocating, that the file `name` came late and by
// how much (`lateSamples` at `sampleRate`), in the words `what` gives. The
// figure is written with the C locale's point, whatever the host's locale.
void SayLateFile(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate,
                 LateFile what = LateFile::NotPlayed);
// [not audio] (the suspend or the close, no block running) Says that the
// late file `name` had not come `lateSamples` after its start.
void SayFileNotCome(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate);
// [audio] Says that the late file `name` had not come when the next file
// started, `lateSamples` after its own start: it played nowhere.
void SayFileNotInTime(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate);
// [audio] Says that the request for `name` was dropped: more than `held`
// requests were on their way, and the file before it plays on.
void SayDroppedFile(ug_base& module, std::u16string_view name, int held);
// [audio] Says why the wait for `name` gave up (`outcome.gaveUp`): the disk
// stalled, or the read was too slow (how much of the file was read).
void SayGivenUpFile(ug_base& module, std::u16string_view name, const FileSchedule::Outcome& outcome);
