// FileSchedule: when the voice-0 module of a player takes what its request
// slot (modules/players/file_loader.h) loads: the one schedule of the Wave
// Player, Audio In, MIDI Player and both SoundFont modules, with the one wait
// any of them makes. One per voice-0 module, [audio].
//
// What the host says of how it renders (audioMasterGetCurrentProcessLevel,
// asked once per request) decides:
// - Offline (it waits for each block): the file is taken at the request; the
//   block waits while the read makes progress. A read that makes none for
//   FileLoader::kStallLimitMs is given up: the file is late.
// - Live (it says real time, or user): never waits. The file starts at the
//   sample FileStartRule fixes; one not read by then is late.
// - Unsaid (it never says: level 0, or prefetch): the file starts where
//   FileStartRule puts it. A read late there is waited for (as offline) only
//   while the host hands over audio faster than real time (HostPace), so that
//   its exports repeat; otherwise the file is late, and live play never
//   stops.
// A late file starts at the first block start after it is read. Nothing
// waits longer than kStallLimitMs without progress.
//
// The player calls Asked right after FileRequest::Ask, and Step at each
// sample an outcome names (`next`: the caller posts itself a function event
// there), and adopts what an outcome hands it. A newer Asked replaces the
// older request's steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "engine/timestamp.h"
#include "engine/wb_audio_master.h"
#include "modules/players/file_loader.h"
#include "modules/players/file_start_rule.h"

class ug_base;

// How the host says it renders.
enum class HostMode { Offline, Live, Unsaid };

// [audio] Asks the host (no allocation, no wait).
HostMode HostModeOf(WbAudioMaster& master);

// Whether a host that never says how it renders hands over audio faster than
// real time, judged from its own blocks between the block of the request and
// the block where the file is due, against the audio time between them (at
// least the 0.1 s base stretch of FileStartRule). It does when either
// - the wall-clock time between them is at most 1/kFasterBy of that audio
//   time (a render that does not wait for a sound card), or
// - the time the host spent outside this engine's blocks meanwhile is at
//   most 1/kHandsOverBy of it (it hands over each block as soon as the last
//   one is done: a render whose own blocks are slow, on a busy machine).
// A host that paces in real time takes that audio time in wall time, less
// the one buffer it may run ahead, and spends what its blocks leave of it
// waiting for its sound card. Cost: a clock read as each host block starts
// and ends (WbAudioMaster::Blocks), and one at the request and at the start;
// a host between 1 and kFasterBy times real time that does other work
// between the blocks counts as live (its late files start late), one whose
// own blocks take more than 1 - 1/kHandsOverBy of real time counts as
// rendering, and one whose pace changes inside the stretch is judged by its
// average over it. [audio]
class HostPace {
public:
    static constexpr double kFasterBy = 2.0;
    static constexpr double kHandsOverBy = 4.0;
    void Mark(timestamp_t sample, std::chrono::nanoseconds outside);
    // Whether the audio from the mark to `sample` came faster than real time.
    bool Faster(timestamp_t sample, double sampleRate, std::chrono::nanoseconds outside) const;

private:
    timestamp_t markSample_ = 0;
    std::chrono::steady_clock::time_point markWall_{};
    std::chrono::nanoseconds markOutside_{0};
};

class FileSchedule {
public:
    struct Outcome {
        FileRef<Loaded> taken{}; // what to adopt now (its notice to say once)
        bool late = false;       // taken `lateSamples` after the sample it was due at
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
    bool MayWait(timestamp_t now, HostBlocks blocks) const;

    Phase phase_ = Phase::None;
    HostMode mode_ = HostMode::Live;
    HostPace pace_;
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
