// The cost of the block in which a SoundFont player takes over a new bank,
// against the cost of the blocks around it.
//
// Workload: the SoundFont player project (wbdemo --soundfont-player, 16
// voices) packed twice, naming Debian's TimGM6mb (6 MB) and FluidR3_GM
// (148 MB) banks. One instance plays a held chord on channel 1 and on the
// drum channel, in 256-sample blocks at 44100 Hz; a host thread restores the
// other plug-in's bank chunk (the panel loads that bank and hands it to the
// voices), then the audio thread runs blocks until the player has sounded
// the new bank for a while. The bank goes back and forth kCycles times per
// run. The block measured as the hand-over block is the first one after the
// restore returns; a bank named by a restore is now read by the panel's
// loader after the restore returned, and the voices take it in a later
// block, once it is read (soundfont_program_bench.cpp measures how long the
// host's threads are held by such a change).
//
// Reported per direction, in wall-clock milliseconds of processReplacing:
// handover_ms (the manual time: the hand-over block), usual_ms (the median of
// the other blocks of the run) and usual_max_ms; the medians of the blocks'
// CPU time on the audio thread (handover_cpu_ms, usual_cpu_ms); the page
// faults the audio thread took in a hand-over block (handover_faults). Run it on a quiet machine
// and again with the machine loaded (a few busy loops on every core), as
// the figures quoted in the change notes were:
//   for i in $(seq 8); do (while :; do :; done) & done
//
// Build: cmake -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON -DWB_TESTS=OFF, then
// run build/.../bench/wb_bench_soundfont_handover (Debian's
// timgm6mb-soundfont and fluid-soundfont-gm installed).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "tools/vst_host.h"

namespace {

using wbbench::Median;
using wbbench::Milliseconds;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kCycles = 5;
// Blocks after each hand-over: the new bank plays about 0.4 s.
constexpr int kBlocksAfter = 64;

struct Plugin {
    const char* path;
    const char* name;
};
constexpr Plugin kSmall{SOUNDFONT_BENCH_SMALL, "TimGM6mb"};
constexpr Plugin kLarge{SOUNDFONT_BENCH_LARGE, "FluidR3_GM"};

[[noreturn]] void Fail(const std::string& text) { wbbench::Fail("wb_bench_soundfont_handover", text); }

std::vector<uint8_t> BankChunk(const Plugin& plugin) {
    VstHost host;
    std::string error;
    if (!host.Load(plugin.path, kRate, kBlock, error))
        Fail(error);
    AEffect* effect = host.Effect();
    void* data = nullptr;
    const intptr_t size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || data == nullptr)
        Fail(std::string("no chunk from ") + plugin.name);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

class Player {
public:
    explicit Player(const Plugin& start) {
        std::string error;
        if (!host_.Load(start.path, kRate, kBlock, error))
            Fail(error);
        effect_ = host_.Effect();
        outputs_.assign(static_cast<size_t>(effect_->numOutputs), std::vector<float>(kBlock));
        for (auto& channel : outputs_)
            out_.push_back(channel.data());
        in_.assign(static_cast<size_t>(std::max(effect_->numInputs, 1)), nullptr);
        Dispatch(effMainsChanged, 0, 1);
        Dispatch(effStartProcess);
    }
    ~Player() {
        Dispatch(effStopProcess);
        Dispatch(effMainsChanged, 0, 0);
    }

    // A chord on channel 1 and bass drum, snare and hi-hat on channel 10,
    // struck again: a hand-over stops the notes of the old bank.
    void Strike() {
        static constexpr std::array<uint8_t, 3> kNotes[] = {{0x90, 48, 90}, {0x90, 55, 90}, {0x90, 60, 90},
                                                            {0x90, 64, 90}, {0x99, 36, 90}, {0x99, 38, 90},
                                                            {0x99, 42, 90}};
        wbbench::SendMidi(effect_, kNotes);
    }
    // One block's wall-clock time; `faults` gets the page faults the
    // thread took in it.
    double Block(long* faults = nullptr, double* cpuMs = nullptr) {
        const long before = Faults();
        const double cpuBefore = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        effect_->processReplacing(effect_, in_.data(), out_.data(), kBlock);
        const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
        if (cpuMs)
            *cpuMs = ThreadCpuMs() - cpuBefore;
        if (faults)
            *faults = Faults() - before;
        float peak = 0.0f;
        for (const auto& channel : outputs_)
            for (float x : channel)
                peak = std::max(peak, std::abs(x));
        peak_ = std::max(peak_, peak);
        return ms;
    }
    float TakePeak() { return std::exchange(peak_, 0.0f); }
    // From a host thread of its own, as hosts restore sessions.
    void Restore(std::vector<uint8_t>& chunk) {
        std::thread([&] { Dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()); }).join();
    }

private:
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
    }
    static long Faults() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, 0.0f);
    }

    VstHost host_;
    AEffect* effect_ = nullptr;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> out_;
    std::vector<float*> in_;
    float peak_ = 0.0f;
};

// One block's figures.
struct BlockTime {
    std::chrono::steady_clock::time_point start;
    double ms = 0.0;
    double cpuMs = 0.0;
    long faults = 0;
};

// What a run collects.
struct Figures {
    std::vector<double> usual;
    std::vector<double> usualCpu;
    std::vector<double> handOverCpu;
    double usualMax = 0.0;
    double handOverMax = 0.0;
    double duringLoadMax = 0.0;
    long handOverFaults = 0;
    float quietest = 1.0f;
};

// Range(0): 0 for TimGM6mb -> FluidR3_GM, 1 for the way back. Range(1): 0
// restores between blocks (the block after the restore is the hand-over
// block); 1 restores while blocks run, paced as a sound card paces them (the
// hand-over figure is then the longer of the block running when the restore
// returned and the next one, and the blocks that ran while the bank loaded
// are reported apart as load_max_ms).
void BM_SoundFontHandOver(benchmark::State& state) {
    const bool toSmall = state.range(0) == 1;
    const bool whilePlaying = state.range(1) == 1;
    std::vector<uint8_t> chunks[2] = {BankChunk(kSmall), BankChunk(kLarge)};
    Player player(toSmall ? kLarge : kSmall);
    Figures f;
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kBlock / kRate));
    auto next = std::chrono::steady_clock::now();
    auto paced = [&] {
        BlockTime t;
        t.start = std::chrono::steady_clock::now();
        t.ms = player.Block(&t.faults, &t.cpuMs);
        if (whilePlaying) {
            next += period;
            if (next < std::chrono::steady_clock::now())
                next = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(next);
        }
        return t;
    };
    auto runBlocks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const BlockTime t = paced();
            f.usual.push_back(t.ms);
            f.usualCpu.push_back(t.cpuMs);
            f.usualMax = std::max(f.usualMax, t.ms);
        }
    };
    // The blocks that run while the restore loads the bank, and the two
    // around its return.
    auto restoreWhilePlaying = [&](std::vector<uint8_t>& chunk, bool timed) {
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point doneAt;
        std::thread restorer([&] {
            player.Restore(chunk);
            doneAt = std::chrono::steady_clock::now();
            done.store(true);
        });
        std::vector<BlockTime> blocks;
        for (int after = 0; after < 2;) {
            if (done.load())
                ++after;
            blocks.push_back(paced());
        }
        restorer.join();
        // The last block that started before the return, and the next.
        size_t first = 0;
        while (first + 1 < blocks.size() && blocks[first + 1].start <= doneAt)
            ++first;
        BlockTime handOver = blocks[first];
        for (size_t i = first; i < std::min(first + 2, blocks.size()); ++i) {
            if (blocks[i].ms > handOver.ms)
                handOver = blocks[i];
        }
        if (timed) {
            for (size_t i = 0; i < first; ++i)
                f.duringLoadMax = std::max(f.duringLoadMax, blocks[i].ms);
        }
        return handOver;
    };
    player.Strike();
    runBlocks(kBlocksAfter);
    for (auto _ : state) {
        // There and back: only the way this run measures is timed.
        for (const bool timed : {true, false}) {
            std::vector<uint8_t>& chunk = chunks[timed == toSmall ? 0 : 1];
            BlockTime handOver;
            if (whilePlaying) {
                handOver = restoreWhilePlaying(chunk, timed);
            } else {
                player.Restore(chunk);
                handOver = paced();
            }
            if (timed) {
                f.handOverCpu.push_back(handOver.cpuMs);
                state.SetIterationTime(handOver.ms / 1000.0);
                f.handOverMax = std::max(f.handOverMax, handOver.ms);
                f.handOverFaults += handOver.faults;
            }
            player.Strike();
            player.TakePeak();
            runBlocks(kBlocksAfter);
            f.quietest = std::min(f.quietest, player.TakePeak());
        }
    }
    std::string label = toSmall ? "FluidR3_GM -> TimGM6mb" : "TimGM6mb -> FluidR3_GM";
    state.SetLabel(label + (whilePlaying ? ", restored while playing" : ", restored between blocks"));
    state.counters["handover_max_ms"] = f.handOverMax;
    state.counters["usual_ms"] = Median(f.usual);
    state.counters["usual_max_ms"] = f.usualMax;
    if (whilePlaying)
        state.counters["load_max_ms"] = f.duringLoadMax;
    // In CPU time of the audio thread: what the blocks cost whatever else
    // the machine runs.
    state.counters["handover_cpu_ms"] = Median(f.handOverCpu);
    state.counters["usual_cpu_ms"] = Median(f.usualCpu);
    state.counters["handover_faults"] =
        benchmark::Counter(static_cast<double>(f.handOverFaults), benchmark::Counter::kAvgIterations);
    // The new bank sounds after every hand-over (the smallest peak of a
    // hand-over's following blocks).
    state.counters["peak_after"] = f.quietest;
}
BENCHMARK(BM_SoundFontHandOver)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(kCycles)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
