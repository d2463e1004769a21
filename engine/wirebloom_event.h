// Engine events: what happens to a processor at a sample-accurate time, and
// the pool the engine draws them from.
//
// Events and their data blocks come from the master's EventPool, so a running
// graph allocates nothing per block once the pool has grown to its working
// size. An event belongs to the list it was added to until it is handled,
// replaced or its processor is destroyed; the list then returns it to the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/timestamp.h"

class ug_base;
class EventProcessor;

// A member function of a module called by a UET_CALL_FUNCTION event.
using ug_func = void (ug_base::*)();

enum ug_event_type : int32_t {
    UET_SUSPEND = 1,
    UET_RUN_FUNCTION = 3,
    UET_IO_FUNC = 4,
    UET_UI_NOTIFY = 5,
    UET_PROG_CHANGE = 6,
    UET_NOTE_ON = 7,
    UET_NOTE_OFF = 8,
    UET_PITCH_BEND = 10,
    UET_KEY_AFTERTOUCH = 11,
    UET_RETRY_NOTES = 19,
    UET_CALL_FUNCTION = 21,
    UET_SERVICE_QUEUES = 22,
    UET_DEACTIVATE_VOICE = 23,
    UET_KEY_TUNING = 24,
    UET_EVENT_SETPIN = 100,
    UET_EVENT_STREAMING_START = 101,
    UET_EVENT_STREAMING_STOP = 102,
    UET_EVENT_MIDI = 103,
    UET_START = 104,
};

// Types 100 to 102 are ordered and replaced by pin index in event lists.
inline bool IsPinEventType(int32_t type) { return type >= UET_EVENT_SETPIN && type <= UET_EVENT_STREAMING_STOP; }

// The engine event. On a 32-bit build it was eight 4-byte words; here the
// data word and the heap pointer widen to hold a pointer (a voice) or a
// member-function pointer (two words on this ABI).
struct WirebloomEvent {
    timestamp_t timeStamp = 0; // absolute engine sample clock
    int32_t eventType = 0;
    int32_t parm1 = 0; // pin index, notification code, program, pitch
    int32_t parm2 = 0; // data byte count, notification value, key
    union {
        int32_t parm3;         // a type-specific word (the velocity of a note-on)
        uint8_t inlineData[4]; // the data when it is 1 to 4 bytes
        void* pointer;         // a voice for UET_SUSPEND and UET_DEACTIVATE_VOICE
        ug_func function;      // UET_CALL_FUNCTION
    };
    int32_t reserved1 = 0;
    uint8_t* extraData = nullptr; // heap copy of data longer than 4 bytes
    int32_t reserved2 = 0;

    WirebloomEvent() : function(nullptr) {}

    // The event's data bytes: inline up to 4 bytes, else the heap copy.
    const uint8_t* Data() const { return parm2 <= 4 ? inlineData : extraData; }
    int32_t InlineInt() const {
        int32_t v;
        std::memcpy(&v, inlineData, 4);
        return v;
    }

private:
    friend class EventList;
    friend class EventPool;
    WirebloomEvent* prev_ = nullptr;
    WirebloomEvent* next_ = nullptr;
    // The first event of each time in a list is a node of the list's time
    // index (EventList); the other events leave these unused.
    WirebloomEvent* timeLeft_ = nullptr;
    WirebloomEvent* timeRight_ = nullptr;
    uint32_t timePriority_ = 0;
};

// Free events and free lists of data blocks (size classes of 16 bytes
// doubling up to 64 KB; larger blocks go to the heap). Grows on demand and
// never gives memory back before it is destroyed. Used by one thread at a
// time: [gui] while the graph is built, then only [audio].
//
// The free events are a stack of pointers rather than a list linked through
// the events: a burst of allocations (one host message fanned out to every
// voice's receiver) then reads no event to find the next one, so the cache
// misses on cold events overlap instead of following one another.
class EventPool {
public:
    EventPool();
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // A cleared event (all fields 0).
    WirebloomEvent* AllocateEvent();
    // Returns the event and its data block to the pool.
    void Release(WirebloomEvent* event);

    // A block of at least n bytes, 16-byte aligned.
    uint8_t* AllocateData(size_t n);
    void ReleaseData(uint8_t* data);

    // Bytes obtained from the heap so far (the benchmark's allocation count).
    size_t HeapAllocations() const { return heapAllocations_; }
    // Makes room for at least n free events without a later allocation.
    void Reserve(size_t n);
    // Makes room for at least `count` free data blocks of n bytes each.
    void ReserveData(size_t n, size_t count);
    // [gui] What an engine reserves before it runs: the audio thread
    // then takes events and data blocks without allocating while at most
    // kRunningEvents events are pending at once and, per size class of 16
    // bytes up to kRunningDataLargest, at most kRunningDataBlocks data blocks
    // are held. Only a load beyond those bounds grows the pool.
    static constexpr size_t kRunningEvents = 4096;
    static constexpr size_t kRunningDataBlocks = 64;
    static constexpr size_t kRunningDataLargest = 4096;
    void ReserveForRunning();

private:
    static constexpr int kClassCount = 13; // 16 << 12 = 64 KB
    struct DataHeader;
    void Grow(size_t n);
    std::vector<std::unique_ptr<WirebloomEvent[]>> chunks_;
    // Room for every event the pool owns, so that Release never allocates.
    std::vector<WirebloomEvent*> freeEvents_;
    size_t eventCount_ = 0;
    DataHeader* freeData_[kClassCount] = {};
    size_t heapAllocations_ = 0;
};

// [audio] (or [gui] while the graph is built) The time-ordered list of a
// processor's pending events, linked through the events themselves; the head
// leaves in constant time and an event that goes at the tail costs one
// comparison. For the rest the list keeps an index of its distinct times (a
// treap of the first event of each time, built inside the events, so it
// allocates nothing): it is built when an event first has to go before the
// tail and kept until the list is empty again, so a list fed in time order
// never pays for it, and one fed in any order finds each place in
// logarithmic time.
//
// Callers keep the list in time order: InsertAfter links an event only where
// its time fits, and a listed event's time changes only through RaiseTimes.
class EventList {
public:
    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    WirebloomEvent* Head() const { return head_; }
    WirebloomEvent* Tail() const { return tail_; }
    static WirebloomEvent* Next(const WirebloomEvent* e) { return e->next_; }
    static WirebloomEvent* Prev(const WirebloomEvent* e) { return e->prev_; }
    bool IsEmpty() const { return head_ == nullptr; }

    // The last event whose time is at most t; null when there is none.
    WirebloomEvent* LastAtOrBefore(timestamp_t t);
    // Links e after `after` (at the head when `after` is null).
    void InsertAfter(WirebloomEvent* after, WirebloomEvent* e);
    void Unlink(WirebloomEvent* e);
    WirebloomEvent* PopHead();
    // Every event earlier than t becomes due at t, keeping its place.
    void RaiseTimes(timestamp_t t);

private:
    static bool StartsTime(const WirebloomEvent* e) { return !e->prev_ || e->prev_->timeStamp != e->timeStamp; }
    static WirebloomEvent* Merge(WirebloomEvent* low, WirebloomEvent* high);
    static void Split(WirebloomEvent* node, timestamp_t t, WirebloomEvent*& below, WirebloomEvent*& rest);
    void IndexInsert(WirebloomEvent* e);
    void IndexErase(WirebloomEvent* e);
    void IndexReplace(WirebloomEvent* old, WirebloomEvent* e);
    WirebloomEvent** IndexLink(timestamp_t t);
    void BuildIndex();

    WirebloomEvent* head_ = nullptr;
    WirebloomEvent* tail_ = nullptr;
    WirebloomEvent* root_ = nullptr;
    bool indexed_ = false;
    uint32_t seed_ = 0x9E3779B9u;
};
