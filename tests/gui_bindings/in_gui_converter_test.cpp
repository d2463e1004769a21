// In-GUI converters and splitters between plain GUI pins and feature plugs.
#include <gtest/gtest.h>

#include "gui_bindings/in_gui_converter.h"
#include "tests/gui_bindings/binding_log.h"

using StrList = std::vector<std::string>;

namespace {

// A GUI input pin bound to a new converter whose destination control follows
// the feature variable, as the panel wiring binds them.
template <typename T, typename M>
generic_feature* BindThroughConverter(GuiPinIn<T>& pin, variable<T, M>& feature, int32_t datatype) {
    // The datatype has to match T (1 goes with text, 4 with bool, 6 with float and 8 with int in
    // these tests). Neither AttachTo result is looked at here, so a mismatched pair only shows
    // when a value fails to arrive.
    generic_feature* converter = CreateInGuiConverter(datatype);
    // The feature side is bound first, so the converter already holds the feature's value when the
    // pin attaches and reads it. The first test relies on this to see 2.5 at once.
    AsInGuiConverter(converter)->GetDestinationControl()->AttachTo(&feature);
    pin.AttachTo(converter);
    // The caller gets a plain pointer and must not delete it while the pin is bound: the converter
    // deletes itself when the pin is removed from it.
    return converter;
}

} // namespace

TEST(InGuiConverter, CarriesFloatValuesBothWaysWithoutEcho) {
    BindingLog log;
    variable<float, MetaData_ranged<float>> ranged;
    ranged.SetSilently(2.5f);
    LoggingControl<float, MetaData_ranged<float>> widget(log, "widget");
    widget.AttachTo(&ranged);

    GuiPinIn<float> pin;
    pin.AddDelegate(new LoggingDelegate(log, "pin"));
    generic_feature* converter = BindThroughConverter(pin, ranged, 6);
    EXPECT_EQ(pin.GetValue(), 2.5f);

    log.clear();
    // The widget attached to the feature before the converter did, and the log shows it being told
    // first. Both hear the change once.
    ranged.Set(3.0f, nullptr);
    EXPECT_EQ(log, (StrList{"widget.value", "pin.update0"}));
    EXPECT_EQ(pin.GetValue(), 3.0f);

    log.clear();
    pin.SetValue(4.0f); // the pin's owner writes the converter
    EXPECT_EQ(ranged.Get(), 4.0f);
    EXPECT_EQ(log, StrList{"widget.value"}); // no echo back to the pin

    // A new maximum is not seen on the pin's side.
    log.clear();
    ranged.SetMaximum(20.0f);
    ranged.OnMetaDataChanged();
    EXPECT_EQ(log, (StrList{"widget.meta", "widget.value"}));
    // The converter is itself a variable without range metadata, so it has no maximum to offer a
    // pin.
    EXPECT_NE((dynamic_cast<variable<float, MetaData_none>*>(converter)), nullptr);
}

TEST(InGuiConverter, GoesWhenItsPinLeaves) {
    variable<int> feature;
    feature.SetSilently(3);
    GuiPinIn<int> pin;
    generic_feature* converter = BindThroughConverter(pin, feature, 8);
    EXPECT_EQ(pin.GetValue(), 3);
    // The one control counted is the converter's destination control. The pin sits on the
    // converter and never appears in the feature's own list.
    EXPECT_EQ(feature.Controls().size(), 1u);
    converter->RemoveControl(&pin); // deletes the converter and its control
    // RemoveControl works from the converter's end, so the pin is told separately that its feature
    // is gone. From here on it reads the default 0 instead of the 3 it showed before.
    pin.OnDetached();
    EXPECT_FALSE(feature.HasControls());
    // Would reach freed memory if the deleted converter had left its control in the feature's
    // list.
    feature.Set(4, nullptr);
    EXPECT_EQ(pin.GetValue(), 0);
}

TEST(InGuiConverter, TextAndBoolPassUnchanged) {
    variable<CString, MetaData_filename> file;
    file.SetFileExtension(u"wav");
    file.SetSilently(u"a.wav");
    GuiPinIn<CString> pin;
    BindThroughConverter(pin, file, 1);
    EXPECT_EQ(pin.GetValue(), CString(u"a.wav"));
    pin.SetValue(u"b.wav");
    EXPECT_EQ(file.Get(), CString(u"b.wav"));

    variable<bool> flag;
    GuiPinIn<bool> flagPin;
    BindThroughConverter(flagPin, flag, 4);
    flag.Set(true, nullptr);
    EXPECT_TRUE(flagPin.GetValue());
}

TEST(InGuiConverter, AnEnumConverterBindsNoGuiPin) {
    variable<short, MetaData_enum> list;
    generic_feature* converter = CreateInGuiConverter(0);
    // The feature side of an enum converter binds normally; only the GUI side, tried next, is
    // refused because the value types differ.
    EXPECT_TRUE(AsInGuiConverter(converter)->GetDestinationControl()->AttachTo(&list));
    GuiPinIn<int> pin; // enum values travel in int pins
    EXPECT_FALSE(pin.AttachTo(converter));
    // Nothing is bound to the converter: its owner of last resort deletes it.
    delete converter;
    // Deleting the converter also takes its destination control off the list, which outlives it.
    EXPECT_FALSE(list.HasControls());
    // A datatype without an adapter gives a null pointer, so callers have to test the result
    // before using it.
    EXPECT_EQ(CreateInGuiConverter(2), nullptr);
    EXPECT_EQ(CreateInGuiSplitter(10), nullptr);
}

TEST(InGuiSplitter, SpreadsAFeatureValueToEveryGuiOutputAndBack) {
    BindingLog log;
    LoggingOwner owner(log);
    control_addin<int> featureControl(&owner); // a feature plug's input
    GuiPinOut<int> first, second;
    first.AddDelegate(new LoggingDelegate(log, "first"));
    second.AddDelegate(new LoggingDelegate(log, "second"));

    generic_feature* splitter = CreateInGuiSplitter(8);
    // The splitter plays the variable for the feature's control, while it holds one control of its
    // own on each GUI output added below.
    EXPECT_TRUE(featureControl.AttachTo(splitter));
    EXPECT_TRUE(AsInGuiSplitter(splitter)->AddDestination(&first));
    EXPECT_TRUE(AsInGuiSplitter(splitter)->AddDestination(&second));

    log.clear();
    featureControl.SetValue(5);
    EXPECT_EQ(first.Get(), 5);
    EXPECT_EQ(second.Get(), 5);
    // Outputs are written in the order they were added. The owner of the writing control gets no
    // entry, so the value is not echoed to it.
    EXPECT_EQ(log, (StrList{"first.update0", "second.update0"}));

    log.clear();
    first.Set(6, nullptr);
    EXPECT_EQ(featureControl.GetValue(), 6);
    EXPECT_EQ(second.Get(), 6);
    // The pin that was set reports its own change, then the splitter passes 6 to the other output
    // and last to the feature control, whose owner is told this time.
    EXPECT_EQ(log, (StrList{"first.update0", "second.update0", "owner.control"}));
}

TEST(InGuiSplitter, AWrongDestinationNeverTakesPart) {
    control_std<float, MetaData_ranged<float>> featureControl;
    generic_feature* splitter = CreateInGuiSplitter(6);
    featureControl.AttachTo(splitter);
    GuiPinOut<int> wrong;
    GuiPinOut<float> right;
    // A refused destination is reported by the return value and leaves the splitter usable: the
    // float pin added next still works.
    EXPECT_FALSE(AsInGuiSplitter(splitter)->AddDestination(&wrong));
    EXPECT_TRUE(AsInGuiSplitter(splitter)->AddDestination(&right));
    featureControl.SetValue(1.5f);
    EXPECT_EQ(right.Get(), 1.5f);
    EXPECT_EQ(wrong.Get(), 0);
    EXPECT_FALSE(wrong.HasControls());
}

TEST(InGuiSplitter, GoesWithItsFeatureControlAndTakesItsControlsAlong) {
    GuiPinOut<bool> first, second;
    control_std<bool> featureControl;
    generic_feature* splitter = CreateInGuiSplitter(4);
    featureControl.AttachTo(splitter);
    AsInGuiSplitter(splitter)->AddDestination(&first);
    AsInGuiSplitter(splitter)->AddDestination(&second);
    EXPECT_TRUE(first.HasControls());
    // The feature control keeps the splitter alive. Removing it deletes the splitter, so the
    // pointer must not be used after this line.
    splitter->RemoveControl(&featureControl);
    featureControl.OnDetached();
    // Both pins outlive the splitter, so its controls must have left their lists by now.
    EXPECT_FALSE(first.HasControls());
    EXPECT_FALSE(second.HasControls());
}

TEST(InGuiSplitter, ADestinationDestroyedFirstFallsBackToTheNullVariable) {
    control_std<CString, MetaData_filename> featureControl;
    generic_feature* splitter = CreateInGuiSplitter(1);
    featureControl.AttachTo(splitter);
    GuiPinOut<CString> kept;
    {
        GuiPinOut<CString> gone;
        AsInGuiSplitter(splitter)->AddDestination(&gone);
    }
    // The splitter still holds the control that was bound to the destroyed pin. Adding another
    // destination and writing through all of them must work regardless.
    AsInGuiSplitter(splitter)->AddDestination(&kept);
    featureControl.SetValue(u"x");
    EXPECT_EQ(kept.Get(), CString(u"x"));
    splitter->RemoveControl(&featureControl);
    featureControl.OnDetached();
}

TEST(InGuiAdapters, ValuesPassBitExactWithoutRoundingOrFormatting) {
    variable<float, MetaData_ranged<float>> ranged;
    GuiPinIn<float> pin;
    BindThroughConverter(pin, ranged, 6);
    // One third has no exact binary or short decimal form, so a detour through formatted text
    // would be likely to change it. The comparisons are exact, without tolerance.
    const float third = 1.0f / 3.0f;
    pin.SetValue(third);
    EXPECT_EQ(ranged.Get(), third);
    ranged.Set(-1e-38f, nullptr); // a subnormal stays as it is
    EXPECT_EQ(pin.GetValue(), -1e-38f);
    ranged.Set(123456.789f, nullptr); // beyond the range: not clamped
    EXPECT_EQ(pin.GetValue(), 123456.789f);

    control_std<int> featureControl;
    generic_feature* splitter = CreateInGuiSplitter(8);
    featureControl.AttachTo(splitter);
    GuiPinOut<int> out;
    AsInGuiSplitter(splitter)->AddDestination(&out);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int; its
    // negation would have a wider type and the braced list would no longer have one element type.
    for (int value : {-2147483647 - 1, 2147483647, -1, 0}) {
        featureControl.SetValue(value);
        EXPECT_EQ(out.Get(), value);
    }
    variable<CString, MetaData_filename> file;
    GuiPinIn<CString> textPin;
    BindThroughConverter(textPin, file, 1);
    // Text that looks like a number, with blanks and a tab around it, shows that nothing is
    // trimmed or parsed on the way.
    file.Set(u" 1.50 \t", nullptr);
    EXPECT_EQ(textPin.GetValue(), CString(u" 1.50 \t"));
    splitter->RemoveControl(&featureControl);
    featureControl.OnDetached();
}
