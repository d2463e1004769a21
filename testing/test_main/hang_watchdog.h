// HangWatchdog: a test event listener that ends the test process when one
// test case runs longer than a limit, so that a test that hangs fails within
// minutes and says which one it was, instead of holding its ctest entry
// until ctest's own limit ends it without a name. Past the limit it prints
// the test's full name and the shuffle seed (with which the binary runs its
// tests in the same order again) and aborts the process.
//
// The limit is kDefaultLimit, or the whole seconds that the environment
// variable WB_TEST_HANG_SECONDS gives (the watchdog's own test sets a small
// one; scripts/test clears every WB_ variable, so the suite runs with the
// default). The longest test cases of the suite under AddressSanitizer
// (ManyInstances.NoRestoreOrChunkReadIsLostToAnotherThread, a lane-batching
// render of the e2e tests) took 136 s each, measured on 8 cores loaded
// twice over (every ctest entry whole, 3 at once, beside other builds), 70 s
// with a lighter load: the default leaves them more than twice that.
//
// A thread of its own waits for the deadline of the test under way; the
// listener's calls come from the thread that runs the tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class HangWatchdog : public ::testing::EmptyTestEventListener {
public:
    static constexpr std::chrono::seconds kDefaultLimit{300};
    static constexpr const char* kLimitVariable = "WB_TEST_HANG_SECONDS";

    // The limit WB_TEST_HANG_SECONDS gives (a whole number of seconds above
    // 0), else kDefaultLimit.
    static std::chrono::seconds LimitFromEnvironment();

    explicit HangWatchdog(std::chrono::seconds limit);
    ~HangWatchdog() override;
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    // Says which test hung, and aborts.
    [[noreturn]] void Expire() const;

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_; // the test under way ("Suite.Name"); empty: none
    Clock::time_point deadline_;
    bool stop_ = false;
    std::thread thread_;
};
