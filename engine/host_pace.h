// HostPace: whether the host hands over audio faster than real time, judged
// once for the whole process, and the one wait a block may make for a file
// or for a recording's writer.
//
// The rule. Each engine (one plug-in instance) keeps a ring of its recent
// host block starts: the wall time less the time the process spent waiting
// (WaitedTime), and the audio handed over before that block. An entry is
// kept once at least kEntrySeconds of audio came since the last one, so the
// ring spans several windows whatever the block size. At each block start
// an engine judges:
// - live at once when the newest host block (the previous block's start to
//   this one's) took kPacedShare of its audio time or more in wall time, of
//   which at least kIdleShare outside this engine's block: a host that has
//   just begun pacing, whatever came before (one whose blocks here take 90 %
//   of the period too). A render's occasional slower block is not a pace:
//   up to that share, or when the time was spent in this engine's block (a
//   scheduler's hiccup there, on a busy machine; judged at 1/kFasterBy, or
//   without the share outside, renders turned live for single blocks, and a
//   recorder left frames out there);
// - otherwise faster than real time when over its window (the newest
//   stretch of at least kWindowSeconds of audio and kWindowBlocks blocks),
//   or over the run of blocks since the last paced one (at least kRunBlocks
//   blocks and kRunSeconds of audio), the wall time is at most 1/kFasterBy
//   of the audio time. The run lets an export that starts after live play
//   count as a render from its first 0.05 s, while its window still holds
//   the paced blocks before it (a file asked for at its start is due 0.1 s
//   later): judged by the window alone, its first change started late, at
//   a sample that changed from export to export;
// - otherwise live once the window is filled; before that (a new instance)
//   it does not judge.
//
// Waits are taken out of the wall time for every engine: one instance's
// wait for a file delays the blocks of every instance the host runs after
// it, and would make a render look paced. Time the host spends between this
// engine's blocks (another plug-in's work, another instance's blocks) does
// not make a render on its own; it only tells a pace from a hiccup: a live
// host whose blocks take 90 % of the period spends little time between
// them and still paces.
//
// The verdict is process state: ProcessPace::faster. Writers: every engine
// that judges (a paced newest block, a long enough run, a filled window), at
// its block start (the audio thread of whichever host thread runs it).
// Readers: every player and recorder of every instance, a new one too, when
// it decides whether a block may wait (MayWait). No locks, no allocation; a
// steady clock read at each block's start and end (vDSO, no system call).
//
// What it costs: a host that renders at less than kFasterBy times real time
// counts as live (a late file starts late, a recorder whose writer is
// behind leaves frames out); so does a render whose newest block took
// kPacedShare of its period or more with kIdleShare of it outside this
// engine's block (a hiccup that long in the host's own work, or in another
// instance's block, holds nothing, and may start a file late, or leave a
// recorder's piece out). A host that catches up after a late block in the
// first moments of its pace may be held once, and so may a live host that
// hands over kRunSeconds or more in one burst of kRunBlocks blocks or more
// (sub-blocks of a long period, back to back). Two hosts in one process,
// one paced and one rendering, share one verdict: the last engine to judge
// sets it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class WbAudioMaster;

// The time waited by every instance of the process, each stretch in which
// at least one waited counted once (waits that overlap are a union).
class WaitedTime {
public:
    // [audio] A wait begins or ends at `nowUs` (steady clock, microseconds).
    void Begin(int64_t nowUs) noexcept;
    void End(int64_t nowUs) noexcept;
    // [any] The wall time at `nowUs` less all the time waited so far (a
    // wait under way counts up to now): it stands still while any waits.
    int64_t Unwaited(int64_t nowUs) const noexcept;
    // [any] The waits begun so far.
    uint64_t Waits() const noexcept { return waits_.load(std::memory_order_acquire); }

private:
    // Sets the word to `next(count, value)` of the word as it is.
    template <typename Next>
    void Update(Next next) noexcept;
    // One word, so that a reader never sees a wait's end half made: the
    // waiters in the top kCountBits bits; below them, when none waits, the
    // total waited, and while some wait, the unwaited time at which the
    // stretch began (it stands still until the last one ends).
    static constexpr int kCountBits = 12;
    static constexpr int kValueBits = 64 - kCountBits;
    static constexpr uint64_t kValueMask = (uint64_t{1} << kValueBits) - 1;
    std::atomic<uint64_t> word_{0};
    std::atomic<uint64_t> waits_{0};
};

// The process's state of the host's pace: the waits and the verdict.
struct ProcessPace {
    // How long a verdict holds without a new judgment, in unwaited wall
    // time: an engine judges at every host block start, so a render's
    // verdict is always newer; one left by a render that has ended (an
    // export long ago, an earlier host's instances) no longer says anything,
    // and a new instance's first block, which cannot judge yet, is not held
    // for it.
    static constexpr int64_t kVerdictLifeUs = 1'000'000;
    WaitedTime waited;
    std::atomic<bool> faster{false};
    // The unwaited time (WaitedTime::Unwaited) of the newest judgment.
    std::atomic<int64_t> judgedAtUs{0};
    // [any] The verdict, when judged within kVerdictLifeUs before `nowUs`.
    bool FasterAt(int64_t nowUs) const noexcept {
        return faster.load(std::memory_order_relaxed) &&
               waited.Unwaited(nowUs) - judgedAtUs.load(std::memory_order_relaxed) <= kVerdictLifeUs;
    }
};

// [any] This process's one.
ProcessPace& TheProcessPace() noexcept;

// [any] The steady clock in microseconds.
int64_t SteadyMicroseconds() noexcept;

// One engine's judgment, fed at each host block start. [audio]
class HostPace {
public:
    // Audio over wall time, at least, for a render.
    static constexpr double kFasterBy = 2.0;
    // Wall over audio time, at least, for a paced newest block, and the
    // share of it outside this engine's block.
    static constexpr double kPacedShare = 0.9;
    static constexpr double kIdleShare = 0.05;
    // The shortest run and window judged.
    static constexpr int64_t kRunBlocks = 3;
    static constexpr double kRunSeconds = 0.05;
    static constexpr double kWindowSeconds = 0.25;
    static constexpr int64_t kWindowBlocks = 8;
    static constexpr double kEntrySeconds = kWindowSeconds / 16;
    static constexpr size_t kEntries = 64;

    enum class Verdict { Unknown, Live, Faster };

    explicit HostPace(ProcessPace& process = TheProcessPace()) : process_(process) {}
    // [audio] A host block of `frames` at `rate` starts at `nowUs`: judges,
    // and sets the process's verdict when the window is filled.
    Verdict BlockStart(int64_t nowUs, int frames, double rate) noexcept;
    // [audio] The host block ends at `nowUs`.
    void BlockEnd(int64_t nowUs) noexcept;

private:
    struct Entry {
        int64_t unwaitedUs = 0;
        double audio = 0.0; // seconds handed over before the block
        int64_t block = 0;
    };
    Verdict Judge(const Entry& now) const noexcept;

    ProcessPace& process_;
    std::array<Entry, kEntries> ring_{};
    size_t count_ = 0;  // entries in the ring
    size_t newest_ = 0; // the newest entry's index
    Entry previous_{};  // the previous block's start (not decimated)
    Entry run_{};       // the start of the run of blocks since the last paced one
    int64_t ended_ = 0; // the unwaited time at the previous block's end
    bool started_ = false;
    double audio_ = 0.0;
    int64_t blocks_ = 0;
};

// How the host says it renders.
enum class HostMode { Offline, Live, Unsaid };

// [audio] Asks the host (audioMasterGetCurrentProcessLevel; no allocation,
// no wait).
HostMode HostModeOf(WbAudioMaster& master);

// [audio] Whether a block may wait for a file or a writer in a host of
// `mode`: one that renders offline always; one that says it plays in real
// time never; one that never says while the process's verdict says faster.
bool MayWait(HostMode mode, const ProcessPace& process = TheProcessPace(),
             int64_t nowUs = SteadyMicroseconds()) noexcept;

// [audio] A stretch in which a block waits (for a file or a writer): from
// its making to its end it counts as waited for the whole process, so that
// no instance's judgment takes the wait for the host's pace.
class WaitedStretch {
public:
    WaitedStretch() noexcept { TheProcessPace().waited.Begin(SteadyMicroseconds()); }
    ~WaitedStretch() { TheProcessPace().waited.End(SteadyMicroseconds()); }
    WaitedStretch(const WaitedStretch&) = delete;
    WaitedStretch& operator=(const WaitedStretch&) = delete;
};
