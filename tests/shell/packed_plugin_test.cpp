// The plug-in library end to end: a project whose root container wires its
// audio input to its output and its MIDI input to its MIDI output, packed by
// wbpack into a copy of the library and driven through the binary interface,
// by wbhost as a process and by the same host code in this process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/vst2/vst2_interface.h"
#include "shell/vst_entry.h"
#include "tests/shell/pass_through_project.h"
#include "tests/tools/tool_runner.h"
#include "tools/vst_host.h"
#include "tools/wav_file.h"

namespace {

constexpr double kRate = 44100.0;

// The pass-through project packed into a copy of the plug-in library.
class PackedPassThrough {
public:
    PackedPassThrough() {
        EnsureShellRegistrations();
        const std::vector<BYTE> bytes = PassThroughProjectBytes();
        std::ofstream(folder_.Path("pass.wb1"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        pack_ = RunTool(WBPACK_PATH, {folder_.Path("pass.wb1"), WIREBLOOM_PATH, "-o", Plugin()});
    }
    const ToolRun& Pack() const { return pack_; }
    std::string Plugin() const { return folder_.Path("pass.so"); }
    std::string Path(const std::string& name) const { return folder_.Path(name); }

private:
    ScratchFolder folder_;
    ToolRun pack_;
};

WavData Noise(std::size_t frames) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    WavData wav;
    wav.channels = 1;
    wav.sampleRate = kRate;
    wav.samples.assign(1, std::vector<float>(frames));
    for (float& s : wav.samples[0])
        s = value(random);
    return wav;
}

TEST(PackedPlugin, WbhostPassesAudioBitExactThroughBothProcessCalls) {
    PackedPassThrough packed;
    ASSERT_EQ(packed.Pack().status, 0) << packed.Pack().err;
    const ToolRun info = RunTool(WBHOST_PATH, {packed.Plugin(), "--info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.Value("name"), "Pass Through");
    EXPECT_EQ(info.Value("vendor"), "Wirebloom tests");
    EXPECT_EQ(info.Value("unique-id"), "0x57625074");
    EXPECT_EQ(info.Value("inputs"), "1");
    EXPECT_EQ(info.Value("outputs"), "1");
    EXPECT_EQ(info.Value("programs"), "1");
    EXPECT_EQ(info.Value("synth"), "no");

    const WavData input = Noise(10007);
    {
        WavWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(packed.Path("in.wav"), 1, static_cast<int>(kRate), error)) << error;
        const float* channel = input.samples[0].data();
        ASSERT_TRUE(writer.Write(&channel, static_cast<int>(input.Frames()), error)) << error;
        ASSERT_TRUE(writer.Close(error)) << error;
    }
    struct Case {
        bool accumulate;
        const char* block;
    } cases[] = {{false, "512"}, {true, "512"}, {false, "100"}, {true, "37"}};
    for (const Case& c : cases) {
        std::vector<std::string> args{packed.Plugin(), "--in", packed.Path("in.wav"), "--out", packed.Path("out.wav"),
                                      "--block",       c.block};
        if (c.accumulate)
            args.push_back("--accumulate");
        const ToolRun run = RunTool(WBHOST_PATH, args);
        ASSERT_EQ(run.status, 0) << run.err;
        WavData output;
        std::string error;
        ASSERT_TRUE(ReadWavFile(packed.Path("out.wav"), output, error)) << error;
        ASSERT_EQ(output.Frames(), input.Frames());
        EXPECT_EQ(0, std::memcmp(output.samples[0].data(), input.samples[0].data(), input.Frames() * sizeof(float)))
            << "accumulate " << c.accumulate << " block " << c.block;
    }
}

// The packed library loaded in this process, as a host loads it.
TEST(PackedPlugin, AudioIsAddedByTheAccumulatingCallAndMidiComesBackAtItsOffsets) {
    PackedPassThrough packed;
    ASSERT_EQ(packed.Pack().status, 0) << packed.Pack().err;
    // The library stays mapped after the host lets it go: the leak checker
    // at exit still walks the thread-local blocks it gave this thread.
    ASSERT_NE(dlopen(packed.Plugin().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE), nullptr) << dlerror();
    VstHost host;
    std::string error;
    ASSERT_TRUE(host.Load(packed.Plugin(), kRate, 64, error)) << error;

    // MIDI: the host's notes go in at their frames and come back at the same
    // frames, also when they fall late in a block or on its first frame.
    RenderSettings settings;
    settings.frames = 64 * 8;
    settings.showProgress = false;
    settings.events = {{10, {0x90, 60, 100}}, {63, {0x80, 60, 0}}, {128, {0xC0, 5}}, {200, {0x90, 61, 1}}};
    RenderResult result;
    ASSERT_TRUE(host.Render(settings, result, error)) << error;
    EXPECT_TRUE(host.WantsMidi());
    std::vector<HostMidiEvent> back = host.MidiFromPlugin();
    // Resume's All Notes Off goes through the patch first.
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back[0].frame, 0);
    EXPECT_EQ(back[0].bytes, (std::vector<uint8_t>{0xB0, 0x7B, 0x00}));
    back.erase(back.begin());
    ASSERT_EQ(back.size(), 4u);
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].frame, settings.events[i].frame) << i;
        EXPECT_EQ(back[i].bytes, settings.events[i].bytes) << i;
    }

    // Audio: replacing writes the input, accumulating adds it to what the
    // host's buffer holds, block after block, as the host alternates.
    AEffect* effect = host.Effect();
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int block = 0; block < 4; ++block) {
        std::vector<float> in(64), out(64, 0.25f);
        for (int i = 0; i < 64; ++i)
            in[static_cast<size_t>(i)] = static_cast<float>(block * 64 + i) / 1000.0f;
        float* inputs[] = {in.data()};
        float* outputs[] = {out.data()};
        const bool accumulate = block % 2 == 1;
        if (accumulate)
            effect->process(effect, inputs, outputs, 64);
        else
            effect->processReplacing(effect, inputs, outputs, 64);
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ(out[i], accumulate ? 0.25f + in[i] : in[i]) << "block " << block << " sample " << i;
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    host.Unload();
}

} // namespace
