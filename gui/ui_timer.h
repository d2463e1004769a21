// UiTimer: the one 25 ms timer of the process that runs the idle step of
// every live plug-in instance, in the order the instances were added.
//
// There is no window-system timer to fire it: the timer is pumped by the
// GUI-thread calls a host makes regularly (effIdle, effEditIdle) and by the
// open editor's own event handling; each pump that finds the period elapsed
// runs the routine once. Each instance's idle step runs only on that
// instance's own GUI thread (WbVst::OnTimer checks), so every thread that
// pumps keeps its own due time.
//
// GUI thread only: Add, Remove and Pump come from constructors, destructors
// and host calls on the host's GUI thread(s); there is no lock.
#pragma once

#include <cstdint>
#include <vector>

class WbVst;

class UiTimer {
public:
    static constexpr uint32_t kPeriodMs = 25;

    // The process-wide timer, made on first use and destroyed at exit.
    static UiTimer& Instance();
    ~UiTimer();
    UiTimer(const UiTimer&) = delete;
    UiTimer& operator=(const UiTimer&) = delete;

    // Appends an instance (the effect adds itself once, when constructed).
    void Add(WbVst* effect);
    // Removes the first entry equal to the instance, if any.
    void Remove(WbVst* effect);

    // Runs the timer routine when a period has passed since the calling
    // thread last ran it; true when it ran. `nowMs` is the millisecond clock.
    bool Pump();
    bool Pump(uint32_t nowMs);
    // The timer routine: every listed instance's OnTimer, in list order.
    void TimerRoutine();

    const std::vector<WbVst*>& Instances() const { return instances_; }
    // The timer's id (a stand-in for the system timer's; 0 once stopped).
    uint32_t GetTimerId() const { return timerId_; }
    // The thread that created the timer.
    uint32_t GetOwnerThread() const { return ownerThread_; }

private:
    UiTimer();

    std::vector<WbVst*> instances_;
    uint32_t timerId_ = 0;
    uint32_t ownerThread_ = 0;
};
