// The queue of calls to the host: sent oldest first, once each, by one
// thread at a time, including calls posted from inside a host callback (a
// host that reads the plug-in when told of a change) and calls posted while
// another thread sends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/host_call_queue.h"

namespace {

HostCallQueue::Call CallNumbered(int n) { return {0, n, 0, 0.0f}; }

} // namespace

TEST(HostCallQueue, ASendReenteredFromTheCallbackLeavesTheRestToTheOuterOne) {
    HostCallQueue queue;
    queue.Post(CallNumbered(1));
    queue.Post(CallNumbered(2));
    std::vector<int> sent;
    std::function<void(const HostCallQueue::Call&)> send = [&](const HostCallQueue::Call& call) {
        sent.push_back(call.index);
        if (call.index == 1) {
            // The host calls back; that call posts and sends on its way out.
            queue.Post(CallNumbered(3));
            queue.Send(send);
            EXPECT_EQ(sent.size(), 1u) << "the inner send sent nothing";
        }
    };
    queue.Send(send);
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(queue.Empty());
}

TEST(HostCallQueue, CallsPostedWhileAnotherThreadSendsAreSentOnceInOrder) {
    constexpr int kPerThread = 20000;
    HostCallQueue queue;
    std::vector<int> sent; // only the one sending thread appends
    std::atomic<bool> sending{false};
    std::atomic<int> overlaps{0};
    const auto send = [&](const HostCallQueue::Call& call) {
        if (sending.exchange(true))
            ++overlaps;
        sent.push_back(call.index);
        sending.store(false);
    };
    const auto poster = [&](int base) {
        for (int i = 0; i < kPerThread; ++i) {
            queue.Post(CallNumbered(base + i));
            queue.Send(send);
        }
    };
    std::thread a(poster, 0);
    std::thread b(poster, 1000000);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0) << "two threads sent at once";
    ASSERT_EQ(sent.size(), 2u * kPerThread) << "every call sent, none stranded or twice";
    int lastA = -1, lastB = 999999;
    for (int n : sent) {
        int& last = n < 1000000 ? lastA : lastB;
        EXPECT_EQ(n, last + 1);
        last = n;
    }
}
