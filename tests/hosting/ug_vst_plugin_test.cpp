// The hosted plug-in's DSP module on the real engine: audio through the
// plug-in on both process paths, MIDI in and out with sample offsets, MIDI
// automation of plug-in parameters, misbehaving plug-ins, and a plug-in that
// other people built (Debian's dragonfly-reverb-vst).
#include "hosting/ug_vst_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/path_latency.h"
#include "parameters/dsp_patch_parameter.h"
#include "testing/module_bench.h"
#include "tests/hosting/vst_test_support.h"

using namespace vst_test;

namespace {

// Pins of a stereo plug-in.
enum Pin {
    kMidiIn = 0,
    kChannel = 1,
    kMidiOut = 2,
    kIn0 = 3,
    kIn1 = 4,
    kOut0 = 5,
    kOut1 = 6,
    kReplacingFix = 7,
    kAlignment = 8,
    kAutomation = 9,
    kControlsOnPanel = 10
};

struct Rig {
    Rig(const char* fixture, const std::string& name, int subBlock, int hostBlock = 0)
        : module(LoadedModule(fixture, name)),
          bench({.sampleRate = 44100.0f, .subBlockSize = subBlock, .hostBlockSize = hostBlock}) {
        vst = new BenchVst(module->Host().GetNumInputs(), module->Host().GetNumOutputs());
        vst->SetHost(&module->Host(), module.get());
        module->AttachDsp(vst);
        bench.Install(vst);
    }
    FixtureState State() const { return FixtureState(module->Host().GetLibraryPath()); }

    std::unique_ptr<TestVstModule> module;
    ModuleBench bench;
    BenchVst* vst = nullptr;
};

float Ramp(uint32_t t) { return 0.001f * static_cast<float>(t); }

// A VST 2 plug-in built by others, run as a test peer when installed.
constexpr const char* kPeerReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

} // namespace

// The fixture doubles its gain parameter (0.1 in program A): 0.25 in gives
// 0.05 out on every channel, through processReplacing and, with the fix
// pin, through the accumulating call.
TEST(UgVstPlugin, AudioThroughBothProcessCalls) {
    for (bool accumulate : {false, true}) {
        Rig rig(WB_VST_CHUNKS_FIXTURE, accumulate ? "audio_acc.dll" : "audio_rep.dll", 32);
        rig.bench.SetAudio(kIn0, 0, 0.25f);
        rig.bench.SetAudio(kIn1, 0, -0.5f);
        rig.bench.SetValue(kReplacingFix, 0, accumulate);
        rig.bench.Application().hostGivesTimeInfo = true;
        rig.bench.Application().hostTimeInfo.sampleRate = 44100.0;
        rig.bench.Application().hostTimeInfo.tempo = 96.0;
        rig.bench.Run(256, 64);
        for (uint32_t t : {40u, 100u, 255u}) {
            EXPECT_FLOAT_EQ(rig.bench.Audio(kOut0)[t], 0.05f) << t;
            EXPECT_FLOAT_EQ(rig.bench.Audio(kOut1)[t], -0.1f) << t;
        }
        FixtureState state = rig.State();
        EXPECT_EQ(state->resumed, 1);
        EXPECT_EQ(state->sampleRate, 44100.0f);
        EXPECT_EQ(state->blockSize, 32);
        EXPECT_EQ(state->lastProcessCount, 32);
        // audioMasterGetTime from inside processing: the engine's time.
        EXPECT_EQ(state->timeAnswered, 1);
        EXPECT_EQ(state->timeTempo, 96.0);
    }
}

// "Data Alignment Fix": the plug-in always processes 32 samples, and the
// module's output is the direct path's delayed by exactly one such block,
// whatever lengths the engine's runs have: runs cut by random host blocks
// and pin changes, many of them covering two or more 32-sample blocks or
// ending inside one. A ramp comes out delayed with no sample dropped or
// repeated (silence for the first block), and every note reaches the
// plug-in in the right block at the right offset: its echo on "MIDI Out"
// leaves exactly the same delay after the note went in.
TEST(UgVstPlugin, ReblockedPathDelaysByOneBlockForAnyRuns) {
    struct Case {
        bool alignment;
        bool accumulate;
        int subBlock;
        int maxHostBlock;
    };
    for (const Case c : {Case{false, false, 128, 200}, Case{true, false, 128, 200}, Case{true, true, 96, 300},
                         Case{true, false, 16, 50}, Case{true, false, 32, 32}}) {
        const std::string name = "reblock_" + std::to_string(c.alignment) + std::to_string(c.accumulate) + "_" +
                                 std::to_string(c.subBlock) + ".dll";
        Rig rig(WB_VST_CHUNKS_FIXTURE, name, c.subBlock, c.maxHostBlock);
        rig.bench.SetValue(kAlignment, 0, c.alignment);
        rig.bench.SetValue(kReplacingFix, 0, c.accumulate);
        rig.bench.SetAudioStream(kIn0, 0, Ramp);
        std::mt19937 random(static_cast<uint32_t>(c.subBlock * 7 + c.alignment));
        constexpr uint32_t kTotal = 3000;
        for (uint32_t t = 1; t < kTotal; t += 1 + random() % 90)
            rig.bench.SetValue(kControlsOnPanel, t, (t & 1) != 0);
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> notes;
        for (uint32_t t = 3, key = 0; t < kTotal - 100; t += 5 + random() % 60, ++key) {
            notes.push_back({t, {0x90, static_cast<uint8_t>(key % 128), static_cast<uint8_t>(1 + key / 128)}});
            rig.bench.SendMidi(kMidiIn, t, notes.back().second);
        }
        for (uint32_t done = 0; done < kTotal;) {
            const int n = static_cast<int>(std::min<uint32_t>(1 + random() % c.maxHostBlock, kTotal - done));
            rig.bench.Run(n, n);
            done += static_cast<uint32_t>(n);
        }
        const uint32_t delay = c.alignment ? 32 : 0;
        EXPECT_EQ(PathLatency(*rig.vst), static_cast<int32_t>(delay)) << name;
        if (c.alignment) {
            EXPECT_EQ(rig.State()->lastProcessCount, 32) << name;
        }
        const std::vector<float>& out = rig.bench.Audio(kOut0);
        ASSERT_EQ(out.size(), kTotal);
        for (uint32_t t = 0; t < kTotal; ++t)
            ASSERT_NEAR(out[t], t < delay ? 0.0f : 0.2f * Ramp(t - delay), 1e-6f) << name << " t " << t;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> echoes;
        for (auto& message : rig.bench.Midi(kMidiOut)) {
            if (message.second.at(0) == 0x90)
                echoes.push_back(message);
        }
        ASSERT_EQ(echoes.size(), notes.size()) << name;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(echoes[i].first, notes[i].first + delay) << name << " note " << i;
            EXPECT_EQ(echoes[i].second, notes[i].second) << name << " note " << i;
        }
    }
}

// MIDI reaches the plug-in with its offset inside the call; what the plug-in
// sends comes out of "MIDI Out" at the module clock plus its offset; with the
// alignment fix it reaches the plug-in in the 32-sample block that holds it.
TEST(UgVstPlugin, MidiInAndOut) {
    {
        Rig rig(WB_VST_CHUNKS_FIXTURE, "midi_direct.dll", 32);
        rig.bench.SendMidi(kMidiIn, 100, {0x90, 0x3C, 0x64});
        rig.bench.Run(128, 64);
        FixtureState state = rig.State();
        EXPECT_EQ(state->lastDelta, 4);
        EXPECT_EQ(std::vector<uint8_t>(state->lastMidi, state->lastMidi + 4),
                  (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x00}));
        const auto midi = rig.bench.Midi(kMidiOut);
        ASSERT_EQ(midi.size(), 2u);
        EXPECT_EQ(midi[0].first, 100u);
        EXPECT_EQ(midi[0].second, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
        EXPECT_EQ(midi[1].first, 100u);
        EXPECT_EQ(midi[1].second.size(), 10u);

        // A one-byte real-time message fills the rest with FF FF 00; an empty
        // block makes no effProcessEvents call.
        const int32_t calls = state->processEventsCalls;
        rig.bench.Run(128, 64);
        EXPECT_EQ(state->processEventsCalls, calls);
        rig.bench.SendMidi(kMidiIn, 300, {0xF8});
        rig.bench.Run(128, 64);
        EXPECT_EQ(std::vector<uint8_t>(state->lastMidi, state->lastMidi + 4),
                  (std::vector<uint8_t>{0xF8, 0xFF, 0xFF, 0x00}));
        rig.bench.SendMidi(kMidiIn, 420, {0xF0, 1, 2, 3, 4, 5, 0xF7});
        rig.bench.Run(128, 64);
        EXPECT_EQ(state->lastSysexBytes, 7);
    }
    {
        Rig rig(WB_VST_CHUNKS_FIXTURE, "midi_aligned.dll", 32);
        rig.bench.SetValue(kAlignment, 0, true);
        rig.bench.SendMidi(kMidiIn, 100, {0x90, 0x3C, 0x64});
        rig.bench.Run(256, 64);
        EXPECT_EQ(rig.State()->lastDelta, 4); // in the block from 96, with the audio of its time
    }
    {
        // MIDI for another channel is dropped; system messages pass.
        Rig rig(WB_VST_CHUNKS_FIXTURE, "midi_channel.dll", 32);
        rig.bench.SetValue(kChannel, 0, CString(u"5"));
        rig.bench.SendMidi(kMidiIn, 100, {0x90, 0x3C, 0x64});
        rig.bench.SendMidi(kMidiIn, 110, {0x95, 0x3C, 0x64});
        rig.bench.SendMidi(kMidiIn, 120, {0xF8});
        rig.bench.Run(256, 64);
        EXPECT_EQ(rig.State()->eventsReceived, 2);
    }
}

// With "MIDI Automation" on, control changes on the module's channel drive
// the parameters assigned to them (14-bit value / 16256) instead of reaching
// the plug-in; RPNs select through CC 101/100 and data entry.
TEST(UgVstPlugin, MidiAutomationDrivesAssignedParameters) {
    Rig rig(WB_VST_CHUNKS_FIXTURE, "automation.dll", 32);
    rig.module->ParameterAt(0)->SetControllerId(MakeControllerId(kControllerCC, 7));
    rig.module->ParameterAt(1)->SetControllerId(MakeControllerId(kControllerRPN, 0x105));
    // An NRPN assignment makes CC 99 an automation controller.
    rig.module->ParameterAt(2)->SetControllerId(MakeControllerId(kControllerNRPN, 0x81));
    rig.bench.SetValue(kChannel, 0, CString(u"5"));
    rig.bench.SetValue(kAutomation, 0, true);
    rig.bench.Run(64, 64);
    VstPluginHost& host = rig.module->Host();
    FixtureState state = rig.State();
    const int32_t received = state->eventsReceived;

    rig.bench.SendMidi(kMidiIn, 100, {0xB5, 0x07, 0x40});
    rig.bench.Run(64, 64);
    EXPECT_FLOAT_EQ(host.GetParameter(0), 8192.0f / 16256.0f);
    rig.bench.SendMidi(kMidiIn, 140, {0xB5, 0x27, 0x10});
    rig.bench.Run(64, 64);
    EXPECT_FLOAT_EQ(host.GetParameter(0), 8208.0f / 16256.0f);
    rig.bench.SendMidi(kMidiIn, 200, {0xB0, 0x07, 0x7F}); // another channel
    rig.bench.Run(64, 64);
    EXPECT_FLOAT_EQ(host.GetParameter(0), 8208.0f / 16256.0f);
    EXPECT_TRUE(rig.module->ParameterAt(0)->TakeChanged());

    const float before = host.GetParameter(1);
    for (std::vector<uint8_t> cc : {std::vector<uint8_t>{0xB5, 101, 2}, {0xB5, 100, 5}, {0xB5, 6, 64}}) {
        rig.bench.SendMidi(kMidiIn, rig.bench.Clock() + 3, cc);
        rig.bench.Run(32, 32);
    }
    EXPECT_NE(before, host.GetParameter(1));
    EXPECT_FLOAT_EQ(host.GetParameter(1), 8192.0f / 16256.0f);
    for (std::vector<uint8_t> cc : {std::vector<uint8_t>{0xB5, 99, 1}, {0xB5, 6, 100}}) {
        rig.bench.SendMidi(kMidiIn, rig.bench.Clock() + 3, cc);
        rig.bench.Run(32, 32);
    }
    EXPECT_FLOAT_EQ(host.GetParameter(1), 8192.0f / 16256.0f);
    // The control changes used for automation never reached the plug-in.
    EXPECT_EQ(state->eventsReceived, received);
}

// Which controllers a parameter answers, by its assignment: a CC below 32
// also answers its low-7-bit partner 32 higher, a CC from 32 up only itself;
// an RPN or NRPN answers its two number controllers and data entry 6 and 38.
TEST(UgVstPlugin, AutomationMapByAssignment) {
    struct Case {
        int32_t controllerId;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {MakeControllerId(kControllerCC, 7), {7, 39}},
        {MakeControllerId(kControllerCC, 0), {0, 32}},
        {MakeControllerId(kControllerCC, 40), {40}},
        {MakeControllerId(kControllerRPN, 0x105), {6, 38, 100, 101}},
        {MakeControllerId(kControllerNRPN, 0x81), {6, 38, 98, 99}},
    };
    for (const Case& c : cases) {
        Rig rig(WB_VST_CHUNKS_FIXTURE, "automation_map.dll", 32);
        rig.bench.Run(32, 32);
        parameter_vst* parameter = rig.module->ParameterAt(0);
        parameter->SetControllerId(c.controllerId);
        rig.bench.Run(32, 32);
        std::vector<int> answers;
        for (int k = 0; k < 128; ++k) {
            const auto& list = rig.vst->AutomationList(k);
            if (std::find(list.begin(), list.end(), parameter) != list.end())
                answers.push_back(k);
        }
        EXPECT_EQ(answers, c.answers) << std::hex << c.controllerId;
    }
}

// A plug-in that throws from its processing call falls silent with one
// message; one that hands back nonsense MIDI sends nothing.
TEST(UgVstPlugin, MisbehavingPluginsStayContained) {
    {
        Rig rig(WB_VST_THROWING_FIXTURE, "process_throws.dll", 32);
        rig.bench.SetAudio(kIn0, 0, 0.25f);
        rig.bench.Run(256, 64);
        EXPECT_TRUE(rig.module->Host().IsFaulted());
        for (uint32_t t = 0; t < 256; ++t)
            ASSERT_EQ(rig.bench.Audio(kOut0)[t], 0.0f);
        const auto texts = rig.bench.TakeMessageBoxTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("The VST plug-in failed while processing and was stopped."), std::string::npos);
    }
    {
        Rig rig(WB_VST_LIAR_FIXTURE, "process_liar.dll", 32);
        rig.bench.SetAudio(kIn0, 0, 0.25f);
        rig.bench.Run(256, 64);
        EXPECT_TRUE(rig.bench.Midi(kMidiOut).empty());
        EXPECT_FALSE(rig.module->Host().IsFaulted());
        EXPECT_FLOAT_EQ(rig.bench.Audio(kOut0)[200], 0.05f);
    }
}

// The plug-in works on buffers of its own, on every path: a plug-in that
// reads and writes a whole block (the size it was told) past each pointer,
// whatever the count, finds silence there and leaves nothing of what it
// wrote in the graph, also for spans that start inside a sub-block (pin
// changes split the module's runs) and host blocks off the sub-block grid.
TEST(UgVstPlugin, PluginGetsAlignedBuffersOfItsOwn) {
    struct Case {
        bool alignment;
        bool accumulate;
        int subBlock;
        int hostBlock;
    };
    // The re-blocked path always calls with 32 samples at the buffers' start,
    // and its output follows one such block late.
    for (const Case c : {Case{false, false, 48, 100}, Case{false, true, 48, 100}, Case{true, false, 64, 512},
                         Case{true, true, 128, 512}}) {
        const std::string name = "own_" + std::to_string(c.alignment) + std::to_string(c.accumulate) + ".dll";
        Rig rig(WB_VST_CHUNKS_FIXTURE, name, c.subBlock, c.hostBlock);
        FixtureState state = rig.State();
        state->wholeBlock = 1;
        rig.bench.SetValue(kAlignment, 0, c.alignment);
        rig.bench.SetValue(kReplacingFix, 0, c.accumulate);
        rig.bench.SetAudioStream(kIn0, 0, Ramp);
        for (uint32_t t : {45u, 77u, 150u, 333u, 611u})
            rig.bench.SetValue(kControlsOnPanel, t, (t & 1) != 0);
        rig.bench.Run(1024, c.hostBlock);
        // The block the plug-in is told: the sub-block in whole 32-sample steps.
        EXPECT_EQ(state->blockSize, (c.subBlock + 31) / 32 * 32);
        EXPECT_EQ(state->pastNonZero, 0) << name;
        EXPECT_EQ(state->misaligned, 0) << name;
        if (!c.alignment) {
            EXPECT_GT(state->processCalls, 1000 / c.subBlock + 5) << name; // runs were split
        }
        const std::vector<float>& out = rig.bench.Audio(kOut0);
        const uint32_t delay = c.alignment ? 32 : 0;
        for (uint32_t t = 64; t < 1024; ++t)
            ASSERT_NEAR(out[t], 0.2f * Ramp(t - delay), 1e-6f) << name << " t " << t;
    }
}

// Output that is not finite becomes silence; the plug-in is stopped when the
// next call's is not finite either, with one message.
TEST(UgVstPlugin, NonFiniteOutputIsSilencedAndARepeatStopsThePlugin) {
    struct Case {
        int32_t badCalls;
        bool stopped;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{6, true}}) {
        Rig rig(WB_VST_CHUNKS_FIXTURE, "nonfinite_" + std::to_string(c.badCalls) + ".dll", 32);
        rig.bench.SetAudio(kIn0, 0, 0.25f);
        rig.bench.Run(256, 64);
        FixtureState state = rig.State();
        state->nonFiniteCalls = c.badCalls;
        rig.bench.Run(512, 64);
        for (float v : rig.bench.Audio(kOut0))
            ASSERT_TRUE(std::isfinite(v)) << c.badCalls;
        EXPECT_EQ(rig.module->Host().IsFaulted(), c.stopped) << c.badCalls;
        const std::vector<float>& out = rig.bench.Audio(kOut0);
        // The bad call's span is silent; later ones play again unless stopped.
        EXPECT_EQ(out[256], 0.0f);
        EXPECT_EQ(out[767], c.stopped ? 0.0f : 0.05f) << c.badCalls;
        const auto texts = rig.bench.TakeMessageBoxTexts();
        ASSERT_EQ(texts.size(), c.stopped ? 1u : 0u) << c.badCalls;
        if (c.stopped) {
            EXPECT_NE(texts[0].find("values that are not numbers"), std::string::npos);
        }
    }
}

// More MIDI in one span than the plug-in's ring holds: what fits reaches the
// plug-in, the rest is dropped, and the user is told once.
TEST(UgVstPlugin, MidiOverflowIsReportedOnce) {
    Rig rig(WB_VST_CHUNKS_FIXTURE, "midi_overflow.dll", 32);
    FixtureState state = rig.State();
    for (int round = 0; round < 2; ++round) {
        const uint32_t start = rig.bench.Clock() + 40;
        for (int i = 0; i < 200; ++i)
            rig.bench.SendMidi(kMidiIn, start, {0x90, static_cast<uint8_t>(i & 0x7F), 0x40});
        rig.bench.Run(128, 64);
    }
    EXPECT_GT(state->eventsReceived, 100);
    EXPECT_LT(state->eventsReceived, 400);
    const auto texts = rig.bench.TakeMessageBoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("the rest was dropped"), std::string::npos);
}

// A VST 2 plug-in built by others runs inside our graph.
TEST(UgVstPlugin, DragonflyReverbRunsInTheGraph) {
    if (!std::filesystem::exists(kPeerReverb))
        GTEST_SKIP() << kPeerReverb << " is not installed (Debian package dragonfly-reverb-vst)";
    auto module = std::make_unique<TestVstModule>();
    ASSERT_TRUE(module->LoadPluginFile(CString::FromUtf8(kPeerReverb)));
    module->Init(false);
    const int inputs = module->Host().GetNumInputs();
    const int outputs = module->Host().GetNumOutputs();
    ASSERT_EQ(inputs, 2);
    ASSERT_EQ(outputs, 2);
    EXPECT_GT(module->GetParameterCount(), 0);
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 64});
    auto* vst = new BenchVst(inputs, outputs);
    vst->SetHost(&module->Host(), module.get());
    module->AttachDsp(vst);
    bench.Install(vst);
    bench.SetAudio(kIn0, 0, 0.5f);
    bench.SetAudio(kIn0, 64, 0.0f);
    bench.SetAudio(kIn1, 0, 0.5f);
    bench.SetAudio(kIn1, 64, 0.0f);
    bench.Run(22050, 512);
    double energy = 0.0;
    for (float v : bench.Audio(kOut0)) {
        ASSERT_TRUE(std::isfinite(v));
        energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_FALSE(module->Host().IsFaulted());
}

// Every parameter of a plug-in with many of them assigned to one NRPN: the
// map rebuilt on the audio thread fills the lists of CC 99, 98 and data entry
// in the room they were given when the module opened.
TEST(UgVstPlugin, AutomationMapRebuildsInPlace) {
    if (!std::filesystem::exists(kPeerReverb))
        GTEST_SKIP() << kPeerReverb << " is not installed (Debian package dragonfly-reverb-vst)";
    auto module = std::make_unique<TestVstModule>();
    ASSERT_TRUE(module->LoadPluginFile(CString::FromUtf8(kPeerReverb)));
    module->Init(false);
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 64});
    auto* vst = new BenchVst(module->Host().GetNumInputs(), module->Host().GetNumOutputs());
    vst->SetHost(&module->Host(), module.get());
    module->AttachDsp(vst);
    bench.Install(vst);
    bench.Run(64, 64);
    const std::array<int, 4> controllers = {99, 98, 6, 38};
    std::array<const parameter_vst* const*, 4> storage{};
    for (size_t k = 0; k < controllers.size(); ++k) {
        ASSERT_TRUE(vst->AutomationList(controllers[k]).empty());
        storage[k] = vst->AutomationList(controllers[k]).data();
    }
    int assigned = 0;
    for (int32_t i = 0; i < module->GetParameterCount(); ++i) {
        if (parameter_vst* parameter = module->ParameterAt(i)) {
            parameter->SetControllerId(MakeControllerId(kControllerNRPN, 0x81));
            ++assigned;
        }
    }
    ASSERT_GT(assigned, 8);
    bench.Run(64, 64);
    for (size_t k = 0; k < controllers.size(); ++k) {
        EXPECT_EQ(vst->AutomationList(controllers[k]).size(), static_cast<size_t>(assigned)) << controllers[k];
        EXPECT_EQ(vst->AutomationList(controllers[k]).data(), storage[k]) << controllers[k];
    }
}
