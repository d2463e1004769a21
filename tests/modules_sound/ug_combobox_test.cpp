// "List Entry", DSP side: "patchValue" is forwarded on "Choice".
#include "modules/sound/ug_combobox.h"

#include <gtest/gtest.h>

#include "testing/module_bench.h"
#include "tests/modules_midi/pin_table.h"

namespace {

using L = ug_combobox;

// Every new parameter value goes out at its own time as a 4-byte value; the
// panel-only settings cause no DSP activity; the module sleeps in between.
TEST(ListEntry, ForwardsParameterValues) {
    ModuleBench bench;
    auto& list = bench.Create<ug_combobox>();
    bench.SetValue(L::PN_PATCH_VALUE, 0, int32_t(2));
    bench.SetValue(L::PN_APPEARANCE, 100, int32_t(3));
    bench.SetValue(L::PN_SHOW_TITLE, 150, false);
    bench.SetValue(L::PN_PATCH_VALUE, 250, int32_t(5));
    bench.SetValue(L::PN_PATCH_VALUE, 400, int32_t(-1));
    bench.Run(600, 100);
    const auto& events = bench.Events(L::PN_CHOICE);
    std::vector<std::pair<uint32_t, int32_t>> got;
    for (const BenchEvent& e : events) {
        if (e.type == UET_EVENT_SETPIN) {
            EXPECT_EQ(e.bytes.size(), 4u);
            got.push_back({e.time, e.AsInt()});
        }
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int32_t>>{{0, 2}, {250, 5}, {400, -1}}));
    EXPECT_TRUE(bench.IsAsleep());
    list.Suspend();
    EXPECT_EQ(list.GetFlags() & UGF_SUSPENDED, 0);
}

// Pin indices are stored in projects; pins 10 and 11 are the panel's own.
TEST(ListEntry, Pins) {
    L list;
    const std::vector<ListedPin> pins = ListedPins(list);
    ASSERT_EQ(pins.size(), 12u);
    EXPECT_EQ(pins[0].name, u"Channel");
    EXPECT_EQ(pins[5].name, u"MIDI NRPN");
    const std::vector<ListedPin> own(pins.begin() + 6, pins.end());
    const std::vector<ListedPin> want{
        {u"Choice", 1, DT_ENUM, u"", u"", IO_AUTO_CONFIGURE_PARAMETER},
        {u"Appearance", 0, DT_ENUM, u"0",
         u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, Rotary (No Text), "
         u"Up/Down Select",
         IO_MINIMISED},
        {u"Show Title On Panel", 0, DT_BOOL, u"1", u"", IO_MINIMISED},
        {u"patchValue", 0, DT_ENUM, u"0", u"", IO_PRIVATE | IO_PARAMETER_BOUND},
        {u"patchValue", 1, DT_ENUM, u"", u"", IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND},
        {u"Hint", 1, DT_TEXT, u"", u"", IO_GUI_PIN | IO_MINIMISED},
    };
    EXPECT_EQ(own, want);
    ModuleBench bench;
    EXPECT_EQ(bench.Create<ug_combobox>().GetPlugCount(), 10); // no DSP plug for the GUI pins
}

} // namespace
