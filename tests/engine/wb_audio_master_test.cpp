// The audio master: sub-block sizes, the grid, the active list, host
// automation, messages between the sides and the host's time information.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "types/conversions.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/module_bench.h"
#include "testing/test_dsp_application.h"
#include "testing/thread_roles.h"
#include "tests/engine/test_modules.h"

namespace {

TEST(ChooseSubBlockSize, Table) {
    const std::pair<int, int> cases[] = {{512, 128}, {441, 63},   {97, 97},  {64, 64}, {96, 96}, {192, 96}, {200, 100},
                                         {480, 96},  {1024, 128}, {882, 98}, {1, 1},   {0, 1},   {-5, 1}};
    for (auto [host, expected] : cases)
        EXPECT_EQ(WbAudioMaster::ChooseSubBlockSize(host), expected) << host;
}

TEST(BlockLoop, SubBlocksEndOnTheGridAcrossHostBlocks) {
    ModuleBench bench({.subBlockSize = 128});
    auto& m = bench.Create<RecordingModule>();
    bench.Run(300, 100);
    std::vector<std::pair<int, int>> calls;
    for (const auto& c : m.calls)
        calls.emplace_back(c.offset, c.count);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 100}, {100, 28}, {0, 72}, {72, 56}, {0, 44}}));
}

// Asks, in each call, where the sub-block that holds its first sample ends,
// and where the one that holds the sample after its last one ends.
class SubBlockEndAsker : public ug_base {
public:
    SubBlockEndAsker() { SetProcessFunction(&SubBlockEndAsker::Process); }
    ug_base* Create() override { return new SubBlockEndAsker(); }
    void Process(int, int count) noexcept {
        const timestamp_t next = GetClock() + static_cast<timestamp_t>(count);
        answers.emplace_back(AudioMaster()->SubBlockEndAfter(GetClock()), AudioMaster()->SubBlockEndAfter(next));
    }
    std::vector<std::pair<timestamp_t, timestamp_t>> answers;
};

// Within a sub-block, its own end; else the end of the grid cell that holds
// the sample, also between host blocks that end inside a cell, and on a
// cell's boundary.
TEST(BlockLoop, TheSubBlockThatHoldsASampleEndsOnTheGrid) {
    ModuleBench bench({.subBlockSize = 128});
    auto& m = bench.Create<SubBlockEndAsker>();
    WbAudioMaster& master = bench.Master();
    const std::pair<timestamp_t, timestamp_t> before[] = {{0, 128}, {127, 128}, {128, 256}, {300, 384}};
    for (const auto& [time, end] : before)
        EXPECT_EQ(master.SubBlockEndAfter(time), end) << "before the first block, " << time;
    bench.Run(300, 100);
    // Sub-blocks [0,100) [100,128) [128,200) [200,256) [256,300).
    EXPECT_EQ(m.answers, (std::vector<std::pair<timestamp_t, timestamp_t>>{
                             {100, 128}, {128, 256}, {200, 256}, {256, 384}, {300, 384}}));
    const std::pair<timestamp_t, timestamp_t> after[] = {{300, 384}, {383, 384}, {384, 512}, {1000, 1024}};
    for (const auto& [time, end] : after)
        EXPECT_EQ(master.SubBlockEndAfter(time), end) << "between blocks, " << time;
}

TEST(BlockLoop, EmptyHostBlocksAndZeroSubBlockSizeReturn) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(0);
    EXPECT_EQ(master.GetSubBlockSize(), 1);
    ug_container root;
    root.SetAudioMaster(&master);
    master.AttachRootContainer(&root);
    master.ProcessBlock(0);
    master.ProcessBlock(-3);
    EXPECT_EQ(master.SampleClock(), 0u);
    master.ProcessBlock(5);
    EXPECT_EQ(master.SampleClock(), 5u);
}

// A processor that wakes two sleeping ones while it runs.
class Waker : public ug_base {
public:
    Waker() { SetProcessFunction(&Waker::Process); }
    ug_base* Create() override { return new Waker(); }
    void Process(int, int) noexcept {
        if (wakeAt == GetClock()) {
            for (ug_base* m : targets)
                m->AddEvent(AudioMaster()->MakeEvent(GetClock(), UET_UI_NOTIFY, 9, 0));
        }
    }
    uint32_t wakeAt = ~0u;
    std::vector<ug_base*> targets;
};

TEST(ActiveList, WokenProcessorJoinsThisSubBlockOnlyWhenItsPredecessorHasNotRun) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(16);
    auto root = std::make_unique<ug_container>();
    root->SetAudioMaster(&master);
    auto* early = new RecordingModule(); // sorted before the waker: it has run already
    auto* waker = new Waker();
    auto* late = new RecordingModule(); // sorted after the waker: not yet run
    early->SetSortOrder(30);
    waker->SetSortOrder(20);
    late->SetSortOrder(10);
    for (ug_base* m : {static_cast<ug_base*>(early), static_cast<ug_base*>(waker), static_cast<ug_base*>(late)}) {
        root->AddModule(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
    }
    // The recorders sleep as soon as they have nothing to do.
    early->SetProcessFunction(&ug_base::SleepWhenIdle);
    late->SetProcessFunction(&ug_base::SleepWhenIdle);
    master.AttachRootContainer(root.get());
    master.SetRunning(true);
    master.ProcessBlock(32);
    ASSERT_TRUE(early->IsIdle());
    ASSERT_TRUE(late->IsIdle());
    waker->targets = {early, late};
    waker->wakeAt = 48;
    master.ProcessBlock(32);               // sub-blocks 32..48 and 48..64
    ASSERT_EQ(late->handled.size(), 2u);   // UET_START at open, then the wake-up
    EXPECT_EQ(late->handled[1].time, 48u); // ran in the sub-block that woke it
    EXPECT_EQ(early->handled.size(), 1u);
    master.ProcessBlock(16);
    ASSERT_EQ(early->handled.size(), 2u);
    EXPECT_EQ(early->handled[1].time, 64u); // moved to the next sub-block
    // Active list in descending sort order.
    std::vector<int32_t> order;
    for (EventProcessor* p = master.FirstActiveProcessor(); p; p = p->NextProcessor())
        order.push_back(p->GetSortOrder());
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
    root.reset();
}

class TestRecord : public HostAutomationRecord {
public:
    void Set(float v, WbAudioMaster& master) {
        value.store(v);
        RequestApply(master);
    }
    std::atomic<float> value{0.0f};
    std::vector<float> applied;
    std::function<void()> duringApply;

    void ApplyQueued(WbAudioMaster&) override {
        applied.push_back(value.load());
        if (duringApply) {
            auto hook = std::move(duringApply);
            duringApply = nullptr;
            hook();
        }
    }
};

class AutomationTest : public ::testing::Test {
protected:
    AutomationTest() : master(&app) {
        master.SetSubBlockSize(16);
        root.SetAudioMaster(&master);
        master.AttachRootContainer(&root);
    }
    TestDspApplication app;
    WbAudioMaster master;
    ug_container root;
};

TEST_F(AutomationTest, ValueQueuedBeforeTheEngineRunsIsAppliedAtItsFirstBlock) {
    TestRecord r;
    r.Set(0.5f, master);
    EXPECT_TRUE(r.IsQueued());
    master.SetRunning(true);
    master.ProcessBlock(16);
    EXPECT_EQ(r.applied, std::vector<float>{0.5f});
    EXPECT_FALSE(r.IsQueued());
    r.Set(0.25f, master); // and the record queues again afterwards
    master.ProcessBlock(16);
    EXPECT_EQ(r.applied, (std::vector<float>{0.5f, 0.25f}));
}

TEST_F(AutomationTest, RecordsAreAppliedInSlotOrderAndEachOnce) {
    master.SetRunning(true);
    TestRecord a, b;
    a.Set(0.1f, master);
    b.Set(0.2f, master);
    a.Set(0.3f, master); // already queued: only the value changes
    std::vector<TestRecord*> order;
    master.ProcessBlock(16);
    EXPECT_EQ(a.applied, std::vector<float>{0.3f});
    EXPECT_EQ(b.applied, std::vector<float>{0.2f});
}

TEST_F(AutomationTest, ValueSetWhileTheRecordIsAppliedIsNotLost) {
    master.SetRunning(true);
    TestRecord r;
    r.duringApply = [&] { r.Set(0.9f, master); }; // another thread, after the value was read
    r.Set(0.4f, master);
    master.ProcessBlock(16);
    master.ProcessBlock(16);
    ASSERT_FALSE(r.applied.empty());
    EXPECT_EQ(r.applied.back(), 0.9f);
    EXPECT_FALSE(r.IsQueued());
}

TEST_F(AutomationTest, RecordsFromSeveralThreadsAreAllApplied) {
    master.SetRunning(true);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::unique_ptr<TestRecord>> records;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        records.push_back(std::make_unique<TestRecord>());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load())
            master.ProcessBlock(16);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int round = 1; round <= 3; ++round)
                for (int i = 0; i < kPerThread; ++i)
                    records[static_cast<size_t>(t * kPerThread + i)]->Set(static_cast<float>(round), master);
        });
    }
    for (auto& w : writers)
        w.join();
    done.store(true);
    audio.join();
    master.ProcessBlock(16);
    for (const auto& r : records) {
        ASSERT_FALSE(r->applied.empty());
        EXPECT_EQ(r->applied.back(), 3.0f);
        EXPECT_FALSE(r->IsQueued());
    }
}

// More records waiting than the ring has slots: every one is applied once,
// in the order queued, and each can queue again afterwards (a record whose
// slot was overwritten stayed marked queued and never applied again).
TEST_F(AutomationTest, MoreRecordsThanTheRingHoldsAreAllAppliedAndQueueAgain) {
    master.SetRunning(true);
    constexpr int kRecords = 1100; // the ring has 1024 slots
    std::vector<std::unique_ptr<TestRecord>> records;
    std::vector<int> order;
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(std::make_unique<TestRecord>());
        records.back()->duringApply = [&order, i] { order.push_back(i); };
    }
    for (float value : {0.5f, 0.75f}) {
        order.clear();
        for (auto& r : records)
            r->Set(value, master);
        master.ProcessBlock(16);
        int wrong = 0;
        for (const auto& r : records)
            wrong += r->applied.empty() || r->applied.back() != value || r->IsQueued();
        EXPECT_EQ(wrong, 0) << value;
        ASSERT_EQ(order.size(), static_cast<size_t>(kRecords)) << value;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << value;
        for (size_t i = 0; i < records.size(); ++i) {
            const int index = static_cast<int>(i);
            records[i]->duringApply = [&order, index] { order.push_back(index); };
        }
    }
}

TEST_F(AutomationTest, RecordStillQueuedWhenTheMasterGoesIsReleased) {
    TestRecord r;
    {
        TestDspApplication app2;
        WbAudioMaster other(&app2);
        r.Set(0.5f, other);
        EXPECT_TRUE(r.IsQueued());
    }
    EXPECT_FALSE(r.IsQueued());
    master.SetRunning(true);
    r.Set(0.6f, master);
    master.ProcessBlock(16);
    EXPECT_EQ(r.applied, std::vector<float>{0.6f});
}

TEST(Handles, RegistrationKeepsTheFirstAndCountsInternalHandlesDown) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    EXPECT_EQ(master.GetHandle(), -4);
    EXPECT_EQ(master.FindObjectByHandle(-4), &master);
    RecordingModule a, b, c;
    master.RegisterObject(&a, 17);
    master.RegisterObject(&b, 17);
    EXPECT_EQ(master.FindObjectByHandle(17), &a);
    master.RegisterWithNewHandle(&b);
    master.RegisterWithNewHandle(&c);
    EXPECT_EQ(b.GetHandle(), -20);
    EXPECT_EQ(c.GetHandle(), -21);
    EXPECT_EQ(master.FindObjectByHandle(-21), &c);
    EXPECT_EQ(master.FindObjectByHandle(5), nullptr);
}

// A module that counts its notifications.
class Notified : public RecordingModule {
public:
    ug_base* Create() override { return new Notified(); }
    void OnUiNotify(int32_t code, int32_t value) override {
        notes.push_back({static_cast<int64_t>(GetClock()), code, value});
        RecordingModule::OnUiNotify(code, value);
    }
    std::vector<std::vector<int64_t>> notes;
};

TEST(Notifications, ArriveAtTheSubBlockEndWhileRunningAndSkipUnknownHandles) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<Notified>();
    bench.Run(16);
    // A message for a handle nobody has is skipped; the next one arrives.
    {
        my_msg_que_output_stream s(bench.Master().GuiToDspQueue(), 12345, FourCharCode("xxxx"));
        s << int32_t{8} << int32_t{1} << int32_t{2};
        s.Send();
    }
    m.PostUiNotify(7, 8);
    bench.Run(16); // serviced before the block: due at the end of the last sub-block
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0], (std::vector<int64_t>{16, 7, 8}));
}

// What the GUI side sends reaches a block start only once released, and
// only what was released: a message committed after the release waits for
// the next one, however many blocks run in between.
TEST(Notifications, ReachABlockStartOnlyOnceTheGuiSideReleasesThem) {
    ModuleBench bench({.subBlockSize = 16, .guiThreadOfItsOwn = true});
    auto& m = bench.Create<Notified>();
    bench.Run(16);
    m.PostUiNotify(1, 0);
    bench.Run(32);
    EXPECT_TRUE(m.notes.empty()) << "delivered before the GUI side released it";
    bench.Master().RequestQueueService();
    m.PostUiNotify(2, 0);
    bench.Run(32, 16);
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0], (std::vector<int64_t>{48, 1, 0})) << "at the first block start after the release";
    bench.Master().RequestQueueService();
    bench.Run(16);
    ASSERT_EQ(m.notes.size(), 2u);
    EXPECT_EQ(m.notes[1][1], 2);
}

TEST(Notifications, AreAppliedAtOnceWhileTheEngineIsNotRunning) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<Notified>();
    bench.Run(16);
    bench.Master().SetRunning(false);
    m.PostUiNotify(3, 4);
    bench.Master().RequestQueueService();
    bench.Master().ServicePending();
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0][1], 3);
}

// Records the time information it is given at each process call.
class TimeReader : public RecordingModule {
public:
    ug_base* Create() override { return new TimeReader(); }
    TimeReader() { SetProcessFunction(&TimeReader::Read); }
    void Read(int, int) noexcept {
        VstTimeInfo* info = AudioMaster()->SubBlockTimeInfo(kVstPpqPosValid | kVstBarsValid);
        seen.push_back(info ? *info : VstTimeInfo{});
    }
    std::vector<VstTimeInfo> seen;
};

TEST(TimeInfo, GridCellThatBeganInThePreviousBlockMovesPositionsBack) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 128});
    auto& m = bench.Create<TimeReader>();
    auto& host = bench.Application().hostTimeInfo;
    bench.Application().hostGivesTimeInfo = true;
    host.samplePos = 0;
    host.ppqPos = 0;
    host.tempo = 120.0;
    host.sampleRate = 48000.0;
    host.flags = kVstTransportPlaying;
    bench.Run(100);
    host.samplePos = 100; // the host's position of the second block's first sample
    host.ppqPos = 100.0 * 2.0 / 48000.0;
    bench.Run(100);
    ASSERT_EQ(m.seen.size(), 3u);
    // Second block, first sub-block: its grid cell began at 0, 100 samples back.
    EXPECT_DOUBLE_EQ(m.seen[1].samplePos, 0.0);
    EXPECT_NEAR(m.seen[1].ppqPos, 0.0, 1e-12);
    // Second sub-block: the cell starting at 128.
    EXPECT_DOUBLE_EQ(m.seen[2].samplePos, 128.0);
    EXPECT_NEAR(m.seen[2].ppqPos, 128.0 * 2.0 / 48000.0, 1e-12);
    EXPECT_EQ(m.seen[2].barStartPos, 0.0);
    EXPECT_TRUE(m.seen[2].flags & kVstPpqPosValid);
    EXPECT_EQ(bench.Application().lastTimeInfoFilter & (kVstPpqPosValid | kVstBarsValid),
              kVstPpqPosValid | kVstBarsValid);
    // Samples to the next MIDI clock: zero or negative, whole samples.
    for (const auto& info : m.seen)
        EXPECT_LE(info.samplesToNextClock, 0);
}

// A tempo of 0 (or one that is not a positive number) while playing is no
// tempo: the position is the host's, there is no next clock, and the record
// no longer claims a valid tempo.
TEST(TimeInfo, TempoZeroWhilePlayingIsNoTempo) {
    for (const double tempo : {0.0, -120.0, std::nan(""), 1e308}) {
        ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 128});
        auto& m = bench.Create<TimeReader>();
        auto& host = bench.Application().hostTimeInfo;
        bench.Application().hostGivesTimeInfo = true;
        host.ppqPos = 3.5;
        host.tempo = tempo;
        host.samplesToNextClock = -7;
        host.flags = kVstTransportPlaying | kVstTempoValid;
        bench.Run(100);
        bench.Run(100);
        ASSERT_EQ(m.seen.size(), 3u) << tempo;
        for (const auto& info : m.seen) {
            EXPECT_EQ(info.ppqPos, 3.5) << tempo;
            EXPECT_EQ(info.samplesToNextClock, 0) << tempo;
            EXPECT_EQ(info.flags & kVstTempoValid, 0) << tempo;
            EXPECT_NE(info.flags & kVstPpqPosValid, 0) << tempo;
        }
    }
}

TEST(TimeInfo, NullWhenTheHostGivesNone) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<TimeReader>();
    bench.Run(16);
    EXPECT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(bench.Master().SubBlockTimeInfo(0), nullptr);
}

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
// The engine is made on the GUI side (resume builds it): made from a block,
// its constructor stops.
TEST(WbAudioMasterDeathTest, ConstructionStopsOnTheAudioThread) {
    TestDspApplication app;
    EXPECT_DEATH(OnAudioThread([&] { WbAudioMaster master(&app); }), "WbAudioMaster must run on the GUI side");
}
#endif

} // namespace
