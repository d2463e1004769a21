// The edges of the host-pace rule (engine/host_pace.h), from both sides, on
// a clock the tests drive: generated hosts that buffer just under the margin
// the header states (a burst, processing ahead, a preemption caught up; for
// a host never seen pacing and for one seen pacing with each learned size)
// are live at every block, and those just over it are faster where they
// pass it; renders just over and just under the speed at which the window
// holds more than the margin; the margin itself, before and after the host
// was seen pacing; hosts that pace right after rendering; renders spread
// over many threads whose blocks wait; a thread whose waiter ended and whose
// identity comes back.
//
// Every expectation is computed here from the header's statement of the
// rule (its numbers written out, not taken from the class), so that a
// constant of the rule nudged either way fails a generated case. Each
// failure prints its seed and the pattern in words.
#include "engine/host_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "modules/players/file_start_rule.h"

namespace pace_edges {
namespace {

using V = HostPace::Verdict;

// The rule's numbers as its header states them.
constexpr double kFloor = 0.5;      // the margin of a host never seen pacing
constexpr double kSeenFloor = 0.1;  // the least once seen
constexpr double kLearn = 2.5;      // times the most it ran ahead while pacing
constexpr double kBlock = 2.5;      // times this block or the announced size
constexpr double kStretch = 1.0;    // a paced stretch's audio
constexpr double kPaceSpeed = 1.25; // at most this many times the wall clock
constexpr double kBucket = 1.0 / 64;
constexpr int64_t kWaitLimitUs = 30'000'000;

// The margin of a host never seen pacing, and of one seen pacing that ran
// ahead by at most `learned` while it paced.
double NeverSeenMargin(double blockMax) { return std::max(kFloor, kBlock * blockMax); }
double SeenMargin(double learned, double blockMax) {
    return std::max(kBlock * blockMax, std::clamp(kLearn * learned, kSeenFloor, kFloor));
}
// The audio the window holds for a margin and a block.
double Window(double margin, double blockMax) { return 2 * (margin + blockMax) + kBucket; }

enum class Expect { Any, Live, Faster };

struct Block {
    int64_t at = 0;
    int engine = 0;
    uint64_t thread = 1;
    uint64_t host = 0; // the host that made the engine, as the process tells it (0: it cannot)
    int frames = 0;
    double rate = 48000.0;
    int announced = 0;
    Expect expect = Expect::Any;
    double marginLo = 0.0, marginHi = 0.0; // the margin expected within (0: not checked)
    const char* why = "";
    V verdict = V::Live;
    double ahead = 0.0, margin = 0.0;
};

struct Wait {
    uint64_t thread = 0;
    int64_t begin = 0;
    int64_t end = -1; // -1: its waiter never ends it
    uint64_t ticket = 0;
};

// One process: its engines' blocks and the waits of its threads, run in
// time order on a registry of its own.
struct Script {
    int engines = 1;
    std::vector<Block> blocks;
    std::vector<Wait> waits;
    std::string words;

    void Run() {
        WaitRegistry registry;
        std::vector<std::unique_ptr<HostPace>> paces;
        for (int e = 0; e < engines; ++e)
            paces.push_back(std::make_unique<HostPace>(registry));
        struct Event {
            int64_t at;
            int kind; // 0: a wait ends, 1: a block starts, 2: a wait begins
            size_t index;
        };
        std::vector<Event> events;
        for (size_t i = 0; i < blocks.size(); ++i)
            events.push_back({blocks[i].at, 1, i});
        for (size_t i = 0; i < waits.size(); ++i) {
            events.push_back({waits[i].begin, 2, i});
            if (waits[i].end >= 0)
                events.push_back({waits[i].end, 0, i});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.kind < b.kind; });
        for (const Event& e : events) {
            if (e.kind == 1) {
                Block& b = blocks[e.index];
                HostPace& pace = *paces[static_cast<size_t>(b.engine)];
                b.verdict = pace.BlockStart(b.at, b.frames, b.rate, b.announced, b.thread, b.host);
                b.ahead = pace.Ahead();
                b.margin = pace.Margin();
            } else if (e.kind == 2) {
                waits[e.index].ticket = registry.Begin(waits[e.index].thread, waits[e.index].begin, kWaitLimitUs);
            } else {
                registry.End(waits[e.index].ticket, waits[e.index].end);
            }
        }
    }

    std::string Describe(const Block& b) const {
        std::ostringstream out;
        out << "engine " << b.engine << " block at " << b.at * 1e-6 << " s (" << b.frames << " frames at " << b.rate
            << " Hz, " << b.announced << " announced, thread " << b.thread
            << "): " << (b.verdict == V::Faster ? "faster" : "live") << ", ahead " << b.ahead << " s, margin "
            << b.margin << " s";
        return out.str();
    }

    // The blocks that break what they expect, and a word on the first.
    int Broken(std::string& first) const {
        int broken = 0;
        for (const Block& b : blocks) {
            const bool verdict = (b.expect == Expect::Live && b.verdict != V::Live) ||
                                 (b.expect == Expect::Faster && b.verdict != V::Faster);
            const bool margin = b.marginHi > 0 && (b.margin < b.marginLo || b.margin > b.marginHi);
            if (!verdict && !margin)
                continue;
            if (broken++ == 0) {
                std::ostringstream out;
                out << b.why << ": expected "
                    << (b.expect == Expect::Live     ? "live"
                        : b.expect == Expect::Faster ? "faster"
                                                     : "either verdict");
                if (b.marginHi > 0)
                    out << " with a margin within " << b.marginLo << " .. " << b.marginHi << " s";
                out << "; " << Describe(b);
                first = out.str();
            }
        }
        return broken;
    }
};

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

const std::vector<double> kRates = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};

std::string Num(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// How a host cuts its audio: blocks of `frames`, handed over a period (of
// `perPeriod` blocks) at a time, announcing `announced` frames.
struct Cut {
    double rate = 48000.0;
    int frames = 256;
    int perPeriod = 1;
    int announced = 0;

    double BlockSeconds() const { return frames / rate; }
    double Period() const { return perPeriod * BlockSeconds(); }
    double BlockMax() const { return std::max(frames, announced) / rate; }
    std::string Words() const {
        return std::to_string(frames) + "-frame blocks " +
               (perPeriod > 1 ? std::to_string(perPeriod) + " a period " : "") + "at " + Num(rate) + " Hz, " +
               std::to_string(announced) + " announced";
    }
};

Cut PickCut(Rng& rng) {
    Cut cut;
    cut.rate = rng.Pick(kRates);
    const double shape = rng.U(0.0, 1.0);
    if (shape < 0.2) {
        // A large announced size handed over as blocks of 1024 (or fewer),
        // a period at a time.
        cut.frames = static_cast<int>(rng.Pick(std::vector<int64_t>{64, 256, 1024, 1024}));
        cut.announced = static_cast<int>(rng.Pick(std::vector<int64_t>{8192, 16384, 32768}));
        cut.perPeriod = cut.announced / cut.frames;
    } else {
        cut.frames = static_cast<int>(rng.Pick(std::vector<int64_t>{16, 32, 64, 128, 256, 441, 512, 1024, 2048}));
        cut.perPeriod = static_cast<int>(rng.Pick(std::vector<int64_t>{1, 1, 2, 4, 8}));
        const double announce = rng.U(0.0, 1.0);
        cut.announced = announce < 0.3 ? 0 : announce < 0.6 ? cut.frames : cut.frames * cut.perPeriod;
    }
    return cut;
}

// A live host: each period handed over (its blocks back to back) once its
// end lies within `buffer` of the wall time since `t0`; held from `holdAt`
// for `holdUs` (the periods due then come when it ends, caught up). The
// periods of audio from `fromAudio` to `toAudio`; returns the wall time at
// the end.
struct Live {
    Script& s;
    Cut cut;
    int engine = 0;
    uint64_t thread = 1;
    int64_t t0 = 1'000'000;
    double audio = 0.0; // handed over so far
    int64_t last = 0;   // the latest block start

    // Hands over periods until `until` seconds of audio, with `buffer`
    // seconds buffered; a hold from wall time `holdAt` for `holdUs`.
    void Play(double until, double buffer, Expect expect, const char* why, int64_t holdAt = -1, int64_t holdUs = 0) {
        while (audio < until - 1e-9) {
            const double end = audio + cut.Period();
            auto at = t0 + static_cast<int64_t>(std::max(0.0, end - buffer) * 1e6);
            at = std::max(at, last + 2);
            if (holdAt >= 0 && at >= holdAt && at < holdAt + holdUs)
                at = holdAt + holdUs;
            for (int k = 0; k < cut.perPeriod; ++k) {
                Block b;
                b.at = at + 3 * k;
                b.engine = engine;
                b.thread = thread;
                b.frames = cut.frames;
                b.rate = cut.rate;
                b.announced = cut.announced;
                b.expect = expect;
                b.why = why;
                s.blocks.push_back(b);
                last = b.at;
            }
            audio = end;
        }
    }
};

// The most a schedule of blocks (of one engine, with no waits) runs ahead:
// the audio handed over from any block start to any later block's end less
// the wall time between, over blocks [from, to).
double MostAhead(const Script& s, size_t from, size_t to) {
    double audio = 0.0;
    double lowest = 1e300;
    double most = 0.0;
    const int64_t t0 = s.blocks[from].at;
    for (size_t i = from; i < to; ++i) {
        const Block& b = s.blocks[i];
        const double lead = audio - (b.at - t0) * 1e-6;
        lowest = std::min(lowest, lead);
        audio += b.frames / b.rate;
        most = std::max(most, lead + b.frames / b.rate - lowest);
    }
    return most;
}

// ---- the families ----------------------------------------------------------------------------

// A host never seen pacing that begins with `share` of its margin buffered
// (a burst at its first block), then plays on live. Under the margin it is
// live at every block; over it, the block that passes it is faster.
void NeverSeenBurst(Script& s, Rng& rng) {
    Live host{s, PickCut(rng)};
    const double margin = NeverSeenMargin(host.cut.BlockMax());
    const bool over = rng.P(0.5);
    const double share = over ? rng.U(1.03, 1.1) : rng.U(0.88, 0.97);
    // At least a period: the host hands over a period at once.
    const double buffer = std::max(share * margin, host.cut.Period());
    s.words = "a host never seen pacing, " + host.cut.Words() + ", " + Num(buffer) + " s buffered at its start (" +
              Num(buffer / margin) + " of the margin " + Num(margin) + " s), then live for 2 s";
    const size_t first = s.blocks.size();
    host.Play(buffer + 2.0 + margin, buffer, over ? Expect::Any : Expect::Live, "a burst under the margin");
    // The burst's blocks before 0.9 s of audio: the margin of a host never
    // seen pacing.
    double audio = 0.0;
    for (size_t i = first; i < s.blocks.size(); ++i) {
        Block& b = s.blocks[i];
        if (audio + b.frames / b.rate < 0.95 * kStretch) {
            b.marginLo = margin * 0.999;
            b.marginHi = margin * 1.001;
            b.why = "the margin of a host never seen pacing";
        }
        audio += b.frames / b.rate;
    }
    if (over && buffer > 1.02 * margin) {
        // The first block that ends more than 2 % past the margin, all of
        // it handed over at the first block's time.
        audio = 0.0;
        for (size_t i = first; i < s.blocks.size(); ++i) {
            Block& b = s.blocks[i];
            audio += b.frames / b.rate;
            if (audio - (b.at - s.blocks[first].at) * 1e-6 > 1.02 * margin) {
                b.expect = Expect::Faster;
                b.why = "a burst over the margin";
                break;
            }
        }
    }
}

// A host seen pacing: live for 1.6 s with `buffered` seconds buffered (its
// learned lead: the more of a period and of that). The margin before 1 s
// of audio is a never-seen host's, after the paced stretch the learned
// one. Then the host runs further ahead just under the learned margin: a
// burst (processing ahead), or a preemption caught up; or it buffers less
// for 2 s and keeps the margin of the most it showed.
void SeenThenAhead(Script& s, Rng& rng) {
    Live host{s, PickCut(rng)};
    const double period = host.cut.Period();
    // Up to 0.19 s: the first stretch, from the first block, is paced too.
    const double buffered = rng.P(0.5) ? period : std::max(period, rng.U(0.0, 0.19));
    const double never = NeverSeenMargin(host.cut.BlockMax());
    s.words = "a host seen pacing, " + host.cut.Words() + ", " + Num(buffered) + " s buffered for 1.6 s";
    host.Play(1.6, buffered, Expect::Live, "pacing");
    const size_t paced = s.blocks.size();
    const double learned = MostAhead(s, 0, paced);
    const double margin = SeenMargin(learned, host.cut.BlockMax());
    // The margins, before the first paced stretch and once it is seen (a
    // bucket and a period after it, when its last buckets closed).
    double audio = 0.0;
    for (size_t i = 0; i < paced; ++i) {
        Block& b = s.blocks[i];
        const double end = audio + b.frames / b.rate;
        if (end <= 0.95 * kStretch) {
            b.marginLo = never * 0.999;
            b.marginHi = never * 1.001;
            b.why = "before a paced stretch: a host never seen pacing";
        } else if (audio >= kStretch + 2 * kBucket + period + b.frames / b.rate) {
            b.marginLo = margin * 0.99;
            b.marginHi = margin * 1.01 + 1e-5;
            b.why = "seen pacing: the learned margin";
        }
        audio = end;
    }
    const double kind = rng.U(0.0, 1.0);
    const double share = rng.U(0.85, 0.95);
    if (kind < 0.4) {
        // Processing ahead: the buffer grows to just under the margin.
        const double more = std::max(buffered, share * margin);
        s.words += ", then " + Num(more) + " s buffered (" + Num(more / margin) + " of the margin " + Num(margin) +
                   " s) for 2 s";
        host.Play(host.audio + 2.0, more, Expect::Live, "processing ahead under the learned margin");
    } else if (kind < 0.75) {
        // A preemption caught up: the most it runs ahead is the hold and
        // what it buffered.
        const double hold = std::max(0.0, share * margin - std::max(buffered, period));
        const int64_t at = host.last + static_cast<int64_t>(rng.U(0.0, period) * 1e6) + 1;
        s.words += ", then held " + Num(hold) + " s and caught up (the margin " + Num(margin) + " s), live for 2 s";
        host.Play(host.audio + 2.0, buffered, Expect::Live, "a preemption caught up under the learned margin", at,
                  static_cast<int64_t>(hold * 1e6));
    } else {
        // It buffers less: the margin stays the most it showed.
        s.words += ", then one period buffered for 2.5 s (the margin stays " + Num(margin) + " s)";
        const size_t from = s.blocks.size();
        host.Play(host.audio + 2.5, period, Expect::Live, "buffering less");
        for (size_t i = from; i < s.blocks.size(); ++i) {
            s.blocks[i].marginLo = margin * 0.99;
            s.blocks[i].marginHi = margin * 1.01 + 1e-5;
            s.blocks[i].why = "the margin of the most the host ran ahead while it paced";
        }
    }
    if (MostAhead(s, 0, s.blocks.size()) > 0.97 * std::max(margin, learned)) {
        for (size_t i = paced; i < s.blocks.size(); ++i)
            s.blocks[i].expect = Expect::Any; // not under the margin after all
    }
}

// A render from a new instance, `speed` times real time, just over or just
// under the speed at which the window holds more than the margin: over it,
// faster once the window is full; under it, live throughout.
void RenderNearTheEdge(Script& s, Rng& rng) {
    Cut cut = PickCut(rng);
    cut.perPeriod = 1;
    const double block = cut.BlockSeconds();
    const double margin = NeverSeenMargin(cut.BlockMax());
    const double window = Window(margin, cut.BlockMax());
    const bool over = rng.P(0.5);
    // The ahead of a steady render whose window reaches back w from the
    // end of this block: w (1 - 1/speed) + block / speed (the block's own
    // wall time is still to come). Over: the window alone holds 1 % more
    // than the margin. Under: the window and the bucket or block at its
    // start hold 1 % less.
    const double slack = std::max(kBucket, block);
    const double speed = over ? 1.0 / (1.0 - (1.01 * margin - block) / (window - block))
                              : 1.0 / (1.0 - (0.99 * margin - block) / (window + slack - block));
    s.words = "a render at " + Num(speed) + " times real time, " + cut.Words() + " (the margin " + Num(margin) +
              " s, the window " + Num(window) + " s)";
    double audio = 0.0;
    const int64_t t0 = 1'000'000;
    while (audio < window + 1.5) {
        Block b;
        b.at = t0 + static_cast<int64_t>(audio / speed * 1e6);
        b.frames = cut.frames;
        b.rate = cut.rate;
        b.announced = cut.announced;
        if (!over) {
            b.expect = Expect::Live;
            b.why = "a render just under the edge";
        } else if (audio >= window + slack) {
            b.expect = Expect::Faster;
            b.why = "a render just over the edge";
        }
        s.blocks.push_back(b);
        audio += block;
    }
}

// A render of 4 to 50 times real time (a new instance) whose host stalls
// 0.6 to 2 s (no blocks, and no wait the plug-in registered), and renders
// on: faster before the stall once its window is full; live after it while
// neither the audio before the stall (less the stall) nor the audio since
// runs ahead by the margin; faster again once the audio since does.
void RenderStalls(Script& s, Rng& rng) {
    Cut cut = PickCut(rng);
    cut.perPeriod = 1;
    const double block = cut.BlockSeconds();
    const double speed = rng.U(4.0, 50.0);
    const double rate = 1.0 - 1.0 / speed;
    const double margin = NeverSeenMargin(cut.BlockMax());
    const double window = Window(margin, cut.BlockMax());
    const double slack = std::max(kBucket, block);
    // Long enough that the audio before it leads by less than the margin.
    const double stall = rng.U((window + slack) * rate + block - margin + 0.02, (window + slack) * rate + 1.5);
    const double before = window + slack + rng.U(0.2, 1.0);
    s.words = "a render at " + Num(speed) + " times real time, " + cut.Words() + ", stalled " + Num(stall) +
              " s after " + Num(before) + " s of audio (the margin " + Num(margin) + " s)";
    double audio = 0.0;
    double since = -1.0; // audio since the stall's end (-1: before it)
    double wall = 0.0;
    while (audio < before + window + 1.0) {
        if (since < 0 && audio >= before) {
            wall += stall;
            since = 0.0;
        }
        Block b;
        b.at = 1'000'000 + std::llround(wall * 1e6);
        b.frames = cut.frames;
        b.rate = cut.rate;
        b.announced = cut.announced;
        if (since < 0 && audio >= window + slack) {
            b.expect = Expect::Faster;
            b.why = "a render before its stall";
        } else if (since >= 0) {
            // The audio since the stall, to this block's end: it leads by
            // at least (that) (1 - 1/speed), at most that and the block's
            // own wall time.
            const double after = since + block;
            if (after * rate > 1.01 * margin && after <= window) {
                b.expect = Expect::Faster;
                b.why = "a render past its stall by more than the margin";
            } else if (after * rate + block / speed < 0.99 * margin) {
                b.expect = Expect::Live;
                b.why = "a render right after a stall the plug-in did not see";
            }
            since += block;
        }
        s.blocks.push_back(b);
        wall += block / speed;
        audio += block;
    }
}

// A render at 2 to 2.05 times real time (steady), by a new instance or
// right after 1 to 2 s of live play, held once (or not) for up to the
// longest block's time in its first 1.5 s; a file asked for at each of its
// first blocks. Where the file's size is needed and where it starts (in a
// host that never says), the block is faster.
void RenderAtTwiceRealTime(Script& s, Rng& rng) {
    Cut cut = PickCut(rng);
    if (cut.BlockMax() > 0.35) {
        cut.announced = 0; // the promise holds for blocks up to 0.35 s
        cut.perPeriod = 1;
    }
    const double speed = rng.U(2.0, 2.05);
    const double live = rng.P(0.5) ? rng.U(1.0, 2.0) : 0.0;
    const double heldAt = rng.P(0.5) ? rng.U(0.0, 1.5) : -1.0;
    const double held = rng.U(0.5, 1.0) * cut.BlockMax();
    s.words = (live > 0 ? Num(live) + " s of live play, then a render at " : "a new instance's render at ") +
              Num(speed) + " times real time, " + cut.Words() +
              (heldAt >= 0 ? ", held " + Num(held) + " s after " + Num(heldAt) + " s of it" : "");
    Live host{s, cut};
    host.Play(live, cut.Period(), Expect::Any, "");
    const size_t first = s.blocks.size();
    int64_t sample = 0;
    for (const Block& b : s.blocks)
        sample += b.frames;
    const int64_t t0 = (s.blocks.empty() ? 1'000'000 : s.blocks.back().at + 10);
    double audio = 0.0;
    std::vector<int64_t> samples;
    while (audio < 4.0 + 6 * cut.BlockMax()) {
        Block b;
        b.at = t0 + std::llround((audio / speed + (heldAt >= 0 && audio > heldAt ? held : 0.0)) * 1e6);
        b.frames = cut.frames;
        b.rate = cut.rate;
        b.announced = cut.announced;
        s.blocks.push_back(b);
        samples.push_back(sample);
        sample += cut.frames;
        audio += cut.BlockSeconds();
    }
    // Requests at the render's blocks of its first 0.5 s.
    const int block = std::max(cut.frames, cut.announced);
    for (size_t i = 0; i < samples.size() && (samples[i] - samples[0]) / cut.rate < 0.5; ++i) {
        const auto asked = static_cast<timestamp_t>(samples[i] + (i * 7919) % static_cast<size_t>(cut.frames));
        for (const timestamp_t due : {FileStartRule::SizeNeededAt(asked, cut.rate, HostMode::Unsaid, block),
                                      FileStartRule::StartAt(asked, 1000, cut.rate, HostMode::Unsaid, block)}) {
            const auto at =
                static_cast<size_t>(std::upper_bound(samples.begin(), samples.end(), static_cast<int64_t>(due)) -
                                    samples.begin()) -
                1;
            if (at < samples.size()) {
                s.blocks[first + at].expect = Expect::Faster;
                s.blocks[first + at].why = "a render of twice real time where a file asked for in it is due";
            }
        }
    }
}

// A host that paces right after a render of 4 to 30 times real time (a new
// instance): faster while the render's part of the window holds more than
// the margin, live from where it holds less.
void PacesAfterRender(Script& s, Rng& rng) {
    Cut cut = PickCut(rng);
    const double speed = rng.U(4.0, 30.0);
    const double margin = NeverSeenMargin(cut.BlockMax());
    const double window = Window(margin, cut.BlockMax());
    const double period = cut.Period();
    // Longer than the window.
    const double renderSeconds = std::max(2.5, window + 1.0);
    s.words = "a render at " + Num(speed) + " times real time for " + Num(renderSeconds) + " s, " + cut.Words() +
              ", then live";
    double audio = 0.0;
    const int64_t t0 = 1'000'000;
    while (audio < renderSeconds) {
        Block b;
        b.at = t0 + static_cast<int64_t>(audio / speed * 1e6);
        b.frames = cut.frames;
        b.rate = cut.rate;
        b.announced = cut.announced;
        s.blocks.push_back(b);
        audio += cut.BlockSeconds();
    }
    Live host{s, cut};
    host.t0 = s.blocks.back().at + 10;
    host.last = s.blocks.back().at;
    host.audio = 0.0;
    const size_t from = s.blocks.size();
    host.Play(2.0, period, Expect::Any, "");
    // The render's share of the window at paced audio p: at least
    // (window - p) ahead by (1 - 1/speed); at most (window + a bucket or
    // block - p), besides the period the live host runs ahead.
    const double rate = 1.0 - 1.0 / speed;
    const double fasterUntil = window - margin / rate;
    const double liveFrom = window + std::max(kBucket, cut.BlockMax()) - (margin - period) / rate;
    double paced = 0.0;
    for (size_t i = from; i < s.blocks.size(); ++i) {
        Block& b = s.blocks[i];
        paced += b.frames / b.rate;
        if (paced < fasterUntil - 0.002 && paced > 0.0) {
            b.expect = Expect::Faster;
            b.why = "pacing right after a render, its window still holding more than the margin of the render";
        } else if (paced > liveFrom + 0.002 && paced < kStretch * 0.7) {
            b.expect = Expect::Live;
            b.why = "pacing after a render, its window holding less than the margin of the render";
        }
    }
}

// A host whose clock runs `speed` times too fast (a stretch just under or
// just over the pace speed): under it the host is seen pacing and its
// margin is learned from what it ran ahead; over it, never seen pacing.
void AlmostPaced(Script& s, Rng& rng) {
    const bool under = rng.P(0.5);
    const double speed = under ? rng.U(1.1, kPaceSpeed - 0.04) : rng.U(kPaceSpeed + 0.04, 1.5);
    Cut cut;
    cut.rate = rng.Pick(kRates);
    cut.frames = static_cast<int>(rng.Pick(std::vector<int64_t>{32, 64, 128, 256}));
    s.words = "a host handing over 2 s of audio at " + Num(speed) + " times real time, " + cut.Words();
    double audio = 0.0;
    while (audio < 2.0) {
        Block b;
        b.at = 1'000'000 + static_cast<int64_t>(audio / speed * 1e6);
        b.frames = cut.frames;
        b.rate = cut.rate;
        if (audio > kStretch + 3 * kBucket + cut.BlockSeconds()) {
            if (under) {
                // What it ran ahead over a stretch, a little more for the
                // buckets and the block.
                // (and its last block's own audio, whose wall time is still
                // to come).
                const double tail = cut.BlockSeconds() / speed;
                const double lo = kLearn * (kStretch * (1.0 - 1.0 / speed) + tail);
                const double hi = kLearn * ((kStretch + 2 * kBucket + cut.BlockSeconds()) * (1.0 - 1.0 / speed) + tail);
                b.marginLo = std::min(lo, kFloor) * 0.999;
                b.marginHi = std::min(hi, kFloor) * 1.001;
                b.why = "a stretch under the pace speed: seen pacing";
            } else {
                b.marginLo = kFloor * 0.999;
                b.marginHi = kFloor * 1.001;
                b.why = "over the pace speed: never seen pacing";
            }
        }
        s.blocks.push_back(b);
        audio += cut.BlockSeconds();
    }
}

// A render at 10 times real time spread over a pool of threads, each block
// on a thread of the pool (in turn, or at random, with two to four
// instances), some blocks waiting 50 to 300 ms on their thread: a wait on
// a thread that an engine ran on among its latest 16 counts for it, so
// every engine stays faster once its window is full. With 17 to 24 threads
// in turn, each block waits. A host the process cannot tell (no host
// identity): only the engines' own records of their threads count.
void RenderOverManyThreads(Script& s, Rng& rng) {
    const bool inTurn = rng.P(0.5);
    const int threads = inTurn ? static_cast<int>(rng.I(17, 24)) : 16;
    s.engines = inTurn ? 1 : static_cast<int>(rng.I(2, 4));
    const double rate = rng.Pick(kRates);
    const int frames = 512;
    const double block = frames / rate;
    s.words = "a render at 10 times real time of " + std::to_string(s.engines) + " instances over " +
              std::to_string(threads) + (inTurn ? " threads in turn, each block waiting" : " threads at random") +
              ", " + std::to_string(frames) + " frames at " + Num(rate) + " Hz";
    int64_t now = 1'000'000;
    std::vector<std::vector<bool>> ran(static_cast<size_t>(s.engines), std::vector<bool>(threads, false));
    int cycle = 0;
    double audio = 0.0;
    while (audio < 4.0) {
        // Each engine on its own thread of the pool this cycle.
        std::vector<int> pool(static_cast<size_t>(threads));
        for (int t = 0; t < threads; ++t)
            pool[static_cast<size_t>(t)] = t;
        if (!inTurn)
            std::shuffle(pool.begin(), pool.end(), rng.engine);
        int64_t end = now;
        bool allRan = true;
        for (int e = 0; e < s.engines; ++e) {
            const int t = inTurn ? cycle % threads : pool[static_cast<size_t>(e)];
            Block b;
            b.at = now + e;
            b.engine = e;
            b.thread = static_cast<uint64_t>(100 + t);
            b.frames = frames;
            b.rate = rate;
            b.announced = frames;
            ran[static_cast<size_t>(e)][static_cast<size_t>(t)] = true;
            for (int u = 0; u < threads; ++u)
                allRan = allRan && ran[static_cast<size_t>(e)][static_cast<size_t>(u)];
            int64_t busy = static_cast<int64_t>(block / 10 * 1e6);
            if (inTurn || rng.P(0.1)) {
                const int64_t wait = inTurn ? 100'000 : rng.I(50'000, 300'000);
                s.waits.push_back({b.thread, b.at + 1, b.at + 1 + wait, 0});
                busy += wait + 2;
            }
            s.blocks.push_back(b);
            end = std::max(end, b.at + busy);
        }
        if (audio > 1.5 && allRan) {
            for (size_t i = s.blocks.size() - static_cast<size_t>(s.engines); i < s.blocks.size(); ++i) {
                s.blocks[i].expect = Expect::Faster;
                s.blocks[i].why = "a render over many threads whose blocks wait";
            }
        }
        now = end + 1;
        audio += block;
        ++cycle;
    }
}

// A render at 4 to 50 times real time of two to four instances that one
// host made, each on a thread of its own, block by block together (the
// host waits for all of them before the next); one instance's block waits
// 0.8 s every 200 blocks. The wait held every instance of the host: each
// stays faster once its window is full.
void PinnedInstances(Script& s, Rng& rng) {
    s.engines = static_cast<int>(rng.I(2, 4));
    const double rate = rng.Pick(kRates);
    const int frames = static_cast<int>(rng.Pick(std::vector<int64_t>{128, 256, 512, 1024}));
    const double block = frames / rate;
    const double speed = rng.U(4.0, 50.0);
    const int waiter = static_cast<int>(rng.I(0, s.engines - 1));
    s.words = "a render at " + Num(speed) + " times real time of " + std::to_string(s.engines) +
              " instances of one host, each on its own thread, " + std::to_string(frames) + " frames at " + Num(rate) +
              " Hz; instance " + std::to_string(waiter) + " waits 0.8 s every 200 blocks";
    const double margin = NeverSeenMargin(block);
    const double full = Window(margin, block) + std::max(kBucket, block);
    int64_t now = 1'000'000;
    double audio = 0.0;
    for (int cycle = 0; audio < full + 3.0; ++cycle) {
        int64_t end = now;
        for (int e = 0; e < s.engines; ++e) {
            Block b;
            b.at = now + e;
            b.engine = e;
            b.thread = static_cast<uint64_t>(10 + e);
            b.host = 0xC0FFEE;
            b.frames = frames;
            b.rate = rate;
            b.announced = frames;
            if (audio >= full) {
                b.expect = Expect::Faster;
                b.why = "an instance of a render whose other instance waits on its own thread";
            }
            int64_t busy = static_cast<int64_t>(block / speed * 1e6);
            if (e == waiter && cycle % 200 == 199) {
                s.waits.push_back({b.thread, b.at + 1, b.at + 1 + 800'000, 0});
                busy += 800'002;
            }
            s.blocks.push_back(b);
            end = std::max(end, b.at + busy);
        }
        now = end + 1;
        audio += block;
    }
}

// A live host running one instance on two threads in turn; one of them
// begins a wait that its waiter never ends, and the thread's identity
// comes back (a new thread) to run the instance's blocks on. The wait
// stops counting where its thread was seen running: every block is live.
void ThreadComesBack(Script& s, Rng& rng) {
    const double rate = rng.Pick(kRates);
    const int frames = static_cast<int>(rng.Pick(std::vector<int64_t>{64, 128, 256, 512}));
    const double block = frames / rate;
    s.words = "a live host on two threads in turn, " + std::to_string(frames) + " frames at " + Num(rate) +
              " Hz; the second thread's waiter ends without ending its wait, and its identity comes back";
    const double waitAt = rng.U(1.5, 3.0);
    bool waited = false;
    double audio = 0.0;
    int64_t n = 0;
    while (audio < 8.0) {
        Block b;
        b.at = 1'000'000 + static_cast<int64_t>(audio * 1e6);
        b.thread = n % 2 == 0 ? 1 : 2;
        b.frames = frames;
        b.rate = rate;
        b.announced = frames;
        b.expect = Expect::Live;
        b.why = "a live host beside a wait left open on a thread that runs it again";
        s.blocks.push_back(b);
        if (!waited && audio > waitAt && b.thread == 2) {
            s.waits.push_back({2, b.at + 5, -1, 0});
            waited = true;
        }
        audio += block;
        ++n;
    }
}

using Family = void (*)(Script&, Rng&);
struct Named {
    const char* name;
    Family make;
};
const Named kFamilies[] = {
    {"NeverSeenBurst", NeverSeenBurst},
    {"SeenThenAhead", SeenThenAhead},
    {"RenderNearTheEdge", RenderNearTheEdge},
    {"PacesAfterRender", PacesAfterRender},
    {"AlmostPaced", AlmostPaced},
    {"RenderOverManyThreads", RenderOverManyThreads},
    {"ThreadComesBack", ThreadComesBack},
    {"PinnedInstances", PinnedInstances},
    {"RenderStalls", RenderStalls},
    {"RenderAtTwiceRealTime", RenderAtTwiceRealTime},
};

// The pattern of `family` (by index) from `seed`, run: how many blocks
// were judged otherwise than expected (the first described in `first`),
// and how many were checked.
int Check(int family, uint64_t seed, std::string& first, int64_t* checked = nullptr) {
    Rng rng(seed * 7919 + static_cast<uint64_t>(family));
    Script s;
    kFamilies[family].make(s, rng);
    s.Run();
    if (checked) {
        for (const Block& b : s.blocks)
            *checked += b.expect != Expect::Any || b.marginHi > 0;
    }
    const int broken = s.Broken(first);
    if (broken > 0)
        first = std::string(kFamilies[family].name) + " seed " + std::to_string(seed) + ": " + s.words + "\n" +
                std::to_string(broken) + " blocks judged otherwise, the first: " + first;
    return broken;
}

int FamilyIndex(const std::string& name) {
    for (int i = 0; i < static_cast<int>(std::size(kFamilies)); ++i) {
        if (name == kFamilies[i].name)
            return i;
    }
    return -1;
}

class PaceEdges : public ::testing::TestWithParam<int> {};

TEST_P(PaceEdges, EveryHostJustUnderOrOverAnEdgeIsJudgedAsTheRuleSays) {
#if defined(__OPTIMIZE__)
    constexpr uint64_t kSeeds = 300;
#else
    constexpr uint64_t kSeeds = 40;
#endif
    int failures = 0;
    int64_t checked = 0;
    for (uint64_t seed = 1; seed <= kSeeds && failures < 5; ++seed) {
        std::string first;
        if (Check(GetParam(), seed, first, &checked) > 0) {
            ++failures;
            ADD_FAILURE() << first;
        }
    }
    EXPECT_GT(checked, static_cast<int64_t>(kSeeds) * 20) << "too few blocks checked";
}

// Patterns of the families above that a fault once let pass, each named
// after the part of the rule it holds (the fault in parentheses).
TEST(HostPace, EachEdgeOnceMissedHoldsInItsOwnPattern) {
    struct Row {
        const char* name;
        const char* family;
        uint64_t seed;
    };
    const Row rows[] = {
        {"the learned margin comes from the most the host ran ahead (not its last paced stretch)", "SeenThenAhead", 3},
        {"a host seen pacing keeps a margin of 0.1 s at least (not 0.02 s)", "SeenThenAhead", 2},
        {"a burst under the margin is live (not judged faster at 0.8 times the margin)", "NeverSeenBurst", 2},
        {"a render just under the window's edge is live (nor at 0.8 times the margin)", "RenderNearTheEdge", 1},
        {"a burst just over the margin is faster (not judged at 1.3 times the margin)", "NeverSeenBurst", 1},
        {"a render just over the window's edge is faster (nor at 1.3 times the margin)", "RenderNearTheEdge", 2},
        {"a host never seen pacing has a margin of 0.5 s (not 0.35 s)", "NeverSeenBurst", 3},
        {"a wait stops counting where its thread was seen running (not clipped)", "ThreadComesBack", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int family = FamilyIndex(row.family);
        ASSERT_GE(family, 0) << row.family;
        std::string first;
        EXPECT_EQ(Check(family, row.seed, first), 0) << first;
    }
}

INSTANTIATE_TEST_SUITE_P(HostPace, PaceEdges, ::testing::Range(0, static_cast<int>(std::size(kFamilies))),
                         [](const ::testing::TestParamInfo<int>& info) { return kFamilies[info.param].name; });

} // namespace
} // namespace pace_edges
