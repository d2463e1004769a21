// Voice clones in SIMD lanes: which modules the engine runs together, and that
// each still runs the samples, at the clock, that it would run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

// The header's helpers over eight and sixteen lanes pass vectors by value,
// which GCC notes as an ABI change in a file built without AVX; this test
// calls them only from functions built for their width.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#include "engine/lane_samples.h"
#pragma GCC diagnostic pop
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
// a new event or another process function of any clone ends it at once.
TEST_F(LanesTest, ABatchKeptFromAnEarlierSubBlockEndsWhereAFreshCheckWould) {
    Build(8, 8);
    master.ProcessBlock(16);
    ASSERT_EQ(modules[5]->id_, 5);
    modules[5]->AddEvent(master.MakeEvent(master.SampleClock() + 40, UET_UI_NOTIFY, 0, 0));
    const Groups whole{{0, 1, 2, 3, 4, 5, 6, 7}, {100}};
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4}, {5}, {5}, {6, 7}, {100}}));
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    modules[5]->AddEvent(master.MakeEvent(master.SampleClock() + 3, UET_UI_NOTIFY, 0, 0));
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1, 2, 3, 4}, {5}, {5}, {6, 7}, {100}}));
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    modules[2]->UseOtherProcess();
    EXPECT_EQ(Batches(RunSubBlock()), (Groups{{0, 1}, {2}, {3, 4, 5, 6, 7}, {100}}));
    modules[2]->UseBatchedProcess();
    EXPECT_EQ(Batches(RunSubBlock()), whole);
    for (LaneModule* m : modules)
        EXPECT_EQ(m->GetClock(), master.SampleClock());
    root.reset();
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

LANES_AVX2 void LoadEightLanePairs(const float* const (&at)[8], LaneFloat<8>& first, LaneFloat<8>& second) {
    LoadLanePairs(at, first, second);
}

// Each lane's two neighbouring floats, read as one 8-byte word, come back
// unchanged in both vectors: a pair that is a signalling NaN, a denormal or
// negative zero keeps its bits (no arithmetic or conversion on the way), at
// any alignment and in any lane order. Lane l reads from table + start[l].
template <int W>
void CheckLanePairs(const float* table, const int (&start)[8]) {
    const float* at[W];
    for (int l = 0; l < W; ++l)
        at[l] = table + start[l];
    LaneFloat<W> first, second;
    if constexpr (W == 8)
        LoadEightLanePairs(at, first, second);
    else
        LoadLanePairs(at, first, second);
    for (int l = 0; l < W; ++l) {
        EXPECT_EQ(std::bit_cast<uint32_t>(first[l]), std::bit_cast<uint32_t>(at[l][0])) << W << " lanes, lane " << l;
        EXPECT_EQ(std::bit_cast<uint32_t>(second[l]), std::bit_cast<uint32_t>(at[l][1])) << W << " lanes, lane " << l;
    }
}

TEST(LanePairs, EveryLaneGetsItsOwnTwoFloatsBitForBit) {
    const uint32_t patterns[] = {0x7f800001u, 0xffc00123u, 0x80000000u, 0x00000001u, 0x3f800000u,
                                 0xbf7fffffu, 0x7f7fffffu, 0x00800000u, 0x7f800000u, 0x12345678u};
    float table[64];
    for (int i = 0; i < 64; ++i)
        table[i] = std::bit_cast<float>(patterns[i % std::size(patterns)] ^ static_cast<uint32_t>(i << 8));
    // Odd and even starts, lanes out of order, two lanes on one entry.
    const int starts[][8] = {{0, 1, 2, 3, 4, 5, 6, 7},
                             {61, 3, 0, 17, 62, 9, 9, 40},
                             {7, 6, 5, 4, 3, 2, 1, 0},
                             {13, 13, 13, 13, 13, 13, 13, 13}};
    for (const auto& start : starts) {
        CheckLanePairs<4>(table, start);
        if (CpuLaneWidth() >= 8)
            CheckLanePairs<8>(table, start);
    }
}

LANES_AVX2 void LoadEightLaneRows(const float* const* rows, int at, LaneFloat<8>* samples) {
    LoadLaneRows<LaneFloat<8>>(rows, at, samples);
}
LANES_AVX2 void StoreEightLaneRows(float* const* rows, int rowCount, int at, const LaneFloat<8>* samples) {
    StoreLaneRows<LaneFloat<8>>(rows, rowCount, at, samples);
}

// A block read across W rows gives sample i of lane l in lane l of vector i,
// bits unchanged (every value a signalling NaN, which any arithmetic would
// quiet); written back to the first rowCount rows it lands in those rows'
// block alone, the other rows and the floats around the block untouched.
template <int W>
void CheckLaneRows() {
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
    if constexpr (W == 8)
        LoadEightLaneRows(inRows, kAt, samples);
    else
        LoadLaneRows<V>(inRows, kAt, samples);
    for (int i = 0; i < B; ++i)
        for (int l = 0; l < W; ++l)
            EXPECT_EQ(std::bit_cast<uint32_t>(samples[i][l]), std::bit_cast<uint32_t>(in[l][kAt + i]))
                << W << " lanes, sample " << i << ", lane " << l;
    for (int rowCount = 1; rowCount <= W; ++rowCount) {
        float out[W][kLength];
        float* outRows[W];
        for (int l = 0; l < W; ++l) {
            std::fill(std::begin(out[l]), std::end(out[l]), std::bit_cast<float>(kUntouched));
            outRows[l] = out[l];
        }
        if constexpr (W == 8)
            StoreEightLaneRows(outRows, rowCount, kAt, samples);
        else
            StoreLaneRows<V>(outRows, rowCount, kAt, samples);
        for (int l = 0; l < W; ++l)
            for (int i = 0; i < kLength; ++i) {
                const bool written = l < rowCount && i >= kAt && i < kAt + B;
                EXPECT_EQ(std::bit_cast<uint32_t>(out[l][i]), written ? std::bit_cast<uint32_t>(in[l][i]) : kUntouched)
                    << W << " lanes, " << rowCount << " rows, row " << l << ", float " << i;
            }
    }
}

TEST(LaneRows, ABlockCrossesRowsAndBackBitForBit) {
    CheckLaneRows<4>();
    if (CpuLaneWidth() >= 8)
        CheckLaneRows<8>();
}

} // namespace
