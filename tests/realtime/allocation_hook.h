// Counts the allocations and frees a thread makes while it plays the audio
// thread. The test binary replaces the global operator new and delete (every
// form) with counting ones; the counts rise only while an AudioThreadScope is
// alive on the allocating or freeing thread.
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
// Frees (of a non-null pointer) made inside scopes since the last reset.
std::size_t AudioThreadFrees();
// Resets both counts.
void ResetAudioThreadAllocations();
