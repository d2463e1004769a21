// The voices of a polyphonic "Wave Player" switching between two files while
// blocks run: each switch reaches voice 0's request, which the instance's one
// loader reads (a file it read before, unchanged on disk, is shared, not read
// again) while the voices play on and let go of what none of them plays any
// more (freed on the loader thread). In the end every voice holds the last
// file, one copy for all of them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/file_loader.h"
#include "modules/players/ug_wave_in.h"
#include "testing/module_bench.h"
#include "testing/wav_fixture.h"

namespace {

using namespace wav_fixture;

TEST(SharedReadStress, VoicesSwitchingFilesShareEveryRead) {
    constexpr int kVoices = 8;
    constexpr int kSwitches = 12;
    constexpr int kBlock = 64;
    TempFolder folder;
    const std::string files[] = {
        folder.Write("a.wav", Wav(Fmt(1, 1, 44100, 16), Pcm16(std::vector<int16_t>(30000, 4096)))),
        folder.Write("b.wav", Wav(Fmt(1, 2, 44100, 16), Pcm16(std::vector<int16_t>(50000, -4096)))),
    };
    ModuleBench bench({.record = false, .voices = kVoices});
    bench.Application().backgroundFileLoads = true;
    bench.Create<ug_wave_player>();
    for (int v = 0; v < kVoices; ++v) {
        bench.ScriptVoice(v);
        bench.SetAudioStream(ug_wave_player::PN_GATE, 0, [v](uint32_t t) { return (t + 37u * v) % 700 < 350; });
        for (int s = 0; s < kSwitches; ++s)
            bench.SetValue(ug_wave_player::PN_FILE_NAME, static_cast<uint32_t>(kBlock * (1 + 3 * s)),
                           CString::FromUtf8(files[s % 2]));
    }
    auto voice = [&](int v) -> ug_wave_player& { return static_cast<ug_wave_player&>(bench.Voice(v)); };
    auto loading = [&] {
        for (int v = 0; v < kVoices; ++v)
            if (voice(v).RequestPending())
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bench.Run(kBlock * 3 * kSwitches, kBlock);
    while (loading() && std::chrono::steady_clock::now() < deadline) {
        bench.Run(kBlock, kBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(loading()) << "a voice's last file never came";
    const ug_wave_in::WaveFileData* last = voice(0).FileData();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->channels, 2);
    for (int v = 1; v < kVoices; ++v)
        EXPECT_EQ(voice(v).FileData(), last) << "voice " << v;
}

} // namespace
