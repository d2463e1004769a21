/*
 * Passes a file name from the asking thread to a loader thread and the loaded file back, without a
 * lock, and decides at which sample the file is taken. Request writes the name under a sequence
 * count; Run copies it, calls the load function and leaves the result in ready_, where TakeResult
 * accepts it only if it answers the newest request. Half the sequence count is the request's
 * generation, which ties sizes and results to their name. Files let go of return through retired_
 * to be deleted off the asking thread. FileStartSchedule sits on top: Asked comes first, then Step
 * at each sample an outcome names.
 */
#include "modules/players/player_file_loader.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "modules/players/file_start_rule.h"

PlayerFileLoader::PlayerFileLoader(LoadFunction load)
    : load_(std::move(load)), name_(std::make_unique<std::atomic<char16_t>[]>(kMaxName)) {
    // Started in the body, once load_ and name_ are built, because Run may use them straight away.
    thread_ = std::thread([this] { Run(); });
}

void LoadProgress::Opened(uint64_t bytes) {
    const uint32_t generation = loading_.load(std::memory_order_relaxed);
    uint64_t expected = opened_.load(std::memory_order_relaxed);
    // Only the first word of a load counts (a read that joined another
    // says the size that read found, and so may the load function after it).
    if (expected != 0 && (expected >> kSizeBits) == (Tag(generation) >> kSizeBits))
        return;
    // The size is kept plus one beside the generation's tag, so an empty file is stored as 1 and
    // OpenedSize takes the one off again. The cap keeps the addition from spilling into the tag.
    const uint64_t value = Tag(generation) | (std::min(bytes, kSizeMask - 1) + 1);
    opened_.compare_exchange_strong(expected, value, std::memory_order_release, std::memory_order_relaxed);
}

bool LoadProgress::OpenedSize(uint32_t generation, uint64_t& bytes) const {
    const uint64_t value = opened_.load(std::memory_order_acquire);
    if (value == 0 || (value >> kSizeBits) != (Tag(generation) >> kSizeBits))
        return false;
    bytes = (value & kSizeMask) - 1;
    return true;
}

PlayerFileLoader::~PlayerFileLoader() {
    stop_.store(true);
    // Set before the wake and the join, so that a load function that checks it can cut its read
    // short instead of holding up the join.
    progress_.stopping_.store(true, std::memory_order_relaxed);
    Wake();
    thread_.join();
    delete ready_.exchange(nullptr);
    FreeRetired();
}

bool PlayerFileLoader::Request(const CString& name) {
    const int length = name.GetLength();
    if (length > kMaxName)
        return false;
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    // Odd while the name is being written, even once it is whole, so that ReadName can tell a torn
    // copy. A request takes the count from 4 through 5 to 6, and the generation from 2 to 3.
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const char16_t* text = name.GetString();
    for (int i = 0; i < length; ++i)
        name_[static_cast<size_t>(i)].store(text[i], std::memory_order_relaxed);
    nameLength_.store(length, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
    pending_ = true;
    Wake();
    return true;
}

LoadedFile* PlayerFileLoader::TakeResult() {
    if (!pending_)
        return nullptr;
    LoadedFile* file = ready_.exchange(nullptr, std::memory_order_acq_rel);
    if (file == nullptr)
        return nullptr;
    // With the count at 6, a result of generation 2 is retired and pending_ stays set, since
    // generation 3 has yet to come.
    if (file->generation != sequence_.load(std::memory_order_relaxed) / 2) {
        Retire(file); // an older request's; the newest is on its way
        return nullptr;
    }
    pending_ = false;
    return file;
}

// Polls `ready` until it answers true. The limit runs from the last progress seen, not from the
// call, so a slow read that keeps moving may be waited for much longer than kStallLimitMs.
template <typename Ready>
bool PlayerFileLoader::WaitWhileMoving(Ready ready) noexcept {
    using Clock = std::chrono::steady_clock;
    uint64_t seen = progress_.Count();
    Clock::time_point lastProgress = Clock::now();
    while (!ready()) {
        if (const uint64_t now = progress_.Count(); now != seen) {
            seen = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::milliseconds(kStallLimitMs)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Null when nothing was pending or the load stalled; after a stall the request stays pending and
// can still be taken later.
LoadedFile* PlayerFileLoader::WaitForResult() noexcept {
    LoadedFile* file = nullptr;
    WaitWhileMoving([&] { return !pending_ || (file = TakeResult()) != nullptr; });
    return file;
}

bool PlayerFileLoader::OpenedSize(uint64_t& bytes) const {
    return pending_ && progress_.OpenedSize(sequence_.load(std::memory_order_relaxed) / 2, bytes);
}

bool PlayerFileLoader::WaitForSize(uint64_t& bytes) noexcept {
    bool known = false;
    WaitWhileMoving([&] { return !pending_ || (known = OpenedSize(bytes)); });
    return known;
}

// Pushes onto a linked list without a lock; a failed exchange reloads `head`, so the link is set
// again on each try. The release order lets FreeRetired see that link.
void PlayerFileLoader::Retire(LoadedFile* file) {
    if (file == nullptr)
        return;
    LoadedFile* head = retired_.load(std::memory_order_relaxed);
    do {
        file->nextRetired = head;
    } while (!retired_.compare_exchange_weak(head, file, std::memory_order_release, std::memory_order_relaxed));
    Wake();
}

void PlayerFileLoader::Wake() {
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

bool PlayerFileLoader::ReadName(uint32_t& generation, CString& name) const {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    // Even if a newer request is changing it, the length stays within the buffer, as Request turns
    // away longer names before storing one.
    const int length = nameLength_.load(std::memory_order_relaxed);
    std::u16string text(static_cast<size_t>(length), u'\0');
    for (int i = 0; i < length; ++i)
        text[static_cast<size_t>(i)] = name_[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before)
        return false;
    generation = before / 2;
    name = CString(std::move(text));
    return true;
}

void PlayerFileLoader::FreeRetired() {
    LoadedFile* file = retired_.exchange(nullptr, std::memory_order_acquire);
    while (file) {
        LoadedFile* next = file->nextRetired;
        delete file;
        file = next;
    }
}

void PlayerFileLoader::Run() {
    uint32_t loaded = 0; // the generation loaded last
    while (!stop_.load()) {
        // Read before looking for work: a Wake that comes after this changes the count, so the
        // wait below returns at once and no request is slept through.
        const uint32_t seen = wake_.load(std::memory_order_acquire);
        FreeRetired();
        uint32_t generation = 0;
        CString name;
        if (sequence_.load(std::memory_order_acquire) / 2 != loaded) {
            if (!ReadName(generation, name)) {
                std::this_thread::yield(); // the audio thread is writing a newer name
                continue;
            }
            // Set before the load runs, because Opened tags the size it is given with this
            // generation.
            progress_.loading_.store(generation, std::memory_order_relaxed);
            progress_.Add(1); // a new load counts as progress
            std::unique_ptr<LoadedFile> file = load_(name, progress_);
            loaded = generation;
            progress_.Opened(LoadProgress::kNoFile); // a load that said nothing opened nothing
            if (stop_.load()) {
                file.reset();
                break;
            }
            if (file) {
                file->generation = generation;
                // A result the audio thread has not taken is older: freed here.
                delete ready_.exchange(file.release(), std::memory_order_acq_rel);
            }
            // Looks again before sleeping, as a newer name may have come during the load.
            continue;
        }
        wake_.wait(seen, std::memory_order_acquire);
    }
}

FileStartSchedule::Outcome FileStartSchedule::Asked(PlayerFileLoader& loader, timestamp_t asked, double sampleRate,
                                                    bool offline, bool mayWait) {
    asked_ = asked;
    sampleRate_ = sampleRate;
    offline_ = offline;
    startAt_ = asked;
    phase_ = Phase::Size;
    const timestamp_t sizeAt = FileStartRule::SizeNeededAt(asked, sampleRate, offline);
    if (sizeAt > asked)
        return {.again = true, .next = sizeAt};
    return Step(loader, asked, mayWait);
}

FileStartSchedule::Outcome FileStartSchedule::LateFrom(timestamp_t now) {
    phase_ = Phase::Late;
    return {.again = true, .next = now + kLatePollSamples, .gaveUp = true};
}

// Moves through Size, Start and Late, and can pass from Size to Start within one call. Only the
// first two ever wait, and only with `mayWait`; Late just polls.
FileStartSchedule::Outcome FileStartSchedule::Step(PlayerFileLoader& loader, timestamp_t now, bool mayWait) {
    if (!loader.Pending()) {
        phase_ = Phase::None;
        return {};
    }
    if (phase_ == Phase::Size) {
        uint64_t bytes = 0;
        if (!loader.OpenedSize(bytes) && !(mayWait && loader.WaitForSize(bytes))) {
            // With no size there is no start to work out, so lateness is counted from this sample.
            startAt_ = now;
            return LateFrom(now);
        }
        // The start is never in the past. For a step at 1500, a rule that gives 1300 starts at
        // 1500 and goes on to take the file now; one that gives 4000 asks for a step there.
        startAt_ = std::max(now, FileStartRule::StartAt(asked_, bytes, sampleRate_, offline_));
        phase_ = Phase::Start;
        if (startAt_ > now)
            return {.again = true, .next = startAt_};
    }
    if (phase_ == Phase::Start) {
        LoadedFile* taken = loader.TakeResult();
        if (taken == nullptr && mayWait)
            taken = loader.WaitForResult();
        if (taken != nullptr) {
            phase_ = Phase::None;
            return {.taken = taken};
        }
        if (!loader.Pending()) {
            phase_ = Phase::None;
            return {};
        }
        return LateFrom(now);
    }
    if (phase_ == Phase::Late) {
        if (LoadedFile* taken = loader.TakeResult()) {
            phase_ = Phase::None;
            // A start fixed at 4000 whose file is taken at 4600 reports 600 samples late.
            return {.taken = taken, .late = true, .lateSamples = now - startAt_};
        }
        if (!loader.Pending()) {
            phase_ = Phase::None;
            return {};
        }
        return {.again = true, .next = now + kLatePollSamples};
    }
    return {};
}
