// The hang watchdog that every test binary's main installs: a test case that
// runs past the limit ends its process within the limit, and the process
// says which test hung and with which shuffle seed; each test gets the whole
// limit anew. Run in a child process of this binary, with a limit of one
// second set by the environment variable.
#include "testing/test_main/hang_watchdog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "tests/tools/tool_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

// The child's tests, run only through the cases below. The hung one ends by
// itself after 30 s, so that a watchdog that never fires fails the test
// below by its assertions rather than hanging it.
TEST(HangWatchdogChild, DISABLED_Hangs) { std::this_thread::sleep_for(std::chrono::seconds(30)); }
TEST(HangWatchdogChild, DISABLED_TakesMostOfTheLimitA) { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }
TEST(HangWatchdogChild, DISABLED_TakesMostOfTheLimitB) { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

// This binary with the filter, a limit of 1 s and shuffle seed 4321, whole
// (not the shard of the parent's run).
ToolRun RunChild(const std::string& filter) {
    return RunTool(
        "/proc/self/exe",
        {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests", "--gtest_shuffle", "--gtest_random_seed=4321"},
        {{HangWatchdog::kLimitVariable, "1"}, {"GTEST_TOTAL_SHARDS", "1"}, {"GTEST_SHARD_INDEX", "0"}});
}

TEST(HangWatchdog, AHungTestEndsItsProcessNamingTheTestAndTheSeed) {
    const auto started = Clock::now();
    const ToolRun child = RunChild("HangWatchdogChild.DISABLED_Hangs");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(child.status, -1) << "the process did not abort";
    EXPECT_NE(child.err.find("HangWatchdogChild.DISABLED_Hangs ran longer than 1 s"), std::string::npos) << child.err;
    EXPECT_NE(child.err.find("shuffle seed 4321"), std::string::npos) << child.err;
}

TEST(HangWatchdog, EachTestGetsTheWholeLimit) {
    const ToolRun child = RunChild("HangWatchdogChild.DISABLED_TakesMostOfTheLimit*");
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.err.find("HUNG"), std::string::npos) << child.err;
}

// scripts/test clears every WB_ variable: without one (or with one that is
// not a whole number of seconds above 0) the limit is the default.
TEST(HangWatchdog, TheLimitTheVariableSets) {
    const char* const before = std::getenv(HangWatchdog::kLimitVariable);
    const std::string kept = before ? before : "";
    const struct {
        const char* value; // null: not set
        std::chrono::seconds limit;
    } cases[] = {
        {nullptr, HangWatchdog::kDefaultLimit}, {"", HangWatchdog::kDefaultLimit},
        {"abc", HangWatchdog::kDefaultLimit},   {"0", HangWatchdog::kDefaultLimit},
        {"-5", HangWatchdog::kDefaultLimit},    {"12x", HangWatchdog::kDefaultLimit},
        {"7", std::chrono::seconds(7)},         {"900", std::chrono::seconds(900)},
    };
    for (const auto& c : cases) {
        if (c.value)
            ::setenv(HangWatchdog::kLimitVariable, c.value, 1);
        else
            ::unsetenv(HangWatchdog::kLimitVariable);
        EXPECT_EQ(HangWatchdog::LimitFromEnvironment(), c.limit) << (c.value ? c.value : "(not set)");
    }
    if (before)
        ::setenv(HangWatchdog::kLimitVariable, kept.c_str(), 1);
    else
        ::unsetenv(HangWatchdog::kLimitVariable);
}

} // namespace
