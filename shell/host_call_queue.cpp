#include "shell/host_call_queue.h"

#include "platform/threads/thread_role.h"

void HostCallQueue::Post(const Call& call) {
    WB_NOT_AUDIO_THREAD();
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

void HostCallQueue::Send(const std::function<void(const Call&)>& send) {
    WB_NOT_AUDIO_THREAD();
    {
        std::lock_guard lock(mutex_);
        if (sending_ || calls_.empty())
            return;
        sending_ = true;
    }
    // Lowered with the list found empty under the same mutex, so a call
    // posted after that is sent by the next Send; also on an exception.
    struct SendingScope {
        HostCallQueue& queue;
        bool done = false;
        ~SendingScope() {
            if (done)
                return;
            std::lock_guard lock(queue.mutex_);
            queue.sending_ = false;
        }
    } scope{*this};
    Call call{};
    while (TakeNext(call))
        send(call);
    scope.done = true;
}

bool HostCallQueue::TakeNext(Call& call) {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) {
        sending_ = false;
        return false;
    }
    call = calls_.front();
    calls_.pop_front();
    return true;
}

void HostCallQueue::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool HostCallQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return calls_.empty();
}
