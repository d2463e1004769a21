// UiTimer: the one 25 ms timer of the process that runs the idle step of
// every live plug-in instance, in the order the instances were added. An
// instance is a UiTimerClient: the timer knows no more of it.
//
// The timer is a thread timer of the window layer (SetTimer without a
// window), made by the first instance. Linux hosts give no message loop to
// fire it: the window layer's pump (PumpWindowMessages: display events,
// posted messages, timers due, painting) runs from the GUI-thread calls a
// host makes regularly (effIdle, effEditIdle), which is also how the open
// editor handles its own events; Pump is that call. Each instance's idle
// step runs only on the instance's GUI thread or on the thread of its host's
// idle calls (WbVst::OnTimer checks).
//
// The list is shared by every instance in the process: Add, Remove, Pump and
// the routine run only while the calling thread holds SharedGuiLock (an
// instance's constructor and destructor, the editor and idle calls), so no
// instance leaves the list while another thread's routine walks it. The
// routine only tries each instance's own lock (WbVst::OnTimer).
#pragma once

#include <cstdint>
#include <vector>

// [gui] What the timer runs: a plug-in instance's idle step.
class UiTimerClient {
public:
    virtual void OnTimer() = 0;

protected:
    ~UiTimerClient() = default;
};

class UiTimer {
public:
    static constexpr uint32_t kPeriodMs = 25;

    // The process-wide timer, made on first use (which starts the thread
    // timer) and destroyed at exit (which stops it).
    static UiTimer& Instance();
    ~UiTimer();
    UiTimer(const UiTimer&) = delete;
    UiTimer& operator=(const UiTimer&) = delete;

    // Appends an instance (the effect adds itself once, when constructed).
    void Add(UiTimerClient* instance);
    // Removes the first entry equal to the instance, if any.
    void Remove(UiTimerClient* instance);

    // [gui] The pump: runs the window layer's idle work, which fires
    // this timer when its period has passed. True when there was work.
    static bool Pump();
    // The timer routine: every listed instance's OnTimer, in list order.
    void TimerRoutine();

    const std::vector<UiTimerClient*>& Instances() const { return instances_; }
    // The thread timer's id; 0 when it could not be started or is stopped.
    uintptr_t GetTimerId() const { return timerId_; }

private:
    UiTimer();

    std::vector<UiTimerClient*> instances_;
    uintptr_t timerId_ = 0;
};
