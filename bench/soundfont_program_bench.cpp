// How long a program change that names another SoundFont bank holds the
// host's thread that makes it, and what the blocks cost while the bank is
// read.
//
// Workload: the SoundFont player project (wbdemo --soundfont-player, 16
// voices) with two programs, naming Debian's TimGM6mb (6 MB) and FluidR3_GM
// (148 MB) banks. A chord sounds on channel 1 in 256-sample blocks at
// 44100 Hz, paced as a sound card paces them; the host switches to the large
// bank's program and runs blocks for kLoadSeconds (the bank is read
// meanwhile), then back to the small one and again.
//
// Range(0): 0 the host calls effSetProgram from the thread that runs the
// blocks, between two blocks (hosts that send program changes in time with
// the audio); 1 from a thread of its own (a host's UI thread).
//
// Reported, in wall-clock milliseconds: set_program_ms (the manual time: how
// long effSetProgram held the calling thread, to the large bank),
// set_program_max_ms, block_max_ms (the longest block while the bank was
// read), usual_ms (the median block) and idle_max_ms (the longest effEditIdle
// call, made every 10 blocks); peak_after: the chord sounds after the change
// (over the cycles, the smallest of the largest peak of a cycle's last 64
// blocks). heard_ms and heard_max_ms: the audio time from the change to the
// large bank to the block in which the voices take it (the block whose tail
// is silent after a block that sounded: a new bank ends the old one's notes;
// the chord is struck again in the next block), the median and the largest;
// slow_blocks: the blocks that took longer than their audio time (a block
// that waited for the bank).
//
// Build: cmake -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON -DWB_TESTS=OFF, then
// run build/.../bench/wb_bench_soundfont_program (Debian's
// timgm6mb-soundfont and fluid-soundfont-gm installed). Run it twice: the
// first run may read the large bank from the disk, later ones from the page
// cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kCycles = 3;
constexpr double kLoadSeconds = 4.0;
constexpr int kSmallProgram = 0;
constexpr int kLargeProgram = 1;

[[noreturn]] void Fail(const std::string& text) { wbbench::Fail("wb_bench_soundfont_program", text); }

class Player {
public:
    Player() {
        std::string error;
        if (!host_.Load(SOUNDFONT_PROGRAM_BENCH_PLUGIN, kRate, kBlock, error))
            Fail(error);
        effect_ = host_.Effect();
        if (effect_->numPrograms != 2)
            Fail("the bench plug-in has no two programs");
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

    // A chord on channel 1, struck again (a new bank stops the old one's notes).
    void Strike() {
        static constexpr std::array<uint8_t, 3> kNotes[] = {
            {0x90, 48, 90}, {0x90, 55, 90}, {0x90, 60, 90}, {0x90, 64, 90}};
        wbbench::SendMidi(effect_, kNotes);
    }
    // One block's wall-clock time; its peak goes to Peak().
    double Block() {
        const auto start = std::chrono::steady_clock::now();
        effect_->processReplacing(effect_, in_.data(), out_.data(), kBlock);
        const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
        peak_ = 0.0f;
        for (const auto& channel : outputs_)
            for (float x : channel)
                peak_ = std::max(peak_, std::abs(x));
        return ms;
    }
    float Peak() const { return peak_; }
    // The last block's last 32 samples are 0 on every output.
    bool TailIsSilent() const {
        for (const auto& channel : outputs_)
            for (size_t i = channel.size() - 32; i < channel.size(); ++i)
                if (channel[i] != 0.0f)
                    return false;
        return true;
    }
    // How long effSetProgram held the calling thread.
    double SetProgram(int program, bool ownThread) {
        double ms = 0.0;
        auto call = [&] {
            const auto start = std::chrono::steady_clock::now();
            Dispatch(effSetProgram, 0, program);
            ms = Milliseconds(std::chrono::steady_clock::now() - start);
        };
        if (ownThread)
            std::thread(call).join();
        else
            call();
        return ms;
    }
    // The host's UI thread idles its plug-ins now and then; how long it was
    // held.
    double Idle() {
        const auto start = std::chrono::steady_clock::now();
        Dispatch(effEditIdle);
        return Milliseconds(std::chrono::steady_clock::now() - start);
    }

private:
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

void BM_SoundFontProgramChange(benchmark::State& state) {
    const bool ownThread = state.range(0) == 1;
    Player player;
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kBlock / kRate));
    const int loadBlocks = static_cast<int>(kLoadSeconds * kRate / kBlock);
    std::vector<double> usual;
    std::vector<double> setProgram;
    double blockMax = 0.0;
    double idleMax = 0.0;
    float quietest = 1.0f;
    std::vector<double> heard;
    int slowBlocks = 0;
    const double blockMs = 1000.0 * kBlock / kRate;
    // Paced blocks, the chord struck every 64; the largest peak of the last
    // 64 blocks. With `watch`, the first block in which the voices let go
    // of their bank is timed from the start.
    auto run = [&](int count, bool watch = false) {
        auto next = std::chrono::steady_clock::now();
        float last = 0.0f;
        float before = 0.0f;
        bool taken = !watch;
        for (int i = 0; i < count; ++i) {
            if (i % 64 == 0)
                player.Strike();
            const double ms = player.Block();
            usual.push_back(ms);
            blockMax = std::max(blockMax, ms);
            slowBlocks += ms > blockMs ? 1 : 0;
            if (!taken && before > 0.001f && player.TailIsSilent()) {
                taken = true;
                heard.push_back(i * blockMs);
                player.Strike();
            }
            before = player.Peak();
            if (i >= count - 64)
                last = std::max(last, player.Peak());
            if (i % 10 == 0)
                idleMax = std::max(idleMax, player.Idle());
            next += period;
            std::this_thread::sleep_until(next);
        }
        return last;
    };
    run(64);
    for (auto _ : state) {
        const double ms = player.SetProgram(kLargeProgram, ownThread);
        setProgram.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        quietest = std::min(quietest, run(loadBlocks, true));
        player.SetProgram(kSmallProgram, ownThread);
        quietest = std::min(quietest, run(loadBlocks / 4));
    }
    state.SetLabel(ownThread ? "effSetProgram from a host thread of its own"
                             : "effSetProgram from the thread that runs the blocks, between blocks");
    state.counters["set_program_ms"] = Median(setProgram);
    state.counters["set_program_max_ms"] = *std::max_element(setProgram.begin(), setProgram.end());
    state.counters["block_max_ms"] = blockMax;
    state.counters["usual_ms"] = Median(usual);
    // The idle calls: the panel takes the bank there, and lets the old one go.
    state.counters["idle_max_ms"] = idleMax;
    state.counters["peak_after"] = quietest;
    state.counters["heard_ms"] = heard.empty() ? -1.0 : Median(heard);
    state.counters["heard_max_ms"] = heard.empty() ? -1.0 : *std::max_element(heard.begin(), heard.end());
    state.counters["heard_count"] = static_cast<double>(heard.size());
    state.counters["slow_blocks"] = slowBlocks;
}
BENCHMARK(BM_SoundFontProgramChange)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(kCycles)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
