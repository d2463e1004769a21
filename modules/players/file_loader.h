// FileLoader: the one path by which a file or SoundFont bank that a module's
// value names while the engine runs reaches the sound side.
//
// One loader per plug-in instance (an engine resource of WbAudioMaster,
// FileLoader::Of), with one thread, whatever the number of modules and
// voices, started when the first module asks for it on Open. Each voice-0
// module that names files owns a fixed set of request slots (FileRequest),
// which it gets from the loader at Open with its load function, one for each
// read it may have on its way at once (PlayerFile); voice clones get none.
//
// A load is asked by writing the slot (the value text, the request's number
// and sample) on the audio thread, lock-free; the loader reads the text,
// runs the slot's load function on its thread (in pieces, counting its
// progress in the slot, stopping between two pieces when the slot is
// dropped or the loader closes) and leaves what it made in the slot, where
// the audio thread takes it at the sample its schedule fixes
// (modules/players/file_schedule.h).
//
// What a load makes is a LoadedFile object shared by an intrusive reference
// count (FileRef): taking or copying a reference never allocates, so every
// voice and the panel may hold one. The last release, on whatever thread,
// hands the object to the loader thread, which deletes it: no file data is
// freed on the audio thread or a host thread. Objects the loader has let go
// of at its close are freed by its thread before it ends.
//
// One read of a file serves every module of the engine that plays the same
// kind of thing from it (ReadShared: a Wave Player's and a MIDI Player's
// reads; a SoundFont bank is read by each module that names it, since a bank
// holds its module's channel choices): a name that opens a file the loader
// holds as it is on disk now shares it; a read of the name under way is
// joined.
//
// The progress of every load counts for the whole loader (a read waiting
// behind another's read is not stalled while the loader works): a
// ProgressWord that moves with each piece read, each load begun and each
// answer left in a slot, on which the audio thread's waits sleep.
//
// Closing (the destructor, [not audio]) waits for no disk: not for a read,
// an open or a look at a name. It tells the thread to stop and waits at most
// kCloseWaitMs for it to end, leaving it to end (and free what is left) on
// its own otherwise. Before that it waits for a load that is finding its file
// through the application (FindFunction: it places the name and looks among
// the project's embedded files, in memory, and never at the disk), since the
// application goes after the close: a wait with no time limit, since a find
// that outlived it would touch an application that is gone, and short,
// since a find touches no disk; every look at the disk (the name as given,
// the open, the read) is the opener's, which uses only what the load owns
// (IDspApplication::FileOpener). No find starts after the close began.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "engine/timestamp.h"
#include "modules/players/progress_wait.h"
#include "engine/wb_audio_master.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"
#include "platform/win/named_file.h"

class FileLoader;
class FileRequest;
struct FileLoaderCore;
class LoadedFile;
template <class T>
class FileRef;

// What a schedule (modules/players/file_schedule.h) waits for and takes:
// one request slot's load, or a read that several requests of a player
// share (PlayerFile). [audio].
class ScheduledRead {
public:
    // Still wanted: on its way, or come and not taken yet (by the one
    // asking).
    virtual bool Pending() const = 0;
    // The size of the file the load opened, once said.
    virtual bool OpenedSize(uint64_t& bytes) const = 0;
    // What the load made once it is ready (a reference for the caller), or
    // null.
    virtual FileRef<LoadedFile> Take() = 0;
    // [any] What the load read so far (moves while it works).
    virtual uint64_t Progress() const = 0;
    // [any] What a wait for the load watches: the loader's progress.
    virtual const ProgressWord& LoaderProgress() const = 0;

protected:
    ~ScheduledRead() = default;
};

// Test seams at the loader's hand-offs: each is null in the plug-in (a load
// and a test of it), and a test sets one to hold a thread at that point and
// so force an order that a busy machine would give only by chance.
struct LoaderHooks {
    using Hook = void (*)();
    // The loader thread found no work, before it sleeps.
    static inline std::atomic<Hook> beforeSleep{nullptr};
    // A load found its file (and let go of the application), before it
    // opens it.
    static inline std::atomic<Hook> openInFlight{nullptr};
    // A close found a find under way, before it waits for it to end.
    static inline std::atomic<Hook> closeWaitsForFind{nullptr};
    // Playing() read the shown object, before it takes its reference.
    static inline std::atomic<Hook> playingRead{nullptr};
    // A load joined another's read under way, before it waits on it.
    static inline std::atomic<Hook> joinedRead{nullptr};
    // A test bench that wants each load at a known sample: true for an
    // engine whose players read a request on the asking thread at once
    // (FileLoader::LoadNow) and take what it made at the request, instead of
    // handing it to the loader thread and its schedule. Null in the plug-in:
    // every engine's loads go to the loader thread.
    using ReadsAtOnceHook = bool (*)(WbAudioMaster& master);
    static inline std::atomic<ReadsAtOnceHook> readsAtOnce{nullptr};
    static bool ReadsAtOnce(WbAudioMaster& master) {
        const ReadsAtOnceHook h = readsAtOnce.load(std::memory_order_acquire);
        return h != nullptr && h(master);
    }

    static void Run(const std::atomic<Hook>& hook) {
        if (const Hook h = hook.load(std::memory_order_acquire))
            h();
    }
};

// What one load made (a file's data, a bank; or why there is none). Shared
// by reference count; freed on the loader thread. Derive from it.
class LoadedFile {
public:
    LoadedFile() = default;
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    // [any] Never allocates, never frees.
    void AddRef() const { references_.fetch_add(1, std::memory_order_relaxed); }
    // [any] The last release hands the object to the loader that made it,
    // whose thread deletes it; an object no loader made (a test's, one read
    // at Open without a loader) is deleted here.
    void Release() const noexcept;

    // What the sound side says once when it takes the object (a refusal, a
    // load that failed, or a file cut short): formatted by the load (or by the
    // loader for a load that threw), on the loader thread. Empty: nothing to
    // say.
    CString notice;
    // False: the load made nothing to play (`notice` says why); the player
    // keeps what it held.
    bool playable = true;

protected:
    virtual ~LoadedFile() = default;

private:
    friend class FileLoader;
    friend struct FileLoaderCore;
    mutable std::atomic<int32_t> references_{0};
    // The core of the loader that frees it (kept alive by the object), or
    // null. Written once by the loader thread before the object is shared.
    std::shared_ptr<FileLoaderCore> owner_;
    mutable LoadedFile* nextRetired_ = nullptr; // the loader's free list link
};

// A counted reference to a LoadedFile object (or to a class derived from it).
// Copying, moving and resetting allocate nothing; the last release frees on
// the loader thread. [any], one owner thread per FileRef object.
template <class T>
class FileRef {
public:
    FileRef() = default;
    FileRef(std::nullptr_t) {}
    // Takes a new reference on `object`.
    explicit FileRef(const T* object) : object_(object) {
        if (object_)
            object_->AddRef();
    }
    FileRef(const FileRef& other) : FileRef(other.object_) {}
    FileRef(FileRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    template <class U>
    FileRef(FileRef<U>&& other) noexcept : object_(other.Detach()) {}
    FileRef& operator=(FileRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~FileRef() { reset(); }

    void reset() noexcept {
        if (const T* o = std::exchange(object_, nullptr))
            o->Release();
    }
    const T* get() const { return object_; }
    const T* operator->() const { return object_; }
    const T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const FileRef& other) const { return object_ == other.object_; }
    // Gives up the reference without releasing it (see Adopt).
    const T* Detach() { return std::exchange(object_, nullptr); }
    // A FileRef that owns a reference taken already.
    static FileRef Adopt(const T* object) {
        FileRef r;
        r.object_ = object;
        return r;
    }
    // The same object seen as its derived class (the caller knows it is).
    template <class U>
    FileRef<U> As() const& {
        return FileRef<U>(static_cast<const U*>(object_));
    }

private:
    const T* object_ = nullptr;
};

// One load under way, as its load function sees it: its progress (read by
// the audio thread while it waits), the size of the file it opened, whether
// it should stop, and the loader's shared reads. [not audio]: the loader
// thread, or the thread of LoadNow.
class LoadJob {
public:
    // A load outside any loader (a tool's, a test's): it counts nothing,
    // never stops, and shares nothing.
    LoadJob() = default;
    // The size a load says for a file it could not open: it counts as empty.
    static constexpr uint64_t kNoFile = 0;
    // `n` more bytes read (any count that moves while the load works).
    void Add(uint64_t n);
    // The most of a file one read of ReadPieces takes.
    static constexpr uint64_t kReadPiece = uint64_t{1} << 18;
    // Reads up to `size` bytes of `file`, from where it stands, into `into`,
    // a piece at a time, each piece counted (Add) so that a wait for the load
    // sees it move; ends where a read comes back short, or between two
    // pieces when the load stops. The bytes read.
    uint64_t ReadPieces(CFile& file, uint8_t* into, uint64_t size);
    // The load opened a file of `bytes` (kNoFile: none); the first word of a
    // load counts. The start of a file asked for while blocks run is fixed by
    // it (FileStartRule).
    void SayOpenedSize(uint64_t bytes);
    // What played when its request asked the file again at a resume (null:
    // none): a load may hand it back when its file on disk is the one it
    // was read from, so that an unchanged file changes nothing (a load whose
    // kind shares its reads does so already: ReadShared).
    const FileRef<LoadedFile>& HeldFile() const { return held_; }
    // The load should stop at its next piece: its slot was dropped, a newer
    // request superseded it, or the loader closes. What it returns then is
    // dropped.
    bool Stopping() const;
    // What a load opens a file with: it owns all it uses (it may run after
    // the loader's close returned, the application gone).
    using OpenFunction = IDspApplication::FileOpener;
    // What finds the file a name points to (FindModuleFile): it may reach
    // the engine's application, and must not block or touch the disk (the
    // close waits for it).
    using FindFunction = std::function<OpenFunction()>;
    // What the file `find` finds holds, as `read` makes it (`kind`: the
    // address of a constant of the module family that reads it; what one
    // kind made is never shared with another): shared when the loader holds
    // that file as it is on disk now (its identity, the change time
    // included), or joined when a read of `name` is under way; else opened
    // (Open) and read (`read`) here. Null (and why in `refusal`) when the
    // name opens nothing or the load stops. Says the file's size
    // (SayOpenedSize) before the read.
    using ReadFunction = std::function<FileRef<LoadedFile>(CFile& file, LoadJob& job)>;
    FileRef<LoadedFile> ReadShared(const void* kind, const CString& name, const FindFunction& find,
                                   const ReadFunction& read, NamedFileRefusal& refusal);
    // Finds a file with `find` and opens it, as ReadShared does: never once
    // the load stops; `find` never while the loader's close goes on (the
    // close waits for a find under way, and none starts after it), so that
    // it may reach the engine's application; the open (which may block on a
    // slow disk) outside it. Null (and why in `refusal`) when it opens
    // nothing.
    std::unique_ptr<CFile> Open(const FindFunction& find, NamedFileRefusal& refusal);

private:
    friend class FileRequest;
    friend class FileLoader;
    friend struct FileLoaderCore;
    LoadJob(FileRequest& request, uint32_t number, FileLoaderCore* core);
    FileRequest* request_ = nullptr;
    uint32_t number_ = 0;            // the request this load answers
    FileLoaderCore* core_ = nullptr; // null: a load without a loader
    // The progress of a shared read this load makes, for those who join it.
    std::atomic<uint64_t>* sharedReadProgress_ = nullptr;
    FileRef<LoadedFile> held_;
};

// The request slot of one voice-0 module: made by FileLoader::NewRequest at
// Open, owned by the loader's core, let go of by FileLoader::Drop.
//
// Fields, one writer each:
// - the text (audio writes, loader reads): atomic UTF-16 units under a
//   sequence count, odd while the audio thread writes; the request number is
//   half the count; the loader copies the text and retries when the count
//   moved.
// - `asked` (audio writes with the text, loader and tests read): the sample
//   of the request.
// - the result (loader writes, audio takes): one reference, exchanged; a
//   result not taken when a newer one is ready is released by the loader.
// - the progress (loader writes, audio and tests read): a count of what the
//   slot's loads read (a joined read's pieces included), and the size of the
//   file the load under way opened, tagged with its request number. The
//   waits watch the loader's ProgressWord, which every load moves.
// - `playing` (audio writes, GUI reads): the object voice 0 plays, for a
//   panel to show (ShowPlaying, Playing).
class FileRequest final : public ScheduledRead {
public:
    // The longest text a request carries, in UTF-16 units.
    static constexpr int kMaxText = 4096;

    // [audio] Asks for the load of `text` (`held`: what plays, when a resume
    // asks it again: LoadJob::HeldFile); supersedes the slot's older
    // request (its read stops at its next piece). False (nothing asked) for a
    // text longer than kMaxText. Never allocates or waits.
    bool Ask(const CString& text, timestamp_t sample, const FileRef<LoadedFile>& held = nullptr);
    // [audio] The request number of the newest Ask (0: none yet).
    uint32_t Newest() const { return sequence_.load(std::memory_order_relaxed) / 2; }
    // [audio] What the newest request made once it is ready (its reference
    // passes to the caller), or null. A result of an older request is
    // handed back to the loader.
    FileRef<LoadedFile> Take() override;
    // [audio] The newest request was answered another way (read at once):
    // its result is not wanted.
    void Forget();
    // [audio] The newest request is not wanted any more: its read stops at
    // its next piece (or is never begun) and what it made is let go of.
    void Cancel();
    // [audio] A request whose result was not taken yet.
    bool Pending() const override { return pending_; }
    // [audio] The size of the file the newest request opened, once said.
    bool OpenedSize(uint64_t& bytes) const override;
    // [audio] The same, once the newest request was taken too.
    bool NewestOpenedSize(uint64_t& bytes) const;
    // [any] What the loads of this slot read so far (moves while one works).
    uint64_t Progress() const override { return progress_.load(std::memory_order_relaxed); }
    // [any] The loader's progress, which moves while any load of the loader
    // works, and when an answer is left in a slot: what a wait for this
    // slot watches.
    const ProgressWord& LoaderProgress() const override;

    // [audio] Voice 0 now plays `object` (may be null); the slot keeps a
    // reference for the GUI side.
    void ShowPlaying(const FileRef<LoadedFile>& object);
    // [gui] What voice 0 played last (a new reference), or null.
    FileRef<LoadedFile> Playing() const;

    // [audio] The sample of the newest request.
    timestamp_t AskedAt() const { return asked_; }

private:
    friend class FileLoader;
    friend class LoadJob;
    friend struct FileLoaderCore;
    struct Answer; // what the loader made for one request: a LoadedFile, freed like one
    // Releases held references that no GUI reader may be taking.
    void FlushDeferred();
    static constexpr int kDeferred = 8;

    FileRequest() = default;
    std::function<FileRef<LoadedFile>(const CString& text, LoadJob& job)> load_;
    // The text: audio writes, loader reads (under the sequence count).
    std::atomic<uint32_t> sequence_{0};
    std::atomic<int32_t> length_{0};
    std::unique_ptr<std::atomic<char16_t>[]> text_ = std::make_unique<std::atomic<char16_t>[]>(kMaxText);
    timestamp_t asked_ = 0; // audio thread only
    bool pending_ = false;  // audio thread only
    // The answer: loader writes (exchange), audio takes (exchange).
    std::atomic<Answer*> answer_{nullptr};
    // The loads' progress and opened size: loader writes, audio reads.
    std::atomic<uint64_t> progress_{0};
    std::atomic<uint64_t> opened_{0}; // (request number << 40) | (size + 1); 0: none said
    // What voice 0 plays: audio writes, GUI reads (announcing itself in
    // playingReaders_, so that the audio thread releases a replaced one
    // only when no reader may be between its load and its AddRef; until
    // then it keeps it in deferred_).
    std::atomic<const LoadedFile*> playing_{nullptr}; // one reference
    mutable std::atomic<int32_t> playingReaders_{0};
    const LoadedFile* deferred_[kDeferred] = {}; // audio thread only
    // Written by Drop, read by the loader.
    std::atomic<bool> dropped_{false};
    // What the newest request holds for its load (one reference): audio
    // writes with the text, the loader takes it.
    std::atomic<const LoadedFile*> held_{nullptr};
    // The request number Cancel let go of: audio writes, loader reads.
    std::atomic<uint32_t> cancelled_{~uint32_t{0}};
    // The loader thread's: the newest request it began to load, the list link.
    uint32_t lastLoaded_ = 0;
    FileRequest* next_ = nullptr;
    FileLoaderCore* core_ = nullptr; // outlives the slot
};

class FileLoader : public EngineResource {
public:
    // Makes what one request's text names: a LoadedFile with `playable` false
    // and a notice when nothing can be played (one that throws is answered
    // so by the loader, its notice saying why). Counts its progress in `job`
    // and stops at the next piece once `job.Stopping()`. Must not touch the
    // module (it may be gone): only what it captured by value; it may find
    // files through the engine's application (LoadJob::Open, ReadShared: the
    // close waits for a find under way, and no find starts after it), but
    // not touch the application or the master otherwise.
    using LoadFunction = std::function<FileRef<LoadedFile>(const CString& text, LoadJob& job)>;

    // How long the close waits for the thread before it leaves it to end
    // alone. (A wait for a read waits with ProgressWord::kLimits.)
    static constexpr int kCloseWaitMs = 100;

    // [not audio] (a module's Open) The loader of the engine; made, and its
    // thread started, with the first call.
    static FileLoader& Of(WbAudioMaster& master);

    FileLoader();
    // [not audio] Stops the thread, waiting for no disk (see above): for a
    // find under way (no time limit: a find looks only in memory), then at
    // most kCloseWaitMs for the thread.
    ~FileLoader() override;

    // [not audio] (a voice-0 module's Open) A new request slot whose loads
    // `load` makes; the slot lives until Drop.
    FileRequest& NewRequest(LoadFunction load);
    // [not audio] (the module's destructor) The module lets go of its slot:
    // a read of it under way stops at its next piece; the loader frees the
    // slot and what it holds.
    static void Drop(FileRequest& request);

    // [audio] (a test bench that reads at once: LoaderHooks::readsAtOnce)
    // Runs the slot's load of `text` on the calling thread, which waits for
    // the disk. No host's thread calls it: a player asks its loader.
    static FileRef<LoadedFile> LoadNow(FileRequest& request, const CString& text,
                                       const FileRef<LoadedFile>& held = nullptr);

    // [any] Reads made so far, answers left in slots so far, and objects
    // freed so far (for tests).
    uint64_t Reads() const;
    uint64_t Answers() const;
    uint64_t Freed() const;

private:
    std::shared_ptr<FileLoaderCore> core_;
    // Joined at the close once it ended; left to end alone otherwise, with
    // the plug-in's library kept loaded for it (KeepOwnLibraryLoaded), since
    // a host unloads the library after its close and the thread still runs
    // its code.
    std::thread thread_;
};
