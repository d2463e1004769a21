/*
 * Checks how a pin description is built and how it answers for the plugs that share it. An
 * InterfaceObject comes from listed arguments, a StaticPinRecord, a ModuleDescriptionPinRecord or
 * an archive, and one group of tests compares the resulting fields and flags. Another group puts a
 * FakePlug on the description and asks what depends on the plug's wires, owner or option. A change
 * made through a plug has to end up in a decorator on that plug's own chain, so that the other
 * plugs on the same description keep their answers.
 */
#include "catalogue/interface_object.h"

#include <gtest/gtest.h>

#include "catalogue_fixtures.h"
#include "core/ccontainer.h"
#include "core/plug_decorators.h"
#include "fake_plug.h"
#include "platform/win/message_box.h"

namespace {

constexpr std::int32_t kAudio = 5;
constexpr std::int32_t kEnum = 0;
constexpr std::int32_t kFloat = 6;

// The fixed name "Pin" and default "0" matter to the tests of changes below: setting either of
// these again must count as no change.
InterfaceObject ListedPin(std::int32_t direction, std::int32_t datatype, std::int32_t flags,
                          const CString& metadata = CString()) {
    return InterfaceObject(nullptr, PinValueType::Float, u"Pin", direction, datatype, u"0", metadata, flags);
}

} // namespace

TEST(InterfaceObject, AudioInputsWithoutLinearOrFlagOneGainFlagOne) {
    struct Case {
        std::int32_t direction, datatype, flags, expected;
    };
    // The flag is added only to an input (direction 0) of the audio datatype that has neither
    // IO_LINEAR_INPUT nor IO_NON_LINEAR. It is ORed in, as the IO_PRIVATE row shows, while an
    // output or a float input keeps its flags as given.
    const Case cases[] = {
        {0, kAudio, 0, IO_NON_LINEAR},
        {0, kAudio, IO_LINEAR_INPUT, IO_LINEAR_INPUT},
        {0, kAudio, IO_NON_LINEAR, IO_NON_LINEAR},
        {1, kAudio, 0, 0},
        {0, kFloat, 0, 0},
        {0, kAudio, IO_PRIVATE, IO_NON_LINEAR | IO_PRIVATE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListedPin(c.direction, c.datatype, c.flags).Flags(), c.expected)
            << "direction " << c.direction << " datatype " << c.datatype << " flags " << c.flags;
        // The same rule has to hold whichever constructor makes the pin, so each case also runs
        // through the two record types.
        const StaticPinRecord record{u"Pin", c.direction, c.datatype, nullptr, nullptr, c.flags, nullptr};
        EXPECT_EQ(InterfaceObject(3, record).Flags(), c.expected);
        ModuleDescriptionPinRecord sdk;
        sdk.direction = c.direction;
        sdk.datatype = c.datatype;
        sdk.flags = c.flags;
        EXPECT_EQ(InterfaceObject(3, sdk).Flags(), c.expected);
    }
}

TEST(InterfaceObject, StaticRecordNotesSelectTheParameterField) {
    struct Case {
        const char16_t* notes;
        std::int32_t field;
    };
    // The notes must equal a known token exactly. A trailing space or missing braces makes them
    // ordinary text, which selects field 0, just as null notes do.
    const Case cases[] = {
        {nullptr, 0},           {u"{FT_SHORT_NAME}", 1},
        {u"{FT_ENUM_LIST}", 7}, {u"{FT_SHORT_NAME} ", 0},
        {u"FT_ENUM_LIST", 0},   {u"Connection to a module inside", 0},
    };
    for (const Case& c : cases) {
        const StaticPinRecord record{u"Name", 1, 1, nullptr, nullptr, IO_HOST_CONNECT, c.notes};
        const InterfaceObject pin(4, record);
        EXPECT_EQ(pin.ParameterField(), c.field);
        EXPECT_EQ(pin.PlugIndex(), 4);
        EXPECT_EQ(pin.ParameterId(), -1);
        // A static record never names a host control, even with flag 0x200000.
        EXPECT_TRUE(pin.HostConnectRef().IsEmpty());
    }
}

TEST(InterfaceObject, ConstructorsFillTheirFields) {
    USampBlock* buffer = nullptr;
    float member = 0;
    // With IO_HOST_CONNECT a pin built from listed arguments takes its own name as the host
    // control, here "Gain". It has no place in a table yet, so its plug index is -1.
    const InterfaceObject listed(&member, PinValueType::Float, u"Gain", 0, kFloat, u"1", u"10,0,10,0", IO_HOST_CONNECT,
                                 u"a hint", &buffer);
    EXPECT_EQ(listed.HostConnectRef(), CString(u"Gain"));
    EXPECT_EQ(listed.GetStorage(), &member);
    EXPECT_EQ(listed.BufferPointerAddress(), &buffer);
    EXPECT_EQ(listed.GetHint(), CString(u"a hint"));
    EXPECT_EQ(listed.PlugIndex(), -1);
    EXPECT_EQ(listed.ParameterId(), -1);
    EXPECT_EQ(listed.ParameterField(), 0);

    // Null texts in a table row are allowed and become empty strings.
    const StaticPinRecord empty{nullptr, 0, kFloat, nullptr, nullptr, 0, nullptr};
    const InterfaceObject fromTable(0, empty);
    EXPECT_TRUE(fromTable.NameRef().IsEmpty());
    EXPECT_TRUE(fromTable.DefaultRef().IsEmpty());
    EXPECT_TRUE(fromTable.MetadataRef().IsEmpty());

    ModuleDescriptionPinRecord sdk;
    sdk.name = u"Cutoff";
    // This record has a field of its own for the host control, so here the pin's name "Cutoff" is
    // not used for it.
    sdk.hostConnect = u"PatchCommands";
    sdk.flags = IO_HOST_CONNECT;
    const InterfaceObject fromSdk(2, sdk);
    EXPECT_EQ(fromSdk.HostConnectRef(), CString(u"PatchCommands"));
    EXPECT_EQ(fromSdk.PlugIndex(), 2);
}

TEST(PlugRange, ReadsExactlyFourItems) {
    struct Case {
        const char16_t* text;
        double vmax, vmin, hmax, hmin;
    };
    // The items are value maximum, value minimum, voltage maximum and voltage minimum, in that
    // order. Spaces separate as well as commas, and a comma with a space after it is one
    // separator. An item that is no number reads as 0, but a count other than four drops the whole
    // text for the defaults 100, 0, 10, 0: "0,1" does not give a range from 0 to 1.
    const Case cases[] = {
        {u"10,0,10,0", 10, 0, 10, 0},  {u"5,-5,5,-5", 5, -5, 5, -5}, {u"100, 0, 10, 0", 100, 0, 10, 0},
        {u"0,1", 100, 0, 10, 0},       {u"", 100, 0, 10, 0},         {u"1 2 3 4", 1, 2, 3, 4},
        {u"a,2,3,4", 0, 2, 3, 4},      {u"1,,3,4", 1, 0, 3, 4}, // an empty item counts, and reads as 0
        {u"1,,3,4,", 1, 0, 3, 4},                               // nothing follows the last separator: no fifth item
        {u"1,2,3,4,5", 100, 0, 10, 0},
    };
    for (const Case& c : cases) {
        const PlugRange range{CString(c.text)};
        EXPECT_DOUBLE_EQ(range.valueMaximum, c.vmax) << CString(c.text).ToUtf8();
        EXPECT_DOUBLE_EQ(range.valueMinimum, c.vmin) << CString(c.text).ToUtf8();
        EXPECT_DOUBLE_EQ(range.voltageMaximum, c.hmax) << CString(c.text).ToUtf8();
        EXPECT_DOUBLE_EQ(range.voltageMinimum, c.hmin) << CString(c.text).ToUtf8();
    }
}

TEST(InterfaceObject, RangeIsReadWithoutChangingTheMetadata) {
    InterfaceObject pin = ListedPin(0, kFloat, 0, u"10,0,10,0");
    FakePlug plug(&pin);
    // The second pass would fail if reading the range used up the metadata text, as a parser that
    // cuts items off the string would do.
    for (int i = 0; i < 2; ++i) {
        const PlugRange range = plug.GetRange();
        EXPECT_EQ(range.valueMaximum, 10);
        EXPECT_EQ(range.voltageMaximum, 10);
    }
    EXPECT_EQ(pin.MetadataRef(), CString(u"10,0,10,0"));
}

// Two plugs share one description here, so after each change the second plug and the description
// itself are checked for the old value.
TEST(InterfaceObject, ChangesLandInOneDecoratorAndLeaveTheSharedDescription) {
    InterfaceObject pin = ListedPin(0, kFloat, 0);
    FakePlug first(&pin);
    FakePlug second(&pin);

    // Equal to the description's default, so no decorator is made.
    first.SetValueText(u"0");
    EXPECT_TRUE(first.added.empty());

    first.SetValueText(u"7");
    ASSERT_EQ(first.added.size(), 1u);
    EXPECT_NE(dynamic_cast<Plug_decorator_default*>(first.Top()), nullptr);
    EXPECT_EQ(first.GetValueText(), CString(u"7"));
    EXPECT_EQ(second.GetValueText(), CString(u"0"));
    EXPECT_EQ(pin.DefaultRef(), CString(u"0"));

    // The name follows the same rule as the default: the present name adds nothing, and a new one
    // adds a second link above the one for the default.
    first.SetName(u"Pin");
    EXPECT_EQ(first.added.size(), 1u);
    first.SetName(u"Renamed");
    ASSERT_EQ(first.added.size(), 2u);
    EXPECT_NE(dynamic_cast<Plug_decorator_namable*>(first.Top()), nullptr);
    EXPECT_EQ(first.GetName(), CString(u"Renamed"));
    EXPECT_EQ(second.GetName(), CString(u"Pin"));

    // SetPlugIndex returns the link that holds the index afterwards. For the unchanged -1 that is
    // the description itself; for 5 it is the new decorator, and a caller has to go on with the
    // returned link.
    EXPECT_EQ(pin.SetPlugIndex(&second, -1), &pin);
    EXPECT_TRUE(second.added.empty());
    IPlugDescriptionDecorator* index = pin.SetPlugIndex(&second, 5);
    ASSERT_EQ(second.added.size(), 1u);
    EXPECT_EQ(index, second.added.front());
    EXPECT_EQ(second.GetPinId(), 5);
    EXPECT_EQ(pin.PlugIndex(), -1);
}

// UpdateDefault is a separate entry from SetDefault but keeps the same rule: "0" is already the
// default and adds nothing, "3" adds one decorator.
TEST(InterfaceObject, UpdateDefaultMakesADecoratorOnlyForANewText) {
    InterfaceObject pin = ListedPin(0, kFloat, 0);
    FakePlug plug(&pin);
    plug.UpdateValueText(u"0");
    EXPECT_TRUE(plug.added.empty());
    plug.UpdateValueText(u"3");
    EXPECT_EQ(plug.added.size(), 1u);
    EXPECT_EQ(plug.GetValueText(), CString(u"3"));
}

TEST(InterfaceObject, AnswersThatAskThePlug) {
    InterfaceObject input = ListedPin(0, kFloat, 0);
    FakePlug plug(&input);
    EXPECT_TRUE(plug.HasSettableValue());
    EXPECT_TRUE(plug.UsesStoredValue());
    EXPECT_TRUE(plug.AcceptsAnotherWire());
    // The fields are changed step by step on the same plug, so each check below builds on the
    // state left by the ones before it.
    plug.wireCount = 1;
    EXPECT_FALSE(plug.AcceptsAnotherWire()); // a value input takes one wire
    plug.enabledConnection = true;
    EXPECT_FALSE(plug.UsesStoredValue());
    // The option takes away the settable value and would also hide an unwired pin, but this one
    // still has its wire.
    plug.optionFlag = true;
    EXPECT_FALSE(plug.HasSettableValue());
    EXPECT_TRUE(plug.IsShown()); // wired

    // Datatype 2 has no settable value even with IO_KEEPS_VALUE, the flag that gives the float
    // output below one.
    InterfaceObject midi = ListedPin(0, 2, IO_KEEPS_VALUE);
    FakePlug midiPlug(&midi);
    EXPECT_FALSE(midiPlug.HasSettableValue());

    InterfaceObject output = ListedPin(1, kFloat, 0);
    FakePlug outPlug(&output);
    EXPECT_FALSE(outPlug.HasSettableValue());
    // The limit of one wire holds for the value input above, not for an output.
    outPlug.wireCount = 3;
    EXPECT_TRUE(outPlug.AcceptsAnotherWire());

    InterfaceObject keeps = ListedPin(1, kFloat, IO_KEEPS_VALUE);
    FakePlug keepsPlug(&keeps);
    EXPECT_TRUE(keepsPlug.HasSettableValue());

    InterfaceObject listedGui = ListedPin(1, kFloat, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    FakePlug guiPlug(&listedGui);
    EXPECT_TRUE(guiPlug.HasSettableValue()); // a DSP-listed GUI pin is set on its output

    // With both flags set and no wire, the pin is the spare one and cannot be renamed. The first
    // wire turns it into a pin in use: it may then be renamed and must not be disposed of.
    InterfaceObject duplicate = ListedPin(0, kAudio, IO_AUTO_RENAME | IO_AUTO_DUPLICATE);
    FakePlug dupPlug(&duplicate);
    EXPECT_TRUE(dupPlug.IsSpareDuplicate());
    EXPECT_FALSE(dupPlug.CanBeRenamed());
    dupPlug.wireCount = 1;
    EXPECT_FALSE(dupPlug.IsDisposableDuplicate());
    EXPECT_TRUE(dupPlug.CanBeRenamed());
}

TEST(InterfaceObject, ShownUnlessHiddenByFlagsOrPlugState) {
    struct Case {
        std::int32_t flags;
        bool option;
        bool shown;
    };
    // Each of 0x2000, 0x100 and 0x40000 hides an unwired pin by itself, and so does the plug's
    // option without any flag. 0x1000 is there as a flag that must not hide it.
    const Case cases[] = {
        {0, false, true},        {0x2000, false, false}, {0x100, false, false},
        {0x40000, false, false}, {0, true, false},       {0x1000, false, true},
    };
    for (const Case& c : cases) {
        InterfaceObject pin = ListedPin(0, kFloat, c.flags);
        FakePlug plug(&pin);
        plug.optionFlag = c.option;
        EXPECT_EQ(plug.IsShown(), c.shown) << "flags " << c.flags;
        // A wire overrides every reason to hide, so that no wire ends at a pin the user cannot
        // see.
        plug.wireCount = 1;
        EXPECT_TRUE(plug.IsShown());
    }
}

TEST(InterfaceObject, ContainerSparePlugOptionHidesFlaggedPins) {
    // Only a container with its spare-plug option set hides the pins flagged
    // to go with the spare plug; a wired pin always shows.
    CUG module;
    CContainer plain;
    CContainer spare;
    spare.SetSparePlugOption(true);
    struct Case {
        CUG* owner;
        std::int32_t flags;
        bool shown;
    };
    // The owner may be null or a module that is no container; in both cases the flag has no
    // effect. The last row shows that the container's option alone hides nothing either.
    const Case cases[] = {
        {nullptr, IO_HIDE_WITH_SPARE_OPTION, true},
        {&module, IO_HIDE_WITH_SPARE_OPTION, true},
        {&plain, IO_HIDE_WITH_SPARE_OPTION, true},
        {&spare, IO_HIDE_WITH_SPARE_OPTION, false},
        {&spare, 0, true},
    };
    for (const Case& c : cases) {
        InterfaceObject pin = ListedPin(0, kFloat, c.flags);
        FakePlug plug(&pin);
        plug.owner = c.owner;
        // The pointer difference is the index of the case, since an owner has no readable text for
        // the failure message.
        EXPECT_EQ(plug.IsShown(), c.shown) << "case " << (&c - cases);
        plug.wireCount = 1;
        EXPECT_TRUE(plug.IsShown());
    }
}

TEST(InterfaceObject, AutomaticEnumListOnlyForEnumPins) {
    InterfaceObject floatAuto = ListedPin(0, kFloat, 0, u"{AUTO}");
    InterfaceObject enumAuto = ListedPin(0, kEnum, 0, u"{AUTO}");
    InterfaceObject enumList = ListedPin(0, kEnum, 0, u"a,b");
    InterfaceObject guiEnum = ListedPin(0, kEnum, IO_GUI_PIN, u"{AUTO}");
    InterfaceObject guiEnumAuto = ListedPin(0, kEnum, IO_GUI_PIN | IO_AUTO_ENUM_LIST);
    // "{AUTO}" in the metadata counts only for an enum pin that is not a GUI pin. A GUI enum pin
    // says it through IO_AUTO_ENUM_LIST instead, so d is false in spite of its metadata and e is
    // true with none.
    FakePlug a(&floatAuto), b(&enumAuto), c(&enumList), d(&guiEnum), e(&guiEnumAuto);
    EXPECT_FALSE(a.HasAutomaticEnumList());
    EXPECT_TRUE(b.HasAutomaticEnumList());
    EXPECT_FALSE(c.HasAutomaticEnumList());
    EXPECT_FALSE(d.HasAutomaticEnumList());
    EXPECT_TRUE(e.HasAutomaticEnumList());
}

TEST(InterfaceObject, FileExtensionAndUnits) {
    InterfaceObject file = ListedPin(0, 1, IO_FILENAME, u"wav");
    FakePlug filePlug(&file);
    filePlug.effectiveEnumList = u"wav";
    EXPECT_EQ(filePlug.GetFileExtension(), CString(u"wav"));
    // The same metadata without IO_FILENAME is not a file extension.
    InterfaceObject text = ListedPin(0, 1, 0, u"wav");
    FakePlug textPlug(&text);
    EXPECT_TRUE(textPlug.GetFileExtension().IsEmpty());
    InterfaceObject audio = ListedPin(1, kAudio, 0);
    FakePlug audioPlug(&audio);
    EXPECT_EQ(audioPlug.GetUnits(), CString(u"Volts"));
    EXPECT_TRUE(textPlug.GetUnits().IsEmpty());
}

TEST(InterfaceObject, ReadFromAnArchive) {
    // The archive stores a class by name, so the class has to be registered before the load can
    // create an object from it.
    CRuntimeClass::Register(RUNTIME_CLASS(InterfaceObject));
    PinFields fields;
    fields.direction = 1;
    fields.name = u"Signal Out";
    fields.defaultText = u"0";
    fields.metadata = u"5,-5,5,-5";
    fields.flags = IO_PASSED_ON;
    fields.datatype = kAudio;
    // The index, parameter id and parameter field get different values, so that reading them in
    // the wrong order would show.
    fields.plugIndex = 3;
    fields.parameterId = 2;
    fields.parameterField = 7;
    fields.hostConnect = u"Tempo";
    const FixtureRecord record = PinRecord(fields);
    LoadArchive in(StoreArchive([&](CArchive& ar) { ar << &record; }));
    InterfaceObject* pin = nullptr;
    in.ar >> pin;
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->GetDirection(), 1);
    EXPECT_EQ(pin->NameRef(), fields.name);
    EXPECT_EQ(pin->DefaultRef(), fields.defaultText);
    EXPECT_EQ(pin->MetadataRef(), fields.metadata);
    EXPECT_EQ(pin->Flags(), IO_PASSED_ON);
    EXPECT_EQ(pin->Datatype(), kAudio);
    EXPECT_EQ(pin->PlugIndex(), 3);
    EXPECT_EQ(pin->ParameterId(), 2);
    EXPECT_EQ(pin->ParameterField(), 7);
    EXPECT_EQ(pin->HostConnectRef(), CString(u"Tempo"));
    // The hint, the storage and the buffer pointer are not part of the record, so a loaded pin has
    // them empty or null.
    EXPECT_TRUE(pin->GetHint().IsEmpty());
    EXPECT_EQ(pin->GetStorage(), nullptr);
    EXPECT_EQ(pin->BufferPointerAddress(), nullptr);
    // The load created the object on the heap and the test owns it.
    delete pin;
}

TEST(InterfaceObject, AnotherClassWhereADescriptionIsExpectedIsRefused) {
    CRuntimeClass::Register(RUNTIME_CLASS(InterfaceObject));
    // Both classes are registered, so the load knows the stored class and refuses it for being the
    // wrong one, not for being unknown.
    CRuntimeClass::Register(RUNTIME_CLASS(Plug_decorator_autoduplicate));
    const FixtureRecord other("Plug_decorator_autoduplicate", 1,
                              [](CArchive& ar) { ar << static_cast<CObject*>(nullptr) << 4; });
    LoadArchive in(StoreArchive([&](CArchive& ar) { ar << &other; }));
    InterfaceObject* pin = nullptr;
    EXPECT_THROW(in.ar >> pin, CArchiveException);
}

TEST(InterfaceObject, FallbackDescription) {
    const InterfaceObject& fallback = GetFallbackPinDescription();
    EXPECT_EQ(fallback.NameRef(), CString(u"?"));
    EXPECT_EQ(fallback.GetDirection(), 0);
    EXPECT_EQ(fallback.Datatype(), kAudio);
    // The same flag that an audio input without flags gains in the first test.
    EXPECT_EQ(fallback.Flags(), IO_NON_LINEAR);
    EXPECT_EQ(fallback.MetadataRef(), CString(u"-1"));
    EXPECT_TRUE(fallback.DefaultRef().IsEmpty());
    EXPECT_EQ(fallback.PlugIndex(), -1);
    EXPECT_EQ(fallback.ParameterId(), -1);
}

TEST(InterfaceObject, ValueTypeChecks) {
    MessageBoxCapture boxes;
    EXPECT_TRUE(InterfaceObject::checkpointer(PinValueType::SampleBlockPointer));
    // A type that passes must not open a message box; a refused one opens exactly one.
    EXPECT_TRUE(InterfaceObject::checkpointer(PinValueType::Bool));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(InterfaceObject::checkpointer(PinValueType::FloatPointer));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // rfind with position 0 tests only how the text begins, so whatever follows the prefix may
    // vary.
    EXPECT_EQ(boxes.Texts()[0].rfind(u"ERROR InterfaceObject::checkpointer Unknown plug type!! ", 0), 0u);
    EXPECT_FALSE(InterfaceObject::IsPlainValueType(PinValueType::TextPointer));
    EXPECT_FALSE(InterfaceObject::IsPlainValueType(PinValueType::BoolPointer));
    EXPECT_TRUE(InterfaceObject::IsPlainValueType(PinValueType::Float));
}
