// "Control Plugs": averages reported about ten times a second, texts sent at
// once, sleeping once everything is static.
#include "modules/sound/ug_control_plugs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "types/conversions.h"
#include "testing/module_bench.h"

namespace {

// The document gives the plugs: 0 (never averaged), 1 and 2 audio, 3 text.
ug_control_plugs& Make(ModuleBench& bench) {
    auto* m = new ug_control_plugs;
    m->AddPlug(new UPlug(m, 0, DT_AUDIO));
    m->AddPlug(new UPlug(m, 0, DT_AUDIO));
    m->AddPlug(new UPlug(m, 0, DT_AUDIO));
    m->AddPlug(new UPlug(m, 0, DT_TEXT));
    bench.Install(m);
    return *m;
}

TEST(ControlPlugs, AveragesAndSleeps) {
    ModuleBench bench({44100.0f, 96});
    auto& m = Make(bench);
    bench.SetAudio(0, 0, 0.9f);
    bench.SetAudio(1, 0, 0.5f);                                // static from the start
    bench.SetAudioStream(2, 0, [](uint32_t) { return 0.5f; }); // streaming
    bench.SetAudio(2, 30000, 0.5f);
    bench.Run(4410 + 100, 512);
    EXPECT_EQ(m.UpdatePeriod(), 4410);
    // After one period: ((1000 - n) a + sum) / 1000 per sub-block.
    double a = 0;
    for (int k = 0; k < 4410 / 96; ++k)
        a = (904.0 * a + 96.0 * 0.5) * 0.001;
    a = (1000.0 - 90.0) * a * 0.001 + 90.0 * 0.5 * 0.001; // the 90 samples up to the update
    EXPECT_NEAR(m.GetReportedValue(1), a, 1e-3);
    EXPECT_NEAR(m.GetReportedValue(1), 0.495, 0.001);
    EXPECT_EQ(m.GetReportedValue(0), 0.0f);
    bench.Run(60000, 512);
    EXPECT_NEAR(m.GetReportedValue(2), 0.5, 1e-4);
    EXPECT_TRUE(bench.IsAsleep());
}

TEST(ControlPlugs, TextGoesOutAtOnce) {
    ModuleBench bench({44100.0f, 96});
    Make(bench);
    bench.SetValue(3, 200, CString(u"hi"));
    bench.Run(300, 100);
    // The first "updt" carries the empty default at time 0, the last "hi".
    std::vector<CapturedMessage> updates;
    for (CapturedMessage& msg : bench.TakeGuiMessages())
        if (msg.id == FourCharCode("updt"))
            updates.push_back(msg);
    ASSERT_FALSE(updates.empty());
    {
        const CapturedMessage& msg = updates.back();
        // Plug index, character count, UTF-16 characters: 2 x 2 + 8 bytes.
        ASSERT_EQ(msg.payload.size(), 12u);
        int32_t index, count;
        std::memcpy(&index, msg.payload.data(), 4);
        std::memcpy(&count, msg.payload.data() + 4, 4);
        EXPECT_EQ(index, 3);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(msg.payload[8], 'h');
        EXPECT_EQ(msg.payload[10], 'i');
    }
}

} // namespace
