// Host automation of every parameter from two threads while a third runs
// blocks, replacing and accumulating in turn: nothing races, and after the
// next block the DSP side of each parameter holds the last value the host
// set (what getParameter reports) once the host's GUI-to-DSP messages are
// through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/wb_audio_master.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"
#include "tests/torture/torture_host.h"

namespace {

void Block(AEffect* effect, int32_t frames, bool replacing) {
    std::vector<float> in[2] = {std::vector<float>(static_cast<size_t>(frames), 0.5f),
                                std::vector<float>(static_cast<size_t>(frames), -0.5f)};
    std::vector<float> out[2] = {std::vector<float>(static_cast<size_t>(frames)),
                                 std::vector<float>(static_cast<size_t>(frames))};
    float* inPtr[2] = {in[0].data(), in[1].data()};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    if (replacing)
        effect->processReplacing(effect, inPtr, outPtr, frames);
    else
        effect->process(effect, inPtr, outPtr, frames);
}

TEST(HostTortureThreads, AutomationFromTwoThreadsWhileBlocksRun) {
    ShellProject project;
    for (int i = 0; i < 8; ++i)
        project.parameters.push_back(
            {CString(u"P") + CString(std::u16string(1, static_cast<char16_t>(u'a' + i))), i % 3 != 2, false, 0.0f});
    ShellHarness h(project);
    ASSERT_NE(h.effect, nullptr);
    ASSERT_EQ(h.effect->numParams, 8);
    h.Start(44100.0f, 64);

    for (int pass = 0; pass < 3; ++pass) {
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            for (int block = 0; !stop.load(); ++block)
                Block(h.effect, block % 3 == 0 ? 7 : 64, block % 2 == 0);
        });
        {
            TortureAutomation automation(h.effect);
            automation.Start(400);
            while (!automation.Finished())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.store(true);
        audio.join();
        // The next block, on an audio thread of its own; what the flood left
        // in the GUI-to-DSP queue's overflow follows after the host's next
        // idle calls.
        WbAudioMaster* engine = h.vst->Application().GetEngine();
        ASSERT_NE(engine, nullptr);
        std::thread([&] { Block(h.effect, 64, pass % 2 == 0); }).join();
        for (int i = 0; i < 100 && !engine->GuiToDspQueue().IsEmpty(); ++i) {
            h.Dispatch(effIdle);
            std::thread([&] { Block(h.effect, 64, pass % 2 == 0); }).join();
        }

        for (int32_t i = 0; i < h.effect->numParams; ++i) {
            const float value = h.effect->getParameter(h.effect, i);
            FakeParameter* parameter = nullptr;
            for (auto& p : h.patchManager.parameters)
                if (p->vstIndex == i)
                    parameter = p.get();
            ASSERT_NE(parameter, nullptr) << i;
            const auto& applied = h.dspParameters[static_cast<size_t>(parameter->handle - 1000)]->applied;
            ASSERT_FALSE(applied.empty()) << "parameter " << i;
            EXPECT_EQ(applied.back(), value) << "parameter " << i << " pass " << pass;
        }
    }
}

} // namespace
