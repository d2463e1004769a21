// The judgment of the host's pace (engine/host_pace.h) on a clock the tests
// drive: simulated processes of one or two hosts, each running one or more
// instances (engines) on one thread or spread over several, that pace in
// real time, render, pause, change their rate, and wait.
//
// - Generated patterns, thousands of them: no paced block is ever judged
//   faster (but in the stretch after a render that the rule names, and
//   while a wait its host's waiter never ended still counts), and every
//   render of 2 times real time or more is judged faster at the block that
//   holds the due sample (FileStartRule, a host that never says) of a file
//   asked for at any of its blocks.
// - Named rows: host patterns that flipped the one judgment the process
//   used to share (judged on single blocks and short runs).
// - The registry of waits: unions, threads, limits, waiters gone.
#include "engine/host_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "modules/players/file_start_rule.h"

namespace {

using V = HostPace::Verdict;

constexpr int64_t kNever = INT64_MAX;
// The limit of a block's wait (ProgressWord::kTotalLimitMs).
constexpr int64_t kWaitLimitUs = 30'000'000;

// ---- a simulated process ----------------------------------------------------------------

// One engine's host block: when, on which thread, how long, and what the
// rule promises for it.
struct BlockAt {
    int64_t at = 0;
    int engine = 0;
    uint64_t thread = 0;
    int frames = 0;
    double rate = 48000.0;
    int announced = 0;
    int64_t sample = 0; // the engine's clock at the block's start
    int phase = -1;     // the host's phase (a render's requests are checked within it)
    bool render = false;
    bool mustBeLive = false;
    V verdict = V::Live;
    double ahead = 0.0;
    double margin = 0.0;
};

struct WaitAt {
    int64_t begin = 0;
    int64_t end = kNever; // kNever: its waiter never ends it
    uint64_t thread = 0;
    uint64_t ticket = 0;
};

// A file asked for in an engine's block, at a sample in it.
struct Ask {
    size_t block = 0; // index in the process's blocks
    int64_t sample = 0;
};

struct Engine {
    std::unique_ptr<HostPace> pace;
    std::vector<size_t> blocks; // in order
    int64_t sample = 0;
    double audio = 0.0;
    double renderEnd = -1.0; // its audio at the end of its latest render (-1: none; -2: rendering now)
    double longest = 0.0;    // its longest block or announced size so far, in seconds
    std::vector<Ask> asks;
};

class Process {
public:
    WaitRegistry waits;
    std::vector<Engine> engines;
    std::vector<BlockAt> blocks;
    std::vector<WaitAt> waitList;

    int NewEngine() {
        engines.push_back({});
        engines.back().pace = std::make_unique<HostPace>(waits);
        return static_cast<int>(engines.size()) - 1;
    }
    size_t Block(int engine, int64_t at, uint64_t thread, int frames, double rate, int announced) {
        Engine& e = engines[static_cast<size_t>(engine)];
        BlockAt b;
        b.at = at;
        b.engine = engine;
        b.thread = thread;
        b.frames = frames;
        b.rate = rate;
        b.announced = announced;
        b.sample = e.sample;
        blocks.push_back(b);
        e.blocks.push_back(blocks.size() - 1);
        e.sample += frames;
        e.audio += frames / rate;
        e.longest = std::max({e.longest, frames / rate, announced / rate});
        return blocks.size() - 1;
    }
    void Wait(uint64_t thread, int64_t begin, int64_t end) { waitList.push_back({begin, end, thread, 0}); }

    // Runs every block start and wait in time order (at one time: a wait's
    // end, then a block's start, then a wait's begin).
    void Run() {
        struct Event {
            int64_t at;
            int kind; // 0: a wait ends, 1: a block starts, 2: a wait begins
            size_t index;
        };
        std::vector<Event> events;
        events.reserve(blocks.size() + 2 * waitList.size());
        for (size_t i = 0; i < blocks.size(); ++i)
            events.push_back({blocks[i].at, 1, i});
        for (size_t i = 0; i < waitList.size(); ++i) {
            events.push_back({waitList[i].begin, 2, i});
            if (waitList[i].end != kNever)
                events.push_back({waitList[i].end, 0, i});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.kind < b.kind; });
        for (const Event& e : events) {
            if (e.kind == 1) {
                BlockAt& b = blocks[e.index];
                HostPace& pace = *engines[static_cast<size_t>(b.engine)].pace;
                b.verdict = pace.BlockStart(b.at, b.frames, b.rate, b.announced, b.thread);
                b.ahead = pace.Ahead();
                b.margin = pace.Margin();
            } else if (e.kind == 2) {
                WaitAt& w = waitList[e.index];
                w.ticket = waits.Begin(w.thread, w.begin, kWaitLimitUs);
            } else {
                waits.End(waitList[e.index].ticket, e.at);
            }
        }
    }

    // The blocks that the rule promises live and were judged faster.
    std::vector<size_t> PacedJudgedFaster() const {
        std::vector<size_t> wrong;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].mustBeLive && blocks[i].verdict != V::Live)
                wrong.push_back(i);
        }
        return wrong;
    }

    // The block of `engine` that holds the sample at which the file asked
    // for at `ask` is due (FileStartRule, a host that never says), when it
    // lies in the request's phase.
    std::optional<size_t> DueBlock(const Engine& engine, const Ask& ask) const {
        const BlockAt& asked = blocks[ask.block];
        const auto due =
            static_cast<int64_t>(FileStartRule::StartAt(static_cast<timestamp_t>(ask.sample), 1000, asked.rate,
                                                        HostMode::Unsaid, std::max(asked.frames, asked.announced)));
        // The engine's blocks are in the order of their samples.
        auto it = std::partition_point(engine.blocks.begin(), engine.blocks.end(), [&](size_t i) {
            return blocks[i].sample + blocks[i].frames <= due || blocks[i].frames == 0;
        });
        for (; it != engine.blocks.end() && blocks[*it].frames == 0; ++it) {
        }
        if (it == engine.blocks.end() || blocks[*it].phase != asked.phase || blocks[*it].sample > due)
            return std::nullopt;
        return *it;
    }

    // The requests asked in a render whose due block was judged live.
    std::vector<std::pair<size_t, size_t>> RendersJudgedLiveWhenDue(int* checked = nullptr) const {
        std::vector<std::pair<size_t, size_t>> wrong;
        for (const Engine& e : engines) {
            for (const Ask& ask : e.asks) {
                const std::optional<size_t> due = DueBlock(e, ask);
                if (!due)
                    continue;
                if (checked)
                    ++*checked;
                if (blocks[*due].verdict != V::Faster)
                    wrong.emplace_back(ask.block, *due);
            }
        }
        return wrong;
    }

    std::string Describe(size_t i) const {
        const BlockAt& b = blocks[i];
        std::ostringstream out;
        out << "engine " << b.engine << " block at " << b.at * 1e-6 << " s (sample " << b.sample << ", " << b.frames
            << " frames at " << b.rate << " Hz, thread " << b.thread << ", phase " << b.phase
            << "): " << (b.verdict == V::Faster ? "faster" : "live") << ", ahead " << b.ahead << " s, margin "
            << b.margin << " s";
        return out.str();
    }
};

// The audio after a render within which a pace may still be judged faster:
// the window's longest, for an engine whose longest block (or announced
// size) is `longest` seconds, with a block and a bucket to spare.
double TransitionSeconds(double longest) {
    const double margin = std::max(HostPace::kFloorSeconds, HostPace::kBlockFactor * longest);
    return 2 * (margin + longest) + 3 * HostPace::kBucketSeconds + longest;
}

struct Rng {
    std::mt19937_64 engine;
    explicit Rng(uint64_t seed) : engine(seed) {}
    double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine); }
    int64_t I(int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(engine); }
    bool P(double p) { return U(0.0, 1.0) < p; }
    template <class T>
    T Pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(I(0, static_cast<int64_t>(v.size()) - 1))];
    }
};

// A host of a process: its instances (engines), its threads, its clock.
class Host {
public:
    Host(Process& process, std::vector<uint64_t> threads, bool parallel, double rate, int64_t start)
        : p_(process), threads_(std::move(threads)), parallel_(parallel), rate_(rate), now_(start) {}

    int AddEngine() {
        const int e = p_.NewEngine();
        engines_.push_back(e);
        born_.push_back(cycle_);
        return e;
    }
    // The engines built anew (a resume after a rate change).
    void ReplaceEngines() {
        const size_t n = engines_.size();
        engines_.clear();
        born_.clear();
        for (size_t i = 0; i < n; ++i)
            AddEngine();
    }
    int64_t Now() const { return now_; }
    double Rate() const { return rate_; }
    void SetRate(double rate) { rate_ = rate; }
    void SetAnnounced(int frames) { announced_ = frames; }
    void Advance(int64_t us) { now_ += us; }
    void AdvanceTo(int64_t at) { now_ = std::max(now_, at); }
    const std::vector<int>& Engines() const { return engines_; }
    const std::vector<uint64_t>& Threads() const { return threads_; }
    bool Parallel() const { return parallel_; }
    // A thread leaves the host (it ended).
    void DropThread(uint64_t thread) {
        if (threads_.size() > 1)
            threads_.erase(std::find(threads_.begin(), threads_.end(), thread));
    }
    // The thread that runs engine `i` in the current cycle.
    uint64_t ThreadOf(size_t i) const {
        return parallel_ ? threads_[(i + static_cast<size_t>(cycle_)) % threads_.size()] : threads_[0];
    }
    // Whether every engine has run on every thread of the host.
    bool Settled() const {
        for (int b : born_) {
            if (cycle_ - b < static_cast<int>(threads_.size()) + 1)
                return false;
        }
        return true;
    }
    void BeginPhase(bool render, bool ask = false) {
        ++phase_;
        render_ = render;
        ask_ = ask;
        if (render) {
            for (int e : engines_)
                p_.engines[static_cast<size_t>(e)].renderEnd = -2.0;
        }
    }
    void EndPhase() {
        if (!render_)
            return;
        for (int e : engines_)
            p_.engines[static_cast<size_t>(e)].renderEnd = p_.engines[static_cast<size_t>(e)].audio;
        render_ = false;
    }
    // Paced blocks of this host before `until` are promised nothing (its
    // engines count a wait whose waiter never ended it).
    void Unsure(int64_t until) { unsure_ = std::max(unsure_, until); }
    // One of the host's threads begins a wait and ends without ending it;
    // the host goes on on its other threads. Its engines count the wait
    // up to the wait's limit, and their paced blocks are promised live
    // again once the window has passed it.
    void Orphan() {
        const uint64_t gone = threads_.back();
        p_.Wait(gone, now_, kNever);
        DropThread(gone);
        Unsure(now_ + kWaitLimitUs + 4'000'000);
        now_ += 2;
    }

    // One cycle: a block of `frames` to every engine, from now. A
    // sequential host runs them one after another, each taking `workUs`; a
    // parallel one on its threads at once. `waitIn`: the engine (by index)
    // whose block waits `waitUs`. Returns the blocks made.
    std::vector<size_t> Cycle(int frames, int64_t workUs, int waitIn = -1, int64_t waitUs = 0) {
        std::vector<size_t> made;
        // Each thread runs its engines one after another.
        std::vector<int64_t> threadAt(threads_.size(), now_);
        int64_t cycleEnd = now_;
        for (size_t i = 0; i < engines_.size(); ++i) {
            const int e = engines_[i];
            const uint64_t thread = ThreadOf(i);
            const size_t slot =
                static_cast<size_t>(std::find(threads_.begin(), threads_.end(), thread) - threads_.begin());
            int64_t& t = threadAt[slot];
            const int64_t at = t + static_cast<int64_t>(slot);
            Engine& engine = p_.engines[static_cast<size_t>(e)];
            const double sinceRender = engine.audio - engine.renderEnd;
            const bool promised = !render_ && engine.renderEnd != -2.0 &&
                                  (engine.renderEnd == -1.0 || sinceRender >= TransitionSeconds(engine.longest)) &&
                                  at > unsure_;
            const size_t b = p_.Block(e, at, thread, frames, rate_, announced_);
            BlockAt& block = p_.blocks[b];
            block.phase = phase_;
            block.render = render_;
            block.mustBeLive = promised;
            if (render_ && ask_ && frames > 0)
                engine.asks.push_back(
                    {b, block.sample + static_cast<int64_t>((b * 7919) % static_cast<size_t>(frames))});
            made.push_back(b);
            int64_t busy = workUs;
            if (static_cast<int>(i) == waitIn) {
                p_.Wait(thread, at + 1, at + 1 + waitUs);
                busy += waitUs + 2;
            }
            t = at + busy;
            cycleEnd = std::max(cycleEnd, t);
        }
        now_ = cycleEnd;
        ++cycle_;
        return made;
    }

private:
    Process& p_;
    std::vector<uint64_t> threads_;
    bool parallel_;
    double rate_;
    int64_t now_;
    int announced_ = 0;
    std::vector<int> engines_;
    std::vector<int> born_;
    int cycle_ = 0;
    int phase_ = 0;
    bool render_ = false;
    bool ask_ = false;
    int64_t unsure_ = -1;
};

// ---- what hosts do --------------------------------------------------------------------------

struct Paced {
    double seconds = 2.0;
    int period = 256;           // frames a period
    std::vector<int> cut;       // the period's blocks, back to back (empty: one block)
    int announced = -1;         // the block size the host announced (-1: the period; 0: none)
    double jitter = 0.0;        // each period early or late by up to this share of it
    double preemptChance = 0.0; // a period late by up to a whole period
    bool catchUp = true;        // after a late period the host catches up (else its schedule moves)
    double driftPpm = 0.0;      // its clock runs this much fast
    int64_t gapUs = 5;          // between the blocks of a period (the host's own work)
    int64_t workUs = 3;         // each engine's block
    int newEngineAt = -1;       // a new instance joins at this period
};

// A host pacing in real time: each period's blocks back to back (a burst)
// at the period's time, give or take its jitter and preemptions.
void Pace(Host& host, const Paced& pace, Rng& rng) {
    host.BeginPhase(false);
    host.SetAnnounced(pace.announced < 0 ? pace.period : pace.announced);
    const double periodUs = 1e6 * pace.period / host.Rate() * (1.0 - pace.driftPpm * 1e-6);
    double start = static_cast<double>(host.Now());
    const int periods = std::max(1, static_cast<int>(pace.seconds * host.Rate() / pace.period));
    const std::vector<int> cut = pace.cut.empty() ? std::vector<int>{pace.period} : pace.cut;
    for (int k = 0; k < periods; ++k) {
        if (k == pace.newEngineAt)
            host.AddEngine();
        double late = pace.jitter * periodUs * rng.U(-1.0, 1.0);
        if (pace.preemptChance > 0 && rng.P(pace.preemptChance)) {
            const double preempt = rng.U(0.0, 1.0) * periodUs;
            late += preempt;
            if (!pace.catchUp)
                start += preempt;
        }
        host.AdvanceTo(static_cast<int64_t>(start + k * periodUs + late));
        for (const int frames : cut) {
            host.Cycle(frames, pace.workUs);
            host.Advance(pace.gapUs);
        }
    }
    host.AdvanceTo(static_cast<int64_t>(start + periods * periodUs));
    host.EndPhase();
}

struct Render {
    double seconds = 2.0;
    int block = 256;             // frames a block (0: any size from 0 to 8192 each, 8192 announced)
    double speed = 10.0;         // each block in at most 1/speed of its audio time (at least 2)
    double specialChance = 0.0;  // a 0- or 8-frame block, up to 150 us of the host's work after it
    int64_t preemptAt = -1;      // the cycle late by up to a block's period
    double preemptShare = -1.0;  // that much of a period (-1: any share up to 1)
    double waitChance = 0.0;     // a cycle in which one engine waits
    double longWaitChance = 0.1; // such a wait up to the wait's limit (else up to 50 ms)
    bool ask = true;             // every block asks for a file
    int newEngineAt = -1;        // a new instance joins at this cycle
};

// A host rendering as fast as it can, at `speed` times real time or more.
void RenderAt(Host& host, const Render& render, Rng& rng) {
    host.BeginPhase(true, render.ask);
    host.SetAnnounced(render.block > 0 ? render.block : 8192);
    double audio = 0.0;
    int64_t cycle = 0;
    double lastSpecial = -1.0;
    while (audio < render.seconds) {
        if (cycle == render.newEngineAt)
            host.AddEngine();
        int frames = render.block > 0 ? render.block : static_cast<int>(rng.I(0, 8192));
        int64_t gap = static_cast<int64_t>(1e6 * frames / host.Rate() / (render.speed * rng.U(1.0, 2.0)));
        if (render.specialChance > 0 && rng.P(render.specialChance) && audio - lastSpecial > 0.02) {
            frames = rng.P(0.5) ? 0 : 8;
            gap = rng.I(0, 150);
            lastSpecial = audio;
        }
        int waitIn = -1;
        int64_t waitUs = 0;
        if (render.waitChance > 0 && host.Settled() && rng.P(render.waitChance)) {
            waitIn = static_cast<int>(rng.I(0, static_cast<int64_t>(host.Engines().size()) - 1));
            waitUs = rng.P(render.longWaitChance) ? rng.I(1, kWaitLimitUs) : rng.I(1, 50'000);
        }
        const int64_t before = host.Now();
        host.Cycle(frames, 1, waitIn, waitUs);
        host.AdvanceTo(before + gap + waitUs + 2);
        if (cycle == render.preemptAt && render.block > 0) {
            const double share = render.preemptShare >= 0 ? render.preemptShare : rng.U(0.0, 1.0);
            host.Advance(static_cast<int64_t>(share * 1e6 * render.block / host.Rate()));
        }
        audio += frames / host.Rate();
        ++cycle;
    }
    host.EndPhase();
}

// ---- generated processes ------------------------------------------------------------------

const std::vector<double> kRates = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
const std::vector<int> kPeriods = {32, 64, 128, 256, 441, 512, 1024, 1500, 2048, 4096, 8192};

// A period of `period` frames cut into blocks back to back: 0- and 8-frame
// blocks among them now and then.
std::vector<int> CutPeriod(int period, Rng& rng) {
    std::vector<int> cut;
    if (!rng.P(0.4))
        return cut;
    const int pieces = static_cast<int>(rng.I(2, 16));
    std::vector<int> marks;
    for (int i = 1; i < pieces; ++i)
        marks.push_back(static_cast<int>(rng.I(0, period)));
    marks.push_back(0);
    marks.push_back(period);
    std::sort(marks.begin(), marks.end());
    for (size_t i = 1; i < marks.size(); ++i) {
        cut.push_back(marks[i] - marks[i - 1]);
        if (rng.P(0.05))
            cut.push_back(0);
    }
    if (period > 16 && rng.P(0.2)) {
        cut.back() -= 8;
        cut.push_back(8);
    }
    return cut;
}

// One host's life: phases of pacing, rendering, pausing and rate changes.
void Live(Host& host, Rng& rng, bool renders, bool paces, bool announces, std::string& what) {
    const int fixedPeriod = rng.Pick(kPeriods);
    const std::vector<int> fixedCut = CutPeriod(fixedPeriod, rng);
    const int phases = static_cast<int>(rng.I(2, 6));
    for (int ph = 0; ph < phases; ++ph) {
        const double kind = rng.U(0.0, 1.0);
        if (paces && (kind < 0.45 || !renders)) {
            Paced pace;
            pace.seconds = rng.U(0.3, 4.0);
            pace.period = announces ? rng.Pick(kPeriods) : fixedPeriod;
            pace.cut = announces ? CutPeriod(pace.period, rng) : fixedCut;
            pace.announced = announces ? -1 : 0;
            pace.jitter = rng.P(0.5) ? rng.U(0.0, 0.05) : 0.0;
            pace.preemptChance = rng.P(0.5) ? rng.U(0.0, 0.05) : 0.0;
            pace.catchUp = rng.P(0.5);
            pace.driftPpm = rng.U(-200.0, 200.0);
            pace.gapUs = rng.I(0, 50);
            const int blocks = static_cast<int>(std::max<size_t>(pace.cut.size(), 1) * host.Engines().size());
            pace.workUs = rng.P(0.1) ? static_cast<int64_t>(0.9e6 * pace.period / host.Rate() / blocks) : rng.I(1, 20);
            pace.newEngineAt = rng.P(0.2) ? static_cast<int>(rng.I(0, 50)) : -1;
            what += " pace(" + std::to_string(pace.seconds) + " s, " + std::to_string(pace.period) + "/" +
                    std::to_string(pace.cut.size()) + ")";
            Pace(host, pace, rng);
        } else if (renders && kind < 0.8) {
            Render render;
            render.seconds = rng.U(0.5, 5.0);
            render.block = rng.P(0.8) ? rng.Pick(kPeriods) : 0;
            render.speed = rng.P(0.4) ? rng.U(2.0, 4.0) : rng.U(4.0, 60.0);
            render.specialChance = rng.P(0.3) ? 0.05 : 0.0;
            if (render.block > 0 && rng.P(0.3))
                render.preemptAt = rng.I(0, static_cast<int64_t>(render.seconds * host.Rate() / render.block));
            render.waitChance = rng.P(0.5) ? rng.U(0.0, 0.05) : 0.0;
            render.newEngineAt = rng.P(0.2) ? rng.I(0, 100) : -1;
            what += " render(" + std::to_string(render.seconds) + " s, " + std::to_string(render.block) + " at " +
                    std::to_string(render.speed) + "x)";
            RenderAt(host, render, rng);
            // A waiter of a parallel host ends without ending its wait.
            if (host.Parallel() && host.Threads().size() > 1 && rng.P(0.15)) {
                what += " orphan-wait";
                host.Orphan();
            }
        } else if (kind < 0.9) {
            const double pause = rng.U(0.05, 3.0);
            what += " pause(" + std::to_string(pause) + " s)";
            host.Advance(static_cast<int64_t>(pause * 1e6));
        } else if (announces) {
            host.Advance(rng.I(50'000, 500'000));
            host.SetRate(rng.Pick(kRates));
            const bool rebuilt = rng.P(0.5);
            if (rebuilt)
                host.ReplaceEngines();
            what +=
                std::string(" rate(") + std::to_string(static_cast<int>(host.Rate())) + (rebuilt ? ", rebuilt)" : ")");
        }
    }
}

} // namespace

namespace {

// One process from `seed`: one host that paces and renders, or two, one
// pacing (and now and then rendering) on its threads and one rendering
// (with waits) on its own. What it made, said in words.
std::string MakeProcess(Process& p, uint64_t seed) {
    Rng rng(seed);
    std::string what;
    const int hosts = rng.P(0.35) ? 2 : 1;
    for (int h = 0; h < hosts; ++h) {
        const int threads = static_cast<int>(rng.I(1, 4));
        std::vector<uint64_t> ids;
        for (int t = 0; t < threads; ++t)
            ids.push_back(static_cast<uint64_t>(1000 * (h + 1) + t));
        const bool parallel = threads > 1 && rng.P(0.7);
        Host host(p, ids, parallel, rng.Pick(kRates), 1'000'000 + rng.I(0, 200'000));
        const int engines = static_cast<int>(rng.I(1, 3));
        for (int e = 0; e < engines; ++e)
            host.AddEngine();
        const bool announces = rng.P(0.85);
        const bool renders = hosts == 1 || h == 1 || rng.P(0.3);
        const bool paces = hosts == 1 || h == 0;
        what += " | host " + std::to_string(h) + ": " + std::to_string(engines) + " engines on " +
                std::to_string(threads) + (parallel ? " threads in parallel" : " threads") + " at " +
                std::to_string(static_cast<int>(host.Rate())) + (announces ? "" : ", no block size announced") + ":";
        Live(host, rng, renders, paces, announces, what);
    }
    return what;
}

// Thousands of processes: no paced block that the rule promises live is
// judged faster, and every request in a render of 2 times real time or
// more is judged faster at its due sample. The seeds run in six parts, one
// test each, so that no one test case comes near the hang watchdog's limit
// on a busy machine.
class GeneratedPaces : public ::testing::TestWithParam<int> {};

constexpr int kSeedParts = 6;

TEST_P(GeneratedPaces, NoGeneratedPaceIsJudgedFasterAndEveryRenderIsWhenItsFileIsDue) {
    // WB_PACE_SEEDS=N runs N of them instead (by hand: scripts/test unsets it).
    // An optimized build runs 3000; an unoptimized one (the sanitizer build,
    // some 30 times slower here) runs 200, enough for its memory checks,
    // since the optimized build runs the same rule over all of them.
#if defined(__OPTIMIZE__)
    constexpr uint64_t kDefaultSeeds = 3000;
#else
    constexpr uint64_t kDefaultSeeds = 200;
#endif
    const char* asked = std::getenv("WB_PACE_SEEDS");
    const uint64_t kSeeds = asked != nullptr ? std::strtoull(asked, nullptr, 10) : kDefaultSeeds;
    const auto part = static_cast<uint64_t>(GetParam());
    const uint64_t first = 1 + kSeeds * part / kSeedParts;
    const uint64_t last = kSeeds * (part + 1) / kSeedParts;
    if (last < first)
        return; // fewer seeds asked by hand than parts
    int checked = 0;
    int64_t promised = 0;
    int failures = 0;
    for (uint64_t seed = first; seed <= last && failures < 5; ++seed) {
        Process p;
        const std::string what = MakeProcess(p, seed);
        p.Run();
        for (const BlockAt& b : p.blocks)
            promised += b.mustBeLive;
        const std::vector<size_t> paced = p.PacedJudgedFaster();
        if (!paced.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << what << "\n"
                          << paced.size() << " paced blocks judged faster, the first " << p.Describe(paced.front());
        }
        const std::vector<std::pair<size_t, size_t>> renders = p.RendersJudgedLiveWhenDue(&checked);
        if (!renders.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << what << "\n"
                          << renders.size() << " requests in renders judged live when due, the first asked at "
                          << p.Describe(renders.front().first) << "\ndue at " << p.Describe(renders.front().second);
        }
    }
    RecordProperty("requests_checked", checked);
    RecordProperty("paced_blocks_promised", std::to_string(promised));
    // About 50 requests and 500 paced blocks per pattern.
    const uint64_t seeds = last + 1 - first;
    EXPECT_GT(static_cast<uint64_t>(checked), seeds * 33) << "too few requests checked";
    EXPECT_GT(static_cast<uint64_t>(promised), seeds * 333) << "too few paced blocks checked";
}

INSTANTIATE_TEST_SUITE_P(HostPace, GeneratedPaces, ::testing::Range(0, kSeedParts));

// ---- named rows: patterns that flipped the judgment of before -------------------------------

// Every request asked in a render of `p` (at least `atLeast`) is due at a
// block judged faster.
void ExpectEveryRequestFasterWhenDue(const Process& p, int atLeast) {
    int checked = 0;
    const auto wrong = p.RendersJudgedLiveWhenDue(&checked);
    EXPECT_GE(checked, atLeast);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << checked << " requests judged live when due; the first "
                               << (wrong.empty() ? "" : p.Describe(wrong.front().second));
}

// A host that never says, pacing in real time at 48 kHz, whose
// period of 4096 (or 8192) frames comes as blocks of 512 back to back; the
// block size it announced is the period or the sub-block. Never faster,
// from its first block.
TEST(HostPace, ALiveHostThatSplitsItsPeriodIsNeverFaster) {
    for (const int period : {4096, 8192}) {
        for (const int announced : {period, 512}) {
            SCOPED_TRACE(std::to_string(period) + " frames as blocks of 512, " + std::to_string(announced) +
                         " announced");
            Process p;
            Host host(p, {1}, false, 48000.0, 1'000'000);
            host.AddEngine();
            Rng rng(period + announced);
            Paced pace;
            pace.seconds = 800.0 * 512 / 48000.0;
            pace.period = period;
            pace.cut = std::vector<int>(static_cast<size_t>(period / 512), 512);
            pace.announced = announced;
            pace.gapUs = 10;
            Pace(host, pace, rng);
            p.Run();
            int faster = 0;
            for (const BlockAt& b : p.blocks)
                faster += b.verdict == V::Faster;
            EXPECT_EQ(faster, 0) << "of " << p.blocks.size() << " blocks";
        }
    }
}

// One second of live play at 2048 or 4096 frames, a stop of 0.3 s,
// then an export as fast as the host can (a host that never says): a file
// asked for at any of the export's first blocks is due at a block judged
// faster, in every run alike.
TEST(HostPace, AnExportAfterLivePlayIsFasterWhereItsFirstFilesAreDue) {
    for (const int frames : {2048, 4096}) {
        for (const double speed : {2.0, 20.0, 200.0}) {
            SCOPED_TRACE(std::to_string(frames) + " frames, the export at " + std::to_string(speed) + "x");
            Process p;
            Host host(p, {1}, false, 48000.0, 1'000'000);
            host.AddEngine();
            Rng rng(frames);
            Paced pace;
            pace.seconds = 1.0;
            pace.period = frames;
            Pace(host, pace, rng);
            host.Advance(300'000);
            Render render;
            render.seconds = 4.0;
            render.block = frames;
            render.speed = speed;
            RenderAt(host, render, rng);
            p.Run();
            ExpectEveryRequestFasterWhenDue(p, 10);
        }
    }
}

// A render at 7 to 10 times real time with one 8-frame block, or one
// 0-frame block, followed by 160 us of the host's own work (0.96 of the
// 8 frames' period at 48 kHz): every block
// after it stays faster. One preemption of 0.9 of a period in the render's
// first 0.25 s: every file asked for in its first second is due at a block
// judged faster.
TEST(HostPace, OneShortBlockOrOnePreemptionDoesNotMakeARenderLive) {
    for (const int special : {8, 0}) {
        for (const double speed : {7.0, 10.0}) {
            SCOPED_TRACE(std::to_string(special) + "-frame block at " + std::to_string(speed) + "x");
            WaitRegistry waits;
            HostPace pace(waits);
            int64_t now = 1'000'000;
            const int64_t gap = static_cast<int64_t>(1e6 * 256 / 48000.0 / speed);
            std::vector<V> verdicts;
            for (int b = 0; b < 2000; ++b) {
                const int frames = b == 1000 ? special : 256;
                verdicts.push_back(pace.BlockStart(now, frames, 48000.0, 256, 1));
                now += b == 1000 ? 160 : gap;
            }
            EXPECT_EQ(std::count(verdicts.begin() + 500, verdicts.end(), V::Live), 0);
        }
    }
    for (const int frames : {256, 1024, 8192}) {
        SCOPED_TRACE("a preemption of 0.9 of a " + std::to_string(frames) + "-frame period");
        Process p;
        Host host(p, {1}, false, 48000.0, 1'000'000);
        host.AddEngine();
        Rng rng(frames);
        Render render;
        render.seconds = 3.0;
        render.block = frames;
        render.speed = 10.0;
        render.preemptAt = static_cast<int64_t>(0.2 * 48000 / frames);
        render.preemptShare = 0.9;
        RenderAt(host, render, rng);
        p.Run();
        ExpectEveryRequestFasterWhenDue(p, 1);
    }
}

// Four instances in one process on four threads: two pacing 256
// frames at 48 kHz, two rendering at 20 times real time whose blocks wait
// 0.5 to 3 s for a file now and then. The paced ones are never faster; the
// renders are, wherever a file of theirs is due.
TEST(HostPace, APacedInstanceIsNeverFasterBesideRenderingOnes) {
    Process p;
    Rng rng(69);
    for (int i = 0; i < 4; ++i) {
        Host host(p, {static_cast<uint64_t>(10 + i)}, false, 48000.0, 1'000'000 + i * 1000);
        host.AddEngine();
        if (i < 2) {
            Paced pace;
            pace.seconds = 30.0;
            pace.jitter = 0.05;
            Pace(host, pace, rng);
        } else {
            for (int r = 0; r < 6; ++r) {
                Render render;
                render.seconds = 5.0;
                render.speed = 20.0;
                RenderAt(host, render, rng);
                host.Cycle(256, 1, 0, rng.I(500'000, 3'000'000));
            }
        }
    }
    p.Run();
    EXPECT_EQ(p.PacedJudgedFaster().size(), 0u);
    int checked = 0;
    EXPECT_EQ(p.RendersJudgedLiveWhenDue(&checked).size(), 0u);
    EXPECT_GT(checked, 1000);
}

// A host pacing 256 frames on its thread while another host of the
// process waits on its own thread, 300 ms at a time: the waits are not the
// paced host's, whose clock runs on; it is never faster.
TEST(HostPace, AnotherHostsWaitDoesNotStopAPacedHostsClock) {
    WaitRegistry waits;
    HostPace paced(waits);
    int64_t now = 1'000'000;
    const int64_t period = static_cast<int64_t>(1e6 * 256 / 48000.0);
    int faster = 0;
    for (int b = 0; b < 2000; ++b) {
        if (b % 100 == 10) {
            const uint64_t ticket = waits.Begin(2, now + 100, kWaitLimitUs);
            for (int i = 0; i < 57; ++i, now += period)
                faster += paced.BlockStart(now, 256, 48000.0, 256, 1) == V::Faster;
            waits.End(ticket, now);
        }
        faster += paced.BlockStart(now, 256, 48000.0, 256, 1) == V::Faster;
        now += period;
    }
    EXPECT_EQ(faster, 0);
}

// A waiter whose thread ends without ending its wait (a render
// host's thread): a host pacing on its own threads is never faster; the
// engines of the waiter's host count the wait up to its limit (30 s) and no
// longer: pacing on, they are live again after it.
TEST(HostPace, AWaitWhoseWaiterEndedCountsOnlyForItsHostAndUpToItsLimit) {
    WaitRegistry waits;
    HostPace other(waits);
    HostPace own(waits);
    int64_t now = 1'000'000;
    const int64_t period = static_cast<int64_t>(1e6 * 256 / 48000.0);
    // The waiter's host runs its engine on threads 7 and 8; thread 8 waits
    // and ends.
    for (int b = 0; b < 10; ++b, now += period / 20)
        own.BlockStart(now, 256, 48000.0, 256, b % 2 == 0 ? 7 : 8);
    waits.Begin(8, now, kWaitLimitUs);
    const int64_t orphaned = now;
    int otherFaster = 0;
    int ownFasterAfter = 0;
    int ownFasterDuring = 0;
    for (int b = 0; b < 12'000; ++b, now += period) {
        otherFaster += other.BlockStart(now, 256, 48000.0, 256, 3) == V::Faster;
        const bool faster = own.BlockStart(now + 10, 256, 48000.0, 256, 7) == V::Faster;
        if (now - orphaned > kWaitLimitUs + 2'000'000)
            ownFasterAfter += faster;
        else
            ownFasterDuring += faster;
    }
    EXPECT_EQ(otherFaster, 0) << "the other host was judged faster";
    EXPECT_EQ(ownFasterAfter, 0) << "the wait counted past its limit";
    EXPECT_GT(ownFasterDuring, 0) << "the waiter's own host did not count the wait";
}

// Each engine's verdict is its own, one word: a paced engine's
// block may not wait because another engine of the process, rendering on
// another thread, judged its own block faster while the paced block ran.
TEST(HostPace, EachEngineAsksItsOwnVerdict) {
    WaitRegistry waits;
    HostPace paced(waits);
    HostPace render(waits);
    int64_t now = 1'000'000;
    const int64_t period = static_cast<int64_t>(1e6 * 256 / 48000.0);
    for (int b = 0; b < 1000; ++b, now += period) {
        paced.BlockStart(now, 256, 48000.0, 256, 1);
        for (int r = 0; r < 20; ++r) {
            render.BlockStart(now + 10 + r * period / 20, 256, 48000.0, 256, 2);
            // The paced block's player asks, after the render's first block.
            if (b > 200 && r == 0) {
                ASSERT_FALSE(MayWait(HostMode::JudgedBy(paced))) << "block " << b;
                ASSERT_TRUE(MayWait(HostMode::JudgedBy(render))) << "block " << b;
            }
        }
    }
}

// ---- waits of the same host ---------------------------------------------------------------

// A host rendering at 10 times real time runs two instances on one thread;
// the first one's block waits 2 s. The second instance's next blocks are
// still faster: the wait, on its host's thread, is taken out of its wall
// time. The same wait on a thread its blocks never ran on (another host's)
// is not: there its blocks come 2 s late, and it is live.
TEST(HostPace, AWaitOnTheHostsThreadIsTakenOutOfItsWallTime) {
    for (const uint64_t waiter : {uint64_t{1}, uint64_t{2}}) {
        SCOPED_TRACE(waiter == 1 ? "on the host's thread" : "on another thread");
        WaitRegistry waits;
        HostPace first(waits);
        HostPace second(waits);
        int64_t now = 1'000'000;
        const int64_t gap = static_cast<int64_t>(1e6 * 256 / 48000.0 / 10);
        for (int b = 0; b < 400; ++b, now += gap) {
            first.BlockStart(now, 256, 48000.0, 256, 1);
            second.BlockStart(now + gap / 2, 256, 48000.0, 256, 1);
        }
        ASSERT_TRUE(second.Faster());
        first.BlockStart(now, 256, 48000.0, 256, 1);
        const uint64_t ticket = waits.Begin(waiter, now + 10, kWaitLimitUs);
        now += 2'000'000;
        waits.End(ticket, now);
        EXPECT_EQ(second.BlockStart(now + 20, 256, 48000.0, 256, 1), waiter == 1 ? V::Faster : V::Live);
    }
}

// ---- the registry of waits ------------------------------------------------------------------

// Waits that overlap count once (their union); only the waits of the
// threads asked about; each up to its limit; one still open on the thread
// that asks (its waiter gone) not at all; one that began before the thread
// was seen running only up to then.
TEST(HostPace, TheRegistryCountsTheUnionOfTheWaitsOfAHostsThreads) {
    struct Wait {
        uint64_t thread;
        int64_t begin, end; // end -1: still open
        int64_t limit = kWaitLimitUs;
    };
    struct Case {
        const char* name;
        std::vector<Wait> waits;
        int64_t from, to;
        int64_t waited;
        int64_t seen1 = INT64_MIN;     // thread 1 seen running then
        int64_t mateSince = INT64_MAX; // the asker's block before last (thread 7 is its host's)
    };
    const Case cases[] = {
        {"none", {}, 0, 1000, 0},
        {"one", {{1, 100, 400}}, 0, 1000, 300},
        {"one partly before", {{1, 100, 400}}, 200, 1000, 200},
        {"one under way", {{1, 100, -1}}, 0, 1000, 900},
        {"nested", {{1, 100, 600}, {2, 200, 300}}, 0, 1000, 500},
        {"overlapping", {{1, 100, 400}, {2, 300, 700}}, 0, 1000, 600},
        {"apart", {{1, 100, 200}, {2, 500, 600}}, 0, 1000, 200},
        {"another host's thread", {{5, 100, 900}}, 0, 1000, 0},
        {"up to its limit", {{2, 100, -1, 300}}, 0, 1000, 300},
        {"open on the asking thread", {{3, 100, -1}}, 0, 1000, 0},
        {"begun before its thread ran", {{1, 100, -1}}, 0, 1000, 300, 400},
        {"another thread of the same host", {{7, 100, 400}}, 0, 1000, 300, INT64_MIN, -50},
        {"the same host's, up to its limit", {{7, 100, -1, 200}}, 0, 1000, 200, INT64_MIN, -50},
        {"the same host's, begun before the block before last", {{7, 100, 400}}, 200, 1000, 0, INT64_MIN, 150},
        {"the same host's, asked without the host", {{7, 100, 400}}, 0, 1000, 0},
        {"another host's thread beside the same host's", {{8, 100, 900}, {7, 600, 700}}, 0, 1000, 100, INT64_MIN, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitRegistry registry;
        // Thread 7 runs blocks of host 70, thread 8 of host 80.
        registry.NoteHost(7, 70, 0);
        registry.NoteHost(8, 80, 0);
        std::vector<uint64_t> tickets;
        for (const Wait& w : c.waits)
            tickets.push_back(registry.Begin(w.thread, w.begin, w.limit));
        for (size_t i = 0; i < c.waits.size(); ++i) {
            if (c.waits[i].end >= 0)
                registry.End(tickets[i], c.waits[i].end);
        }
        const WaitRegistry::ThreadSeen threads[] = {{1, c.seen1}, {2, INT64_MIN}, {3, INT64_MIN}};
        const uint64_t host = c.mateSince == INT64_MAX ? 0 : 70;
        EXPECT_EQ(registry.WaitedWithin(threads, 3, 3, c.from, c.to, host, c.mateSince), c.waited);
        EXPECT_EQ(registry.Waits(), c.waits.size());
    }
}

// A wait ended after its record was reused (kWaitSlots waits began since)
// leaves the newer record as it is.
TEST(HostPace, AWaitEndedAfterItsRecordWasReusedLeavesTheNewerOne) {
    WaitRegistry registry;
    const uint64_t old = registry.Begin(1, 0, kWaitLimitUs);
    uint64_t newer = 0;
    for (int i = 0; i < WaitRegistry::kWaitSlots; ++i) {
        newer = registry.Begin(2, 1000, kWaitLimitUs);
        if (i + 1 < WaitRegistry::kWaitSlots)
            registry.End(newer, 1000);
    }
    registry.End(old, 1500);
    const WaitRegistry::ThreadSeen threads[] = {{2, INT64_MIN}};
    EXPECT_EQ(registry.WaitedWithin(threads, 1, 9, 0, 5000), 4000) << "the newer wait, still open";
    registry.End(newer, 3000);
    EXPECT_EQ(registry.WaitedWithin(threads, 1, 9, 0, 5000), 2000);
    EXPECT_EQ(registry.Open(), 0);
}

// ---- what a block may wait for ----------------------------------------------------------------

// Offline always, a host that says real time never, one that never says as
// its engine's verdict of the block says, and never without an engine.
TEST(HostPace, TheHostsWordComesFirst) {
    WaitRegistry waits;
    HostPace render(waits);
    for (int b = 0; b < 400; ++b)
        render.BlockStart(1'000'000 + b * 100, 256, 48000.0, 256, 1);
    ASSERT_TRUE(render.Faster());
    HostPace paced(waits);
    for (int b = 0; b < 400; ++b)
        paced.BlockStart(1'000'000 + b * 5333, 256, 48000.0, 256, 2);
    ASSERT_FALSE(paced.Faster());
    EXPECT_TRUE(MayWait(HostMode::Offline));
    EXPECT_FALSE(MayWait(HostMode::Live));
    EXPECT_FALSE(MayWait(HostMode::Unsaid));
    EXPECT_TRUE(MayWait(HostMode::JudgedBy(render)));
    EXPECT_FALSE(MayWait(HostMode::JudgedBy(paced)));
}

} // namespace
