/*
 * Drives a shared list of unowned clients from one thread timer: each tick goes through a free
 * callback to the singleton, which walks the list, while the pump lets due ticks fire.
 */
#include "gui/ui_timer.h"

#include <algorithm>

#include "platform/gfx/cwnd.h"
#include "platform/threads/thread_role.h"

namespace {

void OnUiTimer(HWND, UINT, UINT_PTR, DWORD) { UiTimer::Instance().TimerRoutine(); }

} // namespace

UiTimer& UiTimer::Instance() {
    static UiTimer timer;
    return timer;
}

// Without a window, SetTimer ignores the id passed in and returns a new one, which KillTimer
// needs.
UiTimer::UiTimer() : timerId_(::SetTimer(nullptr, 0, kPeriodMs, &OnUiTimer)) {}

UiTimer::~UiTimer() {
    if (timerId_ != 0)
        ::KillTimer(nullptr, timerId_);
    timerId_ = 0;
    instances_.clear();
}

void UiTimer::Add(UiTimerClient* instance) { instances_.push_back(instance); }

void UiTimer::Remove(UiTimerClient* instance) {
    const auto found = std::find(instances_.begin(), instances_.end(), instance);
    if (found != instances_.end())
        instances_.erase(found);
}

bool UiTimer::Pump() {
    WB_GUI_THREAD();
    return PumpWindowMessages();
}

void UiTimer::TimerRoutine() {
    WB_GUI_THREAD();
    // By index: an idle step may construct or destroy another instance.
    for (size_t i = 0; i < instances_.size(); ++i)
        instances_[i]->OnTimer();
}
