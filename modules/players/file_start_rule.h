// FileStartRule: when a file or SoundFont bank that the DSP side asks for
// while the engine runs starts to play, so that a render is a function of
// the host's calls and the file alone: never of when the loader thread, the
// disk, the UI thread or an idle call happen to run.
//
// - A host that says it renders offline waits for each block: the file
//   starts at the request itself.
// - A host that says it plays in real time gets the file a fixed stretch of
//   audio time after the request: kBaseSeconds, plus the file's size read at
//   kBytesPerSecond. A load on an ordinary disk is over by then.
// - A host that never says how it renders (in its exports too) gets it as
//   one that says real time does, later by so much that its size is needed
//   at the end of the stretch within which its engine's judgment of its
//   pace decides any render of 2 times real time or more (engine/host_pace.h:
//   HostPace::kJudgeSeconds, and HostPace::kJudgeBlocks host blocks of the
//   size of the request's block, or of the size the host announced when
//   larger), and a host block after that at least: a render that has just
//   begun (a new instance, an export after live play, the first blocks after
//   a rate change) is judged faster there, and waits.
//
// Whether a block waits for a load that is not over when the file is due is
// FileSchedule's to decide (modules/players/file_schedule.h), not this
// rule's: offline, and in a host that never says while it is judged to hand
// over audio faster than real time, it waits while the loader makes
// progress, within the loader's limits; a host that says it plays live never
// waits. A file not there when due is late: it starts at the first block
// after it is read.
//
// The size is what the file holds when the loader opens it. The loader
// publishes it before it reads; the DSP side needs it only at the end of
// the base stretch (the judged stretch in a host that never says:
// `SizeNeededAt`), where the schedule may wait for it as for the file, and
// fixes the start there, ahead of it. A file that cannot be opened counts
// as empty: its failure is taken there.
//
// All of it is arithmetic on the engine's sample clock and the host's calls
// (what it says, the size of the request's block): [any], no state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/host_pace.h"
#include "engine/timestamp.h"

struct FileStartRule {
    // The part of the stretch that every file gets, in seconds.
    static constexpr double kBaseSeconds = 0.1;
    // The reading speed the stretch allows for, in bytes a second: 148 MB
    // start 0.84 s after their request (in a host that says real time).
    static constexpr double kBytesPerSecond = 200.0e6;

    // The sample time at which the DSP side needs the file's size to fix
    // the start, for a request at `asked` in a block of `blockFrames`: the
    // request itself offline, the end of the base stretch in a host that
    // says real time, and that much later in one that never says as the
    // start is (Later).
    static timestamp_t SizeNeededAt(timestamp_t asked, double sampleRate, const HostMode& mode, int blockFrames) {
        if (mode == HostMode::Offline)
            return asked;
        return asked + Samples(kBaseSeconds, sampleRate) + Later(mode, sampleRate, blockFrames);
    }
    // The sample time from which a file of `bytes` asked for at `asked` (in
    // a block of `blockFrames`) plays.
    static timestamp_t StartAt(timestamp_t asked, uint64_t bytes, double sampleRate, const HostMode& mode,
                               int blockFrames) {
        if (mode == HostMode::Offline)
            return asked;
        const timestamp_t read = Samples(kBaseSeconds + static_cast<double>(bytes) / kBytesPerSecond, sampleRate);
        if (mode == HostMode::Live)
            return asked + read;
        // A host block at least after the size is needed: the start is fixed
        // there ahead of every voice, none of which has run past it.
        const timestamp_t block = static_cast<timestamp_t>(std::max(blockFrames, 0));
        return asked + Later(mode, sampleRate, blockFrames) + std::max(read, Samples(kBaseSeconds, sampleRate) + block);
    }

private:
    static timestamp_t Samples(double seconds, double sampleRate) {
        return static_cast<timestamp_t>(std::llround(seconds * (sampleRate > 0 ? sampleRate : 44100.0)));
    }
    // How much later than in a host that says real time the size is needed
    // and the file starts in one that never says: so that the size is needed
    // at the end of the stretch within which the engine's judgment of the
    // host's pace decides any render of 2 times real time or more
    // (engine/host_pace.h: HostPace::kJudgeSeconds, and
    // HostPace::kJudgeBlocks host blocks of `blockFrames`).
    static timestamp_t Later(const HostMode& mode, double sampleRate, int blockFrames) {
        if (!(mode == HostMode::Unsaid))
            return 0;
        return Samples(HostPace::kJudgeSeconds - kBaseSeconds, sampleRate) +
               static_cast<timestamp_t>(HostPace::kJudgeBlocks) * static_cast<timestamp_t>(std::max(blockFrames, 0));
    }
};
