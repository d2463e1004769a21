#include "engine/host_pace.h"

#include <pthread.h>

#include <algorithm>
#include <climits>

#include "engine/wb_audio_master.h"
#include "platform/vst2/vst2_interface.h"

namespace {
// Constant-initialized: no guard, no order of initialization to mind.
constinit WaitRegistry gWaitRegistry;
} // namespace

WaitRegistry& TheWaitRegistry() noexcept { return gWaitRegistry; }

int64_t SteadyMicroseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t ThisThread() noexcept { return static_cast<uint64_t>(pthread_self()); }

// ---- the registry of waits ---------------------------------------------------------

int WaitRegistry::NoteHost(uint64_t thread, uint64_t host, int hint) noexcept {
    const auto at = [this](int i) -> HostThread& { return hostThreads_[static_cast<size_t>(i % kHostThreads)]; };
    int found = -1;
    if (at(hint).thread.load(std::memory_order_relaxed) == thread) {
        found = hint % kHostThreads;
    } else {
        for (int i = 0; i < kHostThreads && found < 0; ++i) {
            if (at(i).thread.load(std::memory_order_relaxed) == thread)
                found = i;
        }
    }
    if (found >= 0) {
        if (at(found).host.load(std::memory_order_relaxed) != host)
            at(found).host.store(host, std::memory_order_release);
        return found;
    }
    // A new thread: the oldest record, its host unknown while it changes.
    found = static_cast<int>(nextHostThread_.fetch_add(1, std::memory_order_relaxed) % kHostThreads);
    at(found).host.store(0, std::memory_order_release);
    at(found).thread.store(thread, std::memory_order_release);
    at(found).host.store(host, std::memory_order_release);
    return found;
}

uint64_t WaitRegistry::HostOf(uint64_t thread) const noexcept {
    for (const HostThread& h : hostThreads_) {
        if (h.thread.load(std::memory_order_acquire) == thread)
            return h.host.load(std::memory_order_acquire);
    }
    return 0;
}

uint64_t WaitRegistry::Begin(uint64_t thread, int64_t nowUs, int64_t limitUs) noexcept {
    const uint64_t host = HostOf(thread);
    const uint64_t ticket = next_.fetch_add(1, std::memory_order_acq_rel) + 1;
    Slot& slot = slots_[ticket % kWaitSlots];
    // A seqlock: readers skip a record whose ticket is 0 or moved while they
    // read it.
    slot.ticket.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.thread.store(thread, std::memory_order_relaxed);
    slot.host.store(host, std::memory_order_relaxed);
    slot.beginUs.store(nowUs, std::memory_order_relaxed);
    slot.limitUs.store(std::max<int64_t>(limitUs, 0), std::memory_order_relaxed);
    slot.end.store(Tag(ticket) | kOpenDuration, std::memory_order_relaxed);
    slot.ticket.store(ticket, std::memory_order_release);
    open_.fetch_add(1, std::memory_order_acq_rel);
    changes_.fetch_add(1, std::memory_order_acq_rel);
    return ticket;
}

void WaitRegistry::End(uint64_t ticket, int64_t nowUs) noexcept {
    Slot& slot = slots_[ticket % kWaitSlots];
    const int64_t begin = slot.beginUs.load(std::memory_order_relaxed);
    const auto length = static_cast<uint64_t>(std::clamp<int64_t>(nowUs - begin, 0, kOpenDuration - 1));
    // Only the record this wait made, and only while it is open: a record
    // reused since keeps its own.
    uint64_t open = Tag(ticket) | kOpenDuration;
    if (slot.ticket.load(std::memory_order_acquire) == ticket)
        slot.end.compare_exchange_strong(open, Tag(ticket) | length, std::memory_order_acq_rel);
    open_.fetch_sub(1, std::memory_order_acq_rel);
    changes_.fetch_add(1, std::memory_order_acq_rel);
}

int64_t WaitRegistry::WaitedWithin(const ThreadSeen* threads, int count, uint64_t current, int64_t fromUs, int64_t toUs,
                                   uint64_t host, int64_t mateSinceUs) const noexcept {
    if (toUs <= fromUs)
        return 0;
    struct Span {
        int64_t begin, end;
    };
    std::array<Span, kWaitSlots> spans;
    int n = 0;
    for (const Slot& slot : slots_) {
        const uint64_t ticket = slot.ticket.load(std::memory_order_acquire);
        if (ticket == 0)
            continue;
        const uint64_t thread = slot.thread.load(std::memory_order_relaxed);
        const uint64_t waitHost = slot.host.load(std::memory_order_relaxed);
        const int64_t begin = slot.beginUs.load(std::memory_order_relaxed);
        const int64_t limit = slot.limitUs.load(std::memory_order_relaxed);
        const uint64_t end = slot.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.ticket.load(std::memory_order_relaxed) != ticket || (end & ~kDurationMask) != Tag(ticket))
            continue;
        const ThreadSeen* seen =
            std::find_if(threads, threads + count, [thread](const ThreadSeen& t) { return t.thread == thread; });
        const bool ours = seen != threads + count;
        // Another thread of the same host: its wait held this engine's
        // blocks only if it began after the engine's block before last (an
        // engine that started two blocks since it began ran on beside it).
        if (!ours && (host == 0 || waitHost != host || begin <= mateSinceUs))
            continue;
        const uint64_t length = end & kDurationMask;
        const bool open = length == kOpenDuration;
        // A thread that starts a block is not waiting: a wait still open
        // there was left by a thread that ended (its identity reused).
        if (open && thread == current)
            continue;
        int64_t stop = std::min(open ? toUs : begin + static_cast<int64_t>(length), begin + limit);
        // Nor was it waiting when it was seen running since the wait began.
        if (ours && begin < seen->runningUs)
            stop = std::min(stop, seen->runningUs);
        const int64_t b = std::max(begin, fromUs);
        const int64_t e = std::min(stop, toUs);
        if (e > b)
            spans[static_cast<size_t>(n++)] = {b, e};
    }
    // The union: by beginning, merged.
    std::sort(spans.begin(), spans.begin() + n, [](const Span& x, const Span& y) { return x.begin < y.begin; });
    int64_t waited = 0;
    int64_t reached = fromUs;
    for (int i = 0; i < n; ++i) {
        const Span& s = spans[static_cast<size_t>(i)];
        const int64_t b = std::max(s.begin, reached);
        if (s.end > b) {
            waited += s.end - b;
            reached = s.end;
        }
    }
    return waited;
}

// ---- one engine's judgment -----------------------------------------------------------

WaitRegistry::ThreadSeen& HostPace::NoteThread(uint64_t thread) noexcept {
    for (int i = 0; i < threadCount_; ++i) {
        if (threads_[static_cast<size_t>(i)].thread == thread)
            return threads_[static_cast<size_t>(i)];
    }
    int slot = threadCount_;
    if (threadCount_ < kThreads) {
        ++threadCount_;
    } else {
        slot = 0;
        for (int i = 1; i < kThreads; ++i) {
            if (threads_[static_cast<size_t>(i)].runningUs < threads_[static_cast<size_t>(slot)].runningUs)
                slot = i;
        }
    }
    threads_[static_cast<size_t>(slot)] = {thread, INT64_MIN};
    return threads_[static_cast<size_t>(slot)];
}

HostPace::Verdict HostPace::BlockStart(int64_t nowUs, int frames, double rate, int announced, uint64_t thread,
                                       uint64_t host) noexcept {
    const double block = frames > 0 && rate > 0 ? frames / rate : 0.0;
    const double announcedBlock = announced > 0 && rate > 0 ? announced / rate : 0.0;
    WaitRegistry::ThreadSeen& here = NoteThread(thread);
    hostHint_ = waits_.NoteHost(thread, host, hostHint_);
    if (started_) {
        int64_t waited = 0;
        const uint64_t changes = waits_.Changes();
        const bool open = waits_.Open() > 0;
        if (changes != seenChanges_ || open || seenOpen_)
            waited =
                waits_.WaitedWithin(threads_.data(), threadCount_, thread, lastStartUs_, nowUs, host, previousStartUs_);
        seenChanges_ = changes;
        seenOpen_ = open;
        unwaitedUs_ += std::max<int64_t>(nowUs - lastStartUs_ - waited, 0);
    } else {
        seenChanges_ = waits_.Changes();
        seenOpen_ = waits_.Open() > 0;
    }
    here.runningUs = nowUs;
    previousStartUs_ = started_ ? lastStartUs_ : INT64_MIN;
    started_ = true;
    lastStartUs_ = nowUs;
    ++blocks_;

    const double lead = audio_ - static_cast<double>(unwaitedUs_) * 1e-6;
    const bool opens = count_ == 0 || audio_ - ring_[static_cast<size_t>(newest_)].startAudio >= kBucketSeconds;
    if (opens) {
        if (count_ > 0)
            newest_ = (newest_ + 1) % kBuckets;
        count_ = std::min(count_ + 1, kBuckets);
        ring_[static_cast<size_t>(newest_)] = {audio_, unwaitedUs_, lead, lead + block};
        if (count_ > 1)
            Learn();
    } else {
        Bucket& b = ring_[static_cast<size_t>(newest_)];
        b.minLead = std::min(b.minLead, lead);
        b.peakLead = std::max(b.peakLead, lead + block);
    }
    const Bucket& open = ring_[static_cast<size_t>(newest_)];

    const double blockMax = std::max(block, announcedBlock);
    const double learnt = seen_ ? std::clamp(kLearnFactor * learned_, kSeenFloorSeconds, kFloorSeconds) : kFloorSeconds;
    margin_ = std::max(kBlockFactor * blockMax, learnt);
    const double held = 2 * (margin_ + blockMax) + kBucketSeconds;
    const double windowStart = audio_ + block - held;
    if (opens || held != windowHeld_ || windowStart >= dropAt_) {
        windowHeld_ = held;
        WindowMin(windowStart);
    }
    const double lowest = closedAny_ ? std::min(closedMin_, open.minLead) : open.minLead;
    ahead_ = lead + block - lowest;
    audio_ += block;

    const bool faster = ahead_ > margin_;
    if (faster_.load(std::memory_order_relaxed) != faster)
        faster_.store(faster, std::memory_order_relaxed);
    return faster ? Verdict::Faster : Verdict::Live;
}

void HostPace::WindowMin(double windowStart) noexcept {
    closedAny_ = false;
    closedMin_ = 0.0;
    dropAt_ = 1e300;
    // The open bucket alone when it starts at or before the window's start
    // (blocks longer than the window); else from the newest closed bucket
    // back, up to and with the first that starts there or before.
    if (At(0).startAudio <= windowStart)
        return;
    for (int back = 1; back < count_; ++back) {
        const Bucket& b = At(back);
        closedMin_ = closedAny_ ? std::min(closedMin_, b.minLead) : b.minLead;
        closedAny_ = true;
        if (b.startAudio <= windowStart) {
            // It leaves the window once the window starts at its successor.
            dropAt_ = At(back - 1).startAudio;
            return;
        }
    }
}

void HostPace::Learn() noexcept {
    // The closed buckets back to the first that leaves a paced stretch's
    // audio before the one just opened.
    const Bucket& now = At(0);
    int first = 0;
    for (int back = 1; back < count_; ++back) {
        if (now.startAudio - At(back).startAudio >= kPaceStretchSeconds) {
            first = back;
            break;
        }
    }
    if (first == 0)
        return;
    const Bucket& from = At(first);
    const double audio = now.startAudio - from.startAudio;
    const double wall = static_cast<double>(now.startUs - from.startUs) * 1e-6;
    if (audio > kPaceSpeed * wall)
        return;
    // The most it ran ahead within the stretch: the highest lead after a
    // block less the lowest at or before it.
    double lowest = from.minLead;
    double most = 0.0;
    for (int back = first; back >= 1; --back) {
        const Bucket& b = At(back);
        lowest = std::min(lowest, b.minLead);
        most = std::max(most, b.peakLead - lowest);
    }
    seen_ = true;
    learned_ = std::max(learned_, most);
}

// ---- what the host says ----------------------------------------------------------------

HostMode HostModeOf(WbAudioMaster& master) {
    switch (master.CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f)) {
    case kVstProcessLevelOffline: return HostMode::Offline;
    case kVstProcessLevelUser:
    case kVstProcessLevelRealtime: return HostMode::Live;
    default: return HostMode::JudgedBy(master.Pace());
    }
}

bool MayWait(const HostMode& mode) noexcept {
    switch (mode.said) {
    case HostMode::Said::Offline: return true;
    case HostMode::Said::Live: return false;
    case HostMode::Said::Unsaid: return mode.pace != nullptr && mode.pace->Faster();
    }
    return false;
}
