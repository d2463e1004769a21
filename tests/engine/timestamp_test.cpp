// The engine's time model: 64-bit sample times that run on where 32 bits
// would turn negative (2^31) or wrap (2^32), and the widening of the 32-bit
// times that compact records keep.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/timestamp.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/test_modules.h"

namespace {

constexpr timestamp_t k2Pow31 = timestamp_t{1} << 31;
constexpr timestamp_t k2Pow32 = timestamp_t{1} << 32;

TEST(WidenTime, TakesTheTimeNearestTheReference) {
    struct Case {
        uint32_t low;
        timestamp_t near;
        timestamp_t expected;
    };
    const Case cases[] = {
        {5, 0, 5},
        {5, 100, 5},
        {0xFFFFFFF0u, k2Pow32 + 3, k2Pow32 - 16}, // just before the wrap, seen after it
        {4, k2Pow32 - 2, k2Pow32 + 4},            // just after the wrap, seen before it
        {0x80000010u, k2Pow31 - 8, k2Pow31 + 16}, // across 2^31
        {7, 5 * k2Pow32 + 1000, 5 * k2Pow32 + 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidenTime(c.low, c.near), c.expected) << c.low << " near " << c.near;
}

// Posts itself an event every `period` samples from its open, as the host
// output module does for its queue service, and records when each ran.
class Ticker : public RecordingModule {
public:
    static constexpr timestamp_t kPeriod = 100;
    int Open() override {
        const int result = RecordingModule::Open();
        PostFunctionEvent(GetClock() + kPeriod, static_cast<ug_func>(&Ticker::Tick));
        return result;
    }
    void Tick() {
        ticks.push_back(GetClock());
        PostFunctionEvent(GetClock() + kPeriod, static_cast<ug_func>(&Ticker::Tick));
    }
    std::vector<timestamp_t> ticks;
};

// An engine whose clock starts at a chosen time.
struct ClockRig {
    explicit ClockRig(timestamp_t start) {
        master.SetSubBlockSize(64);
        root.SetAudioMaster(&master);
        for (RecordingModule* m : {static_cast<RecordingModule*>(ticker), recorder}) {
            root.AddModule(m);
            m->CreatePlugsFromPinList();
            m->OnPlugsCreated();
        }
        ticker->SetSortOrder(2);
        recorder->SetSortOrder(1);
        master.AttachRootContainer(&root, start);
        master.SetRunning(true);
    }
    TestDspApplication app;
    WbAudioMaster master{&app};
    ug_container root;
    Ticker* ticker = new Ticker();
    RecordingModule* recorder = new RecordingModule();
};

TEST(SampleClock, RunsOnAcrossTheTimesWhereThirtyTwoBitsWouldTurnNegativeOrWrap) {
    for (const timestamp_t start : {k2Pow31 - 1000, k2Pow32 - 1000}) {
        SCOPED_TRACE(start);
        ClockRig rig(start);
        const timestamp_t boundary = start + 1000;
        // Events posted out of order on both sides of the boundary.
        for (const timestamp_t t : {boundary + 20, boundary - 20, boundary})
            rig.recorder->AddEvent(rig.master.MakeEvent(t, UET_UI_NOTIFY, 0, 0));
        for (int block = 0; block < 20; ++block)
            rig.master.ProcessBlock(100);

        EXPECT_EQ(rig.master.SampleClock(), start + 2000);
        // The recurring event ran once per period and never at a wrapped time.
        ASSERT_EQ(rig.ticker->ticks.size(), 19u);
        for (size_t k = 0; k < rig.ticker->ticks.size(); ++k)
            EXPECT_EQ(rig.ticker->ticks[k], start + Ticker::kPeriod * (k + 1)) << k;
        // Every process call ran at its own time: the clock advanced by
        // exactly the samples processed.
        timestamp_t expected = start;
        for (const auto& call : rig.recorder->calls) {
            EXPECT_EQ(call.clock, expected);
            expected = call.clock + static_cast<timestamp_t>(call.count);
        }
        std::vector<timestamp_t> handled;
        for (const auto& h : rig.recorder->handled) {
            if (h.type == UET_UI_NOTIFY)
                handled.push_back(h.time);
        }
        EXPECT_EQ(handled, (std::vector<timestamp_t>{boundary - 20, boundary, boundary + 20}));
    }
}

} // namespace
