// "List Entry", DSP side: "patchValue" is forwarded on "Choice".
#include "modules/sound/ug_combobox.h"

#include <gtest/gtest.h>

#include "testing/module_bench.h"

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

} // namespace
