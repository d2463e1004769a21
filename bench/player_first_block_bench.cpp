// The cost of the first block after resume for a Wave Player whose project
// names a large file, against one that names a small file.
//
// Workload: the file-player project (wbdemo --wave-player) packed twice,
// naming a 300 MB and a 350 KB 16-bit stereo WAV file, which the bench
// writes beside the plug-ins when they are missing. Each iteration loads the
// plug-in as a host does, resumes it (the player reads its file there, before
// any block), and runs 256-sample blocks at 44100 Hz: the first one, and
// kBlocksAfter more, which the player plays from its file.
//
// Reported, in wall-clock milliseconds of processReplacing: first_ms (the
// manual time: the first block after resume), usual_ms (the median of the
// blocks after it) and resume_ms (the resume call, where the file is read).
// Run it on a quiet machine and again with the machine loaded (a few busy
// loops on every core), as the figures quoted in the change notes were:
//   for i in $(seq 8); do (while :; do :; done) & done
//
// Build: cmake -DCMAKE_BUILD_TYPE=Release -DWB_BENCH=ON -DWB_TESTS=OFF, then
// run build/.../bench/wb_bench_player_first_block (about 600 MB of disk in
// the build folder for the two files and the page cache to hold them).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/vst_host.h"

namespace {

using wbbench::Milliseconds;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kBlocksAfter = 32;

struct Plugin {
    const char* path;
    const char* wav;
    uint64_t dataBytes;
};
constexpr Plugin kSmall{PLAYER_BENCH_SMALL, PLAYER_BENCH_SMALL_WAV, 350ull * 1024};
constexpr Plugin kLarge{PLAYER_BENCH_LARGE, PLAYER_BENCH_LARGE_WAV, 300ull * 1024 * 1024};

[[noreturn]] void Fail(const std::string& text) { wbbench::Fail("wb_bench_player_first_block", text); }

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 16-bit stereo file at 44100 Hz with `dataBytes` of a slow saw wave.
void WriteWav(const Plugin& plugin) {
    struct stat info {};
    const uint64_t fileBytes = plugin.dataBytes + 44;
    if (::stat(plugin.wav, &info) == 0 && static_cast<uint64_t>(info.st_size) == fileBytes)
        return;
    std::FILE* f = std::fopen(plugin.wav, "wb");
    if (f == nullptr)
        Fail(std::string("cannot write ") + plugin.wav);
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    PutLe(header, static_cast<uint32_t>(fileBytes - 8), 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(header, 16, 4);
    PutLe(header, 1, 2);     // PCM
    PutLe(header, 2, 2);     // stereo
    PutLe(header, 44100, 4); // rate
    PutLe(header, 44100 * 4, 4);
    PutLe(header, 4, 2);
    PutLe(header, 16, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    PutLe(header, static_cast<uint32_t>(plugin.dataBytes), 4);
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<uint8_t> piece(1 << 20);
    for (size_t i = 0; i < piece.size(); i += 2) {
        const auto v = static_cast<uint16_t>((i / 2 % 4410) * 7);
        piece[i] = static_cast<uint8_t>(v);
        piece[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    for (uint64_t left = plugin.dataBytes; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        std::fwrite(piece.data(), 1, n, f);
        left -= n;
    }
    if (std::fclose(f) != 0)
        Fail(std::string("cannot write ") + plugin.wav);
}

// Range(0): 0 the small file, 1 the large one.
void BM_PlayerFirstBlock(benchmark::State& state) {
    const Plugin& plugin = state.range(0) == 1 ? kLarge : kSmall;
    WriteWav(plugin);
    std::vector<double> usual;
    std::vector<double> resume;
    float peak = 0.0f;
    for (auto _ : state) {
        VstHost host;
        std::string error;
        if (!host.Load(plugin.path, kRate, kBlock, error))
            Fail(error);
        AEffect* effect = host.Effect();
        std::vector<std::vector<float>> outputs(static_cast<size_t>(effect->numOutputs), std::vector<float>(kBlock));
        std::vector<float*> out;
        for (auto& channel : outputs)
            out.push_back(channel.data());
        const auto resumeStart = std::chrono::steady_clock::now();
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->dispatcher(effect, effStartProcess, 0, 0, nullptr, 0.0f);
        resume.push_back(Milliseconds(std::chrono::steady_clock::now() - resumeStart));
        for (int block = 0; block <= kBlocksAfter; ++block) {
            const auto start = std::chrono::steady_clock::now();
            effect->processReplacing(effect, nullptr, out.data(), kBlock);
            const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
            if (block == 0)
                state.SetIterationTime(ms / 1e3);
            else
                usual.push_back(ms);
        }
        for (const auto& channel : outputs)
            for (float x : channel)
                peak = std::max(peak, std::abs(x));
        effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    if (peak == 0.0f)
        Fail(std::string("the player played nothing of ") + plugin.wav);
    std::sort(usual.begin(), usual.end());
    std::sort(resume.begin(), resume.end());
    state.counters["usual_ms"] = usual[usual.size() / 2];
    state.counters["resume_ms"] = resume[resume.size() / 2];
    state.SetLabel(state.range(0) == 1 ? "300 MB" : "350 KB");
}

BENCHMARK(BM_PlayerFirstBlock)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

BENCHMARK_MAIN();
