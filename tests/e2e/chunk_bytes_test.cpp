// The bytes of the demo synth's chunks: the same state writes the same bytes,
// whichever thread brought the instance there and whether it was restored
// from a chunk, so that hosts and users can compare saved sessions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/e2e/demo_plugin.h"

namespace {

struct Chunks {
    std::vector<uint8_t> bank;
    std::vector<uint8_t> program;
};

Chunks Read(DemoInstance& synth) { return {synth.GetChunk(false), synth.GetChunk(true)}; }

} // namespace

TEST(DemoSynthChunkBytes, TheSameProgramWritesTheSameBytesFromAnyThread) {
    DemoInstance here;
    DemoInstance there;
    ASSERT_TRUE(here.Loaded()) << here.Error();
    ASSERT_TRUE(there.Loaded()) << there.Error();
    here.SetProgram(3);
    std::thread([&] { there.SetProgram(3); }).join();
    ASSERT_EQ(there.GetProgram(), 3);
    const Chunks a = Read(here);
    const Chunks b = Read(there);
    ASSERT_FALSE(a.program.empty());
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.bank, b.bank);
}

TEST(DemoSynthChunkBytes, ARestoredInstanceWritesTheBytesItWasRestoredFrom) {
    DemoInstance saved;
    ASSERT_TRUE(saved.Loaded()) << saved.Error();
    const int cutoff = saved.ParameterIndex("Cutoff");
    ASSERT_GE(cutoff, 0);
    saved.SetProgram(2);
    saved.SetParameter(cutoff, 0.3f);
    saved.Render(Score().Seconds(0.05).Note(57, 100, 0.0, 0.02));
    const Chunks original = Read(saved);
    ASSERT_FALSE(original.bank.empty());

    for (bool onAnotherThread : {false, true}) {
        SCOPED_TRACE(onAnotherThread ? "restored from another thread" : "restored on its own thread");
        DemoInstance restored;
        ASSERT_TRUE(restored.Loaded()) << restored.Error();
        auto restore = [&] { restored.SetChunk(original.bank); };
        if (onAnotherThread)
            std::thread(restore).join();
        else
            restore();
        ASSERT_EQ(restored.GetProgram(), 2);
        EXPECT_EQ(Read(restored).bank, original.bank);
        EXPECT_EQ(Read(restored).program, original.program);

        // The program chunk alone, into a fresh instance on program 2.
        DemoInstance one;
        ASSERT_TRUE(one.Loaded()) << one.Error();
        one.SetProgram(2);
        one.SetChunk(original.program, true);
        EXPECT_EQ(Read(one).program, original.program);
    }
}
