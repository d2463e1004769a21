// The judgment of the host's pace on a clock the tests drive: hosts that pace
// in real time, that render, that alternate, and waits of other instances,
// alone and overlapping.
#include "engine/host_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

int64_t PeriodUs(int frames) { return static_cast<int64_t>(1e6 * frames / kRate); }

// One host's blocks on a clock of its own, in one process.
struct Host {
    ProcessPace& process;
    HostPace pace{process};
    int64_t now = 1'000'000;
    // `count` blocks of `frames`, each `gapUs` after the last and taking
    // `busy` of that gap in this engine; the verdict of each block start.
    std::vector<HostPace::Verdict> Blocks(int count, int frames, int64_t gapUs, double busy = 0.5) {
        std::vector<HostPace::Verdict> verdicts;
        for (int i = 0; i < count; ++i) {
            verdicts.push_back(pace.BlockStart(now, frames, kRate));
            pace.BlockEnd(now + static_cast<int64_t>(busy * static_cast<double>(gapUs)));
            now += gapUs;
        }
        return verdicts;
    }
};

using V = HostPace::Verdict;

int CountOf(const std::vector<V>& verdicts, V v) {
    int n = 0;
    for (V x : verdicts)
        n += x == v;
    return n;
}

// Blocks of 32 to 8192 frames: a host pacing in real time is live at every
// block after its first; one handing over a block in a tenth of its period
// is faster once its run holds 3 blocks and 0.05 s, and not judged before;
// one between 1 and 2 times real time counts as live once its window
// (0.25 s and 8 blocks) is filled.
TEST(HostPace, EachBlockSizeIsJudgedOverSeveralBlocks) {
    struct Case {
        int frames;
        double speed; // audio time over wall time
        V last;
    };
    const Case cases[] = {
        {32, 1.0, V::Live},     {256, 1.0, V::Live},     {8192, 1.0, V::Live}, {32, 10.0, V::Faster},
        {256, 10.0, V::Faster}, {8192, 10.0, V::Faster}, {256, 1.6, V::Live},  {8192, 1.6, V::Live},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.speed) + " times real time");
        ProcessPace process;
        Host host{process};
        const auto gap = static_cast<int64_t>(PeriodUs(c.frames) / c.speed);
        const int window = std::max(8, static_cast<int>(std::ceil(0.25 * kRate / c.frames)));
        const int run = std::max(3, static_cast<int>(std::ceil(0.05 * kRate / c.frames)));
        const std::vector<V> verdicts = host.Blocks(window + 40, c.frames, gap);
        const int judged = c.speed == 1.0 ? 1 : c.speed > 2 ? run : window;
        for (int i = 0; i < judged; ++i)
            EXPECT_EQ(verdicts[static_cast<size_t>(i)], V::Unknown) << "block " << i << ": judged on too little";
        EXPECT_NE(verdicts[static_cast<size_t>(judged)], V::Unknown) << "block " << judged << " was not judged";
        EXPECT_EQ(verdicts.back(), c.last);
        EXPECT_EQ(CountOf(verdicts, V::Faster) > 0, c.last == V::Faster);
        EXPECT_EQ(process.faster.load(), c.last == V::Faster);
    }
}

// A live host that hands over each 256-frame period as 8 blocks of 32 back
// to back, then waits for the next period, is live: its runs are too short
// to judge, and its window is paced.
TEST(HostPace, ALiveHostThatSplitsItsPeriodIsLive) {
    ProcessPace process;
    Host host{process};
    std::vector<V> verdicts;
    for (int period = 0; period < 200; ++period) {
        const std::vector<V> burst = host.Blocks(8, 32, 10);
        verdicts.insert(verdicts.end(), burst.begin(), burst.end());
        host.now += PeriodUs(256) - 80;
    }
    EXPECT_EQ(CountOf(verdicts, V::Faster), 0);
    EXPECT_EQ(verdicts.back(), V::Live);
}

// A host that renders 400 blocks, then paces 0.5 s, this engine's blocks
// taking 90 % of each period: its first block handed over a period after
// the last is live, and every paced block after it; back to
// rendering, it is faster again once its run holds 3 blocks and 0.05 s, and
// a single slow block of a render leaves it faster.
TEST(HostPace, AHostThatBeginsToPaceIsLiveAtOnce) {
    for (const int frames : {32, 256, 8192}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        ProcessPace process;
        Host host{process};
        const int64_t period = PeriodUs(frames);
        EXPECT_EQ(host.Blocks(400, frames, period / 20).back(), V::Faster);
        // The first paced block starts at once (the host begins its pace);
        // the next a period later. This engine's blocks take 90 % of it.
        host.Blocks(1, frames, period, 0.9);
        const std::vector<V> paced =
            host.Blocks(static_cast<int>(std::ceil(0.5 * kRate / frames)) + 8, frames, period, 0.9);
        EXPECT_EQ(CountOf(paced, V::Faster), 0);
        EXPECT_FALSE(process.faster.load());
        // Rendering again (an export after live play): faster once the run
        // holds 3 blocks and 0.05 s, with paced blocks still in its window.
        const std::vector<V> again = host.Blocks(800, frames, period / 20);
        const int run = std::max(3, static_cast<int>(std::ceil(0.05 * kRate / frames)));
        EXPECT_EQ(again[static_cast<size_t>(run) - 1], V::Live);
        EXPECT_EQ(again[static_cast<size_t>(run)], V::Faster);
        EXPECT_EQ(again.back(), V::Faster);
        // A render's single slow block is not a pace: 0.8 of its period, or
        // twice its period spent in this engine's block (a hiccup there).
        EXPECT_EQ(host.Blocks(1, frames, period * 8 / 10).back(), V::Faster);
        EXPECT_EQ(host.Blocks(1, frames, period / 20).back(), V::Faster);
        EXPECT_EQ(host.Blocks(1, frames, period * 2, 0.99).back(), V::Faster);
        EXPECT_EQ(host.Blocks(1, frames, period / 20).back(), V::Faster);
    }
}

// A render whose blocks wait behind another instance's wait for a file
// (500 ms, in a host that runs the instances one after the other) is still
// a render, and one instance's slow block is judged without the wait; a
// paced host is live however much other instances wait.
TEST(HostPace, AnotherInstancesWaitIsNotTheHostsPace) {
    ProcessPace process;
    Host render{process};
    const int64_t period = PeriodUs(256);
    EXPECT_EQ(render.Blocks(100, 256, period / 10).back(), V::Faster);
    process.waited.Begin(render.now);
    render.now += 500'000;
    process.waited.End(render.now);
    EXPECT_EQ(render.Blocks(1, 256, period / 10).back(), V::Faster);
    EXPECT_EQ(render.Blocks(100, 256, period / 10).back(), V::Faster);

    ProcessPace other;
    Host paced{other};
    paced.Blocks(100, 256, period);
    other.waited.Begin(paced.now - period / 2);
    other.waited.End(paced.now - period / 4);
    EXPECT_EQ(paced.Blocks(1, 256, period).back(), V::Live);
}

// Waits that overlap count once (their union); the unwaited time stands
// still while any waits and runs on after the last one ends.
TEST(HostPace, OverlappingWaitsCountOnce) {
    struct Wait {
        int64_t begin, end;
    };
    struct Case {
        const char* name;
        std::vector<Wait> waits;
        int64_t at;
        int64_t unwaited;
    };
    const Case cases[] = {
        {"none", {}, 1000, 1000},
        {"one", {{100, 400}}, 1000, 700},
        {"during one", {{100, 2000}}, 1000, 100},
        {"nested", {{100, 600}, {200, 300}}, 1000, 500},
        {"overlapping", {{100, 400}, {300, 700}}, 1000, 400},
        {"apart", {{100, 200}, {500, 600}}, 1000, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitedTime waited;
        // Every begin and end in time order.
        std::vector<std::pair<int64_t, bool>> events;
        for (const Wait& w : c.waits) {
            events.emplace_back(w.begin, true);
            if (w.end <= c.at)
                events.emplace_back(w.end, false);
        }
        std::sort(events.begin(), events.end());
        for (const auto& [t, begin] : events) {
            if (begin)
                waited.Begin(t);
            else
                waited.End(t);
        }
        EXPECT_EQ(waited.Unwaited(c.at), c.unwaited);
        EXPECT_EQ(waited.Waits(), c.waits.size());
    }
}

// A verdict of faster left by an earlier render: a new instance in a paced
// host makes it live at its second block, before its own window is filled.
TEST(HostPace, ANewInstanceInAPacedHostOverridesAnOldRender) {
    ProcessPace process;
    Host render{process};
    EXPECT_EQ(render.Blocks(100, 256, PeriodUs(256) / 10).back(), V::Faster);
    ASSERT_TRUE(process.faster.load());
    Host paced{process};
    paced.now = render.now + 1'000'000;
    EXPECT_EQ(paced.Blocks(2, 256, PeriodUs(256)).back(), V::Live);
    EXPECT_FALSE(process.faster.load());
}

// What a block may wait for: offline always, live never, an unsaid host
// as the process's verdict says while it is fresh; a verdict of faster that
// no engine has judged again for longer than its life (a render that ended
// long ago) lets nothing wait, and its life runs only outside waits.
TEST(HostPace, TheHostsWordComesFirst) {
    constexpr int64_t kJudged = 5'000'000;
    struct Case {
        bool faster;
        int64_t now;
        bool waitingSince; // a wait began at kJudged and still goes on
        bool mayWait;
    };
    const Case cases[] = {
        {false, kJudged, false, false},
        {true, kJudged, false, true},
        {true, kJudged + ProcessPace::kVerdictLifeUs, false, true},
        {true, kJudged + ProcessPace::kVerdictLifeUs + 1, false, false},
        {true, kJudged + 10 * ProcessPace::kVerdictLifeUs, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "faster " << c.faster << ", " << c.now - kJudged << " us after");
        ProcessPace process;
        process.faster = c.faster;
        process.judgedAtUs = process.waited.Unwaited(kJudged);
        if (c.waitingSince)
            process.waited.Begin(kJudged);
        EXPECT_TRUE(MayWait(HostMode::Offline, process, c.now));
        EXPECT_FALSE(MayWait(HostMode::Live, process, c.now));
        EXPECT_EQ(MayWait(HostMode::Unsaid, process, c.now), c.mayWait);
    }
}

} // namespace
