// Thread slots: each thread reads its own value (zero until it sets one),
// and a slot gives its key back when it goes, so that a library loaded and
// unloaded many times does not run the process out of keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits.h>
#include <memory>
#include <thread>

#include "platform/threads/thread_slot.h"

TEST(ThreadSlot, EachThreadReadsItsOwnValueAndZeroBeforeItSetsOne) {
    const ThreadSlot<std::uint32_t> number;
    const ThreadSlot<const int*> pointer;
    const int target = 7;
    EXPECT_EQ(number.Get(), 0u);
    number.Set(0xDEADBEEFu);
    pointer.Set(&target);

    std::uint32_t otherBefore = 1;
    std::uint32_t otherAfter = 0;
    const int* otherPointer = &target;
    std::thread other([&] {
        otherBefore = number.Get();
        otherPointer = pointer.Get();
        number.Set(42u);
        otherAfter = number.Get();
    });
    other.join();

    EXPECT_EQ(otherBefore, 0u);
    EXPECT_EQ(otherPointer, nullptr);
    EXPECT_EQ(otherAfter, 42u);
    EXPECT_EQ(number.Get(), 0xDEADBEEFu);
    EXPECT_EQ(pointer.Get(), &target);
}

TEST(ThreadSlot, ASlotGivesItsKeyBackWhenItGoes) {
    // More slots, one after another, than the process has keys.
    for (int i = 0; i < 2 * PTHREAD_KEYS_MAX; ++i) {
        auto slot = std::make_unique<ThreadSlot<int>>();
        slot->Set(i + 1);
        ASSERT_EQ(slot->Get(), i + 1) << "slot " << i;
    }
}
