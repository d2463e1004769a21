// Reading a large file into place: Debian's 148 MB FluidR3_GM bank as a
// SoundFont player loads it, and a 100 MB WAV file as a Wave Player reads its
// data, against copying the same file from the file cache into one small
// buffer used again and again (what `cat FILE > /dev/null` costs). Wall
// time; the second argument is a pause before each read, in milliseconds,
// long enough for the system to take back the pages the previous read freed
// (a load after a while, rather than one just after another). The last read's
// free is timed on its own ("free_ms"). Run by hand on a Release build:
//   build/release/bench/wb_bench_large_read
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "modules/players/criff_file.h"
#include "modules/players/file_loader.h"
#include "modules/players/sound_font_data.h"
#include "modules/players/ug_wave_in.h"
#include "platform/classlib/cfile.h"

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr std::size_t kWaveFrames = 25u << 20; // 16-bit stereo: 100 MB

// A 100 MB WAV in the temporary folder, written once per run: 16-bit
// stereo at 44100 Hz, a saw wave.
const std::string& WaveFile() {
    static const std::string path = [] {
        const std::string name = (std::filesystem::temp_directory_path() / "wb_large_read_bench.wav").string();
        const uint32_t dataBytes = kWaveFrames * 4;
        const uint32_t fields[] = {
            RiffFourCC("RIFF"), dataBytes + 36, RiffFourCC("WAVE"), RiffFourCC("fmt "), 16, 1 | 2u << 16, 44100,
            44100 * 4,          4 | 16u << 16,  RiffFourCC("data"), dataBytes};
        std::vector<uint8_t> bytes(sizeof fields + dataBytes);
        for (size_t i = 0; i < std::size(fields); ++i)
            for (size_t b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
        for (size_t i = sizeof fields; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i / 2 % 251);
        CFile file;
        if (!file.Open(CString::FromUtf8(name), CFile::modeCreate | CFile::modeWrite))
            return std::string();
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        return name;
    }();
    return path;
}

void Pause(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    state.ResumeTiming();
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void BM_FileCacheCopy(benchmark::State& state, const std::string& path) {
    std::vector<BYTE> piece(128u << 10);
    CFile file;
    if (!file.Open(CString::FromUtf8(path), CFile::modeRead)) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        Pause(state);
        file.Seek(0, CFile::begin);
        while (file.Read(piece.data(), static_cast<UINT>(piece.size())) == piece.size())
            benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.GetLength()));
}

void BM_SoundFontLoad(benchmark::State& state) {
    CFile file;
    if (!file.Open(CString::FromUtf8(kBank), CFile::modeRead)) {
        state.SkipWithError("no FluidR3_GM bank");
        return;
    }
    double freed = 0;
    for (auto _ : state) {
        Pause(state);
        file.Seek(0, CFile::begin);
        auto* bank = new SoundFontData;
        bank->AddRef();
        if (bank->Load(&file) != 0)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(bank->Samples());
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        bank->Release();
        freed = Milliseconds(start);
        state.ResumeTiming();
    }
    state.counters["free_ms"] = freed;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.GetLength()));
}

void BM_WaveRead(benchmark::State& state) {
    CFile file;
    if (!file.Open(CString::FromUtf8(WaveFile()), CFile::modeRead)) {
        state.SkipWithError("no WAV file");
        return;
    }
    double freed = 0;
    for (auto _ : state) {
        Pause(state);
        file.Seek(0, CFile::begin);
        LoadJob job; // a read outside any loader: its data is freed where it is let go of
        auto data = ug_wave_in::ReadData(file, job, CString(u"wb_large_read_bench.wav")).As<ug_wave_in::WaveFileData>();
        if (!data->playable || data->data.size() != kWaveFrames * 4)
            state.SkipWithError("short");
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        data.reset();
        freed = Milliseconds(start);
        state.ResumeTiming();
    }
    state.counters["free_ms"] = freed;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.GetLength()));
}

// Back to back, and each after a pause of 3 s.
void Pauses(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(3000)->Iterations(8)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_FileCacheCopy, bank, std::string(kBank))->Apply(Pauses);
BENCHMARK(BM_SoundFontLoad)->Apply(Pauses);
BENCHMARK_CAPTURE(BM_FileCacheCopy, wave, WaveFile())->Apply(Pauses);
BENCHMARK(BM_WaveRead)->Apply(Pauses);

} // namespace

BENCHMARK_MAIN();
