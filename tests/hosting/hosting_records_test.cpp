// The project-archive records of plug-in hosting (pins added at run time, the
// older-SDK document module, newer-SDK types) and the module-description XML
// readers of the newer SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "catalogue/interface_object.h"
#include "catalogue/xml_node.h"
#include "core/cdocob.h"
#include "core/plug_decorators.h"
#include "hosting/cplugin2.h"
#include "hosting/module_info3.h"
#include "core/plug_description_self_contained.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"
#include "tests/hosting/hosting_fixtures.h"
#include "tests/hosting/hosting_test_support.h"

using namespace hosting_test;

namespace {

// Lies above 110999, so a record written at this version has no plug-in type id in its CPlugin
// part.
constexpr int32_t kDocumentVersion = 115800;

// Reads one object of the expected class from fixture bytes.
template <class T>
std::unique_ptr<T> ReadBack(FixtureObject& fixture, int32_t version = kDocumentVersion) {
    // The version must be set before the writing as well as the reading, as the record layout
    // depends on it: at 110999 the CPlugin part holds one more text than at 111000, and both sides
    // have to agree.
    SetDocumentVersion(version);
    const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &fixture; });
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    T* object = nullptr;
    // A damaged record throws here, before the claim and before the unique_ptr exists, so the
    // exception reaches the caller and nothing is returned.
    ar >> object;
    // Every object of the record has an owner, as a project loader demands.
    ar.Claim(object);
    // This has to be an EXPECT: a fatal ASSERT returns without a value, which a function with a
    // result cannot do. A failure is recorded and the object still goes to the caller, who then
    // owns it.
    EXPECT_TRUE(ar.UnclaimedObjects().empty());
    return std::unique_ptr<T>(object);
}

// InstallHosting runs again before each test, so no test depends on another having prepared the
// hosting first.
class HostingRecords : public ::testing::Test {
protected:
    void SetUp() override { InstallHosting(); }
};

} // namespace

TEST_F(HostingRecords, DynamicPinReadsBackWithItsOwnDescription) {
    // Both flag values run through the same checks, since the flag decides two answers in opposite
    // ways: with true the pin is minimised and not shown, with false it is shown and not
    // minimised.
    for (const bool extra : {false, true}) {
        SelfContainedFixture description(4, extra, u"Dyn Pin", 1, 1);
        DynamicPlugFixture plugRecord(&description);
        auto plug = ReadBack<CPlugSdk2Dynamic>(plugRecord);
        ASSERT_NE(plug, nullptr);
        EXPECT_EQ(plug->GetRuntimeClass(), RUNTIME_CLASS(CPlugSdk2Dynamic));
        // The record links the plug straight to its description, with no decorator between, so the
        // top of the chain must be the description itself. The index, name, datatype and direction
        // checked below all come from there.
        auto* self = dynamic_cast<PlugDescriptionSelfContained*>(plug->GetChainTop());
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(plug->GetPinId(), 4);
        EXPECT_EQ(self->GetExtraFlag(), extra);
        EXPECT_EQ(plug->GetName(), CString(u"Dyn Pin"));
        EXPECT_EQ(plug->GetDataType(), 1);
        EXPECT_EQ(plug->GetDirection(), 1);
        // A GUI pin in both queries, whatever its direction; shown unless extra.
        EXPECT_TRUE(plug->IsGuiPin());
        EXPECT_TRUE(plug->IsDspListedGuiPin());
        EXPECT_FALSE(plug->IsGuiParameterPin());
        EXPECT_EQ(plug->IsMinimised(), extra);
        EXPECT_EQ(plug->IsShown(), !extra);
        EXPECT_TRUE(plug->HasSettableValue()); // an output
        EXPECT_EQ(plug->GetParameterId(), -1);
        EXPECT_EQ(plug->GetUnits(), CString());
        // The record stores no range, so these are the values the plug answers with when nothing
        // in its chain sets one.
        const PlugRange range = plug->GetRange();
        EXPECT_EQ(range.valueMaximum, 10.0);
        EXPECT_EQ(range.voltageMinimum, 0.0);
    }
}

TEST_F(HostingRecords, DynamicPinsOwnTheirDescriptionsInTheArchive) {
    // As the editor stores a dynamic pin: its sdk2 and default decorators
    // above its own description. After the load every object has an owner,
    // which a project loader demands.
    SetDocumentVersion(kDocumentVersion);
    SelfContainedFixture description(2, false, u"Chained", 6, 0);
    DecoratorFixture value(DecoratorFixture::Kind::Default, &description);
    value.text = u"3";
    DecoratorFixture sdk2(DecoratorFixture::Kind::Sdk2, &value);
    // The chain is plug, sdk2 decorator, default decorator, description. Writing the plug alone
    // stores all four, because each record writes the link to the next one.
    DynamicPlugFixture plugRecord(&sdk2);
    const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &plugRecord; });
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CPlugSdk2Dynamic* plug = nullptr;
    ar >> plug;
    std::unique_ptr<CPlugSdk2Dynamic> owned(plug);
    // Claiming only tells the archive that the plug has an owner; the unique_ptr above does the
    // deleting. The other three objects are not claimed here, so the empty list below shows that
    // the load itself gave them owners.
    ar.Claim(plug);
    EXPECT_TRUE(ar.UnclaimedObjects().empty());
    EXPECT_EQ(plug->GetName(), CString(u"Chained"));
    // The two texts come from different links: the name passes through both decorators from the
    // description, while the value is the text of the default decorator.
    EXPECT_EQ(plug->GetValueText(), CString(u"3"));
    // GetDescription finds the far end of the chain, here behind two decorators, where GetChainTop
    // would give the nearest link.
    EXPECT_NE(dynamic_cast<PlugDescriptionSelfContained*>(plug->GetDescription()), nullptr);
}

TEST_F(HostingRecords, RenamingADynamicPinAddsNoDecoratorButADefaultDoes) {
    auto* description = new PlugDescriptionSelfContained(0, false, u"Old", 6, 0);
    CPlugSdk2Dynamic plug(nullptr, description);
    // The new name goes into the description itself. The unchanged top pointer proves it, as a
    // decorator would have become the new top.
    plug.SetName(u"New");
    EXPECT_EQ(plug.GetChainTop(), description);
    EXPECT_EQ(plug.GetName(), CString(u"New"));
    plug.SetValueText(CString()); // the description's own (empty) default: nothing added
    EXPECT_EQ(plug.GetChainTop(), description);
    // This text differs from the empty default, so it needs a place of its own: a default
    // decorator goes on top of the chain, and the value is read from it from then on.
    plug.SetValueText(u"0.5");
    EXPECT_NE(dynamic_cast<Plug_decorator_default*>(plug.GetChainTop()), nullptr);
    EXPECT_EQ(plug.GetValueText(), CString(u"0.5"));
}

TEST_F(HostingRecords, SelfContainedDescriptionStoresItsFiveFields) {
    PlugDescriptionSelfContained written(7, true, u"Stored", 8, 1);
    // Calling Serialize directly leaves out the class information that storing through a pointer
    // would put first, so the bytes are the fields alone: 4 + 1 + 16 + 4 + 4 = 29. The text takes
    // 16 of them, 4 for its prefix and 12 for six characters of two bytes.
    const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { written.Serialize(ar); });
    // int32 index, byte flag, the text in the archive's form (here UTF-16:
    // 0xFF, 0xFFFE, length byte, characters), int32 datatype, int32 direction.
    const std::vector<BYTE> expected = {7,   0, 0,   0, 1,   0xFF, 0xFE, 0xFF, 6, 'S', 0, 't', 0, 'o', 0,
                                        'r', 0, 'e', 0, 'd', 0,    8,    0,    0, 0,   1, 0,   0, 0};
    EXPECT_EQ(bytes, expected);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    PlugDescriptionSelfContained read;
    read.Serialize(ar);
    // The description answers from its own fields, so these getters need no plug and accept null.
    EXPECT_EQ(read.GetPlugIndex(nullptr), 7);
    EXPECT_TRUE(read.GetExtraFlag());
    EXPECT_EQ(read.GetName(nullptr), CString(u"Stored"));
    EXPECT_EQ(read.GetDataType(nullptr), 8);
    EXPECT_EQ(read.GetDirection(nullptr), 1);
}

TEST_F(HostingRecords, OlderSdkDocumentModuleKeepsItsPanelRectangle) {
    // Up to 110999 the CPlugin part carries the plug-in type id as well.
    for (const int32_t version : {110999, 111000, kDocumentVersion}) {
        Plugin2Fixture record;
        record.module.title = u"My Gain";
        record.module.pluginTypeId = u"SDK2 Gain";
        // The order is left, top, right, bottom. Four different numbers make a swapped or shifted
        // field show up.
        record.panelRect[0] = 10;
        record.panelRect[1] = 20;
        record.panelRect[2] = 110;
        record.panelRect[3] = 220;
        auto module = ReadBack<CPlugin2>(record, version);
        ASSERT_NE(module, nullptr) << version;
        EXPECT_EQ(module->GetTitle(), CString(u"My Gain"));
        EXPECT_EQ(module->GetPluginTypeId(), version <= 110999 ? CString(u"SDK2 Gain") : CString()) << version;
        const WbRect rect = module->GetRect(kViewPanel);
        EXPECT_EQ(rect.left, 10) << version;
        EXPECT_EQ(rect.bottom, 220) << version;
    }

    // Fewer than 16 bytes of rectangle end the archive early.
    Plugin2Fixture cut;
    // Twelve bytes hold left, top and right, so the archive ends just where bottom should begin.
    cut.truncateRect = 12;
    EXPECT_THROW(ReadBack<CPlugin2>(cut), CArchiveException);
}

TEST_F(HostingRecords, NewerSdkTypeReadsItsFields) {
    Module3TypeFixture record;
    record.type.typeId = u"Some Type";
    record.type.flags = 0x180;
    record.type.AddDspPin(u"Out", 1, 5);
    record.sdk3Flags = 0x24;
    record.graphicsApi = 2;
    record.moduleFileName = u"Some.wbm";
    // Both part flags are the reverse of the fixture's defaults, 0 and 1, so a reader that ignored
    // or swapped them would fail the checks below.
    record.hasGuiPart = 1;
    record.hasDspPart = 0;
    auto type = ReadBack<Module_Info3>(record);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetTypeId(), CString(u"Some Type"));
    EXPECT_EQ(type->GetFlags(), 0x180);
    EXPECT_EQ(type->GetSdk3ModuleFlags(), 0x24);
    EXPECT_EQ(type->GetGraphicsApi(), 2);
    EXPECT_EQ(type->GetModuleFileName(), CString(u"Some.wbm"));
    EXPECT_TRUE(type->HasGuiPart());
    EXPECT_FALSE(type->HasDspPart());
    // The pin list is read whether or not the type has a DSP part: the one pin is there although
    // the flag is 0.
    EXPECT_EQ(type->DspPins().size(), 1u);
    EXPECT_EQ(type->GetPluginKind(), 2);
    // No DSP part: no instance, and the library is not even loaded.
    MessageBoxCapture boxes;
    EXPECT_EQ(type->CreateDspInstance(), nullptr);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(type->IsLibraryLoaded());
}

namespace {

// Keeps the parsed document alive together with a pointer to its first element. The pointer leads
// into the document, so it may be used only as long as this object exists.
struct Described {
    explicit Described(const char16_t* text) {
        document.Load(text);
        module = document.GetFirstElement();
    }
    XmlDocument document;
    XmlNode* module = nullptr;
};

} // namespace

TEST_F(HostingRecords, ModuleDescriptionXml) {
    Described xml(
        uR"(<Module id="X Gain" category="Filters" helpUrl="help.htm" polyphonicSource="true" cloned="true">
  <Parameters>
    <Parameter id="0" name="Level" datatype="int" automation="CC" private="true"/>
    <Parameter id="1" name="Poly" isPolyphonic="true"/>
    <Parameter id="1" name="Twice"/>
    <Parameter id="2" datatype="double" automation="Wheel" persistant="false"/>
  </Parameters>
  <Audio>
    <Pin id="0" name="In" rate="audio" default="0.5"/>
    <Group name="More">
      <Pin id="1" name="Gain" datatype="float" parameterId="0"/>
      <Pin id="2" name="Out" direction="out" rate="audio" datatype="int"/>
    </Group>
    <Pin id="2" name="Again"/>
    <Pin id="3" name="Orphan" parameterId="7" autoDuplicate="true"/>
  </Audio>
  <GUI>
    <Pin id="0" name="Knob" datatype="bool" private="true" parameterId="0" parameterField="Grab"/>
  </GUI>
</Module>)");
    ASSERT_NE(xml.module, nullptr);
    Module_Info3 type;
    MessageBoxCapture boxes;
    // The order of the four reads matters. The module comes first because later messages quote its
    // id and file name, and the parameters come before the pins because a pin's parameterId is
    // looked up among them: 0 is found, 7 is reported.
    type.ReadModuleXml(u"X.wbm", *xml.module);
    type.ReadParametersXml(xml.module->GetChildrenNamed(u"Parameters"));
    type.ReadPinListXml(*xml.module->GetChild(u"Audio"), false);
    type.ReadPinListXml(*xml.module->GetChild(u"GUI"), true);

    EXPECT_EQ(type.GetTypeId(), CString(u"X Gain"));
    EXPECT_EQ(type.GetName(), CString(u"X Gain")); // no name: the id
    EXPECT_EQ(type.GetCategory(), CString(u"Filters"));
    EXPECT_EQ(type.GetHelpUrl(), CString(u"help.htm"));
    EXPECT_EQ(type.GetFlags(), 0x100 | 0x2000 | 0x60 | 0x80); // no graphicsApi: 0x2000; a GUI part: 0x80
    EXPECT_EQ(type.GetSdk3ModuleFlags(), 0x24 | 0x100000);
    EXPECT_TRUE(type.HasGuiPart());
    EXPECT_TRUE(type.HasDspPart());

    // Parameters: the first of an id stays; the polyphonic one is entered
    // despite its message; unknown names fall back with a message.
    ASSERT_EQ(type.Parameters().size(), 3u);
    const ModuleParameterInfo* level = type.FindParameter(0);
    EXPECT_EQ(level->datatype, 8);
    EXPECT_EQ(level->automation, 2 << 24);
    // The three parameters show which attribute gives which bit: 0x20000 comes with private,
    // 0x400000 with isPolyphonic, and 0x1000000 is there unless persistant is "false", as for
    // parameter 2, whose flags are 0.
    EXPECT_EQ(level->flags, 0x1000000 | 0x20000);
    EXPECT_EQ(type.FindParameter(1)->name, CString(u"Poly"));
    EXPECT_EQ(type.FindParameter(1)->flags, 0x1000000 | 0x400000);
    const ModuleParameterInfo* wheel = type.FindParameter(2);
    EXPECT_EQ(wheel->datatype, 6);
    // An unknown automation name puts 0xFF in the top byte, the place where "CC" puts 2. The cast
    // is needed because 0xFF000000 does not fit a positive int32_t.
    EXPECT_EQ(wheel->automation, static_cast<int32_t>(0xFF000000u));
    EXPECT_EQ(wheel->flags, 0);

    // Pins: an audio-rate default in volts; groups are walked; an index used
    // twice keeps the first.
    ASSERT_EQ(type.DspPins().size(), 4u);
    const InterfaceObject* in = type.FindDspPlug(0);
    EXPECT_EQ(in->Datatype(), 5);
    // The default is scaled by ten for an audio-rate pin: 0.5 in the XML becomes "5".
    EXPECT_EQ(in->DefaultRef(), CString(u"5"));
    const InterfaceObject* gain = type.FindDspPlug(1);
    EXPECT_EQ(gain->ParameterId(), 0);
    // The pin has no private attribute of its own; its tie to parameter 0 brings both bits.
    EXPECT_EQ(gain->Flags() & (IO_PRIVATE | IO_PARAMETER_BOUND), IO_PRIVATE | IO_PARAMETER_BOUND);
    EXPECT_EQ(type.FindDspPlug(2)->NameRef(), CString(u"Out"));
    EXPECT_EQ(type.FindDspPlug(2)->GetDirection(), 1);
    const InterfaceObject* knob = type.FindGuiPlug(0);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->Flags() & IO_GUI_PIN, IO_GUI_PIN);
    EXPECT_EQ(knob->ParameterField(), 14);

    // The first and fourth texts say "pin" but concern parameters 1 and 2. Pin 3 accounts for two
    // messages, as its parameter is unknown and its two attributes exclude each other.
    const std::vector<std::u16string> expected = {
        u"ERROR. 'X Gain' module XML file: pin id 1 - Polyphonic parameters need ignorePatchChange=true",
        u"ERROR. module XML file: parameter id 1 used twice.",
        u"ERROR. module XML file (X.wbm): parameter id 2 unknown datatype.",
        u"ERROR. module XML file (X.wbm): pin id 2 unknown automation type.",
        u"ERROR. module XML file (X.wbm): pin id 2 audio-rate not supported.",
        u"ERROR. module XML file: pin id 2 used twice.",
        u"ERROR. 'X Gain' module XML file: pin id 3 - parameter:7 not defined",
        u"ERROR. 'X Gain' module XML file: pin id 3 - can't have both 'autoDuplicate' and 'parameterId'",
    };
    std::vector<std::u16string> texts = boxes.Texts();
    for (const auto& text : expected)
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << CString(text).ToUtf8();
    // The expected texts all differ and each was found, so an equal count means there was no
    // further message. The order in which they appeared is left open.
    EXPECT_EQ(texts.size(), expected.size());
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(HostingRecords, GraphicsInterfaceNames) {
    struct Case {
        const char16_t* text;
        int32_t api;
        bool noGraphicsFlag;
    };
    // A missing attribute counts the same as "none": interface 0 with bit 0x2000 set. The two
    // named interfaces leave that bit clear.
    for (const Case& c : {Case{uR"(<Module id="a" graphicsApi="HWND"/>)", 1, false},
                          Case{uR"(<Module id="a" graphicsApi="composited"/>)", 2, false},
                          Case{uR"(<Module id="a" graphicsApi="none"/>)", 0, true},
                          Case{uR"(<Module id="a"/>)", 0, true}, Case{uR"(<Module/>)", 0, true}}) {
        Described xml(c.text);
        Module_Info3 type;
        type.ReadModuleXml(u"a.wbm", *xml.module);
        EXPECT_EQ(type.GetGraphicsApi(), c.api) << CString(c.text).ToUtf8();
        EXPECT_EQ((type.GetFlags() & 0x2000) != 0, c.noGraphicsFlag) << CString(c.text).ToUtf8();
    }
    Described blank(uR"(<Module/>)");
    Module_Info3 type;
    type.ReadModuleXml(u"a.wbm", *blank.module);
    // A module without an id is still read and gets this fixed text as its id.
    EXPECT_EQ(type.GetTypeId(), CString(u"<!!!BLANK-ID!!!>"));
}

TEST_F(HostingRecords, ADescriptionNamedByTwoPlugsIsRefused) {
    SetDocumentVersion(kDocumentVersion);
    // The second plug reaches the shared description through a decorator.
    SelfContainedFixture description(0, false, u"Shared", 6, 0);
    DecoratorFixture value(DecoratorFixture::Kind::Default, &description);
    value.text = u"1";
    DynamicPlugFixture first(&description);
    DynamicPlugFixture second(&value);
    // Both plugs go into one archive, so the description is stored once and the second mention
    // only refers back to it. Two separate archives would give each plug its own copy, and nothing
    // would be refused.
    const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &first << &second; });
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CPlugSdk2Dynamic* a = nullptr;
    CPlugSdk2Dynamic* b = nullptr;
    ar >> a;
    // The claim keeps the first plug out of the final clean-up, which frees only unclaimed
    // objects; it is deleted by hand before that.
    ar.Claim(a);
    EXPECT_THROW(ar >> b, CArchiveException);
    // The exception leaves before the pointer is assigned, so there is no second plug to delete
    // here.
    EXPECT_EQ(b, nullptr);
    // As a loader does after a failed load: the owners go, then what nobody
    // claimed (the shared description, which no plug holds any more).
    delete a;
    ar.DeleteUnclaimedObjects();
}

TEST_F(HostingRecords, PinDescriptionMessages) {
    struct Case {
        const char16_t* pins; // inside <Module id="T"><Parameters><Parameter id="0"/></Parameters>...
        bool guiPart;
        std::u16string message; // empty: none
        size_t pinsEntered;
    };
    // In every row the pin is entered even if a message appears. The first two rows differ only in
    // the datatype: "Program" is accepted with "int" and reported without it, while "Voice/Pitch"
    // needs none.
    const Case cases[] = {
        {uR"(<Pin id="0" hostConnect="Program" datatype="int"/>)", false, u"", 1},
        {uR"(<Pin id="0" hostConnect="Program"/>)", false,
         u"ERROR. module XML file (T.wbm): pin id 0 Parameter Field ID wrong datatype.", 1},
        {uR"(<Pin id="0" hostConnect="ProgramName" datatype="string"/>)", false, u"", 1},
        {uR"(<Pin id="0" hostConnect="Voice/Pitch"/>)", false, u"", 1},
        {uR"(<Pin id="0" isParameter="true"/>)", false, u"'isParameter' not allowed in pin XML", 1},
        {uR"(<Pin id="0" automation="CC"/>)", false, u"'automation' not allowed in pin XML", 1},
        {uR"(<Pin id="0" direction="out" default="1"/>)", false, u"module data: default not supported on output pin",
         1},
        {uR"(<Pin id="0" direction="out" parameterId="0"/>)", true,
         u"ERROR. 'T' module XML file: pin id 0 - Can't have isParameter on output Gui Pin.", 1},
        {uR"(<Pin id="0" parameterId="0" parameterField="MenuItems"/>)", false,
         u"ERROR. 'T' module XML file: pin id 0 - parameterField not supported on Audio (DSP) pins", 1},
        {uR"(<Pin id="0" parameterId="0" parameterField="Colour"/>)", false,
         u"ERROR. module XML file (T.wbm): pin id 0 unknown Parameter Field ID.", 1},
        {uR"(<Pin id="0" datatype="text"/>)", false, u"ERROR. module XML file (T.wbm): pin id 0 unknown datatype.", 1},
        {uR"(<Pin id="0"/><Group><Group><Pin id="1"/></Group></Group>)", false, u"", 2},
    };
    for (const Case& c : cases) {
        // Parameter 0 is always declared, so rows with parameterId="0" find it and raise only the
        // message under test.
        const std::u16string text =
            std::u16string(uR"(<Module id="T"><Parameters><Parameter id="0"/></Parameters><Pins>)") + c.pins +
            u"</Pins></Module>";
        Described xml(text.c_str());
        ASSERT_NE(xml.module, nullptr);
        Module_Info3 type;
        // A new capture for each row keeps the messages of one row out of the count of the next.
        MessageBoxCapture boxes;
        type.ReadModuleXml(u"T.wbm", *xml.module);
        type.ReadParametersXml(xml.module->GetChildrenNamed(u"Parameters"));
        // The element is called Pins here, neither Audio nor GUI: the second argument alone
        // decides which list the pins enter, and the size check below picks the list by the same
        // value.
        type.ReadPinListXml(*xml.module->GetChild(u"Pins"), c.guiPart);
        const std::string name = CString(c.pins).ToUtf8();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.Texts().empty()) << name;
        } else {
            // The count is a fatal check because the next line takes the first text, which an
            // empty list does not have.
            ASSERT_EQ(boxes.Texts().size(), 1u) << name;
            EXPECT_EQ(boxes.Texts()[0], c.message) << name;
        }
        EXPECT_EQ((c.guiPart ? type.GuiPins() : type.DspPins()).size(), c.pinsEntered) << name;
    }
}

TEST_F(HostingRecords, CutRecordsAreRefusedAtEveryLength) {
    // These reads do not go through ReadBack, so the version has to be set here, before the
    // records are written.
    SetDocumentVersion(kDocumentVersion);
    Module3TypeFixture type;
    type.type.typeId = u"Cut Type";
    type.type.AddDspPin(u"In", 0, 5);
    type.moduleFileName = u"Cut.wbm";
    Plugin2Fixture plugin;
    plugin.module.title = u"Cut";
    SelfContainedFixture description(1, true, u"Cut Pin", 1, 0);
    DecoratorFixture value(DecoratorFixture::Kind::Default, &description);
    value.text = u"x";
    DynamicPlugFixture plug(&value);
    // The description and its decorator are not listed, as they are written and cut as part of the
    // plug's record.
    for (FixtureObject* fixture : std::initializer_list<FixtureObject*>{&type, &plugin, &plug}) {
        const std::vector<BYTE> whole = WriteFixtureArchive([&](CArchive& ar) { ar << fixture; });
        // Runs over each shorter length from the empty file to one byte less than the whole; the
        // full length is left out because it would load.
        for (size_t n = 0; n < whole.size(); ++n) {
            CMemFile file(whole.data(), static_cast<UINT>(n));
            CArchive ar(&file, CArchive::load);
            CObject* object = nullptr;
            // A null class lets the one call read all three kinds of record. When it throws, the
            // assignment does not happen, so object stays null and the delete below does nothing.
            EXPECT_THROW(object = ar.ReadObject(nullptr), CArchiveException) << n;
            delete object;
            // A cut can fall after some objects were already created, such as a plug whose
            // description is incomplete. They have no owner yet, so they must be freed here in
            // each round.
            ar.DeleteUnclaimedObjects();
        }
    }
}
