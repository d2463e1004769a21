#include "platform/win/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Kernel, ThreadIdsDifferBetweenThreadsAndStayPerThread) {
    const std::uint32_t mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    std::uint32_t other = mine;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
}

TEST(Kernel, CompareExchangeReturnsThePreviousValue) {
    std::atomic<std::int32_t> word{5};
    EXPECT_EQ(InterlockedCompareExchange(word, 9, 4), 5); // no match: unchanged
    EXPECT_EQ(word.load(), 5);
    EXPECT_EQ(InterlockedCompareExchange(word, 9, 5), 5); // match: swapped
    EXPECT_EQ(word.load(), 9);
}

TEST(Kernel, CompareExchangeSpinLockExcludesThreads) {
    // The construction lock's pattern: take with compare-and-swap, sleep while held.
    std::atomic<std::int32_t> lock{0};
    int inside = 0;
    int maxInside = 0;
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                while (InterlockedCompareExchange(lock, 1, 0) != 0)
                    Sleep(0);
                maxInside = std::max(maxInside, ++inside);
                ++total;
                --inside;
                lock.store(0, std::memory_order_release);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(total, 800);
}

TEST(Kernel, ClockAdvancesAcrossASleep) {
    const std::uint64_t before = GetTickCount64();
    Sleep(20);
    const std::uint64_t after = GetTickCount64();
    EXPECT_GE(after - before, 19u);
    // The 32-bit count is the low half of the same clock: at most a second
    // later (it was read second), across its wrap too.
    EXPECT_LE(GetTickCount() - static_cast<std::uint32_t>(after), 1000u);
}

TEST(Kernel, CriticalSectionIsReentrantAndExclusive) {
    CCriticalSection section;
    section.Lock();
    EXPECT_TRUE(section.TryLock()); // the holder takes it again
    section.Unlock();

    bool otherGot = true;
    std::thread([&] { otherGot = section.TryLock(); }).join();
    EXPECT_FALSE(otherGot); // still held once
    section.Unlock();

    std::thread([&] {
        std::lock_guard<CCriticalSection> guard(section);
        otherGot = true;
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(Kernel, ReserveLargeBufferMakesRoomAndKeepsTheContents) {
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{5 * 1024 * 1024 + 3}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> buffer{1, 2, 3};
        ReserveLargeBuffer(buffer, size);
        EXPECT_GE(buffer.capacity(), size);
        EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3}));
        // Filling it needs no further room.
        const std::uint8_t* room = buffer.data();
        buffer.resize(std::max<std::size_t>(size, 3), 7);
        EXPECT_EQ(buffer.data(), room);
        EXPECT_EQ(buffer.back(), size > 3 ? 7 : 3);
    }
}

// Sizes around a page and a large page: every byte is there, zero, and the
// block's own; a large block starts on a large page; Shrink and a move keep
// the memory where it is.
TEST(Kernel, LargeBlockHoldsItsSizeInZeroBytes) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, kLargePage - 1, kLargePage, 5 * kLargePage + 3}) {
        SCOPED_TRACE(size);
        LargeBlock block(size);
        ASSERT_NE(block.data(), nullptr);
        ASSERT_EQ(block.size(), size);
        EXPECT_EQ(block.empty(), size == 0);
        if (size >= kLargePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kLargePage, 0u);
        }
        EXPECT_EQ(std::count(block.data(), block.data() + size, 0), static_cast<std::ptrdiff_t>(size));
        std::fill(block.data(), block.data() + size, std::uint8_t{0xA5});
        // A 0-byte block still takes a write of its room's first byte.
        block.data()[0] = 0xA5;

        std::uint8_t* const at = block.data();
        block.Shrink(size + 10);
        EXPECT_EQ(block.size(), size);
        block.Shrink(size / 2);
        EXPECT_EQ(block.size(), size / 2);
        LargeBlock moved(std::move(block));
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_EQ(block.size(), 0u);
        EXPECT_EQ(moved.data(), at);
        EXPECT_EQ(moved.size(), size / 2);
        EXPECT_EQ(moved.data()[0], 0xA5);
        LargeBlock other(kLargePage);
        other = std::move(moved);
        EXPECT_EQ(other.data(), at);
        EXPECT_EQ(moved.data(), nullptr);
    }
}

} // namespace
