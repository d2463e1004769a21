// Document modules: their archive record on both sides of the version gates,
// rectangles, selection, paths, and re-linking to the catalogue's types when a
// project's duplicate types are deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "types/notifier.h"
#include "core/patch_manager_link.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_container.h"
#include "doc_test_support.h"

namespace {

class Recorder : public Notifiable {
public:
    // Copies the title during the call but keeps lastData as a bare pointer, which a test must not
    // follow later. On the going-away code the recorder takes itself out of the source's list.
    void OnNotify(Notifier* source, int32_t code, void* data) override {
        codes.push_back(code);
        if (code == kNotifyGoingAway)
            source->RemoveObserver(this);
        lastData = data;
        if (code == kNotifyTitle)
            lastTitle = *static_cast<CString*>(data);
    }
    std::vector<int32_t> codes;
    void* lastData = nullptr;
    CString lastTitle; // the text of the last code 10, which lives only during the call
};

class CugTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        // This is a fixture that can be written to an archive, not a finished Module_Info. A test
        // either embeds it in a module record or turns it into a type with ReadModuleType.
        type.typeId = u"Cug Test";
        type.AddDspPin(u"In", 0, 5);
        type.AddDspPin(u"Gain", 0, 6, 0, u"1");
        type.AddDspPin(u"Out", 1, 5);
    }

    ModuleTypeFixture type;
};

TEST_F(CugTest, RecordAboveVersion110000CarriesTypeHandleAndPlugs) {
    // VersionScope sets the archive version for as long as it lives, for writing and reading
    // alike, so the fixtures write the layout that CUG then expects. 110001 is the first number
    // past the gate.
    VersionScope version(110001);
    PlugFixture in(type.dspPins[0].get());
    // The decorator stands between the plug and pin 1 of the type. That is how a plug carries its
    // own value "0.5" while the type's default stays "1".
    DecoratorFixture gainValue(DecoratorFixture::Kind::Default, type.dspPins[1].get());
    gainValue.text = u"0.5";
    PlugFixture gain(&gainValue);
    PlugFixture out(type.dspPins[2].get());
    ModuleFixture module(RUNTIME_CLASS(CUG));
    module.docOb.type = &type;
    module.docOb.handle = 1234;
    module.plugs = {&in, &gain, &out};
    module.title = u"My Module";
    module.disabled = 1;
    module.rect[0] = 10;
    module.rect[1] = 20;
    module.rect[2] = 110;
    module.rect[3] = 70;

    std::unique_ptr<CUG> read(ReadFixtureObject<CUG>(WriteFixtureArchive([&](CArchive& ar) { ar << &module; })));
    // The type came out of the archive with the module and was not put into the registry, so the
    // test takes ownership of it.
    std::unique_ptr<Module_Info> readType(read->GetType());
    ASSERT_NE(readType, nullptr);
    EXPECT_EQ(readType->GetTypeId(), u"Cug Test");
    EXPECT_EQ(read->GetHandle(), 1234);
    ASSERT_EQ(read->GetPlugCount(), 3);
    EXPECT_EQ(read->GetPlug(1)->GetName(), u"Gain");
    EXPECT_EQ(read->GetPlug(1)->GetValueText(), u"0.5");
    EXPECT_EQ(read->GetPlug(0)->GetOwner(), read.get());
    EXPECT_EQ(read->GetTitle(), u"My Module");
    EXPECT_TRUE(read->IsDisabled());
    EXPECT_EQ(read->GetRect(kViewStructure), (WbRect{10, 20, 110, 70}));
    // The plug's description is the type's own.
    EXPECT_EQ(dynamic_cast<CPlug4*>(read->GetPlug(0))->GetDescription(), readType->FindDspPlug(0));
    // Locals are destroyed in reverse order, which would delete readType before read. The module
    // has to go first, because its plugs describe themselves through that type.
    read.reset();
}

TEST_F(CugTest, RecordsFrom37To110000HoldOlderPlugsAndNoType) {
    // The list holds both ends of the range and the two neighbours 58 and 59. In all four the
    // plugs come back as CPlug2, the type is null and the handle is -1.
    for (int32_t v : {37, 58, 59, 110000}) {
        VersionScope version(v);
        Plug2Fixture first(1, u"0.25");
        Plug2Fixture second(0, u"");
        ModuleFixture module(RUNTIME_CLASS(CUG));
        module.plugs = {&first, &second};
        module.title = u"Old";
        module.rect[2] = 40;
        std::unique_ptr<CUG> read(ReadFixtureObject<CUG>(WriteFixtureArchive([&](CArchive& ar) { ar << &module; })));
        EXPECT_EQ(read->GetType(), nullptr) << v;
        EXPECT_EQ(read->GetHandle(), -1) << v;
        ASSERT_EQ(read->GetPlugCount(), 2) << v;
        auto* plug = dynamic_cast<CPlug2*>(read->GetPlug(0));
        ASSERT_NE(plug, nullptr) << v;
        EXPECT_EQ(plug->GetPinId(), 1);
        EXPECT_EQ(plug->GetValueText(), u"0.25");
        // Without a type the older plug answers with the fallback description.
        EXPECT_EQ(plug->GetName(), u"?");
        EXPECT_EQ(read->GetRect(kViewStructure), (WbRect{0, 0, 40, 0})) << v;
        EXPECT_EQ(read->GetTitle(), u"Old");
    }
}

TEST_F(CugTest, RecordsUpTo36HaveNeitherDocObPartNorRectangle) {
    VersionScope version(36);
    Plug2Fixture plug(0, u"7");
    ModuleFixture module(RUNTIME_CLASS(CUG));
    module.plugs = {&plug};
    module.title = u"Ancient";
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &module; });
    std::unique_ptr<CUG> read(ReadFixtureObject<CUG>(bytes));
    EXPECT_EQ(read->GetTitle(), u"Ancient");
    EXPECT_EQ(read->GetPlugCount(), 1);
    EXPECT_EQ(read->GetRect(kViewStructure), WbRect{});
    // At 35 the older plug has no wire list either, and the record still reads.
    VersionScope older(35);
    // The inner scope replaces version 36 from here on. The same fixture objects are written
    // again, so the two bytes of difference come from the version alone.
    const auto bytes35 = WriteFixtureArchive([&](CArchive& ar) { ar << &module; });
    EXPECT_EQ(bytes35.size() + 2, bytes.size()); // no wire count (a WORD)
    std::unique_ptr<CUG> read35(ReadFixtureObject<CUG>(bytes35));
    EXPECT_EQ(read35->GetPlug(0)->GetValueText(), u"7");
}

TEST_F(CugTest, ShortRectangleEndsTheRead) {
    VersionScope version(110001);
    // A CUG2 record ends with the panel rectangle, so cutting four bytes off the end takes away
    // one coordinate. The complete record is read first, which shows that the later exception
    // comes from the cut and not from the fixture.
    ModuleFixture module(RUNTIME_CLASS(CUG2));
    module.title = u"Panel";
    module.panelRect[2] = 64;
    auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &module; });
    {
        std::unique_ptr<CUG> read(ReadFixtureObject<CUG>(bytes));
        EXPECT_EQ(read->GetRect(kViewPanel), (WbRect{0, 0, 64, 0}));
    }
    bytes.resize(bytes.size() - 4);
    try {
        ReadFixtureObject<CUG>(bytes);
        ADD_FAILURE() << "a short panel rectangle must not read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST_F(CugTest, RectanglesSelectionAndPath) {
    auto moduleType = ReadModuleType(type);
    // The root has no title and does not show up in a path: M inside S gives "/S/M". moduleType is
    // declared before root and so outlives the modules in it.
    CContainer root;
    auto* sub = new CContainer(moduleType.get());
    sub->SetTitle(u"S");
    root.AddWire(sub);
    auto* module = new CUG(moduleType.get());
    module->SetTitle(u"M");
    sub->AddWire(module);
    auto* sibling = new CUG(moduleType.get());
    sub->AddWire(sibling);
    auto* top = new CUG(moduleType.get());
    top->SetTitle(u"T");
    root.AddWire(top);
    EXPECT_EQ(module->GetPath(), u"/S/M");
    EXPECT_EQ(top->GetPath(), u"/T");

    Recorder recorder;
    module->AddObserver(&recorder);
    module->SetRect(kViewStructure, WbRect{1, 2, 3, 4});
    module->SetRect(kViewStructure, WbRect{1, 2, 3, 4}); // unchanged: no notice
    module->SetRect(kViewPanel, WbRect{5, 6, 7, 8});     // not a plain module's
    EXPECT_EQ(recorder.codes, (std::vector<int32_t>{kNotifyRectChanged}));
    EXPECT_EQ(module->GetRect(kViewPanel), WbRect{});

    // The second argument asks for the siblings to be deselected. With false the sibling joins the
    // selection; with true on module the sibling drops out.
    sibling->SetSelected(true, false);
    module->SetSelected(true, true);
    EXPECT_FALSE(sibling->IsSelected());
    EXPECT_TRUE(module->IsSelected());
    recorder.codes.clear();
    sibling->SetSelected(true, false);
    module->SetSelected(true, true); // already selected: siblings still deselected, no notice
    EXPECT_FALSE(sibling->IsSelected());
    EXPECT_TRUE(recorder.codes.empty());
    // The recorder is destroyed before root, so it has to leave the module's list here; tearing
    // root down would otherwise notify an object that no longer exists.
    module->RemoveObserver(&recorder);
}

// ---- Re-linking to the catalogue's types --------------------------------------------

// One instance's project: a module of the type, read with the project's module
// list, re-linked and its duplicate types deleted, as the project loader does.
class ProjectTypesTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpDocumentModel(); }

    // typeInRecord false: a damaged module record that names no type while its
    // plugs use the pins of the project's type.
    static std::unique_ptr<CUG> LoadInstance(ModuleTypeFixture& projectType, bool typeInRecord = true) {
        VersionScope version(kCurrentDocumentVersion);
        // Owns the fixtures that module.plugs only points at, so it has to live until the archive
        // is written.
        std::vector<std::unique_ptr<PlugFixture>> plugs;
        ModuleFixture module(RUNTIME_CLASS(CUG));
        module.docOb.type = typeInRecord ? &projectType : nullptr;
        for (const auto& pin : projectType.dspPins) {
            plugs.push_back(std::make_unique<PlugFixture>(pin.get()));
            module.plugs.push_back(plugs.back().get());
        }
        module.title = u"Instance";
        // The type is reached twice, through the module and in the list, but an archive stores an
        // object once and refers back to it afterwards. Both therefore read as the same type
        // object. The null pointer ends the list.
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
            ar << &module;
            ar << static_cast<CObject*>(&projectType) << static_cast<CObject*>(nullptr);
        });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        // The module and the list have to come from the same CArchive, because references back to
        // an earlier object resolve only within the archive that read it.
        std::unique_ptr<CUG> read(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
        ModuleRegistry& registry = ModuleRegistry::Instance();
        registry.LoadModuleList(ar);
        // The order matters. LoadModuleList settles which copy of a type is the registered one,
        // ReloadType moves the module and its plugs over to that copy, and only then may the
        // duplicates be deleted. Deleting them first would leave the module with pointers to freed
        // types.
        read->ReloadType(true);
        registry.DeleteArchiveDuplicates();
        return read;
    }

    static ModuleTypeFixture TypeWithPins(const CString& id, int pins) {
        ModuleTypeFixture fixture;
        fixture.typeId = id;
        // The names are "pin 0", "pin 1" and so on. The number is a single character counted up
        // from '0', so pins must not exceed 10.
        for (int i = 0; i < pins; ++i)
            fixture.AddDspPin(CString(u"pin ") + CString(std::u16string(1, static_cast<char16_t>(u'0' + i))), 0, 5);
        return fixture;
    }
};

TEST_F(ProjectTypesTest, ASecondInstanceRebindsToTheFirstInstancesType) {
    ModuleTypeFixture fixture = TypeWithPins(u"Project Type A", 2);
    // The first load registers its copy of the type. The second load reads a copy of its own,
    // moves over to the registered one and has its copy deleted, so each plug must end at the
    // registered pin with the same index.
    auto first = LoadInstance(fixture);
    auto second = LoadInstance(fixture);
    Module_Info* registered = ModuleRegistry::Instance().Find(u"Project Type A");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(first->GetType(), registered);
    EXPECT_EQ(second->GetType(), registered);
    EXPECT_TRUE(ModuleRegistry::Instance().ArchiveDuplicates().empty());
    for (CUG* module : {first.get(), second.get()}) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(dynamic_cast<CPlug4*>(module->GetPlug(i))->GetDescription(), registered->FindDspPlug(i));
    }
    // Either instance may go first; the other keeps working.
    first.reset();
    EXPECT_EQ(second->GetPlug(1)->GetName(), u"pin 1");
}

TEST_F(ProjectTypesTest, APlugWithoutAPinInTheRegisteredTypeKeepsItsTypeAlive) {
    ModuleTypeFixture older = TypeWithPins(u"Project Type B", 1);
    ModuleTypeFixture newer = TypeWithPins(u"Project Type B", 3);
    auto first = LoadInstance(older);  // registers the one-pin type
    auto second = LoadInstance(newer); // its duplicate has pins the registered type lacks
    Module_Info* registered = ModuleRegistry::Instance().Find(u"Project Type B");
    EXPECT_EQ(second->GetType(), registered);
    // The registered type has pin 0 alone, so only plug 0 can move to it. Plugs 1 and 2 keep their
    // old descriptions and hold the duplicate type that owns them, which is why GetHeldType is not
    // null below.
    EXPECT_EQ(dynamic_cast<CPlug4*>(second->GetPlug(0))->GetDescription(), registered->FindDspPlug(0));
    // Pins 1 and 2 found no match: their descriptions stay valid after the
    // duplicates were deleted (the sanitizer reports a use after free otherwise).
    EXPECT_EQ(second->GetPlug(1)->GetName(), u"pin 1");
    EXPECT_EQ(second->GetPlug(2)->GetName(), u"pin 2");
    EXPECT_NE(dynamic_cast<CPlug4*>(second->GetPlug(2))->GetHeldType(), nullptr);
    second.reset();
    EXPECT_EQ(first->GetPlug(0)->GetName(), u"pin 0");
}

TEST_F(ProjectTypesTest, AModuleRecordWithoutItsTypeLeavesNoDanglingDescription) {
    ModuleTypeFixture fixture = TypeWithPins(u"Project Type F", 2);
    auto first = LoadInstance(fixture);         // registers the type
    auto second = LoadInstance(fixture, false); // its pins belong to a duplicate that is deleted
    EXPECT_EQ(second->GetType(), nullptr);
    EXPECT_TRUE(ModuleRegistry::Instance().ArchiveDuplicates().empty());
    // The module has no type to look its plugs up in, yet each plug must still answer with
    // datatype 5 once the duplicates are gone, and later when the first instance is gone too.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(second->GetPlug(i)->GetDataType(), 5) << i;
    first.reset();
    EXPECT_EQ(second->GetPlug(1)->GetName(), u"pin 1");
}

} // namespace

namespace {

// A patch manager that records what the document asks of it.
class RecordingPatchManager : public PatchManagerLink {
public:
    // Keeps the parameter's id and not the pointer to its info, so the test does not depend on how
    // long that info lives.
    void CreateParameter(CUG* module, const ModuleParameterInfo* info) override {
        created.push_back({module, info->id});
    }
    void ConnectPatchMemoryPlug(IPlug* plug) override { connected.push_back(plug); }
    void CreateHostControlParameter(const CString& name, int32_t) override { hostControls.push_back(name); }
    void SetParameterEnumList(CUG* module, int32_t parameterId, const CString& list) override {
        lists.push_back({module, parameterId, list});
    }
    // The id can be -1, which stands for all parameters of the module; a deleted module asks once
    // with it and not once per parameter.
    void RemoveModuleParameters(CUG* module, int32_t parameterId) override { removed.push_back({module, parameterId}); }
    void SetProgram(int32_t program) override { programs.push_back(program); }

    struct Created {
        CUG* module;
        int32_t id;
    };
    struct List {
        CUG* module;
        int32_t id;
        CString list;
    };
    std::vector<Created> created;
    std::vector<IPlug*> connected;
    std::vector<CString> hostControls;
    std::vector<List> lists;
    std::vector<Created> removed;
    std::vector<int32_t> programs;
};

TEST_F(CugTest, ModulesAskThePatchManagerInTheirScope) {
    ModuleTypeFixture setter;
    setter.typeId = u"Cug Setter Test";
    setter.AddDspPin(u"Choice Out", 1, 0, IO_AUTO_CONFIGURE_PARAMETER);
    PinFixture& bound = setter.AddDspPin(u"Value", 0, 6, IO_PATCH_PARAMETER);
    // Ties the Value pin to parameter 3, the one that receives the enum list later on. Parameter 5
    // has no pin, which shows that parameters are created from the type's list and not from its
    // pins.
    bound.parameterId = 3;
    setter.AddDspPin(u"Host", 0, 6, IO_HOST_CONNECT);
    setter.parameters = {{3, 6, 0}, {5, 8, 0}};
    ModuleTypeFixture chooser;
    chooser.typeId = u"Cug Chooser Test";
    chooser.AddDspPin(u"Choice", 0, 0, 0, u"0", u"p,q,r");
    auto setterType = ReadModuleType(setter);
    auto chooserType = ReadModuleType(chooser);

    RecordingPatchManager manager;
    CContainer root;
    // The manager is given to root alone and before any Init, because the modules find it through
    // their container and ask for their parameters during Init. It is declared before root and so
    // outlives it.
    root.SetPatchManager(&manager);
    auto* source = new CUG(setterType.get());
    auto* sink = new CUG(chooserType.get());
    root.AddWire(source);
    root.AddWire(sink);
    source->Init(false);
    sink->Init(false);
    // Both come from the setter, in the order its type lists them; the chooser declares no
    // parameters.
    ASSERT_EQ(manager.created.size(), 2u);
    EXPECT_EQ(manager.created[0].id, 3);
    EXPECT_EQ(manager.created[1].id, 5);
    // A host-connect pin without its own name uses the plug's name.
    EXPECT_EQ(manager.hostControls, (std::vector<CString>{u"Host"}));

    // Wiring the auto-configuring enum output gives its parameter the list of
    // what it is wired to.
    root.CreateWire(source->FindPlugByName(u"Choice Out"), sink->FindPlugByName(u"Choice"));
    ASSERT_FALSE(manager.lists.empty());
    // The list starts at the input Choice, reaches Choice Out over the wire and is passed on to
    // parameter 3 of the source module.
    EXPECT_EQ(manager.lists.back().module, source);
    EXPECT_EQ(manager.lists.back().id, 3);
    EXPECT_EQ(manager.lists.back().list, u"p,q,r");

    // A deleted module takes all its parameters with it.
    source->Delete();
    ASSERT_EQ(manager.removed.size(), 1u);
    EXPECT_EQ(manager.removed[0].module, source);
    EXPECT_EQ(manager.removed[0].id, -1);
    EXPECT_EQ(root.Children().size(), 1u); // the wire went with it
}

TEST_F(CugTest, GuiPinValuesReachTheDocumentHook) {
    ModuleTypeFixture gui;
    gui.typeId = u"Cug Gui Test";
    gui.AddDspPin(u"Text", 0, 1, IO_GUI_PIN);
    auto guiType = ReadModuleType(gui);
    CountingDocument document;
    CContainer root;
    root.SetDocument(&document);
    auto* module = new CUG(guiType.get());
    root.AddWire(module);
    module->Init(false);
    IPlug* text = module->GetPlug(0);
    // A text set on a GUI pin is handed on to the document, which records a code and the text. The
    // document is declared before root, so it exists for the whole life of the modules.
    text->SetValueText(u"hello");
    ASSERT_FALSE(document.valueCodes.empty());
    EXPECT_EQ(document.valueCodes.back(), 57);
    EXPECT_EQ(document.values.back(), u"hello");
    EXPECT_GE(module->GetHandle(), 0); // a new module got a fresh handle
}

} // namespace

namespace {

TEST_F(CugTest, DspObjectStatusTextAndHighlights) {
    static const StaticPinRecord pins[] = {{u"Out", 1, 5, nullptr, nullptr, 0, nullptr},
                                           {u"In", 0, 5, nullptr, nullptr, 0, nullptr}};
    // The lambda is the factory for the type's DSP object. A plain ug_container is enough here,
    // since the test only sets and shows state kept by ug_base.
    const StaticModuleRecord record{0, "Cug Dsp Test", -1, 0, nullptr, []() -> ug_base* { return new ug_container(); },
                                    0, pins,           2};
    Module_Info type(u"Cug Dsp Test");
    type.DescribeFromTable(record);

    CContainer root;
    auto* first = new CUG(&type);
    first->SetTitle(u"Osc");
    auto* second = new CUG(&type);
    root.AddWire(first);
    root.AddWire(second);
    CLine2* wire = root.CreateWire(first->FindPlugByName(u"Out"), second->FindPlugByName(u"In"));
    // The direction counts: the wire runs from first to second, so first finds it and highlights
    // it, while asking the other way round finds nothing.
    EXPECT_TRUE(first->HighlightWiresTo(second));
    EXPECT_TRUE(wire->IsHighlighted());
    EXPECT_FALSE(second->HighlightWiresTo(first));

    ug_container engine;
    // After this call the two sides know each other: the module returns the object through
    // GetDspObject, and the object returns the module through GetDocumentModule.
    first->BuildDsp(&engine, &engine);
    ug_base* dsp = first->GetDspObject();
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->GetDocumentModule(), first);

    Recorder recorder;
    first->AddObserver(&recorder);
    struct Case {
        int32_t sortOrder;
        int32_t voice;
        int32_t flags;
        const char16_t* text;
    };
    // The text is a mark, the sort order, the voice and the title. A sort order of -1 shows as
    // "?", a voice of -1 is left out, and voice 2 adds "v2" and a space, so 3 and 2 give "3v2
    // Osc". Flag 0x4 puts "+" in front; together with 0x4000 the mark is "*" instead.
    const Case cases[] = {
        {-1, -1, 0, u"?Osc"},
        {3, -1, 0, u"3Osc"},
        {3, 2, 0, u"3v2 Osc"},
        {3, 2, 0x4, u"+3v2 Osc"},
        {0, -1, 0x4 | 0x4000, u"*0Osc"},
    };
    for (const Case& c : cases) {
        dsp->SetSortOrder(c.sortOrder);
        dsp->SetVoiceNumber(c.voice);
        // All rows share one DSP object, so the flags of the row before have to be cleared first;
        // SetFlag alone would leave an earlier 0x4 standing.
        dsp->ClearFlag(0x4 | 0x4000);
        dsp->SetFlag(c.flags);
        first->UpdateDspStatusText();
        EXPECT_EQ(recorder.lastTitle, c.text);
    }
    first->RemoveObserver(&recorder);

    // A disabled module makes no DSP object.
    second->SetDisabledFlag(true);
    EXPECT_EQ(second->CreateDspObject(), nullptr);
    first->ReleaseDspObject();
    EXPECT_EQ(first->GetDspObject(), nullptr);
}

} // namespace

namespace {

TEST_F(ProjectTypesTest, EitherOrderOfTwoProjectVersionsLeavesNoDanglingDescription) {
    struct Order {
        const char16_t* id;
        int firstPins;
        int secondPins;
    };
    // Each row needs an id of its own, because the registry keeps a type for the whole process and
    // a reused id would find the previous row's type. With 3 then 1 the registered type covers
    // both modules, with 1 then 3 two plugs of the second find no pin, and with 2 and 2 the types
    // agree.
    for (const Order order :
         {Order{u"Project Type C", 3, 1}, Order{u"Project Type D", 1, 3}, Order{u"Project Type E", 2, 2}}) {
        ModuleTypeFixture firstType = TypeWithPins(order.id, order.firstPins);
        ModuleTypeFixture secondType = TypeWithPins(order.id, order.secondPins);
        auto first = LoadInstance(firstType);
        auto second = LoadInstance(secondType);
        EXPECT_TRUE(ModuleRegistry::Instance().ArchiveDuplicates().empty());
        // Unload in either order; every plug still answers from a live description.
        first.reset();
        for (int i = 0; i < order.secondPins; ++i)
            EXPECT_EQ(second->GetPlug(i)->GetDataType(), 5);
        // The third instance is loaded while the second is still alive, and the second goes before
        // the plugs are asked. An instance must not depend on how long another one lives.
        auto third = LoadInstance(firstType);
        second.reset();
        for (int i = 0; i < order.firstPins; ++i)
            EXPECT_EQ(third->GetPlug(i)->GetDataType(), 5);
    }
}

} // namespace

namespace {

// ---- The document side of visuals and GUI pins ------------------------------------

TEST_F(CugTest, VisualPlanFollowsTheViewKindAndTheTitleChoice) {
    struct Case {
        const char* what;
        int32_t typeFlags;
        int32_t kind;
        const char16_t* showTitle; // value of a "Show Title On Panel" plug; null: no such plug
        bool build, frame, titleArea, titleShown;
        const char16_t* font;
    };
    // With flag 0x100 the module is built in the structure view but not on the panel; the other
    // panel rows use 0x80. There the title follows the "Show Title On Panel" plug: without it
    // there is no title area, "0" reserves the area but hides the title, and "1" shows it. Flag
    // 0x2000 or 0x4000 takes frame and title away even with "1", though the visuals are still
    // built.
    const Case cases[] = {
        {"not on the panel", 0x100, kViewPanel, nullptr, false, false, false, false, u""},
        {"structure view", 0x100, kViewStructure, nullptr, true, true, true, true, u"module_title"},
        {"panel, no title plug", 0x80, kViewPanel, nullptr, true, true, false, false, u"control_label"},
        {"panel, title plug 0", 0x80, kViewPanel, u"0", true, true, true, false, u"control_label"},
        {"panel, title plug 1", 0x80, kViewPanel, u"1", true, true, true, true, u"control_label"},
        {"panel, no graphics", 0x80 | 0x2000, kViewPanel, u"1", true, false, false, false, u"control_label"},
        {"panel, flag 0x4000", 0x80 | 0x4000, kViewPanel, u"1", true, false, false, false, u"control_label"},
    };
    for (const Case& c : cases) {
        ModuleTypeFixture fixture;
        fixture.typeId = u"Cug Visual Test";
        fixture.flags = c.typeFlags;
        if (c.showTitle)
            fixture.AddDspPin(u"Show Title On Panel", 0, 4, 0, c.showTitle);
        auto visualType = ReadModuleType(fixture);
        CUG module(visualType.get());
        module.SetRect(kViewStructure, WbRect{1, 2, 3, 4});
        const CUG::VisualPlan plan = module.PlanVisuals(c.kind);
        EXPECT_EQ(plan.build, c.build) << c.what;
        EXPECT_EQ(plan.frame, c.frame) << c.what;
        EXPECT_EQ(plan.titleArea, c.titleArea) << c.what;
        EXPECT_EQ(plan.titleShown, c.titleShown) << c.what;
        EXPECT_EQ(plan.font, c.font) << c.what;
        // The rectangle is checked only for a plan that builds something. Only the structure
        // rectangle was set, and a plain CUG has an empty one for the panel, so the panel rows
        // compare against that.
        if (c.build) {
            EXPECT_EQ(plan.rect, module.GetRect(c.kind)) << c.what;
        }
    }
}

TEST_F(CugTest, GuiPinPlanSkipsSparesAndChoosesWhatEachPinFollows) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Cug Gui Pin Plan";
    PinFixture& bound = fixture.AddDspPin(u"Bound", 1, 6, IO_GUI_PIN | IO_PATCH_PARAMETER | IO_POLYPHONIC);
    bound.parameterId = 2;
    bound.parameterField = 7;
    fixture.AddDspPin(u"Host Named", 0, 6, IO_GUI_PIN | IO_HOST_CONNECT).hostConnect = u"Pitch Bend";
    fixture.AddDspPin(u"Host", 0, 6, IO_GUI_PIN | IO_HOST_CONNECT);
    fixture.AddDspPin(u"Free In", 0, 1, IO_GUI_PIN, u"hello");
    fixture.AddDspPin(u"Out", 1, 1, IO_GUI_PIN);
    // Two of the seven pins must stay out of the plan: this one because it is an unwired spare,
    // and Dsp because it lacks IO_GUI_PIN.
    fixture.AddDspPin(u"Spare", 0, 6, IO_GUI_PIN | IO_AUTO_DUPLICATE);
    fixture.AddDspPin(u"Dsp", 0, 6);
    auto planType = ReadModuleType(fixture);
    CUG module(planType.get());

    using Source = CUG::GuiPinPlan::Source;
    struct Expected {
        const char16_t* name;
        Source source;
        const char16_t* text;
    };
    // IO_PATCH_PARAMETER makes a pin follow a parameter, and IO_HOST_CONNECT a host control, named
    // by hostConnect or, where that is empty, by the pin itself. An input with neither flag takes
    // its default text, and an output with neither follows nothing.
    const Expected expected[] = {
        {u"Bound", Source::Parameter, u""},
        {u"Host Named", Source::HostControl, u"Pitch Bend"},
        {u"Host", Source::HostControl, u"Host"},
        {u"Free In", Source::DefaultText, u"hello"},
        {u"Out", Source::None, u""},
    };
    const std::vector<CUG::GuiPinPlan> plans = module.PlanGuiPins();
    // Has to be an ASSERT, because the loop uses the same index for both lists and a longer plan
    // would run past the end of expected.
    ASSERT_EQ(plans.size(), std::size(expected));
    for (size_t i = 0; i < plans.size(); ++i) {
        EXPECT_EQ(plans[i].plug->GetName(), expected[i].name);
        EXPECT_EQ(plans[i].source, expected[i].source) << i;
        EXPECT_EQ(plans[i].text, expected[i].text) << i;
        EXPECT_EQ(plans[i].pinId, plans[i].plug->GetPinId());
    }
    EXPECT_EQ(plans[0].parameterId, 2);
    EXPECT_EQ(plans[0].parameterField, 7);
    EXPECT_TRUE(plans[0].polyphonic);
    EXPECT_EQ(plans[0].direction, 1);
    EXPECT_EQ(plans[3].datatype, 1);
}

} // namespace

namespace {

// An "sdk" payload as the queue hands it over: the tag, the size field, then
// the bytes that were actually sent.
class SdkPayloadStream : public my_input_stream {
public:
    SdkPayloadStream(int32_t tag, int32_t sizeField, size_t sent) {
        // The message is laid out as four bytes of tag, four bytes of size and then the bytes
        // sent, all 0x5A. sizeField is not derived from sent, so a row can claim more or less than
        // it delivers.
        bytes_.resize(8 + sent, 0x5A);
        std::memcpy(bytes_.data(), &tag, 4);
        std::memcpy(bytes_.data() + 4, &sizeField, 4);
    }
    void Read(void* destination, int32_t count) override {
        // Past the end it hands out zeros and reports no error. A reader cannot notice a short
        // payload from Read itself and has to ask Remaining before it trusts the size field.
        for (int32_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(destination)[i] = at_ < bytes_.size() ? bytes_[at_++] : 0;
    }
    int32_t Remaining() const override { return static_cast<int32_t>(bytes_.size() - at_); }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

class SdkRecorder : public Notifiable {
public:
    void OnNotify(Notifier*, int32_t code, void* data) override {
        if (code != kNotifySdkPayload)
            return;
        const auto* payload = static_cast<const CUG2::SdkPayload*>(data);
        tags.push_back(payload->tag);
        sizes.push_back(payload->size);
    }
    std::vector<int32_t> tags;
    std::vector<int32_t> sizes;
};

// The size field of an "sdk" message is checked against the bytes received:
// a payload that claims more than was sent, or a negative size, is dropped
// without sizing a buffer from it.
TEST(Cug2SdkMessage, SizeFieldIsCheckedAgainstTheBytesReceived) {
    struct Case {
        int32_t sizeField;
        size_t sent;
        bool delivered;
    };
    // Size 3 with 10 bytes sent is delivered as 3, so surplus bytes are allowed. Size 4 with 3
    // bytes is one short and is dropped. The value -1 must not pass as "less than what was sent",
    // and 0x7FFFFFFF would mean a buffer of 2 GB for a message of 16 bytes.
    const Case cases[] = {
        {0, 0, true}, {3, 3, true}, {3, 10, true}, {4, 3, false}, {-1, 0, false}, {0x7FFFFFFF, 16, false},
    };
    for (const Case& c : cases) {
        CUG2 module;
        SdkRecorder recorder;
        module.AddObserver(&recorder);
        SdkPayloadStream stream(42, c.sizeField, c.sent);
        module.OnDspMsg(FourCharCode("sdk"), stream);
        // The recorder is destroyed before the module, so it has to be taken off the module's list
        // first.
        module.RemoveObserver(&recorder);
        if (c.delivered) {
            ASSERT_EQ(recorder.sizes.size(), 1u) << c.sizeField;
            EXPECT_EQ(recorder.tags[0], 42);
            EXPECT_EQ(recorder.sizes[0], c.sizeField);
        } else {
            EXPECT_TRUE(recorder.sizes.empty()) << c.sizeField;
        }
    }
}

} // namespace
