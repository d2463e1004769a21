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
    // [any] After the new value is stored.
    void RequestApply(WbAudioMaster& master);
    bool IsQueued() const { return queued_.load(); }
    // [any] True when the record was not queued and now is.
    bool MarkQueued() { return !queued_.exchange(true); }
    // [audio] Before the value is read; or when the ring is dropped.
    void ClearQueued() { queued_.store(false); }
    // [audio] Hands the cached value (read now) to the DSP side.
    virtual void ApplyQueued(WbAudioMaster& master) = 0;

private:
    friend class HostAutomationRing;
    // Written by any thread (set) and the audio thread (clear).
    std::atomic<bool> queued_{false};
    // The next record of the ring's overflow stack: written by the thread that
    // pushes the record, before the push publishes it; read by the audio
    // thread after it has taken the stack.
    HostAutomationRecord* overflowNext_ = nullptr;
};

class HostAutomationRing {
public:
    static constexpr int32_t kSlots = 1024;

    // [any] Claims the slot at the write index and stores the record.
    // Each record is in the ring at most once (MarkQueued). When more than
    // kSlots records wait at once the ring is full: a record that finds its
    // slot still taken goes onto the overflow stack instead, and a record
    // that a late writer displaced from a slot goes there too, so no queued
    // record is ever lost (it would stay marked queued and never queue again).
    void Queue(HostAutomationRecord* record) {
        int32_t slot = write_.load();
        do {
            if (slots_[static_cast<size_t>(slot)].load() != nullptr) {
                PushOverflow(record);
                return;
            }
        } while (!write_.compare_exchange_weak(slot, (slot + 1) % kSlots));
        if (HostAutomationRecord* displaced = slots_[static_cast<size_t>(slot)].exchange(record))
            PushOverflow(displaced);
    }

    // [audio] Takes the records in slot order up to the first empty
    // slot (a writer that has claimed it but not stored yet is taken at the
    // next drain), clearing each slot before `take` runs; then the overflow
    // stack in the order its records were pushed.
    template <typename Take>
    void Drain(Take&& take) {
        for (;;) {
            const int32_t read = read_.load(std::memory_order_relaxed);
            HostAutomationRecord* r = slots_[static_cast<size_t>(read)].exchange(nullptr);
            if (r == nullptr)
                break;
            read_.store((read + 1) % kSlots, std::memory_order_relaxed);
            take(r);
        }
        for (HostAutomationRecord* r = TakeOverflow(); r;) {
            HostAutomationRecord* next = r->overflowNext_;
            take(r);
            r = next;
        }
    }

    // [any] (the GUI side when the engine starts running) A record waits at
    // the read index or on the overflow stack.
    bool HasWaiting() const {
        return slots_[static_cast<size_t>(read_.load(std::memory_order_relaxed))].load() != nullptr ||
               overflow_.load() != nullptr;
    }

    // When the ring goes with records still in it: they are released, so
    // they can queue themselves again elsewhere.
    void ReleaseAll() {
        for (auto& slot : slots_) {
            if (HostAutomationRecord* r = slot.exchange(nullptr))
                r->ClearQueued();
        }
        for (HostAutomationRecord* r = TakeOverflow(); r;) {
            HostAutomationRecord* next = r->overflowNext_; // read before the record is free to queue again
            r->ClearQueued();
            r = next;
        }
    }

private:
    // [any] A lock-free push (compare-and-swap on the head).
    void PushOverflow(HostAutomationRecord* record) {
        HostAutomationRecord* head = overflow_.load();
        do {
            record->overflowNext_ = head;
        } while (!overflow_.compare_exchange_weak(head, record));
    }

    // [audio] The whole stack, oldest first. Taking it all at once
    // needs no compare-and-swap, so a record pushed again meanwhile is safe.
    HostAutomationRecord* TakeOverflow() {
        HostAutomationRecord* reversed = nullptr;
        for (HostAutomationRecord* r = overflow_.exchange(nullptr); r;) {
            HostAutomationRecord* next = r->overflowNext_;
            r->overflowNext_ = reversed;
            reversed = r;
            r = next;
        }
        return reversed;
    }

    // Pushed by any thread, taken whole by the audio thread.
    std::atomic<HostAutomationRecord*> overflow_{nullptr};
    // Written by any thread (store), read and cleared by the audio thread.
    std::array<std::atomic<HostAutomationRecord*>, kSlots> slots_{};
    std::atomic<int32_t> write_{0};
    // Written by the audio thread, read by any thread (HasWaiting).
    std::atomic<int32_t> read_{0};
};
