// The definitions of open, read and the others below stand in for the C
// library's, which the fortified headers would otherwise wrap inline.
#undef _FORTIFY_SOURCE

#include "tests/e2e/host_rig.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host_rig {
namespace {

// ---- the throttle's state ------------------------------------------------------------
//
// The process's one throttle: the interposed calls below read it on every
// thread. `active` is raised once the rule is in place and lowered before it
// is taken away; `users` counts the calls that look at the rule, so that the
// rule changes only once none does.

constexpr int kMaxFd = 4096;
// The most bytes one read call of a slowed file reads (a short read, which
// readers of descriptors take in their stride); a buffered stream's fread is
// cut into pieces of this size instead.
constexpr size_t kPiece = 64 * 1024;

struct Throttle {
    std::atomic<bool> active{false};
    std::atomic<int> users{0};
    ReadRule rule; // written only while inactive with no users
    std::array<std::atomic<bool>, kMaxFd> matching{};
    std::atomic<bool> released{false};
    std::atomic<int64_t> stallUntil{0}; // steady clock nanoseconds; 0: no stalled call yet
    std::atomic<int64_t> diskFree{0};   // when the slow disk has read what it was asked so far
    std::atomic<int> opens{0};
    std::atomic<int> looks{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> written{0};
    std::atomic<int> stalled{0};
    std::atomic<int64_t> lastRead{0};
};

Throttle& State() {
    static Throttle state;
    return state;
}

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void SleepUntil(int64_t nanoseconds) {
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(nanoseconds)));
}

// A call that looks at the rule while it is in place.
class Use {
public:
    Use() : state_(State()) {
        state_.users.fetch_add(1);
        active_ = state_.active.load();
    }
    ~Use() { state_.users.fetch_sub(1); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool Active() const { return active_; }
    Throttle& Shared() const { return state_; }

private:
    Throttle& state_;
    bool active_ = false;
};

void Opened(int fd, const char* path) {
    if (fd < 0 || fd >= kMaxFd)
        return;
    Use use;
    bool matches = false;
    if (use.Active() && path != nullptr && !use.Shared().rule.pattern.empty())
        matches = std::strstr(path, use.Shared().rule.pattern.c_str()) != nullptr;
    use.Shared().matching[static_cast<size_t>(fd)].store(matches);
    if (matches)
        use.Shared().opens.fetch_add(1);
}

bool Matching(int fd) { return fd >= 0 && fd < kMaxFd && State().matching[static_cast<size_t>(fd)].load(); }

// Before a read of `count` bytes of a matching file: stalls as the rule
// says, and waits for the bytes' turn at the rule's rate.
void BeforeRead(const Use& use, size_t count) {
    Throttle& state = use.Shared();
    const ReadRule& rule = state.rule;
    if (rule.stall.count() > 0 && !state.released.load() &&
        state.bytes.load() + state.written.load() >= rule.stallAfter) {
        int64_t until = state.stallUntil.load();
        if (until == 0) {
            state.stallUntil.compare_exchange_strong(until, Now() + std::chrono::nanoseconds(rule.stall).count());
            until = state.stallUntil.load();
        }
        state.stalled.fetch_add(1);
        while (!state.released.load() && Now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.stalled.fetch_sub(1);
    }
    if (rule.bytesPerSecond > 0) {
        // One disk: the reads queue, and its idle time is not saved up.
        const auto cost = static_cast<int64_t>(1e9 * static_cast<double>(count) / rule.bytesPerSecond);
        int64_t free = state.diskFree.load();
        int64_t mine = 0;
        do {
            mine = std::max(free, Now()) + cost;
        } while (!state.diskFree.compare_exchange_weak(free, mine));
        SleepUntil(mine);
    }
}

// A look at a path (stat) that matches the rule: counted, and stalled as a
// read is when the rule says.
void BeforeLook(const char* path) {
    const Use use;
    if (!use.Active() || path == nullptr || use.Shared().rule.pattern.empty() ||
        std::strstr(path, use.Shared().rule.pattern.c_str()) == nullptr)
        return;
    use.Shared().looks.fetch_add(1);
    if (use.Shared().rule.stallLooks)
        BeforeRead(use, 0);
}

size_t PieceOf(const Use& use, size_t count) {
    return use.Shared().rule.bytesPerSecond > 0 ? std::min(count, kPiece) : count;
}

void AfterRead(const Use& use, ssize_t got) {
    if (got > 0)
        use.Shared().bytes.fetch_add(static_cast<uint64_t>(got));
    use.Shared().lastRead.store(Now());
}

// The next definition of a function: the sanitizer's or the C library's.
template <typename F>
F Next(std::atomic<void*>& slot, const char* name) {
    void* f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = ::dlsym(RTLD_NEXT, name);
        slot.store(f, std::memory_order_release);
    }
    return reinterpret_cast<F>(f);
}

#define WB_NEXT(name, type)                         \
    static std::atomic<void*> slot_##name{nullptr}; \
    const auto next = host_rig::Next<type>(slot_##name, #name)

int ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using FreadFunction = size_t (*)(void*, size_t, size_t, FILE*);
using CloseFunction = int (*)(int);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using StatFunction = int (*)(const char*, struct stat*);

ssize_t ThrottledPread(PreadFunction next, int fd, void* buffer, size_t count, off_t offset) {
    if (!Matching(fd))
        return next(fd, buffer, count, offset);
    const Use use;
    if (!use.Active())
        return next(fd, buffer, count, offset);
    const size_t piece = PieceOf(use, count);
    BeforeRead(use, piece);
    const ssize_t got = next(fd, buffer, piece, offset);
    AfterRead(use, got);
    return got;
}

// ---- large unmaps ---------------------------------------------------------------------

constexpr size_t kLargeUnmap = 1 << 20;
constexpr uint32_t kUnmapsKept = 256;

struct Unmaps {
    std::array<std::atomic<size_t>, kUnmapsKept> bytes{};
    std::array<std::atomic<int>, kUnmapsKept> thread{};
    std::atomic<uint32_t> count{0};
};

Unmaps& UnmapRecord() {
    static Unmaps record;
    return record;
}

void Unmapped(size_t length) {
    if (length < kLargeUnmap)
        return;
    Unmaps& record = UnmapRecord();
    const uint32_t i = record.count.fetch_add(1) % kUnmapsKept;
    record.thread[i].store(ThisThread());
    record.bytes[i].store(length);
}

using MunmapFunction = int (*)(void*, size_t);

} // namespace

int ThisThread() { return static_cast<int>(::syscall(SYS_gettid)); }

std::vector<int> ThreadsThatUnmapped(size_t bytes) {
    Unmaps& record = UnmapRecord();
    const uint32_t count = record.count.load();
    std::vector<int> threads;
    for (uint32_t n = count > kUnmapsKept ? count - kUnmapsKept : 0; n < count; ++n) {
        const uint32_t i = n % kUnmapsKept;
        if (record.bytes[i].load() >= bytes)
            threads.push_back(record.thread[i].load());
    }
    return threads;
}

} // namespace host_rig

// ---- the interposed calls ------------------------------------------------------------

// Seen by the libraries the process loads (the build hides other symbols),
// and not instrumented by ThreadSanitizer: its own start-up reads and opens
// files through them before it can run instrumented code.
#define WB_INTERPOSED __attribute__((visibility("default"), no_sanitize("thread")))

namespace {
// Raised by the process's own constructors: before them (a sanitizer's
// start-up) the calls go straight to the kernel.
bool gStarted = false;
__attribute__((constructor)) void Started() { gStarted = true; }
} // namespace

extern "C" {

WB_INTERPOSED int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = host_rig::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    WB_NEXT(open, host_rig::OpenFunction);
    const int fd = next(path, flags, mode);
    host_rig::Opened(fd, path);
    return fd;
}

WB_INTERPOSED int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = host_rig::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    WB_NEXT(open64, host_rig::OpenFunction);
    const int fd = next(path, flags, mode);
    host_rig::Opened(fd, path);
    return fd;
}

WB_INTERPOSED int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = host_rig::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    WB_NEXT(openat, host_rig::OpenAtFunction);
    const int fd = next(folder, path, flags, mode);
    host_rig::Opened(fd, path);
    return fd;
}

WB_INTERPOSED int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = host_rig::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    WB_NEXT(openat64, host_rig::OpenAtFunction);
    const int fd = next(folder, path, flags, mode);
    host_rig::Opened(fd, path);
    return fd;
}

WB_INTERPOSED ssize_t read(int fd, void* buffer, size_t count) {
    if (!gStarted)
        return ::syscall(SYS_read, fd, buffer, count);
    WB_NEXT(read, host_rig::ReadFunction);
    if (!host_rig::Matching(fd))
        return next(fd, buffer, count);
    const host_rig::Use use;
    if (!use.Active())
        return next(fd, buffer, count);
    const size_t piece = host_rig::PieceOf(use, count);
    host_rig::BeforeRead(use, piece);
    const ssize_t got = next(fd, buffer, piece);
    host_rig::AfterRead(use, got);
    return got;
}

WB_INTERPOSED ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (!gStarted)
        return ::syscall(SYS_pread64, fd, buffer, count, offset);
    WB_NEXT(pread, host_rig::PreadFunction);
    return host_rig::ThrottledPread(next, fd, buffer, count, offset);
}

WB_INTERPOSED ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    if (!gStarted)
        return ::syscall(SYS_pread64, fd, buffer, count, offset);
    WB_NEXT(pread64, host_rig::PreadFunction);
    return host_rig::ThrottledPread(next, fd, buffer, count, offset);
}

// A buffered stream on a matching file: read in pieces, each at its turn.
WB_INTERPOSED size_t fread(void* buffer, size_t size, size_t items, FILE* stream) {
    if (!gStarted)
        return ::fread_unlocked(buffer, size, items, stream);
    WB_NEXT(fread, host_rig::FreadFunction);
    if (stream == nullptr || size == 0 || !host_rig::Matching(::fileno(stream)))
        return next(buffer, size, items, stream);
    const host_rig::Use use;
    if (!use.Active())
        return next(buffer, size, items, stream);
    const size_t total = size * items;
    size_t done = 0;
    while (done < total) {
        const size_t piece = host_rig::PieceOf(use, total - done);
        host_rig::BeforeRead(use, piece);
        const size_t got = next(static_cast<char*>(buffer) + done, 1, piece, stream);
        host_rig::AfterRead(use, static_cast<ssize_t>(got));
        done += got;
        if (got < piece)
            break;
    }
    return done / size;
}

WB_INTERPOSED int munmap(void* address, size_t length) noexcept {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_munmap, address, length));
    WB_NEXT(munmap, host_rig::MunmapFunction);
    const int result = next(address, length);
    if (result == 0)
        host_rig::Unmapped(length);
    return result;
}

// A slowed write of a matching file, when the rule slows writes: in
// pieces, each at its turn on the one disk (a short write, which writers of
// descriptors take in their stride).
WB_INTERPOSED ssize_t write(int fd, const void* buffer, size_t count) {
    if (!gStarted)
        return ::syscall(SYS_write, fd, buffer, count);
    WB_NEXT(write, host_rig::WriteFunction);
    if (!host_rig::Matching(fd))
        return next(fd, buffer, count);
    const host_rig::Use use;
    if (!use.Active() || !use.Shared().rule.writes)
        return next(fd, buffer, count);
    const size_t piece = host_rig::PieceOf(use, count);
    host_rig::BeforeRead(use, piece);
    const ssize_t wrote = next(fd, buffer, piece);
    if (wrote > 0)
        use.Shared().written.fetch_add(static_cast<uint64_t>(wrote));
    return wrote;
}

WB_INTERPOSED int stat(const char* __restrict path, struct stat* __restrict info) noexcept {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
    WB_NEXT(stat, host_rig::StatFunction);
    host_rig::BeforeLook(path);
    return next(path, info);
}

WB_INTERPOSED int stat64(const char* __restrict path, struct stat64* __restrict info) noexcept {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
    using Stat64Function = int (*)(const char*, struct stat64*);
    WB_NEXT(stat64, Stat64Function);
    host_rig::BeforeLook(path);
    return next(path, info);
}

WB_INTERPOSED int close(int fd) {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_close, fd));
    WB_NEXT(close, host_rig::CloseFunction);
    if (host_rig::Matching(fd))
        host_rig::State().matching[static_cast<size_t>(fd)].store(false);
    return next(fd);
}

} // extern "C"

namespace host_rig {

// ---- ReadThrottle --------------------------------------------------------------------

ReadThrottle::ReadThrottle(const ReadRule& rule) {
    Throttle& state = State();
    state.rule = rule;
    state.released = false;
    state.stallUntil = 0;
    state.diskFree = 0;
    state.opens = 0;
    state.looks = 0;
    state.bytes = 0;
    state.written = 0;
    state.lastRead = 0;
    state.active = true;
}

ReadThrottle::~ReadThrottle() {
    Throttle& state = State();
    state.released = true;
    state.active = false;
    while (state.users.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.rule = ReadRule{};
}

void ReadThrottle::Release() { State().released = true; }
int ReadThrottle::Opens() const { return State().opens.load(); }
int ReadThrottle::Looks() const { return State().looks.load(); }
uint64_t ReadThrottle::BytesRead() const { return State().bytes.load(); }
uint64_t ReadThrottle::BytesWritten() const { return State().written.load(); }

int ReadThrottle::Stalled() const { return State().stalled.load(); }

Clock::time_point ReadThrottle::LastRead() const {
    return Clock::time_point(std::chrono::nanoseconds(State().lastRead.load()));
}

bool ReadsInterposed() {
    for (const char* name : {"open", "openat", "read", "pread", "pread64", "fread", "close", "stat"}) {
        // A library's call finds the definition that the process's global
        // lookup finds first.
        void* found = ::dlsym(RTLD_DEFAULT, name);
        Dl_info where{};
        if (found == nullptr || ::dladdr(found, &where) == 0 || where.dli_fname == nullptr)
            return false;
        Dl_info self{};
        if (::dladdr(reinterpret_cast<void*>(&ReadsInterposed), &self) == 0 ||
            std::strcmp(where.dli_fname, self.dli_fname) != 0)
            return false;
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "host-rig-probe").string() + std::to_string(::getpid());
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0)
        return false;
    const bool written = ::write(out, "probe", 5) == 5;
    ::close(out);
    uint64_t bytes = 0;
    int opens = 0;
    {
        const ReadThrottle throttle({.pattern = "host-rig-probe"});
        // As the plug-in reads: a descriptor opened, then a buffered stream.
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        char text[8] = {};
        const size_t got = in != nullptr ? std::fread(text, 1, sizeof text, in) : 0;
        if (in != nullptr)
            std::fclose(in);
        bytes = got == 5 ? throttle.BytesRead() : 0;
        opens = throttle.Opens();
    }
    std::filesystem::remove(path);
    return written && bytes == 5 && opens == 1;
}

// ---- RigHost -------------------------------------------------------------------------

namespace {
// The host whose effect is being opened: the callback's host until the
// effect's user field names it.
thread_local RigHost* tOpening = nullptr;
} // namespace

RigHost::RigHost(const std::string& plugin, const HostSettings& settings) : settings_(settings) {
    if (!library_.Open(plugin)) {
        error_ = library_.ErrorText();
        return;
    }
    using Main = AEffect* (*)(audioMasterCallback);
    auto main = reinterpret_cast<Main>(library_.Symbol("VSTPluginMain"));
    if (main == nullptr) {
        error_ = plugin + ": no entry point";
        return;
    }
    Open([main](audioMasterCallback callback) { return main(callback); });
}

RigHost::RigHost(const Entry& entry, const HostSettings& settings) : settings_(settings) { Open(entry); }

void RigHost::Open(const Entry& entry) {
    audioThread_ = std::this_thread::get_id();
    rate_ = settings_.sampleRate;
    blockSize_ = settings_.blockSize;
    tOpening = this;
    AEffect* effect = entry(&RigHost::Callback);
    tOpening = nullptr;
    if (effect == nullptr || effect->magic != kEffectMagic) {
        error_ = "the entry point made no effect";
        return;
    }
    effect->user = this;
    effect_ = effect;
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings_.sampleRate));
    Dispatch(effSetBlockSize, 0, settings_.blockSize);
    const auto channels = static_cast<size_t>(std::max(effect_->numOutputs, 0));
    output_.assign(channels, {});
    block_.assign(channels, std::vector<float>(static_cast<size_t>(settings_.blockSize), 0.0f));
    if (settings_.uiIdleMs > 0)
        ui_ = std::thread([this] { UiLoop(); });
}

RigHost::~RigHost() {
    if (effect_ != nullptr)
        Close();
}

intptr_t RigHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void RigHost::Resume() {
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    resumed_ = true;
    paceStart_ = Clock::now();
    pacedFrames_ = 0;
}

void RigHost::SetRealTime(bool realTime) {
    // A paced host's pace starts again too: no catching up on a hold.
    if (realTime) {
        paceStart_ = Clock::now();
        pacedFrames_ = 0;
    }
    settings_.realTime = realTime;
}

void RigHost::Suspend() {
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
}

void RigHost::SetSampleRate(double rate) {
    rate_ = rate;
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void RigHost::SetBlockSize(int frames) {
    blockSize_ = frames;
    for (auto& c : block_)
        c.assign(static_cast<size_t>(frames), 0.0f);
    Dispatch(effSetBlockSize, 0, frames);
}

namespace {
// The times the calling thread gave up the processor of its own accord.
long VoluntarySwitches() {
    rusage usage{};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
}
} // namespace

void RigHost::Block(const std::vector<Midi>& events) { Block(events, blockSize_.load()); }

void RigHost::Block(const std::vector<Midi>& events, int frames) {
    if (settings_.realTime) {
        const auto due = paceStart_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                          static_cast<double>(pacedFrames_) / rate_.load()));
        std::this_thread::sleep_until(due);
    }
    const int pieces = std::max(1, std::min(settings_.subBlocks, std::max(frames, 1)));
    int from = 0;
    for (int i = 0; i < pieces; ++i) {
        const int to = frames * (i + 1) / pieces;
        std::vector<Midi> within;
        for (const Midi& m : events) {
            if ((m.offset >= from && m.offset < to) || (i == pieces - 1 && m.offset >= to) || (i == 0 && to == 0)) {
                within.push_back(m);
                within.back().offset = std::max(0, std::min(m.offset - from, std::max(to - from - 1, 0)));
            }
        }
        Hand(within, to - from);
        from = to;
    }
    pacedFrames_ += frames;
}

void RigHost::Hand(const std::vector<Midi>& events, int n) {
    std::vector<VstMidiEvent> records(events.size());
    std::vector<uint8_t> listBytes(VstEventsSize(std::max<size_t>(events.size(), 1)));
    auto* list = reinterpret_cast<VstEvents*>(listBytes.data());
    list->numEvents = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        VstMidiEvent& e = records[i];
        std::memset(&e, 0, sizeof e);
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = events[i].offset;
        e.midiData[0] = static_cast<char>(events[i].status);
        e.midiData[1] = static_cast<char>(events[i].data1);
        e.midiData[2] = static_cast<char>(events[i].data2);
        (&list->events[0])[list->numEvents++] = reinterpret_cast<VstEvent*>(&e);
    }
    std::vector<float*> out;
    for (auto& c : block_) {
        std::fill(c.begin(), c.end(), 0.0f);
        out.push_back(c.data());
    }
    const long waitsBefore = VoluntarySwitches();
    const Clock::time_point start = Clock::now();
    blockTimes_.push_back(start);
    if (list->numEvents > 0)
        Dispatch(effProcessEvents, 0, 0, list);
    effect_->processReplacing(effect_, nullptr, out.data(), n);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > longest_) {
        longest_ = seconds;
        longestAt_ = static_cast<int64_t>(blockTimes_.size()) - 1;
    }
    if (VoluntarySwitches() != waitsBefore) {
        if (seconds > static_cast<double>(n) / rate_.load() + kHeldMargin)
            waitingBlocks_.push_back(static_cast<int64_t>(blockTimes_.size()) - 1);
        if (seconds > longestWaiting_) {
            longestWaiting_ = seconds;
            longestWaitingAt_ = static_cast<int64_t>(blockTimes_.size()) - 1;
        }
    }
    for (size_t c = 0; c < block_.size(); ++c)
        output_[c].insert(output_[c].end(), block_[c].begin(), block_[c].begin() + n);
    frames_ += n;
}

double RigHost::Close() {
    stopUi_ = true;
    if (ui_.joinable())
        ui_.join();
    const Clock::time_point start = Clock::now();
    if (resumed_)
        Suspend();
    Dispatch(effClose);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    effect_ = nullptr;
    return seconds;
}

void RigHost::UiLoop() {
    while (!stopUi_.load()) {
        Dispatch(effIdle);
        Dispatch(effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(settings_.uiIdleMs));
    }
}

intptr_t RigHost::Callback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
    RigHost* host = effect != nullptr && effect->user != nullptr ? static_cast<RigHost*>(effect->user) : tOpening;
    if (host != nullptr)
        return host->OnCallback(opcode);
    return opcode == audioMasterVersion ? 2400 : 0;
}

intptr_t RigHost::OnCallback(int32_t opcode) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return static_cast<intptr_t>(rate_.load());
    case audioMasterGetBlockSize: return blockSize_.load();
    case audioMasterWantMidi: return 1;
    case audioMasterGetCurrentProcessLevel:
        if (std::this_thread::get_id() == audioThread_ || settings_.level == kVstProcessLevelUnknown)
            return settings_.level;
        return kVstProcessLevelUser;
    default: return 0;
    }
}

// ---- measures ------------------------------------------------------------------------

int ProcessThreads() {
    int threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool ChangeOnDisk(const std::string& path, DiskChange change, const std::vector<uint8_t>& bytes, uintmax_t keep) {
    switch (change) {
    case DiskChange::renamedOver: {
        const std::string fresh = path + ".new";
        return WriteBytes(fresh, bytes) && std::rename(fresh.c_str(), path.c_str()) == 0;
    }
    case DiskChange::rewrittenTimesKept: {
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0)
            return false;
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        return std::fclose(file) == 0 && written && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }
    case DiskChange::truncated: {
        std::error_code error;
        std::filesystem::resize_file(path, keep, error);
        return !error;
    }
    }
    return false;
}

bool SameBytes(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    }
    return true;
}

} // namespace host_rig
