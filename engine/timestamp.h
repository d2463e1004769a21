// Times on the engine's sample clock.
#pragma once

#include <cstdint>

// Samples since the engine started. 64 bits, so no clock, event or stored
// time ever wraps (32 bits wrap after 27 hours at 44.1 kHz; 64 bits would
// take millions of years at any rate).
using timestamp_t = uint64_t;

// "No time given": a program change reaches the voices' modules at the end of
// the sub-block being processed (VoiceList::SendProgramChange).
inline constexpr timestamp_t kAtSubBlockEnd = ~timestamp_t{0};

// Compact records and interfaces that keep only the low 32 bits of a time
// (the MIDI rings, the older module SDK's events): the full time nearest to
// `near` with those low bits. Exact while the two lie within 2^31 samples of
// each other, as the times of one block and its neighbours always do.
inline timestamp_t WidenTime(uint32_t low, timestamp_t near) {
    const auto delta = static_cast<int32_t>(low - static_cast<uint32_t>(near));
    return near + static_cast<timestamp_t>(static_cast<int64_t>(delta));
}
