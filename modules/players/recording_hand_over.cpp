#include "modules/players/recording_hand_over.h"

bool RecordingHandOver::WaitAndWrite(const void* bytes, int32_t count) noexcept {
    if (stalled_ && writer_.Progress().Load() == stalledAt_) {
        // Still where the last wait gave up on it: dropped without a wait.
        diskStood_.store(true, std::memory_order_release);
        return false;
    }
    const WaitEnd end = WaitForRoom(count);
    if (end == WaitEnd::Room && writer_.Write(bytes, count)) {
        stalled_ = false;
        return true;
    }
    stalled_ = true;
    stalledAt_ = writer_.Progress().Load();
    if (end == WaitEnd::WriterStill)
        diskStood_.store(true, std::memory_order_release);
    else if (end == WaitEnd::WriterMoved)
        writerMoved_.store(true, std::memory_order_release);
    return false;
}

RecordingHandOver::WaitEnd RecordingHandOver::WaitForRoom(int32_t count) noexcept {
    waits_.fetch_add(1, std::memory_order_acq_rel);
    if (!writer_.CanHold(count))
        return WaitEnd::Refused;
    // The writer drains the whole ring once woken and moves its progress
    // word as it goes: the wait sleeps until it moves.
    writer_.Wake();
    const auto settled = [this, count] { return writer_.Failed() || writer_.HasRoomFor(count); };
    switch (writer_.Progress().WaitWhileMoving(settled, limits_)) {
    case ProgressWord::WaitEnd::Ready: return writer_.Failed() ? WaitEnd::Refused : WaitEnd::Room;
    case ProgressWord::WaitEnd::Stalled: return WaitEnd::WriterStill;
    case ProgressWord::WaitEnd::TooLong:
        // The total limit is longer than the stall limit: the writer moved.
        return WaitEnd::WriterMoved;
    }
    return WaitEnd::Refused;
}

void RecordingHandOver::DroppedWithoutWaiting() noexcept {
    const uint32_t progress = writer_.Progress().Load();
    // A host at real-time pace hands over no faster than the audio plays:
    // a writer that cannot follow it is the disk's doing, moving or not.
    if (mode_.pace == nullptr || !mode_.pace->Faster())
        diskStood_.store(true, std::memory_order_release);
    else if (droppedWithoutWaiting_ && progress != lastDropAt_)
        writerMoved_.store(true, std::memory_order_release);
    droppedWithoutWaiting_ = true;
    lastDropAt_ = progress;
}

const char* RecordingHandOver::LeftOutCause() const {
    if (writer_.Failed())
        return "the file could not be written";
    if (!diskStood_.load(std::memory_order_acquire) && writerMoved_.load(std::memory_order_acquire))
        return "the host rendered faster than the writer could write";
    return "the disk did not keep up";
}
