// What the instance tells its host from the GUI side (automation, begin and
// end of an edit, display updates) reaches a host that holds one mutex
// around its dispatcher calls and its callback, without a deadlock, in the
// order it was made, and never from a thread that still holds GuiSideLock;
// what the plug-ins it hosts ask of the host there is answered without it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "engine/wb_audio_master.h"
#include "hosting/ug_vst_plugin.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"

namespace {

ShellProject MutexHostProject() {
    ShellProject project;
    project.parameters = {{u"a", true, false, 0.0f}, {u"b", true, false, 0.5f}};
    project.callback = &MutexHost::Callback;
    return project;
}

void SleepPastTheIdleBound() { std::this_thread::sleep_for(std::chrono::milliseconds(WbVst::kIdleOverdueMs + 20)); }

// Thread C reads a parameter, which runs the overdue idle step (under
// GuiSideLock); inside its first step, once thread B holds the host's mutex
// in effGetParamDisplay and waits for the GUI side, `inStep` runs.
void RaceAnIdleStepWithAHostHoldingItsMutex(ShellHarness& h, MutexHost& host, EditingIdleClient& client,
                                            const std::function<void()>& inStep) {
    std::promise<void> inIdle, holdsMutex;
    std::shared_future<void> holding = holdsMutex.get_future().share();
    bool first = true;
    client.before = [&] {
        if (!first)
            return;
        first = false;
        inIdle.set_value();
        holding.wait();
        // Long enough for B to be waiting for the GUI side.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        inStep();
    };
    client.Attach();
    SleepPastTheIdleBound();

    std::thread c([&] { (void)h.effect->getParameter(h.effect, 1); });
    inIdle.get_future().wait();
    std::thread b([&] {
        std::lock_guard lock(host.mutex);
        holdsMutex.set_value();
        char text[64];
        h.effect->dispatcher(h.effect, effGetParamDisplay, 0, 0, text, 0.0f);
    });
    c.join();
    b.join();
    client.Detach();
}

} // namespace

TEST(HostCalls, AnOverdueIdleStepDoesNotDeadlockWithAHostHoldingItsMutex) {
    // Thread C reads a parameter; the idle step that read runs (overdue, as
    // the host never idles) changes a parameter. Meanwhile thread B holds
    // the host's mutex in effGetParamDisplay and waits for the GUI side.
    MutexHost host;
    ShellHarness h(MutexHostProject());
    ASSERT_NE(h.vst, nullptr);
    EditingIdleClient client(h);
    RaceAnIdleStepWithAHostHoldingItsMutex(h, host, client, [] {});

    EXPECT_EQ(host.deadlocks.load(), 0) << "a host callback waited for the host's mutex while holding GuiSideLock";
    const auto calls = host.Calls({audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
    EXPECT_FLOAT_EQ(calls[1].opt, 0.1f);
    EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);
    for (const auto& call : calls)
        EXPECT_EQ(call.index, h.patchManager.parameters[0]->vstIndex);
}

TEST(HostCalls, HostedPluginsCallsUnderTheGuiSideAreAnsweredWithoutTheHost) {
    // Thread C's overdue idle step (holding GuiSideLock) runs what module
    // plug-ins' GUI parts and hosted plug-ins ask of the host on that side:
    // pass-through calls, and a hosted plug-in's request to move the time.
    // Meanwhile thread B holds the host's mutex and waits for the GUI side.
    MutexHost host;
    ShellHarness h(MutexHostProject());
    ASSERT_NE(h.vst, nullptr);
    host.Dispatch(h.effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.Dispatch(h.effect, effSetBlockSize, 0, 128);
    host.Dispatch(h.effect, effMainsChanged, 0, 1);
    WbAudioMaster* engine = h.vst->Application().GetEngine();
    ASSERT_NE(engine, nullptr);
    ug_vst_plugin hosted;
    hosted.SetAudioMaster(engine);

    // Asked once outside any lock (as from the audio thread): kept.
    char asked[] = "sendVstTimeInfo";
    char vendor[64] = {};
    EXPECT_EQ(engine->CallHost(audioMasterCanDo, 0, 0, asked, 0.0f), 1);
    EXPECT_EQ(engine->CallHost(audioMasterGetVendorString, 0, 0, vendor, 0.0f), 1);

    struct Case {
        int32_t opcode;
        const char* text; // a capability asked, or null
        intptr_t expected;
    };
    const Case cases[] = {
        {audioMasterGetSampleRate, nullptr, 48000},                                   // as the host set them
        {audioMasterGetBlockSize, nullptr, 128},    {audioMasterGetTime, nullptr, 0}, // no time record outside a block
        {audioMasterCanDo, "sendVstTimeInfo", 1},   {audioMasterCanDo, "offline", 0}, // never asked: not made
        {audioMasterGetProductString, nullptr, 0},  {audioMasterGetVendorString, nullptr, 1},
    };
    std::vector<intptr_t> answers;
    std::string vendorUnderLock, productUnderLock;
    int32_t setTimeAnswer = -1;
    VstTimeInfo time{};
    time.samplePos = 12345.0;

    EditingIdleClient client(h);
    RaceAnIdleStepWithAHostHoldingItsMutex(h, host, client, [&] {
        setTimeAnswer = hosted.ForwardSetTime(&time);
        time.samplePos = 0.0; // the queue keeps its own copy
        for (const Case& c : cases) {
            char text[64] = {};
            if (c.text != nullptr)
                std::strcpy(text, c.text);
            answers.push_back(engine->CallHost(c.opcode, 0, 0, text, 0.0f));
            if (c.opcode == audioMasterGetVendorString)
                vendorUnderLock = text;
            if (c.opcode == audioMasterGetProductString)
                productUnderLock = text;
        }
    });

    EXPECT_EQ(host.deadlocks.load(), 0) << "a host callback waited for the host's mutex while holding GuiSideLock";
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], cases[i].expected) << "case " << i << ", opcode " << cases[i].opcode;
    EXPECT_EQ(vendorUnderLock, MutexHost::kVendor);
    EXPECT_EQ(productUnderLock, "");
    EXPECT_EQ(host.Calls({audioMasterCanDo}).size(), 1u) << "only the call made outside the lock reached the host";
    EXPECT_TRUE(
        host.Calls({audioMasterGetSampleRate, audioMasterGetBlockSize, audioMasterGetTime, audioMasterGetProductString})
            .empty());
    EXPECT_EQ(setTimeAnswer, 1);
    const auto setTime = host.Calls({audioMasterSetTime});
    ASSERT_EQ(setTime.size(), 1u) << "the time request reached the host once the lock was let go";
    EXPECT_EQ(setTime[0].samplePos, 12345.0);
}
