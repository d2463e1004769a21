// Time per sample of the "Soundfont Oscillator" playing a held looped note:
// its current process function is called on one sub-block of 96 samples per
// iteration. A semitone above the root, so that every read interpolates; the
// loop of 1,000 words wraps about every 944 samples. Items per second in the
// report are samples per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "modules/players/ug_osc_sf.h"
#include "testing/module_bench.h"
#include "testing/sf2_fixture.h"

namespace {

constexpr int kBlock = 96;

void BM_SoundfontHeldLoop(benchmark::State& state) {
    SoundFontData* bank = sf2test::LoadBank(sf2test::LoopSeamBank().Build());
    SoundFontPanelState panel;
    bank->AddRef();
    panel.HandOverAtStart(bank);
    {
        ModuleBench bench({44100.0f, kBlock});
        auto& osc = bench.Create<ug_osc_sf>();
        osc.SetPanel(&panel);
        bench.SetValue(ug_osc_sf::PN_PATCH, 0, int32_t(state.range(0)));
        bench.SetAudio(ug_osc_sf::PN_PITCH, 0, 0.5f + (61 - 69) / 120.0f);
        bench.SetAudio(ug_osc_sf::PN_GATE, 1, 0.5f);
        bench.Run(2000, kBlock);
        for (auto _ : state) {
            (osc.*(osc.GetProcessFunction()))(0, kBlock);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kBlock);
    }
    bank->Release();
}
BENCHMARK(BM_SoundfontHeldLoop)->ArgName("program")->Arg(0)->Arg(2)->Name("SoundfontHeldLoop/0Mono_2Stereo");

} // namespace

BENCHMARK_MAIN();
