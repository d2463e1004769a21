#include "modules/players/progress_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace {

// The futex word is the atomic's own storage.
uint32_t* Address(const std::atomic<uint32_t>& word) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&word));
}

} // namespace

void ProgressWord::Advance() {
    word_.fetch_add(1, std::memory_order_seq_cst);
    // Paired with the sleeper's count then look: either the sleeper sees the
    // new value before it sleeps, or this sees the sleeper and wakes it.
    if (sleepers_.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, Address(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void ProgressWord::SleepWhile(uint32_t seen, std::chrono::nanoseconds most) const noexcept {
    if (most <= std::chrono::nanoseconds::zero())
        return;
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(most.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(most.count() % 1000000000);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    // The kernel sleeps only while the word still holds `seen`; a signal or
    // a spurious wake returns early, and the caller looks again.
    if (word_.load(std::memory_order_seq_cst) == seen)
        syscall(SYS_futex, Address(word_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}
