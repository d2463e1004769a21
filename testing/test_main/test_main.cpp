// The main function of every test binary: gtest's, with a watchdog that
// ends a test process whose test case hangs, naming it
// (testing/test_main/hang_watchdog.h).
#include <gtest/gtest.h>

#include "testing/test_main/hang_watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The listener list owns the watchdog.
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog(HangWatchdog::LimitFromEnvironment()));
    return RUN_ALL_TESTS();
}
