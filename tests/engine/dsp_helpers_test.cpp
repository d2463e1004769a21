/*
 * Checks four helpers through their results alone, without an engine or fixture. The gate and the
 * name list run from case tables, and a failing row prints its input or index. The 14-bit value is
 * built up by a run of writes to one object, so each expectation there depends on the writes
 * before it.
 */
#include "engine/dsp_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GateHysteresis, SwitchesOnlyOutsideTheBand) {
    const struct {
        float x;
        bool before;
        bool after;
    } cases[] = {
        {0.25f, false, false},       {0.25f, true, true},        // inside the band: kept
        {0.34f, false, true},        {0.16f, true, false},       // outside: switched
        {0.33333334f, false, false}, {0.3333334f, false, true},  // "above" 1/3
        {0.16666667f, true, true},   {0.16666666f, true, false}, // "below" 1/6
        {0.9f, true, true},          {-1.0f, false, false},
        {std::nanf(""), true, true}, {std::nanf(""), false, false},
    };
    // The gate updates state in place and returns whether it flipped. NaN compares false with both
    // thresholds, so either state survives it.
    for (const auto& c : cases) {
        bool state = c.before;
        const bool changed = GateHysteresis(c.x, state);
        EXPECT_EQ(state, c.after) << c.x << " from " << c.before;
        EXPECT_EQ(changed, c.before != c.after) << c.x;
    }
}

TEST(MidiValue14, HalvesAndScale) {
    MidiValue14 v;
    v.SetMsb(127);
    v.SetLsb(0);
    // The high half counts in steps of 128: 127 * 128 = 16256. That is already full scale for
    // ToFloat, although the low half is still 0.
    EXPECT_EQ(v.value, 16256);
    EXPECT_FLOAT_EQ(v.ToFloat(), 1.0f);
    v.SetLsb(5);
    EXPECT_EQ(v.value, 16261);
    v.SetMsb(1);
    EXPECT_EQ(v.value, 128 + 5) << "the low half is kept";
    v.SetLsb(127);
    EXPECT_EQ(v.value, 128 + 127) << "the high half is kept";
    // The constructor keeps all 16 bits and does not mask down to 14.
    EXPECT_EQ(MidiValue14(0xFFFF).value, 0xFFFF);
}

TEST(ControllerTypes, PerVoiceTypesAreAbove18) {
    EXPECT_FALSE(IsVoiceControllerType(2));
    EXPECT_FALSE(IsVoiceControllerType(18));
    EXPECT_TRUE(IsVoiceControllerType(19));
    EXPECT_TRUE(IsVoiceControllerType(27));
}

TEST(ControllerNameList, NamesEveryControllerOnce) {
    const auto& names = BuildControllerNameList();
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(&BuildControllerNameList(), &names) << "built once and kept";
    const struct {
        int index;
        const char16_t* name;
    } cases[] = {
        {0, u"0 - Bank Select"},
        {2, u"2 - Breath"},
        {3, u"3"},
        {14, u"14"},
        {33, u"33 - Mod Wheel LSB"},
        {64, u"64 - Hold Pedal"},
        {98, u"98"},
        {99, u"98/99 - NRPN"},
        {100, u"100"},
        {101, u"100/101 - RPN"},
        {102, u"102"},
        {123, u"123 - All notes off"},
        {127, u"127 - Polyphonic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names[static_cast<size_t>(c.index)].Str(), std::u16string(c.name)) << c.index;
    // Controllers without a name show their bare number, never a placeholder.
    for (const auto& n : names)
        EXPECT_NE(n.Str(), u"<none>");
}
