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
// message travels in the result and the player shows it). For a host that
// renders offline, the audio thread may wait for the result instead
// (WaitForResult), for as long as the load goes on: the load function counts
// what it reads in the loader's progress.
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

#include "platform/classlib/cstring.h"

// What the loader made of one request. Players derive their own.
struct LoadedFile {
    virtual ~LoadedFile() = default;
    uint32_t generation = 0;
    LoadedFile* nextRetired = nullptr; // the retired list's link
};

// How far the loads have come, in bytes read (or any count that moves while
// a load works): written by the loader thread, read by a waiting audio
// thread.
class LoadProgress {
public:
    void Add(uint64_t n) { count_.fetch_add(n, std::memory_order_relaxed); }
    uint64_t Count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> count_{0};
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
    // [audio] For a host that renders offline (it waits for each block, and
    // a file still loading would be missing from its render): waits for the
    // result of the newest request and takes it, as TakeResult. Null when
    // nothing is pending, or when the load made no progress for
    // kStallLimitMs (a disk that stopped): then the result comes later, as in
    // real time.
    LoadedFile* WaitForResult() noexcept;
    static constexpr int kStallLimitMs = 2000;
    // [audio] A request whose result was not taken yet.
    bool Pending() const { return pending_; }
    // [audio] Hands a result (and what it now holds) to the loader to free.
    void Retire(LoadedFile* file);

private:
    void Run();
    void Wake();
    // Copies the name of the newest request; false when a newer request
    // came while copying.
    bool ReadName(uint32_t& generation, CString& name) const;
    void FreeRetired();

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
