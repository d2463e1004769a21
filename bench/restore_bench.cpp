// The audio thread's cost of the block that takes a bank restore.
//
// Workload: the demo with 43 level sliders (wbdemo --level-sliders 43, 48
// host parameters, packed by wbpack), loaded through the binary interface at
// 44100 Hz in blocks of 512, no voice playing. Between two blocks the host
// restores a bank chunk (about 130 KB of value messages on the GUI-to-DSP
// queue: every parameter's value in all 128 programs); two banks take turns,
// so every restore changes every value. Timed, in CPU time of the thread:
// the one processing call after the restore ("restore_block"), against a
// processing call with nothing queued ("quiet_block"). The restore itself
// (the host's effSetChunk, on the GUI side) is not timed. Also timed: the
// processing call after a flood of 2,000 values of each parameter
// ("flood_block").
//
// Build: cmake -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON, then run
// build/.../bench/wb_bench_restore.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vst_host.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void LoadOrExit(VstHost& host) {
    std::string error;
    if (!host.Load(RESTORE_BENCH_PLUGIN, kRate, kBlock, error)) {
        std::fprintf(stderr, "wb_bench_restore: %s\n", error.c_str());
        std::exit(1);
    }
}

std::vector<uint8_t> Bank(AEffect* effect) {
    void* data = nullptr;
    const intptr_t size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 && bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

// Two banks that differ in every value of the current program.
std::vector<std::vector<uint8_t>> MakeBanks() {
    std::vector<std::vector<uint8_t>> banks;
    for (int variant = 0; variant < 2; ++variant) {
        VstHost host;
        LoadOrExit(host);
        AEffect* effect = host.Effect();
        for (int i = 0; i < effect->numParams; ++i)
            effect->setParameter(effect, i, static_cast<float>((i * 3 + variant * 17) % 61 + 1) / 64.0f);
        banks.push_back(Bank(effect));
    }
    return banks;
}

class Instance {
public:
    Instance() : outputs_(2, std::vector<float>(kBlock)), out_{outputs_[0].data(), outputs_[1].data()} {
        LoadOrExit(host_);
        effect_ = host_.Effect();
        effect_->dispatcher(effect_, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect_->dispatcher(effect_, effStartProcess, 0, 0, nullptr, 0.0f);
    }
    AEffect* Effect() const { return effect_; }
    // The CPU seconds of one processing call.
    double TimedBlock() {
        const double start = ThreadCpuSeconds();
        effect_->processReplacing(effect_, nullptr, out_, kBlock);
        return ThreadCpuSeconds() - start;
    }

private:
    VstHost host_;
    AEffect* effect_ = nullptr;
    std::vector<std::vector<float>> outputs_;
    float* out_[2];
};

void BM_RestoreBlock(benchmark::State& state) {
    static const std::vector<std::vector<uint8_t>> banks = MakeBanks();
    Instance instance;
    AEffect* effect = instance.Effect();
    for (int i = 0; i < 8; ++i)
        instance.TimedBlock();
    size_t turn = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bank = banks[turn++ % banks.size()];
        effect->dispatcher(effect, effSetChunk, 0, static_cast<intptr_t>(bank.size()), bank.data(), 0.0f);
        state.SetIterationTime(instance.TimedBlock());
    }
    state.counters["bank_bytes"] = static_cast<double>(banks[0].size());
}
BENCHMARK(BM_RestoreBlock)->Name("restore_block")->UseManualTime()->Unit(benchmark::kMicrosecond);

// A flood: 2,000 values of each parameter set one by one before the block
// (96,000 value messages, about 2 MB); the values' order alternates so that
// every flood ends on other values.
void BM_FloodBlock(benchmark::State& state) {
    Instance instance;
    AEffect* effect = instance.Effect();
    for (int i = 0; i < 8; ++i)
        instance.TimedBlock();
    int turn = 0;
    for (auto _ : state) {
        for (int round = 0; round < 2000; ++round)
            for (int i = 0; i < effect->numParams; ++i)
                effect->setParameter(effect, i, static_cast<float>((round * 5 + i * 3 + turn) % 61 + 1) / 64.0f);
        ++turn;
        state.SetIterationTime(instance.TimedBlock());
    }
}
BENCHMARK(BM_FloodBlock)->Name("flood_block")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_QuietBlock(benchmark::State& state) {
    Instance instance;
    for (int i = 0; i < 8; ++i)
        instance.TimedBlock();
    for (auto _ : state)
        state.SetIterationTime(instance.TimedBlock());
}
BENCHMARK(BM_QuietBlock)->Name("quiet_block")->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
