/*
 * Plays the part of a plug-in host inside a test: it obtains an effect from a library or an entry
 * function, opens it, feeds it MIDI and audio blocks, and gathers the output and how long each
 * block took. Opening ends by starting an optional thread that sends idle calls while the caller
 * drives blocks, and closing joins that thread before the effect goes. Requests coming back from
 * the effect are answered from the rig's own rate, block size and process level. The free
 * functions at the end count threads, change files on disk and compare rendered audio.
 */
#include "tests/e2e/host_rig.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host_rig {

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

// The constructing thread is recorded as the audio thread, so blocks should be driven from it if
// the process level reported to the effect is to match.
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
    // Set before effOpen, because callbacks made from here on find their host through this field.
    effect->user = this;
    effect_ = effect;
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings_.sampleRate));
    Dispatch(effSetBlockSize, 0, settings_.blockSize);
    const auto channels = static_cast<size_t>(std::max(effect_->numOutputs, 0));
    output_.assign(channels, {});
    block_.assign(channels, std::vector<float>(static_cast<size_t>(settings_.blockSize), 0.0f));
    // Started last, since the loop dispatches to an effect that must already be open and set up.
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
    // Pacing starts afresh, so time spent suspended is not made up by a burst of blocks.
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
    // The rig's own size and buffers change before the effect is told, so a callback made during
    // the dispatch already reads the new value.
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

// Frames must not exceed the block size in force, because each channel's buffer holds only that
// many samples.
void RigHost::Block(const std::vector<Midi>& events, int frames) {
    if (settings_.realTime) {
        // The due time counts from the start of the pace, not from the previous block, so sleep
        // errors do not add up: at 48000 Hz, 24000 paced frames put the next block at 0.5 s. A
        // block that is already late does not sleep.
        const auto due = paceStart_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                          static_cast<double>(pacedFrames_) / rate_.load()));
        std::this_thread::sleep_until(due);
    }
    const int pieces = std::max(1, std::min(settings_.subBlocks, std::max(frames, 1)));
    int from = 0;
    for (int i = 0; i < pieces; ++i) {
        // Multiplying before dividing spreads the remainder and makes the last piece end exactly
        // at frames: 512 frames in 3 pieces end at 170, 341 and 512.
        const int to = frames * (i + 1) / pieces;
        std::vector<Midi> within;
        for (const Midi& m : events) {
            // An event past the end goes to the last piece and is clamped to its final frame. With
            // the 512-frame split, offset 200 becomes 30 in the second piece, and offset 600
            // becomes 170 in the third. A block of no frames hands over every event at offset 0.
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
    // Sized up front and never grown, as the event list keeps pointers into it until the effect
    // has processed the block.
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
    // Read before the clock starts, and again only after the time is taken, so the counter's
    // system calls stay out of the measurement.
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
    // A changed count means this thread blocked somewhere in the calls. The longest such block is
    // kept even when it met its deadline; the list takes only those over the block's own duration
    // plus the margin, which for 480 frames at 48000 Hz is 10 ms plus kHeldMargin.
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

// Needs an open effect. The idle thread is joined first because it dispatches to the same effect;
// that wait, up to one idle interval or more, is not in the returned time.
double RigHost::Close() {
    stopUi_ = true;
    if (ui_.joinable())
        ui_.join();
    const Clock::time_point start = Clock::now();
    if (resumed_)
        Suspend();
    Dispatch(effClose);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Keeps the destructor from closing a second time.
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
    // While the entry function runs, the user field is not yet set, so the host comes from the
    // opening thread's own variable.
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
        // An unknown level is reported to every thread; otherwise threads other than the audio
        // thread are told they are the user's.
        if (std::this_thread::get_id() == audioThread_ || settings_.level == kVstProcessLevelUnknown)
            return settings_.level;
        return kVstProcessLevelUser;
    default: return 0;
    }
}

// ---- measures ------------------------------------------------------------------------

int ProcessThreads() {
    // Linux lists one directory per thread here, the calling one included.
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
    // Closing comes first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail only then.
    return std::fclose(file) == 0 && written;
}

bool ChangeOnDisk(const std::string& path, DiskChange change, const std::vector<uint8_t>& bytes, uintmax_t keep) {
    switch (change) {
    case DiskChange::renamedOver: {
        // Renaming puts a new file under the path, while whoever has the old one open or mapped
        // keeps the old contents.
        const std::string fresh = path + ".new";
        return WriteBytes(fresh, bytes) && std::rename(fresh.c_str(), path.c_str()) == 0;
    }
    case DiskChange::rewrittenTimesKept: {
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0)
            return false;
        // Opened without truncation, so the same file is overwritten from its start and any bytes
        // beyond the new ones remain.
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        // The times are put back after closing, since the flush on close would otherwise update
        // them again.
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
        // Compares bit patterns, not values: 0.0 and -0.0 differ, while identical NaNs match.
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    }
    return true;
}

} // namespace host_rig
