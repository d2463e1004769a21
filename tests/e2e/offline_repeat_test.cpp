// An offline render through the whole plug-in repeats whatever the host's UI
// thread does meanwhile: the SoundFont player whose bank follows the program
// (TimGM6mb, TimGM6mb, a copy of it, FluidR3_GM), a host that says it renders
// offline and idles the plug-in from its UI thread every millisecond, so that
// idle steps land inside blocks, and a script of program chunks, MIDI program
// changes handed over out of time order, and sample-rate and block-size
// changes (each one rebuilds the engine from the GUI side's values).
//
// The idle step follows what the sound side chose (the bank it took, the
// presets a program change on the player's channel selected) into the panel
// and the value the host saves. What it saw depends on where inside a block
// it ran; none of it may reach the sound side, nor a rebuilt engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"

namespace {

using host_rig::Midi;
using host_rig::RigHost;
using host_rig::SameBytes;

const char* const kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The host's calls, one step to a ";": "play" runs a block with the MIDI that
// follows it in the host's order ("pcP@T" a program change to P at frame T,
// "onK@T" a note on, "off" All Notes Off at 0, all on the player's own
// channel, where a program change also selects that preset on the bank
// playing; "pcP@T/2" a program change on the second channel, which only
// changes the program); "chunkP" sets the program chunk of program P;
// "slow" suspends, changes to 22050 Hz with 64-frame blocks and resumes,
// "fast" back to 48 kHz with 256 (each rate change rebuilds the engine).
struct Script {
    const char* name;
    const char* steps;
};
const Script kScripts[] = {
    // Two program changes in one block, latest first, chunks and rate
    // changes around them: the panel, showing the bank the sound side took,
    // wrote its channel table into the value and sent it back.
    {"OutOfOrderChangesChunksAndRates",
     "play; chunk1; play pc1@92 off; fast; play; play; play; slow; chunk0; play pc3@62 pc1@1; chunk0; play;"
     "play pc3@51 pc0@2 off; fast; play pc2@165 pc0@0 off; play pc0@125 on64@41 off; slow;"
     "play pc3@46 pc2@27 on70@61 off; play pc2@45 pc3@24; play pc1@40 pc2@32; fast; slow; play; play pc3@28 pc1@3;"
     "fast; slow; play; chunk2; play pc2@57 on57@60; play pc0@41 pc0@20 on70@46; play off; play on64@26;"
     "play pc2@21 pc1@10; play pc1@43 pc3@39; play pc2@23 pc2@6; play off; play on52@2; chunk0; play; play off;"
     "fast; play pc3@240 pc2@121; chunk3; chunk3; slow; play pc0@39 on63@33; play pc1@62 pc3@14; play pc0@58; play;"
     "play; play; play; play; play; play; play"},
    // A preset chosen by MIDI, in the next block a program change whose
    // table chooses the channels again on the same bank, then a rate change:
    // the rebuilt engine starts from the "Patch" the panel last followed,
    // which was the preset chosen by MIDI when an idle step came between
    // the two blocks and the sound side said nothing of the table's choice.
    {"ATableChosenAgainBeforeARebuild",
     "chunk1; chunk1; play on67@156; play; play; play; play pc7@62 on55@105; play pc1@114/2 off; play; slow; play off;"
     "play; play pc7@40 on48@15 off; play; play; play"},
};

// Runs the script on `host`, setting the program chunks from `chunks`.
void RunScript(RigHost& host, const Script& script, std::vector<std::vector<uint8_t>>& chunks) {
    std::istringstream steps(script.steps);
    std::string step;
    while (std::getline(steps, step, ';')) {
        std::istringstream words(step);
        std::string kind;
        words >> kind;
        if (kind == "slow" || kind == "fast") {
            host.Suspend();
            host.SetSampleRate(kind == "slow" ? 22050.0 : 48000.0);
            host.SetBlockSize(kind == "slow" ? 64 : 256);
            host.Resume();
        } else if (kind.starts_with("chunk")) {
            std::vector<uint8_t>& chunk = chunks.at(static_cast<size_t>(std::stoi(kind.substr(5))));
            host.Dispatch(effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data());
        } else {
            ASSERT_EQ(kind, "play");
            std::vector<Midi> events;
            for (std::string word; words >> word;) {
                const size_t at = word.find('@');
                if (word == "off")
                    events.push_back({0, 0xB0, 123, 0});
                else if (word.starts_with("pc"))
                    events.push_back({std::stoi(word.substr(at + 1)),
                                      static_cast<uint8_t>(word.ends_with("/2") ? 0xC1 : 0xC0),
                                      static_cast<uint8_t>(std::stoi(word.substr(2, at - 2))), 0});
                else
                    events.push_back({std::stoi(word.substr(at + 1)), 0x90,
                                      static_cast<uint8_t>(std::stoi(word.substr(2, at - 2))), 100});
            }
            host.Block(events);
        }
    }
}

TEST(OfflineRenders, RepeatWhateverTheUiThreadDoesInsideBlocks) {
    for (const char* bank : {kTim, kFluid}) {
        if (!std::filesystem::exists(bank))
            GTEST_SKIP() << bank << " is not installed (scripts/install-deps installs it)";
    }
    const std::string copy = ScratchPath("tim-copy.sf2");
    std::filesystem::copy_file(kTim, copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> arguments{"--soundfont-player", kTim};
    for (const std::string& b : {std::string(kTim), std::string(kTim), copy, std::string(kFluid)}) {
        arguments.push_back("--program-bank");
        arguments.push_back(b);
    }
    arguments.push_back("--polyphony");
    arguments.push_back("8");
    std::string error;
    const std::string plugin = PackProject("offline-repeat", arguments, error);
    ASSERT_FALSE(plugin.empty()) << error;

    // The program chunks the host sets: each program as a fresh instance
    // saves it.
    std::vector<std::vector<uint8_t>> chunks;
    {
        RigHost saved(plugin, {.level = kVstProcessLevelOffline});
        ASSERT_TRUE(saved.Loaded()) << saved.Error();
        for (int program = 0; program < 4; ++program) {
            saved.SetProgram(program);
            void* data = nullptr;
            const intptr_t size = saved.Dispatch(effGetChunk, 1, 0, &data);
            ASSERT_GT(size, 0);
            chunks.emplace_back(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        }
    }
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.name);
        const auto render = [&] {
            RigHost host(plugin, {.level = kVstProcessLevelOffline, .uiIdleMs = 1});
            EXPECT_TRUE(host.Loaded()) << host.Error();
            if (!host.Loaded())
                return std::vector<std::vector<float>>{};
            host.Resume();
            RunScript(host, script, chunks);
            return host.Output();
        };
        constexpr int kRenders = 50;
        const std::vector<std::vector<float>> first = render();
        ASSERT_FALSE(first.empty());
        float peak = 0.0f;
        for (const float x : first[0])
            peak = std::max(peak, std::abs(x));
        ASSERT_GT(peak, 0.01f) << "the render is silent";
        int differing = 0;
        for (int run = 1; run < kRenders; ++run)
            differing += SameBytes(render(), first) ? 0 : 1;
        EXPECT_EQ(differing, 0) << differing << " of " << kRenders - 1 << " renders differ from the first";
    }
}

} // namespace
