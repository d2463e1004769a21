// The demo synth driven from several host threads, as Linux hosts do: one
// thread makes the plug-in, another runs its editor and idle calls, another
// the audio, and any of them reads parameters and chunks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/wb_vst.h"
#include "tests/e2e/demo_plugin.h"

namespace {

constexpr int kDemoParameters = 4;

std::vector<float> Parameters(DemoInstance& synth) {
    std::vector<float> values;
    for (int i = 0; i < kDemoParameters; ++i)
        values.push_back(synth.GetParameter(i));
    return values;
}

// What the host reads of an instance: its parameters, and the values that
// its chunk of the current program gives a fresh instance (the chunk's bytes
// are compared in chunk_bytes_test.cpp).
struct HostView {
    std::vector<float> parameters;
    std::vector<float> chunkValues;
};

HostView Read(DemoInstance& synth) {
    HostView view;
    view.parameters = Parameters(synth);
    const std::vector<uint8_t> chunk = synth.GetChunk(true);
    DemoInstance fresh;
    EXPECT_TRUE(fresh.Loaded()) << fresh.Error();
    EXPECT_FALSE(chunk.empty());
    fresh.SetChunk(chunk, true);
    view.chunkValues = Parameters(fresh);
    return view;
}

// The parameters of an instance switched to `program` on its own thread.
std::vector<float> ProgramValues(int program) {
    DemoInstance reference;
    EXPECT_TRUE(reference.Loaded()) << reference.Error();
    reference.SetProgram(program);
    return Parameters(reference);
}

void ExpectShows(const HostView& seen, const std::vector<float>& expected) {
    EXPECT_EQ(seen.parameters, expected);
    EXPECT_EQ(seen.chunkValues, expected) << "the chunk holds other values";
}

void SleepPastTheIdleBound() { std::this_thread::sleep_for(std::chrono::milliseconds(WbVst::kIdleOverdueMs + 20)); }

} // namespace

TEST(DemoSynthHostThreads, TheEditorAndIdleThreadIsAskedForAndServed) {
    VstHost host;
    std::string error;
    ASSERT_TRUE(host.Load(Demo().plugin, kRate, 512, error)) << error;
    EXPECT_TRUE(host.WantsIdle());
    // The answer 1 keeps hosts that honour it calling effIdle.
    std::thread ui([&] { EXPECT_EQ(host.Effect()->dispatcher(host.Effect(), effIdle, 0, 0, nullptr, 0.0f), 1); });
    ui.join();
}

TEST(DemoSynthHostThreads, AProgramChosenOnAnotherThreadShowsAfterOneIdleCall) {
    const std::vector<float> program2 = ProgramValues(2);
    const std::vector<float> program0 = ProgramValues(0);
    ASSERT_NE(program2, program0);
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "engine running" : "before the first resume");
        DemoInstance synth;
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        if (playing)
            synth.Render(Score().Seconds(0.1));
        std::thread([&] {
            synth.SetProgram(2);
            EXPECT_EQ(synth.GetProgram(), 2);
        }).join();
        EXPECT_EQ(synth.GetProgram(), 2);
        // One idle call from the host's UI thread, which did not make the
        // plug-in; what the host reads afterwards, on that thread or another.
        HostView seen;
        std::thread([&] {
            synth.Dispatch(effIdle);
            seen = Read(synth);
        }).join();
        ExpectShows(seen, program2);
        ExpectShows(Read(synth), program2);
    }
}

TEST(DemoSynthHostThreads, WithoutIdleCallsTheAudioThreadsChangesReachTheHostWithinTheBound) {
    // Host automation on the audio thread reaches the chunk through the
    // patch's own parameters; a program change there reaches both.
    DemoInstance automated;
    ASSERT_TRUE(automated.Loaded()) << automated.Error();
    const int cutoff = automated.ParameterIndex("Cutoff");
    ASSERT_GE(cutoff, 0);
    std::vector<float> expected;
    {
        DemoInstance reference;
        reference.SetParameter(cutoff, 0.8f);
        expected = Parameters(reference);
    }
    Score score = Score().Seconds(0.1).Automate(cutoff, 0.8f, 0.05);
    score.hostIdles = false;
    std::thread([&] { automated.Render(score); }).join();
    std::thread([&] {
        SleepPastTheIdleBound();
        ExpectShows(Read(automated), expected);
    }).join();

    const std::vector<float> program3 = ProgramValues(3);
    DemoInstance synth;
    ASSERT_TRUE(synth.Loaded());
    score = Score().Seconds(0.05);
    score.hostIdles = false;
    std::thread audio([&] {
        synth.Render(score);
        synth.SetProgram(3);
        synth.Render(score);
    });
    audio.join();
    HostView seen;
    std::thread([&] {
        SleepPastTheIdleBound();
        seen = Read(synth);
    }).join();
    ExpectShows(seen, program3);

    // Again, shortly after an idle step ran: once more after the bound.
    std::thread([&] {
        synth.SetProgram(1);
        synth.Render(score);
    }).join();
    SleepPastTheIdleBound();
    ExpectShows(Read(synth), ProgramValues(1));
}
