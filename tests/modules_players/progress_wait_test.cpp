// The one bounded wait of the audio thread: how it ends when the condition
// comes true while it sleeps, when the worker stalls, and when the worker
// moves on past the total limit. Each case is decided by which limit is far
// and which is near, never by how fast the machine runs.
#include "modules/players/progress_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;
using End = ProgressWord::WaitEnd;

TEST(ProgressWord, AWaitEndsReadyStalledOrTooLong) {
    constexpr milliseconds kFar{60000};
    struct Case {
        const char* what;
        bool readyAtOnce;
        bool workerMakesReady; // a worker makes it ready, then moves the word
        bool workerMoves;      // a worker moves the word until the wait ends
        ProgressWord::Limits limits;
        End end;
    };
    const Case cases[] = {
        {"ready at once", true, false, false, {milliseconds(0), milliseconds(0)}, End::Ready},
        {"made ready by a worker", false, true, false, {kFar, kFar}, End::Ready},
        {"a worker that stalls", false, false, false, {milliseconds(50), kFar}, End::Stalled},
        {"a worker that moves for ever", false, false, true, {kFar, milliseconds(200)}, End::TooLong},
    };
    for (const Case& c : cases) {
        ProgressWord word;
        std::atomic<bool> ready{c.readyAtOnce};
        std::atomic<bool> over{false};
        std::thread worker([&] {
            if (c.workerMakesReady) {
                ready = true;
                word.Advance();
            }
            while (c.workerMoves && !over) {
                word.Advance();
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        EXPECT_EQ(word.WaitWhileMoving([&] { return ready.load(); }, c.limits), c.end) << c.what;
        over = true;
        worker.join();
    }
}

// A block's wait is registered with its thread, for the judgments of the
// engines whose blocks run there; a host's thread waiting outside any block
// (a resume) leaves them to the blocks that go on meanwhile.
TEST(ProgressWord, OnlyABlocksWaitCountsAsWaitedForTheProcess) {
    using Waiter = ProgressWord::Waiter;
    for (const Waiter waiter : {Waiter::Block, Waiter::OutsideBlocks}) {
        ProgressWord word;
        const uint64_t before = TheWaitRegistry().Waits();
        EXPECT_EQ(word.WaitWhileMoving([] { return false; }, {milliseconds(1), milliseconds(60000)}, waiter),
                  End::Stalled);
        EXPECT_EQ(TheWaitRegistry().Waits() - before, waiter == Waiter::Block ? 1u : 0u)
            << (waiter == Waiter::Block ? "a block's wait" : "a wait outside blocks");
    }
}

} // namespace
