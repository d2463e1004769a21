#include "engine/wirebloom_event.h"

#include <cstdlib>
#include <new>

// Every data block starts with this header; the data follows 16-byte aligned.
struct EventPool::DataHeader {
    DataHeader* next;  // free-list link while the block is free
    int32_t sizeClass; // 0 .. kClassCount-1, or -1 for a heap block
    int32_t pad[1];
};
static_assert(sizeof(void*) + 8 <= 16);

namespace {
constexpr size_t kHeaderBytes = 16;
constexpr size_t kSmallest = 16;
constexpr size_t kGrowEvents = 64;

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
    for (size_t i = 0; i < n; ++i) {
        chunk[i].next_ = freeEvents_;
        freeEvents_ = &chunk[i];
    }
    freeCount_ += n;
    chunks_.push_back(std::move(chunk));
    ++heapAllocations_;
}

void EventPool::Reserve(size_t n) {
    if (freeCount_ < n)
        Grow(n - freeCount_);
}

void EventPool::ReserveData(size_t n, size_t count) {
    const int c = SizeClassFor(n);
    if (c < 0)
        return;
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
    if (!freeEvents_)
        Grow(kGrowEvents);
    WirebloomEvent* e = freeEvents_;
    freeEvents_ = e->next_;
    --freeCount_;
    *e = WirebloomEvent();
    return e;
}

void EventPool::Release(WirebloomEvent* event) {
    if (event->extraData)
        ReleaseData(event->extraData);
    event->extraData = nullptr;
    event->prev_ = nullptr;
    event->next_ = freeEvents_;
    freeEvents_ = event;
    ++freeCount_;
}

uint8_t* EventPool::AllocateData(size_t n) {
    const int c = SizeClassFor(n);
    DataHeader* h = nullptr;
    if (c >= 0 && freeData_[c]) {
        h = freeData_[c];
        freeData_[c] = h->next;
    } else {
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
}

void EventList::Unlink(WirebloomEvent* e) {
    if (e->prev_)
        e->prev_->next_ = e->next_;
    else
        head_ = e->next_;
    if (e->next_)
        e->next_->prev_ = e->prev_;
    else
        tail_ = e->prev_;
    e->prev_ = e->next_ = nullptr;
}

WirebloomEvent* EventList::PopHead() {
    WirebloomEvent* e = head_;
    if (e)
        Unlink(e);
    return e;
}
