// Counts the allocations and frees a thread makes while it plays the audio
// thread. A test binary that links the object library wb_counting_new replaces
// the global operator new and delete (every form) with counting ones; the count rises only
// while an AudioThreadScope is alive on the allocating thread, and not while
// an UncountedScope inside it is (what the test harness itself does on the
// audio thread: recording outputs, copying its script).
#pragma once

#include <cstddef>

class AudioThreadScope {
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

class UncountedScope {
public:
    UncountedScope();
    ~UncountedScope();
    UncountedScope(const UncountedScope&) = delete;
    UncountedScope& operator=(const UncountedScope&) = delete;
};

// Allocations made inside scopes since the last reset.
std::size_t AudioThreadAllocations();
// Frees (of a non-null pointer) made inside scopes since the last reset.
std::size_t AudioThreadFrees();
// Resets both counts.
void ResetAudioThreadAllocations();
// True when the counting operator new is linked into this binary (else the
// count stays zero whatever runs).
bool AllocationCountingLinked();

// For the counting operator new: whether this thread is counted now, and the
// count itself.
bool CountingThisThread();
void NoteAudioThreadAllocation();
void NoteAudioThreadFree();
void MarkAllocationCountingLinked();
