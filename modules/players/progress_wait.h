// ProgressWord: a count that a worker moves as it makes progress, and the
// one bounded wait that the audio thread makes on it (a host that renders
// offline, or faster than real time, waiting for a file or a disk).
//
// The waiter sleeps in the kernel on the word itself (a futex) and is woken
// when it moves, so it sees a piece land at once without polling; it gives up
// when the word stays still for the stall limit, or when the wait as a whole
// reaches its total limit, whatever the worker does. A move costs one atomic
// add, and a system call only while someone waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/host_pace.h"

class ProgressWord {
public:
    // How a wait ended.
    enum class WaitEnd { Ready, Stalled, TooLong };
    struct Limits {
        std::chrono::milliseconds stall;
        std::chrono::milliseconds total;
    };
    // The limits of every wait of a block, for a file or for a writer (the
    // one name of each: the loader and the writers wait with kLimits): a
    // wait gives up after kStallLimitMs without progress, and after
    // kTotalLimitMs in all.
    static constexpr int kStallLimitMs = 2000;
    static constexpr int kTotalLimitMs = 30000;
    static constexpr Limits kLimits{std::chrono::milliseconds(kStallLimitMs), std::chrono::milliseconds(kTotalLimitMs)};
    // Who waits: a block (its wait counts as waited for every engine whose
    // blocks run on its thread, engine/host_pace.h, so that none takes it
    // for the host's pace),
    // or a host's thread outside any block (a resume: the other instances'
    // blocks go on meanwhile, and their pace is the host's).
    enum class Waiter { Block, OutsideBlocks };

    // [any] The count now.
    uint32_t Load() const { return word_.load(std::memory_order_acquire); }
    // [any] The worker made progress (or made the waiter's condition true):
    // every waiter looks again.
    void Advance();

    // [audio] (offline or faster than real time only: it may sleep) Waits
    // until `ready()`, which is asked again each time the word moves; ends
    // Stalled when it did not move for `limits.stall`, TooLong after
    // `limits.total` in all. A worker that makes `ready()` true advances the
    // word after it. [gui] too, outside any block (Waiter::OutsideBlocks).
    template <typename Ready>
    WaitEnd WaitWhileMoving(Ready ready, Limits limits = kLimits, Waiter waiter = Waiter::Block) const noexcept {
        using Clock = std::chrono::steady_clock;
        std::optional<WaitedStretch> counted;
        if (waiter == Waiter::Block)
            counted.emplace(limits.total);
        const Clock::time_point began = Clock::now();
        Clock::time_point lastMove = began;
        uint32_t seen = Load();
        for (;;) {
            if (ready())
                return WaitEnd::Ready;
            const Clock::time_point now = Clock::now();
            if (now - began >= limits.total)
                return WaitEnd::TooLong;
            if (now - lastMove >= limits.stall)
                return WaitEnd::Stalled;
            const auto left = std::min(lastMove + limits.stall, began + limits.total) - now;
            // Wakes when the word is no longer `seen` (at once when it moved
            // since `seen` was read: no move between the look at `ready` and
            // the sleep is lost).
            SleepWhile(seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            if (const uint32_t moved = Load(); moved != seen) {
                seen = moved;
                lastMove = Clock::now();
            }
        }
    }

private:
    // Sleeps while the word holds `seen`, at most `most`.
    void SleepWhile(uint32_t seen, std::chrono::nanoseconds most) const noexcept;

    std::atomic<uint32_t> word_{0};
    mutable std::atomic<uint32_t> sleepers_{0};
};
