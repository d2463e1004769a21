// Linux VST 2 plug-ins that other people built (Debian's packages), each
// hosted by the "VST Plugin" module: its document module loads it and shapes
// the plugs, its DSP module runs it on the real engine. Every plug-in must
// load, process on the direct and the re-blocked path at host blocks of 64,
// 500 and 512 samples (runs split inside sub-blocks by pin changes, a note
// played), give finite output without silencing any, and close. A table of
// what ran is printed; a package that is not installed is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/dynamic_library.h"
#include "platform/win/message_box.h"
#include "testing/module_bench.h"
#include "tests/hosting/vst_test_support.h"

using namespace vst_test;

namespace {

struct Package {
    const char* name;
    // At most this many of its plug-ins, spread evenly over its sorted list.
    size_t sample;
};
constexpr Package kPackages[] = {
    {"dragonfly-reverb-vst", 1000},
    {"zynaddsubfx-vst", 1000},
    {"lsp-plugins-vst", 22},
    {"dpf-plugins-vst", 1000},
};
constexpr int kHostBlocks[] = {64, 500, 512};
constexpr int kBlocksPerRun = 4;

// The libraries a Debian package installed (from dpkg's file list) that
// export a VST 2 entry point; empty when the package is not installed.
std::vector<std::string> PluginLibraries(const Package& package) {
    std::ifstream list(std::string("/var/lib/dpkg/info/") + package.name + ".list");
    std::vector<std::string> found;
    for (std::string line; std::getline(list, line);) {
        if (line.size() < 3 || line.compare(line.size() - 3, 3, ".so") != 0 || !std::filesystem::is_regular_file(line))
            continue;
        DynamicLibrary library;
        if (library.Open(line) && (library.Symbol("VSTPluginMain") || library.Symbol("main")))
            found.push_back(line);
    }
    std::sort(found.begin(), found.end());
    if (found.size() <= package.sample)
        return found;
    std::vector<std::string> sample;
    for (size_t i = 0; i < package.sample; ++i)
        sample.push_back(found[i * found.size() / package.sample]);
    return sample;
}

struct RunResult {
    bool finite = true;
    int32_t silenced = 0; // calls whose non-finite output became silence
    float peak = 0.0f;
};

// One engine run of the loaded plug-in at one host block, on one path.
RunResult RunOnce(TestVstModule& module, int hostBlock, bool reblocked) {
    const int inputs = module.Host().GetNumInputs();
    const int outputs = module.Host().GetNumOutputs();
    ModuleBench bench({.sampleRate = 44100.0f,
                       .subBlockSize = WbAudioMaster::ChooseSubBlockSize(hostBlock),
                       .hostBlockSize = hostBlock});
    auto* vst = new BenchVst(inputs, outputs);
    vst->SetHost(&module.Host(), &module);
    module.AttachDsp(vst);
    bench.Install(vst);
    const int fixPlug = 3 + inputs + outputs;
    bench.SetValue(fixPlug + 1, 0, reblocked);
    for (int i = 0; i < inputs; ++i)
        bench.SetAudioStream(3 + i, 0, [](uint32_t t) { return 0.25f * std::sin(0.05f * static_cast<float>(t)); });
    // Changes of a pin the plug-in ignores split the module's runs.
    for (uint32_t t : {45u, 301u, 777u, 1301u})
        bench.SetValue(fixPlug + 3, t, (t & 2) != 0);
    bench.SendMidi(0, 17, {0x90, 60, 100});
    bench.SendMidi(0, 1500, {0x80, 60, 0});
    bench.Run(kBlocksPerRun * hostBlock, hostBlock);
    RunResult result;
    for (int o = 0; o < outputs; ++o) {
        for (float v : bench.Audio(3 + inputs + o)) {
            result.finite = result.finite && std::isfinite(v);
            result.peak = std::max(result.peak, std::fabs(v));
        }
    }
    result.silenced = vst->GetNonFiniteCallCount();
    vst->Close();
    module.AttachDsp(nullptr);
    return result;
}

} // namespace

TEST(VstPluginMatrix, DebianPluginsLoadProcessAndClose) {
    std::printf("%-52s %7s %6s  %-21s %-21s %9s %7s\n", "plug-in", "in/out", "params", "direct 64/500/512",
                "re-blocked 64/500/512", "peak", "ms");
    int tried = 0;
    int skippedPackages = 0;
    for (const Package& package : kPackages) {
        const std::vector<std::string> libraries = PluginLibraries(package);
        if (libraries.empty()) {
            std::printf("%-52s not installed: skipped\n", package.name);
            ++skippedPackages;
            continue;
        }
        for (const std::string& path : libraries) {
            SCOPED_TRACE(path);
            const auto start = std::chrono::steady_clock::now();
            MessageBoxCapture capture;
            auto module = std::make_unique<TestVstModule>();
            const bool loaded = module->LoadPluginFile(CString::FromUtf8(path));
            EXPECT_TRUE(loaded);
            if (!loaded) {
                std::printf("%-52s LOAD FAILED\n", path.c_str());
                continue;
            }
            ++tried;
            module->Init(false);
            std::string cells[2];
            float peak = 0.0f;
            for (int path_ = 0; path_ < 2; ++path_) {
                for (int block : kHostBlocks) {
                    const RunResult r = RunOnce(*module, block, path_ == 1);
                    EXPECT_TRUE(r.finite) << "host block " << block << (path_ ? " re-blocked" : " direct");
                    EXPECT_EQ(r.silenced, 0) << "host block " << block << (path_ ? " re-blocked" : " direct");
                    cells[path_] += r.finite && r.silenced == 0 ? "ok " : "NaN ";
                    peak = std::max(peak, r.peak);
                }
            }
            EXPECT_FALSE(module->Host().IsFaulted());
            EXPECT_TRUE(capture.Texts().empty());
            char io[16];
            std::snprintf(io, sizeof io, "%d/%d", module->Host().GetNumInputs(), module->Host().GetNumOutputs());
            const int params = module->GetParameterCount();
            module->Unload();
            EXPECT_FALSE(module->Host().IsLoaded());
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-52s %7s %6d  %-21s %-21s %9.4f %7lld\n", path.c_str(), io, params, cells[0].c_str(),
                        cells[1].c_str(), static_cast<double>(peak), static_cast<long long>(ms));
            std::fflush(stdout);
        }
    }
    std::printf("%d plug-ins tried, %d packages skipped\n", tried, skippedPackages);
    if (tried == 0)
        GTEST_SKIP() << "none of the packages is installed";
}
