// The global operator new of a test binary that counts what its audio thread
// allocates (testing/allocation_count.h). Linked only into the binaries that
// count: the object library wb_counting_new.
#include <cstdlib>
#include <new>

#include "testing/allocation_count.h"

namespace {
// Every replaced operator new ends in Allocate and every operator delete in Free, which use the C
// heap and report to the counters only while CountingThisThread() holds. The constant exists for
// its initializer, which calls MarkAllocationCountingLinked() during static initialization.
[[maybe_unused]] const bool registered = (MarkAllocationCountingLinked(), true);

// Deleting null releases nothing, so it is not counted. One function serves all forms because
// std::free takes blocks from both malloc and aligned_alloc.
void Free(void* p) {
    if (p != nullptr && CountingThisThread())
        NoteAudioThreadFree();
    std::free(p);
}

// Counts the request before trying it, so a failed one counts too; failure returns null.
void* Allocate(std::size_t size, std::size_t alignment) {
    if (CountingThisThread())
        NoteAudioThreadAllocation();
    // malloc(0) may return null, which AllocateOrThrow would take for exhausted memory.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at 64
    // become 163 / 64 * 64 = 128.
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

// Alignment 0 never exceeds that of max_align_t, so the unaligned forms take the malloc branch.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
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
