// PlayerFileLoader: opens and reads the file a player module names on a
// thread of its own, so that a file name changed while the engine runs never
// makes a block wait for the disk, and frees what the player lets go of
// there too.
//
// The audio thread asks for a file by name (Request), polls for the result
// (TakeResult) and hands back what it no longer needs (Retire); none of them
// allocates, frees, locks or waits. Waking the loader is a futex wake that
// does not wait. The loader runs the player's load function, which opens and
// reads the file and builds the player's LoadedFile; it shows nothing (a
// message travels in the result and the player shows it). The load function
// says the size of the file it opened (LoadProgress::Opened) before it
// reads, and the audio thread reads it (OpenedSize) to fix when the file
// starts (modules/players/file_start_rule.h); at that point the audio thread
// may wait for the size (WaitForSize) and for the result (WaitForResult),
// for as long as the load goes on: the load function counts what it reads
// in the loader's progress.
//
// Stopping: the destructor raises a flag that the load function reads
// between the pieces it reads (LoadProgress::Stopping) and gives up at, so
// that closing an instance in the middle of a long read returns once the
// piece under way is read; the thread is joined, so nothing of it outlives
// the module.
//
// Hand-over, one writer each:
// - the name (audio writes, loader reads): a fixed buffer of atomic UTF-16
//   units under a sequence count, odd while the audio thread writes; the
//   loader copies it and retries when the count moved. The request's
//   generation is half the count.
// - the result (loader writes, audio reads): one slot, exchanged; a result
//   the audio thread has not taken is replaced (and freed by the loader)
//   when a newer one is ready. A result of an older generation than the
//   newest request is retired when taken.
// - retired results (audio writes, loader frees): a lock-free list that the
//   loader takes whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/timestamp.h"
#include "platform/classlib/cstring.h"

// What the loader made of one request. Players derive their own.
struct LoadedFile {
    virtual ~LoadedFile() = default;
    uint32_t generation = 0;
    LoadedFile* nextRetired = nullptr; // the retired list's link
};

// How far the loads have come, in bytes read (or any count that moves while
// a load works), and the size of the file the load under way opened:
// written by the loader thread, read by a waiting audio thread. Also the
// stop flag a load reads between pieces.
class LoadProgress {
public:
    // [any] The size a load says for a file it could not open, or that
    // stopped before it opened one: it counts as empty.
    static constexpr uint64_t kNoFile = 0;

    void Add(uint64_t n) { count_.fetch_add(n, std::memory_order_relaxed); }
    uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
    // [not audio] The load under way opened a file of `bytes` (kNoFile: it
    // opened none); the first word of a load counts.
    void Opened(uint64_t bytes);
    // [any] The size the load of `generation` said, when it said one.
    bool OpenedSize(uint32_t generation, uint64_t& bytes) const;
    // [any] The loader is being torn down: a load stops at its next piece.
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

private:
    friend class PlayerFileLoader;
    // The generation's low bits above, the size (at most kSizeMask) below.
    static constexpr int kSizeBits = 40;
    static constexpr uint64_t kSizeMask = (uint64_t{1} << kSizeBits) - 1;
    static uint64_t Tag(uint32_t generation) { return uint64_t{generation} << kSizeBits; }

    std::atomic<uint64_t> count_{0};
    std::atomic<uint32_t> loading_{0}; // the generation of the load under way
    std::atomic<uint64_t> opened_{0};  // Tag(generation) | size + 1; 0: none said
    std::atomic<bool> stopping_{false};
};

class PlayerFileLoader {
public:
    using LoadFunction = std::function<std::unique_ptr<LoadedFile>(const CString& name, LoadProgress& progress)>;
    // The longest name a request carries, in UTF-16 units.
    static constexpr int kMaxName = 4096;

    // [not audio] Starts the loader thread.
    explicit PlayerFileLoader(LoadFunction load);
    // [not audio] Stops and joins the thread; frees every result.
    ~PlayerFileLoader();
    PlayerFileLoader(const PlayerFileLoader&) = delete;
    PlayerFileLoader& operator=(const PlayerFileLoader&) = delete;

    // [audio] Asks for the file; a newer request supersedes an older one.
    // False (nothing asked) for a name longer than kMaxName.
    bool Request(const CString& name);
    // [audio] The result of the newest request once it is ready, or null.
    // The caller owns it until it retires it.
    LoadedFile* TakeResult();
    // [audio] At the sample a file must start from (FileStartRule), so that
    // a render is the same on every run: waits for the result of the newest
    // request and takes it, as TakeResult. Null when nothing is pending, or
    // when the load made no progress for kStallLimitMs (a disk that
    // stopped): then the result comes later (TakeResult).
    LoadedFile* WaitForResult() noexcept;
    static constexpr int kStallLimitMs = 2000;
    // [audio] The size of the file the newest request opened (what its
    // load said: LoadProgress::Opened; kNoFile for none), once said.
    bool OpenedSize(uint64_t& bytes) const;
    // [audio] The same, waiting for it as WaitForResult waits; false when
    // nothing is pending or the load stalled.
    bool WaitForSize(uint64_t& bytes) noexcept;
    // [audio] A request whose result was not taken yet.
    bool Pending() const { return pending_; }
    // [audio] The player took its file another way: the pending request's
    // result is not wanted (it is freed by the loader, or retired when a
    // newer request's poll finds it).
    void Cancel() { pending_ = false; }
    // [audio] Hands a result (and what it now holds) to the loader to free.
    void Retire(LoadedFile* file);

private:
    void Run();
    void Wake();
    // Copies the name of the newest request; false when a newer request
    // came while copying.
    bool ReadName(uint32_t& generation, CString& name) const;
    void FreeRetired();
    // Waits while `ready` is false and the load moves; false once it made no
    // progress for kStallLimitMs.
    template <typename Ready>
    bool WaitWhileMoving(Ready ready) noexcept;

    LoadFunction load_;
    std::atomic<uint32_t> sequence_{0}; // odd while the audio thread writes the name
    std::atomic<int32_t> nameLength_{0};
    std::unique_ptr<std::atomic<char16_t>[]> name_;
    std::atomic<LoadedFile*> ready_{nullptr};
    std::atomic<LoadedFile*> retired_{nullptr};
    std::atomic<uint32_t> wake_{0};
    std::atomic<bool> stop_{false};
    LoadProgress progress_;
    bool pending_ = false; // audio thread only
    std::thread thread_;
};

// [audio] When a player takes the result of its newest request: the steps of
// FileStartRule on the engine's sample clock. The player calls Asked at the
// request and Step at each time an outcome names, and adopts what an outcome
// hands it. A host that renders offline waits at the request; any other gets
// the file at StartAt (the size read at SizeNeededAt, waited for there if
// the loader has not opened the file), waiting there only if the load is
// late. A wait that gives up (the load stalled) leaves the file late: it is
// looked for every kLatePollSamples and taken when it comes, with how much
// of it was not played.
class FileStartSchedule {
public:
    static constexpr uint32_t kLatePollSamples = 64;

    struct Outcome {
        LoadedFile* taken = nullptr; // the result, to adopt now (the caller owns it)
        bool late = false;           // taken after its start, `lateSamples` later
        timestamp_t lateSamples = 0;
        bool again = false; // call Step again at `next`
        timestamp_t next = 0;
        bool gaveUp = false; // a wait gave up in this step
    };

    // A request made at `asked`. `mayWait`: false when a wait for this very
    // load gave up already (a voice clone of the player that waited), so
    // that one load is waited for once.
    Outcome Asked(PlayerFileLoader& loader, timestamp_t asked, double sampleRate, bool offline, bool mayWait = true);
    Outcome Step(PlayerFileLoader& loader, timestamp_t now, bool mayWait = true);
    // No request is on its way.
    void Clear() { phase_ = Phase::None; }
    bool Active() const { return phase_ != Phase::None; }
    timestamp_t AskedAt() const { return asked_; }
    // The sample the file starts from (fixed once the size is known).
    timestamp_t StartsAt() const { return startAt_; }

private:
    enum class Phase { None, Size, Start, Late };
    Outcome LateFrom(timestamp_t now);

    Phase phase_ = Phase::None;
    timestamp_t asked_ = 0;
    timestamp_t startAt_ = 0;
    double sampleRate_ = 44100.0;
    bool offline_ = false;
};
