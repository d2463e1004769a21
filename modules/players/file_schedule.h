// FileSchedule: when the voice-0 module of a player takes what its request
// slot (modules/players/file_loader.h) loads: the one schedule of the Wave
// Player, Audio In, MIDI Player and both SoundFont modules, with the one wait
// any of them makes. One per voice-0 module, [audio].
//
// What the host says of how it renders (HostModeOf, asked once per request)
// decides:
// - Offline (it waits for each block): the file is taken at the request; the
//   block waits while the read makes progress. A read that makes none for
//   FileLoader::kStallLimitMs is given up: the file is late.
// - Live (it says real time, or user): never waits. The file starts at the
//   sample FileStartRule fixes; one not read by then is late.
// - Unsaid (it never says: level 0, or prefetch): the file starts where
//   FileStartRule puts it. A read late there is waited for (as offline) only
//   when the process's judgment of the host's pace (engine/host_pace.h)
//   says faster than real time at that step, so that its exports repeat;
//   otherwise the file is late, and live play never stops.
// A late file starts at the first block start after it is read. Nothing
// waits longer than FileLoader::kStallLimitMs without progress.
//
// The player calls Asked right after FileRequest::Ask, and Step at each
// sample an outcome names (`next`: the caller posts itself a function event
// there), and adopts what an outcome hands it. A newer Asked replaces the
// older request's steps.
#pragma once

#include <cstdint>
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
        // A wait for this load gave up (the disk stalled): set in the step
        // that gave up, and in the late take that follows, which says, once
        // for the load, the file's name and the seconds not played.
        bool gaveUp = false;
    };

    using HostBlocks = WbAudioMaster::HostBlocks;
    // [audio] A request just asked of `request` at `asked` (the module's
    // clock). `blocks`: where the host's blocks stand (WbAudioMaster::Blocks).
    Outcome Asked(FileRequest& request, timestamp_t asked, double sampleRate, HostMode mode, HostBlocks blocks);
    // [audio] The step due at `now`.
    Outcome Step(FileRequest& request, timestamp_t now, HostBlocks blocks);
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
    // Whether the request under way was given up on and is still late
    // (a newer request that supersedes it says so).
    bool GivenUp() const { return phase_ == Phase::Late && gaveUp_; }

private:
    enum class Phase { None, Size, Start, Late };
    Outcome Late(timestamp_t now, timestamp_t nextBlock, bool gaveUp);
    // Waits while the loader moves and `ready` is false, woken as it moves;
    // false once it made no progress for FileLoader::kStallLimitMs, or after
    // FileLoader::kWaitLimitMs in all.
    template <typename Ready>
    static bool WaitWhileMoving(const FileRequest& request, Ready ready) noexcept;

    Phase phase_ = Phase::None;
    HostMode mode_ = HostMode::Live;
    int blockFrames_ = 0; // the request's host block
    timestamp_t asked_ = 0;
    timestamp_t startAt_ = 0;
    double sampleRate_ = 44100.0;
    bool gaveUp_ = false;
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
