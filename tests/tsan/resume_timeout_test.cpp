// Suspend and resume that give up while a block runs, with blocks going on
// around them on an audio thread: the resume's All Notes Off is handed to
// that thread without a race, and the plug-in plays on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/message_box.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"

TEST(ResumeTimeout, TheResumeEndsOnTheAudioThreadAfterTheBlock) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    TestPatchDsp* patch = h.Patch();
    ASSERT_NE(patch, nullptr);
    TestPatchDsp::hold = true;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.25f)), out = in;
        while (!stop.load()) {
            h.Process(in, out);
            ++blocks;
        }
    });
    while (!TestPatchDsp::inside.load())
        std::this_thread::yield();
    patch->midiIn.clear(); // the audio thread is held inside the patch
    MessageBoxCapture boxes;
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effMainsChanged, 0, 1);
    TestPatchDsp::hold = false;
    const int before = blocks.load();
    while (blocks.load() < before + 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(boxes.Texts().size(), 2u);
    EXPECT_TRUE(h.vst->IsActive());
    int notesOff = 0;
    for (const auto& m : patch->midiIn)
        notesOff += m.bytes == std::vector<uint8_t>{0xB0, 0x7B, 0x00};
    EXPECT_EQ(notesOff, 1);
}
