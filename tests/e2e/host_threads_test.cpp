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

// The parameters and the current program's chunk of an instance.
struct HostView {
    std::vector<float> parameters;
    std::vector<uint8_t> chunk;
};

HostView Read(DemoInstance& synth)
{
    HostView view;
    for (int i = 0; i < kDemoParameters; ++i)
        view.parameters.push_back(synth.GetParameter(i));
    view.chunk = synth.GetChunk(true);
    return view;
}

// What the host sees of an instance switched to `program` on its own thread.
HostView ProgramView(int program)
{
    DemoInstance reference;
    EXPECT_TRUE(reference.Loaded()) << reference.Error();
    reference.SetProgram(program);
    return Read(reference);
}

void ExpectSame(const HostView& seen, const HostView& expected)
{
    EXPECT_EQ(seen.parameters, expected.parameters);
    EXPECT_TRUE(seen.chunk == expected.chunk) << "the chunk holds other values";
}

void SleepPastTheIdleBound()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(WbVst::kIdleOverdueMs + 20));
}

} // namespace

TEST(DemoSynthHostThreads, TheEditorAndIdleThreadIsAskedForAndServed)
{
    VstHost host;
    std::string error;
    ASSERT_TRUE(host.Load(Demo().plugin, kRate, 512, error)) << error;
    EXPECT_TRUE(host.WantsIdle());
    // The answer 1 keeps hosts that honour it calling effIdle.
    std::thread ui([&] { EXPECT_EQ(host.Effect()->dispatcher(host.Effect(), effIdle, 0, 0, nullptr, 0.0f), 1); });
    ui.join();
}

TEST(DemoSynthHostThreads, AProgramChosenOnAnotherThreadShowsAfterOneIdleCall)
{
    const HostView program2 = ProgramView(2);
    const HostView program0 = ProgramView(0);
    ASSERT_NE(program2.parameters, program0.parameters);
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
        ExpectSame(seen, program2);
        ExpectSame(Read(synth), program2);
    }
}

TEST(DemoSynthHostThreads, WithoutIdleCallsTheAudioThreadsChangesReachTheHostWithinTheBound)
{
    // Host automation on the audio thread reaches the chunk through the
    // patch's own parameters; a program change there reaches both.
    DemoInstance automated;
    ASSERT_TRUE(automated.Loaded()) << automated.Error();
    const int cutoff = automated.ParameterIndex("Cutoff");
    ASSERT_GE(cutoff, 0);
    HostView expected;
    {
        DemoInstance reference;
        reference.SetParameter(cutoff, 0.8f);
        expected = Read(reference);
    }
    Score score = Score().Seconds(0.1).Automate(cutoff, 0.8f, 0.05);
    score.hostIdles = false;
    std::thread([&] { automated.Render(score); }).join();
    std::thread([&] {
        SleepPastTheIdleBound();
        ExpectSame(Read(automated), expected);
    }).join();

    const HostView program3 = ProgramView(3);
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
    ExpectSame(seen, program3);

    // Again, shortly after an idle step ran: once more after the bound.
    std::thread([&] {
        synth.SetProgram(1);
        synth.Render(score);
    }).join();
    SleepPastTheIdleBound();
    ExpectSame(Read(synth), ProgramView(1));
}
