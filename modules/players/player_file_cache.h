// PlayerFileCache: the files that the players of one engine read, each read
// once and held once however many modules play it (above all the voice
// clones of a polyphonic player, which all name one file), shared read-only,
// and freed when the last module lets go of it.
//
// A file is known by what its name opened: the identity of the open file
// (platform/classlib/file_identity.h). A name that opens a file the cache
// holds shares it without a read; a file written over or replaced since is
// read anew. A request for a name whose read is under way joins that read
// without opening the file again, so that voices that ask for one file at
// once wait for one read and get it together.
//
// Threads: every call is [not audio]: the players' Open (on resume) and their
// loader threads, which may ask at once; the cache's lists are under its
// mutex, which no audio thread takes. The cache holds what it read weakly:
// the modules' results hold it, and the last one to go frees it on the
// thread that lets it go (a loader thread, or the GUI side as the engine
// closes), never on the audio thread, which retires what it lets go of to
// its loader.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/wb_audio_master.h"
#include "modules/players/player_file_loader.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/file_identity.h"
#include "platform/win/named_file.h"

class PlayerFileCache : public EngineResource {
public:
    // What one read made of a file (its data, or why it cannot be played):
    // never changed once made.
    struct Contents {
        virtual ~Contents() = default;
    };
    using Shared = std::shared_ptr<const Contents>;
    // Opens the file a name gives; null and why in `refusal` when it cannot.
    using OpenFunction = std::function<std::unique_ptr<CFile>(NamedFileRefusal& refusal)>;
    // Reads the open file whole; calls `advance` with the bytes it read as
    // it goes, and stops reading when it answers false (the loader is being
    // torn down: what it returns then is dropped).
    using Advance = std::function<bool(uint64_t bytes)>;
    using ReadFunction = std::function<Shared(CFile& file, const Advance& advance)>;

    // [not audio] The cache of the engine; made with the first call.
    static PlayerFileCache& Of(WbAudioMaster& master);

    // [not audio] What the file that `name` names holds: shared when the
    // cache holds that file as it is on disk now or is reading it, else
    // opened and read here. Null when the name opens nothing (`refusal` says
    // why), or when `progress` says its loader stops. `progress` moves while
    // this call reads or waits for a read that moves, and is told the size
    // of the file (LoadProgress::Opened) before the read.
    Shared Get(const CString& name, const OpenFunction& open, const ReadFunction& read, NamedFileRefusal& refusal,
               LoadProgress& progress);

    // [any] Reads made so far.
    uint64_t Reads() const;

private:
    struct Entry {
        CString name;
        bool reading = true;
        bool identified = false;
        FileIdentity identity;
        std::weak_ptr<const Contents> contents;
        LoadProgress progress; // the read's, for those who join it
        bool opened = false;   // under mutex_: the read opened its file, of `size` bytes
        uint64_t size = 0;
    };

    // Under mutex_: what a read of `name` under way, joined, gave; null
    // when there is none, or what it gave is gone already.
    Shared JoinReading(std::unique_lock<std::mutex>& lock, const CString& name, LoadProgress& progress);
    // Under mutex_: what the cache holds of that file, or null.
    Shared Find(const FileIdentity& identity) const;
    // Under mutex_: forgets files that nobody holds.
    void Prune();
    // Publishes what the entry's read gave (null: nothing) and wakes those
    // who joined it.
    void Finish(const std::shared_ptr<Entry>& entry, const Shared& contents, bool identified,
                const FileIdentity& identity);

    mutable std::mutex mutex_;
    std::condition_variable readDone_;
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t reads_ = 0;
};
