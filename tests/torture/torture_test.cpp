// The plug-in driven as a careless host drives it, only through its effect
// record: many open and close cycles; stream settings changed between
// blocks, blocks of 1 to 4096 samples and of none; the replacing and the
// accumulating call alternating; programs and chunks (good and damaged)
// between blocks; MIDI bursts larger than a block can carry. The threaded
// part (automation from two threads while blocks run) is in tests/tsan.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win/message_box.h"
#include "tests/shell/shell_fixture.h"
#include "tests/torture/torture_host.h"

namespace {

using Channels = std::vector<std::vector<float>>;

ShellProject Project(int parameters) {
    ShellProject project;
    for (int i = 0; i < parameters; ++i)
        project.parameters.push_back({CString(u"P") + CString(std::u16string(1, static_cast<char16_t>(u'a' + i))),
                                      i % 3 != 2, false, 0.1f * static_cast<float>(i % 10)});
    return project;
}

void Settings(ShellHarness& h, float rate, int32_t block) {
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    h.Dispatch(effSetBlockSize, 0, block);
    h.Dispatch(effMainsChanged, 0, 1);
}

// One block of `frames`, input a ramp that depends on `seed`; the output is
// checked: replacing gives the input, accumulating adds it to what was there.
void CheckedBlock(ShellHarness& h, int32_t frames, bool replacing, int seed) {
    const size_t n = static_cast<size_t>(frames);
    Channels in(2, std::vector<float>(n + 1)), out(2, std::vector<float>(n + 1, 0.25f));
    for (size_t c = 0; c < 2; ++c) {
        for (size_t i = 0; i <= n; ++i)
            in[c][i] = static_cast<float>((static_cast<int>(i) + seed + static_cast<int>(c) * 13) % 97) / 97.0f;
    }
    float* inPtr[2] = {in[0].data(), in[1].data()};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    if (replacing)
        h.effect->processReplacing(h.effect, inPtr, outPtr, frames);
    else
        h.effect->process(h.effect, inPtr, outPtr, frames);
    for (size_t c = 0; c < 2; ++c) {
        for (size_t i = 0; i < n; ++i) {
            const float expected = replacing ? in[c][i] : 0.25f + in[c][i];
            ASSERT_EQ(out[c][i], expected) << "channel " << c << " sample " << i << " of " << frames
                                           << (replacing ? " (replacing)" : " (accumulating)");
        }
        ASSERT_EQ(out[c][n], 0.25f) << "written past the block of " << frames;
    }
}

TEST(HostTorture, ManyOpenAndCloseCycles) {
    for (int cycle = 0; cycle < 40; ++cycle) {
        ShellHarness h(Project(cycle % 5));
        ASSERT_NE(h.effect, nullptr) << cycle;
        if (cycle % 4 == 3)
            continue; // closed without ever being resumed
        Settings(h, cycle % 2 ? 48000.0f : 44100.0f, 64);
        CheckedBlock(h, 64, cycle % 2 == 0, cycle);
        if (cycle % 3 == 0)
            h.Dispatch(effMainsChanged, 0, 0); // suspended before the close, or not
    }
}

TEST(HostTorture, StreamSettingsChangeBetweenBlocksOfEverySize) {
    ShellHarness h(Project(3));
    ASSERT_NE(h.effect, nullptr);
    int seed = 0;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 22050.0f, 44100.0f}) {
        for (const int32_t block : {1, 7, 64, 441, 4096, 0}) {
            Settings(h, rate, block);
            for (int i = 0; i < 4; ++i) {
                CheckedBlock(h, block, i % 2 == 0, ++seed);
                // A block of no samples between any two.
                CheckedBlock(h, 0, i % 2 != 0, seed);
            }
            // A host that processes fewer samples than it announced.
            if (block > 1)
                CheckedBlock(h, block / 2, true, ++seed);
        }
    }
    // Resume twice, suspend twice: nothing breaks.
    h.Dispatch(effMainsChanged, 0, 1);
    h.Dispatch(effMainsChanged, 0, 1);
    CheckedBlock(h, 64, true, 1);
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effMainsChanged, 0, 0);
}

TEST(HostTorture, ProgramsAndChunksBetweenBlocks) {
    ShellHarness h(Project(6));
    ASSERT_NE(h.effect, nullptr);
    MessageBoxCapture boxes;
    Settings(h, 44100.0f, 64);
    for (int p = 0; p < 128; ++p)
        h.patchManager.programValues[static_cast<size_t>(p)] = {0.01f * static_cast<float>(p)};
    const int32_t programs = h.effect->numPrograms;
    uint32_t random = 12345;
    auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return static_cast<int32_t>((random >> 16) & 0x7FFF);
    };
    for (int step = 0; step < 300; ++step) {
        switch (next() % 5) {
        case 0: {
            // Programs out of range included.
            const int32_t program = next() % (programs + 8) - 4;
            h.Dispatch(effSetProgram, 0, program);
            const auto current = static_cast<int32_t>(h.Dispatch(effGetProgram));
            ASSERT_GE(current, 0);
            ASSERT_LT(current, programs);
            break;
        }
        case 1:
        case 2: {
            const bool preset = next() % 2 == 0;
            void* data = nullptr;
            const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, preset ? 1 : 0, 0, &data));
            ASSERT_GT(size, 0);
            std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            h.Dispatch(effSetChunk, preset ? 1 : 0, size, chunk.data());
            if (next() % 2 == 0) {
                // Damaged: cut short, or its bytes changed.
                std::vector<uint8_t> damaged = chunk;
                if (next() % 2 == 0)
                    damaged.resize(static_cast<size_t>(next()) % damaged.size());
                else
                    for (int k = 0; k < 8; ++k)
                        damaged[static_cast<size_t>(next()) % damaged.size()] ^= static_cast<uint8_t>(next());
                uint8_t none = 0;
                h.Dispatch(effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(damaged.size()),
                           damaged.empty() ? &none : damaged.data());
            }
            break;
        }
        case 3: {
            char name[64] = "Renamed";
            h.Dispatch(effSetProgramName, 0, 0, name);
            char read[64] = {};
            h.Dispatch(effGetProgramNameIndexed, next() % (programs + 2) - 1, 0, read);
            break;
        }
        default: h.Dispatch(effCopyProgram, next() % (programs + 2) - 1); break;
        }
        CheckedBlock(h, 64, step % 2 == 0, step);
    }
}

TEST(HostTorture, MidiBurstsLargerThanABlockCanCarry) {
    ShellHarness h;
    ASSERT_NE(h.effect, nullptr);
    Settings(h, 44100.0f, 64);
    for (int burst = 0; burst < 6; ++burst) {
        TortureEvents events;
        for (int i = 0; i < 3000; ++i) {
            // Delta frames inside the block, and some that a careless host
            // puts outside it.
            const int32_t delta = i % 50 == 0 ? (i % 100 == 0 ? -3 : 64 + i) : i % 64;
            events.AddMidi(delta, static_cast<uint8_t>((i % 2 ? 0x90 : 0x80) | (i % 16)), static_cast<uint8_t>(i % 128),
                           static_cast<uint8_t>((i * 7) % 128));
            if (i % 500 == 0) {
                std::vector<uint8_t> dump(static_cast<size_t>(3000 + burst * 1000), 0x11);
                dump.front() = 0xF0;
                dump.back() = 0xF7;
                events.AddSysex(i % 64, std::move(dump));
            }
        }
        h.host.eventBlocks.clear();
        h.effect->dispatcher(h.effect, effProcessEvents, 0, 0, events.Block(), 0.0f);
        CheckedBlock(h, 64, burst % 2 == 0, burst);
        CheckedBlock(h, 64, true, burst + 1);
        for (const auto& block : h.host.eventBlocks) {
            for (const HostEvent& event : block) {
                ASSERT_GE(event.deltaFrames, 0);
                ASSERT_LT(event.deltaFrames, 64);
                if (event.type == kVstSysExType) {
                    ASSERT_EQ(static_cast<size_t>(event.dumpBytes), event.bytes.size());
                    ASSERT_LE(event.dumpBytes, WbVst::kJoinBufferSize);
                }
            }
        }
    }
    // Events handed over with no block to follow, then a suspend: nothing is
    // read from the host's block after it is gone.
    {
        TortureEvents events;
        for (int i = 0; i < 100; ++i)
            events.AddMidi(i % 64, 0x90, 60, 100);
        h.effect->dispatcher(h.effect, effProcessEvents, 0, 0, events.Block(), 0.0f);
    }
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effMainsChanged, 0, 1);
    CheckedBlock(h, 64, true, 3);
}

} // namespace
