#include "engine/event_processor.h"

#include "engine/wb_audio_master.h"

EventProcessor::EventProcessor(WbAudioMaster* master) : master_(master) {}

EventProcessor::~EventProcessor() { ClearEvents(); }

void EventProcessor::ClearEvents() {
    while (WirebloomEvent* e = events_.PopHead())
        DeleteEvent(e);
}

void EventProcessor::DeleteEvent(WirebloomEvent* event) {
    // Every event comes from the pool of the master this processor runs under.
    master_->Pool().Release(event);
}

void EventProcessor::Wake() {
    if (idle_) {
        master_->AddProcessor(this);
        idle_ = false;
    }
}

void EventProcessor::AddEvent(WirebloomEvent* event) {
    // A sender that runs after this processor in the sub-block can only reach
    // it late. Left earlier than the clock, the event would cut the next
    // process call at a negative length and move the buffer offset before the
    // buffer's start.
    if (event->timeStamp < clock_)
        event->timeStamp = clock_;
    Insert(event);
    // Woken after the insert: joining the active list moves pending events
    // that are earlier than the joining clock to it, the new one included.
    if (idle_ && (flags_ & UGF_SUSPENDED) == 0)
        Wake();
}

void EventProcessor::AddEventAhead(WirebloomEvent* event) {
    if (event->timeStamp < clock_)
        event->timeStamp = clock_;
    MarkLaneRunStale();
    const timestamp_t t = event->timeStamp;
    WirebloomEvent* at = events_.LastAtOrBefore(t);
    while (at != nullptr && at->timeStamp == t)
        at = EventList::Prev(at);
    events_.InsertAfter(at, event);
    if (idle_ && (flags_ & UGF_SUSPENDED) == 0)
        Wake();
}

void EventProcessor::Insert(WirebloomEvent* event) {
    MarkLaneRunStale();
    const timestamp_t t = event->timeStamp;
    WirebloomEvent* at = events_.LastAtOrBefore(t);

    if (at == nullptr || !IsPinEventType(event->eventType)) {
        events_.InsertAfter(at, event);
        return;
    }
    // A pin event: among the events of time t, after the pin events of a lower
    // or equal pin index, replacing the one of an equal index.
    while (at) {
        if (at->timeStamp < t)
            break;
        if (IsPinEventType(at->eventType) && at->parm1 <= event->parm1) {
            if (at->parm1 == event->parm1) {
                WirebloomEvent* older = at;
                at = EventList::Prev(older);
                events_.Unlink(older);
                DeleteEvent(older);
            }
            break;
        }
        at = EventList::Prev(at);
    }
    events_.InsertAfter(at, event);
}

void EventProcessor::SetClock(timestamp_t time) {
    MarkLaneRunStale();
    events_.RaiseTimes(time);
    clock_ = time;
}

template <typename Match>
void EventProcessor::DropOlderMatching(Match matches) {
    const timestamp_t cellStart = master_->GridCellStart();
    WirebloomEvent* keep = nullptr;
    for (WirebloomEvent* e = events_.Tail(); e; e = EventList::Prev(e)) {
        if (matches(e) && e->timeStamp <= cellStart) {
            keep = e;
            break;
        }
    }
    if (!keep)
        return;
    for (WirebloomEvent* e = EventList::Prev(keep); e;) {
        WirebloomEvent* prev = EventList::Prev(e);
        if (matches(e)) {
            events_.Unlink(e);
            DeleteEvent(e);
        }
        e = prev;
    }
}

void EventProcessor::DropOlderPinEvents(int32_t pinIndex) {
    DropOlderMatching(
        [pinIndex](const WirebloomEvent* e) { return IsPinEventType(e->eventType) && e->parm1 == pinIndex; });
}

void EventProcessor::DiscardOlderEventsOfType(int32_t type) {
    DropOlderMatching([type](const WirebloomEvent* e) { return e->eventType == type; });
}
