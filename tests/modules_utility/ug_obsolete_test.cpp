// Retired panel switches: the message at engine start, and nothing else.
#include "modules/utility/ug_obsolete.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "types/conversions.h"
#include "testing/module_bench.h"

namespace {

// The texts of the message boxes; every box has flags 0.
std::vector<std::string> MessageBoxes(ModuleBench& bench) {
    std::vector<std::string> texts;
    for (const CapturedMessageBox& box : bench.TakeMessageBoxes()) {
        EXPECT_EQ(box.flags, 0);
        texts.push_back(box.text);
    }
    return texts;
}

// Creates one T, streams a signal into its audio plugs of direction 0 and checks the plug count,
// the message and the named outputs. The ASSERTs need the void return type and leave only this
// helper, so the next class is still checked.
template <typename T>
void CheckInert(const char* className, int plugCount, std::vector<const char16_t*> outputs) {
    ModuleBench bench;
    auto& m = bench.Create<T>();
    EXPECT_EQ(m.GetPlugCount(), plugCount) << className;
    // The ramp repeats every 50 samples from 0 to 0.98, so an output that passed it on would break
    // the zero check below.
    for (int i = 0; i < m.GetPlugCount(); ++i)
        if (m.GetPlug(i)->GetDirection() == 0 && m.GetPlug(i)->GetDatatype() == DT_AUDIO)
            bench.SetAudioStream(i, 0, [](uint32_t t) { return static_cast<float>(t % 50) * 0.02f; });
    bench.Run(1000, 128);
    const auto boxes = MessageBoxes(bench);
    // Must stop here on a mismatch, because boxes[0] does not exist in an empty list.
    ASSERT_EQ(boxes.size(), 1u) << className;
    EXPECT_EQ(boxes[0], std::string(className) + " :  This patch contains an obsolete module, it will be disabled");
    for (const char16_t* name : outputs) {
        const int pin = bench.Pin(name);
        for (float s : bench.Audio(pin))
            ASSERT_EQ(s, 0.0f);
        EXPECT_TRUE(bench.States(pin).empty());
    }
    // The same module runs on; the list stays empty only if the first MessageBoxes call removed
    // the start message and no other followed.
    bench.Run(1000, 128);
    EXPECT_TRUE(MessageBoxes(bench).empty());
}

TEST(ObsoleteSwitches, ShowTheMessageOnceAndStayInert) {
    CheckInert<ug_obs_UPushButton>("ug_obs_UPushButton", 11, {u"Signal Out", u"Inverse Out"});
    CheckInert<ug_obs_USwitch_v1>("ug_obs_USwitch_v1", 6, {u"Output 1", u"Output 2", u"Output 3", u"Output 4"});
    CheckInert<ug_obs_USwitch2_v1>("ug_obs_USwitch2_v1", 6, {u"Output"});
}

} // namespace
