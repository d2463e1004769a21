// A SoundFont player packed into a plug-in and driven through its binary
// interface by a host that restores state after state (bank chunks naming
// different SoundFont files) from a thread of its own while notes sound and
// blocks of every size run. Each restore makes the player's panel load its
// bank anew and hand it to the voices, which take it on the audio thread: a
// bank let go of while the audio side is taking it is freed under it, which
// the sanitizers stop the run for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "testing/sf2_fixture.h"
#include "tests/torture/torture_host.h"

namespace {

constexpr int kLongestBlock = 512;
constexpr int kRestores = 500;

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Resumes the instance and runs blocks of the length the caller asks for.
class BlockHost {
public:
    explicit BlockHost(DemoInstance& instance) : instance_(instance) {
        outputs_.assign(static_cast<size_t>(instance.Effect()->numOutputs), std::vector<float>(kLongestBlock, 0.0f));
        for (auto& c : outputs_)
            out_.push_back(c.data());
        instance.Dispatch(effMainsChanged, 0, 1);
        instance.Dispatch(effStartProcess);
    }
    // One block of `frames`; its output's peak over all channels, or NaN
    // when a sample is not finite.
    float Block(int frames) {
        AEffect* effect = instance_.Effect();
        effect->processReplacing(effect, nullptr, out_.data(), frames);
        float peak = 0.0f;
        for (const auto& c : outputs_) {
            for (int i = 0; i < frames; ++i) {
                if (!std::isfinite(c[static_cast<size_t>(i)]))
                    return NAN;
                peak = std::max(peak, std::fabs(c[static_cast<size_t>(i)]));
            }
        }
        return peak;
    }

private:
    DemoInstance& instance_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> out_;
};

TEST(HostEdgesSoundFont, BankChunksRestoredFromAnotherThreadWhileNotesSound) {
    // Two bank files of one content: the panel loads a bank whenever the
    // path differs from the one it holds.
    const std::vector<uint8_t> bank = sf2test::StandardBank().Build();
    const std::string paths[2] = {ScratchPath("reload-a.sf2"), ScratchPath("reload-b.sf2")};
    std::string plugins[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WriteBytes(paths[i], bank)) << paths[i];
        std::string error;
        plugins[i] =
            PackProject("soundfont-" + std::to_string(i), {"--soundfont-player", paths[i], "--polyphony", "16"}, error);
        ASSERT_FALSE(plugins[i].empty()) << error;
    }
    // The state a host saved of each: the same project naming the other file.
    std::vector<uint8_t> states[2];
    {
        DemoInstance saved(plugins[1]);
        ASSERT_TRUE(saved.Loaded()) << saved.Error();
        states[1] = saved.GetChunk();
    }
    DemoInstance player(plugins[0]);
    ASSERT_TRUE(player.Loaded()) << player.Error();
    states[0] = player.GetChunk();
    ASSERT_FALSE(states[0].empty());
    ASSERT_NE(states[0], states[1]) << "the chunk names no bank file";

    BlockHost host(player);
    // Held notes on the bank's looped samples (preset "Grand", keys 48-60,
    // soft): they sound for as long as they are held.
    TortureEvents notes;
    for (uint8_t key : {48, 52, 55, 60})
        notes.AddMidi(0, 0x90, key, 50);
    ASSERT_EQ(player.Dispatch(effProcessEvents, 0, 0, notes.Block()), 1);
    EXPECT_GT(host.Block(512), 0.001f) << "the held notes do not sound";

    std::atomic<bool> stop{false};
    std::atomic<int> restores{0};
    std::thread restorer([&] {
        for (int i = 1; !stop.load(); ++i) {
            player.SetChunk(states[i % 2]);
            // The host's UI thread idles its plug-ins now and then.
            if (i % 16 == 0)
                player.Dispatch(effEditIdle);
            restores.fetch_add(1);
        }
    });
    // Blocks of every length up to 256, paced as a sound card paces them, so
    // that the voices take each bank at any point of the panel's next load.
    // A bank the panel lets go of while a voice is taking it is freed only
    // within that short stretch: hundreds of restores give the race its
    // chance.
    std::mt19937 random(28);
    std::uniform_int_distribution<int> length(1, kLongestBlock / 2);
    std::uniform_int_distribution<int> pause(0, 1000);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    bool finite = true;
    int blocks = 0;
    while (elapsed() < std::chrono::seconds(4) || restores.load() < kRestores) {
        if (elapsed() > std::chrono::seconds(20))
            break;
        finite = !std::isnan(host.Block(length(random))) && finite;
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ++blocks;
    }
    stop = true;
    restorer.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(restores.load(), kRestores) << "too few restores for a race in " << blocks << " blocks";

    // The state restored last is the one the plug-in keeps (its channel
    // choices too), and its bank plays new notes (a new bank ends the notes
    // that sounded).
    const int last = restores.load() % 2;
    player.Dispatch(effEditIdle);
    EXPECT_EQ(player.GetChunk(), states[last]);
    // The audio side takes the last bank within a few blocks; notes that
    // start before it does end with the hand-over.
    for (int i = 0; i < 8; ++i) {
        player.Dispatch(effEditIdle);
        host.Block(512);
    }
    TortureEvents replay;
    for (uint8_t key : {48, 52, 55, 60})
        replay.AddMidi(0, 0x80, key, 0);
    for (uint8_t key : {50, 57})
        replay.AddMidi(100, 0x90, key, 50);
    ASSERT_EQ(player.Dispatch(effProcessEvents, 0, 0, replay.Block()), 1);
    float level = 0.0f;
    for (int i = 0; i < 8; ++i)
        level = std::max(level, host.Block(512));
    EXPECT_GT(level, 0.001f) << "notes played after the restores are silent";
}

} // namespace
