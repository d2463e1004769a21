#include "modules/players/file_timeline.h"

#include <algorithm>

void FileTimeline::Reserve(int takes) {
    const size_t room = static_cast<size_t>(std::max(takes, 8));
    if (room <= ring_.size())
        return;
    std::vector<Take> bigger(room);
    for (int i = 0; i < count_; ++i)
        bigger[static_cast<size_t>(i)] = std::move(Slot(i));
    ring_ = std::move(bigger);
    first_ = 0;
}

void FileTimeline::DropFirst() {
    Slot(0).file.reset();
    first_ = (first_ + 1) % static_cast<int>(ring_.size());
    --count_;
}

void FileTimeline::Add(const FileRef<LoadedFile>& file, timestamp_t from, timestamp_t horizon) {
    // A take from the same sample or later replaces the ones made there.
    while (count_ > 0 && Slot(count_ - 1).from >= from)
        Slot(--count_).file.reset();
    // Takes that end at or before the horizon: no voice asks about them.
    const timestamp_t keepFrom = std::min(horizon, from);
    while (count_ > 1 && Slot(1).from <= keepFrom)
        DropFirst();
    if (count_ == static_cast<int>(ring_.size()))
        DropFirst(); // a host block longer than the room reserved
    Take& take = Slot(count_++);
    take.file = file;
    take.from = from;
    take.serial = ++serials_;
}

void FileTimeline::Clear() {
    while (count_ > 0)
        DropFirst();
    first_ = 0;
}

int FileTimeline::CountUpTo(timestamp_t time) const {
    // Takes are in the order of their samples.
    int low = 0;
    int high = count_;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (Slot(mid).from <= time)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

const FileTimeline::Take* FileTimeline::TakeAt(timestamp_t time) const {
    const int n = CountUpTo(time);
    return n > 0 ? &Slot(n - 1) : nullptr;
}

timestamp_t FileTimeline::NextChangeAfter(timestamp_t time) const {
    const int n = CountUpTo(time);
    return n < count_ ? Slot(n).from : kNever;
}

FileTimeline::Span FileTimeline::SpanAt(timestamp_t time) const {
    const int n = CountUpTo(time);
    Span span;
    if (n > 0) {
        span.file = Slot(n - 1).file.get();
        span.serial = Slot(n - 1).serial;
    }
    span.until = n < count_ ? Slot(n).from : kNever;
    return span;
}
