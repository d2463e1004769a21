/*
 * Times each test from a second thread: the listener callbacks record the running test and its
 * deadline under mutex_, then notify changed_, which wakes Run to look at that state again. A test
 * that ends in time clears running_ and sends Run back to an untimed wait; one that doesn't leads
 * to Expire, which aborts the process.
 */
#include "testing/test_main/hang_watchdog.h"

#include <cstdio>
#include <cstdlib>

std::chrono::seconds HangWatchdog::LimitFromEnvironment() {
    const char* text = std::getenv(kLimitVariable);
    if (text == nullptr)
        return kDefaultLimit;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // The whole text must be a positive number: "300s", "abc", "0" and "-5" all give the default.
    if (end == text || *end != '\0' || seconds <= 0)
        return kDefaultLimit;
    return std::chrono::seconds(seconds);
}

HangWatchdog::HangWatchdog(std::chrono::seconds limit) : limit_(limit) {
    // Started last, in the body: Run uses the mutex, the condition variable and stop_ at once, so
    // they must already be constructed.
    thread_ = std::thread([this] { Run(); });
}

HangWatchdog::~HangWatchdog() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_one();
    // Joined after the lock is released, since Run needs mutex_ to wake, see stop_ and return.
    thread_.join();
}

void HangWatchdog::OnTestStart(const ::testing::TestInfo& test) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = std::string(test.test_suite_name()) + "." + test.name();
        deadline_ = Clock::now() + limit_;
    }
    changed_.notify_one();
}

void HangWatchdog::OnTestEnd(const ::testing::TestInfo& /*test*/) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_.clear();
    }
    changed_.notify_one();
}

void HangWatchdog::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (running_.empty()) {
            changed_.wait(lock);
            continue;
        }
        changed_.wait_until(lock, deadline_);
        // A wake-up proves nothing by itself: it may be spurious, or mean that the test ended or
        // another began. So the state and the clock are both checked again. With a limit of 300 s,
        // a test started at second 10 expires only from second 310.
        if (!stop_ && !running_.empty() && Clock::now() >= deadline_)
            Expire(); // with the lock held: the test cannot end meanwhile
    }
}

void HangWatchdog::Expire() const {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::fprintf(stderr,
                 "\n[  HUNG    ] %s ran longer than %lld s: the test process is aborted.\n"
                 "[  HUNG    ] shuffle seed %d%s (run again: --gtest_filter=%s, or the whole binary with "
                 "--gtest_shuffle --gtest_random_seed=%d)\n",
                 running_.c_str(), static_cast<long long>(limit_.count()), unit.random_seed(),
                 GTEST_FLAG_GET(shuffle) ? "" : " (the tests ran unshuffled)", running_.c_str(), unit.random_seed());
    std::fflush(stderr);
    std::abort();
}
