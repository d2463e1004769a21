// A host that drives one plug-in from four threads at once, as Linux hosts
// do: the thread that made it, a UI thread for the editor and idle calls, an
// audio thread that also automates, and a thread that chooses programs and
// reads parameters and chunks. The GUI side is handed between the non-audio
// threads without a race, and the audio thread never waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"

TEST(HostThreads, IdleProgramsAndChunksFromEveryHostThread) {
    ShellProject project;
    project.parameters = {{u"a", true, false, 0.2f}, {u"b", true, false, 0.3f}};
    ShellHarness h(project);
    h.Start(44100.0f, 64);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio([&] {
        std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.25f)), out = in;
        for (int i = 0; !stop.load(); ++i) {
            h.effect->setParameter(h.effect, i % 2, static_cast<float>(i % 100) / 100.0f);
            if (i % 50 == 0)
                h.Dispatch(effSetProgram, 0, (i / 50) % 4);
            h.Process(in, out);
            ++blocks;
        }
    });
    std::thread ui([&] {
        while (!stop.load()) {
            h.Dispatch(effEditIdle);
            h.Dispatch(effIdle);
        }
    });
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            h.Dispatch(effSetProgram, 0, 4 + i % 4);
            (void)h.Dispatch(effGetProgram);
            (void)h.effect->getParameter(h.effect, i % 2);
            char text[64];
            h.Dispatch(effGetParamDisplay, i % 2, 0, text);
            void* chunk = nullptr;
            h.Dispatch(effGetChunk, 1, 0, &chunk);
        }
    });
    while (blocks.load() < 2000)
        std::this_thread::yield();
    stop = true;
    audio.join();
    ui.join();
    host.join();

    // The program the host chose last is the one the GUI side shows after
    // one more idle call from the UI thread.
    std::thread([&] { h.Dispatch(effSetProgram, 0, 9); }).join();
    EXPECT_EQ(h.Dispatch(effGetProgram), 9);
    std::thread([&] { h.Dispatch(effEditIdle); }).join();
    EXPECT_EQ(h.patchManager.current, 9);
}
