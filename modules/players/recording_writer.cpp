#include "modules/players/recording_writer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/classlib/cstring.h"
#include "platform/win/kernel.h"

namespace {
// How often the writer looks at the ring. The ring holds seconds of audio.
constexpr std::chrono::milliseconds kPollInterval{10};
// The most the writer takes off the ring for one write.
constexpr int32_t kChunkBytes = 64 * 1024;

// A write past the process's file size limit raises SIGXFSZ in the thread
// that writes, and the signal's default action ends the process: the host's.
// Blocked in this thread, the signal stays pending here (and goes with the
// thread), and the write fails with EFBIG instead.
void BlockFileSizeSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}
} // namespace

RecordingWriter::RecordingWriter(std::unique_ptr<CFile> file, int32_t ringBytes, HeaderFunction header,
                                 UnitFunction units)
    : file_(std::move(file)),
      header_(std::move(header)),
      units_(std::move(units)),
      headerBytes_(header_(0).size()),
      ring_(ringBytes),
      chunk_(kChunkBytes) {
    std::future<void> placeholder = placeholderDone_.get_future();
    thread_ = std::thread([this] { Run(); });
    placeholder.wait();
}

RecordingWriter::~RecordingWriter() { Finish(); }

bool RecordingWriter::Write(const void* bytes, int32_t count) noexcept {
    if (ring_.FreeSpace() < count)
        return false;
    ring_.Write(count, bytes);
    ring_.Commit();
    return true;
}

void RecordingWriter::Wake() noexcept {
    wakeRequested_.store(true, std::memory_order_release);
    wake_.notify_one();
}

bool RecordingWriter::HasRoomFor(int32_t count) const noexcept { return ring_.FreeSpace() >= count; }

bool RecordingWriter::CanHold(int32_t count) const noexcept { return count <= ring_.MaxMessage(); }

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
    // Before the first write: every write to the file is made on this thread.
    BlockFileSizeSignal();
    WritePlaceholder();
    placeholderDone_.set_value();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finish_) {
        lock.unlock();
        Drain();
        if (!headerCurrent_)
            WriteHeader();
        lock.lock();
        wake_.wait_for(lock, kPollInterval,
                       [this] { return finish_ || wakeRequested_.exchange(false, std::memory_order_acq_rel); });
    }
    lock.unlock();
    // The audio thread wrote its last bytes before the recorder finishes.
    Drain();
    headerWritten_ = headerless_ || WriteHeader();
    try {
        file_->Close();
    } catch (const CException&) {
        file_->Abort();
    }
}

void RecordingWriter::WritePlaceholder() {
    if (WriteHeader())
        return;
    // WriteHeader said why. The part of the header that reached the file is
    // cut off: an empty file, which the next recording may replace.
    headerless_ = true;
    failed_.store(true, std::memory_order_release);
    drained_.Advance();
    try {
        file_->SetLength(0);
    } catch (const CException&) {
    }
}

void RecordingWriter::Drain() {
    for (int32_t n = ring_.ReadableCount(); n > 0; n = ring_.ReadableCount()) {
        const int32_t count = std::min(n, kChunkBytes - static_cast<int32_t>(carried_));
        ring_.Read(count, chunk_.data() + carried_);
        drained_.Advance();
        const size_t held = carried_ + static_cast<size_t>(count);
        const WholeUnits whole = units_(chunk_.data(), held);
        if (failed_.load(std::memory_order_relaxed))
            unitsLost_.store(unitsLost_.load(std::memory_order_relaxed) + whole.count, std::memory_order_release);
        else
            Append(whole);
        // A unit that the chunk's end cut waits for its rest.
        carried_ = held - whole.bytes;
        std::memmove(chunk_.data(), chunk_.data() + whole.bytes, carried_);
    }
}

void RecordingWriter::Append(const WholeUnits& whole) {
    try {
        file_->Write(chunk_.data(), static_cast<UINT>(whole.bytes));
        dataBytes_ += whole.bytes;
        headerCurrent_ = false;
        unitsWritten_.store(unitsWritten_.load(std::memory_order_relaxed) + whole.count, std::memory_order_release);
    } catch (const CFileException& e) {
        KeepWrittenUnits(whole);
        Fail(e.m_lOsError);
    } catch (const CException&) {
        KeepWrittenUnits(whole);
        Fail(0);
    }
}

void RecordingWriter::KeepWrittenUnits(const WholeUnits& whole) {
    // The file's position is where the failed write stopped; when it cannot
    // be told, nothing of the write is kept.
    size_t reached = 0;
    try {
        const uint64_t start = headerBytes_ + dataBytes_;
        const uint64_t end = file_->GetPosition();
        reached = end > start ? static_cast<size_t>(std::min<uint64_t>(end - start, whole.bytes)) : 0;
    } catch (const CException&) {
    }
    const WholeUnits kept = units_(chunk_.data(), reached);
    dataBytes_ += kept.bytes;
    headerCurrent_ = false;
    unitsWritten_.store(unitsWritten_.load(std::memory_order_relaxed) + kept.count, std::memory_order_release);
    unitsLost_.store(unitsLost_.load(std::memory_order_relaxed) + whole.count - kept.count, std::memory_order_release);
    try {
        file_->SetLength(headerBytes_ + dataBytes_);
    } catch (const CException&) {
        // The header still counts only whole units; the rest is past its end.
    }
}

void RecordingWriter::Fail(int error) {
    SetFailureReason(error);
    failed_.store(true, std::memory_order_release);
    drained_.Advance();
}

void RecordingWriter::SetFailureReason(int error) {
    // No words for no error number.
    failureText_ = error != 0 ? CString::FromUtf8(SystemErrorText(error)).View() : std::u16string_view();
}

bool RecordingWriter::WriteHeader() {
    const std::vector<uint8_t> header = header_(dataBytes_);
    try {
        file_->SeekToBegin();
        file_->Write(header.data(), static_cast<UINT>(header.size()));
        file_->SeekToEnd();
        headerCurrent_ = true;
        return true;
    } catch (const CFileException& e) {
        // Once a data write failed, the audio thread may be reading the reason.
        if (!failed_.load(std::memory_order_relaxed))
            SetFailureReason(e.m_lOsError);
    } catch (const CException&) {
    }
    ReturnAfterTheData();
    return false;
}

void RecordingWriter::ReturnAfterTheData() {
    if (failed_.load(std::memory_order_relaxed))
        return; // no data is written any more
    try {
        file_->Seek(static_cast<LONGLONG>(headerBytes_ + dataBytes_), CFile::begin);
    } catch (const CFileException& e) {
        Fail(e.m_lOsError);
    } catch (const CException&) {
        Fail(0);
    }
}
