// Event lists: ordering, replacement, clock moves and dropping; the pool.
#include <gtest/gtest.h>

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
            e->extraData = pool.AllocateData(static_cast<size_t>(5 + i % 40));
            events.push_back(e);
        }
        for (WirebloomEvent* e : events)
            pool.Release(e);
    }
    EXPECT_EQ(pool.HeapAllocations(), warm);
    // A block beyond the largest class still works.
    uint8_t* big = pool.AllocateData(100000);
    big[99999] = 1;
    pool.ReleaseData(big);
}

} // namespace
