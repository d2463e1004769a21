#include "modules/players/file_loader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/classlib/file_identity.h"
#include "platform/win/dynamic_library.h"

namespace {
// The kind of resource the loader is, for WbAudioMaster::Resource.
constexpr char kLoaderKind = 0;
// How often a load that joined another's read looks at its progress.
constexpr std::chrono::milliseconds kSharedReadPoll{10};
// The request number's place in an opened-size word.
constexpr int kOpenedSizeBits = 40;
constexpr uint64_t kOpenedSizeMask = (uint64_t{1} << kOpenedSizeBits) - 1;
uint64_t Tag(uint32_t number) { return uint64_t{number} << kOpenedSizeBits; }
} // namespace

// What the loader made for one request: the object, and the request it
// answers. Freed like any LoadedFile: on the loader thread.
struct FileRequest::Answer : LoadedFile {
    FileRef<LoadedFile> object;
    uint32_t number = 0;
};

// What the loader's thread, its slots and its objects share; outlives the
// FileLoader while the thread or an object it made lives.
struct FileLoaderCore : std::enable_shared_from_this<FileLoaderCore> {
    // A read of one file, for those who join it and those who share it.
    struct Entry {
        const void* kind = nullptr;
        CString name;
        bool reading = true;
        std::optional<FileIdentity> identity; // none: not to be shared
        const LoadedFile* object = nullptr;   // no reference: taken only while its count is above 0
        std::atomic<uint64_t> progress{0};    // the read's, for those who join it
        bool opened = false;                  // the read opened its file, of `size` bytes
        uint64_t size = 0;
    };

    // Under mutex: the slots, and the entries of the shared reads.
    std::mutex mutex;
    std::condition_variable readDone;
    std::condition_variable ended;
    FileRequest* requests = nullptr;
    std::vector<std::shared_ptr<Entry>> entries;
    bool threadEnded = false;
    uint64_t reads = 0;
    // Objects whose last reference went, linked through nextRetired_.
    std::atomic<LoadedFile*> retired{nullptr};
    // Set once the thread frees no more: a release frees where it is.
    std::atomic<bool> freesHere{false};
    std::atomic<uint64_t> freed{0};
    std::atomic<uint64_t> answers{0};
    std::atomic<uint32_t> wake{0};
    std::atomic<bool> stop{false};
    // Every load's progress, and every answer left: what the waits watch.
    ProgressWord progress;
    // Held shared while a load finds its file through the application; the
    // close takes it whole, so that it returns with no find under way (and
    // none starts after it).
    std::shared_mutex findGate;

    void Wake() {
        wake.fetch_add(1, std::memory_order_release);
        wake.notify_one();
    }
    void Retire(const LoadedFile* object) noexcept {
        auto* o = const_cast<LoadedFile*>(object);
        LoadedFile* head = retired.load(std::memory_order_relaxed);
        do {
            o->nextRetired_ = head;
        } while (!retired.compare_exchange_weak(head, o, std::memory_order_release, std::memory_order_relaxed));
        if (!freesHere.load(std::memory_order_seq_cst)) {
            Wake();
            return;
        }
        // The thread has ended: nobody else will free it. A lock that fails
        // (the system's error) leaves it for the next release or the end.
        try {
            FreeRetired();
        } catch (...) {
        }
    }
    // Deletes what was retired (forgetting the shared reads it made).
    void FreeRetired() {
        LoadedFile* o = retired.exchange(nullptr, std::memory_order_acquire);
        if (o == nullptr)
            return;
        const std::shared_ptr<FileLoaderCore> keep = shared_from_this(); // an object may hold the last owner
        {
            const std::lock_guard<std::mutex> lock(mutex);
            for (LoadedFile* p = o; p; p = p->nextRetired_)
                std::erase_if(entries, [p](const auto& e) { return e->object == p && !e->reading; });
        }
        while (o) {
            LoadedFile* next = o->nextRetired_;
            o->owner_.reset();
            delete o;
            freed.fetch_add(1, std::memory_order_relaxed);
            o = next;
        }
    }
    // Marks an object as this loader's, to be freed on its thread.
    void Own(const LoadedFile* object) {
        if (object && !object->owner_)
            const_cast<LoadedFile*>(object)->owner_ = shared_from_this();
    }
    // A new reference on `object` unless its count already went to 0.
    static FileRef<LoadedFile> TryRef(const LoadedFile* object) {
        if (object == nullptr)
            return nullptr;
        int32_t n = object->references_.load(std::memory_order_relaxed);
        while (n > 0)
            if (object->references_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
                return FileRef<LoadedFile>::Adopt(object);
        return nullptr;
    }
    static void DeleteSlot(FileRequest* r) {
        if (FileRequest::Answer* a = r->answer_.exchange(nullptr))
            a->Release();
        if (const LoadedFile* p = r->playing_.exchange(nullptr))
            p->Release();
        if (const LoadedFile* p = r->held_.exchange(nullptr))
            p->Release();
        for (const LoadedFile*& d : r->deferred_)
            if (const LoadedFile* p = std::exchange(d, nullptr))
                p->Release();
        delete r;
    }

    // Under mutex: the slot with a request newer than its last load (and
    // its text), deleting dropped slots; null when there is none. `torn`:
    // a text was being written, look again.
    FileRequest* NextWork(uint32_t& number, CString& text, bool& torn);
    void Load(FileRequest& r, uint32_t number, const CString& text);
    // What a load that threw hands over: nothing to play, and why.
    static FileRef<LoadedFile> Failed(const CString& text, const CString& why);
    void Run();
    // [not audio] (the close) Returns once no find is under way; none
    // starts after it.
    void WaitForFinds();
};

// ---- LoadedFile ---------------------------------------------------------------------

void LoadedFile::Release() const noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (const std::shared_ptr<FileLoaderCore>& owner = owner_) {
        const std::shared_ptr<FileLoaderCore> core = owner; // the object may go once handed over
        core->Retire(this);
        return;
    }
    delete this;
}

// ---- LoadJob --------------------------------------------------------------------

LoadJob::LoadJob(FileRequest& request, uint32_t number, FileLoaderCore* core)
    : request_(&request), number_(number), core_(core) {}

void LoadJob::Add(uint64_t n) {
    if (request_)
        request_->progress_.fetch_add(n, std::memory_order_relaxed);
    if (sharedReadProgress_)
        sharedReadProgress_->fetch_add(n, std::memory_order_relaxed);
    if (core_)
        core_->progress.Advance();
}

uint64_t LoadJob::ReadPieces(CFile& file, uint8_t* into, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const UINT piece = static_cast<UINT>(std::min(kReadPiece, size - done));
        const UINT got = file.Read(into + done, piece);
        done += got;
        Add(got);
        if (Stopping() || got < piece)
            break;
    }
    return done;
}

void LoadJob::SayOpenedSize(uint64_t bytes) {
    if (request_ == nullptr)
        return;
    uint64_t expected = request_->opened_.load(std::memory_order_relaxed);
    if (expected != 0 && (expected >> kOpenedSizeBits) == (Tag(number_) >> kOpenedSizeBits))
        return; // only the first word of a load counts
    const uint64_t value = Tag(number_) | (std::min(bytes, kOpenedSizeMask - 1) + 1);
    if (request_->opened_.compare_exchange_strong(expected, value, std::memory_order_release,
                                                  std::memory_order_relaxed) &&
        core_)
        core_->progress.Advance();
}

std::unique_ptr<CFile> LoadJob::Open(const FindFunction& find, NamedFileRefusal& refusal) {
    if (core_ == nullptr)
        return find()(refusal);
    OpenFunction open;
    {
        const std::shared_lock<std::shared_mutex> gate(core_->findGate);
        if (Stopping())
            return nullptr;
        open = find();
    }
    LoaderHooks::Run(LoaderHooks::openInFlight);
    return Stopping() ? nullptr : open(refusal);
}

bool LoadJob::Stopping() const {
    if (core_ == nullptr)
        return false;
    return core_->stop.load(std::memory_order_relaxed) || request_->dropped_.load(std::memory_order_relaxed) ||
           request_->sequence_.load(std::memory_order_relaxed) / 2 != number_ ||
           request_->cancelled_.load(std::memory_order_relaxed) == number_;
}

FileRef<LoadedFile> LoadJob::ReadShared(const void* kind, const CString& name, const FindFunction& find,
                                        const ReadFunction& read, NamedFileRefusal& refusal) {
    refusal = NamedFileRefusal::none;
    FileLoaderCore* core = core_;
    if (core == nullptr) { // no loader: read here, share nothing
        std::unique_ptr<CFile> file = Open(find, refusal);
        SayOpenedSize(file ? file->GetLength() : kNoFile);
        return file ? read(*file, *this) : nullptr;
    }
    using Entry = FileLoaderCore::Entry;
    std::unique_lock<std::mutex> lock(core->mutex);
    // A read of this name under way: its result, without another open. (A
    // read that opened nothing, or whose result is gone already, leaves this
    // load to open the file itself.)
    for (;;) {
        const auto it = std::find_if(core->entries.begin(), core->entries.end(),
                                     [&](const auto& e) { return e->reading && e->kind == kind && e->name == name; });
        if (it == core->entries.end())
            break;
        const std::shared_ptr<Entry> entry = *it;
        uint64_t seen = entry->progress.load(std::memory_order_relaxed);
        LoaderHooks::Run(LoaderHooks::joinedRead);
        while (entry->reading && !Stopping()) {
            if (entry->opened)
                SayOpenedSize(entry->size);
            core->readDone.wait_for(lock, kSharedReadPoll);
            const uint64_t now = entry->progress.load(std::memory_order_relaxed);
            Add(now - seen);
            seen = now;
        }
        if (Stopping())
            return nullptr;
        if (entry->opened)
            SayOpenedSize(entry->size);
        if (FileRef<LoadedFile> shared = FileLoaderCore::TryRef(entry->object))
            return shared;
    }
    auto entry = std::make_shared<Entry>();
    entry->kind = kind;
    entry->name = name;
    core->entries.push_back(entry);
    lock.unlock();

    FileRef<LoadedFile> object;
    std::optional<FileIdentity> identity;
    auto finish = [&] {
        {
            const std::lock_guard<std::mutex> l(core->mutex);
            entry->identity = object ? identity : std::nullopt;
            entry->object = object.get();
            entry->reading = false;
            if (!object)
                std::erase(core->entries, entry);
        }
        core->readDone.notify_all();
    };
    try {
        std::unique_ptr<CFile> file = Open(find, refusal);
        identity = IdentityOf(file.get());
        // The size the file has now, before anything is read: the start of a
        // file named while blocks run is fixed by it.
        const uint64_t size = !file ? kNoFile : identity ? identity->size : file->GetLength();
        SayOpenedSize(size);
        lock.lock();
        entry->opened = true;
        entry->size = size;
        for (const auto& e : core->entries)
            if (!e->reading && e->kind == kind && SameFileAsRead(e->identity, identity))
                if ((object = FileLoaderCore::TryRef(e->object)))
                    break;
        lock.unlock();
        if (file && !object) {
            // Those who joined this read see it move, and so does this load.
            sharedReadProgress_ = &entry->progress;
            object = read(*file, *this);
            sharedReadProgress_ = nullptr;
            if (Stopping())
                object.reset(); // cut short: not the file's contents
            core->Own(object.get());
            lock.lock();
            ++core->reads;
            lock.unlock();
        }
    } catch (...) {
        sharedReadProgress_ = nullptr;
        object.reset();
        finish();
        throw;
    }
    finish();
    return object;
}

// ---- FileRequest ----------------------------------------------------------------

bool FileRequest::Ask(const CString& text, timestamp_t sample, const FileRef<LoadedFile>& held) {
    const int length = text.GetLength();
    if (length > kMaxText)
        return false;
    if (held)
        held->AddRef();
    if (const LoadedFile* old = held_.exchange(held.get(), std::memory_order_relaxed))
        old->Release(); // an older request's, never loaded: freed on the loader thread
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const char16_t* units = text.GetString();
    for (int i = 0; i < length; ++i)
        text_[static_cast<size_t>(i)].store(units[i], std::memory_order_relaxed);
    length_.store(length, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
    asked_ = sample;
    pending_ = true;
    if (core_)
        core_->Wake();
    return true;
}

FileRef<LoadedFile> FileRequest::Take() {
    if (!pending_)
        return nullptr;
    Answer* answer = answer_.exchange(nullptr, std::memory_order_acq_rel);
    if (answer == nullptr)
        return nullptr;
    FileRef<LoadedFile> object;
    if (answer->number == Newest()) {
        object = std::move(answer->object);
        pending_ = false;
    }
    answer->Release(); // an older request's answer goes with it
    return object;
}

void FileRequest::Forget() { pending_ = false; }

void FileRequest::Cancel() {
    pending_ = false;
    cancelled_.store(Newest(), std::memory_order_relaxed);
    if (Answer* answer = answer_.exchange(nullptr, std::memory_order_acq_rel))
        answer->Release(); // freed on the loader thread
    if (core_)
        core_->Wake();
}

bool FileRequest::OpenedSize(uint64_t& bytes) const { return pending_ && NewestOpenedSize(bytes); }

bool FileRequest::NewestOpenedSize(uint64_t& bytes) const {
    const uint64_t value = opened_.load(std::memory_order_acquire);
    if (value == 0 || (value >> kOpenedSizeBits) != (Tag(Newest()) >> kOpenedSizeBits))
        return false;
    bytes = (value & kOpenedSizeMask) - 1;
    return true;
}

void FileRequest::FlushDeferred() {
    if (playingReaders_.load(std::memory_order_seq_cst) != 0)
        return;
    for (const LoadedFile*& d : deferred_)
        if (const LoadedFile* p = std::exchange(d, nullptr))
            p->Release();
}

void FileRequest::ShowPlaying(const FileRef<LoadedFile>& object) {
    if (playing_.load(std::memory_order_relaxed) == object.get())
        return;
    FlushDeferred();
    const auto free = std::find(std::begin(deferred_), std::end(deferred_), nullptr);
    if (free == std::end(deferred_))
        return; // a reader held on through kDeferred changes: shown at a later one
    if (object)
        object->AddRef();
    const LoadedFile* old = playing_.exchange(object.get(), std::memory_order_seq_cst);
    if (old == nullptr)
        return;
    if (playingReaders_.load(std::memory_order_seq_cst) == 0)
        old->Release();
    else
        *free = old;
}

FileRef<LoadedFile> FileRequest::Playing() const {
    playingReaders_.fetch_add(1, std::memory_order_seq_cst);
    const LoadedFile* shownNow = playing_.load(std::memory_order_seq_cst);
    LoaderHooks::Run(LoaderHooks::playingRead);
    FileRef<LoadedFile> shown(shownNow);
    playingReaders_.fetch_sub(1, std::memory_order_seq_cst);
    return shown;
}

const ProgressWord& FileRequest::LoaderProgress() const { return core_->progress; }

// ---- the loader thread ----------------------------------------------------------

FileRequest* FileLoaderCore::NextWork(uint32_t& number, CString& text, bool& torn) {
    torn = false;
    for (FileRequest** link = &requests; *link;) {
        FileRequest* r = *link;
        if (r->dropped_.load(std::memory_order_acquire)) {
            *link = r->next_;
            DeleteSlot(r);
            continue;
        }
        link = &r->next_;
        const uint32_t before = r->sequence_.load(std::memory_order_acquire);
        if (before / 2 == r->lastLoaded_)
            continue;
        if (before / 2 == r->cancelled_.load(std::memory_order_relaxed)) {
            r->lastLoaded_ = before / 2; // let go of before its load began
            continue;
        }
        if (before & 1) {
            torn = true; // the audio thread is writing a newer text
            continue;
        }
        const int length = r->length_.load(std::memory_order_relaxed);
        std::u16string units(static_cast<size_t>(length), u'\0');
        for (int i = 0; i < length; ++i)
            units[static_cast<size_t>(i)] = r->text_[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (r->sequence_.load(std::memory_order_relaxed) != before) {
            torn = true;
            continue;
        }
        number = before / 2;
        text = CString(std::move(units));
        return r;
    }
    return nullptr;
}

void FileLoaderCore::Load(FileRequest& r, uint32_t number, const CString& text) {
    r.lastLoaded_ = number;
    r.progress_.fetch_add(1, std::memory_order_relaxed);
    progress.Advance(); // a new load counts as progress
    LoadJob job(r, number, this);
    job.held_ = FileRef<LoadedFile>::Adopt(r.held_.exchange(nullptr, std::memory_order_relaxed));
    FileRef<LoadedFile> object;
    try {
        object = r.load_(text, job);
    } catch (const std::bad_alloc&) {
        object = Failed(text, u"memory ran out");
    } catch (const std::exception& e) {
        object = Failed(text, CString::FromUtf8(e.what()));
    } catch (...) {
        object = Failed(text, u"the load failed");
    }
    job.SayOpenedSize(LoadJob::kNoFile); // a load that said nothing opened nothing
    if (job.Stopping() || !object) {
        progress.Advance(); // the wait for it looks again
        return;             // released here: freed at the next turn
    }
    Own(object.get());
    auto* answer = new FileRequest::Answer;
    Own(answer);
    answer->AddRef();
    answer->object = std::move(object);
    answer->number = number;
    // An answer the audio thread has not taken is older: it goes.
    if (FileRequest::Answer* old = r.answer_.exchange(answer, std::memory_order_acq_rel))
        old->Release();
    answers.fetch_add(1, std::memory_order_release);
    progress.Advance();
}

FileRef<LoadedFile> FileLoaderCore::Failed(const CString& text, const CString& why) {
    auto* failed = new LoadedFile;
    failed->playable = false;
    failed->notice = CString(u"Can't load ") + text + u" (" + why + u")";
    return FileRef<LoadedFile>(failed);
}

void FileLoaderCore::Run() {
    for (;;) {
        // The wake count first: a stop or a request that comes after this
        // read wakes the wait below.
        const uint32_t seen = wake.load(std::memory_order_acquire);
        FreeRetired();
        if (stop.load(std::memory_order_acquire))
            break;
        uint32_t number = 0;
        CString text;
        bool torn = false;
        std::unique_lock<std::mutex> lock(mutex);
        FileRequest* work = NextWork(number, text, torn);
        lock.unlock();
        if (work) {
            Load(*work, number, text);
            continue;
        }
        if (torn) {
            std::this_thread::yield();
            continue;
        }
        LoaderHooks::Run(LoaderHooks::beforeSleep);
        wake.wait(seen, std::memory_order_acquire);
    }
    // Closing: the slots (their modules are gone) and what they held.
    std::unique_lock<std::mutex> lock(mutex);
    while (FileRequest* r = requests) {
        requests = r->next_;
        lock.unlock();
        DeleteSlot(r);
        lock.lock();
    }
    entries.clear();
    lock.unlock();
    freesHere.store(true, std::memory_order_seq_cst);
    FreeRetired();
    lock.lock();
    threadEnded = true;
    ended.notify_all();
}

void FileLoaderCore::WaitForFinds() {
    // A find touches the application, which goes after the close; it never
    // touches the disk (the opener does), so this wait is short whatever the
    // disk does.
    if (findGate.try_lock()) {
        findGate.unlock();
        return;
    }
    LoaderHooks::Run(LoaderHooks::closeWaitsForFind);
    const std::unique_lock<std::shared_mutex> gate(findGate);
}

// ---- FileLoader -----------------------------------------------------------------

FileLoader& FileLoader::Of(WbAudioMaster& master) {
    return static_cast<FileLoader&>(
        master.Resource(&kLoaderKind, [] { return std::unique_ptr<EngineResource>(new FileLoader); }));
}

FileLoader::FileLoader() : core_(std::make_shared<FileLoaderCore>()), thread_([core = core_] { core->Run(); }) {}

FileLoader::~FileLoader() {
    core_->stop.store(true, std::memory_order_release);
    core_->Wake();
    core_->WaitForFinds();
    std::unique_lock<std::mutex> lock(core_->mutex);
    // A read under way stops at its next piece; a disk that holds it longer
    // leaves the thread to end alone (it frees what is left then).
    const bool ended =
        core_->ended.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return core_->threadEnded; });
    lock.unlock();
    if (ended) {
        thread_.join(); // it is on its way out: no read is left
        return;
    }
    KeepOwnLibraryLoaded();
    thread_.detach();
}

FileRequest& FileLoader::NewRequest(LoadFunction load) {
    auto* r = new FileRequest;
    r->load_ = std::move(load);
    r->core_ = core_.get();
    {
        const std::lock_guard<std::mutex> lock(core_->mutex);
        r->next_ = core_->requests;
        core_->requests = r;
    }
    return *r;
}

void FileLoader::Drop(FileRequest& request) {
    FileLoaderCore* core = request.core_;
    request.dropped_.store(true, std::memory_order_release);
    core->Wake();
}

FileRef<LoadedFile> FileLoader::LoadNow(FileRequest& request, const CString& text, const FileRef<LoadedFile>& held) {
    LoadJob job(request, request.Newest(), request.core_);
    job.held_ = held;
    FileRef<LoadedFile> object = request.load_(text, job);
    if (request.core_)
        request.core_->Own(object.get());
    return object;
}

uint64_t FileLoader::Reads() const {
    const std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->reads;
}

uint64_t FileLoader::Answers() const { return core_->answers.load(std::memory_order_acquire); }

uint64_t FileLoader::Freed() const { return core_->freed.load(std::memory_order_relaxed); }
