// HostEventQueue: the host's MIDI for the next block, copied out of the
// host's VstEvents block while effProcessEvents runs. Hosts may free or reuse
// their list as soon as that call returns, so nothing of it is read later.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/vst2/vst2_interface.h"

class HostEventQueue {
public:
    // Room reserved at construction; nothing is allocated afterwards. A host
    // list longer than kMaxEvents loses its events past that count, and a
    // SysEx dump that no longer fits the kSysexBytes left is dropped whole
    // (the short messages after it still pass). Each counts in Dropped().
    static constexpr int32_t kMaxEvents = 16384;
    static constexpr int32_t kSysexBytes = 64 * 1024;

    // One event as the engine takes it: a short message packed as
    // status + data1 * 256 + data2 * 65536, or `length` SysEx bytes.
    struct Event {
        int32_t deltaFrames = 0; // never negative
        int32_t packed = 0;
        const unsigned char* sysex = nullptr;
        int32_t length = 0; // 0 for a short message
    };

    HostEventQueue();
    HostEventQueue(const HostEventQueue&) = delete;
    HostEventQueue& operator=(const HostEventQueue&) = delete;

    // [audio] Replaces the pending events with a copy of the host's block:
    // MIDI and SysEx events in the host's order; other types, null entries
    // and empty dumps are left out.
    void Store(const VstEvents* events);
    // [audio] The pending events, oldest first.
    int32_t Count() const { return count_.load(std::memory_order_acquire); }
    const Event& At(int32_t index) const { return events_[static_cast<size_t>(index)]; }
    // [any] Forgets the pending events (the processing call once it has
    // passed them on; resume).
    void Clear() { count_.store(0, std::memory_order_release); }
    // [any] Events dropped for lack of room since construction.
    int64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    // The records and bytes are written and read on the audio thread only;
    // the count is also cleared by resume on the GUI thread.
    std::unique_ptr<Event[]> events_;
    std::unique_ptr<unsigned char[]> sysex_;
    std::atomic<int32_t> count_{0};
    std::atomic<int64_t> dropped_{0};
};
