#include "types/notifier.h"

#include <algorithm>

namespace {

template <typename T>
bool EraseFirst(std::vector<T*>& list, const T* item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

Notifiable::~Notifiable() {
    while (!notifiers_.empty()) {
        Notifier* last = notifiers_.back();
        const std::size_t before = notifiers_.size();
        last->RemoveObserver(this);
        // A list that did not shrink would loop forever: drop the entry here.
        if (notifiers_.size() == before)
            notifiers_.pop_back();
    }
}

Notifier::~Notifier() { NotifyUntilEmpty(kNotifyGoingAway); }

void Notifier::AddObserver(Notifiable* observer) {
    observers_.push_back(observer);
    observer->notifiers_.push_back(this);
}

void Notifier::RemoveObserver(Notifiable* observer) {
    if (EraseFirst(observers_, observer))
        EraseFirst(observer->notifiers_, static_cast<const Notifier*>(this));
}

void Notifier::Notify(std::int32_t code, void* data) {
    // By index, so that an observer that appends does not invalidate the walk.
    for (std::size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->OnNotify(this, code, data);
}

void Notifier::NotifyRegistered(std::int32_t code, void* data) {
    const std::vector<Notifiable*> snapshot = observers_;
    for (Notifiable* observer : snapshot)
        if (Contains(observer))
            observer->OnNotify(this, code, data);
}

void Notifier::NotifyUntilEmpty(std::int32_t code) {
    while (!observers_.empty()) {
        Notifiable* last = observers_.back();
        const std::size_t before = observers_.size();
        last->OnNotify(this, code, nullptr);
        // An observer that did not detach is detached here; the loop must end.
        if (observers_.size() >= before && !observers_.empty() && observers_.back() == last)
            RemoveObserver(last);
    }
}

bool Notifier::Contains(const Notifiable* observer) const {
    return std::find(observers_.begin(), observers_.end(), observer) != observers_.end();
}
