// Time per sample and lane of the batched forms of the modules that run in
// SIMD lanes without state from one sample to the next (the VCA for each of
// its kernels, the float adder of two streaming inputs), and of the adder's
// own process function: 8 or 16 modules, each on a bench of its own, called
// through the batched form the module chose, on one sub-block of 96 samples
// per iteration, at the engine widths 4 (SSE2), 8 (AVX2) and 16 (AVX-512;
// skipped where the CPU lacks it). Items per second are samples per second
// over all lanes. And a voice mix: the Voice Combiner over 8 and 64 voices,
// and the Moog Filter's batched ladder over 8 and 64 voices.
//
//   wb_bench_lanes [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/lanes.h"
#include "engine/ug_adder2.h"
#include "modules/sound/ug_filter_biquad.h"
#include "modules/utility/ug_vca.h"
#include "modules/utility/ug_voice_combiner.h"
#include "testing/module_bench.h"

namespace {

constexpr int kBlock = 96;

enum class Workload { VcaTable, VcaLinear, VcaFixed, Adder };

// One module of the workload on a bench of its own, after a few sub-blocks.
std::unique_ptr<ModuleBench> Lane(Workload w, int lane) {
    auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{44100.0f, kBlock});
    const float slope = 0.01f + 0.001f * static_cast<float>(lane);
    auto ramp = [slope](uint32_t t) { return std::sin(slope * static_cast<float>(t)); };
    if (w == Workload::Adder) {
        bench->Install(new WithSparePlugs<ug_adder2, 0>(1));
        bench->SetAudioStream(1, 0, ramp);
        bench->SetAudioStream(2, 0, ramp);
    } else {
        bench->Create<ug_vca>();
        bench->SetValue(ug_vca::PN_RESPONSE_CURVE, 0,
                        int32_t(w == Workload::VcaLinear ? ug_vca::kLinear : ug_vca::kExponential));
        bench->SetAudioStream(ug_vca::PN_SIGNAL, 0, ramp);
        if (w == Workload::VcaFixed)
            bench->SetAudio(ug_vca::PN_VOLUME, 0, 0.7f);
        else
            bench->SetAudioStream(ug_vca::PN_VOLUME, 0, [slope](uint32_t t) {
                return 0.5f + 0.45f * std::sin(3.0f * slope * static_cast<float>(t)); // within the table
            });
    }
    bench->Run(4 * kBlock, kBlock);
    return bench;
}

// Calls the batched form the modules chose over all of them, a sub-block a
// time; items are samples over all lanes.
void RunBatched(benchmark::State& state, const std::vector<ug_base*>& lanes, int width) {
    const lane_func_ptr batched = lanes[0]->GetLaneFunction();
    if (batched == nullptr) {
        state.SkipWithError("no batched form");
        return;
    }
    const int laneCount = static_cast<int>(lanes.size());
    for (auto _ : state) {
        batched(lanes.data(), laneCount, width, 0, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock * laneCount);
}

void BM_Batched(benchmark::State& state) {
    const auto w = static_cast<Workload>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    const int laneCount = static_cast<int>(state.range(2));
    if (width > CpuLaneWidth()) {
        state.SkipWithError("the CPU lacks this width");
        return;
    }
    std::vector<std::unique_ptr<ModuleBench>> benches;
    std::vector<ug_base*> lanes;
    for (int l = 0; l < laneCount; ++l) {
        benches.push_back(Lane(w, l));
        lanes.push_back(&benches.back()->Module());
    }
    RunBatched(state, lanes, width);
}
BENCHMARK(BM_Batched)
    ->ArgNames({"w", "width", "lanes"})
    ->ArgsProduct({{0, 1, 2, 3}, {4, 8, 16}, {8, 16}})
    ->Name("Batched/w:0VcaTable_1VcaLinear_2VcaFixed_3Adder");

// The adder's own process function at the lane widths 4 and 8.
void BM_AdderProcess(benchmark::State& state) {
    ModuleBench bench({44100.0f, kBlock});
    bench.Master().SetLaneWidth(static_cast<int>(state.range(0)));
    bench.Install(new WithSparePlugs<ug_adder2, 0>(1));
    bench.SetAudioStream(1, 0, [](uint32_t t) { return std::sin(0.01f * static_cast<float>(t)); });
    bench.SetAudioStream(2, 0, [](uint32_t t) { return std::sin(0.02f * static_cast<float>(t)); });
    bench.Run(4 * kBlock, kBlock);
    ug_base& m = bench.Module();
    for (auto _ : state) {
        (m.*(m.GetProcessFunction()))(0, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_AdderProcess)->ArgName("width")->Arg(4)->Arg(8);

// A voice mix: the Voice Combiner's process function over 8 or 64 streaming
// voices at the lane widths 4 and 8. Items per second are voice-samples.
void BM_VoiceMix(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    ModuleBench bench({44100.0f, kBlock});
    bench.Master().SetLaneWidth(static_cast<int>(state.range(1)));
    bench.Install(new WithSparePlugs<ug_voice_combiner, 0>(voices - 1));
    for (int v = 0; v < voices; ++v) {
        const float slope = 0.01f + 0.001f * static_cast<float>(v);
        bench.SetAudioStream(1 + v, 0, [slope](uint32_t t) { return std::sin(slope * static_cast<float>(t)); });
    }
    bench.Run(4 * kBlock, kBlock);
    ug_base& m = bench.Module();
    for (auto _ : state) {
        (m.*(m.GetProcessFunction()))(0, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock * voices);
}
BENCHMARK(BM_VoiceMix)->ArgNames({"voices", "width"})->ArgsProduct({{8, 64}, {4, 8}});

// The Moog Filter's batched form over 8 or 64 voices at eight lanes, as the
// demo voice runs it: a sawtooth through the ladder at half resonance, its
// cutoff either held or falling slowly as an envelope's decay moves it (a
// few table steps per sub-block), each voice a little apart. Items per
// second are voice-samples.
void BM_MoogLanes(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    if (CpuLaneWidth() < 8) {
        state.SkipWithError("the CPU lacks AVX2");
        return;
    }
    std::vector<std::unique_ptr<ModuleBench>> benches;
    std::vector<ug_base*> lanes;
    for (int v = 0; v < voices; ++v) {
        auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{44100.0f, kBlock});
        bench->Create<ug_filter_biquad>();
        const float period = 100.0f + 3.0f * static_cast<float>(v);
        bench->SetAudioStream(ug_filter_biquad::PN_SIGNAL, 0, [period](uint32_t t) {
            return 2.0f * std::fmod(static_cast<float>(t), period) / period - 1.0f;
        });
        bench->SetAudio(ug_filter_biquad::PN_RESONANCE, 0, 0.5f);
        const float start = 0.8f - 0.002f * static_cast<float>(v);
        if (moving)
            bench->SetAudioStream(ug_filter_biquad::PN_PITCH, 0,
                                  [start](uint32_t t) { return start - 5e-5f * static_cast<float>(t); });
        else
            bench->SetAudio(ug_filter_biquad::PN_PITCH, 0, start);
        bench->Run(4 * kBlock, kBlock);
        benches.push_back(std::move(bench));
        lanes.push_back(&benches.back()->Module());
    }
    RunBatched(state, lanes, 8);
}
BENCHMARK(BM_MoogLanes)->ArgNames({"voices", "moving"})->ArgsProduct({{8, 64}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
