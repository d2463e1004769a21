// Event lists: ordering, replacement, clock moves and dropping; the pool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/event_processor.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

namespace {

class EventListTest : public ::testing::Test {
protected:
    EventListTest() : master(&app), processor(&master) {}

    void Post(uint32_t time, int32_t type, int32_t pin = 0, int32_t tag = 0) {
        processor.AddEvent(master.MakeEvent(time, type, pin, 0, tag));
    }
    // (time, type, pin, tag) of the list, head first.
    std::vector<std::vector<int64_t>> List() const {
        std::vector<std::vector<int64_t>> out;
        for (const WirebloomEvent* e = processor.Events().Head(); e; e = EventList::Next(e))
            out.push_back({static_cast<int64_t>(e->timeStamp), e->eventType, e->parm1, e->parm3});
        return out;
    }

    TestDspApplication app;
    WbAudioMaster master;
    EventProcessor processor;
};

TEST_F(EventListTest, EqualTimesKeepPostingOrderAndEarlierGoFirst) {
    Post(10, UET_CALL_FUNCTION, 0, 1);
    Post(10, UET_UI_NOTIFY, 0, 2);
    Post(10, UET_EVENT_MIDI, 0, 3);
    Post(5, UET_UI_NOTIFY, 0, 4); // earlier than every pending event: head
    Post(20, UET_UI_NOTIFY, 0, 5);
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{{5, UET_UI_NOTIFY, 0, 4},
                                                         {10, UET_CALL_FUNCTION, 0, 1},
                                                         {10, UET_UI_NOTIFY, 0, 2},
                                                         {10, UET_EVENT_MIDI, 0, 3},
                                                         {20, UET_UI_NOTIFY, 0, 5}}));
}

TEST_F(EventListTest, PinEventsOfOneTimeOrderByPinAndNewerReplaces) {
    Post(10, UET_EVENT_SETPIN, 3, 1);
    Post(10, UET_EVENT_SETPIN, 1, 2);
    Post(10, UET_EVENT_SETPIN, 2, 3);
    Post(10, UET_EVENT_SETPIN, 2, 4); // replaces the first value of pin 2, in its place
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{
                          {10, UET_EVENT_SETPIN, 1, 2}, {10, UET_EVENT_SETPIN, 2, 4}, {10, UET_EVENT_SETPIN, 3, 1}}));
}

TEST_F(EventListTest, PinEventsGoBeforeLaterNonPinEventsOfTheirTime) {
    Post(10, UET_UI_NOTIFY, 0, 1);
    Post(10, UET_EVENT_SETPIN, 4, 2);
    Post(10, UET_EVENT_MIDI, 1, 3); // MIDI is not a pin event: arrival order
    Post(10, UET_EVENT_SETPIN, 1, 4);
    Post(9, UET_UI_NOTIFY, 0, 5);
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{{9, UET_UI_NOTIFY, 0, 5},
                                                         {10, UET_EVENT_SETPIN, 1, 4},
                                                         {10, UET_EVENT_SETPIN, 4, 2},
                                                         {10, UET_UI_NOTIFY, 0, 1},
                                                         {10, UET_EVENT_MIDI, 1, 3}}));
}

// An event added ahead goes before every event of its time (pin values and
// MIDI included), after the earlier ones, and a second one ahead of the
// first; one for a time already produced is due at the clock, ahead there.
TEST_F(EventListTest, AnEventAddedAheadGoesBeforeEveryEventOfItsTime) {
    Post(5, UET_UI_NOTIFY, 0, 1);
    Post(10, UET_EVENT_MIDI, 0, 2);
    Post(10, UET_EVENT_SETPIN, 1, 3);
    Post(20, UET_UI_NOTIFY, 0, 4);
    processor.AddEventAhead(master.MakeEvent(10, UET_CALL_FUNCTION, 0, 0, 5));
    processor.AddEventAhead(master.MakeEvent(10, UET_CALL_FUNCTION, 0, 0, 6));
    processor.AddEventAhead(master.MakeEvent(30, UET_CALL_FUNCTION, 0, 0, 7)); // no event of its time: last
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{{5, UET_UI_NOTIFY, 0, 1},
                                                         {10, UET_CALL_FUNCTION, 0, 6},
                                                         {10, UET_CALL_FUNCTION, 0, 5},
                                                         {10, UET_EVENT_SETPIN, 1, 3},
                                                         {10, UET_EVENT_MIDI, 0, 2},
                                                         {20, UET_UI_NOTIFY, 0, 4},
                                                         {30, UET_CALL_FUNCTION, 0, 7}}));
    processor.SetClock(8);
    processor.AddEventAhead(master.MakeEvent(2, UET_CALL_FUNCTION, 0, 0, 8));
    EXPECT_EQ(List().front(), (std::vector<int64_t>{8, UET_CALL_FUNCTION, 0, 8}));
}

TEST_F(EventListTest, ValueReplacesStreamingStartOfSamePinAndTime) {
    Post(7, UET_EVENT_STREAMING_START, 2, 1);
    Post(7, UET_EVENT_SETPIN, 2, 2);
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{{7, UET_EVENT_SETPIN, 2, 2}}));
}

TEST_F(EventListTest, SetClockMovesEarlierEventsKeepingOrder) {
    Post(3, UET_UI_NOTIFY, 0, 1);
    Post(5, UET_UI_NOTIFY, 0, 2);
    Post(12, UET_UI_NOTIFY, 0, 3);
    processor.SetClock(8);
    EXPECT_EQ(processor.GetClock(), 8u);
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{
                          {8, UET_UI_NOTIFY, 0, 1}, {8, UET_UI_NOTIFY, 0, 2}, {12, UET_UI_NOTIFY, 0, 3}}));
}

TEST_F(EventListTest, DropOlderPinEventsKeepsLatestDueAtCellStartAndLaterOnes) {
    // Grid-cell start is 0 before any block: values due at 0 count as due.
    Post(0, UET_EVENT_SETPIN, 1, 1);
    Post(0, UET_EVENT_SETPIN, 2, 9);
    processor.AddEvent(master.MakeEvent(0, UET_UI_NOTIFY));
    Post(40, UET_EVENT_SETPIN, 1, 3);
    processor.DropOlderPinEvents(1);
    EXPECT_EQ(List().size(), 4u); // only one pin-1 event due at 0 exists
    master.SetSubBlockSize(16);
    master.ProcessBlock(32); // the grid cell now starts at 16
    Post(5, UET_EVENT_SETPIN, 1, 4);
    Post(16, UET_EVENT_SETPIN, 1, 5);
    processor.DropOlderPinEvents(1);
    std::vector<int64_t> pin1;
    for (const auto& e : List())
        if (e[2] == 1 && e[1] == UET_EVENT_SETPIN)
            pin1.push_back(e[3]);
    EXPECT_EQ(pin1, (std::vector<int64_t>{5, 3}));
}

TEST_F(EventListTest, DiscardOlderEventsOfTypeKeepsOtherTypes) {
    Post(0, UET_PROG_CHANGE, 0, 1);
    Post(0, UET_UI_NOTIFY, 0, 2);
    Post(0, UET_PROG_CHANGE, 0, 3);
    processor.DiscardOlderEventsOfType(UET_PROG_CHANGE);
    EXPECT_EQ(List(), (std::vector<std::vector<int64_t>>{{0, UET_UI_NOTIFY, 0, 2}, {0, UET_PROG_CHANGE, 0, 3}}));
}

TEST(EventPoolTest, RecyclesEventsAndDataWithoutFurtherAllocation) {
    EventPool pool;
    std::vector<WirebloomEvent*> events;
    std::vector<uint8_t*> data;
    for (int i = 0; i < 300; ++i) {
        events.push_back(pool.AllocateEvent());
        data.push_back(pool.AllocateData(static_cast<size_t>(5 + i % 40)));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data.back()) % 16, 0u);
    }
    for (size_t i = 0; i < events.size(); ++i) {
        events[i]->extraData = data[i];
        pool.Release(events[i]);
    }
    const size_t warm = pool.HeapAllocations();
    for (int round = 0; round < 10; ++round) {
        events.clear();
        for (int i = 0; i < 300; ++i) {
            WirebloomEvent* e = pool.AllocateEvent();
            EXPECT_EQ(e->timeStamp, 0u);
            EXPECT_EQ(e->extraData, nullptr);
            e->timeStamp = static_cast<timestamp_t>(i + 1);
            e->extraData = pool.AllocateData(static_cast<size_t>(5 + i % 40));
            events.push_back(e);
        }
        // No event is handed out twice while it is held.
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(events[static_cast<size_t>(i)]->timeStamp, static_cast<timestamp_t>(i + 1));
        for (WirebloomEvent* e : events)
            pool.Release(e);
    }
    EXPECT_EQ(pool.HeapAllocations(), warm);
    // A block beyond the largest class still works.
    uint8_t* big = pool.AllocateData(100000);
    big[99999] = 1;
    pool.ReleaseData(big);
}

// A processor whose list the test reaches directly, as the sub-block loop and
// the modules that prune their own events do.
class OpenListProcessor : public EventProcessor {
public:
    using EventProcessor::EventProcessor;
    EventList& List() { return events_; }
};

// The ordering rules written out over a plain vector: the reference that the
// indexed list must match whatever the order of arrival.
struct ModelEvent {
    uint64_t time;
    int32_t type;
    int32_t pin;
    int32_t tag;
    bool operator==(const ModelEvent&) const = default;
};

void ModelInsert(std::vector<ModelEvent>& list, ModelEvent e) {
    auto isPin = [](int32_t type) { return type >= UET_EVENT_SETPIN && type <= UET_EVENT_STREAMING_STOP; };
    // Index one past the last event due at or before e.
    size_t at = list.size();
    while (at > 0 && list[at - 1].time > e.time)
        --at;
    if (!isPin(e.type) || at == 0) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), e);
        return;
    }
    while (at > 0) {
        const ModelEvent& before = list[at - 1];
        if (before.time < e.time)
            break;
        if (isPin(before.type) && before.pin <= e.pin) {
            if (before.pin == e.pin) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(at - 1));
                --at;
            }
            break;
        }
        --at;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), e);
}

std::vector<ModelEvent> Listed(OpenListProcessor& p) {
    std::vector<ModelEvent> out;
    for (const WirebloomEvent* e = p.List().Head(); e; e = EventList::Next(e))
        out.push_back({e->timeStamp, e->eventType, e->parm1, e->parm3});
    return out;
}

// Random posts in any order, with many equal times, mixed with what else
// edits a list: the head leaving, events pruned from the middle, the clock
// moving pending events forward, the list emptying and filling again. After every step the list must be the
// reference's, and the head and tail must be where the reference has them.
TEST(EventListOrderTest, AnyArrivalOrderGivesTheReferenceOrder) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    const int32_t types[] = {
        UET_UI_NOTIFY,           UET_EVENT_MIDI, UET_CALL_FUNCTION, UET_EVENT_SETPIN, UET_EVENT_STREAMING_START,
        UET_EVENT_STREAMING_STOP};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        OpenListProcessor processor(&master);
        std::vector<ModelEvent> model;
        uint64_t clock = 0;
        const uint32_t spread = seed % 4 == 0 ? 3 : 40; // few times: long runs of one time
        for (int32_t step = 0; step < 400; ++step) {
            // Every third seed takes events off about as often as it posts,
            // so the list keeps running empty and filling again.
            const uint32_t op = rng() % (seed % 3 == 1 ? 6 : 20);
            if ((op == 0 || op == 3) && !model.empty()) {
                WirebloomEvent* e = processor.List().PopHead();
                processor.DeleteEvent(e);
                model.erase(model.begin());
            } else if (op == 1 && !model.empty()) {
                const size_t index = rng() % model.size();
                WirebloomEvent* e = processor.List().Head();
                for (size_t i = 0; i < index; ++i)
                    e = EventList::Next(e);
                processor.List().Unlink(e);
                processor.DeleteEvent(e);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
            } else if (op == 2) {
                clock += rng() % (spread / 2 + 2);
                processor.SetClock(clock);
                for (ModelEvent& m : model)
                    m.time = std::max(m.time, clock);
            } else {
                const uint64_t time = clock + rng() % spread;
                const int32_t type = types[rng() % 6];
                const int32_t pin = static_cast<int32_t>(rng() % 4);
                processor.AddEvent(master.MakeEvent(time, type, pin, 0, step));
                ModelInsert(model, {time, type, pin, step});
            }
            ASSERT_EQ(Listed(processor), model) << "seed " << seed << " step " << step;
        }
    }
}

// Inserting in reverse time order must cost about what inserting in order
// does. The two are timed on the same machine in the same run, so only the
// growth with the count matters: a search from the tail makes the reverse
// fill quadratic, hundreds of times the in-order fill at this count.
TEST(EventListOrderTest, ReverseOrderCostsAboutWhatInOrderCosts) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    constexpr uint32_t kCount = 30000;
    master.Pool().Reserve(kCount);
    auto fill = [&](bool reverse) {
        const auto start = std::chrono::steady_clock::now();
        {
            OpenListProcessor processor(&master);
            for (uint32_t i = 0; i < kCount; ++i)
                processor.AddEvent(master.MakeEvent(reverse ? kCount - i : i, UET_EVENT_MIDI));
            EXPECT_EQ(processor.List().Head()->timeStamp, reverse ? 1u : 0u);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double inOrder = 1e9;
    double reverse = 1e9;
    for (int round = 0; round < 3; ++round) {
        inOrder = std::min(inOrder, fill(false));
        reverse = std::min(reverse, fill(true));
    }
    EXPECT_LT(reverse, 20 * inOrder + 0.05) << "in order " << inOrder << " s, reverse " << reverse << " s";
}

} // namespace
