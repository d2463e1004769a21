// The definitions of open, read and the others below stand in for the C
// library's, which the fortified headers would otherwise wrap inline.
#undef _FORTIFY_SOURCE

#include "testing/read_throttle/read_throttle.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace read_throttle {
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
    const auto next = read_throttle::Next<type>(slot_##name, #name)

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

} // namespace read_throttle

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
    const int mode = read_throttle::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    WB_NEXT(open, read_throttle::OpenFunction);
    const int fd = next(path, flags, mode);
    read_throttle::Opened(fd, path);
    return fd;
}

WB_INTERPOSED int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = read_throttle::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    WB_NEXT(open64, read_throttle::OpenFunction);
    const int fd = next(path, flags, mode);
    read_throttle::Opened(fd, path);
    return fd;
}

WB_INTERPOSED int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = read_throttle::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    WB_NEXT(openat, read_throttle::OpenAtFunction);
    const int fd = next(folder, path, flags, mode);
    read_throttle::Opened(fd, path);
    return fd;
}

WB_INTERPOSED int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = read_throttle::ModeOf(flags, arguments);
    va_end(arguments);
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    WB_NEXT(openat64, read_throttle::OpenAtFunction);
    const int fd = next(folder, path, flags, mode);
    read_throttle::Opened(fd, path);
    return fd;
}

WB_INTERPOSED ssize_t read(int fd, void* buffer, size_t count) {
    if (!gStarted)
        return ::syscall(SYS_read, fd, buffer, count);
    WB_NEXT(read, read_throttle::ReadFunction);
    if (!read_throttle::Matching(fd))
        return next(fd, buffer, count);
    const read_throttle::Use use;
    if (!use.Active())
        return next(fd, buffer, count);
    const size_t piece = read_throttle::PieceOf(use, count);
    read_throttle::BeforeRead(use, piece);
    const ssize_t got = next(fd, buffer, piece);
    read_throttle::AfterRead(use, got);
    return got;
}

WB_INTERPOSED ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (!gStarted)
        return ::syscall(SYS_pread64, fd, buffer, count, offset);
    WB_NEXT(pread, read_throttle::PreadFunction);
    return read_throttle::ThrottledPread(next, fd, buffer, count, offset);
}

WB_INTERPOSED ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    if (!gStarted)
        return ::syscall(SYS_pread64, fd, buffer, count, offset);
    WB_NEXT(pread64, read_throttle::PreadFunction);
    return read_throttle::ThrottledPread(next, fd, buffer, count, offset);
}

// A buffered stream on a matching file: read in pieces, each at its turn.
WB_INTERPOSED size_t fread(void* buffer, size_t size, size_t items, FILE* stream) {
    if (!gStarted)
        return ::fread_unlocked(buffer, size, items, stream);
    WB_NEXT(fread, read_throttle::FreadFunction);
    if (stream == nullptr || size == 0 || !read_throttle::Matching(::fileno(stream)))
        return next(buffer, size, items, stream);
    const read_throttle::Use use;
    if (!use.Active())
        return next(buffer, size, items, stream);
    const size_t total = size * items;
    size_t done = 0;
    while (done < total) {
        const size_t piece = read_throttle::PieceOf(use, total - done);
        read_throttle::BeforeRead(use, piece);
        const size_t got = next(static_cast<char*>(buffer) + done, 1, piece, stream);
        read_throttle::AfterRead(use, static_cast<ssize_t>(got));
        done += got;
        if (got < piece)
            break;
    }
    return done / size;
}

WB_INTERPOSED int munmap(void* address, size_t length) noexcept {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_munmap, address, length));
    WB_NEXT(munmap, read_throttle::MunmapFunction);
    const int result = next(address, length);
    if (result == 0)
        read_throttle::Unmapped(length);
    return result;
}

// A slowed write of a matching file, when the rule slows writes: in
// pieces, each at its turn on the one disk (a short write, which writers of
// descriptors take in their stride).
WB_INTERPOSED ssize_t write(int fd, const void* buffer, size_t count) {
    if (!gStarted)
        return ::syscall(SYS_write, fd, buffer, count);
    WB_NEXT(write, read_throttle::WriteFunction);
    if (!read_throttle::Matching(fd))
        return next(fd, buffer, count);
    const read_throttle::Use use;
    if (!use.Active() || !use.Shared().rule.writes)
        return next(fd, buffer, count);
    const size_t piece = read_throttle::PieceOf(use, count);
    read_throttle::BeforeRead(use, piece);
    const ssize_t wrote = next(fd, buffer, piece);
    if (wrote > 0)
        use.Shared().written.fetch_add(static_cast<uint64_t>(wrote));
    return wrote;
}

WB_INTERPOSED int stat(const char* __restrict path, struct stat* __restrict info) noexcept {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
    WB_NEXT(stat, read_throttle::StatFunction);
    read_throttle::BeforeLook(path);
    return next(path, info);
}

WB_INTERPOSED int stat64(const char* __restrict path, struct stat64* __restrict info) noexcept {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
    using Stat64Function = int (*)(const char*, struct stat64*);
    WB_NEXT(stat64, Stat64Function);
    read_throttle::BeforeLook(path);
    return next(path, info);
}

WB_INTERPOSED int close(int fd) {
    if (!gStarted)
        return static_cast<int>(::syscall(SYS_close, fd));
    WB_NEXT(close, read_throttle::CloseFunction);
    if (read_throttle::Matching(fd))
        read_throttle::State().matching[static_cast<size_t>(fd)].store(false);
    return next(fd);
}

} // extern "C"

namespace read_throttle {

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
        (std::filesystem::temp_directory_path() / "read-throttle-probe").string() + std::to_string(::getpid());
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0)
        return false;
    const bool written = ::write(out, "probe", 5) == 5;
    ::close(out);
    uint64_t bytes = 0;
    int opens = 0;
    {
        const ReadThrottle throttle({.pattern = "read-throttle-probe"});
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

} // namespace read_throttle
