// Counts the allocations a thread makes while it plays the audio thread. The
// test binary replaces the global operator new (every form) with a counting
// one; the count rises only while an AudioThreadScope is alive on the
// allocating thread.
#pragma once

#include <cstddef>

class AudioThreadScope {
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

// Allocations made inside scopes since the last reset.
std::size_t AudioThreadAllocations();
void ResetAudioThreadAllocations();
