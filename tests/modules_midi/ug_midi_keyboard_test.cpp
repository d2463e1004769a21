// "KeyBoard", DSP side: panel key notifications become note messages.
#include "modules/midi/ug_midi_keyboard.h"

#include <gtest/gtest.h>

#include "testing/thread_roles.h"
#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using K = ug_midi_keyboard;

TEST(KeyBoard, NotificationsBecomeNotes) {
    struct Case {
        const char* name;
        int32_t channel;
        std::vector<std::pair<int32_t, int32_t>> keys; // (code, value)
        std::vector<Bytes> want;
    };
    const Case cases[] = {
        {"channel 10", 9, {{3, 60}, {4, 60}}, {{0x99, 60, 90}, {0x89, 60, 64}}},
        {"two keys in order", 0, {{3, 60}, {3, 64}, {4, 60}}, {{0x90, 60, 90}, {0x90, 64, 90}, {0x80, 60, 64}}},
        {"negative key-up ignored", 0, {{4, -1}}, {}},
        {"note masked to 7 bits", 0, {{3, 128 + 5}}, {{0x90, 5, 90}}},
        {"negative channel sends on channel 1", -1, {{3, 1}}, {{0x90, 1, 90}}},
        {"other codes do nothing", 0, {{7, 60}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBench bench;
        auto& kb = bench.Create<ug_midi_keyboard>();
        bench.SetValue(K::PN_CHANNEL, 0, c.channel);
        bench.Run(200, 100);
        for (const auto& k : c.keys)
            kb.PostUiNotify(k.first, k.second);
        bench.Run(200, 100);
        const auto sent = bench.Midi(K::PN_MIDI_OUT);
        ASSERT_EQ(sent.size(), c.want.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].second, c.want[i]);
            EXPECT_EQ(sent[i].first, sent[0].first); // one send step
        }
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// A burst past the pending room between two send steps: every message goes
// out, in order, the overflow sent at once rather than the list grown.
TEST(KeyBoard, BurstPastThePendingRoomKeepsEveryMessageInOrder) {
    ModuleBench bench;
    auto& kb = bench.Create<ug_midi_keyboard>();
    bench.Run(200, 100);
    constexpr int kKeys = 300; // 600 messages
    for (int k = 0; k < kKeys; ++k) {
        kb.PostUiNotify(K::kKeyDown, k % 128);
        kb.PostUiNotify(K::kKeyUp, k % 128);
    }
    bench.Run(200, 100);
    const auto sent = bench.Midi(K::PN_MIDI_OUT);
    ASSERT_EQ(sent.size(), 2u * kKeys);
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(sent[2 * static_cast<size_t>(k)].second, (Bytes{0x90, static_cast<uint8_t>(k % 128), 90})) << k;
        EXPECT_EQ(sent[2 * static_cast<size_t>(k) + 1].second, (Bytes{0x80, static_cast<uint8_t>(k % 128), 64})) << k;
    }
    EXPECT_TRUE(bench.IsAsleep());
}

// The send step sleeps only once nothing waits in the event list: a channel
// change queued for a later sub-block is applied at its time, then the
// module sleeps with nothing left behind; the next key sounds on it.
TEST(KeyBoard, SendStepSleepsOnlyWithNoEventQueued) {
    ModuleBench bench({.subBlockSize = 32});
    auto& kb = bench.Create<ug_midi_keyboard>();
    bench.Run(64, 64);
    kb.PostUiNotify(K::kKeyDown, 60);
    const int32_t channel = 5;
    OnAudioThread([&] { kb.PostPinData(300, K::PN_CHANNEL, DT_ENUM, &channel, 4); });
    bench.Run(400, 64);
    EXPECT_TRUE(bench.IsAsleep());
    EXPECT_FALSE(kb.HasEvents());
    kb.PostUiNotify(K::kKeyDown, 62);
    bench.Run(64, 64);
    const auto sent = bench.Midi(K::PN_MIDI_OUT);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, (Bytes{0x90, 60, 90}));
    EXPECT_EQ(sent[1].second, (Bytes{0x95, 62, 90}));
}

} // namespace
