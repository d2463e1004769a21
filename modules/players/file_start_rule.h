// FileStartRule: when a file or SoundFont bank that the DSP side asks for
// while the engine runs starts to play, so that a render is a function of
// the host's calls and the file alone: never of when the loader thread, the
// disk, the UI thread or an idle call happen to run.
//
// - A host that says it renders offline waits for each block: the file
//   starts at the request itself, and the block waits for the load.
// - Any other host (live play, and a host that never says how it renders,
//   in its exports too) gets the file a fixed stretch of audio time after
//   the request: kBaseSeconds, plus the file's size read at kBytesPerSecond.
//   A load on an ordinary disk is over by then, so live play never waits;
//   a render faster than real time reaches that point early and waits
//   there for the load (as an offline host does), so an export repeats byte
//   for byte and plays every file it names.
//
// The size is what the file holds when the loader opens it. The loader
// publishes it before it reads; the DSP side needs it only at the end of
// the base stretch (`SizeNeededAt`), and waits for it there if the loader
// has not opened the file yet. A file that cannot be opened counts as
// empty: its failure is taken at the end of the base stretch.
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
