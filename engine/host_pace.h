// HostPace: whether a host that never says how it renders hands over audio
// faster than real time, judged by each engine (one plug-in instance) on its
// own host blocks; and the one wait a block may make for a file or for a
// recording's writer. The rule, its numbers and its costs are stated here
// only: every other place points here.
//
// The invariant. A host that plays in real time can run ahead of the wall
// clock only by what it buffers: its period, a period handed over as a
// burst of blocks back to back, audio processed ahead of playback, and the
// catch-up after it was held. However it cuts its blocks, the audio it has
// handed over since any moment exceeds the wall time since then by at most
// that much. A host that renders runs ahead without bound.
//
// The rule. At each host block start the engine measures how far the host
// has run ahead: the audio handed over since a reference point (this
// block's included) less the unwaited wall time since then (see Waits),
// the most over the reference points of its window. It judges the block
// faster than real time when that exceeds its margin, live otherwise:
// - the margin of a host never seen pacing: kFloorSeconds, 0.5 s (a period
//   of 8192 frames at 44.1 kHz handed over as one burst, then held for a
//   period and caught up, with jitter to spare);
// - once the engine has seen the host pace (a stretch of
//   kPaceStretchSeconds, 1 s, of audio handed over at most kPaceSpeed, 1.25,
//   times as fast as the wall clock): kLearnFactor, 2.5, times the most the
//   host ran ahead within such stretches, bursts and catch-ups included,
//   kept between kSeenFloorSeconds, 0.1 s, and kFloorSeconds;
// - never less than kBlockFactor, 2.5, times this block, or the block size
//   the host announced (effSetBlockSize) when that is larger: no block,
//   however long, is judged on its own;
// - the window: the reference points of the last 2 x (margin + block) +
//   kBucketSeconds of audio (kept per kBucketSeconds, 1/64 s, of audio: the
//   lowest of each), so that a render keeps its verdict through one
//   preemption of a block's length, and a host that begins to pace after a
//   render is judged live once that much paced audio came.
// Judged over audio time: a block of 0 or 8 frames, a burst, or one long
// gap moves the measure by the audio it hands over and by its wall time,
// never more; no verdict rests on one block.
//
// Waits. An engine's unwaited wall time leaves out the time in which a
// block waited for a file or a writer (WaitedStretch), on a thread whose
// wait held this engine's next block:
// - a thread that ran this engine's blocks (the last kThreads threads it
//   ran on): the host's thread, or any of the threads over which the host
//   spreads its instances;
// - any thread whose latest block was one of the same host's (the host
//   callback the instance was made with, HostIdentity; the registry keeps
//   the host of the last kHostThreads threads that ran blocks), for a wait
//   that began after this engine's block before last: a host that runs
//   each instance on a thread of its own and waits for all of them before
//   its next block held every instance by one instance's wait. An engine
//   that started two blocks since such a wait began ran on beside it: the
//   rest does not count for it.
// So a render that waits does not look paced, whichever of its instances
// waits, on whichever of its threads, within one process. Waits of another
// host (another callback, on threads that never ran this engine) do not
// count: a paced host is never judged faster because another host renders.
// A wait counts up to its own limit (the one a waiter whose thread ended
// without ending it stops counting at); not at all while still open on the
// thread that now starts this block, nor past the time this engine was
// seen running on the wait's thread after it began.
//
// What it buys. A file asked for while blocks run has its size needed, in
// a host that never says, kJudgeSeconds, 1.05 s, plus kJudgeBlocks, 4, host
// blocks (of the request's block, or the announced size when larger) after
// the request, and starts later still (modules/players/file_start_rule.h).
// Over that stretch a render of 2 times real time or more runs ahead by
// more than half of it, more than any margin of blocks up to 0.35 s (one
// preemption of a block inside it included): it is judged faster where the
// file's size and the file are due, whatever came before (a new instance,
// live play, a rate change), waits for them there, and its exports repeat.
//
// What it costs:
// - a file that a host that never says asks for (in live play too) starts
//   0.95 s and 4 host blocks later than in a host that says real time, and
//   1.05 s and 5 host blocks after the request at the earliest;
// - a host that renders at less than 2 times real time may be judged live
//   (its files late, a recorder's pieces left out);
// - a host that begins to pace right after a render is judged faster while
//   the render's part of its window runs ahead by more than the margin:
//   for the first 2 x (margin + block) - margin / (1 - 1 / speed) of paced
//   audio (a render's margin is about 0.5 s, whatever the host showed
//   before it: the render's start ran ahead within a paced stretch; with
//   small blocks 0.36 s after a render of 4 times real time, 0.5 s after
//   one of 50 times), never past 2 x (margin + block); a file due there
//   (asked for near the render's end) may hold one paced block as long as
//   a render's would wait for it (a slow read: 2.2 s);
// - a host that runs ahead by more than its margin while it paces (a burst
//   or processing ahead beyond 0.5 s, or beyond 2.5 times what it showed
//   while the engine watched it pace and than its announced block size; a
//   preemption longer than a period, caught up) is judged faster there, and
//   one of its blocks may wait for a late file;
// - a render that stops (not a wait: no blocks) between a request and its
//   due sample, or that hands over blocks longer than the request's block
//   and its announced size, may be judged live there: its file is late;
// - what the library cannot see is not a wait: instances of one render in
//   separate processes (a host that bridges each plug-in), of different
//   plug-ins (each packed project is a library with a registry of its
//   own), or in hosts the process cannot tell apart, do not share their
//   waits; nor does a host's own stall (no blocks, no registered wait).
//   Such an instance is judged live once the wall time it did not see as
//   a wait leaves its lead under the margin: after another instance's
//   wait of 0.8 s, or a stall of 0.3 s at 4 times real time, for up to the
//   next 0.5 s / (1 - 1 / speed) of audio (0.67 s at 4 times real time,
//   0.51 s at 50 times); where such waits come every 200 blocks of 128
//   frames (0.3 s of audio at 88.2 kHz) it is live throughout, of 1024
//   frames (2.3 s) for a quarter of its blocks. There its files come late
//   (as a live host's) and its exports differ;
// - a host whose instances run on beside one instance's wait (no wait for
//   all of them each block) counts that wait for each of them over one or
//   two of their blocks, and may look ahead by that much there;
// - waits on a thread of its host that an engine has not run on yet, of a
//   host the process cannot tell (no host callback), do not count for it;
//   a wait whose waiter's thread ended counts for the engines that ran
//   there, or whose host's block it was, up to its limit (30 s for a
//   file), and so does a wait of another host whose threads an engine
//   shares;
// - per block: one steady clock read (vDSO), a look at the process's
//   registry of waits (a scan of its kWaitSlots records only when some wait
//   began or ended since the engine's last block, or one is open) and at
//   its record of this thread's host (a scan of kHostThreads records when
//   the engine's thread changed), a few words of arithmetic; every 1/64 s
//   of audio a scan of up to a few hundred buckets. At a wait's beginning,
//   a scan of the kHostThreads records. No lock, no allocation.
//
// The process's shared state is the registry of waits and of the hosts of
// threads alone (WaitRegistry).
// Each engine's verdict is its own, one word, judged at its block start and
// read by its players and recorders (MayWait) in its blocks.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

class HostPace;
class WbAudioMaster;

// [any] The steady clock in microseconds.
int64_t SteadyMicroseconds() noexcept;

// [any] The calling thread's identity (pthread_self).
uint64_t ThisThread() noexcept;

// The waits of the process's blocks, each with the thread that waits: a
// ring of kWaitSlots records, each a seqlock, so that a reader never takes
// a record half made.
class WaitRegistry {
public:
    static constexpr int kWaitSlots = 128;

    // [audio] A wait begins on `thread` at `nowUs`; it counts at most
    // `limitUs`. The ticket to end it with.
    uint64_t Begin(uint64_t thread, int64_t nowUs, int64_t limitUs) noexcept;
    // [audio] The wait of `ticket` ends at `nowUs` (nothing when its record
    // was reused: kWaitSlots waits began since).
    void End(uint64_t ticket, int64_t nowUs) noexcept;
    // A thread, and the latest time before now at which it was seen
    // running something other than a wait (a block start): a wait on it
    // that began before then ended by then, whatever its record says.
    struct ThreadSeen {
        uint64_t thread = 0;
        int64_t runningUs = 0;
    };
    // [any] How long, within (fromUs, toUs], at least one wait on one of
    // `threads` went on (a union; each wait up to its limit); a wait still
    // open on `current`, which starts a block at `toUs`, is not one (its
    // waiter ended without ending it). With `host` (not 0), a wait on any
    // other thread of that host counts too when it began after
    // `mateSinceUs`, and not past its limit.
    int64_t WaitedWithin(const ThreadSeen* threads, int count, uint64_t current, int64_t fromUs, int64_t toUs,
                         uint64_t host = 0, int64_t mateSinceUs = INT64_MAX) const noexcept;
    // [audio] `thread` runs a block of the host `host` (HostIdentity; 0:
    // cannot be told): the waits that begin on it from now on are that
    // host's. `hint`: the record the caller found the thread in last; the
    // record it is in now.
    int NoteHost(uint64_t thread, uint64_t host, int hint) noexcept;
    // [any] The host whose block `thread` ran last (0: none noted).
    uint64_t HostOf(uint64_t thread) const noexcept;
    // [any] A count that moves whenever a wait begins or ends, and the
    // waits open now: a reader that saw the same count with none open since
    // has nothing to look at.
    uint64_t Changes() const noexcept { return changes_.load(std::memory_order_acquire); }
    int64_t Open() const noexcept { return open_.load(std::memory_order_acquire); }
    // [any] The waits begun so far.
    uint64_t Waits() const noexcept { return next_.load(std::memory_order_acquire); }

private:
    static constexpr uint64_t kTagShift = 48;
    static constexpr uint64_t kDurationMask = (uint64_t{1} << kTagShift) - 1;
    static constexpr uint64_t kOpenDuration = kDurationMask; // the wait goes on
    // The threads that ran blocks lately, each with its host: a ring of
    // kHostThreads records, the oldest made anew for a new thread.
    static constexpr int kHostThreads = 64;
    struct HostThread {
        std::atomic<uint64_t> thread{0};
        std::atomic<uint64_t> host{0};
    };
    struct Slot {
        std::atomic<uint64_t> ticket{0}; // 0: being written (or never used)
        std::atomic<uint64_t> thread{0};
        std::atomic<uint64_t> host{0}; // the host whose block the thread ran last when it began
        std::atomic<int64_t> beginUs{0};
        std::atomic<int64_t> limitUs{0};
        // The ticket's low bits, then the wait's length (kOpenDuration while
        // it goes on): ended only by the wait that owns the record.
        std::atomic<uint64_t> end{0};
    };
    static uint64_t Tag(uint64_t ticket) { return (ticket & 0xFFFF) << kTagShift; }
    std::array<Slot, kWaitSlots> slots_{};
    std::array<HostThread, kHostThreads> hostThreads_{};
    std::atomic<uint64_t> nextHostThread_{0};
    std::atomic<uint64_t> next_{0};
    std::atomic<uint64_t> changes_{0};
    std::atomic<int64_t> open_{0};
};

// [any] This process's one.
WaitRegistry& TheWaitRegistry() noexcept;

// One engine's judgment, fed at each host block start. [audio]
class HostPace {
public:
    // The margin of a host never seen pacing, and the least once seen.
    static constexpr double kFloorSeconds = 0.5;
    static constexpr double kSeenFloorSeconds = 0.1;
    // The margin once seen pacing, over the most it ran ahead while pacing.
    static constexpr double kLearnFactor = 2.5;
    // The margin, at least, over this block or the largest the host
    // announced, when that is larger.
    static constexpr double kBlockFactor = 2.5;
    // A paced stretch: this much audio handed over at most this many times
    // as fast as the wall clock.
    static constexpr double kPaceStretchSeconds = 1.0;
    static constexpr double kPaceSpeed = 1.25;
    // The reference points kept: the lowest of each stretch of this much
    // audio, so many.
    static constexpr double kBucketSeconds = 1.0 / 64;
    static constexpr int kBuckets = 512;
    // The threads of this engine's blocks whose waits count.
    static constexpr int kThreads = 16;
    // The stretch after a request within which any render of 2 times real
    // time or more is judged faster (FileStartRule places a file due in a
    // host that never says no earlier): twice the largest margin of a host
    // never seen pacing, a little over; and so many of the request's host
    // blocks besides (a preemption of a block, and blocks long beside the
    // margin).
    static constexpr double kJudgeSeconds = 2 * kFloorSeconds + 0.05;
    static constexpr int kJudgeBlocks = 4;

    enum class Verdict { Live, Faster };

    explicit HostPace(WaitRegistry& waits = TheWaitRegistry()) : waits_(waits) {}
    HostPace(const HostPace&) = delete;
    HostPace& operator=(const HostPace&) = delete;

    // [audio] A host block of `frames` at `rate` starts at `nowUs` on
    // `thread`, in a host that announced blocks of up to `announced` frames
    // (effSetBlockSize; 0: none) and that the process tells by `host`
    // (HostIdentity; 0: cannot be told): judges, and keeps the verdict for
    // the block (Faster).
    Verdict BlockStart(int64_t nowUs, int frames, double rate, int announced = 0, uint64_t thread = ThisThread(),
                       uint64_t host = 0) noexcept;
    // [audio] The verdict of the newest block start (live before any): one
    // word, read whole.
    bool Faster() const noexcept { return faster_.load(std::memory_order_relaxed); }

    // [audio] What the newest judgment weighed (for tests and reports): how
    // far the host ran ahead, and the margin.
    double Ahead() const { return ahead_; }
    double Margin() const { return margin_; }

private:
    struct Bucket {
        double startAudio = 0.0; // the audio handed over before its first block
        int64_t startUs = 0;     // the unwaited time at its first block start
        double minLead = 0.0;    // the lowest lead (audio less unwaited time) at its block starts
        double peakLead = 0.0;   // the highest lead just after a block was handed over
    };
    const Bucket& At(int back) const { return ring_[static_cast<size_t>((newest_ + kBuckets - back) % kBuckets)]; }
    // The set's record of `thread`, made (in place of the one seen least
    // recently) when it is new.
    WaitRegistry::ThreadSeen& NoteThread(uint64_t thread) noexcept;
    // A bucket closed: looks for a paced stretch ending there.
    void Learn() noexcept;
    // The lowest lead among the closed buckets of the window starting at
    // `windowStart` (audio), and the audio at which the oldest of them
    // leaves it.
    void WindowMin(double windowStart) noexcept;

    WaitRegistry& waits_;
    std::array<Bucket, kBuckets> ring_{};
    int count_ = 0;  // buckets in the ring
    int newest_ = 0; // the newest (open) bucket
    // The threads of this engine's latest blocks, with each one's latest
    // block start.
    std::array<WaitRegistry::ThreadSeen, kThreads> threads_{};
    int threadCount_ = 0;
    int hostHint_ = 0; // the registry's record of this engine's latest thread
    bool started_ = false;
    int64_t lastStartUs_ = 0;             // wall time
    int64_t previousStartUs_ = INT64_MIN; // the block start before it (INT64_MIN: none)
    int64_t unwaitedUs_ = 0;              // this engine's unwaited clock
    double audio_ = 0.0;                  // handed over before this block, in seconds
    uint64_t blocks_ = 0;
    uint64_t seenChanges_ = 0; // the registry's count at the last look
    bool seenOpen_ = false;    // a wait was open then
    bool seen_ = false;
    double learned_ = 0.0;
    // The window's lowest closed lead, for `windowHeld_` of audio, until
    // the window starts past `dropAt_`; recomputed when a bucket closes.
    double closedMin_ = 0.0;
    bool closedAny_ = false;
    double dropAt_ = 0.0;
    double windowHeld_ = -1.0;
    double ahead_ = 0.0;
    double margin_ = kFloorSeconds;
    std::atomic<bool> faster_{false};
};

// How the host renders, as far as an engine can tell: what it says
// (audioMasterGetCurrentProcessLevel), and, for a host that never says, the
// engine's judgment of its pace, which MayWait asks at each wait.
struct HostMode {
    enum class Said : uint8_t { Offline, Live, Unsaid };
    Said said = Said::Live;
    const HostPace* pace = nullptr; // Unsaid: the engine's judgment (none: never waits)

    static const HostMode Offline;
    static const HostMode Live;
    static const HostMode Unsaid;
    // [audio] A host that never says, judged by `pace`.
    static HostMode JudgedBy(const HostPace& pace) { return {Said::Unsaid, &pace}; }
    bool operator==(const HostMode& other) const { return said == other.said; }
};
inline constexpr HostMode HostMode::Offline{HostMode::Said::Offline, nullptr};
inline constexpr HostMode HostMode::Live{HostMode::Said::Live, nullptr};
inline constexpr HostMode HostMode::Unsaid{HostMode::Said::Unsaid, nullptr};

// [audio] Asks the host (audioMasterGetCurrentProcessLevel; no allocation,
// no wait); a host that never says comes with the master's judgment.
HostMode HostModeOf(WbAudioMaster& master);

// [audio] Whether a block may wait for a file or a writer in a host of
// `mode`: one that renders offline always; one that says it plays in real
// time never; one that never says while its engine's verdict of this block
// says faster.
bool MayWait(const HostMode& mode) noexcept;

// [audio] A stretch in which a block waits (for a file or a writer) on this
// thread, at most `limit` long: from its making to its end it counts as
// waited for every engine whose blocks run on this thread.
class WaitedStretch {
public:
    explicit WaitedStretch(std::chrono::milliseconds limit, WaitRegistry& waits = TheWaitRegistry()) noexcept
        : waits_(waits),
          ticket_(waits.Begin(ThisThread(), SteadyMicroseconds(),
                              std::chrono::duration_cast<std::chrono::microseconds>(limit).count())) {}
    ~WaitedStretch() { waits_.End(ticket_, SteadyMicroseconds()); }
    WaitedStretch(const WaitedStretch&) = delete;
    WaitedStretch& operator=(const WaitedStretch&) = delete;

private:
    WaitRegistry& waits_;
    uint64_t ticket_;
};
