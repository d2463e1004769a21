// What a SoundFont voice costs per sample: a chord held on the "Soundfont
// Player" through the VST 2 binary interface.
//
// Workload: the SoundFont player project (wbdemo --soundfont-player, 64
// voices) packed twice, naming Debian's TimGM6mb and FluidR3_GM banks. A
// program change on MIDI channel 1 chooses the preset (0 piano, 48 strings,
// 16 organ), then a chord of N keys is struck at the first sample and held
// for 20 s at 48 kHz in blocks of 64 samples: the N keys from 60 - N / 2 up,
// velocity 100 (bench/peers/fluidsynth/ plays the same notes through
// FluidSynth). Before the chord the same instance renders 20 s with no keys;
// that render's CPU time is subtracted.
//
// Reported: ns_per_note_sample (net CPU per key and output sample),
// ns_per_voice_sample (net CPU per sample that a voice sounded: each key's
// sounding length is measured apart, the key played alone until its output
// stays 0, since a voice whose envelope or one-shot sample ends stops
// early), sounding (the share of the chord's key-samples that sounded) and
// cpu_s, net_cpu_s. A stereo zone is one voice here, reading two samples.
// CPU time of the rendering thread; pin the process to one core (taskset).
//
// Build: cmake -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON -DWB_TESTS=OFF, then
// run build/.../bench/wb_bench_soundfont_voice (Debian's timgm6mb-soundfont
// and fluid-soundfont-gm installed); bench/peers/fluidsynth/run.sh runs it
// against FluidSynth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/vst_host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kSeconds = 20.0;
constexpr int kVelocity = 100;

struct Bank {
    const char* name;
    const char* plugin;
};
constexpr Bank kBanks[] = {{"TimGM6mb", SOUNDFONT_VOICE_BENCH_SMALL}, {"FluidR3_GM", SOUNDFONT_VOICE_BENCH_LARGE}};

int FirstKey(int notes) { return 60 - notes / 2; }

[[noreturn]] void Fail(const std::string& text) { wbbench::Fail("wb_bench_soundfont_voice", text); }

// One instance of a packed plug-in, resumed, on the preset.
class Player {
public:
    Player(const Bank& bank, int program) {
        std::string error;
        if (!host_.Load(bank.plugin, kRate, kBlock, error))
            Fail(error);
        effect_ = host_.Effect();
        outputs_.assign(static_cast<size_t>(effect_->numOutputs), std::vector<float>(kBlock));
        for (auto& channel : outputs_)
            out_.push_back(channel.data());
        in_.assign(static_cast<size_t>(std::max(effect_->numInputs, 1)), nullptr);
        effect_->dispatcher(effect_, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect_->dispatcher(effect_, effStartProcess, 0, 0, nullptr, 0.0f);
        const std::array<uint8_t, 3> change[] = {{0xC0, static_cast<uint8_t>(program), 0}};
        wbbench::SendMidi(effect_, change);
        Block();
    }
    ~Player() {
        effect_->dispatcher(effect_, effStopProcess, 0, 0, nullptr, 0.0f);
        effect_->dispatcher(effect_, effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    void Strike(int firstKey, int notes) {
        std::vector<std::array<uint8_t, 3>> on;
        for (int k = 0; k < notes; ++k)
            on.push_back({0x90, static_cast<uint8_t>(firstKey + k), kVelocity});
        wbbench::SendMidi(effect_, on);
    }
    // One block; whether any output sample was not 0.
    bool Block() {
        effect_->processReplacing(effect_, in_.data(), out_.data(), kBlock);
        bool sound = false;
        for (const auto& channel : outputs_)
            sound = sound || std::any_of(channel.begin(), channel.end(), [](float x) { return x != 0.0f; });
        return sound;
    }
    // The CPU seconds of `blocks` blocks.
    double Render(int64_t blocks) {
        const double start = wbbench::ThreadCpuSeconds();
        for (int64_t b = 0; b < blocks; ++b)
            effect_->processReplacing(effect_, in_.data(), out_.data(), kBlock);
        const double cpu = wbbench::ThreadCpuSeconds() - start;
        benchmark::DoNotOptimize(outputs_[0].data());
        return cpu;
    }

private:
    VstHost host_;
    AEffect* effect_ = nullptr;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> out_;
    std::vector<float*> in_;
};

constexpr auto kBlocks = static_cast<int64_t>(kSeconds * kRate / kBlock);

// The blocks a key sounds for, played alone (a voice that stopped writes 0
// from then on; 0.5 s of 0 ends the look), at most the chord's length.
int64_t SoundingBlocks(const Bank& bank, int program, int key) {
    static std::map<std::string, int64_t> known;
    const std::string name = std::string(bank.name) + "/" + std::to_string(program) + "/" + std::to_string(key);
    if (const auto it = known.find(name); it != known.end())
        return it->second;
    Player player(bank, program);
    player.Strike(key, 1);
    const auto quiet = static_cast<int64_t>(0.5 * kRate / kBlock);
    int64_t last = -1;
    for (int64_t b = 0; b < kBlocks && b - last <= quiet; ++b) {
        if (player.Block())
            last = b;
    }
    return known[name] = last + 1;
}

void SoundFontChord(benchmark::State& state, const Bank& bank, int program, int notes) {
    double cpu = 0.0;
    double idle = 0.0;
    for (auto _ : state) {
        Player player(bank, program);
        idle = player.Render(kBlocks);
        player.Strike(FirstKey(notes), notes);
        cpu = player.Render(kBlocks);
        state.SetIterationTime(cpu);
    }
    int64_t soundingBlocks = 0;
    for (int k = 0; k < notes; ++k)
        soundingBlocks += SoundingBlocks(bank, program, FirstKey(notes) + k);
    const double net = cpu - idle;
    const double samples = kSeconds * kRate;
    state.counters["cpu_s"] = cpu;
    state.counters["net_cpu_s"] = net;
    state.counters["ns_per_note_sample"] = net * 1e9 / (notes * samples);
    state.counters["sounding"] = static_cast<double>(soundingBlocks) / static_cast<double>(notes * kBlocks);
    if (soundingBlocks > 0)
        state.counters["ns_per_voice_sample"] = net * 1e9 / static_cast<double>(soundingBlocks * kBlock);
}

void Register() {
    struct Preset {
        int program;
        std::vector<int> chords;
    };
    const Preset presets[] = {{0, {8, 32, 64}}, {48, {8, 32, 64}}, {16, {32}}};
    for (int b = 0; b < 2; ++b) {
        for (const Preset& preset : presets) {
            for (int notes : preset.chords) {
                const std::string name = std::string("SoundFontChord/") + kBanks[b].name +
                                         "/program:" + std::to_string(preset.program) +
                                         "/notes:" + std::to_string(notes);
                benchmark::RegisterBenchmark(name.c_str(), SoundFontChord, kBanks[b], preset.program, notes)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
