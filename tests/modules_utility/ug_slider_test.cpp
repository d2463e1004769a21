// "Slider" and "Text Entry", DSP side: "patchValue" in, "Signal Out" and
// "Text Out" out.
#include "modules/utility/ug_slider.h"

#include <gtest/gtest.h>

#include "testing/module_bench.h"

namespace {

using S = ug_slider;

// The first value (time 0) is taken at once; later values glide linearly
// over a length that depends on the appearance and the sample rate.
TEST(Slider, GlideLengths) {
    struct Case {
        float rate;
        int32_t appearance;
        uint32_t glide;
    };
    const Case cases[] = {
        {44100.0f, 1, 1378}, // plain slider
        {44100.0f, 4, 4},    // buttons
        {44100.0f, 5, 4},    {44100.0f, 6, 4},
        {44100.0f, 8, 4},    {44100.0f, 9, 1378}, // "Small Button (Toggle)" glides like a knob
        {44100.0f, 7, 1378}, {48000.0f, 1, 1500},
    };
    for (const Case& c : cases) {
        ModuleBench bench({c.rate, 96});
        bench.Create<ug_slider>();
        bench.SetValue(S::PN_APPEARANCE, 0, c.appearance);
        bench.SetValue(S::PN_PATCH_VALUE, 0, 5.0f);
        bench.SetValue(S::PN_PATCH_VALUE, 1000, 8.0f);
        bench.Run(4000, 256);
        const auto& out = bench.Audio(S::PN_SIGNAL_OUT);
        EXPECT_EQ(out[0], 0.5f) << c.appearance;
        EXPECT_EQ(out[999], 0.5f);
        const uint32_t end = 1000 + c.glide - 1; // first sample at the target
        EXPECT_LT(out[end - 1], 0.8f) << c.appearance << " at " << c.rate;
        EXPECT_GT(out[end - 1], 0.5f);
        EXPECT_EQ(out[end], 0.8f);
        EXPECT_EQ(out[3999], 0.8f);
        const auto states = bench.States(S::PN_SIGNAL_OUT);
        if (c.glide > 1) {
            ASSERT_GE(states.size(), 2u);
            EXPECT_EQ(states[states.size() - 2], std::make_pair(1000u, ST_RUN));
            EXPECT_EQ(states.back(), std::make_pair(end, ST_STATIC));
        }
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// The same value again while static changes nothing; panel settings do not
// touch the output; suspension leaves the slider running.
TEST(Slider, RepeatsSettingsAndSuspension) {
    ModuleBench bench;
    auto& slider = bench.Create<ug_slider>();
    bench.SetValue(S::PN_PATCH_VALUE, 0, 2.0f);
    bench.SetValue(S::PN_PATCH_VALUE, 500, 2.0f);
    bench.SetValue(S::PN_LO_VALUE, 600, 3.0f);
    bench.SetValue(S::PN_HI_VALUE, 600, 7.0f);
    bench.SetValue(S::PN_SHOW_READOUT, 600, false);
    bench.SetValue(S::PN_SHOW_TITLE, 600, false);
    bench.Run(1000, 100);
    for (float s : bench.Audio(S::PN_SIGNAL_OUT))
        ASSERT_EQ(s, 0.2f);
    for (const auto& st : bench.States(S::PN_SIGNAL_OUT))
        EXPECT_NE(st.second, ST_RUN);
    slider.Suspend();
    EXPECT_EQ(slider.GetFlags() & UGF_SUSPENDED, 0);
    EXPECT_NE(slider.GetFlags() & UGF_NEVER_SUSPEND, 0);
}

// A text arrives on "Text Out" unchanged, an empty one included.
TEST(TextEntry, PassesTextsOn) {
    ModuleBench bench;
    bench.Create<ug_text_entry>();
    bench.SetValue(ug_text_entry::PN_PATCH_VALUE, 100, CString(u"h\u00e9llo"));
    bench.SetValue(ug_text_entry::PN_PATCH_VALUE, 200, CString());
    bench.Run(300, 100);
    const auto& events = bench.Events(ug_text_entry::PN_TEXT_OUT);
    ASSERT_EQ(events.size(), 3u); // the start value, then the two texts
    auto text = [](const BenchEvent& e) {
        return CString(reinterpret_cast<const char16_t*>(e.bytes.data()), static_cast<int>(e.bytes.size() / 2));
    };
    EXPECT_EQ(events[0].time, 0u);
    EXPECT_EQ(text(events[0]), CString(u"0"));
    EXPECT_EQ(events[1].time, 100u);
    EXPECT_EQ(text(events[1]), CString(u"h\u00e9llo"));
    EXPECT_EQ(events[2].time, 200u);
    EXPECT_EQ(events[2].bytes.size(), 0u);
}

} // namespace
