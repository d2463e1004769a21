#include "modules/players/player_file_loader.h"

#include <chrono>
#include <string>

PlayerFileLoader::PlayerFileLoader(LoadFunction load)
    : load_(std::move(load)), name_(std::make_unique<std::atomic<char16_t>[]>(kMaxName)) {
    thread_ = std::thread([this] { Run(); });
}

PlayerFileLoader::~PlayerFileLoader() {
    stop_.store(true);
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
    if (file->generation != sequence_.load(std::memory_order_relaxed) / 2) {
        Retire(file); // an older request's; the newest is on its way
        return nullptr;
    }
    pending_ = false;
    return file;
}

LoadedFile* PlayerFileLoader::WaitForResult() noexcept {
    using Clock = std::chrono::steady_clock;
    uint64_t seen = progress_.Count();
    Clock::time_point lastProgress = Clock::now();
    while (pending_) {
        if (LoadedFile* file = TakeResult())
            return file;
        if (const uint64_t now = progress_.Count(); now != seen) {
            seen = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::milliseconds(kStallLimitMs)) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return nullptr;
}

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
        const uint32_t seen = wake_.load(std::memory_order_acquire);
        FreeRetired();
        uint32_t generation = 0;
        CString name;
        if (sequence_.load(std::memory_order_acquire) / 2 != loaded) {
            if (!ReadName(generation, name)) {
                std::this_thread::yield(); // the audio thread is writing a newer name
                continue;
            }
            progress_.Add(1); // a new load counts as progress
            std::unique_ptr<LoadedFile> file = load_(name, progress_);
            loaded = generation;
            if (file) {
                file->generation = generation;
                // A result the audio thread has not taken is older: freed here.
                delete ready_.exchange(file.release(), std::memory_order_acq_rel);
            }
            continue;
        }
        wake_.wait(seen, std::memory_order_acquire);
    }
}
