// "Sound In" and "Sound Out": twelve-channel device modules that move no
// audio in a plug-in; audio enters and leaves through the host instead.
#include <gtest/gtest.h>

#include "engine/ug_container.h"
#include "modules/utility/ug_soundcard_in.h"
#include "modules/utility/ug_soundcard_out.h"
#include "testing/module_bench.h"
#include "tests/modules_midi/pin_table.h"

namespace {

TEST(SoundCard, PinsAreNamedByChannel) {
    for (int direction : {0, 1}) {
        ModuleBench bench;
        ug_base& m = direction == 1 ? static_cast<ug_base&>(bench.Create<ug_soundcard_in>())
                                    : static_cast<ug_base&>(bench.Create<ug_soundcard_out>());
        const std::vector<ListedPin> pins = ListedPins(m);
        ASSERT_EQ(pins.size(), 12u);
        for (int i = 0; i < 12; ++i) {
            const std::string digits = std::to_string(i + 1);
            const ListedPin want{std::u16string(digits.begin(), digits.end()),
                                 direction,
                                 DT_AUDIO,
                                 u"",
                                 u"",
                                 direction == 1 ? 0 : 0x200};
            EXPECT_EQ(pins[static_cast<size_t>(i)], want);
        }
        ASSERT_EQ(m.GetPlugCount(), 12);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(bench.Pin(CString::FromUtf8(std::to_string(i + 1))), i);
            EXPECT_EQ(m.GetPlug(i)->GetDirection(), direction);
            EXPECT_EQ(m.GetPlug(i)->GetDatatype(), DT_AUDIO);
        }
    }
}

// Sound In's outputs carry silence and it stays in the active list.
TEST(SoundCard, SoundInGivesSilence) {
    ModuleBench bench;
    bench.Create<ug_soundcard_in>();
    bench.Run(1000, 256);
    for (int i = 0; i < 12; ++i) {
        for (float s : bench.Audio(i))
            ASSERT_EQ(s, 0.0f);
    }
    EXPECT_FALSE(bench.IsAsleep());
}

// Sound Out takes any input without effect, keeps one instance (polyphony
// stops at it) and its output interface does nothing.
TEST(SoundCard, SoundOutDiscardsItsInputs) {
    ModuleBench bench;
    auto& out = bench.Create<ug_soundcard_out>();
    EXPECT_NE(out.GetFlags() & UGF_MIXES_VOICES, 0);
    bench.SetAudioStream(11, 0, [](uint32_t t) { return static_cast<float>(t % 7) * 0.1f; });
    bench.SetAudio(0, 0, 0.9f);
    bench.Run(1000, 256);
    EXPECT_EQ(out.GetElapsedSeconds(), 0.0);
    out.StartStop();
    EXPECT_EQ(out.GetElapsedSeconds(), 0.0);
    EXPECT_FALSE(bench.IsAsleep());
}

} // namespace
