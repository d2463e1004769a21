// The packed demo synth driven through its binary interface by hosts that
// do what hosts may do with their MIDI: free or overwrite the event list as
// soon as effProcessEvents returns, or send a block of 10,000 events in time
// order or in none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/e2e/demo_plugin.h"
#include "tests/torture/torture_host.h"

namespace {

constexpr int kBlock = 512;

// Resumes the instance and runs blocks with lists the caller builds.
class EventHost {
public:
    explicit EventHost(DemoInstance& synth) : synth_(synth) {
        const AEffect* effect = synth.Effect();
        inputs_.assign(static_cast<size_t>(std::max(effect->numInputs, 0)), std::vector<float>(kBlock, 0.0f));
        outputs_.assign(static_cast<size_t>(effect->numOutputs), std::vector<float>(kBlock, 0.0f));
        for (auto& c : inputs_)
            in_.push_back(c.data());
        for (auto& c : outputs_)
            out_.push_back(c.data());
        synth.Dispatch(effMainsChanged, 0, 1);
        synth.Dispatch(effStartProcess);
    }
    // One block; its output's RMS over all channels.
    double Block() {
        AEffect* effect = synth_.Effect();
        effect->processReplacing(effect, in_.data(), out_.data(), kBlock);
        double sum = 0.0;
        for (const auto& c : outputs_)
            for (float v : c)
                sum += static_cast<double>(v) * v;
        return std::sqrt(sum / static_cast<double>(kBlock * outputs_.size()));
    }
    bool Finite() const {
        for (const auto& c : outputs_)
            for (float v : c)
                if (!std::isfinite(v))
                    return false;
        return true;
    }

private:
    DemoInstance& synth_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> in_;
    std::vector<float*> out_;
};

// The host's list is gone, or holds other bytes, before the block that
// plays it: the plug-in plays what the list held at effProcessEvents.
TEST(HostEdgesEvents, AListFreedOrOverwrittenAfterEffProcessEventsStillPlays) {
    enum class After { Freed, Overwritten };
    for (After after : {After::Freed, After::Overwritten}) {
        SCOPED_TRACE(after == After::Freed ? "freed" : "overwritten");
        DemoInstance synth;
        ASSERT_TRUE(synth.Loaded()) << synth.Error();
        EventHost host(synth);
        EXPECT_EQ(host.Block(), 0.0) << "silent before any note";

        auto events = std::make_unique<TortureEvents>();
        events->AddMidi(0, 0x90, 60, 110);
        events->AddMidi(7, 0x90, 64, 110);
        // A universal non-real-time SysEx that the demo does not act on.
        events->AddSysex(9, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
        VstEvents* list = events->Block();
        ASSERT_EQ(synth.Dispatch(effProcessEvents, 0, 0, list), 1);
        if (after == After::Freed) {
            events.reset();
        } else {
            // The host reuses its records for other events: note-offs of
            // keys that never sounded, and a dump of other bytes.
            const int32_t count = list->numEvents;
            for (int32_t i = 0; i < count; ++i) {
                VstEvent* e = (&list->events[0])[i];
                if (e->type == kVstMidiType)
                    std::memcpy(reinterpret_cast<VstMidiEvent*>(e)->midiData, "\x80\x10\x00", 3);
                else
                    std::memset(reinterpret_cast<VstMidiSysexEvent*>(e)->sysexDump, 0xEE, 6);
            }
            list->numEvents = 0;
        }
        double level = 0.0;
        for (int i = 0; i < 8; ++i)
            level = std::max(level, host.Block());
        EXPECT_GT(level, 0.01) << "the notes of the host's list did not sound";
        EXPECT_TRUE(host.Finite());
    }
}

// 10,000 events in one block: controllers (the demo maps none of them to
// anything audible) with a note in the middle, in time order and shuffled.
// The shuffled block must cost about what the ordered one costs; placing
// each event by a search from the list's tail made it hundreds of times
// dearer (tens of seconds), so the check is on that ratio, with an absolute
// bound far above what a linear cost needs even under the sanitizers.
TEST(HostEdgesEvents, TenThousandEventsInOneBlockSortedOrNotCostAboutTheSame) {
    constexpr int kEvents = 10000;
    auto flood = [](bool shuffled) {
        std::vector<int32_t> offsets(kEvents);
        for (int i = 0; i < kEvents; ++i)
            offsets[static_cast<size_t>(i)] = i * kBlock / kEvents;
        if (shuffled)
            std::shuffle(offsets.begin(), offsets.end(), std::mt19937(11));
        TortureEvents events;
        for (int i = 0; i < kEvents; ++i)
            events.AddMidi(offsets[static_cast<size_t>(i)], 0xB0, static_cast<uint8_t>(20 + i % 10),
                           static_cast<uint8_t>(i % 128));
        events.AddMidi(kBlock / 2, 0x90, 60, 110);

        DemoInstance synth;
        EXPECT_TRUE(synth.Loaded()) << synth.Error();
        EventHost host(synth);
        host.Block();
        synth.Dispatch(effProcessEvents, 0, 0, events.Block());
        const auto start = std::chrono::steady_clock::now();
        host.Block();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(host.Finite());
        double level = 0.0;
        for (int i = 0; i < 4; ++i)
            level = std::max(level, host.Block());
        EXPECT_GT(level, 0.01) << "the note inside the flood did not sound";
        return seconds;
    };
    const double sorted = flood(false);
    const double shuffled = flood(true);
    EXPECT_LT(shuffled, 4.0 * sorted + 0.25) << "sorted " << sorted << " s, shuffled " << shuffled << " s";
    EXPECT_LT(std::max(sorted, shuffled), 5.0);
}

// A host reloads whole banks from a thread of its own while a note sounds
// and blocks run: every block stays finite, the note goes on sounding, and
// the bank loaded last is the one the plug-in keeps. The banks differ in
// their cutoff: the note is loud under the high one only (about 0.003 at
// most under the low one). Every tenth reload (a high one) the reloading
// thread waits until blocks have run after it, so that the note is heard
// under the high bank after reloads, however the threads are scheduled.
TEST(HostEdgesEvents, BanksReloadedFromAnotherThreadWhileANoteSounds) {
    DemoInstance synth;
    ASSERT_TRUE(synth.Loaded()) << synth.Error();
    const int cutoff = synth.ParameterIndex("Cutoff");
    ASSERT_GE(cutoff, 0);
    synth.SetParameter(cutoff, 0.2f);
    const std::vector<uint8_t> low = synth.GetChunk();
    synth.SetParameter(cutoff, 0.8f);
    const std::vector<uint8_t> high = synth.GetChunk();
    EventHost host(synth);
    TortureEvents note;
    note.AddMidi(0, 0x90, 57, 110);
    ASSERT_EQ(synth.Dispatch(effProcessEvents, 0, 0, note.Block()), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> reloads{0};
    std::atomic<int> blocks{0};
    std::thread loader([&] {
        for (int i = 0; !stop.load(); ++i) {
            synth.SetChunk(i % 2 == 0 ? low : high);
            ++reloads;
            if (i % 10 == 9) {
                // A block that starts after the reload plays it.
                const int seen = blocks.load();
                while (blocks.load() < seen + 2 && !stop.load())
                    std::this_thread::yield();
            }
        }
    });
    double level = 0.0;
    bool finite = true;
    for (int i = 0; i < 200 || reloads.load() < 20; ++i) {
        level = std::max(level, host.Block());
        finite = finite && host.Finite();
        ++blocks;
    }
    stop = true;
    loader.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(level, 0.01) << "the held note stopped sounding";

    synth.SetChunk(low);
    synth.Dispatch(effEditIdle);
    EXPECT_NEAR(synth.GetParameter(cutoff), 0.2f, 1e-6f);
}

} // namespace
