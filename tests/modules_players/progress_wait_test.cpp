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

} // namespace
