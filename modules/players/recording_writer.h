// RecordingWriter: writes a recorder's file on a thread of its own, so that
// the audio thread that records makes no file call and takes no lock. Whether
// the audio thread waits for it when it falls behind is the hand-over's
// business (RecordingHandOver, recording_hand_over.h): this class only takes
// pieces while its ring has room, and says how far it got.
//
// The recorder opens the file before the engine runs (Open, on the GUI side)
// and hands it to the writer, whose thread writes the placeholder header
// (the header of an empty recording) before the constructor returns. Every
// write to the file is made on the writer's thread, which blocks SIGXFSZ
// for itself alone: a write past the process's limit on the size of its
// files (ulimit -f) then fails with its reason ("File too large"), as on a
// full disk, where the signal's default action would end the host's
// process; the host's own handling of the signal is left as it is. The audio
// thread hands each piece of the recording over whole (Write) through a
// single-producer, single-consumer byte ring (lock_free_fifo) sized at start;
// a piece that does not fit is refused. The writer thread drains the ring
// every few milliseconds, or at once when woken (Wake), advances its progress
// word (Progress) as it takes bytes out, appends them to the file and then
// rewrites the header for the data written so far, so that the file on disk
// is whole whenever the ring is empty (a host that suspends the plug-in
// leaves a whole file). Finish (at the recorder's Close, or when the writer
// is destroyed) writes what is left, then the final header, and closes the
// file, in that order.
//
// Finish waits for the writer as every wait on a disk does (ProgressWord:
// 2 s without progress, 30 s in all), so that a host's close is never held
// by a disk that stopped. When it gives up, the writer is let go of: what
// it has written by then is the recording (UnitsWritten no longer moves),
// and the thread, on its own, writes nothing more of the data once its
// disk call returns, cuts off whatever of a late write reached the file,
// writes the header for what is left and closes the file. Everything that
// thread touches is its own (the state below is shared with it and goes
// with the last of the two), and it holds the library that holds its code:
// the C library keeps a library loaded while a thread has a thread-exit
// destructor of that library pending (a host may unload the plug-in right
// after the close), so the thread registers one as it starts; it runs
// after the thread's last instruction of our code.
//
// The writer appends whole units of the recording (sample frames, MIDI
// messages; the recorder says how long they are), so that a write that fails
// part way (a full disk) leaves the file valid: the whole units that reached
// the file stay, a cut one is cut off, the header counts exactly what the
// file then holds, and no data is written after it. What was handed over and
// did not reach the file is counted (UnitsLost). Failed() tells the audio
// thread, which says so with the system's reason (FailureText, made on the
// writer's thread, so that saying it allocates nothing). A placeholder that
// cannot be written fails the recording from its start: the file is left
// empty, and everything handed over is counted as lost.
//
// Hand-over, one writer each:
// - the ring: the audio thread writes and commits; the writer thread reads.
// - failed_ (writer thread writes, audio thread and GUI side read);
//   failureText_ is written before it is set, and not after.
// - unitsLost_, unitsWritten_ (writer thread counts, any thread reads).
// - finish_, abandoned_ (GUI side writes under mutex_, writer thread reads
//   under it); done_ (the writer thread sets it under mutex_ as it ends);
//   what a data write adds to dataBytes_ and unitsWritten_ is added under
//   mutex_, and not once abandoned_ is set.
// - wakeRequested_ (the waiting audio thread sets it in Wake, the writer
//   thread takes it in its wait).
// - drained_ (writer thread advances it as it takes bytes out of the ring or
//   fails; a waiting audio thread sleeps on it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/inter_thread_que.h"
#include "modules/players/progress_wait.h"
#include "platform/classlib/cfile.h"

class RecordingWriter {
public:
    // The header for `dataBytes` bytes of data after it.
    using HeaderFunction = std::function<std::vector<uint8_t>(uint64_t dataBytes)>;
    // The whole units at the start of some bytes of the recording.
    struct WholeUnits {
        size_t bytes = 0;
        uint64_t count = 0;
    };
    // The whole units (each shorter than 64 KB) at the start of `count`
    // bytes that begin with one.
    using UnitFunction = std::function<WholeUnits(const uint8_t* bytes, size_t count)>;

    // [not audio] Starts the writer thread on an open file and waits until
    // it has written the placeholder (`header` for no data) at the file's
    // start, with the limits of a wait on a disk; Failed() says whether it
    // could not (a placeholder not written by then fails later, if at all).
    // The ring holds `ringBytes` bytes.
    RecordingWriter(std::unique_ptr<CFile> file, int32_t ringBytes, HeaderFunction header, UnitFunction units);
    // [not audio] Finishes the file when Finish has not.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // [audio] Hands `count` bytes over whole; false (nothing handed over)
    // when the ring has no room for them.
    bool Write(const void* bytes, int32_t count) noexcept;
    // [audio] Wakes the writer thread to drain the ring now (a waiting
    // audio thread: the writer otherwise looks every few milliseconds).
    void Wake() noexcept;
    // [any] Whether `count` bytes fit the ring now; whether they ever can.
    bool HasRoomFor(int32_t count) const noexcept;
    bool CanHold(int32_t count) const noexcept;
    // [any] Moves as the writer takes bytes out of the ring, as it writes
    // and when it fails: what a wait for room, or for the end, sleeps on.
    const ProgressWord& Progress() const { return core_->drained; }
    // [any] Whether a data write, or the placeholder, failed.
    bool Failed() const { return core_->failed.load(std::memory_order_acquire); }
    // [any] Once Failed(): the system's words for why the data write or the
    // placeholder failed ("No space left on device"), as a message shows
    // them (made on the writer's thread, so that saying them allocates
    // nothing); after Finish, when no data write failed, why the final
    // header write did; empty when they are not known.
    std::u16string_view FailureText() const { return core_->failureText; }
    // [any] The units handed over that did not reach the file: the whole
    // units of a failed write beyond those it left, and everything after it.
    uint64_t UnitsLost() const { return core_->unitsLost.load(std::memory_order_acquire); }
    // [any] The units handed over that are in the file. Those handed over
    // that are neither in it nor lost are still on their way to it (after a
    // Finish that gave up: they never reach it).
    uint64_t UnitsWritten() const { return core_->unitsWritten.load(std::memory_order_acquire); }
    // [not audio] Has the writer write what the ring holds and the header,
    // and close the file; then the thread ends. Waits with `limits` (those
    // of every wait on a disk; a test's shorter ones): a writer that makes
    // no progress for the stall limit, or takes longer in all, is let go of
    // (GaveUp) and finishes the file on its own. False when the header
    // could not be written (none is written into a file left empty after
    // its placeholder failed), or not by then. Once.
    bool Finish(ProgressWord::Limits limits = ProgressWord::kLimits);
    // [not audio] After Finish: whether it let go of a writer held by its
    // disk.
    bool GaveUp() const { return gaveUp_; }
    // [not audio] After a Finish that did not give up: the bytes of data in
    // the file.
    uint64_t DataBytes() const { return core_->dataBytes; }
    // [any] The writer threads of the process that have not ended yet,
    // those let go of included.
    static int ThreadsRunning();

private:
    // What the writer thread works with, shared with it: it outlives a
    // RecordingWriter that let go of its thread.
    struct Core {
        Core(std::unique_ptr<CFile> file, int32_t ringBytes, HeaderFunction header, UnitFunction units);

        void Run();
        // Writer thread: the placeholder header; when it fails, the
        // recording fails and the file is left empty.
        void WritePlaceholder();
        // Writer thread: appends the whole units that the ring holds; none
        // once let go of.
        void Drain();
        // Writer thread: appends the whole units at the start of chunk.
        void Append(const WholeUnits& whole);
        // Writer thread: after a write of `whole` failed part way, keeps the
        // whole units that reached the file and cuts off the rest.
        void KeepWrittenUnits(const WholeUnits& whole);
        // Writer thread: counts `units` more units in the file, `bytes` more
        // bytes of data, `lost` units lost; false (nothing counted) once let
        // go of.
        bool Count(uint64_t units, uint64_t bytes, uint64_t lost);
        // Writer thread: no data is written from now on.
        void Fail(int error);
        // Writer thread: why (FailureText).
        void SetFailureReason(int error);
        // Writer thread: the header for the data written so far; false when
        // it could not be written.
        bool WriteHeader();
        // Writer thread: after a header write that failed, the file's
        // position back after the data, so that the next data does not
        // overwrite the header and the data after it; a recording whose
        // position cannot be told fails.
        void ReturnAfterTheData();
        // Writer thread: let go of by Finish: the file cut back to the data
        // counted (a late write that reached the file after it is cut off).
        void CutToTheDataCounted();
        bool AbandonedNow();

        std::unique_ptr<CFile> file;
        HeaderFunction header;
        UnitFunction units;
        uint64_t headerBytes;
        lock_free_fifo ring;
        std::vector<uint8_t> chunk;      // writer thread: the bytes on their way to the file
        size_t carried = 0;              // writer thread: the start of a unit at chunk's front
        uint64_t dataBytes = 0;          // writer thread, under mutex (Finish reads it after the join)
        bool headerCurrent = true;       // writer thread: the header counts dataBytes
        bool headerWritten = false;      // writer thread: the final header's result
        bool headerless = false;         // writer thread: the placeholder failed, the file is left empty
        std::atomic<bool> placed{false}; // the placeholder is written, or failed
        std::atomic<bool> failed{false}; // a data write or the placeholder failed
        std::u16string failureText;
        std::atomic<uint64_t> unitsLost{0};
        std::atomic<uint64_t> unitsWritten{0};
        std::mutex mutex;
        std::condition_variable wake;
        bool finish = false;    // under mutex
        bool abandoned = false; // under mutex
        bool done = false;      // under mutex
        std::atomic<bool> ended{false};
        std::atomic<bool> wakeRequested{false};
        ProgressWord drained;
    };

    std::shared_ptr<Core> core_;
    std::thread thread_;
    bool finished_ = false;
    bool gaveUp_ = false;
};
