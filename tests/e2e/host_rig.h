// A host for the tests of the files and SoundFont banks that a plug-in's
// values name, driving the whole plug-in through the VST 2 binary interface
// as a user's host does, and a disk that is slow or stops, seen from outside
// the plug-in.
//
// RigHost: one instance, opened from a packed plug-in (dlopen, its entry
// point) or from an entry point linked into the test. The thread that makes
// it is the host's audio thread: it resumes, changes programs, hands over
// MIDI and runs the blocks, paced in real time (each block handed over when
// the sound card would ask for it) or as fast as it can. The host callback
// answers audioMasterGetCurrentProcessLevel with the chosen level on that
// thread (and on any other thread with 1, the user level, or 0 for a host
// that never says). A UI thread of its own may call effIdle and effEditIdle
// every few milliseconds. It records every output sample and the longest
// block (the wall time of one effProcessEvents and processReplacing).
//
// ReadThrottle (testing/read_throttle/read_throttle.h): the reads of the files
// whose path holds a pattern, slowed or stalled, and the large unmaps, seen
// from outside the plug-in. Test binaries only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/vst2_interface.h"
#include "platform/win/dynamic_library.h"
#include "testing/read_throttle/read_throttle.h"

namespace host_rig {

using Clock = std::chrono::steady_clock;

using read_throttle::ReadRule;
using read_throttle::ReadsInterposed;
using read_throttle::ReadThrottle;
using read_throttle::ThisThread;
using read_throttle::ThreadsThatUnmapped;

// ---- the host -----------------------------------------------------------------------

struct HostSettings {
    // What audioMasterGetCurrentProcessLevel answers on the audio thread:
    // 0 (a host that never says), 1, 2 (real time) or 4 (offline).
    int level = 0;
    // Blocks handed over at the pace of the audio (one every 5.33 ms for 256
    // frames at 48 kHz) instead of as fast as the plug-in takes them.
    bool realTime = false;
    // A UI thread calling effIdle and effEditIdle every this many
    // milliseconds while the instance is open (0: no UI thread).
    int uiIdleMs = 0;
    double sampleRate = 48000.0;
    int blockSize = 256;
    // Each block handed over as this many sub-blocks back to back (a period
    // cut into a burst of blocks), its MIDI events with the sub-block that
    // holds their offset. The block size announced stays the whole block's.
    int subBlocks = 1;
};

// A MIDI message at an offset in the block that it is handed over with.
struct Midi {
    int offset = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
};

class RigHost {
public:
    using Entry = std::function<AEffect*(audioMasterCallback)>;

    // Loads a packed plug-in, or opens the effect an entry point makes; sets
    // the rate and block size. The calling thread is the audio thread.
    RigHost(const std::string& plugin, const HostSettings& settings);
    RigHost(const Entry& entry, const HostSettings& settings);
    // Closes (Close) when open.
    ~RigHost();
    RigHost(const RigHost&) = delete;
    RigHost& operator=(const RigHost&) = delete;

    bool Loaded() const { return effect_ != nullptr; }
    const std::string& Error() const { return error_; }
    AEffect* Effect() const { return effect_; }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    // Resumes (effMainsChanged 1, effStartProcess) and restarts the pace.
    void Resume();
    // From the next block on, paced (its pace starts there, also when it
    // was paced before: the blocks held up to here are not caught up on) or
    // as fast as the plug-in takes them.
    void SetRealTime(bool realTime);
    // Suspends (effStopProcess, effMainsChanged 0).
    void Suspend();
    // While suspended: the new rate (effSetSampleRate), which the callback
    // then answers and the pace follows.
    void SetSampleRate(double rate);
    // While suspended: the frames of each block from now on (effSetBlockSize).
    void SetBlockSize(int frames);
    void SetProgram(int program) { Dispatch(effSetProgram, 0, program); }
    // One block of the block size (the settings', or SetBlockSize's) with
    // these events (effProcessEvents when there are any); waits for its time
    // first when paced. The block's output is added to the record. In
    // sub-blocks when the settings say so: each is one of the rig's blocks
    // (BlockTimes, WaitingBlocks).
    void Block(const std::vector<Midi>& events = {});
    // The same with `frames` (at most the block size; 0 too) instead.
    void Block(const std::vector<Midi>& events, int frames);
    // Stops the UI thread, then suspends when resumed and closes: the wall
    // time of the suspend and the effClose call, in seconds.
    double Close();

    // The output so far: each channel's samples, block after block.
    const std::vector<std::vector<float>>& Output() const { return output_; }
    // The frames handed over so far (since the instance opened).
    int64_t Frames() const { return frames_; }
    // The longest block so far, in seconds, and the block it was.
    double LongestBlock() const { return longest_; }
    int64_t LongestBlockAt() const { return longestAt_; }
    // The longest block in which the host's thread waited (gave up the
    // processor of its own accord: a sleep, a lock, a read), and where it
    // was; a block that only lost the processor to other work on a busy
    // machine does not count.
    double LongestWaitingBlock() const { return longestWaiting_; }
    int64_t LongestWaitingBlockAt() const { return longestWaitingAt_; }
    // The blocks that the plug-in held, in order: the host's thread gave up
    // the processor in them and they lasted more than kHeldMargin past
    // their period. A wait for a file or a writer lasts far longer; a
    // sanitizer's lock or a page brought in on a loaded machine gives up
    // the processor for a moment and is not a hold.
    static constexpr double kHeldMargin = 0.1;
    const std::vector<int64_t>& WaitingBlocks() const { return waitingBlocks_; }
    // The wall time at which each block was handed over, by block.
    const std::vector<Clock::time_point>& BlockTimes() const { return blockTimes_; }
    double SampleRate() const { return rate_.load(); }
    int BlockSize() const { return blockSize_.load(); }

    // The host callback; finds its host through the effect's user field.
    static intptr_t Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    void Open(const Entry& entry);
    // One processReplacing of `n` frames with `events`, measured.
    void Hand(const std::vector<Midi>& events, int n);
    intptr_t OnCallback(int32_t opcode);
    void UiLoop();

    HostSettings settings_;
    DynamicLibrary library_;
    AEffect* effect_ = nullptr;
    std::string error_;
    std::thread::id audioThread_;
    std::atomic<double> rate_{48000.0};
    std::atomic<int> blockSize_{256};
    bool resumed_ = false;
    Clock::time_point paceStart_;
    int64_t pacedFrames_ = 0;
    int64_t frames_ = 0;
    double longest_ = 0.0;
    int64_t longestAt_ = -1;
    double longestWaiting_ = 0.0;
    int64_t longestWaitingAt_ = -1;
    std::vector<int64_t> waitingBlocks_;
    std::vector<std::vector<float>> output_;
    std::vector<std::vector<float>> block_;
    std::vector<Clock::time_point> blockTimes_;
    std::atomic<bool> stopUi_{false};
    std::thread ui_;
};

// ---- measures ------------------------------------------------------------------------

// [any] The threads of this process now (/proc/self/task).
int ProcessThreads();

// Whether two records hold the same bytes.
bool SameBytes(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b);

// Writes `bytes` as the whole file at `path`; false when it could not.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// How a file that a plug-in read changes on disk.
enum class DiskChange {
    renamedOver,        // a new file of other bytes renamed over it
    rewrittenTimesKept, // other bytes written over it in place, its times kept (as `touch -r` does)
    truncated,          // cut to its first bytes
};
// Changes the file at `path` so: to `bytes` (renamed over, rewritten), or
// cut to `keep` bytes (truncated).
bool ChangeOnDisk(const std::string& path, DiskChange change, const std::vector<uint8_t>& bytes, uintmax_t keep);

} // namespace host_rig
