#include "platform/win/kernel.h"
#include "platform/threads/thread_role.h"
#include "platform/threads/thread_slot.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

std::uint32_t GetCurrentThreadId() {
    // The kernel's thread id: small, unique among live threads, and the same
    // number that debuggers and /proc show; asked once per thread (0 is no
    // thread's id).
    static const ThreadSlot<std::uint32_t> cached;
    std::uint32_t id = cached.Get();
    if (id == 0) {
        id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
        cached.Set(id);
    }
    return id;
}

namespace {
// strerror_r comes in two forms, chosen by the C library's feature macros:
// one answers the text, the other fills the buffer and answers 0.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
} // namespace

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    const char* text = ErrorTextOf(::strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr && *text != '\0' ? std::string(text) : "error " + std::to_string(error);
}

std::int32_t InterlockedCompareExchange(std::atomic<std::int32_t>& target, std::int32_t exchange,
                                        std::int32_t comparand) {
    std::int32_t expected = comparand;
    target.compare_exchange_strong(expected, exchange, std::memory_order_acq_rel, std::memory_order_acquire);
    return expected;
}

void ReserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) {
    WB_NOT_AUDIO_THREAD();
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (buffer.capacity() >= size)
        return;
    buffer.reserve(size);
    if (size < 2 * kLargePage)
        return;
    WB_NOT_AUDIO_THREAD();
    // The whole pages inside the room; the kernel gives large pages to the
    // aligned 2 MB stretches of them.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + buffer.capacity()) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE); // a hint: failure is harmless
}

LargeBlock::LargeBlock(std::size_t size) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - 2 * kLargePage)
        return;
    const std::size_t room = (std::max<std::size_t>(size, 1) + page - 1) / page * page;
    // A large block is mapped with a large page to spare, and what lies
    // before its first large page boundary and after its room given back;
    // the part of a large page at its end comes in small pages.
    const bool large = room >= kLargePage;
    const std::size_t asked = large ? room + kLargePage : room;
    void* map = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return;
    auto* start = static_cast<std::uint8_t*>(map);
    if (large) {
        const auto at = reinterpret_cast<std::uintptr_t>(start);
        const std::size_t head = ((at + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1}) - at;
        if (head > 0)
            ::munmap(start, head);
        ::munmap(start + head + room, kLargePage - head);
        start += head;
        ::madvise(start, room, MADV_HUGEPAGE); // a hint: failure is harmless
    }
    data_ = start;
    size_ = size;
    mapped_ = room;
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        Free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

LargeBlock::~LargeBlock() { Free(); }

void LargeBlock::Free() noexcept {
    if (data_ == nullptr)
        return;
    ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

void Sleep(std::uint32_t milliseconds) {
    WB_NOT_AUDIO_THREAD();
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t GetTickCount64() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }
