// The instance timer's pump runs the window layer's idle work, which only the
// GUI side may do: called from a block it stops before touching a window.
#include <gtest/gtest.h>

#include "gui/ui_timer.h"
#include "testing/thread_roles.h"

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
TEST(UiTimerDeathTest, PumpStopsOnTheAudioThread) {
    EXPECT_DEATH(OnAudioThread([] { UiTimer::Pump(); }), "Pump must run on the GUI side");
}
#endif
