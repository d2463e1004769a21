// The converters between value representations: controller-id texts, the
// bool/int, float/text and int/text GUI objects, and the two document-side
// list converters, alone and wired to each other through their plugs.
#include <gtest/gtest.h>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/module_info.h"
#include "catalogue/module_records.h"
#include "core/ccontainer.h"
#include "core/iplug.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/ui_converters.h"

TEST(UiConvAutomationText, ControllerIdTexts) {
    struct Row {
        // The top byte selects the kind of controller and the low 16 bits its number: 0x02000021
        // is kind 2, number 33, and 0x04003FFF is kind 4, number 16383. A kind without a text is
        // shown in decimal, so 0x1A gives CT26.
        uint32_t id;
        const char16_t* text;
    };
    // Number 200 of kind 2 has no name and gives an empty text. As it follows a row with a name, a
    // reader left with the old text would be noticed.
    const Row rows[] = {
        {0xFE000000u, u"<waiting...>"},
        {0xFFFFFFFFu, u"<none>"},
        {0x02000007u, u"7 - Volume"},
        {0x02000021u, u"33 - Mod Wheel LSB"},
        {0x02000063u, u"98/99 - NRPN"},
        {0x02000065u, u"100/101 - RPN"},
        {0x02000040u, u"64 - Hold Pedal"},
        {0x0200007Fu, u"127 - Polyphonic"},
        {0x020000C8u, u""},
        {0x03000005u, u"RPN 5"},
        {0x04003FFFu, u"NRPN 16383"},
        {0x05000000u, u"SYSEX"},
        {0x06000000u, u"Bender"},
        {0x07000000u, u"Channel Pressure"},
        {0x13000000u, u"Pitch"},
        {0x14000000u, u"Key Gate (On/Off)"},
        {0x15000000u, u"Velocity-KeyOn"},
        {0x16000000u, u"Velocity-KeyOff"},
        {0x17000000u, u"Poly Aftertouch"},
        {0x18000000u, u"Key Trigger"},
        {0x19000000u, u"Poly Voice Active"},
        {0x1B000000u, u"Poly Virtual VoiceId"},
        {0x01000000u, u"ERROR: CT1"},
        {0x1A000000u, u"ERROR: CT26"},
        {0x0203FFFFu, u""}, // number is the low 16 bits only: 65535 is not in the list
    };
    ui_conv_automation_text converter;
    variable<int> source;
    ASSERT_TRUE(converter.id.AttachTo(&source));
    variable<CString> shown;
    control_std<CString> reader;
    ASSERT_TRUE(reader.AttachTo(&converter.text));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Each row is checked twice, by the plain function and through the bound converter. Ids
        // from 0x80000000 up become negative ints here, but their bits, which are what the text
        // depends on, stay the same.
        EXPECT_EQ(ControllerIdText(static_cast<int32_t>(row.id)), CString(row.text));
        source.Set(static_cast<int32_t>(row.id), nullptr);
        EXPECT_EQ(reader.GetValue(), CString(row.text));
    }
    EXPECT_EQ(converter.GetPin(0), &converter.id);
    EXPECT_EQ(converter.GetPin(1), nullptr); // the text is a member only
}

TEST(UiConvBoolInt, BothWays) {
    ui_conv_bool_int converter;
    variable<bool> flag;
    // The bool side is a control that follows a variable outside, while the int side is a variable
    // that others attach to. Writes to either end have to cross the converter.
    ASSERT_TRUE(converter.boolSide.AttachTo(&flag));
    control_std<int> number;
    ASSERT_TRUE(number.AttachTo(&converter.intSide));
    flag.Set(true, nullptr);
    EXPECT_EQ(number.GetValue(), 1);
    flag.Set(false, nullptr);
    EXPECT_EQ(number.GetValue(), 0);
    // Every number other than 0 counts as on, negative ones included. The flag turning on does not
    // write 1 back over the -3.
    number.SetValue(-3);
    EXPECT_TRUE(flag.Get());
    EXPECT_EQ(converter.intSide.Get(), -3); // the int side keeps its value
    number.SetValue(0);
    EXPECT_FALSE(flag.Get());
}

TEST(UiConvFloatText, FormatsAndReadsBackWithoutMovingTheValue) {
    ui_conv_float_text converter;
    variable<float> value(1.23456f);
    variable<int> places(2);
    control_std<CString> text;
    ASSERT_TRUE(text.AttachTo(&converter.text));
    // The number of decimals is bound before the value, so the first text is already formatted
    // with two places.
    ASSERT_TRUE(converter.decimals.AttachTo(&places));
    ASSERT_TRUE(converter.value.AttachTo(&value));
    EXPECT_EQ(text.GetValue(), CString(u"1.23"));
    // This is the value as the text shows it, not the full 1.23456. Typed text is compared with it
    // to tell a real edit from a repeat of what is shown.
    EXPECT_FLOAT_EQ(converter.lastValue, 1.23f);
    // Typing back what is shown keeps the value's hidden decimals.
    text.SetValue(u"1.230");
    EXPECT_FLOAT_EQ(value.Get(), 1.23456f);
    // 2.5 differs from the last shown 1.23 and is therefore written. Formatting it with two places
    // would give 2.50.
    text.SetValue(u"2.5");
    EXPECT_FLOAT_EQ(value.Get(), 2.5f);
    // The reformatted text arrives while the text pin is inside its own set:
    // it is dropped, and the typed text stays.
    EXPECT_EQ(text.GetValue(), CString(u"2.5"));
    EXPECT_FLOAT_EQ(converter.lastValue, 2.5f);
    // Typing the previous value's text moves the value back.
    text.SetValue(u"1.23");
    // The last shown value is now 2.5, so 1.23 counts as an edit. The variable gets exactly 1.23;
    // the hidden digits of 1.23456 are not restored.
    EXPECT_FLOAT_EQ(value.Get(), 1.23f);
    text.SetValue(u"none");
    // Text without a number reads as 0 and is written like any other edit, rather than being
    // ignored.
    EXPECT_FLOAT_EQ(value.Get(), 0.0f);
    // A change of decimals formats the current value again. It does not start from the text pin,
    // so the new text does reach it.
    places.Set(1, nullptr);
    EXPECT_EQ(text.GetValue(), CString(u"0.0"));
}

TEST(UiConvIntText, DigitsThenLetters) {
    ui_conv_int_text converter;
    variable<int> value(-17);
    control_std<CString> text;
    ASSERT_TRUE(text.AttachTo(&converter.text));
    ASSERT_TRUE(converter.value.AttachTo(&value));
    EXPECT_EQ(text.GetValue(), CString(u"-17"));
    // Reading skips leading blanks, accepts a sign and stops at the first character that is not a
    // digit; with no digits the result is 0. Each expected value differs from the one before it,
    // so an edit that was ignored would show.
    const std::pair<const char16_t*, int> rows[] = {{u"42abc", 42}, {u"abc", 0}, {u"  7", 7}, {u"-5", -5}};
    for (const auto& [typed, expected] : rows) {
        SCOPED_TRACE(CString(typed).ToUtf8());
        text.SetValue(typed);
        EXPECT_EQ(value.Get(), expected);
    }
}

TEST(UiConvIntTextEnum, ChoiceNarrowsToSixteenBitsAndTheListFollows) {
    ui_conv_int_text_enum module;
    variable<int> choice;
    variable<CString, MetaData_filename> items;
    control_std<short, MetaData_enum> listReader;
    ASSERT_TRUE(listReader.AttachTo(&module.valueList));
    ASSERT_TRUE(module.choice.AttachTo(&choice));
    ASSERT_TRUE(module.itemList.AttachTo(&items));
    choice.Set(70000, nullptr);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464. No item list has been set yet, and the
    // value is passed on without being checked against one.
    EXPECT_EQ(listReader.GetValue(), 4464);
    items.Set(u"a,b,c", nullptr);
    // The item text becomes the list metadata of the enum variable, not its value.
    EXPECT_EQ(module.valueList.GetEnumList(), std::u16string(u"a,b,c"));
    listReader.SetValue(2);
    // A choice made on the list side travels back through the module's control into the int
    // variable.
    EXPECT_EQ(choice.Get(), 2);
    listReader.SetValue(-1);
    EXPECT_EQ(choice.Get(), -1); // widened with sign
}

TEST(UiConvEnumIntText, ValueAndListOutToIntAndText) {
    ui_conv_enum_int_text module;
    variable<short, MetaData_enum> list;
    list.SetEnumList(u"x=3,y=9");
    // The items carry explicit values, so 9 stands for y; it is a value and not a position in the
    // list.
    list.SetSilently(9);
    control_std<int> choice;
    control_std<CString, MetaData_filename> items;
    ASSERT_TRUE(choice.AttachTo(&module.choice));
    ASSERT_TRUE(items.AttachTo(&module.itemList));
    // The readers are attached before the source, so the checks below also prove that binding the
    // list pushes both its value and its item text out at once.
    ASSERT_TRUE(module.valueList.AttachTo(&list));
    EXPECT_EQ(choice.GetValue(), 9);
    EXPECT_EQ(items.GetValue(), CString(u"x=3,y=9"));
    choice.SetValue(3);
    EXPECT_EQ(list.Get(), 3);
    list.SetEnumList(u"z=1");
    // Changing only the list metadata is enough to refresh the text; no new value has to be set.
    EXPECT_EQ(items.GetValue(), CString(u"z=1"));
    // "Item List" written from outside goes nowhere.
    items.SetValue(u"other");
    EXPECT_EQ(list.GetEnumList(), std::u16string(u"z=1"));
}

TEST(UiConverterModules, WiredThroughTheirPlugs) {
    InstallGuiBindings();
    // The type descriptions are static because the modules refer to them, and they stay filled
    // when the test runs again in the same process. The empty type id check keeps them from being
    // described twice.
    static Module_Info toEnum;
    static Module_Info fromEnum;
    if (toEnum.GetTypeId().IsEmpty()) {
        const StaticModuleRecord a{0,
                                   "Sdk2 IntText to Enum",
                                   154,
                                   131,
                                   nullptr,
                                   nullptr,
                                   0x100,
                                   kIntTextToEnumPins.pins,
                                   kIntTextToEnumPins.count};
        const StaticModuleRecord b{0,
                                   "Sdk2 Enum To IntText",
                                   201,
                                   131,
                                   nullptr,
                                   nullptr,
                                   0x100,
                                   kEnumToIntTextPins.pins,
                                   kEnumToIntTextPins.count};
        toEnum.DescribeFromTable(a);
        fromEnum.DescribeFromTable(b);
    }
    CContainer root;
    auto* first = new ui_conv_int_text_enum(&toEnum);
    auto* second = new ui_conv_enum_int_text(&fromEnum);
    root.AddWire(first);
    root.AddWire(second);
    // The wiring of a loaded project: wires first, then every module's Init.
    root.CreateWire(first->FindPlugByName(u"Value (List)"), second->FindPlugByName(u"Value (List)"));
    first->Init(false);
    second->Init(false);
    // The plugs hand out the modules' own members.
    EXPECT_EQ(first->FindPlugByName(u"Value (List)")->GetGuiVariable(), &first->valueList);
    EXPECT_EQ(first->FindPlugByName(u"Choice")->GetGuiControl(), &first->choice);
    EXPECT_EQ(second->FindPlugByName(u"Value (List)")->GetGuiControl(), &second->valueList);
    EXPECT_EQ(second->FindPlugByName(u"Item List")->GetGuiVariable(), &second->itemList);
    // The wire ends in a direct binding: the second module's control follows the first module's
    // own variable, with no copy between them.
    ASSERT_EQ(second->valueList.GetFeature(), &first->valueList);

    variable<int> choice;
    variable<CString, MetaData_filename> items;
    // Choice and Item List have no wires in this project, so the test binds its own variables to
    // those inputs.
    ASSERT_TRUE(first->itemList.AttachTo(&items));
    ASSERT_TRUE(first->choice.AttachTo(&choice));
    items.Set(u"lo=1,mid=2,hi=3", nullptr);
    choice.Set(2, nullptr);
    // The 2 goes from the int variable through the first module's list value and across the wire,
    // and is widened to int again by the second module.
    EXPECT_EQ(second->choice.Get(), 2);
    EXPECT_EQ(second->itemList.Get(), CString(u"lo=1,mid=2,hi=3"));
    second->choice.Set(3, nullptr);
    // The same chain runs backwards: 3 set on the last output arrives at the variable that feeds
    // the first input.
    EXPECT_EQ(choice.Get(), 3);
}
