/*
 * Routes the replaced operator new and delete forms through Allocate and Free, which call the C
 * allocator and count only while the calling thread's scope depth is above zero. The depth belongs
 * to each thread, but the two counts are shared by the whole process. A test resets the counts,
 * runs code inside an AudioThreadScope, then reads them.
 */
#include "tests/realtime/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// A depth and not a flag, so that closing an inner scope leaves the outer one counting.
thread_local int scopeDepth = 0;
// Atomic because threads in scopes of their own may count at the same time.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> frees{0};

// Kept out of line: a debugger breaks here to see where the audio thread
// allocated.
[[gnu::noinline]] void NoteAudioThreadAllocation() { allocations.fetch_add(1, std::memory_order_relaxed); }

[[gnu::noinline]] void NoteAudioThreadFree() { frees.fetch_add(1, std::memory_order_relaxed); }

void Free(void* p) {
    // Deleting a null pointer releases nothing, so it is not counted.
    if (p != nullptr && scopeDepth > 0)
        NoteAudioThreadFree();
    // Memory from malloc and from aligned_alloc both goes back through free, so one function
    // serves every delete form.
    std::free(p);
}

void* Allocate(std::size_t size, std::size_t alignment) {
    // Counted before the memory is requested, so a failed attempt counts too.
    if (scopeDepth > 0)
        NoteAudioThreadAllocation();
    // malloc(0) may return null, which AllocateOrThrow would take for a failure.
    if (size == 0)
        size = 1;
    // The forms without an alignment pass 0 and so reach malloc. aligned_alloc gets a size rounded
    // up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* p = Allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

AudioThreadScope::AudioThreadScope() { ++scopeDepth; }
AudioThreadScope::~AudioThreadScope() { --scopeDepth; }

std::size_t AudioThreadAllocations() { return allocations.load(); }
std::size_t AudioThreadFrees() { return frees.load(); }
void ResetAudioThreadAllocations() {
    allocations.store(0);
    frees.store(0);
}

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
// The nothrow forms call Allocate directly, so a failure comes back as null and not as an
// exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
// The size and alignment arguments go unused, since free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
