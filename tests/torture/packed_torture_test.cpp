// The shipped plug-in library, packed with a project whose root container
// wires its audio and MIDI inputs to its outputs, loaded with dlopen and
// driven only through its effect record as a careless host drives it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/vst2/vst2_interface.h"
#include "shell/vst_entry.h"
#include "tests/shell/pass_through_project.h"
#include "tests/tools/tool_runner.h"
#include "tests/torture/torture_host.h"
#include "tools/vst_host.h"

namespace {

// The test packs the plug-in once into a scratch folder, then loads the result afresh in each of
// its cycles. Most cycles run every pair of sample rate and block size, then a series of steps
// that mix program changes, chunks and MIDI. Audio is the check throughout: the packed project
// copies input to output, so after each disturbance a block with known input shows whether the
// effect still runs correctly.
class PackedLibrary {
public:
    PackedLibrary() {
        EnsureShellRegistrations();
        const std::vector<BYTE> bytes = PassThroughProjectBytes();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the packing tool reads the file.
        std::ofstream(folder_.Path("pass.wb1"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        pack_ = RunTool(WBPACK_PATH, {folder_.Path("pass.wb1"), WIREBLOOM_PATH, "-o", Plugin()});
    }
    const ToolRun& Pack() const { return pack_; }
    std::string Plugin() const { return folder_.Path("pass.so"); }

private:
    ScratchFolder folder_;
    ToolRun pack_;
};

// Rate and block size are changed only while the effect is suspended, then it is resumed. The rate
// travels in the float argument, the block size in the integer value.
void Settings(AEffect* effect, float rate, int32_t block) {
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
    effect->dispatcher(effect, effSetBlockSize, 0, block, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
}

// One block; replacing gives the input, accumulating adds it.
void CheckedBlock(AEffect* effect, int32_t frames, bool replacing, int seed) {
    const auto n = static_cast<size_t>(frames);
    const auto ins = static_cast<size_t>(effect->numInputs);
    const auto outs = static_cast<size_t>(effect->numOutputs);
    // The extra sample at index n is a guard that must still hold 0.25 afterwards. It also gives a
    // block of zero frames real buffers to point to.
    std::vector<std::vector<float>> in(ins, std::vector<float>(n + 1)), out(outs, std::vector<float>(n + 1, 0.25f));
    std::vector<float*> inPtr, outPtr;
    for (size_t c = 0; c < ins; ++c) {
        // The step of 13 makes channels differ, so swapped channels fail: with seed 1, sample 0 is
        // 1/89 in channel 0 and 14/89 in channel 1. No multiple of 1/89 equals 0.25, so a
        // replacing call that copies one sample too many changes the guard.
        for (size_t i = 0; i <= n; ++i)
            in[c][i] = static_cast<float>((static_cast<int>(i + c * 13) + seed) % 89) / 89.0f;
        inPtr.push_back(in[c].data());
    }
    for (auto& channel : out)
        outPtr.push_back(channel.data());
    if (replacing)
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), frames);
    else
        effect->process(effect, inPtr.data(), outPtr.data(), frames);
    // Outputs without an input of the same index have no expected value and are not compared.
    for (size_t c = 0; c < outs && c < ins; ++c) {
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[c][i], replacing ? in[c][i] : 0.25f + in[c][i]) << c << " " << i << " of " << frames;
        ASSERT_EQ(out[c][n], 0.25f) << "written past the block of " << frames;
    }
}

TEST(PackedTorture, OpenCloseSettingsProgramsChunksAndMidiBursts) {
    PackedLibrary packed;
    ASSERT_EQ(packed.Pack().status, 0) << packed.Pack().err;
    // The library stays mapped after the host lets it go: the leak checker
    // at exit still walks the thread-local blocks it gave this thread.
    ASSERT_NE(dlopen(packed.Plugin().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE), nullptr) << dlerror();
    for (int cycle = 0; cycle < 12; ++cycle) {
        VstHost host;
        std::string error;
        ASSERT_TRUE(host.Load(packed.Plugin(), 44100.0, 64, error)) << error;
        AEffect* effect = host.Effect();
        ASSERT_NE(effect, nullptr);
        if (cycle % 4 == 3)
            continue; // let go without a block
        int seed = cycle;
        for (const float rate : {44100.0f, 96000.0f, 22050.0f}) {
            for (const int32_t block : {1, 7, 64, 441, 4096, 0}) {
                Settings(effect, rate, block);
                // The seed moves on before each block that carries samples, so output left over
                // from the previous block would not match.
                CheckedBlock(effect, block, true, ++seed);
                CheckedBlock(effect, 0, false, seed);
                CheckedBlock(effect, block, false, ++seed);
            }
        }
        // The loops above end at 22050 Hz with a block size of 0, while the steps below process 64
        // frames.
        Settings(effect, 44100.0f, 64);
        for (int step = 0; step < 20; ++step) {
            // Values run from -1 to numPrograms + 1, so both ends go out of range. With one
            // program, steps 0 to 3 ask for -1, 2, 1 and 0.
            effect->dispatcher(effect, effSetProgram, 0, (step * 7) % (effect->numPrograms + 3) - 1, nullptr, 0.0f);
            const auto program = effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f);
            ASSERT_GE(program, 0);
            ASSERT_LT(program, effect->numPrograms > 0 ? effect->numPrograms : 1);
            void* data = nullptr;
            const auto size = effect->dispatcher(effect, effGetChunk, step % 2, 0, &data, 0.0f);
            if (size > 0) {
                // The chunk memory is supplied by the effect, so a copy is taken to hand back and
                // then to damage.
                std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
                effect->dispatcher(effect, effSetChunk, step % 2, size, chunk.data(), 0.0f);
                // Adding 1 keeps back() valid for a one-byte chunk; 100 bytes become 51. The
                // result of the damaged load is ignored, and the block below must still pass.
                chunk.resize(chunk.size() / 2 + 1);
                chunk.back() ^= 0x5A;
                effect->dispatcher(effect, effSetChunk, step % 2, static_cast<intptr_t>(chunk.size()), chunk.data(),
                                   0.0f);
            }
            TortureEvents events;
            // Offsets run from -3 to 66, beyond both ends of the 64-frame block.
            for (int i = 0; i < 2000; ++i)
                events.AddMidi(i % 70 - 3, static_cast<uint8_t>(i % 2 ? 0x90 : 0x80), static_cast<uint8_t>(i % 128),
                               64);
            // The events stay alive until the end of the step, so their pointers remain valid
            // during the block that follows.
            effect->dispatcher(effect, effProcessEvents, 0, 0, events.Block(), 0.0f);
            CheckedBlock(effect, 64, step % 2 == 0, step);
        }
    }
}

} // namespace
