#include "testing/allocation_count.h"

#include <atomic>

namespace {
// Each thread's own depths: only the thread that owns them reads or writes.
thread_local int scopeDepth = 0;
thread_local int uncountedDepth = 0;
// Written by any counted thread, read by the test after the render.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> frees{0};
std::atomic<bool> linked{false};
} // namespace

AudioThreadScope::AudioThreadScope() { ++scopeDepth; }
AudioThreadScope::~AudioThreadScope() { --scopeDepth; }
UncountedScope::UncountedScope() { ++uncountedDepth; }
UncountedScope::~UncountedScope() { --uncountedDepth; }

std::size_t AudioThreadAllocations() { return allocations.load(); }
std::size_t AudioThreadFrees() { return frees.load(); }
void ResetAudioThreadAllocations() {
    allocations.store(0);
    frees.store(0);
}
bool AllocationCountingLinked() { return linked.load(); }

bool CountingThisThread() { return scopeDepth > 0 && uncountedDepth == 0; }
// Kept out of line: a debugger breaks here to see where the audio thread
// allocated.
[[gnu::noinline]] void NoteAudioThreadAllocation() { allocations.fetch_add(1, std::memory_order_relaxed); }
[[gnu::noinline]] void NoteAudioThreadFree() { frees.fetch_add(1, std::memory_order_relaxed); }
void MarkAllocationCountingLinked() { linked.store(true); }
