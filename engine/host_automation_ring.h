// The host-automation ring: host parameter records whose values another
// thread set wait here for the next block start. Any thread may queue a
// record (a compare-and-swap on the write index claims its slot); only the
// audio thread drains. Header-only, so the threaded tests can build it alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class WbAudioMaster;

// A host parameter record (the shell's) with a value waiting for the audio
// thread. Its queued flag keeps it in the ring at most once.
//
// Protocol (sequentially consistent throughout): the writer stores its value,
// then RequestApply; the audio thread clears the flag before it reads the
// value. A value stored after that read finds the flag clear and queues the
// record again, so no value is lost between reading and clearing the flag.
class HostAutomationRecord {
public:
    virtual ~HostAutomationRecord() = default;
    // Any thread, after the new value is stored.
    void RequestApply(WbAudioMaster& master);
    bool IsQueued() const { return queued_.load(); }
    // Any thread: true when the record was not queued and now is.
    bool MarkQueued() { return !queued_.exchange(true); }
    // Audio thread, before the value is read; or when the ring is dropped.
    void ClearQueued() { queued_.store(false); }
    // Audio thread: hands the cached value (read now) to the DSP side.
    virtual void ApplyQueued(WbAudioMaster& master) = 0;

private:
    // Written by any thread (set) and the audio thread (clear).
    std::atomic<bool> queued_{false};
};

class HostAutomationRing {
public:
    static constexpr int32_t kSlots = 1024;

    // Any thread: claims the slot at the write index and stores the record.
    // Each record is in the ring at most once (MarkQueued), so more than
    // kSlots records waiting at once is outside the design.
    void Queue(HostAutomationRecord* record) {
        int32_t slot = write_.load();
        while (!write_.compare_exchange_weak(slot, (slot + 1) % kSlots)) {
        }
        slots_[static_cast<size_t>(slot)].store(record);
    }

    // Audio thread: takes the records in slot order up to the first empty
    // slot (a writer that has claimed it but not stored yet is taken at the
    // next drain), clearing each slot before `take` runs.
    template <typename Take>
    void Drain(Take&& take) {
        for (;;) {
            const int32_t read = read_.load(std::memory_order_relaxed);
            HostAutomationRecord* r = slots_[static_cast<size_t>(read)].exchange(nullptr);
            if (r == nullptr)
                return;
            read_.store((read + 1) % kSlots, std::memory_order_relaxed);
            take(r);
        }
    }

    // Any thread (the GUI thread when the engine starts running): a record
    // waits at the read index.
    bool HasWaiting() const {
        return slots_[static_cast<size_t>(read_.load(std::memory_order_relaxed))].load() != nullptr;
    }

    // When the ring goes with records still in it: they are released, so
    // they can queue themselves again elsewhere.
    void ReleaseAll() {
        for (auto& slot : slots_) {
            if (HostAutomationRecord* r = slot.exchange(nullptr))
                r->ClearQueued();
        }
    }

private:
    // Written by any thread (store), read and cleared by the audio thread.
    std::array<std::atomic<HostAutomationRecord*>, kSlots> slots_{};
    std::atomic<int32_t> write_{0};
    // Written by the audio thread, read by any thread (HasWaiting).
    std::atomic<int32_t> read_{0};
};
