// A host that holds one mutex around every dispatcher call and its callback,
// driving one instance from four threads: a UI thread idling the editor, a
// thread reading parameters without the mutex (a host that never idles runs
// the overdue idle step there), a thread asking for display texts and
// chunks, and the audio thread. Every idle step makes an edit (begin, value,
// end), and asks the host what hosted plug-ins ask there (capabilities, a
// time to move to), while the reading thread asks the same outside any lock.
// No host callback gives up waiting for the mutex, the edits arrive whole
// and in order, and none from the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/wb_audio_master.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"

TEST(HostMutex, EditsFromEveryIdlePathReachAMutexHostInOrder) {
    MutexHost host;
    ShellProject project;
    project.parameters = {{u"a", true, false, 0.0f}, {u"b", true, false, 0.5f}};
    project.callback = &MutexHost::Callback;
    ShellHarness h(project);
    ASSERT_NE(h.vst, nullptr);
    host.Dispatch(h.effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host.Dispatch(h.effect, effSetBlockSize, 0, 64);
    host.Dispatch(h.effect, effMainsChanged, 0, 1);
    WbAudioMaster* engine = h.vst->Application().GetEngine();
    ASSERT_NE(engine, nullptr);
    // More capability texts than the instance keeps answers for.
    const auto capability = [](int i) { return "capability " + std::to_string(i % 24); };
    EditingIdleClient client(h);
    int steps = 0;
    client.before = [&] {
        std::string text = capability(steps++);
        (void)engine->CallHost(audioMasterCanDo, 0, 0, text.data(), 0.0f);
        VstTimeInfo time{};
        (void)engine->CallHost(audioMasterSetTime, 0, 0, &time, 0.0f);
    };
    client.Attach();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread::id audioId;
    std::thread audio([&] {
        std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.25f)), out = in;
        while (!stop.load()) {
            h.Process(in, out);
            ++blocks;
        }
    });
    audioId = audio.get_id();
    std::thread ui([&] {
        for (int i = 0; !stop.load(); ++i) {
            host.Dispatch(h.effect, i % 2 ? effEditIdle : effIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(30 + i % 150));
        }
    });
    std::thread reader([&] {
        for (int i = 0; !stop.load(); ++i) {
            (void)h.effect->getParameter(h.effect, i % 2);
            std::string text = capability(i);
            (void)engine->CallHost(audioMasterCanDo, 0, 0, text.data(), 0.0f);
        }
    });
    std::thread texts([&] {
        for (int i = 0; !stop.load(); ++i) {
            char text[64];
            host.Dispatch(h.effect, effGetParamDisplay, i % 2, 0, text);
            void* chunk = nullptr;
            if (i % 16 == 0)
                host.Dispatch(h.effect, effGetChunk, 1, 0, &chunk);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    audio.join();
    ui.join();
    reader.join();
    texts.join();
    // What the last steps queued goes out with the next host call.
    (void)h.effect->getParameter(h.effect, 0);
    client.Detach();

    EXPECT_EQ(host.deadlocks.load(), 0) << "a host callback waited for the host's mutex while holding GuiSideLock";
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(host.Calls({audioMasterSetTime}).size(), static_cast<size_t>(steps)) << "every time request went out";
    const auto calls = host.Calls({audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit});
    ASSERT_GE(calls.size(), 6u) << "idle steps ran and made edits";
    ASSERT_EQ(calls.size() % 3, 0u);
    float expected = calls[1].opt;
    for (size_t i = 0; i < calls.size(); i += 3) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].opcode, audioMasterBeginEdit);
        EXPECT_EQ(calls[i + 1].opcode, audioMasterAutomate);
        EXPECT_EQ(calls[i + 2].opcode, audioMasterEndEdit);
        EXPECT_NEAR(calls[i + 1].opt, expected, 1e-6f) << "edits arrive in the order they were made";
        expected = expected >= 0.85f ? 0.1f : expected + 0.1f;
        for (size_t k = i; k < i + 3; ++k)
            EXPECT_NE(calls[k].thread, audioId);
    }
}
