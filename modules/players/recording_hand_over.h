// RecordingHandOver: the audio thread's side of a recording, which hands
// each piece to the recording's writer (RecordingWriter) and decides whether
// a block may wait for the writer when its ring is full, and why what it
// could not hand over was left out.
//
// A piece that fits the ring is handed over at once. One that does not is
// waited for only in a host that may wait (MayWait, engine/host_pace.h, whose
// header states the rule of the host's pace): a host that plays in real time
// never waits for the disk, and the piece is dropped; one that renders
// offline, or faster than real time, waits until the writer makes room, with
// the limits of every wait of a block (ProgressWord, progress_wait.h), so
// that such a render loses nothing to a writer that keeps writing. The host
// is asked how it renders (`hostMode`) at the first refused piece of each
// run of refused pieces, so a host that changes how it renders between runs
// (an export after live play, live play after an export) is waited for, or
// not, as it now renders; the pace is judged again at every refusal.
//
// A wait that gives up (the writer made no progress for the stall limit, or
// failed) is made again only once the writer moved: a disk that stalls holds
// a render once, not at every piece, and a disk that moves again is waited
// for again.
//
// Why pieces were left out (LeftOutCause), in this order:
// - the writer failed: the file could not be written;
// - a wait gave up on a writer that made no progress; or pieces were
//   dropped without waiting in a block that the engine judged live (a host
//   at real-time pace, whatever it says: HostPace, engine/host_pace.h, whose
//   verdict comes with the host's answer, `HostMode::pace`), where only the
//   disk can be too slow; or the pieces dropped in blocks judged faster were
//   all dropped while the writer stood still (it did not move between the
//   first and the last of them): the disk;
// - otherwise the host ran faster than real time and the writer kept
//   writing between the dropped pieces (or a wait of a host that renders
//   gave up while it moved): the host handed the audio over faster than the
//   writer wrote it.
// The host's pace is the engine's verdict, and the writer's moves, not wall
// time, tell a stopped disk from a slow one, so that the same writer and the
// same calls say the same cause on a busy machine. What it costs: a host that
// says real time but runs ahead within its margin (a burst of less than
// 0.5 s) is taken as live, and its pieces dropped there are the disk's.
//
// Threads: everything but the causes' flags and the wait count is the audio
// thread's; those are read on any thread (a suspend, Close, a test).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/host_pace.h"
#include "modules/players/progress_wait.h"
#include "modules/players/recording_writer.h"

class RecordingHandOver {
public:
    // `limits`: those of a wait for the writer (a test's shorter ones).
    explicit RecordingHandOver(RecordingWriter& writer, ProgressWord::Limits limits = ProgressWord::kLimits)
        : writer_(writer), limits_(limits) {}
    RecordingHandOver(const RecordingHandOver&) = delete;
    RecordingHandOver& operator=(const RecordingHandOver&) = delete;

    // [audio] Hands `count` bytes over whole; when the ring is full and the
    // host may wait (`hostMode()`, asked at the first refusal of a run),
    // waits for room and hands them over then. False when they were dropped.
    template <typename Ask>
    bool HandOver(const void* bytes, int32_t count, Ask hostMode) noexcept {
        if (!writer_.Write(bytes, count)) {
            if (!refusing_) {
                refusing_ = true;
                mode_ = hostMode();
            }
            if (!MayWait(mode_)) {
                DroppedWithoutWaiting();
                return false;
            }
            if (!WaitAndWrite(bytes, count))
                return false;
        }
        refusing_ = false;
        return true;
    }
    // [any] How many times the audio thread has waited for room: never for
    // a host that plays in real time, whatever the disk does; counted as the
    // wait begins, so that another thread sees a wait in progress.
    uint64_t Waits() const { return waits_.load(std::memory_order_acquire); }
    // [any] Why pieces were left out, as a recorder's message says it (the
    // header's order).
    const char* LeftOutCause() const;

private:
    // [audio] A host that may wait: waits for room unless the writer has not
    // moved since a wait last gave up on it, then hands the piece over.
    bool WaitAndWrite(const void* bytes, int32_t count) noexcept;
    // [audio] How a wait for room ended.
    enum class WaitEnd { Room, WriterStill, WriterMoved, Refused };
    WaitEnd WaitForRoom(int32_t count) noexcept;
    // [audio] A piece dropped for a host that does not wait: notes whether
    // the writer moved since the last one so dropped.
    void DroppedWithoutWaiting() noexcept;

    RecordingWriter& writer_;
    const ProgressWord::Limits limits_;
    bool refusing_ = false;          // the last piece was refused at first
    HostMode mode_ = HostMode::Live; // the host's answer at the run's first refusal
    // A wait gave up, with the writer's progress at stalledAt_.
    bool stalled_ = false;
    uint32_t stalledAt_ = 0;
    // The writer's progress at the last piece dropped without waiting.
    bool droppedWithoutWaiting_ = false;
    uint32_t lastDropAt_ = 0;
    std::atomic<uint64_t> waits_{0};
    std::atomic<bool> diskStood_{false};   // pieces dropped at real-time pace, or while the writer made no progress
    std::atomic<bool> writerMoved_{false}; // pieces dropped faster than real time while the writer kept writing
};
