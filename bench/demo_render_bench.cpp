// Render benchmark of the demo synth through the VST 2 binary interface.
//
// Workload "poly-N": the demo voice (saw -> Moog Filter whose cutoff follows
// an ADSR of 10 ms, 300 ms, 0.3, 200 ms with resonance at half -> VCA on an
// ADSR of 10 ms, 200 ms, 0.6, 200 ms; 9.84 ms is the envelope's quickest
// attack), the chord 48 55 60 64 67 71 74 79 held 0.8 s and struck again every
// second for 60 s at 44100 Hz; every further group of 8 voices plays a copy
// 0.2 % higher than the group before. The note source gives a key one voice,
// so the copies play on keys of their own (32 and up), which a MIDI Tuning
// Standard single-note change sent first tunes to the chord's pitches. N = 0
// plays nothing and is the cost of the engine itself.
//
// Every case runs with the engine's lane batching off, at four lanes (SSE2),
// at eight (AVX2) and at sixteen (AVX-512; each the widest the CPU has where
// it lacks it), chosen through
// the WB_LANES setting that each instance reads when it is made
// (engine/lanes.h).
//
// Each run loads the packed plug-in (wbdemo --bench, wbpack), resumes it and
// calls processReplacing directly; only the process loop is timed, in CPU
// time of the thread, which is pinned to one core (WB_BENCH_CPU, else the
// last core allowed); WB_BENCH_PLUGINS names a folder of other packed
// plug-ins (poly8.so, poly64.so) to render instead of the build's. 5 runs; the median is the figure. Reported per run:
// ns_per_voice_sample (the time above the N = 0 median of the same block
// size, per voice and per sample) and voices_realtime (voices one core could
// play in real time at that cost).
//
// Build: cmake -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON -DWB_TESTS=OFF, then
// run build/.../bench/wb_bench_demo_render.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/vst_host.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kSeconds = 60.0;
constexpr int kChord[] = {48, 55, 60, 64, 67, 71, 74, 79};
constexpr int kRuns = 5;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The packed plug-ins: the build's, or polyN.so in WB_BENCH_PLUGINS (a copy
// kept from another build, to compare two builds with one benchmark binary).
std::string PluginFor(int voices) {
    if (const char* dir = std::getenv("WB_BENCH_PLUGINS"))
        return std::string(dir) + (voices > 8 ? "/poly64.so" : "/poly8.so");
    return voices > 8 ? DEMO_BENCH_POLY64 : DEMO_BENCH_POLY8;
}

constexpr int kFirstKey = 32;

struct TimedEvent {
    int64_t frame;
    uint8_t bytes[3];
};

// The tuning of the keys that play: key kFirstKey + 8 g + i sounds chord note i
// of group g, 0.2 % higher per group. Real-time single-note tuning change.
std::vector<uint8_t> TuningMessage(int voices) {
    std::vector<uint8_t> m{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, static_cast<uint8_t>(voices)};
    for (int n = 0; n < voices; ++n) {
        const double semitones = kChord[n % 8] + 12.0 * std::log2(std::pow(1.002, n / 8));
        const int whole = static_cast<int>(std::floor(semitones));
        const int fraction = std::min(16383, static_cast<int>(std::lround((semitones - whole) * 16384.0)));
        m.push_back(static_cast<uint8_t>(kFirstKey + n));
        m.push_back(static_cast<uint8_t>(whole));
        m.push_back(static_cast<uint8_t>(fraction >> 7));
        m.push_back(static_cast<uint8_t>(fraction & 0x7F));
    }
    m.push_back(0xF7);
    return m;
}

// The notes of poly-N, in frame order.
std::vector<TimedEvent> Score(int voices) {
    std::vector<TimedEvent> events;
    for (int second = 0; second < static_cast<int>(kSeconds); ++second) {
        const auto on = static_cast<int64_t>(second * kRate) + 64;
        const auto off = on + static_cast<int64_t>(0.8 * kRate);
        for (int n = 0; n < voices; ++n) {
            const auto key = static_cast<uint8_t>(kFirstKey + n);
            events.push_back({on, {0x90, key, 100}});
            events.push_back({off, {0x80, key, 0}});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return events;
}

// One run: the CPU seconds of the process loop.
double RenderOnce(int voices, int block, const char* lanes) {
    setenv("WB_LANES", lanes, 1);
    VstHost host;
    std::string error;
    if (!host.Load(PluginFor(voices), kRate, block, error)) {
        std::fprintf(stderr, "wb_bench_demo_render: %s\n", error.c_str());
        std::exit(1);
    }
    AEffect* effect = host.Effect();
    const std::vector<TimedEvent> score = Score(voices);
    std::vector<VstMidiEvent> records(score.size());
    for (size_t i = 0; i < score.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].type = kVstMidiType;
        records[i].byteSize = sizeof records[i];
        std::memcpy(records[i].midiData, score[i].bytes, 3);
    }
    std::vector<uint8_t> listBytes(VstEventsSize(score.size() + 1));
    auto* list = reinterpret_cast<VstEvents*>(listBytes.data());
    std::vector<uint8_t> tuning = TuningMessage(voices);
    VstMidiSysexEvent tuningEvent{};
    tuningEvent.type = kVstSysExType;
    tuningEvent.byteSize = sizeof tuningEvent;
    tuningEvent.dumpBytes = static_cast<int32_t>(tuning.size());
    tuningEvent.sysexDump = reinterpret_cast<char*>(tuning.data());
    std::vector<std::vector<float>> outputs(static_cast<size_t>(effect->numOutputs),
                                            std::vector<float>(static_cast<size_t>(block)));
    std::vector<float*> out;
    for (auto& channel : outputs)
        out.push_back(channel.data());
    std::vector<float*> in(static_cast<size_t>(std::max(effect->numInputs, 1)), nullptr);

    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, effStartProcess, 0, 0, nullptr, 0.0f);
    const auto frames = static_cast<int64_t>(kSeconds * kRate);
    size_t next = 0;
    const double start = ThreadCpuSeconds();
    for (int64_t at = 0; at < frames; at += block) {
        const int n = static_cast<int>(std::min<int64_t>(block, frames - at));
        list->numEvents = 0;
        if (at == 0 && voices > 0)
            (&list->events[0])[list->numEvents++] = reinterpret_cast<VstEvent*>(&tuningEvent);
        for (; next < score.size() && score[next].frame < at + n; ++next) {
            records[next].deltaFrames = static_cast<int32_t>(score[next].frame - at);
            (&list->events[0])[list->numEvents++] = reinterpret_cast<VstEvent*>(&records[next]);
        }
        if (list->numEvents > 0)
            effect->dispatcher(effect, effProcessEvents, 0, 0, list, 0.0f);
        effect->processReplacing(effect, in.data(), out.data(), n);
    }
    const double cpu = ThreadCpuSeconds() - start;
    benchmark::DoNotOptimize(outputs[0].data());
    effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    return cpu;
}

// The runs of N = 0 by block size; their median is subtracted.
std::map<int, std::vector<double>>& Baselines() {
    static std::map<int, std::vector<double>> runs;
    return runs;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void PolyN(benchmark::State& state, int voices, int block, const char* lanes) {
    double cpu = 0.0;
    for (auto _ : state) {
        cpu = RenderOnce(voices, block, lanes);
        state.SetIterationTime(cpu);
    }
    const double samples = kSeconds * kRate;
    state.counters["audio_per_cpu"] = kSeconds / cpu;
    if (voices == 0) {
        Baselines()[block].push_back(cpu);
        return;
    }
    const auto baseline = Baselines().find(block);
    if (baseline == Baselines().end() || baseline->second.empty()) {
        state.SkipWithError("run poly-0 of this block size first");
        return;
    }
    const double perVoiceSample = (cpu - Median(baseline->second)) / (voices * samples);
    state.counters["ns_per_voice_sample"] = perVoiceSample * 1e9;
    state.counters["voices_realtime"] = perVoiceSample > 0.0 ? 1.0 / (perVoiceSample * kRate) : 0.0;
}

void Register() {
    for (int block : {64, 32, 256}) {
        for (int voices : {0, 1, 8, 64}) {
            for (const char* lanes : {"off", "sse2", "avx2", "avx512"}) {
                // The silent patch runs no voice: its cost has no lanes.
                if (voices == 0 && std::strcmp(lanes, "off") != 0)
                    continue;
                std::string name = "poly-" + std::to_string(voices) + "/block:" + std::to_string(block);
                if (voices > 0)
                    name += std::string("/lanes:") + lanes;
                benchmark::RegisterBenchmark(name.c_str(), PolyN, voices, block, lanes)
                    ->Iterations(1)
                    ->Repetitions(kRuns)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// Pins the process to one core: WB_BENCH_CPU, else the last one allowed.
void PinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int cpu = -1;
    if (const char* chosen = std::getenv("WB_BENCH_CPU"))
        cpu = std::atoi(chosen);
    else
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &allowed))
                cpu = i;
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0)
        std::fprintf(stderr, "pinned to cpu %d\n", cpu);
}

} // namespace

int main(int argc, char** argv) {
    PinToOneCore();
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
