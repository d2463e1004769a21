// Document plugs: the connection rules, automatic duplicates, IO plugs that
// mirror their partner across a container boundary, effective enum lists and
// the order of a module's plugs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "types/iterators.h"
#include "doc_test_support.h"

namespace {

constexpr int32_t kAudio = 5, kFloat = 6, kEnum = 0, kMidi = 2, kText = 1;

class PlugTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        ModuleTypeFixture source;
        source.typeId = u"Plug Test Source";
        // The second argument is the direction, 1 for an output and 0 for an input. The tests find
        // plugs by these names through P, so a name may occur once per module type.
        source.AddDspPin(u"Audio Out", 1, kAudio);
        source.AddDspPin(u"Float Out", 1, kFloat);
        source.AddDspPin(u"Enum Out", 1, kEnum, 0, u"0", u"a,b,c");
        source.AddDspPin(u"MIDI Out", 1, kMidi);
        source.AddDspPin(u"GUI Out", 1, kFloat, IO_GUI_PIN);
        sourceType = ReadModuleType(source);

        ModuleTypeFixture sink;
        sink.typeId = u"Plug Test Sink";
        sink.AddDspPin(u"Audio In", 0, kAudio);
        sink.AddDspPin(u"Float In", 0, kFloat, 0, u"1");
        sink.AddDspPin(u"abc", 0, kEnum, 0, u"0", u"a,b,c");
        // List items are numbered from 0 unless one sets its own value. "x,y,z" has the values 0,
        // 1, 2 just like "a,b,c" and so matches it, "a,b" lacks the 2, and "a=1,b,c" runs from 1
        // to 3. The flagged pin below has the short list "a,b" as well but is excused from the
        // comparison.
        sink.AddDspPin(u"xyz", 0, kEnum, 0, u"0", u"x,y,z");
        sink.AddDspPin(u"ab", 0, kEnum, 0, u"0", u"a,b");
        sink.AddDspPin(u"from1", 0, kEnum, 0, u"0", u"a=1,b,c");
        sink.AddDspPin(u"ab any", 0, kEnum, IO_NO_MATCHING_LIST, u"0", u"a,b");
        sink.AddDspPin(u"MIDI In", 0, kMidi);
        sink.AddDspPin(u"Text In", 0, kText);
        sinkType = ReadModuleType(sink);

        a = NewModule(sourceType.get());
        b = NewModule(sinkType.get());
        c = NewModule(sinkType.get());
    }

    // Adds the module to root first and initialises it second, so Init already finds it inside its
    // container. The module goes on pointing at type, which therefore has to outlive root.
    CUG* NewModule(Module_Info* type) {
        auto* module = new CUG(type);
        root.AddWire(module);
        module->Init(false);
        return module;
    }

    // Looks for the plug's current name, which wiring can change: an auto-renamed plug or an IO
    // plug takes the name of its far end. Tests that wire such a plug keep its pointer instead of
    // asking for the old name again.
    static IPlug* P(CUG* module, const char16_t* name) { return module->FindPlugByName(name); }

    // Members are destroyed in reverse order of declaration, so root and its modules go first and
    // the types after them. Declaring root above the types would leave modules with pointers to
    // deleted types during teardown.
    std::unique_ptr<Module_Info> sourceType;
    std::unique_ptr<Module_Info> sinkType;
    std::vector<std::unique_ptr<Module_Info>> types; // outlive the modules in root
    CContainer root;
    CUG* a = nullptr;
    CUG* b = nullptr;
    CUG* c = nullptr;
};

TEST_F(PlugTest, ConnectionRulesWithTheirMessages) {
    // Existing wires that some rules depend on.
    root.CreateWire(P(a, u"Float Out"), P(b, u"Float In"));
    // Gives Enum Out the effective list "a,b,c". Without this wire the output would have no list,
    // and the rows "fewer items" and "values from 1" would be allowed.
    root.CreateWire(P(a, u"Enum Out"), P(b, u"abc"));
    root.CreateWire(P(a, u"Audio Out"), P(b, u"Audio In"));

    struct Case {
        const char* what;
        IPlug* from;
        IPlug* to;
        bool allowed;
        const char16_t* message;
    };
    // The rows also settle which message wins when several rules apply. Float Out and b's Float In
    // are already wired together, yet the single-input text is reported, so the "already
    // connected" row needs an audio pair. The GUI row joins two pins of datatype 6, which leaves
    // the GUI flag as the reason. "Wired value input as source" starts at an input: the pair may
    // be given in either order, and the wording follows the end that is taken.
    const Case cases[] = {
        {"itself", P(a, u"Audio Out"), P(a, u"Audio Out"), false, u""},
        {"two outputs", P(a, u"Audio Out"), P(a, u"Float Out"), false,
         u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs"},
        {"two inputs", P(b, u"Audio In"), P(c, u"Audio In"), false,
         u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs"},
        {"types differ", P(a, u"Float Out"), P(c, u"Audio In"), false,
         u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)"},
        {"GUI to DSP", P(a, u"GUI Out"), P(c, u"Float In"), false, u"Can't connect different plug types (GUI->DSP)"},
        {"wired value input as source", P(b, u"Float In"), P(a, u"Float Out"), false,
         u"This type of plug accepts only one output"},
        {"wired value input as target", P(a, u"Float Out"), P(b, u"Float In"), false,
         u"This type of plug accepts only one input"},
        {"second wire into audio", P(a, u"Audio Out"), P(c, u"Audio In"), true, u""},
        {"MIDI into MIDI", P(a, u"MIDI Out"), P(c, u"MIDI In"), true, u""},
        {"same values, other texts", P(a, u"Enum Out"), P(c, u"xyz"), true, u""},
        {"fewer items", P(a, u"Enum Out"), P(c, u"ab"), false, u"These plug's lists are not compatible"},
        {"values from 1", P(a, u"Enum Out"), P(c, u"from1"), false, u"These plug's lists are not compatible"},
        {"no matching list needed", P(a, u"Enum Out"), P(c, u"ab any"), true, u""},
        {"already connected", P(a, u"Audio Out"), P(b, u"Audio In"), false, u"These two plugs are already connected"},
    };
    for (const Case& test : cases) {
        // The leftover text shows that the message is overwritten on success too: an allowed pair
        // has to come back with an empty string, not with "stale".
        CString message(u"stale");
        EXPECT_EQ(CanConnectPlugs(test.from, test.to, message), test.allowed) << test.what;
        EXPECT_EQ(message, test.message) << test.what;
    }
}

TEST_F(PlugTest, ListsAreOnlyComparedOnceTheOutputIsWired) {
    CString message;
    // An unwired output has no list of its own yet.
    EXPECT_EQ(P(a, u"Enum Out")->GetEffectiveEnumList(), u"");
    // The pin's own metadata "a,b,c" plays no part here: the unwired output reports an empty list,
    // so the two-item input is accepted. The wire made next hands the output "a,b", and from then
    // on the three-item input "abc" is refused.
    EXPECT_TRUE(CanConnectPlugs(P(a, u"Enum Out"), P(c, u"ab"), message));
    root.CreateWire(P(a, u"Enum Out"), P(c, u"ab"));
    // Wired, the output takes the list of its first input.
    EXPECT_EQ(P(a, u"Enum Out")->GetEffectiveEnumList(), u"a,b");
    EXPECT_TRUE(CanConnectPlugs(P(a, u"Enum Out"), P(b, u"ab any"), message));
    EXPECT_FALSE(CanConnectPlugs(P(a, u"Enum Out"), P(b, u"abc"), message));
}

TEST_F(PlugTest, WireOrientationAndRemoval) {
    CLine2* wire = root.CreateWire(P(b, u"Audio In"), P(a, u"Audio Out"));
    EXPECT_EQ(wire->GetFromPlug(), P(a, u"Audio Out"));
    EXPECT_EQ(wire->GetToPlug(), P(b, u"Audio In"));
    EXPECT_EQ(P(b, u"Audio In")->GetFirstConnectedPlug(), P(a, u"Audio Out"));
    EXPECT_TRUE(P(b, u"Audio In")->IsWiredFrom(P(a, u"Audio Out")));
    EXPECT_EQ(wire->GetType(), ModuleRegistry::Instance().Find(u"Line"));

    // Two outputs: the second becomes the from plug.
    CLine2 odd(P(a, u"Audio Out"), P(a, u"Float Out"));
    EXPECT_EQ(odd.GetFromPlug(), P(a, u"Float Out"));
    // This wire lives on the stack and was not made by a container, so both links are cut by hand:
    // ForgetPlug clears the wire's ends, RemoveWire takes it out of each plug's list. Otherwise
    // the plugs would keep a pointer to a dead wire, and Audio Out would not get down to the 0
    // wires expected below.
    odd.ForgetPlug(P(a, u"Audio Out"));
    odd.ForgetPlug(P(a, u"Float Out"));
    P(a, u"Audio Out")->RemoveWire(&odd);
    P(a, u"Float Out")->RemoveWire(&odd);

    wire->Delete();
    EXPECT_EQ(P(b, u"Audio In")->GetWireCount(), 0);
    EXPECT_EQ(P(a, u"Audio Out")->GetWireCount(), 1 - 1);
    EXPECT_EQ(root.Children().size(), 3u);
}

TEST_F(PlugTest, KeepsValueInputTakesAValueOnlyAsInputOrGuiOrFlagged) {
    IPlug* in = P(b, u"Float In");
    in->SetValueText(u"2.5");
    EXPECT_EQ(in->GetValueText(), u"2.5");
    in->SetValueText(u"1");
    // "1" is this pin's default in the sink type. Once the value is back at its default, the chain
    // starts at the description itself and no value of the plug's own is left in front of it.
    EXPECT_EQ(dynamic_cast<CPlug4*>(in)->GetChainTop(), dynamic_cast<CPlug4*>(in)->GetDescription());
}

TEST_F(PlugTest, PlugOrderIoLastGuiFirstThenPinId) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Order Test";
    fixture.AddDspPin(u"io", 0, kAudio, IO_AUTO_DUPLICATE | IO_IO_PLUG);
    fixture.AddDspPin(u"dsp 1", 0, kAudio);
    fixture.AddDspPin(u"gui", 0, kFloat, IO_GUI_PIN);
    fixture.AddDspPin(u"dsp 3", 1, kAudio);
    auto type = ReadModuleType(fixture);
    CUG module(type.get());
    std::vector<std::u16string> names;
    for (IPlug* plug : module.Plugs())
        names.push_back(plug->GetName().Str());
    // The pins were added as io, dsp 1, gui, dsp 3. The GUI pin moves to the front, the DSP pins
    // keep their order between themselves, and the duplicating IO plug goes to the end although it
    // was added first.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"gui", u"dsp 1", u"dsp 3", u"io"}));

    fixture.typeId = u"Order Test 1000";
    fixture.flags = 0x1000; // the DSP pin order stands
    auto ordered = ReadModuleType(fixture);
    CUG inOrder(ordered.get());
    names.clear();
    for (IPlug* plug : inOrder.Plugs())
        names.push_back(plug->GetName().Str());
    // With type flag 0x1000 the GUI pin stays between the DSP pins where it was added, but the IO
    // plug still moves to the end.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"dsp 1", u"gui", u"dsp 3", u"io"}));
}

// ---- Automatic duplicates -------------------------------------------------------

TEST_F(PlugTest, WiringTheSpareMakesTheNextSpareAndUnwiringDeletesTheDuplicate) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Mixer Test";
    fixture.AddDspPin(u"Input", 0, kAudio, IO_AUTO_RENAME | IO_AUTO_DUPLICATE);
    fixture.AddDspPin(u"Choice", 0, kEnum, 0, u"0", u"{AUTO}");
    fixture.AddDspPin(u"Out", 1, kAudio);
    types.push_back(ReadModuleType(fixture));
    CUG* mixer = NewModule(types.back().get());
    ASSERT_EQ(mixer->GetPlugCount(), 3);
    IPlug* spare = mixer->GetPlug(0);
    EXPECT_TRUE(spare->IsSpareDuplicate());
    EXPECT_EQ(mixer->GetAutoEnumList(P(mixer, u"Choice"), u"{AUTO}"), u"<none>");

    // The spare itself takes the wire and stays the same object, while a fresh spare is added
    // beside it. The count goes from 3 to 4, and exactly one spare is ready for the next wire.
    CLine2* wire = root.CreateWire(P(a, u"Audio Out"), spare);
    EXPECT_EQ(mixer->GetPlugCount(), 4);
    EXPECT_FALSE(spare->IsSpareDuplicate());
    EXPECT_EQ(spare->GetName(), u"Audio Out"); // auto rename
    int spares = 0;
    for (IPlug* plug : mixer->Plugs())
        spares += plug->IsSpareDuplicate() ? 1 : 0;
    EXPECT_EQ(spares, 1);
    EXPECT_EQ(P(mixer, u"Choice")->GetEffectiveEnumList(), u"Audio Out");

    wire->Delete();
    EXPECT_EQ(mixer->GetPlugCount(), 3);
    // Unwiring deletes a duplicate, so the pointer spare is not used again and the plug is fetched
    // by index. It shows the pin's own name, the automatic rename having gone with the wire.
    EXPECT_TRUE(mixer->GetPlug(0)->IsSpareDuplicate());
    EXPECT_EQ(mixer->GetPlug(0)->GetName(), u"Input");
}

// ---- IO plugs across a container boundary ------------------------------------------

class IoPlugTest : public PlugTest {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        ModuleRegistry& registry = ModuleRegistry::Instance();
        // The registry is one instance for the whole process while SetUp runs before each test, so
        // the type is registered by the first test that finds it absent.
        if (!registry.Find(u"IO Mod")) {
            static const StaticPinRecord pins[] = {
                {u"Spare", 0, kAudio, nullptr, nullptr, IO_AUTO_DUPLICATE | IO_IO_PLUG, nullptr}};
            const StaticModuleRecord record{0,       "IO Mod", -1,   0, Module_Info::GenericDocumentFactory(),
                                            nullptr, 0x4,      pins, 1};
            registry.RegisterStaticDspModule(&record);
        }
        ModuleTypeFixture box;
        box.typeId = u"Container Test";
        box.AddDspPin(u"Spare", 0, kAudio, IO_AUTO_DUPLICATE | IO_IO_PLUG);
        types.push_back(ReadModuleType(box));
        inner = new CContainer(types.back().get());
        root.AddWire(inner);
        inner->Init(false);
    }

    static CPlugIO4* Io(IPlug* plug) { return dynamic_cast<CPlugIO4*>(plug); }

    CContainer* inner = nullptr;
};

TEST_F(IoPlugTest, AFreeIoPlugTakesAnyWireAndItsPartnerMirrorsIt) {
    CPlugIO4* outer = inner->FindSpareIOPlug();
    ASSERT_NE(outer, nullptr);
    CString message;
    // A free IO plug skips the direction and type tests.
    EXPECT_TRUE(CanConnectPlugs(P(a, u"Enum Out"), outer, message));
    // The plug is declared as an audio input, yet here it may be the source of a wire into a text
    // input. Its declared direction and datatype bind nothing until the first wire sets them.
    EXPECT_TRUE(CanConnectPlugs(outer, P(b, u"Text In"), message));

    root.CreateWire(P(a, u"Enum Out"), outer);
    CPlugIO4* partner = outer->GetPartner();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->GetPartner(), outer);
    EXPECT_TRUE(partner->GetOwner()->GetTypeFlags() & 0x4);
    EXPECT_EQ(partner->GetOwner()->GetParent(), inner);

    // Seen from outside, the signal enters the container, so outer is an input. Seen from inside,
    // the same signal comes out of the IO module, so partner is an output. Datatype and name come
    // from the far end and replace kAudio and "Spare" on both.
    EXPECT_EQ(outer->GetDirection(), 0);
    EXPECT_EQ(partner->GetDirection(), 1);
    EXPECT_EQ(outer->GetDataType(), kEnum);
    EXPECT_EQ(partner->GetDataType(), kEnum);
    EXPECT_EQ(outer->GetName(), u"Enum Out");
    EXPECT_EQ(partner->GetName(), u"Enum Out");
    // Both sides keep a spare.
    EXPECT_NE(inner->FindSpareIOPlug(), nullptr);
    EXPECT_NE(inner->FindSpareIOPlug(), outer);
    EXPECT_NE(Io(partner->GetOwner()->GetPlug(partner->GetOwner()->GetPlugCount() - 1)), partner);
    EXPECT_TRUE(partner->GetOwner()->FindSpareIOPlug()->IsSpareDuplicate());

    // Renaming one side renames the other.
    partner->SetName(u"Mode");
    EXPECT_EQ(outer->GetName(), u"Mode");
}

TEST_F(IoPlugTest, AnInputTakesTheValueOfTheFarEndAcrossTheBoundary) {
    CPlugIO4* outer = inner->FindSpareIOPlug();
    IPlug* sinkIn = P(b, u"Float In");
    sinkIn->SetValueText(u"4.5");
    // From inside: the container's plug becomes an output, its partner (the IO
    // module's plug, inside) an input that takes the far end's value.
    root.CreateWire(outer, sinkIn);
    CPlugIO4* partner = outer->GetPartner();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(outer->GetDirection(), 1);
    EXPECT_EQ(partner->GetDirection(), 0);
    EXPECT_EQ(partner->GetDataType(), kFloat);
    EXPECT_EQ(partner->GetValueText(), u"4.5");
    EXPECT_EQ(partner->GetName(), u"Float In");
}

TEST_F(IoPlugTest, RangeAndListsTraceThroughTheBoundary) {
    CPlugIO4* outer = inner->FindSpareIOPlug();
    const PlugRange none = outer->GetRange();
    EXPECT_EQ(none.valueMaximum, 10.0);
    EXPECT_EQ(none.valueMinimum, 0.0);
    EXPECT_EQ(none.voltageMaximum, 10.0);
    EXPECT_EQ(none.voltageMinimum, 0.0);

    root.CreateWire(P(a, u"Enum Out"), outer);
    CPlugIO4* partner = outer->GetPartner();
    ASSERT_NE(partner, nullptr);
    // The path runs from Enum Out to outer, across to partner and on to xyz inside. An IO plug has
    // no list of its own, so asking outer follows the partner and the inner wire to the module's
    // input and returns "x,y,z".
    auto* sub = new CUG(sinkType.get());
    inner->AddWire(sub);
    inner->CreateWire(partner, P(sub, u"xyz"));
    EXPECT_EQ(outer->GetEffectiveEnumList(), u"x,y,z");
}

// The container's output wired to its own input while the inside passes the
// input straight to the output: a loop made of IO plugs alone. Every walk
// over wires and partners ends on it.
TEST_F(IoPlugTest, WalksEndOnALoopOfIoPlugs) {
    CPlugIO4* in = inner->FindSpareIOPlug();
    // The wires feed and drain give each IO plug its direction and its partner. They may be
    // deleted only after the inner wire joins the two partners, because a pair without any wire is
    // deleted, and in and out would be gone.
    CLine2* feed = root.CreateWire(P(a, u"Audio Out"), in);
    CPlugIO4* out = inner->FindSpareIOPlug();
    CLine2* drain = root.CreateWire(out, P(b, u"Audio In"));
    ASSERT_NE(in->GetPartner(), nullptr);
    ASSERT_NE(out->GetPartner(), nullptr);
    inner->CreateWire(in->GetPartner(), out->GetPartner());
    feed->Delete();
    drain->Delete();
    // Closes the ring: out, in, the partner of in, the partner of out, and back to out. No plug of
    // an ordinary module is left on it.
    root.CreateWire(out, in);

    for (CPlugIO4* plug : {in, out, in->GetPartner(), out->GetPartner()}) {
        EXPECT_FALSE(plug->IsGuiPin());
        // With no ordinary plug to reach, tracing gives null, the list is empty and the range
        // falls back to 10. The two Notify calls have no result to check: the test is that they
        // return instead of running round the ring.
        EXPECT_EQ(plug->TraceToDirection(0), nullptr);
        EXPECT_EQ(plug->TraceToDirection(1), nullptr);
        EXPECT_EQ(plug->GetEffectiveEnumList(), u"");
        EXPECT_EQ(plug->GetRange().valueMaximum, 10.0);
        plug->NotifyUpstream(plug, kPlugCodeEnumConnected);
        plug->NotifyDownstream(plug, kPlugCodeEnumConnected);
        it_plug_destinations destinations(plug);
        destinations.First();
        EXPECT_TRUE(destinations.IsDone());
    }
}

TEST_F(IoPlugTest, DeletingOneSideDeletesItsPartner) {
    CPlugIO4* outer = inner->FindSpareIOPlug();
    CLine2* wire = root.CreateWire(P(a, u"Audio Out"), outer);
    CUG* ioModule = outer->GetPartner()->GetOwner();
    const int before = ioModule->GetPlugCount();
    wire->Delete(); // the outer plug loses its last wire and goes, and so does its partner
    EXPECT_EQ(ioModule->GetPlugCount(), before - 1);
}

TEST_F(IoPlugTest, ABoundaryPairStaysWhileEitherSideIsWired) {
    CPlugIO4* outer = inner->FindSpareIOPlug();
    CLine2* outside = root.CreateWire(P(a, u"Audio Out"), outer);
    CPlugIO4* partner = outer->GetPartner();
    ASSERT_NE(partner, nullptr);
    CUG* ioModule = partner->GetOwner();
    auto* sub = new CUG(sinkType.get());
    inner->AddWire(sub);
    inner->CreateWire(partner, P(sub, u"Audio In"));
    // Counted with the pair wired on both sides. The box then has two plugs, outer and the new
    // spare, so the second deletion below has to bring it down to one.
    const int containerPlugs = inner->GetPlugCount();
    const int ioPlugs = ioModule->GetPlugCount();

    // The outside wire goes; the inside one still leads through the pair.
    outside->Delete();
    EXPECT_EQ(inner->GetPlugCount(), containerPlugs);
    EXPECT_EQ(outer->GetPartner(), partner);
    // No wire is attached to outer now, and still it is neither a spare nor open: the state of a
    // pair depends on both sides, and the inner wire counts.
    EXPECT_FALSE(outer->IsSpareDuplicate());
    EXPECT_FALSE(outer->IsOpenIOPlug()); // the partner still reaches an enabled module

    // The last wire of the pair goes: both sides lose the pair and keep one spare each.
    P(sub, u"Audio In")->GetWires().front()->Delete();
    EXPECT_EQ(inner->GetPlugCount(), containerPlugs - 1);
    EXPECT_EQ(ioModule->GetPlugCount(), ioPlugs - 1);
    for (CUG* side : {static_cast<CUG*>(inner), ioModule}) {
        int spares = 0;
        for (IPlug* plug : side->Plugs())
            spares += plug->IsSpareDuplicate() ? 1 : 0;
        EXPECT_EQ(spares, 1);
    }
}

} // namespace

namespace {

// A module type of the newer module SDK (plug-in kind 2).
class NewerSdkType : public Module_Info {
public:
    explicit NewerSdkType(const CString& id) : Module_Info(id) {}
    int32_t GetPluginKind() const override { return 2; }
};

TEST_F(PlugTest, ANewerSdkSpareTakesThePinIdAfterTheLastPlug) {
    static const StaticPinRecord pins[] = {
        {u"Out", 1, kAudio, nullptr, nullptr, 0, nullptr},
        {u"Inputs", 0, kAudio, nullptr, nullptr, IO_AUTO_DUPLICATE, nullptr},
    };
    // Flag 0x1000 keeps the table's order, so Out has pin id 0 and Inputs 1. Each spare that gets
    // wired makes one with the next number: 1 is wired and 2 appears, 2 is wired and 3 appears.
    const StaticModuleRecord record{0, "Newer Sdk Test", -1, 0, nullptr, nullptr, 0x1000, pins, 2};
    auto type = std::make_unique<NewerSdkType>(u"Newer Sdk Test");
    type->DescribeFromTable(record);
    auto* module = new CUG(type.get());
    root.AddWire(module);
    module->Init(false);
    IPlug* spare = P(module, u"Inputs");
    ASSERT_EQ(spare->GetPinId(), 1);
    root.CreateWire(P(a, u"Audio Out"), spare);
    ASSERT_EQ(module->GetPlugCount(), 3);
    EXPECT_EQ(module->GetPlug(2)->GetPinId(), 2);
    EXPECT_TRUE(module->GetPlug(2)->IsSpareDuplicate());
    root.CreateWire(P(a, u"Audio Out"), module->GetPlug(2));
    EXPECT_EQ(module->GetPlug(3)->GetPinId(), 3);
    types.push_back(std::move(type));
}

} // namespace

namespace {

TEST_F(PlugTest, AContainersSparePlugOptionHidesItsUnwiredFlaggedPlugs) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Spare Option Test";
    fixture.AddDspPin(u"Hideable", 0, kAudio, IO_HIDE_WITH_SPARE_OPTION);
    fixture.AddDspPin(u"Always", 0, kAudio);
    types.push_back(ReadModuleType(fixture));
    // Flag and option meet on the container's own plugs. Hiding takes three things at once: the
    // flag on the pin, the option on the container and no wire. The checks below show that a plug
    // lacking one of them stays visible.
    auto* box = new CContainer(types.back().get());
    root.AddWire(box);
    IPlug* hideable = P(box, u"Hideable");
    EXPECT_TRUE(hideable->IsShown());
    box->SetSparePlugOption(true);
    EXPECT_FALSE(hideable->IsShown());
    EXPECT_TRUE(P(box, u"Always")->IsShown());
    root.CreateWire(P(a, u"Audio Out"), hideable);
    EXPECT_TRUE(hideable->IsShown()); // a wired plug is always shown
}

} // namespace
