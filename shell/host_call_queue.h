// HostCallQueue: the calls an instance makes to tell its host something
// (automation, begin and end of an edit, display and idle requests, a time
// to move to, with a copy of its record), held
// while the instance works under its own locks and sent, in the order they
// were made, once the thread that made them has let those locks go.
//
// Hosts put one mutex around their dispatcher calls and take it again in
// their callback; a callback made while the plug-in holds a GUI-side lock can
// wait for a host thread that itself waits for that lock. The queue's own
// mutex guards only the list: no call to the host is made while it is held.
//
// Threads: Post from any non-audio thread (the GUI side); Send from a
// non-audio host thread that holds no lock of the plug-in's. One thread
// sends at a time: a Send that finds another one running (on another thread,
// or re-entered from inside a host callback) leaves the rest to it, which
// keeps the order of the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/vst2/vst2_interface.h"

class HostCallQueue {
public:
    struct Call {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        // audioMasterSetTime carries the time record, copied when posted.
        bool hasTime = false;
        VstTimeInfo time{};
    };

    // [not audio]
    void Post(const Call& call);
    // [not audio] Hands every queued call to `send`, oldest first, without
    // holding the queue's mutex.
    void Send(const std::function<void(const Call&)>& send);
    // [not audio] Drops what waits (the instance is going away).
    void Clear();
    // [any]
    bool Empty() const;

private:
    bool TakeNext(Call& call);

    mutable std::mutex mutex_;
    std::deque<Call> calls_; // guarded by mutex_
    bool sending_ = false;   // guarded by mutex_: a Send is running
};
