// The pin factory by datatype and the text-to-value conversions.
#include <gtest/gtest.h>

#include <memory>

#include "gui_bindings/gui_pin_factory.h"

TEST(GuiPinFactory, OneFactoryPerDatatypeWithPins) {
    struct Row {
        int32_t datatype;
        int32_t pinDatatype; // -1: no factory
    };
    // Datatype 0 is the one row whose pins report another number than the key: its factory makes
    // int pins that answer 8. The last two rows ask for 11 and -1, outside the range 0 to 10, and
    // expect null.
    const Row rows[] = {{0, 8},  {1, 1}, {2, -1}, {3, 3},   {4, 4},   {5, -1}, {6, 6},
                        {7, -1}, {8, 8}, {9, -1}, {10, 10}, {11, -1}, {-1, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.datatype);
        ClassFactory* factory = GuiPinFactory(row.datatype);
        if (row.pinDatatype < 0) {
            EXPECT_EQ(factory, nullptr);
            continue;
        }
        // An assert rather than an expect, because the loops below dereference the factory.
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory, GuiPinFactory(row.datatype)); // made once
        for (int32_t direction : {0, 1, 2}) {
            for (bool isArray : {false, true}) {
                // Create hands over a new pin that the caller must delete, so the smart pointer
                // takes it at once.
                std::unique_ptr<IGuiPin> pin(factory->Create(direction, isArray));
                EXPECT_EQ(pin->GetDatatype(), row.pinDatatype);
                // Direction 1 alone gives an output. The out-of-range 2 must come back as 0, an
                // input.
                EXPECT_EQ(pin->GetDirection(), direction == 1 ? 1 : 0);
            }
        }
    }
    EXPECT_NE(GuiPinFactory(0), GuiPinFactory(8)); // each its own int factory
}

TEST(GuiPinFactory, CreatesTheClassesOfTheTable) {
    std::unique_ptr<IGuiPin> out(GuiPinFactory(6)->Create(1, false));
    // The cast checks the concrete class, which the datatype number can't show: plain and array
    // pins of one datatype report the same number.
    auto* plainOut = dynamic_cast<GuiPinOut<float>*>(out.get());
    ASSERT_NE(plainOut, nullptr);
    EXPECT_EQ(plainOut->Get(), 0.0f);

    std::unique_ptr<IGuiPin> in(GuiPinFactory(6)->Create(0, true));
    auto* arrayIn = dynamic_cast<GuiArrayPin<float, StoragePolicyInput>*>(in.get());
    ASSERT_NE(arrayIn, nullptr);
    EXPECT_FALSE(arrayIn->IsBound());

    std::unique_ptr<IGuiPin> text(GuiPinFactory(1)->Create(0, false));
    auto* textIn = dynamic_cast<GuiPinIn<CString>*>(text.get());
    ASSERT_NE(textIn, nullptr);
    EXPECT_FALSE(textIn->IsBound());
    std::unique_ptr<IGuiPin> voices(GuiPinFactory(10)->Create(1, true));
    // The extra parentheses keep the comma of the template argument list from splitting the
    // macro's arguments.
    EXPECT_NE((dynamic_cast<GuiArrayPin<MpBlob, StoragePolicyOutput>*>(voices.get())), nullptr);
}

TEST(TextToValue, Integers) {
    struct Row {
        const char16_t* text;
        int value;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // decimal digit, so "3.9" gives 3 and "0x10" gives 0. Values beyond the int range stick at its
    // ends. The lowest int is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const Row rows[] = {{u"12abc", 12},
                        {u"-7", -7},
                        {u"", 0},
                        {u"3.9", 3},
                        {u"  +42", 42},
                        {u"abc", 0},
                        {u"0x10", 0},
                        {u"2147483648", 2147483647},
                        {u"-99999999999", -2147483647 - 1}};
    for (const Row& row : rows) {
        // 99 is no row's result, so a conversion that left the value untouched would fail, also
        // for the empty text.
        int value = 99;
        TextToValue(CString(row.text), value);
        EXPECT_EQ(value, row.value) << CString(row.text).ToUtf8();
    }
}

TEST(TextToValue, ShortBoolFloatDouble) {
    short s = 0;
    TextToValue(CString(u"70000"), s);
    // A short keeps the low 16 bits instead of sticking at its limit: 70000 - 65536 = 4464.
    EXPECT_EQ(s, 4464);
    TextToValue(CString(u"-1"), s);
    EXPECT_EQ(s, -1);

    struct BoolRow {
        const char16_t* text;
        bool value;
    };
    // The text is read as an integer and any non-zero result is true. "0.9" therefore stops at 0
    // and is false, and so is the word "true", which has no digits.
    for (const BoolRow& row : {BoolRow{u"2", true}, BoolRow{u"0.9", false}, BoolRow{u"true", false},
                               BoolRow{u"-1", true}, BoolRow{u"0", false}}) {
        // Starts at the opposite of the expected value, so a conversion that does nothing is
        // noticed.
        bool b = !row.value;
        TextToValue(CString(row.text), b);
        EXPECT_EQ(b, row.value) << CString(row.text).ToUtf8();
    }

    struct FloatRow {
        const char16_t* text;
        double value;
    };
    for (const FloatRow& row : {FloatRow{u"1e3", 1000.0}, FloatRow{u"x1", 0.0}, FloatRow{u" -2.5dB", -2.5},
                                FloatRow{u"0.1", 0.1}, FloatRow{u"", 0.0}}) {
        float f = 7.0f;
        TextToValue(CString(row.text), f);
        // 0.1 has different nearest values in float and double, so the expected value is narrowed
        // before the exact comparison.
        EXPECT_EQ(f, static_cast<float>(row.value)) << CString(row.text).ToUtf8();
        double d = 7.0;
        TextToValue(CString(row.text), d);
        EXPECT_EQ(d, row.value) << CString(row.text).ToUtf8();
    }
}

TEST(TextToValue, TextPassesAndBlobStays) {
    CString text;
    TextToValue(CString(u" 12 x"), text);
    EXPECT_EQ(text, CString(u" 12 x"));
    std::u16string wide;
    TextToValue(CString(u"abc"), wide);
    EXPECT_EQ(wide, u"abc");
    const uint8_t bytes[] = {1, 2};
    MpBlob blob(2, bytes);
    TextToValue(CString(u"5"), blob);
    // A blob can't be read from text, so the conversion leaves the two bytes as they were.
    EXPECT_EQ(blob, MpBlob(2, bytes));
}
