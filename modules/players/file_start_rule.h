// FileStartRule: when a file or SoundFont bank that the DSP side asks for
// while the engine runs starts to play, so that a render is a function of
// the host's calls and the file alone: never of when the loader thread, the
// disk, the UI thread or an idle call happen to run.
//
// - A host that says it renders offline waits for each block: the file
//   starts at the request itself.
// - Any other host (live play, and a host that never says how it renders,
//   in its exports too) gets the file a fixed stretch of audio time after
//   the request: kBaseSeconds, plus the file's size read at kBytesPerSecond.
//   A load on an ordinary disk is over by then.
//
// Whether a block waits for a load that is not over when the file is due is
// FileSchedule's to decide (modules/players/file_schedule.h), not this
// rule's: offline, and in a host that never says but hands over audio faster
// than real time, it waits while the loader makes progress, within the
// loader's limits; a host that says it plays live never waits. A file not
// there when due is late: it starts at the first block after it is read.
//
// The size is what the file holds when the loader opens it. The loader
// publishes it before it reads; the DSP side needs it only at the end of
// the base stretch (`SizeNeededAt`), where the schedule may wait for it as
// for the file. A file that cannot be opened counts as empty: its failure is
// taken at the end of the base stretch.
//
// All of it is arithmetic on the engine's sample clock: [any], no state.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/timestamp.h"

struct FileStartRule {
    // The part of the stretch that every file gets, in seconds.
    static constexpr double kBaseSeconds = 0.1;
    // The reading speed the stretch allows for, in bytes a second: 148 MB
    // start 0.84 s after their request.
    static constexpr double kBytesPerSecond = 200.0e6;

    // The sample time at which the DSP side needs the file's size to fix
    // the start: the end of the base stretch (the request itself offline).
    static timestamp_t SizeNeededAt(timestamp_t asked, double sampleRate, bool offline) {
        return offline ? asked : asked + Samples(kBaseSeconds, sampleRate);
    }
    // The sample time from which a file of `bytes` asked for at `asked`
    // plays.
    static timestamp_t StartAt(timestamp_t asked, uint64_t bytes, double sampleRate, bool offline) {
        if (offline)
            return asked;
        return asked + Samples(kBaseSeconds + static_cast<double>(bytes) / kBytesPerSecond, sampleRate);
    }

private:
    static timestamp_t Samples(double seconds, double sampleRate) {
        return static_cast<timestamp_t>(std::llround(seconds * (sampleRate > 0 ? sampleRate : 44100.0)));
    }
};
