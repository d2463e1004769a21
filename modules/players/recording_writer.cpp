#include "modules/players/recording_writer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <thread>
#include <utility>

#include "platform/classlib/cstring.h"
#include "platform/win/kernel.h"

namespace {
// How often the writer looks at the ring. The ring holds seconds of audio.
constexpr std::chrono::milliseconds kPollInterval{10};
// The most the writer takes off the ring for one write.
constexpr int32_t kChunkBytes = 64 * 1024;

std::atomic<int> gThreadsRunning{0};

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

void LetGoOfTheLibrary(void* /*nothing*/) {}

// An address inside this library, which names it to the C++ run-time.
const char gInThisLibrary = 0;

// Keeps this library loaded until the calling thread has ended: the C
// library does not unload a shared object while a thread-exit destructor of
// it is pending (a host's dlclose leaves it mapped), and runs the
// destructor after the thread's start function has returned.
void HoldTheLibraryUntilThisThreadEnds() {
    abi::__cxa_thread_atexit(&LetGoOfTheLibrary, nullptr, const_cast<char*>(&gInThisLibrary));
}
} // namespace

RecordingWriter::Core::Core(std::unique_ptr<CFile> file_, int32_t ringBytes, HeaderFunction header_,
                            UnitFunction units_)
    : file(std::move(file_)),
      header(std::move(header_)),
      units(std::move(units_)),
      headerBytes(header(0).size()),
      ring(ringBytes),
      chunk(kChunkBytes) {}

RecordingWriter::RecordingWriter(std::unique_ptr<CFile> file, int32_t ringBytes, HeaderFunction header,
                                 UnitFunction units)
    : core_(std::make_shared<Core>(std::move(file), ringBytes, std::move(header), std::move(units))) {
    gThreadsRunning.fetch_add(1);
    thread_ = std::thread([core = core_]() mutable {
        HoldTheLibraryUntilThisThreadEnds();
        core->Run();
        // A writer let go of owns its file: it goes here.
        core.reset();
        gThreadsRunning.fetch_sub(1);
    });
    Core& core = *core_;
    core.drained.WaitWhileMoving([&core] { return core.placed.load(std::memory_order_acquire); }, ProgressWord::kLimits,
                                 ProgressWord::Waiter::OutsideBlocks);
}

RecordingWriter::~RecordingWriter() { Finish(); }

int RecordingWriter::ThreadsRunning() { return gThreadsRunning.load(); }

bool RecordingWriter::Write(const void* bytes, int32_t count) noexcept {
    lock_free_fifo& ring = core_->ring;
    if (ring.FreeSpace() < count)
        return false;
    ring.Write(count, bytes);
    ring.Commit();
    return true;
}

void RecordingWriter::Wake() noexcept {
    core_->wakeRequested.store(true, std::memory_order_release);
    core_->wake.notify_one();
}

bool RecordingWriter::HasRoomFor(int32_t count) const noexcept { return core_->ring.FreeSpace() >= count; }

bool RecordingWriter::CanHold(int32_t count) const noexcept { return count <= core_->ring.MaxMessage(); }

bool RecordingWriter::Finish(ProgressWord::Limits limits) {
    Core& core = *core_;
    if (finished_)
        return !gaveUp_ && core.headerWritten;
    finished_ = true;
    {
        const std::lock_guard<std::mutex> lock(core.mutex);
        core.finish = true;
    }
    core.wake.notify_one();
    core.drained.WaitWhileMoving([&core] { return core.ended.load(std::memory_order_acquire); }, limits,
                                 ProgressWord::Waiter::OutsideBlocks);
    {
        const std::lock_guard<std::mutex> lock(core.mutex);
        // From here on, what the writer wrote is what it has counted.
        gaveUp_ = !core.done;
        core.abandoned = gaveUp_;
    }
    if (gaveUp_) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return core.headerWritten;
}

void RecordingWriter::Core::Run() {
    // Before the first write: every write to the file is made on this thread.
    BlockFileSizeSignal();
    WritePlaceholder();
    placed.store(true, std::memory_order_release);
    drained.Advance();
    std::unique_lock<std::mutex> lock(mutex);
    while (!finish) {
        lock.unlock();
        Drain();
        if (!headerCurrent)
            WriteHeader();
        lock.lock();
        wake.wait_for(lock, kPollInterval,
                      [this] { return finish || wakeRequested.exchange(false, std::memory_order_acq_rel); });
    }
    lock.unlock();
    // The audio thread wrote its last bytes before the recorder finishes.
    Drain();
    bool written = headerless || WriteHeader();
    if (AbandonedNow()) {
        CutToTheDataCounted();
        written = headerless || WriteHeader();
    }
    try {
        file->Close();
    } catch (const CException&) {
        file->Abort();
    }
    lock.lock();
    headerWritten = written;
    done = true;
    lock.unlock();
    ended.store(true, std::memory_order_release);
    drained.Advance();
}

bool RecordingWriter::Core::AbandonedNow() {
    const std::lock_guard<std::mutex> lock(mutex);
    return abandoned;
}

void RecordingWriter::Core::CutToTheDataCounted() {
    if (headerless)
        return;
    try {
        file->SetLength(headerBytes + dataBytes);
    } catch (const CException&) {
        // The header still counts only the data counted; the rest is past its end.
    }
}

void RecordingWriter::Core::WritePlaceholder() {
    if (WriteHeader())
        return;
    // WriteHeader said why. The part of the header that reached the file is
    // cut off: an empty file, which the next recording may replace.
    headerless = true;
    failed.store(true, std::memory_order_release);
    drained.Advance();
    try {
        file->SetLength(0);
    } catch (const CException&) {
    }
}

void RecordingWriter::Core::Drain() {
    for (int32_t n = ring.ReadableCount(); n > 0 && !AbandonedNow(); n = ring.ReadableCount()) {
        const int32_t count = std::min(n, kChunkBytes - static_cast<int32_t>(carried));
        ring.Read(count, chunk.data() + carried);
        drained.Advance();
        const size_t held = carried + static_cast<size_t>(count);
        const WholeUnits whole = units(chunk.data(), held);
        if (failed.load(std::memory_order_relaxed))
            Count(0, 0, whole.count);
        else
            Append(whole);
        // A unit that the chunk's end cut waits for its rest.
        carried = held - whole.bytes;
        std::memmove(chunk.data(), chunk.data() + whole.bytes, carried);
    }
}

bool RecordingWriter::Core::Count(uint64_t written, uint64_t bytes, uint64_t lost) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (abandoned)
        return false;
    dataBytes += bytes;
    unitsWritten.store(unitsWritten.load(std::memory_order_relaxed) + written, std::memory_order_release);
    unitsLost.store(unitsLost.load(std::memory_order_relaxed) + lost, std::memory_order_release);
    return true;
}

void RecordingWriter::Core::Append(const WholeUnits& whole) {
    try {
        file->Write(chunk.data(), static_cast<UINT>(whole.bytes));
        if (Count(whole.count, whole.bytes, 0))
            headerCurrent = false;
        drained.Advance();
    } catch (const CFileException& e) {
        KeepWrittenUnits(whole);
        Fail(e.m_lOsError);
    } catch (const CException&) {
        KeepWrittenUnits(whole);
        Fail(0);
    }
}

void RecordingWriter::Core::KeepWrittenUnits(const WholeUnits& whole) {
    // The file's position is where the failed write stopped; when it cannot
    // be told, nothing of the write is kept.
    size_t reached = 0;
    try {
        const uint64_t start = headerBytes + dataBytes;
        const uint64_t end = file->GetPosition();
        reached = end > start ? static_cast<size_t>(std::min<uint64_t>(end - start, whole.bytes)) : 0;
    } catch (const CException&) {
    }
    const WholeUnits kept = units(chunk.data(), reached);
    if (Count(kept.count, kept.bytes, whole.count - kept.count))
        headerCurrent = false;
    try {
        file->SetLength(headerBytes + dataBytes);
    } catch (const CException&) {
        // The header still counts only whole units; the rest is past its end.
    }
}

void RecordingWriter::Core::Fail(int error) {
    SetFailureReason(error);
    failed.store(true, std::memory_order_release);
    drained.Advance();
}

void RecordingWriter::Core::SetFailureReason(int error) {
    // No words for no error number.
    failureText = error != 0 ? CString::FromUtf8(SystemErrorText(error)).View() : std::u16string_view();
}

bool RecordingWriter::Core::WriteHeader() {
    const std::vector<uint8_t> bytes = header(dataBytes);
    try {
        file->SeekToBegin();
        file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file->SeekToEnd();
        headerCurrent = true;
        drained.Advance();
        return true;
    } catch (const CFileException& e) {
        // Once a data write failed, the audio thread may be reading the reason.
        if (!failed.load(std::memory_order_relaxed))
            SetFailureReason(e.m_lOsError);
    } catch (const CException&) {
    }
    ReturnAfterTheData();
    drained.Advance();
    return false;
}

void RecordingWriter::Core::ReturnAfterTheData() {
    if (failed.load(std::memory_order_relaxed))
        return; // no data is written any more
    try {
        file->Seek(static_cast<LONGLONG>(headerBytes + dataBytes), CFile::begin);
    } catch (const CFileException& e) {
        Fail(e.m_lOsError);
    } catch (const CException&) {
        Fail(0);
    }
}
