// Voice clones in SIMD lanes: which modules the engine runs together, and that
// each still runs the samples, at the clock, that it would run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/lane_samples.h"
#include "engine/lanes.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

namespace {

// One call of a process function: the modules it ran (one for the scalar
// function, several for the batched one), their clocks, the span.
struct LaneRun {
    std::vector<int> modules;
    std::vector<timestamp_t> clocks;
    int offset;
    int count;
    int width = 0; // the engine's width, for a function that takes the whole batch
};

class LaneModule : public ug_base {
public:
    LaneModule(std::vector<LaneRun>* log, int id) : id_(id), log_(log) { UseBatchedProcess(); }
    ug_base* Create() override { return new LaneModule(log_, 0); }
    void UseBatchedProcess() { SetProcessFunction(&LaneModule::Process, &RunInLaneGroups<&Lanes>); }
    void UseOtherProcess() { SetProcessFunction(&LaneModule::Other, &RunInLaneGroups<&Lanes>); }
    void UseWholeBatch() { SetProcessFunction(&LaneModule::Process, &WholeBatch); }
    void UseScalarOnly() { SetProcessFunction(&LaneModule::Process); }
    void Process(int offset, int count) noexcept { log_->push_back({{id_}, {GetClock()}, offset, count}); }
    void Other(int offset, int count) noexcept { Process(offset, count); }
    static void Lanes(ug_base* const* lanes, int n, int offset, int count) noexcept {
        LaneRun run{{}, {}, offset, count};
        for (int i = 0; i < n; ++i) {
            auto* m = static_cast<LaneModule*>(lanes[i]);
            run.modules.push_back(m->id_);
            run.clocks.push_back(m->GetClock());
        }
        static_cast<LaneModule*>(lanes[0])->log_->push_back(run);
    }
    static void WholeBatch(ug_base* const* lanes, int n, int width, int offset, int count) noexcept {
        Lanes(lanes, n, offset, count);
        static_cast<LaneModule*>(lanes[0])->log_->back().width = width;
    }
    int id_;

private:
    std::vector<LaneRun>* log_;
};

using Groups = std::vector<std::vector<int>>;

class LanesTest : public ::testing::Test {
protected:
    // `voices` clones of one module (ids 0..voices-1), then one module of
    // the same type that is no clone of it (id 100), all of one sort order.
    void Build(int voices, int width) {
        master.SetSubBlockSize(16);
        master.SetLaneWidth(width);
        root->SetAudioMaster(&master);
        auto* original = new LaneModule(&log, 0);
        Add(original);
        for (int v = 1; v < voices; ++v) {
            auto* clone = static_cast<LaneModule*>(original->Clone());
            clone->id_ = v;
            Add(clone);
        }
        Add(new LaneModule(&log, 100));
        master.AttachRootContainer(root.get());
        master.SetRunning(true);
        modules.clear();
        for (EventProcessor* p = master.FirstActiveProcessor(); p; p = p->NextProcessor())
            if (auto* m = dynamic_cast<LaneModule*>(p))
                modules.push_back(m);
    }
    void Add(LaneModule* m) {
        m->SetSortOrder(10);
        root->AddModule(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
    }
    // Eight clones and no other module, after the sub-block that handles
    // their start events and one that runs them as one batch.
    void StartEightClonesAlone() {
        Build(8, 8);
        master.RemoveProcessor(modules.back());
        master.ProcessBlock(16);
        EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4, 5, 6, 7}}));
    }
    // The runs of one sub-block of 16 samples.
    std::vector<LaneRun> RunSubBlock() {
        log.clear();
        master.ProcessBlock(16);
        return log;
    }
    // A module whose clock has passed its next event has run samples that
    // the event should have cut.
    ::testing::AssertionResult NoModuleRanPastItsEvent() const {
        for (const LaneModule* m : modules)
            if (const WirebloomEvent* e = m->Events().Head(); e != nullptr && e->timeStamp < m->GetClock())
                return ::testing::AssertionFailure()
                       << "module " << m->id_ << " ran to " << m->GetClock() << " past its event at " << e->timeStamp;
        return ::testing::AssertionSuccess();
    }
    static std::vector<std::vector<int>> Batches(const std::vector<LaneRun>& runs) {
        std::vector<std::vector<int>> groups;
        for (const LaneRun& r : runs)
            groups.push_back(r.modules);
        return groups;
    }

    TestDspApplication app;
    WbAudioMaster master{&app};
    std::unique_ptr<ug_container> root = std::make_unique<ug_container>();
    std::vector<LaneRun> log;
    std::vector<LaneModule*> modules; // in active-list order
};

TEST_F(LanesTest, ConsecutiveClonesRunTogetherUpToTheWidth) {
    const struct {
        int voices, width;
        Groups expected;
    } cases[] = {
        {6, 4, {{0, 1, 2, 3}, {4, 5}, {100}}},
        {6, 8, {{0, 1, 2, 3, 4, 5}, {100}}},
        {9, 8, {{0, 1, 2, 3, 4, 5, 6, 7}, {8}, {100}}},
        {3, 1, {{0}, {1}, {2}, {100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices, width " << c.width);
        log.clear();
        root = std::make_unique<ug_container>();
        Build(c.voices, c.width);
        master.ProcessBlock(16); // the first sub-block handles the start events
        const auto runs = RunSubBlock();
        EXPECT_EQ(Batches(runs), c.expected);
        for (const LaneRun& r : runs) {
            EXPECT_EQ(r.offset, 0);
            EXPECT_EQ(r.count, 16);
            for (timestamp_t clock : r.clocks)
                EXPECT_EQ(clock, 16u);
        }
        for (LaneModule* m : modules)
            EXPECT_EQ(m->GetClock(), 32u);
        root.reset();
    }
}

// A kernel that runs several groups at once is handed every clone that can
// run together, with the width it is to use.
TEST_F(LanesTest, AWholeBatchReachesAKernelThatTakesIt) {
    const struct {
        int voices, width;
        Groups expected;
    } cases[] = {
        {9, 8, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {100}}},
        {20, 4, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices, width " << c.width);
        root = std::make_unique<ug_container>();
        Build(c.voices, c.width);
        for (LaneModule* m : modules)
            m->UseWholeBatch();
        master.ProcessBlock(16);
        const auto runs = RunSubBlock();
        EXPECT_EQ(Batches(runs), c.expected);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().width, c.width);
        root.reset();
    }
}

TEST_F(LanesTest, ACloneThatDiffersRunsAloneAndEndsTheBatch) {
    Build(8, 8);
    master.ProcessBlock(16);
    ASSERT_EQ(modules[2]->id_, 2);
    // An event inside the span: voice 2 runs alone, cut at the event.
    modules[2]->AddEvent(master.MakeEvent(master.SampleClock() + 5, UET_UI_NOTIFY, 0, 0));
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1}, {2}, {2}, {3, 4, 5, 6, 7}, {100}}));
    // An event at the span's end does not end the batch.
    modules[2]->AddEvent(master.MakeEvent(master.SampleClock() + 16, UET_UI_NOTIFY, 0, 0));
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4, 5, 6, 7}, {100}}));
    RunSubBlock(); // voice 2 handles that event
    // Another process function, and one without a batched form.
    modules[3]->UseOtherProcess();
    modules[6]->UseScalarOnly();
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2}, {3}, {4, 5}, {6}, {7}, {100}}));
    for (LaneModule* m : modules)
        EXPECT_EQ(m->GetClock(), master.SampleClock());
    root.reset();
}

// A batch found in one sub-block is run again in the next ones without a
// look at each clone, only while it is still what a look would find: an
// event already pending ends it in the sub-block that reaches the event, and
// a new event or another process function of any clone ends it at once. Each
// step is fatal: a batch run past an event leaves that clone's own sub-block
// loop spinning on the event in the next one.
TEST_F(LanesTest, ABatchKeptFromAnEarlierSubBlockEndsWhereAFreshCheckWould) {
    Build(8, 8);
    master.ProcessBlock(16);
    ASSERT_EQ(modules[5]->id_, 5);
    modules[5]->AddEvent(master.MakeEvent(master.SampleClock() + 40, UET_UI_NOTIFY, 0, 0));
    const Groups whole{{0, 1, 2, 3, 4, 5, 6, 7}, {100}};
    ASSERT_EQ(Batches(RunSubBlock()), whole);
    ASSERT_EQ(Batches(RunSubBlock()), whole);
    ASSERT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4}, {5}, {5}, {6, 7}, {100}}));
    ASSERT_EQ(Batches(RunSubBlock()), whole);
    modules[5]->AddEvent(master.MakeEvent(master.SampleClock() + 3, UET_UI_NOTIFY, 0, 0));
    ASSERT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4}, {5}, {5}, {6, 7}, {100}}));
    ASSERT_EQ(Batches(RunSubBlock()), whole);
    modules[2]->UseOtherProcess();
    ASSERT_EQ(Batches(RunSubBlock()), (Groups{{0, 1}, {2}, {3, 4, 5, 6, 7}, {100}}));
    modules[2]->UseBatchedProcess();
    ASSERT_EQ(Batches(RunSubBlock()), whole);
    for (LaneModule* m : modules)
        EXPECT_EQ(m->GetClock(), master.SampleClock());
    root.reset();
}

// Every change to a clone that a kept batch rests on ends the batch in the
// sub-block it comes in: each way an event reaches a clone (in time order, or
// ahead of its time's other events; late, so due at the clone's clock) and
// each change of its process function. A batch kept past the change would run
// the clone past its event, which its own sub-block loop never reaches again
// (it spins on an event behind its clock), or in a function it no longer runs;
// so the check stops at the first clone that ran past an event, before any
// further sub-block.
TEST_F(LanesTest, EveryChangeToACloneEndsAKeptBatchAtOnce) {
    using Change = void (*)(WbAudioMaster&, LaneModule&);
    const Groups cutAtTheEvent{{0, 1, 2, 3, 4}, {5}, {5}, {6, 7}, {100}};
    const Groups alone{{0, 1, 2, 3, 4}, {5}, {6, 7}, {100}};
    const struct {
        const char* change;
        Change apply;
        Groups expected;
    } cases[] = {
        {"an event",
         [](WbAudioMaster& master, LaneModule& clone) {
             clone.AddEvent(master.MakeEvent(master.SampleClock() + 3, UET_UI_NOTIFY, 0, 0));
         },
         cutAtTheEvent},
        {"an event ahead of its time's others",
         [](WbAudioMaster& master, LaneModule& clone) {
             clone.AddEventAhead(master.MakeEvent(master.SampleClock() + 3, UET_UI_NOTIFY, 0, 0));
         },
         cutAtTheEvent},
        {"a late event",
         [](WbAudioMaster& master, LaneModule& clone) {
             clone.AddEvent(master.MakeEvent(master.SampleClock() - 5, UET_UI_NOTIFY, 0, 0));
         },
         alone},
        {"another process function with the same batched form",
         [](WbAudioMaster&, LaneModule& clone) { clone.UseOtherProcess(); }, alone},
        {"the same process function without its batched form",
         [](WbAudioMaster&, LaneModule& clone) { clone.UseScalarOnly(); }, alone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        root = std::make_unique<ug_container>();
        Build(8, 8);
        master.ProcessBlock(16);
        ASSERT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4, 5, 6, 7}, {100}}));
        ASSERT_EQ(modules[5]->id_, 5);
        c.apply(master, *modules[5]);
        const auto runs = RunSubBlock();
        ASSERT_TRUE(NoModuleRanPastItsEvent());
        ASSERT_EQ(Batches(runs), c.expected);
        for (LaneModule* m : modules)
            ASSERT_EQ(m->GetClock(), master.SampleClock()) << "module " << m->id_;
        root.reset();
    }
}

// The batch is read from the list again whenever the list has changed since
// the last sub-block: a clone that leaves is not run, one that joins is.
TEST_F(LanesTest, ABatchFollowsTheClonesThatLeaveAndJoinTheList) {
    StartEightClonesAlone();
    ASSERT_EQ(modules[3]->id_, 3);
    master.RemoveProcessor(modules[3]);
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 4, 5, 6, 7}}));
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 4, 5, 6, 7}}));
    master.RemoveProcessor(modules[0]);
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{1, 2, 4, 5, 6, 7}}));
    master.AddProcessor(modules[3]);
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{1, 2, 4, 5, 6, 7, 3}}));
    root.reset();
}

// Each clone keeps its place in the run read from the list, so that the batch
// after a clone that ran alone (ahead of the others, among them, or in the
// sub-block in which the list changed) and the whole batch of the sub-block
// after are the clones a fresh read of the list would give.
TEST_F(LanesTest, ABatchAfterACloneThatRanAloneStartsAtItsPlaceInTheRun) {
    StartEightClonesAlone();
    ASSERT_EQ(modules[6]->id_, 6);
    master.RemoveProcessor(modules[6]);
    modules[0]->AddEvent(master.MakeEvent(master.SampleClock() + 5, UET_UI_NOTIFY, 0, 0));
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0}, {0}, {1, 2, 3, 4, 5, 7}}));
    const Groups whole{{0, 1, 2, 3, 4, 5, 7}};
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    modules[2]->AddEvent(master.MakeEvent(master.SampleClock() + 5, UET_UI_NOTIFY, 0, 0));
    modules[5]->AddEvent(master.MakeEvent(master.SampleClock() + 7, UET_UI_NOTIFY, 0, 0));
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1}, {2}, {2}, {3, 4}, {5}, {5}, {7}}));
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    for (LaneModule* m : modules) {
        if (m != modules[6] && m->id_ != 100) {
            EXPECT_EQ(m->GetClock(), master.SampleClock());
        }
    }
    root.reset();
}

// A run of more clones than a batch holds runs in batches of the most a batch
// holds, from its first clone on, in every sub-block.
TEST_F(LanesTest, ARunLongerThanABatchRunsInBatchesOfTheMostItHolds) {
    const int voices = kMaxBatchLanes + 2;
    Build(voices, 8);
    for (LaneModule* m : modules)
        m->UseWholeBatch();
    master.ProcessBlock(16);
    std::vector<int> first(kMaxBatchLanes);
    for (int i = 0; i < kMaxBatchLanes; ++i)
        first[i] = i;
    const Groups expected{first, {kMaxBatchLanes, kMaxBatchLanes + 1}, {100}};
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(Batches(RunSubBlock()), expected) << "sub-block " << block;
    root.reset();
}

// The list runs from the highest sort order to the lowest, and a processor
// joins after every one of its order already there, whatever the order in
// which the others joined (the place is looked for from the one that joined
// last, forward or back).
TEST_F(LanesTest, ProcessorsJoinByTheirSortOrderWhateverOrderTheyJoinIn) {
    const std::vector<std::vector<int>> sequences = {
        {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {3, 1, 4, 1, 5, 2, 5, 3}, {2, 2, 7, 1, 7, 2, 0}};
    for (const auto& orders : sequences) {
        SCOPED_TRACE(testing::Message() << "first orders " << orders[0] << " " << orders[1] << " " << orders[2]);
        root = std::make_unique<ug_container>();
        master.SetSubBlockSize(16);
        root->SetAudioMaster(&master);
        std::vector<LaneModule*> joining;
        for (size_t i = 0; i < orders.size(); ++i) {
            auto* m = new LaneModule(&log, static_cast<int>(i));
            m->UseScalarOnly();
            m->SetSortOrder(orders[i]);
            root->AddModule(m);
            m->CreatePlugsFromPinList();
            m->OnPlugsCreated();
            joining.push_back(m);
        }
        master.AttachRootContainer(root.get());
        master.SetRunning(true);
        for (LaneModule* m : joining)
            master.RemoveProcessor(m);
        for (LaneModule* m : joining)
            master.AddProcessor(m);
        std::vector<int> expected(orders.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<int>(i);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return orders[a] > orders[b]; });
        std::vector<int> listed;
        for (EventProcessor* p = master.FirstActiveProcessor(); p; p = p->NextProcessor())
            if (auto* m = dynamic_cast<LaneModule*>(p))
                listed.push_back(m->id_);
        EXPECT_EQ(listed, expected);
        root.reset();
    }
}

// Two modules of one sort order whose voices join one by one (A0 B0 A1 B1
// ...) would alternate in the list; each clone joins beside the last of its
// own module's clones instead, unless a module whose place among the others
// is not free (its order is not the one the graph sort gave its original)
// stands between.
TEST_F(LanesTest, ClonesOfOneModuleJoinSideBySide) {
    master.SetSubBlockSize(16);
    master.SetLaneWidth(8);
    root->SetAudioMaster(&master);
    auto* a = new LaneModule(&log, 0);
    auto* b = new LaneModule(&log, 10);
    auto* stepped = new LaneModule(&log, 50);
    std::vector<LaneModule*> joined;
    auto join = [&](LaneModule* m, int order) {
        m->SetSortOrder(order);
        root->AddModule(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        joined.push_back(m);
    };
    auto clone = [](LaneModule* original, int id) {
        auto* c = static_cast<LaneModule*>(original->Clone());
        c->id_ = id;
        return c;
    };
    join(a, 10);
    join(b, 10);
    join(clone(a, 1), 10);
    join(clone(b, 11), 10);
    join(clone(a, 2), 10);
    join(clone(b, 12), 10);
    // The other ordering: a clone one below its original, as a note source's.
    join(stepped, 11);
    join(clone(stepped, 51), 10);
    join(clone(a, 3), 10);
    join(clone(b, 13), 10);
    master.AttachRootContainer(root.get());
    master.SetRunning(true);
    master.ProcessBlock(16);
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{50}, {0, 1, 2}, {10, 11, 12}, {51}, {3}, {13}}));

    // A clone that slept and wakes joins the last of its module's clones.
    LaneModule* a1 = joined[2];
    ASSERT_EQ(a1->id_, 1);
    master.RemoveProcessor(a1);
    master.AddProcessor(a1);
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{50}, {0, 2}, {10, 11, 12}, {51}, {3, 1}, {13}}));
    root.reset();
}

// The pair loads and the row loads and stores at each width, in functions
// built as the engine builds their callers: eight lanes for AVX2, sixteen for
// AVX-512. Sixteen lanes are also built for AVX2, where the compiler carries
// each vector in two halves: the same shuffles, so that a CPU without AVX-512
// still checks the sixteen-lane source.
template <int W>
using PairLoad = void (*)(const float* const (&at)[W], LaneFloat<W>& first, LaneFloat<W>& second);
template <int W>
struct RowCopies {
    void (*load)(const float* const* rows, int at, LaneFloat<W>* samples);
    void (*store)(float* const* rows, int rowCount, int at, const LaneFloat<W>* samples);
};

template <int W>
[[gnu::always_inline]] inline void LoadPairs(const float* const (&at)[W], LaneFloat<W>& first, LaneFloat<W>& second) {
    LoadLanePairs(at, first, second);
}
template <int W>
[[gnu::always_inline]] inline void LoadRows(const float* const* rows, int at, LaneFloat<W>* samples) {
    LoadLaneRows<LaneFloat<W>>(rows, at, samples);
}
template <int W>
[[gnu::always_inline]] inline void StoreRows(float* const* rows, int rowCount, int at, const LaneFloat<W>* samples) {
    StoreLaneRows<LaneFloat<W>>(rows, rowCount, at, samples);
}

void LoadPairsSse2(const float* const (&at)[4], LaneFloat<4>& first, LaneFloat<4>& second) {
    LoadPairs<4>(at, first, second);
}
LANES_AVX2 void LoadPairsAvx2(const float* const (&at)[8], LaneFloat<8>& first, LaneFloat<8>& second) {
    LoadPairs<8>(at, first, second);
}
LANES_AVX2 void LoadSixteenPairsAvx2(const float* const (&at)[16], LaneFloat<16>& first, LaneFloat<16>& second) {
    LoadPairs<16>(at, first, second);
}
LANES_AVX512 void LoadPairsAvx512(const float* const (&at)[16], LaneFloat<16>& first, LaneFloat<16>& second) {
    LoadPairs<16>(at, first, second);
}

void LoadRowsSse2(const float* const* rows, int at, LaneFloat<4>* samples) { LoadRows<4>(rows, at, samples); }
void StoreRowsSse2(float* const* rows, int rowCount, int at, const LaneFloat<4>* samples) {
    StoreRows<4>(rows, rowCount, at, samples);
}
LANES_AVX2 void LoadRowsAvx2(const float* const* rows, int at, LaneFloat<8>* samples) {
    LoadRows<8>(rows, at, samples);
}
LANES_AVX2 void StoreRowsAvx2(float* const* rows, int rowCount, int at, const LaneFloat<8>* samples) {
    StoreRows<8>(rows, rowCount, at, samples);
}
LANES_AVX2 void LoadSixteenRowsAvx2(const float* const* rows, int at, LaneFloat<16>* samples) {
    LoadRows<16>(rows, at, samples);
}
LANES_AVX2 void StoreSixteenRowsAvx2(float* const* rows, int rowCount, int at, const LaneFloat<16>* samples) {
    StoreRows<16>(rows, rowCount, at, samples);
}
LANES_AVX512 void LoadRowsAvx512(const float* const* rows, int at, LaneFloat<16>* samples) {
    LoadRows<16>(rows, at, samples);
}
LANES_AVX512 void StoreRowsAvx512(float* const* rows, int rowCount, int at, const LaneFloat<16>* samples) {
    StoreRows<16>(rows, rowCount, at, samples);
}

// Each lane's two neighbouring floats, read as one 8-byte word, come back
// unchanged in both vectors: a pair that is a signalling NaN, a denormal or
// negative zero keeps its bits (no arithmetic or conversion on the way), at
// any alignment and in any lane order. Lane l reads from table + start[l].
template <int W>
void CheckLanePairs(const char* build, PairLoad<W> load, const float* table, const int (&start)[16]) {
    const float* at[W];
    for (int l = 0; l < W; ++l)
        at[l] = table + start[l];
    LaneFloat<W> first, second;
    load(at, first, second);
    for (int l = 0; l < W; ++l) {
        EXPECT_EQ(std::bit_cast<uint32_t>(first[l]), std::bit_cast<uint32_t>(at[l][0]))
            << W << " lanes (" << build << "), lane " << l;
        EXPECT_EQ(std::bit_cast<uint32_t>(second[l]), std::bit_cast<uint32_t>(at[l][1]))
            << W << " lanes (" << build << "), lane " << l;
    }
}

TEST(LanePairs, EveryLaneGetsItsOwnTwoFloatsBitForBit) {
    const uint32_t patterns[] = {0x7f800001u, 0xffc00123u, 0x80000000u, 0x00000001u, 0x3f800000u,
                                 0xbf7fffffu, 0x7f7fffffu, 0x00800000u, 0x7f800000u, 0x12345678u};
    float table[64];
    for (int i = 0; i < 64; ++i)
        table[i] = std::bit_cast<float>(patterns[i % std::size(patterns)] ^ static_cast<uint32_t>(i << 8));
    // Odd and even starts, lanes out of order, two lanes on one entry.
    const int starts[][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                              {61, 3, 0, 17, 62, 9, 9, 40, 33, 1, 58, 62, 2, 47, 20, 11},
                              {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                              {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13}};
    for (const auto& start : starts) {
        CheckLanePairs<4>("SSE2", &LoadPairsSse2, table, start);
        if (CpuLaneWidth() >= 8) {
            CheckLanePairs<8>("AVX2", &LoadPairsAvx2, table, start);
            CheckLanePairs<16>("AVX2", &LoadSixteenPairsAvx2, table, start);
        }
        if (CpuLaneWidth() >= 16)
            CheckLanePairs<16>("AVX-512", &LoadPairsAvx512, table, start);
    }
}

// A block read across W rows gives sample i of lane l in lane l of vector i,
// bits unchanged (every value a signalling NaN, which any arithmetic would
// quiet); written back to the first rowCount rows it lands in those rows'
// block alone, the other rows and the floats around the block untouched.
template <int W>
void CheckLaneRows(const char* build, RowCopies<W> copies) {
    using V = LaneFloat<W>;
    constexpr int B = kLaneBlock<V>, kAt = 8, kLength = 24;
    constexpr uint32_t kUntouched = 0x7fbfffffu;
    float in[W][kLength];
    const float* inRows[W];
    for (int l = 0; l < W; ++l) {
        for (int i = 0; i < kLength; ++i)
            in[l][i] = std::bit_cast<float>(0x7fa00000u | static_cast<uint32_t>(l << 8 | i));
        inRows[l] = in[l];
    }
    V samples[B];
    copies.load(inRows, kAt, samples);
    for (int i = 0; i < B; ++i)
        for (int l = 0; l < W; ++l)
            EXPECT_EQ(std::bit_cast<uint32_t>(samples[i][l]), std::bit_cast<uint32_t>(in[l][kAt + i]))
                << W << " lanes (" << build << "), sample " << i << ", lane " << l;
    for (int rowCount = 1; rowCount <= W; ++rowCount) {
        float out[W][kLength];
        float* outRows[W];
        for (int l = 0; l < W; ++l) {
            std::fill(std::begin(out[l]), std::end(out[l]), std::bit_cast<float>(kUntouched));
            outRows[l] = out[l];
        }
        copies.store(outRows, rowCount, kAt, samples);
        for (int l = 0; l < W; ++l)
            for (int i = 0; i < kLength; ++i) {
                const bool written = l < rowCount && i >= kAt && i < kAt + B;
                EXPECT_EQ(std::bit_cast<uint32_t>(out[l][i]), written ? std::bit_cast<uint32_t>(in[l][i]) : kUntouched)
                    << W << " lanes (" << build << "), " << rowCount << " rows, row " << l << ", float " << i;
            }
    }
}

TEST(LaneRows, ABlockCrossesRowsAndBackBitForBit) {
    CheckLaneRows<4>("SSE2", {&LoadRowsSse2, &StoreRowsSse2});
    if (CpuLaneWidth() >= 8) {
        CheckLaneRows<8>("AVX2", {&LoadRowsAvx2, &StoreRowsAvx2});
        CheckLaneRows<16>("AVX2", {&LoadSixteenRowsAvx2, &StoreSixteenRowsAvx2});
    }
    if (CpuLaneWidth() >= 16)
        CheckLaneRows<16>("AVX-512", {&LoadRowsAvx512, &StoreRowsAvx512});
}

} // namespace
