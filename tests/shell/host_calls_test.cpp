// What the instance tells its host from the GUI side (automation, begin and
// end of an edit, display updates) reaches a host that holds one mutex
// around its dispatcher calls and its callback, without a deadlock, in the
// order it was made, and never from a thread that still holds GuiSideLock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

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

} // namespace

TEST(HostCalls, AnOverdueIdleStepDoesNotDeadlockWithAHostHoldingItsMutex) {
    // Thread C reads a parameter; the idle step that read runs (overdue, as
    // the host never idles) changes a parameter. Meanwhile thread B holds
    // the host's mutex in effGetParamDisplay and waits for the GUI side.
    MutexHost host;
    ShellHarness h(MutexHostProject());
    ASSERT_NE(h.vst, nullptr);
    EditingIdleClient client(h);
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
