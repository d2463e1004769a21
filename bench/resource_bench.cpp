// Packing and loading a large embedded file: the scrambling of the packed
// project in both directions, and an embedded file's archive record written
// and read back, in MB/s ("bytes_per_second"). Run by hand on a Release build:
//   build/release/bench/wb_bench_resources
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/document_model.h"
#include "core/embedded_file.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/win/resources.h"
#include "testing/doc_fixtures.h"

namespace {

// The size of the SoundFont that Debian's fluid-soundfont-gm installs.
constexpr std::size_t kBankBytes = 141u << 20;

std::vector<std::uint8_t> Bank() {
    std::vector<std::uint8_t> bytes(kBankBytes);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

void BM_Scramble(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = Bank();
    for (auto _ : state) {
        ScrambleResource(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Scramble)->Unit(benchmark::kMillisecond);

void BM_Unscramble(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = Bank();
    for (auto _ : state) {
        UnscrambleResource(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Unscramble)->Unit(benchmark::kMillisecond);

// The record as the editor stores it, then read back as the loader reads a
// project's embedded files: into fresh memory each time, as a load does.
void BM_EmbeddedFileRoundTrip(benchmark::State& state) {
    RegisterDocumentModelClasses();
    EmbeddedFileFixture fixture(u"FluidR3_GM.sf2", Bank());
    for (auto _ : state) {
        std::vector<BYTE> archive = WriteFixtureArchive([&](CArchive& ar) { ar << &fixture; });
        CMemFile file(archive.data(), static_cast<UINT>(archive.size()));
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<CObject> read(ar.ReadOwnedObject(RUNTIME_CLASS(imbedded_file)));
        benchmark::DoNotOptimize(static_cast<imbedded_file*>(read.get())->GetData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBankBytes));
}
BENCHMARK(BM_EmbeddedFileRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
