/*
 * Hands out events and data blocks from free lists, and keeps pending events in a doubly linked
 * list with a search index beside it. A caller asks LastAtOrBefore for a position, passes it to
 * InsertAfter, later takes the event with PopHead or Unlink, and gives it back through Release.
 * Both link changes and RaiseTimes must keep the index in step, because its nodes are the listed
 * events themselves.
 */
#include "engine/wirebloom_event.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Every data block starts with this header; the data follows 16-byte aligned.
struct EventPool::DataHeader {
    DataHeader* next;  // free-list link while the block is free
    int32_t sizeClass; // 0 .. kClassCount-1, or -1 for a heap block
    int32_t pad[1];
};
// The pointer and two 32-bit words must fit in the 16 bytes that separate a block's start from its
// data.
static_assert(sizeof(void*) + 8 <= 16);

namespace {
constexpr size_t kHeaderBytes = 16;
constexpr size_t kSmallest = 16;
constexpr size_t kGrowEvents = 64;
constexpr size_t kPrefetchAhead = 4;

// Rounds up to the smallest class that holds n: 0 gives class 0, 100 gives class 3 (128 bytes),
// and 65537 gives -1.
int SizeClassFor(size_t n) {
    size_t size = kSmallest;
    for (int c = 0; c < 13; ++c, size <<= 1) {
        if (n <= size)
            return c;
    }
    return -1;
}
} // namespace

EventPool::EventPool() { Grow(256); }

EventPool::~EventPool() {
    for (auto& head : freeData_) {
        while (head) {
            DataHeader* next = head->next;
            ::operator delete(head, std::align_val_t(16));
            head = next;
        }
    }
}

void EventPool::Grow(size_t n) {
    auto chunk = std::make_unique<WirebloomEvent[]>(n);
    eventCount_ += n;
    // Capacity follows the count of owned events, not of free ones, and at least doubles: going
    // from 256 to 320 events reserves 512 slots.
    if (freeEvents_.capacity() < eventCount_)
        freeEvents_.reserve(std::max(eventCount_, 2 * freeEvents_.capacity()));
    // Taken in address order.
    for (size_t i = n; i-- > 0;)
        freeEvents_.push_back(&chunk[i]);
    chunks_.push_back(std::move(chunk));
    ++heapAllocations_;
}

void EventPool::Reserve(size_t n) {
    if (freeEvents_.size() < n)
        Grow(n - freeEvents_.size());
}

void EventPool::ReserveData(size_t n, size_t count) {
    const int c = SizeClassFor(n);
    if (c < 0)
        return;
    // Blocks already free count towards the target, so repeating the call adds nothing while they
    // stay free.
    size_t free = 0;
    for (const DataHeader* h = freeData_[c]; h; h = h->next)
        ++free;
    for (; free < count; ++free) {
        auto* h = static_cast<DataHeader*>(::operator new(kHeaderBytes + (kSmallest << c), std::align_val_t(16)));
        h->sizeClass = c;
        h->next = freeData_[c];
        freeData_[c] = h;
        ++heapAllocations_;
    }
}

void EventPool::ReserveForRunning() {
    Reserve(kRunningEvents);
    for (size_t n = kSmallest; n <= kRunningDataLargest; n <<= 1)
        ReserveData(n, kRunningDataBlocks);
}

WirebloomEvent* EventPool::AllocateEvent() {
    if (freeEvents_.empty())
        Grow(kGrowEvents);
    WirebloomEvent* e = freeEvents_.back();
    freeEvents_.pop_back();
    // A burst takes events that have long left the cache: the fetch of an
    // event a few calls ahead overlaps with the work on this one.
    if (freeEvents_.size() > kPrefetchAhead) {
        // The next call takes the last entry, so this one is five calls away. Both its first and
        // last bytes are fetched because an event can span cache lines.
        const auto* ahead = reinterpret_cast<const char*>(freeEvents_[freeEvents_.size() - 1 - kPrefetchAhead]);
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + sizeof(WirebloomEvent) - 1, 1);
    }
    *e = WirebloomEvent();
    return e;
}

// The event must already be unlinked: its links are cleared here without mending its neighbours.
void EventPool::Release(WirebloomEvent* event) {
    if (event->extraData)
        ReleaseData(event->extraData);
    event->extraData = nullptr;
    event->prev_ = nullptr;
    event->next_ = nullptr;
    freeEvents_.push_back(event);
}

uint8_t* EventPool::AllocateData(size_t n) {
    const int c = SizeClassFor(n);
    DataHeader* h = nullptr;
    if (c >= 0 && freeData_[c]) {
        h = freeData_[c];
        freeData_[c] = h->next;
    } else {
        // A block beyond the largest class gets its exact size and class -1, which makes
        // ReleaseData free it instead of keeping it.
        const size_t bytes = c >= 0 ? (kSmallest << c) : n;
        h = static_cast<DataHeader*>(::operator new(kHeaderBytes + bytes, std::align_val_t(16)));
        h->sizeClass = c;
        ++heapAllocations_;
    }
    h->next = nullptr;
    return reinterpret_cast<uint8_t*>(h) + kHeaderBytes;
}

void EventPool::ReleaseData(uint8_t* data) {
    if (!data)
        return;
    auto* h = reinterpret_cast<DataHeader*>(data - kHeaderBytes);
    if (h->sizeClass < 0) {
        ::operator delete(h, std::align_val_t(16));
        return;
    }
    h->next = freeData_[h->sizeClass];
    freeData_[h->sizeClass] = h;
}

// With times 10, 10, 20, 30 and t = 15, the search ends on the event at 20, whose predecessor is
// the second 10. With t = 5 it ends on the first 10, whose null predecessor means the head.
WirebloomEvent* EventList::LastAtOrBefore(timestamp_t t) {
    if (!tail_ || tail_->timeStamp <= t)
        return tail_;
    if (!indexed_)
        BuildIndex();
    // The first event of the earliest time later than t follows the answer.
    WirebloomEvent* later = nullptr;
    for (WirebloomEvent* n = root_; n;) {
        if (n->timeStamp > t) {
            later = n;
            n = n->timeLeft_;
        } else {
            n = n->timeRight_;
        }
    }
    return later ? later->prev_ : tail_;
}

void EventList::InsertAfter(WirebloomEvent* after, WirebloomEvent* e) {
    e->prev_ = after;
    if (after) {
        e->next_ = after->next_;
        after->next_ = e;
    } else {
        e->next_ = head_;
        head_ = e;
    }
    if (e->next_)
        e->next_->prev_ = e;
    else
        tail_ = e;
    if (!indexed_ || !StartsTime(e))
        return;
    // If the next event has the same time, it was the index node until now; e takes over its node,
    // as a time may appear only once.
    if (e->next_ && e->next_->timeStamp == e->timeStamp)
        IndexReplace(e->next_, e);
    else
        IndexInsert(e);
}

void EventList::Unlink(WirebloomEvent* e) {
    // The index is updated first, while e's links still show whether it starts its time and which
    // event would succeed it.
    if (indexed_ && StartsTime(e)) {
        if (e->next_ && e->next_->timeStamp == e->timeStamp)
            IndexReplace(e, e->next_);
        else
            IndexErase(e);
    }
    if (e->prev_)
        e->prev_->next_ = e->next_;
    else
        head_ = e->next_;
    if (e->next_)
        e->next_->prev_ = e->prev_;
    else
        tail_ = e->prev_;
    e->prev_ = e->next_ = nullptr;
    if (!head_) {
        root_ = nullptr;
        indexed_ = false;
    }
}

WirebloomEvent* EventList::PopHead() {
    WirebloomEvent* e = head_;
    if (e)
        Unlink(e);
    return e;
}

void EventList::RaiseTimes(timestamp_t t) {
    if (!head_ || head_->timeStamp >= t)
        return;
    if (!indexed_) {
        for (WirebloomEvent* r = head_; r && r->timeStamp < t; r = r->next_)
            r->timeStamp = t;
        return;
    }
    WirebloomEvent* e = head_;
    // Index entries are found by their time, so they leave before it changes.
    for (; e && e->timeStamp < t; e = e->next_) {
        if (StartsTime(e))
            IndexErase(e);
    }
    // Times change in a second pass because StartsTime compares neighbours, which must keep their
    // old times during the first.
    for (WirebloomEvent* r = head_; r != e; r = r->next_)
        r->timeStamp = t;
    // Raising 10, 10, 20 to 20 makes the head the first event at 20, so it takes the node of the
    // old first. Raising to 15 creates a new time instead.
    if (e && e->timeStamp == t)
        IndexReplace(e, head_);
    else
        IndexInsert(head_);
}

// ---- the time index: a treap keyed by time (unique within a list) -----------

WirebloomEvent* EventList::Merge(WirebloomEvent* low, WirebloomEvent* high) {
    if (!low)
        return high;
    if (!high)
        return low;
    if (low->timePriority_ > high->timePriority_) {
        low->timeRight_ = Merge(low->timeRight_, high);
        return low;
    }
    high->timeLeft_ = Merge(low, high->timeLeft_);
    return high;
}

void EventList::Split(WirebloomEvent* node, timestamp_t t, WirebloomEvent*& below, WirebloomEvent*& rest) {
    if (!node) {
        below = rest = nullptr;
    } else if (node->timeStamp < t) {
        // The child field is both the subtree to split and the place for its lower part, so the
        // recursion relinks it in place.
        Split(node->timeRight_, t, node->timeRight_, rest);
        below = node;
    } else {
        Split(node->timeLeft_, t, below, node->timeLeft_);
        rest = node;
    }
}

void EventList::IndexInsert(WirebloomEvent* e) {
    // xorshift32: priorities need only be unrelated to the times.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    e->timePriority_ = seed_;
    e->timeLeft_ = e->timeRight_ = nullptr;
    WirebloomEvent* below = nullptr;
    WirebloomEvent* rest = nullptr;
    // Adding 25 to 10, 20, 30 splits them into 10, 20 and 30, then joins the three parts in order.
    // The time must not be indexed yet.
    Split(root_, e->timeStamp, below, rest);
    root_ = Merge(Merge(below, e), rest);
}

void EventList::BuildIndex() {
    root_ = nullptr;
    for (WirebloomEvent* e = head_; e; e = e->next_) {
        if (StartsTime(e))
            IndexInsert(e);
    }
    indexed_ = true;
}

// Returns the address of the pointer leading to the node, so callers can overwrite it without a
// parent link or a special case for the root.
WirebloomEvent** EventList::IndexLink(timestamp_t t) {
    WirebloomEvent** link = &root_;
    while (*link && (*link)->timeStamp != t)
        link = t < (*link)->timeStamp ? &(*link)->timeLeft_ : &(*link)->timeRight_;
    return link;
}

void EventList::IndexErase(WirebloomEvent* e) {
    WirebloomEvent** link = IndexLink(e->timeStamp);
    *link = Merge(e->timeLeft_, e->timeRight_);
    e->timeLeft_ = e->timeRight_ = nullptr;
}

void EventList::IndexReplace(WirebloomEvent* old, WirebloomEvent* e) {
    WirebloomEvent** link = IndexLink(old->timeStamp);
    e->timeLeft_ = old->timeLeft_;
    e->timeRight_ = old->timeRight_;
    // Keeping the old priority leaves the tree's shape valid, so nothing needs to be rebalanced.
    e->timePriority_ = old->timePriority_;
    *link = e;
    old->timeLeft_ = old->timeRight_ = nullptr;
}
