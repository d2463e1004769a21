// Scaling and stepping modules: dB to animation position, the two-way linear
// scaler, the list incrementors (on inputs and on owned values) and the
// float/text module.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/conversions.h"
#include "gui_bindings/ui_scalers.h"

TEST(UiAnimationScalerDb, PiecesMeetAndClamp) {
    // The rows fit three straight lines: 0.7 + 0.1 * dB at the top, 0.55 + 0.05 * dB in the middle
    // and 0.2 + 0.01 * dB below. The first two meet at -3 (0.4) and the last two at -8.75
    // (0.1125). At 6 the top line would give 1.3 and is held at 1; at -30 the bottom line would
    // give -0.1 and is held at 0.
    const std::pair<float, float> rows[] = {
        {0.0f, 0.7f},
        {-6.0f, 0.25f},
        {-12.0f, 0.08f},
        {-30.0f, 0.0f},
        {6.0f, 1.0f},
        {-3.0f, 0.4f},
        {-8.75f, 0.1125f},
        {-20.0f, 0.0f},
        {3.0f, 1.0f},
        {-10.0f, 0.1f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    ui_animation_scaler_db module;
    variable<float, MetaData_ranged<float>> db;
    control_std<float, MetaData_ranged<float>> position;
    ASSERT_TRUE(position.AttachTo(&module.animationPosition));
    // The source variable starts at 0, so setting the first row's 0 changes nothing and tells
    // nobody. The 0.7 expected there must come from this attach, which has to compute the output
    // at once.
    ASSERT_TRUE(module.db.AttachTo(&db));
    for (const auto& [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_NEAR(DbToAnimationPosition(in), out, 1e-6);
        db.Set(in, nullptr);
        // The NaN row checks the conversion function alone.
        if (!std::isnan(in)) {
            EXPECT_NEAR(position.GetValue(), out, 1e-6);
        }
    }
}

TEST(UiFloatScaler, BothWaysAndZeroFactor) {
    ui_float_scaler module;
    module.Init(false); // a new module starts with "Multiply by" 0.1
    EXPECT_FLOAT_EQ(module.multiplyBy.Get(), 0.1f);
    variable<float, MetaData_ranged<float>> in;
    control_std<float, MetaData_ranged<float>> out;
    ASSERT_TRUE(out.AttachTo(&module.valueOut));
    ASSERT_TRUE(module.valueIn.AttachTo(&in));
    in.Set(5.0f, nullptr);
    // The output is the input divided by the factor: 5 / 0.1 = 50. The other way multiplies, so 20
    // * 0.1 = 2 below.
    EXPECT_FLOAT_EQ(out.GetValue(), 50.0f);
    out.SetValue(20.0f);
    EXPECT_FLOAT_EQ(in.Get(), 2.0f);
    // "Add" takes effect at the next change.
    module.add.Set(1.0f, nullptr);
    EXPECT_FLOAT_EQ(out.GetValue(), 20.0f);
    // "Add" is subtracted before the division: (3 - 1) / 0.1 = 20. Without it the output would
    // have become 30.
    in.Set(3.0f, nullptr);
    EXPECT_FLOAT_EQ(out.GetValue(), 20.0f);
    // A zero factor ignores the input.
    module.multiplyBy.Set(0.0f, nullptr);
    // Dividing by zero has no useful result, so the output stays at its last value, 20.
    in.Set(7.0f, nullptr);
    EXPECT_FLOAT_EQ(out.GetValue(), 20.0f);
}

TEST(UiFloatScaler, LoadedModuleKeepsItsFactor) {
    ui_float_scaler module;
    // Passing true marks the module as loaded, and Init then leaves the factor alone; it still has
    // its initial 0, not the 0.1 given to a new module.
    module.Init(true);
    EXPECT_FLOAT_EQ(module.multiplyBy.Get(), 0.0f);
}

TEST(EnumStep, NextAndPreviousInAList) {
    struct Row {
        int v;
        bool up;
        bool wrap;
        int expected;
    };
    // With the list 1, 5, 7, stepping up from 7 stays there, or goes to 1 with wrap. The value 3
    // is not in the list: up then gives the first item and down the last, whatever wrap says.
    const Row rows[] = {
        {5, true, false, 7},  {5, false, false, 1}, {7, true, false, 7},  {7, true, true, 1}, {1, false, true, 7},
        {1, false, false, 1}, {3, true, false, 1},  {3, false, false, 7}, {3, true, true, 1}, {3, false, true, 7},
    };
    const std::u16string list = u"A=1,B=5,C=7";
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.v << (row.up ? " up" : " down") << (row.wrap ? " wrap" : ""));
        // Stepping has two stages: this one looks the value up in the list text, and StepEnumValue
        // then picks the result from what was found.
        const EnumStep step = FindEnumStep(list, row.v);
        EXPECT_EQ(StepEnumValue(step, row.v, row.up, row.wrap), row.expected);
    }
    EXPECT_TRUE(FindEnumStep(u"", 0).empty);
}

TEST(UiIncrementor, StepsOnReleaseOnly) {
    ui_incrementor module;
    variable<short, MetaData_enum> value;
    value.SetEnumList(u"A=1,B=5,C=7");
    value.SetSilently(5);
    variable<bool> up;
    variable<bool> down;
    // The module's members are controls here, attached to variables outside it, so a step is
    // written straight into the caller's value.
    ASSERT_TRUE(module.value.AttachTo(&value));
    ASSERT_TRUE(module.increment.AttachTo(&up));
    ASSERT_TRUE(module.decrement.AttachTo(&down));
    up.Set(true, nullptr);
    EXPECT_EQ(value.Get(), 5); // a press does nothing
    up.Set(false, nullptr);
    EXPECT_EQ(value.Get(), 7);
    up.Set(true, nullptr);
    up.Set(false, nullptr);
    EXPECT_EQ(value.Get(), 7); // no wrap
    module.wrap.Set(true, nullptr);
    up.Set(true, nullptr);
    up.Set(false, nullptr);
    // With wrap on, stepping up from the last item, 7, lands on the first, 1; stepping down from
    // there returns to 7.
    EXPECT_EQ(value.Get(), 1);
    down.Set(true, nullptr);
    down.Set(false, nullptr);
    EXPECT_EQ(value.Get(), 7);
    // An empty list changes nothing.
    value.SetEnumList(u"");
    down.Set(true, nullptr);
    down.Set(false, nullptr);
    EXPECT_EQ(value.Get(), 7);
}

TEST(UiIncrementor2, StepsOnItsOwnButtonValues) {
    ui_incrementor2 module;
    variable<short, MetaData_enum> value;
    value.SetEnumList(u"A=1,B=5,C=7");
    value.SetSilently(3);
    ASSERT_TRUE(module.value.AttachTo(&value));
    control_std<bool> button;
    // The wiring is the reverse of ui_incrementor: increment and decrement are variables inside
    // the module, and the buttons attach to them.
    ASSERT_TRUE(button.AttachTo(&module.increment));
    button.SetValue(true);
    button.SetValue(false);
    EXPECT_EQ(value.Get(), 1); // 3 is not in the list: the first value
    control_std<bool> back;
    ASSERT_TRUE(back.AttachTo(&module.decrement));
    back.SetValue(true);
    back.SetValue(false);
    EXPECT_EQ(value.Get(), 1); // first item, no wrap
}

TEST(UiTextToFloat, FormatsReformatsAndReads) {
    ui_text_to_float module;
    EXPECT_EQ(module.decimalPlaces.Get(), -1);
    // The first entry is given the value -1 and the others count on from it, so each number in the
    // list has its own value: choosing 3 means three places.
    EXPECT_EQ(module.decimalPlaces.GetEnumList(), std::u16string(u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10"));
    variable<float, MetaData_ranged<float>> value(2.5f);
    control_std<CString, MetaData_filename> text;
    ASSERT_TRUE(text.AttachTo(&module.text));
    ASSERT_TRUE(module.value.AttachTo(&value));
    // No value has been set since the attach, so attaching alone must have produced the text.
    EXPECT_EQ(text.GetValue(), FormatFloat(2.5f, -1));
    module.decimalPlaces.Set(3, nullptr);
    EXPECT_EQ(text.GetValue(), CString(u"2.500"));
    // Typing sets the value and leaves the text as typed.
    text.SetValue(u"1.25");
    EXPECT_FLOAT_EQ(value.Get(), 1.25f);
    EXPECT_EQ(text.GetValue(), CString(u"1.25"));
    text.SetValue(u"x");
    // Text that is not a number sets the value to 0 and does not keep the earlier 1.25.
    EXPECT_FLOAT_EQ(value.Get(), 0.0f);
    value.Set(0.5f, nullptr);
    // A change from outside formats the text again with the three places chosen above, replacing
    // what was typed.
    EXPECT_EQ(text.GetValue(), CString(u"0.500"));
}
