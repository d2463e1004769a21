// Time per sample of the sound modules' process functions: the oscillator for
// each waveform, each filter and the ADSR. Each module is set up and opened on
// the module bench, then its current process function is called on one
// sub-block of 96 samples per iteration, with the input buffers written in
// place. Items per second in the report are samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

#include "modules/sound/ug_envelope.h"
#include "modules/sound/ug_filter_1pole.h"
#include "modules/sound/ug_filter_allpass.h"
#include "modules/sound/ug_filter_biquad.h"
#include "modules/sound/ug_filter_eq_parametric.h"
#include "modules/sound/ug_filter_sv.h"
#include "modules/sound/ug_oscillator2.h"
#include "testing/module_bench.h"

namespace {

constexpr int kBlock = 96;

// Calls the module's current process function on one sub-block per iteration.
void RunKernel(benchmark::State& state, ModuleBench& bench, const std::function<void(int64_t)>& beforeBlock = nullptr) {
    ug_base& m = bench.Module();
    int64_t block = 0;
    for (auto _ : state) {
        if (beforeBlock)
            beforeBlock(block);
        (m.*(m.GetProcessFunction()))(0, kBlock);
        ++block;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

float* InputBuffer(ModuleBench& bench, int pin) { return bench.Module().GetPlug(pin)->GetSamplePtr(); }

void FillNoise(float* buffer) {
    uint32_t s = 12345;
    for (int i = 0; i < kBlock; ++i) {
        s = s * 1664525u + 1013904223u;
        buffer[i] = float(s >> 8) / float(1 << 24) - 0.5f;
    }
}

void BM_Oscillator(benchmark::State& state) {
    ModuleBench bench({44100.0f, kBlock});
    bench.Create<ug_oscillator2>();
    bench.SetValue(ug_oscillator2::PN_WAVEFORM, 0, int32_t(state.range(0)));
    bench.SetAudio(ug_oscillator2::PN_PITCH, 0, 0.5f);
    bench.Run(1000, kBlock); // past the table fades
    RunKernel(state, bench);
}
BENCHMARK(BM_Oscillator)
    ->ArgName("waveform")
    ->DenseRange(0, 6)
    ->Name("Oscillator/0Sine_1Saw_2Ramp_3Triangle_4Pulse_5White_6Pink");

void BM_OscillatorPitchModulated(benchmark::State& state) {
    ModuleBench bench({44100.0f, kBlock});
    bench.Create<ug_oscillator2>();
    bench.SetValue(ug_oscillator2::PN_WAVEFORM, 0, int32_t(ug_oscillator2::WS_SAW));
    bench.SetAudioStream(ug_oscillator2::PN_PITCH, 0, [](uint32_t t) { return 0.5f + 0.01f * std::sin(0.001f * t); });
    bench.Run(1000, kBlock);
    RunKernel(state, bench);
}
BENCHMARK(BM_OscillatorPitchModulated);

// A filter with a streaming signal (noise), static pitch and resonance.
template <typename F>
void FilterKernel(benchmark::State& state, int signalPin, const std::function<void(ModuleBench&)>& setup = nullptr) {
    ModuleBench bench({44100.0f, kBlock});
    bench.Create<F>();
    if (setup)
        setup(bench);
    bench.SetAudioStream(signalPin, 0, [](uint32_t t) { return 0.3f * std::sin(0.05f * t); });
    bench.Run(1000, kBlock);
    FillNoise(InputBuffer(bench, signalPin));
    RunKernel(state, bench);
}

void BM_OnePoleLowPass(benchmark::State& s) { FilterKernel<ug_filter_1pole>(s, ug_filter_1pole::PN_SIGNAL); }
void BM_OnePoleHighPass(benchmark::State& s) { FilterKernel<ug_filter_1pole_hp>(s, ug_filter_1pole::PN_SIGNAL); }
void BM_AllPass(benchmark::State& s) { FilterKernel<ug_filter_allpass>(s, ug_filter_allpass::PN_SIGNAL); }
void BM_MoogFilter(benchmark::State& s) { FilterKernel<ug_filter_biquad>(s, ug_filter_biquad::PN_SIGNAL); }
void BM_ParametricEq(benchmark::State& s) {
    FilterKernel<ug_filter_eq_parametric>(s, ug_filter_eq_parametric::PN_SIGNAL, [](ModuleBench& b) {
        b.SetAudio(ug_filter_eq_parametric::PN_BOOST_CUT, 0, 0.1f);
    });
}
void BM_SvFilter(benchmark::State& s) { FilterKernel<ug_filter_sv>(s, ug_filter_sv::PN_SIGNAL); }
void BM_MoogFilterPitchModulated(benchmark::State& s) {
    FilterKernel<ug_filter_biquad>(s, ug_filter_biquad::PN_SIGNAL, [](ModuleBench& b) {
        b.SetAudioStream(ug_filter_biquad::PN_PITCH, 0, [](uint32_t t) { return 0.5f + 0.1f * std::sin(0.001f * t); });
    });
}
void BM_SvFilterPitchModulated(benchmark::State& s) {
    FilterKernel<ug_filter_sv>(s, ug_filter_sv::PN_SIGNAL, [](ModuleBench& b) {
        b.SetAudioStream(ug_filter_sv::PN_PITCH, 0, [](uint32_t t) { return 0.5f + 0.1f * std::sin(0.001f * t); });
    });
}
BENCHMARK(BM_OnePoleLowPass);
BENCHMARK(BM_OnePoleHighPass);
BENCHMARK(BM_AllPass);
BENCHMARK(BM_MoogFilter);
BENCHMARK(BM_ParametricEq);
BENCHMARK(BM_SvFilter);
BENCHMARK(BM_MoogFilterPitchModulated);
BENCHMARK(BM_SvFilterPitchModulated);

// ADSR with a streaming gate, high for 50 sub-blocks and low for 50: attack,
// decay, sustain and release all take their share.
void BM_Adsr(benchmark::State& state) {
    ModuleBench bench({44100.0f, kBlock});
    bench.Create<ug_adsr>();
    bench.SetAudioStream(ug_adsr::PN_GATE, 0, [](uint32_t) { return 0.0f; });
    bench.Run(1000, kBlock);
    float* gate = InputBuffer(bench, ug_adsr::PN_GATE);
    RunKernel(state, bench, [gate](int64_t block) {
        const float g = (block % 100) < 50 ? 1.0f : 0.0f;
        std::fill(gate, gate + kBlock, g);
    });
}
BENCHMARK(BM_Adsr);

// ADSR ramping with static inputs: the plain linear segment.
void BM_AdsrLinearSegment(benchmark::State& state) {
    ModuleBench bench({44100.0f, kBlock});
    bench.Create<ug_adsr>();
    bench.SetAudio(ug_adsr::PN_ATTACK, 0, 1.0f); // 10 s to the top
    bench.Run(1000, kBlock);
    RunKernel(state, bench);
}
BENCHMARK(BM_AdsrLinearSegment)->Iterations(4000); // 384000 samples: within the 10 s ramp

} // namespace

BENCHMARK_MAIN();
