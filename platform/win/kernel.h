#pragma once
// Kernel services the system takes from the operating system: thread ids,
// interlocked compare-and-swap, sleeps, a millisecond clock and a re-entrant
// critical section. The names follow the platform calls the system's code uses.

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
