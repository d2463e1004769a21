#include "modules/players/player_file_cache.h"

#include <algorithm>
#include <chrono>

namespace {
// The kind of resource the cache is, for WbAudioMaster::Resource.
constexpr char kPlayerFiles = 0;
// How often a request that joined a read looks at that read's progress.
constexpr std::chrono::milliseconds kJoinPoll{10};

std::unique_ptr<EngineResource> MakeCache() { return std::make_unique<PlayerFileCache>(); }
} // namespace

PlayerFileCache& PlayerFileCache::Of(WbAudioMaster& master) {
    return static_cast<PlayerFileCache&>(master.Resource(&kPlayerFiles, &MakeCache));
}

uint64_t PlayerFileCache::Reads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

void PlayerFileCache::Prune() {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->reading && e->contents.expired(); });
}

PlayerFileCache::Shared PlayerFileCache::JoinReading(std::unique_lock<std::mutex>& lock, const CString& name,
                                                     LoadProgress& progress) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->reading && e->name == name; });
    if (it == entries_.end())
        return nullptr;
    const std::shared_ptr<Entry> entry = *it;
    uint64_t seen = entry->progress.Count();
    while (entry->reading) {
        if (entry->opened)
            progress.Opened(entry->size);
        if (progress.Stopping())
            return nullptr;
        readDone_.wait_for(lock, kJoinPoll);
        const uint64_t now = entry->progress.Count();
        progress.Add(now - seen);
        seen = now;
    }
    if (entry->opened)
        progress.Opened(entry->size);
    return entry->contents.lock();
}

PlayerFileCache::Shared PlayerFileCache::Find(const FileIdentity& identity) const {
    for (const auto& e : entries_)
        if (!e->reading && e->identified && e->identity == identity)
            if (Shared contents = e->contents.lock())
                return contents;
    return nullptr;
}

PlayerFileCache::Shared PlayerFileCache::Get(const CString& name, const OpenFunction& open, const ReadFunction& read,
                                             NamedFileRefusal& refusal, LoadProgress& progress) {
    refusal = NamedFileRefusal::none;
    std::unique_lock<std::mutex> lock(mutex_);
    Prune();
    // A read of this name under way: its result, without another open. (A
    // read that opened nothing, or whose result is gone already, leaves this
    // request to open the file itself.)
    while (
        std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->reading && e->name == name; })) {
        if (Shared contents = JoinReading(lock, name, progress))
            return contents;
        if (progress.Stopping())
            return nullptr;
    }
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entries_.push_back(entry);
    lock.unlock();

    Shared contents;
    FileIdentity identity;
    bool identified = false;
    try {
        std::unique_ptr<CFile> file = open(refusal);
        identified = file && GetFileIdentity(*file, identity);
        // The size the file has now, before anything is read: the start of a
        // file named while blocks run is fixed by it.
        const uint64_t size = !file ? LoadProgress::kNoFile : identified ? identity.size : file->GetLength();
        progress.Opened(size);
        lock.lock();
        entry->opened = true;
        entry->size = size;
        if (identified)
            contents = Find(identity);
        lock.unlock();
        if (file && !contents) {
            // Those who joined this read see it move, and so does this
            // request's own loader; a loader torn down stops it.
            contents = read(*file, [&](uint64_t bytes) {
                entry->progress.Add(bytes);
                progress.Add(bytes);
                return !progress.Stopping();
            });
            if (progress.Stopping())
                contents = nullptr; // cut short: not the file's contents
            lock.lock();
            ++reads_;
            lock.unlock();
        }
    } catch (...) {
        Finish(entry, nullptr, false, identity);
        throw;
    }
    Finish(entry, contents, identified, identity);
    return contents;
}

void PlayerFileCache::Finish(const std::shared_ptr<Entry>& entry, const Shared& contents, bool identified,
                             const FileIdentity& identity) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        entry->identified = identified && contents != nullptr;
        entry->identity = identity;
        entry->contents = contents;
        entry->reading = false;
        if (!contents)
            std::erase(entries_, entry);
    }
    readDone_.notify_all();
}
