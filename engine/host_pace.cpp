#include "engine/host_pace.h"

#include "engine/wb_audio_master.h"
#include "platform/vst2/vst2_interface.h"

namespace {
// Constant-initialized: no guard, no order of initialization to mind.
constinit ProcessPace gProcessPace;
} // namespace

ProcessPace& TheProcessPace() noexcept { return gProcessPace; }

int64_t SteadyMicroseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Next>
void WaitedTime::Update(Next next) noexcept {
    uint64_t word = word_.load(std::memory_order_acquire);
    while (!word_.compare_exchange_weak(word, next(word >> kValueBits, word & kValueMask), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    }
}

void WaitedTime::Begin(int64_t nowUs) noexcept {
    waits_.fetch_add(1, std::memory_order_acq_rel);
    const auto now = static_cast<uint64_t>(nowUs) & kValueMask;
    // The first waiter freezes the unwaited time; the others join it.
    Update([now](uint64_t count, uint64_t value) {
        return ((count + 1) << kValueBits) | (count == 0 ? (now - value) & kValueMask : value);
    });
}

void WaitedTime::End(int64_t nowUs) noexcept {
    const auto now = static_cast<uint64_t>(nowUs) & kValueMask;
    // The last one out turns the frozen unwaited time back into a total.
    Update([now](uint64_t count, uint64_t value) {
        return ((count - 1) << kValueBits) | (count == 1 ? (now - value) & kValueMask : value);
    });
}

int64_t WaitedTime::Unwaited(int64_t nowUs) const noexcept {
    const uint64_t word = word_.load(std::memory_order_acquire);
    const uint64_t value = word & kValueMask;
    if ((word >> kValueBits) != 0)
        return static_cast<int64_t>(value);
    return static_cast<int64_t>((static_cast<uint64_t>(nowUs) - value) & kValueMask);
}

HostPace::Verdict HostPace::BlockStart(int64_t nowUs, int frames, double rate) noexcept {
    const Entry now{process_.waited.Unwaited(nowUs), audio_, blocks_};
    audio_ += frames > 0 && rate > 0 ? frames / rate : 0.0;
    ++blocks_;
    // The newest block: paced (or slower) makes the host live at once, and
    // a run of quicker blocks starts here.
    const double newestAudio = now.audio - previous_.audio;
    const bool paced = started_ &&
                       static_cast<double>(now.unwaitedUs - previous_.unwaitedUs) * 1e-6 >= kPacedShare * newestAudio &&
                       static_cast<double>(now.unwaitedUs - ended_) * 1e-6 >= kIdleShare * newestAudio;
    if (!started_ || paced)
        run_ = now;
    const Verdict verdict = !started_ ? Verdict::Unknown : paced ? Verdict::Live : Judge(now);
    if (count_ == 0 || now.audio - ring_[newest_].audio >= kEntrySeconds) {
        newest_ = count_ == 0 ? 0 : (newest_ + 1) % kEntries;
        ring_[newest_] = now;
        count_ = count_ < kEntries ? count_ + 1 : kEntries;
    }
    previous_ = now;
    started_ = true;
    if (verdict != Verdict::Unknown) {
        const bool faster = verdict == Verdict::Faster;
        if (process_.faster.load(std::memory_order_relaxed) != faster)
            process_.faster.store(faster, std::memory_order_relaxed);
        process_.judgedAtUs.store(now.unwaitedUs, std::memory_order_relaxed);
    }
    return verdict;
}

void HostPace::BlockEnd(int64_t nowUs) noexcept { ended_ = process_.waited.Unwaited(nowUs); }

HostPace::Verdict HostPace::Judge(const Entry& now) const noexcept {
    const auto fast = [&now](const Entry& from) {
        const double wall = static_cast<double>(now.unwaitedUs - from.unwaitedUs) * 1e-6;
        return now.audio > from.audio && wall * kFasterBy <= now.audio - from.audio;
    };
    // The newest entry that leaves a whole window before this block.
    bool filled = false;
    for (size_t k = 0; k < count_ && !filled; ++k) {
        const Entry& from = ring_[(newest_ + kEntries - k) % kEntries];
        if (now.audio - from.audio >= kWindowSeconds && now.block - from.block >= kWindowBlocks) {
            if (fast(from))
                return Verdict::Faster;
            filled = true;
        }
    }
    if (now.block - run_.block >= kRunBlocks && now.audio - run_.audio >= kRunSeconds && fast(run_))
        return Verdict::Faster;
    return filled ? Verdict::Live : Verdict::Unknown;
}

HostMode HostModeOf(WbAudioMaster& master) {
    switch (master.CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f)) {
    case kVstProcessLevelOffline: return HostMode::Offline;
    case kVstProcessLevelUser:
    case kVstProcessLevelRealtime: return HostMode::Live;
    default: return HostMode::Unsaid;
    }
}

bool MayWait(HostMode mode, const ProcessPace& process, int64_t nowUs) noexcept {
    switch (mode) {
    case HostMode::Offline: return true;
    case HostMode::Live: return false;
    case HostMode::Unsaid: return process.FasterAt(nowUs);
    }
    return false;
}
