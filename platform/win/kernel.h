#pragma once
// Kernel services the system takes from the operating system: thread ids,
// interlocked compare-and-swap, sleeps, a millisecond clock and a re-entrant
// critical section. The names follow the platform calls the system's code uses.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Id of the calling thread; unique among the process's live threads.
// [any]
std::uint32_t GetCurrentThreadId();

// Atomically: when target holds comparand, it becomes exchange. Returns the value
// the target held before, so the swap happened when the result equals comparand.
// [any]
std::int32_t InterlockedCompareExchange(std::atomic<std::int32_t>& target, std::int32_t exchange,
                                        std::int32_t comparand);

// Blocks the calling thread for at least the given milliseconds (0 yields).
// [not audio]
void Sleep(std::uint32_t milliseconds);

// Milliseconds on a monotonic clock from an arbitrary start; wraps after 49.7 days.
// [any]
std::uint32_t GetTickCount();

// The same clock without the wrap.
// [any]
std::uint64_t GetTickCount64();

// The system's words for an error number (errno), as it states them
// ("Permission denied"); the error number itself when it has none.
// [any]
std::string SystemErrorText(int error);

// Makes room for at least `size` bytes in `buffer`, which is about to be
// filled with a large file. Where the system offers it, the room of a buffer
// of several megabytes comes in large pages: filling it then costs a page
// fault every 2 MB rather than every 4 KB (fresh memory is mapped at its
// first touch), which is most of what filling it costs. A hint only: the
// buffer is an ordinary vector either way.
// [not audio] (below 4 MB it only reserves)
void ReserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size);

// A block of memory that a read fills in place: zero bytes until written,
// mapped fresh from the system (no pass over it before the read, as with
// calloc), from 2 MB on with its start on a large page so that every whole
// 2 MB of it is one where the system offers them. Fresh pages cost more than
// the read itself: a 148 MB bank read from the file cache into 4 KB pages
// took 120-150 ms where copying it took 35 ms, most of it a page fault every
// 4 KB; in large pages 60-90 ms, and its free 0.5 ms rather than 15
// (bench/large_read_bench.cpp). Not so on a virtual machine whose free 2 MB
// blocks go back to its host a couple of seconds after they are freed (free
// page reporting at 2 MB): a large page can only come from such a block, so
// a block made after some idle seconds waits for the host to map it again,
// 300-400 ms for the bank where small pages, taken from the free fragments
// the host keeps, cost 140-170 ms.
// The block is the holder's own memory, never a view of a file: a file cut
// short or rewritten while it is held changes nothing in it.
// Made and freed off the audio thread; read and written from any thread that
// holds it.
class LargeBlock {
public:
    LargeBlock() = default;
    // [not audio] `size` zero bytes; an empty block (data() null) when the
    // system has no room. A block of 0 bytes still has a data() to write to.
    explicit LargeBlock(std::size_t size);
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    // [not audio]
    ~LargeBlock();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps the first `size` bytes (no more than it has); the memory stays
    // the block's until it is freed.
    void Shrink(std::size_t size) { size_ = std::min(size_, size); }

private:
    void Free() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes mapped from data_
};

// Re-entrant lock: the thread that holds it may take it again; it is free once
// every Lock has its Unlock. Also usable with std::lock_guard / std::unique_lock.
// [not audio]
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() { mutex_.lock(); }
    bool TryLock() { return mutex_.try_lock(); }
    void Unlock() { mutex_.unlock(); }

    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
};
