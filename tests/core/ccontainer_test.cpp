// Containers: the archive record at its version gates, the patch manager it
// makes for older projects, the run-time graph it builds (flattening, own
// run-time containers, disabled modules, one connection per wire) and the
// samples that graph produces on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/cline2.h"
#include "engine/graph_builder.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "modules/midi/ug_patch_automator.h"
#include "modules/midi/ug_patch_automator_out.h"
#include "parameters/patch_manager.h"
#include "platform/classlib/cexception.h"
#include "testing/test_dsp_application.h"
#include "tests/core/doc_test_support.h"
#include "tests/engine/graph_test_modules.h"

namespace {

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        CRuntimeClass::Register(RUNTIME_CLASS(CPatchManager));
    }
};

// The record on both sides of each of its version gates (and of the CUG
// record's before it): what is stored there comes back, what is not keeps its
// default, and the reader ends exactly where the record does (a value written
// after it reads back), so a gate moved by one version fails here.
TEST_F(ContainerTest, RecordOnBothSidesOfEachVersionGate) {
    ModuleRegistry& registry = ModuleRegistry::Instance();
    if (registry.Find(u"Container") == nullptr)
        registry.RegisterModule(new Module_Info(
            "Container", 0, 0, nullptr, []() -> ug_base* { return new ug_container(); }, 0x103));
    const Module_Info* containerType = registry.Find(u"Container");
    constexpr int32_t kAfterRecord = 0x5EA1ED;
    for (int32_t v : {8,     9,     10,    27,    28,    36,    37,    47,     48,     49,     50,    94810,
                      94811, 94950, 94951, 95269, 95270, 95320, 95321, 110000, 110001, 111340, 111341}) {
        VersionScope version(v);
        ModuleFixture child(RUNTIME_CLASS(CUG));
        child.title = u"Child";
        ModuleFixture root(RUNTIME_CLASS(CContainer));
        root.title = u"Root";
        root.panelRect[2] = 300;
        auto& c = root.container;
        c.children = {&child};
        c.panelOption = true;
        c.panelWindowRect[0] = 5;
        c.structureWindowRect[3] = 700;
        c.panelOrigin[0] = 11;
        c.structureOrigin[1] = 12;
        c.viewFlags = 0x180;
        c.skin = u"Dark";
        c.programNames = {u"Lead", u"Bass"};
        c.currentProgram = 1;
        c.sparePlugOption = true;
        c.panelGroupPosition[0] = 40;
        const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &root << kAfterRecord; });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<CContainer> read;
        int32_t after = 0;
        try {
            read.reset(static_cast<CContainer*>(ar.ReadObject(RUNTIME_CLASS(CContainer))));
            ar >> after;
        } catch (const CArchiveException& e) {
            ar.DeleteUnclaimedObjects();
            ADD_FAILURE() << v << ": the record does not read (cause " << e.m_cause << ")";
            continue;
        }
        ASSERT_NE(read, nullptr) << v;
        EXPECT_EQ(after, kAfterRecord) << v << ": the reader did not end where the record does";
        ASSERT_EQ(read->Children().size(), 1u) << v;
        EXPECT_EQ(read->Children()[0]->GetTitle(), u"Child") << v;
        EXPECT_EQ(read->GetTitle(), u"Root") << v;
        EXPECT_EQ(read->GetRect(CContainer::kPanel).right, v > 94950 ? 300 : 0) << v;
        EXPECT_EQ(read->GetWindowRect(CContainer::kPanel).left, 5) << v;
        EXPECT_EQ(read->GetWindowRect(CContainer::kStructure).bottom, 700) << v;
        EXPECT_EQ(read->GetViewOrigin(CContainer::kPanel).first, v > 27 ? 11 : 0) << v;
        EXPECT_EQ(read->GetViewOrigin(CContainer::kStructure).second, v > 27 ? 12 : 0) << v;
        int32_t x = 0, y = 0;
        EXPECT_EQ(read->GetViewFlags(), v > 8 ? 0x180 : 0) << v;
        EXPECT_EQ(read->GetSkin(), v > 47 ? u"Dark" : u"default") << v;
        EXPECT_EQ(read->GetSparePlugOption(), v > 94950) << v;
        read->GetPanelGroupPosition(x, y);
        EXPECT_EQ(x, v > 110000 ? 40 : -99999) << v;
        EXPECT_EQ(read->GetPanelOption(), v > 111340) << v;
        // Before the record carried its module type, a container is a "Container".
        EXPECT_EQ(read->GetType() == containerType, v < 94811) << v;
        // Program names of older projects make a patch manager.
        const bool names = v > 49 && v < 95270;
        ASSERT_EQ(read->GetOwnPatchManager() != nullptr, names) << v;
        if (names) {
            EXPECT_EQ(read->GetProgramName(0), u"Lead") << v;
            EXPECT_EQ(read->GetProgramName(1), u"Bass") << v;
            EXPECT_EQ(read->GetCurrentProgram(), 1) << v;
        }
    }
}

TEST_F(ContainerTest, ACutRecordRaisesEndOfFile) {
    VersionScope version(111400);
    ModuleFixture root(RUNTIME_CLASS(CContainer));
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &root; });
    bytes.resize(bytes.size() - 6); // inside the panel group position
    try {
        std::unique_ptr<CContainer> read(ReadFixtureObject<CContainer>(bytes));
        FAIL() << "a cut record reads";
    } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

// A damaged program-name count of an older project sizes nothing: the names
// run into the end of the archive.
TEST_F(ContainerTest, ADamagedProgramNameCountRaisesEndOfFile) {
    VersionScope version(50);
    ModuleFixture root(RUNTIME_CLASS(CContainer));
    root.container.programNames = {u"Lead"};
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &root; });
    // The count, then "Lead" as 8-bit or as UTF-16 text.
    const std::vector<BYTE> narrow = {0x01, 0x00, 0x04, 'L', 'e', 'a', 'd'};
    const std::vector<BYTE> wide = {0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x04, 'L', 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), narrow.begin(), narrow.end());
    if (at == bytes.end())
        at = std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end());
    ASSERT_NE(at, bytes.end());
    // WORD 0xFFFF, then a DWORD count of 0x7FFFFFFF names.
    at = bytes.erase(at, at + 2);
    bytes.insert(at, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    try {
        std::unique_ptr<CContainer> read(ReadFixtureObject<CContainer>(bytes));
        FAIL() << "a count beyond the archive reads";
    } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST_F(ContainerTest, CopyCurrentProgramNamesTheCopies) {
    CContainer root;
    root.AdoptPatchManager(new CPatchManager());
    root.SetProgramName(0, u"Lead");
    root.CopyCurrentProgram(3, 5);
    EXPECT_EQ(root.GetProgramName(3), u"(Copy 1) Lead");
    EXPECT_EQ(root.GetProgramName(4), u"(Copy 2) Lead");
    EXPECT_EQ(root.GetProgramName(5), u"(Copy 3) Lead");
    EXPECT_FALSE(root.IgnoresProgramChange());
}

// Modules go to the front of the children and wires to the back; the module
// iteration skips the wires.
TEST_F(ContainerTest, ModuleChildrenInListOrder) {
    CContainer root;
    auto* first = new CUG();
    auto* second = new CUG();
    root.InsertChild(first);
    root.InsertChild(new CLine2());
    root.InsertChild(second);
    std::vector<CUG*> seen;
    std::size_t at = 0;
    for (CUG* m = root.FirstModuleChild(at); m; m = root.NextModuleChild(at))
        seen.push_back(m);
    EXPECT_EQ(seen, (std::vector<CUG*>{second, first}));
    EXPECT_EQ(root.NextModuleChild(at), nullptr);
}

// ---- the run-time graph -------------------------------------------------------------

// A unit that outputs Offset (a source), or its input when Offset is 0.
template <int Offset, bool Linear = false>
ug_base* NewUnit() {
    return new GraphUnit(Linear, Offset == 0 ? 1.0f : 0.0f, static_cast<float>(Offset));
}

// Registered types and their archive twins (same ids and pins).
struct FixtureTypes {
    FixtureTypes() {
        EnsureFloatAdderType();
        Register(
            "Container", []() -> ug_base* { return new ug_container(); }, 0x103);
        Register("Fixture Source A", &NewUnit<1>, 0);
        Register("Fixture Source B", &NewUnit<2>, 0);
        Register("Fixture Source D", &NewUnit<100>, 0);
        Register("Fixture Sink", &NewUnit<0, true>, 0);
        Register("Fixture Own", &NewUnit<4>, 0x40);
        for (const char16_t* id :
             {u"Fixture Source A", u"Fixture Source B", u"Fixture Source D", u"Fixture Sink", u"Fixture Own"}) {
            auto& t = archive.emplace_back(std::make_unique<ModuleTypeFixture>());
            t->typeId = id;
            t->AddDspPin(u"In", 0, DT_AUDIO);
            t->AddDspPin(u"Out", 1, DT_AUDIO);
            t->AddDspPin(u"MIDI In", 0, DT_MIDI);
            t->AddDspPin(u"MIDI Out", 1, DT_MIDI);
        }
        container.typeId = u"Container";
    }
    static void Register(const char* id, DspFactory factory, int32_t flags) {
        if (ModuleRegistry::Instance().Find(CString::FromUtf8(id)) == nullptr)
            ModuleRegistry::Instance().RegisterModule(new Module_Info(id, 0, 0, nullptr, factory, flags));
    }
    ModuleTypeFixture* Type(int i) { return archive[static_cast<size_t>(i)].get(); }

    std::vector<std::unique_ptr<ModuleTypeFixture>> archive;
    ModuleTypeFixture container;
};

// One module of a fixture type with a plug per pin.
struct ModuleWithPlugs {
    ModuleWithPlugs(ModuleTypeFixture* type, const char16_t* title, bool disabled = false)
        : module(RUNTIME_CLASS(CUG)) {
        module.docOb.type = type;
        module.title = title;
        module.disabled = disabled ? 1 : 0;
        for (const auto& pin : type->dspPins) {
            plugs.push_back(std::make_unique<PlugFixture>(pin.get()));
            module.plugs.push_back(plugs.back().get());
        }
    }
    PlugFixture& Plug(int i) { return *plugs[static_cast<size_t>(i)]; }
    ModuleFixture module;
    std::vector<std::unique_ptr<PlugFixture>> plugs;
};

// A child list that names an object of another record (here a module's plug,
// read again by reference) is refused: the container neither takes the
// object over nor deletes it under its owner.
TEST_F(ContainerTest, AChildListNamingAPlugIsRefused) {
    // Versions whose modules keep the older plugs and store no module type.
    for (int32_t v : {9, 95300, 110000}) {
        VersionScope version(v);
        Plug2Fixture plug(0, u"1");
        ModuleFixture module(RUNTIME_CLASS(CUG));
        module.title = u"A";
        module.plugs = {&plug};
        ModuleFixture root(RUNTIME_CLASS(CContainer));
        root.container.children = {&module, &plug};
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &root; });
        try {
            std::unique_ptr<CContainer> read(ReadFixtureObject<CContainer>(bytes));
            ADD_FAILURE() << "a plug reads as a child at " << v;
        } catch (CArchiveException& e) {
            // Refused as the wrong kind, or as claimed already when its
            // owner claims what it reads.
            EXPECT_TRUE(e.m_cause == CArchiveException::wrongKind || e.m_cause == CArchiveException::badIndex)
                << v << " " << e.m_cause;
        }
    }
}

// Wires and the plugs' wire lists must agree: the loader's check refuses a
// damaged archive whose two sides disagree, and what it read is deleted
// without following a wire into a freed plug (AddressSanitizer watches the
// teardown).
TEST_F(ContainerTest, WiresAndPlugListsThatDisagreeAreRefused) {
    VersionScope version(kCurrentDocumentVersion);
    enum class Damage { None, WireNotListedByItsPlug, ListedWireNotAChild, ListedWireNamesOtherPlugs, EndOutside };
    for (const Damage damage : {Damage::None, Damage::WireNotListedByItsPlug, Damage::ListedWireNotAChild,
                                Damage::ListedWireNamesOtherPlugs, Damage::EndOutside}) {
        SCOPED_TRACE(static_cast<int>(damage));
        FixtureTypes types;
        ModuleWithPlugs a(types.Type(0), u"A"), b(types.Type(1), u"B"), c(types.Type(0), u"C");
        WireFixture ab(&a.Plug(1), &b.Plug(0)), cb(&c.Plug(1), &b.Plug(0));
        a.Plug(1).wires = {&ab};
        b.Plug(0).wires = {&ab};
        ModuleFixture nested(RUNTIME_CLASS(CContainer)), root(RUNTIME_CLASS(CContainer));
        nested.docOb.type = root.docOb.type = &types.container;
        root.container.children = {&a.module, &b.module, &c.module, &ab};
        switch (damage) {
        case Damage::None: break;
        case Damage::WireNotListedByItsPlug: b.Plug(0).wires.clear(); break;
        case Damage::ListedWireNotAChild: // C lists a wire nobody holds
            c.Plug(1).wires = {&cb};
            b.Plug(0).wires.push_back(&cb);
            break;
        case Damage::ListedWireNamesOtherPlugs: // C's plug lists A's wire
            c.Plug(1).wires = {&ab};
            break;
        case Damage::EndOutside: // A sits in a nested container
            nested.container.children = {&a.module};
            root.container.children = {&nested, &b.module, &c.module, &ab};
            break;
        }
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &root; });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        try {
            std::unique_ptr<CContainer> read(static_cast<CContainer*>(ar.ReadOwnedObject(RUNTIME_CLASS(CContainer))));
            try {
                read->CheckArchivedLinks(kCurrentDocumentVersion);
            } catch (...) {
                ar.AbandonLoad();
                throw;
            }
            EXPECT_EQ(damage, Damage::None);
            ASSERT_EQ(read->Children().size(), 4u);
            ar.AbandonLoad(); // the test keeps none of it
        } catch (const CArchiveException& e) {
            EXPECT_NE(damage, Damage::None);
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
        ar.DeleteUnclaimedObjects(); // the module types nobody listed
    }
}

class DspDocument : public CountingDocument {
public:
    void BuildDspPatchManager(CContainer* container, PatchManagerLink*, ug_container* runtime) override {
        patchManagersBuilt.emplace_back(container, runtime);
    }
    std::vector<std::pair<CContainer*, ug_container*>> patchManagersBuilt;
};

TEST_F(ContainerTest, ProjectFromTheArchiveBuildsItsGraphAndRuns) {
    for (int32_t v : {110500, 111400, kCurrentDocumentVersion}) {
        VersionScope version(v);
        FixtureTypes types;
        // Root: A and B wired into the sink's input (summed), D disabled and
        // wired too; a nested container N (flattened) with C; a nested
        // container M holding a module of type flag 0x40 (its own run-time
        // container).
        ModuleWithPlugs a(types.Type(0), u"A"), b(types.Type(1), u"B"), d(types.Type(2), u"D", true);
        ModuleWithPlugs sink(types.Type(3), u"Sink"), c(types.Type(0), u"C"), own(types.Type(4), u"Own");
        WireFixture ab(&a.Plug(1), &sink.Plug(0)), bb(&b.Plug(1), &sink.Plug(0)), db(&d.Plug(1), &sink.Plug(0));
        a.Plug(1).wires = {&ab};
        b.Plug(1).wires = {&bb};
        d.Plug(1).wires = {&db};
        sink.Plug(0).wires = {&ab, &bb, &db};
        ModuleFixture n(RUNTIME_CLASS(CContainer)), m(RUNTIME_CLASS(CContainer)), root(RUNTIME_CLASS(CContainer));
        for (ModuleFixture* f : {&n, &m, &root})
            f->docOb.type = &types.container;
        n.title = u"N";
        n.container.children = {&c.module};
        m.title = u"M";
        m.container.children = {&own.module};
        root.title = u"Root";
        root.container.children = {&a.module, &b.module, &d.module, &sink.module, &n, &m, &ab, &bb, &db};
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
            ar << &root;
            for (auto& t : types.archive)
                ar << static_cast<CObject*>(t.get());
            ar << static_cast<CObject*>(&types.container) << static_cast<CObject*>(nullptr);
        });

        DspDocument document;
        std::unique_ptr<CContainer> project;
        {
            CMemFile file(bytes);
            CArchive ar(&file, CArchive::load);
            project.reset(static_cast<CContainer*>(ar.ReadObject(RUNTIME_CLASS(CContainer))));
            project->SetDocument(&document);
            project->AttachTo(nullptr);
            ModuleRegistry::Instance().LoadModuleList(ar);
            project->ReloadType(true);
            ModuleRegistry::Instance().DeleteArchiveDuplicates();
            project->RegisterHandles(true);
            project->Init(true);
        }
        ASSERT_EQ(project->Children().size(), 9u) << v;
        ASSERT_NE(project->GetOwnPatchManager(), nullptr) << "the root has a patch manager";

        TestDspApplication app;
        WbAudioMaster master(&app);
        master.SetSubBlockSize(32);
        document.SetAudioMaster(&master);
        auto* runtime = dynamic_cast<ug_container*>(project->CreateDspObject());
        ASSERT_NE(runtime, nullptr) << v;
        project->PrepareDspContainer();

        auto find = [&](const char16_t* title) -> CUG* {
            std::vector<CContainer*> pending{project.get()};
            while (!pending.empty()) {
                CContainer* at = pending.back();
                pending.pop_back();
                for (CDocOb* child : at->Children()) {
                    if (child->GetTitle() == CString(title))
                        return dynamic_cast<CUG*>(child);
                    if (auto* inner = dynamic_cast<CContainer*>(child))
                        pending.push_back(inner);
                }
            }
            return nullptr;
        };
        EXPECT_EQ(find(u"D")->GetDspObject(), nullptr) << "a disabled module is skipped";
        EXPECT_EQ(find(u"C")->GetDspObject()->GetContainer(), runtime) << "N is flattened";
        ug_base* mRuntime = find(u"M")->GetDspObject();
        ASSERT_NE(mRuntime, nullptr);
        EXPECT_EQ(find(u"Own")->GetDspObject()->GetContainer(), mRuntime) << "M keeps its own run-time container";
        EXPECT_EQ(ProgramScopeOf(find(u"Own")->GetDspObject()), runtime);
        auto* sinkDsp = static_cast<GraphUnit*>(find(u"Sink")->GetDspObject());
        ASSERT_EQ(sinkDsp->GetPlug(0)->connectors.size(), 1u);
        auto* adder = dynamic_cast<ug_adder2*>(sinkDsp->GetPlug(0)->connectors.front()->from->GetOwner());
        ASSERT_NE(adder, nullptr) << "two wires into the input are summed";
        EXPECT_EQ(adder->GetPlugCount(), 3);

        master.AttachRootContainer(runtime);
        master.ProcessBlock(64);
        EXPECT_FLOAT_EQ(sinkDsp->Out(45 - 32), 3.0f) << v;

        master.SetRunning(false);
        project->ReleaseDspObject();
        delete runtime;
    }
}

// A container with a patch manager runs in a run-time container of its own,
// with a patch automator and its output; the root gets them from the
// catalogue.
TEST_F(ContainerTest, PatchManagersBringAutomatorsAndTheirOwnRunTimeContainer) {
    FixtureTypes types;
    FixtureTypes::Register(
        "WB Patch Automator", []() -> ug_base* { return new ug_patch_automator(); }, 0x40);
    FixtureTypes::Register(
        "MIDI Automator Output", []() -> ug_base* { return new ug_patch_automator_out(); }, 0x8);
    ModuleRegistry& registry = ModuleRegistry::Instance();
    DspDocument document;
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(32);
    document.SetAudioMaster(&master);

    CContainer root(registry.Find(u"Container"));
    root.SetDocument(&document);
    auto* nested = new CContainer(registry.Find(u"Container"));
    auto* automator = new CUG(registry.Find(u"WB Patch Automator"));
    auto* inner = new CUG(registry.Find(u"Fixture Source A"));
    nested->AddWire(automator);
    nested->AddWire(inner);
    root.AddWire(nested);
    root.AttachTo(nullptr);
    root.Init(true);
    ASSERT_NE(root.GetOwnPatchManager(), nullptr);
    ASSERT_NE(nested->GetOwnPatchManager(), nullptr) << "a patch automator child brings a patch manager";
    EXPECT_FALSE(nested->MayBeFlattened());

    auto* runtime = dynamic_cast<ug_container*>(root.CreateDspObject());
    ASSERT_NE(runtime, nullptr);
    auto* nestedRuntime = dynamic_cast<ug_container*>(nested->GetDspObject());
    ASSERT_NE(nestedRuntime, nullptr);
    EXPECT_EQ(inner->GetDspObject()->GetContainer(), nestedRuntime);
    EXPECT_EQ(ProgramScopeOf(inner->GetDspObject()), nestedRuntime);
    EXPECT_EQ(ProgramScopeOf(nestedRuntime), nestedRuntime);

    for (ug_container* c : {runtime, nestedRuntime}) {
        ug_base* made = c->GetPatchAutomator();
        ASSERT_NE(made, nullptr);
        ug_base* output = c->GetAutomatorOutput();
        ASSERT_NE(output, nullptr);
        EXPECT_NE(dynamic_cast<ug_patch_automator_out*>(output), nullptr);
        ASSERT_GT(made->GetPlugCount(), 2);
        UPlug* midiOut = output->FindPlugByName(u"MIDI Out");
        ASSERT_NE(midiOut, nullptr);
        EXPECT_EQ(made->GetPlug(2)->GetRedirection(), midiOut);
    }
    EXPECT_EQ(nestedRuntime->GetPatchAutomator(), automator->GetDspObject()) << "the document's automator is used";
    ASSERT_EQ(document.patchManagersBuilt.size(), 2u);
    EXPECT_EQ(document.patchManagersBuilt[0].first, nested);
    EXPECT_EQ(document.patchManagersBuilt[1].second, runtime);

    root.PrepareDspContainer();
    master.AttachRootContainer(runtime);
    master.ProcessBlock(64);
    master.SetRunning(false);
    root.ReleaseDspObject();
    delete runtime;
}

// A patch automator among a container's children puts every container below
// it in its scope; "setc" sent to the run-time container through the queue
// reaches the automator.
TEST_F(ContainerTest, AutomatorScopeAndChannelMessage) {
    FixtureTypes types;
    FixtureTypes::Register(
        "WB Patch Automator", []() -> ug_base* { return new ug_patch_automator(); }, 0x40);
    FixtureTypes::Register(
        "MIDI Automator Output", []() -> ug_base* { return new ug_patch_automator_out(); }, 0x8);
    ModuleRegistry& registry = ModuleRegistry::Instance();
    DspDocument document;
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(32);
    document.SetAudioMaster(&master);

    CContainer root(registry.Find(u"Container"));
    root.SetDocument(&document);
    auto* nested = new CContainer(registry.Find(u"Container"));
    auto* deep = new CContainer(registry.Find(u"Container"));
    auto* automator = new CUG(registry.Find(u"WB Patch Automator"));
    nested->AddWire(automator);
    nested->AddWire(deep);
    root.AddWire(nested);
    root.AttachTo(nullptr);
    root.RegisterHandles(true);
    root.Init(true);
    EXPECT_FALSE(root.HasPatchAutomatorInScope());
    EXPECT_TRUE(nested->HasPatchAutomatorInScope());
    EXPECT_TRUE(deep->HasPatchAutomatorInScope()) << "the parent's answer";
    EXPECT_EQ(root.FindMidiInPlug(), nullptr);

    auto* runtime = dynamic_cast<ug_container*>(root.CreateDspObject());
    ASSERT_NE(runtime, nullptr);
    root.PrepareDspContainer();
    master.AttachRootContainer(runtime);
    master.ProcessBlock(32);
    auto* nestedRuntime = dynamic_cast<ug_container*>(nested->GetDspObject());
    ASSERT_NE(nestedRuntime, nullptr);
    auto* made = dynamic_cast<ug_patch_automator*>(nestedRuntime->GetPatchAutomator());
    auto* output = dynamic_cast<ug_patch_automator_out*>(nestedRuntime->GetAutomatorOutput());
    ASSERT_NE(made, nullptr);
    ASSERT_NE(output, nullptr);
    nested->SendIntToDsp(FourCharCode("setc"), 5);
    master.GuiToDspQueue().PumpQueueClients(); // the GUI idle step
    master.RequestQueueService();              // as the idle step lets go
    master.ProcessBlock(32);                   // taken at the block start
    EXPECT_EQ(made->midiChannel, 5);
    EXPECT_EQ(master.GuiToDspQueue().ReadableCount(), 0) << "the whole message was taken";

    master.SetRunning(false);
    root.ReleaseDspObject();
    delete runtime;
}

} // namespace
