#include "modules/players/recording_writer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {
// How often the writer looks at the ring. The ring holds seconds of audio.
constexpr std::chrono::milliseconds kPollInterval{10};
// The most the writer takes off the ring for one write.
constexpr int32_t kChunkBytes = 64 * 1024;
} // namespace

RecordingWriter::RecordingWriter(std::unique_ptr<CFile> file, int32_t ringBytes, HeaderFunction header)
    : file_(std::move(file)), header_(std::move(header)), ring_(ringBytes), chunk_(kChunkBytes) {
    thread_ = std::thread([this] { Run(); });
}

RecordingWriter::~RecordingWriter() { Finish(); }

bool RecordingWriter::Write(const void* bytes, int32_t count) noexcept {
    if (ring_.FreeSpace() < count)
        return false;
    ring_.Write(count, bytes);
    ring_.Commit();
    return true;
}

bool RecordingWriter::WaitForRoom(int32_t count) noexcept {
    waits_.fetch_add(1, std::memory_order_acq_rel);
    if (count > ring_.MaxMessage())
        return false;
    using Clock = std::chrono::steady_clock;
    int32_t lastFree = -1;
    Clock::time_point lastProgress = Clock::now();
    for (int32_t free = ring_.FreeSpace(); free < count; free = ring_.FreeSpace()) {
        if (failed_.load(std::memory_order_acquire))
            return false;
        if (free != lastFree) {
            lastFree = free;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::milliseconds(kStallLimitMs)) {
            return false;
        }
        wakeRequested_.store(true, std::memory_order_release);
        wake_.notify_one();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

bool RecordingWriter::Finish() {
    if (!thread_.joinable())
        return headerWritten_;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finish_ = true;
    }
    wake_.notify_one();
    thread_.join();
    return headerWritten_;
}

void RecordingWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finish_) {
        lock.unlock();
        Drain();
        if (!headerCurrent_ && !failed_.load(std::memory_order_relaxed))
            WriteHeader();
        lock.lock();
        wake_.wait_for(lock, kPollInterval,
                       [this] { return finish_ || wakeRequested_.exchange(false, std::memory_order_acq_rel); });
    }
    lock.unlock();
    // The audio thread wrote its last bytes before the recorder finishes.
    Drain();
    headerWritten_ = WriteHeader();
    try {
        file_->Close();
    } catch (const CException&) {
        file_->Abort();
    }
}

void RecordingWriter::Drain() {
    for (int32_t n = ring_.ReadableCount(); n > 0; n = ring_.ReadableCount()) {
        const int32_t count = std::min(n, kChunkBytes);
        ring_.Read(count, chunk_.data());
        if (failed_.load(std::memory_order_relaxed))
            continue; // the file ends with the data before the failure
        try {
            file_->Write(chunk_.data(), static_cast<UINT>(count));
            dataBytes_ += static_cast<uint64_t>(count);
            headerCurrent_ = false;
        } catch (const CException&) {
            failed_.store(true, std::memory_order_release);
        }
    }
}

bool RecordingWriter::WriteHeader() {
    const std::vector<uint8_t> header = header_(dataBytes_);
    try {
        file_->SeekToBegin();
        file_->Write(header.data(), static_cast<UINT>(header.size()));
        file_->SeekToEnd();
        headerCurrent_ = true;
        return true;
    } catch (const CException&) {
        return false;
    }
}
