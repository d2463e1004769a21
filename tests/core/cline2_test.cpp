// Wires and plugs as the archive brings them: records on both sides of the
// version gates, the plugs' own records, and wires that refer back to plugs
// still being read.
#include <gtest/gtest.h>

#include <memory>

#include "core/cline2.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "types/notifier.h"
#include "core/plug_decorators.h"
#include "doc_test_support.h"

namespace {

// GoogleTest builds a new fixture object for each test, so a test may change the flags of these
// pins before it writes without affecting the others. The fixtures only describe what goes into
// the archive; the objects read back are real ones, and the test that reads them has to delete
// them.
class WireRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        type.typeId = u"Wire Record Test";
        type.AddDspPin(u"Out", 1, 5);
        type.AddDspPin(u"In", 0, 5);
        line.typeId = u"Line";
    }

    ModuleTypeFixture type;
    ModuleTypeFixture line;
};

TEST_F(WireRecordTest, AboveVersion110000TheWireCarriesTypeAndHandle) {
    VersionScope version(110001);
    PlugFixture out(type.dspPins[0].get());
    PlugFixture in(type.dspPins[1].get());
    WireFixture wire(&out, &in);
    wire.docOb.type = &line;
    wire.docOb.handle = 77;
    // Both plugs list the same wire, and the wire names both plugs, so the graph is circular
    // across two modules. Reading the first module therefore has to follow the wire to a plug
    // whose own module comes later in the archive.
    out.wires = {&wire};
    in.wires = {&wire};
    ModuleFixture source(RUNTIME_CLASS(CUG));
    source.docOb.type = &type;
    source.plugs = {&out};
    ModuleFixture sink(RUNTIME_CLASS(CUG));
    sink.docOb.type = &type;
    sink.plugs = {&in};
    // Both modules go through one archive because object references are resolved per archive. With
    // two archives, the wire could not come back as one shared object, which the pointer
    // comparison further down requires.
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &source << &sink; });

    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CUG> a(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
    std::unique_ptr<CUG> b(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
    // The type came out of the archive and the test takes it over here. Both modules were written
    // with the same type fixture, so it is taken from one of them; a second owner would delete it
    // twice.
    std::unique_ptr<Module_Info> moduleType(a->GetType());
    IPlug* from = a->GetPlug(0);
    IPlug* to = b->GetPlug(0);
    ASSERT_EQ(from->GetWireCount(), 1);
    ASSERT_EQ(to->GetWireCount(), 1);
    CLine2* read = from->GetWires()[0];
    EXPECT_EQ(to->GetWires()[0], read);
    EXPECT_EQ(read->GetFromPlug(), from);
    EXPECT_EQ(read->GetToPlug(), to);
    EXPECT_EQ(read->GetHandle(), 77);
    std::unique_ptr<Module_Info> lineType(read->GetType());
    ASSERT_NE(lineType, nullptr);
    EXPECT_EQ(lineType->GetTypeId(), u"Line");
    EXPECT_EQ(to->GetFirstConnectedPlug(), from);
    EXPECT_EQ(b->GetPlug(0)->GetOwner(), b.get());
    // The modules are deleted by hand because locals die in reverse order: the types, declared
    // later, would otherwise go before the modules that refer to them. The remaining plug must
    // also drop the wire from its list, or it would keep a pointer to a deleted object.
    a.reset(); // deletes the wire with the plug
    EXPECT_EQ(to->GetWireCount(), 0);
    b.reset();
}

TEST_F(WireRecordTest, OlderWiresBetweenOlderPlugs) {
    struct Gate {
        int32_t version;
        int32_t handle; // what the wire's handle reads as
    };
    // 110000 is the direct neighbour of the 110001 used in the test above, so together the two
    // tests pin down where type and handle begin. Below that gate the wire answers with a null
    // type and handle -1.
    for (const Gate gate : {Gate{36, -1}, Gate{37, -1}, Gate{110000, -1}}) {
        VersionScope version(gate.version);
        // These plugs take no pin description, and the modules get no type, so nothing besides the
        // two modules has to be deleted after reading. The text given to the second plug comes
        // back as its value, u"3".
        Plug2Fixture out(0, u"");
        Plug2Fixture in(1, u"3");
        WireFixture wire(&out, &in);
        out.wires = {&wire};
        in.wires = {&wire};
        ModuleFixture source(RUNTIME_CLASS(CUG));
        source.plugs = {&out};
        ModuleFixture sink(RUNTIME_CLASS(CUG));
        sink.plugs = {&in};
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &source << &sink; });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<CUG> a(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
        std::unique_ptr<CUG> b(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
        // The count is asserted, not merely expected, because the next statement takes element 0
        // of the list. The version is added to each message since all passes of the loop share
        // these lines.
        ASSERT_EQ(a->GetPlug(0)->GetWireCount(), 1) << gate.version;
        CLine2* read = a->GetPlug(0)->GetWires()[0];
        EXPECT_EQ(read->GetToPlug(), b->GetPlug(0)) << gate.version;
        EXPECT_EQ(read->GetType(), nullptr) << gate.version;
        EXPECT_EQ(read->GetHandle(), gate.handle) << gate.version;
        EXPECT_EQ(b->GetPlug(0)->GetValueText(), u"3");
    }
}

TEST_F(WireRecordTest, WireRectangleIsStoredForAnyKind) {
    CLine2 wire;
    // The wire keeps one rectangle whatever kind is passed when setting it, while reading depends
    // on the kind. So 9, 9, 9, 9 set for the panel replaces 1, 2, 3, 4 and shows up when the
    // structure view asks.
    wire.SetRect(kViewStructure, WbRect{1, 2, 3, 4});
    EXPECT_EQ(wire.GetRect(kViewStructure), (WbRect{1, 2, 3, 4}));
    wire.SetRect(kViewPanel, WbRect{9, 9, 9, 9});
    EXPECT_EQ(wire.GetRect(kViewPanel), WbRect{});                 // answers zeros
    EXPECT_EQ(wire.GetRect(kViewStructure), (WbRect{9, 9, 9, 9})); // but stored
    EXPECT_EQ(wire.GetTitle(), u"Line");
}

// ---- Plug records ---------------------------------------------------------------------

TEST_F(WireRecordTest, GuiBindingParameterIdIsStoredFrom111380) {
    type.dspPins[0]->flags = IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN;
    // The two versions are neighbours: 111380 is the first whose record holds the id. At 111379
    // the 12 in the fixture is not stored, and the decorator must report -1.
    for (const int32_t v : {111379, 111380}) {
        VersionScope version(v);
        DecoratorFixture sdk2(DecoratorFixture::Kind::Sdk2, type.dspPins[0].get());
        sdk2.parameterId = 12;
        PlugFixture plug(&sdk2);
        ModuleFixture module(RUNTIME_CLASS(CUG));
        module.docOb.type = &type;
        module.plugs = {&plug};
        std::unique_ptr<CUG> read(ReadFixtureObject<CUG>(WriteFixtureArchive([&](CArchive& ar) { ar << &module; })));
        std::unique_ptr<Module_Info> readType(read->GetType());
        auto* top = dynamic_cast<Plug_decorator_sdk2*>(dynamic_cast<CPlug4*>(read->GetPlug(0))->GetChainTop());
        ASSERT_NE(top, nullptr) << v;
        EXPECT_EQ(top->OwnParameterId(), v > 111379 ? 12 : -1) << v;
        // The module has to go before readType, which is destroyed at the end of this pass and
        // holds the pin description at the bottom of the plug's chain.
        read.reset();
    }
}

TEST_F(WireRecordTest, AChainOfEveryDecoratorReadsFromTheTopDown) {
    VersionScope version(kCurrentDocumentVersion);
    // An own index other than the pin's belongs to a duplicate of a
    // duplicating pin; on any other pin it is a damaged record.
    type.dspPins[1]->flags |= IO_AUTO_DUPLICATE;
    // The chain is built from the bottom up, each decorator taking the one below it: pin, index,
    // value, name. The plug refers to the outermost, and reading starts there.
    DecoratorFixture index(DecoratorFixture::Kind::AutoDuplicate, type.dspPins[1].get());
    index.index = 4;
    DecoratorFixture value(DecoratorFixture::Kind::Default, &index);
    value.text = u"0.75";
    DecoratorFixture name(DecoratorFixture::Kind::Namable, &value);
    name.text = u"Renamed";
    PlugFixture plug(&name);
    ModuleFixture module(RUNTIME_CLASS(CUG));
    module.docOb.type = &type;
    module.plugs = {&plug};
    std::unique_ptr<CUG> read(ReadFixtureObject<CUG>(WriteFixtureArchive([&](CArchive& ar) { ar << &module; })));
    std::unique_ptr<Module_Info> readType(read->GetType());
    IPlug* p = read->GetPlug(0);
    // Each answer comes from a different link: the name from the top, the value from the middle
    // and the pin id 4 from the duplicate's own index. No decorator here sets a direction, so 0
    // comes from the pin itself.
    EXPECT_EQ(p->GetName(), u"Renamed");
    EXPECT_EQ(p->GetValueText(), u"0.75");
    EXPECT_EQ(p->GetPinId(), 4);
    EXPECT_EQ(p->GetDirection(), 0);
    // The chain must end in the very description that belongs to the type read with the module,
    // not in a copy of it, hence the comparison of pointers.
    EXPECT_EQ(dynamic_cast<CPlug4*>(p)->GetDescription(), readType->FindDspPlug(1));
    read.reset();
}

TEST_F(WireRecordTest, IoPlugRecordHoldsDirectionTypeAndPartner) {
    VersionScope version(kCurrentDocumentVersion);
    type.dspPins[1]->flags = IO_IO_PLUG | IO_AUTO_DUPLICATE;
    // The second argument asks for an IO plug's record, which is why the plugs come back as
    // CPlugIO4. Such a plug stores its own direction: outer is set to 1 while innerPlug stays at
    // 0, although both use the same pin.
    PlugFixture outer(type.dspPins[1].get(), true);
    PlugFixture innerPlug(type.dspPins[1].get(), true);
    outer.direction = 1;
    outer.datatype = 2;
    // The partners point at each other from two modules, so one of the references has to be read
    // before the module that lists its target.
    outer.partner = &innerPlug;
    innerPlug.datatype = 2;
    innerPlug.partner = &outer;
    ModuleFixture a(RUNTIME_CLASS(CUG));
    a.docOb.type = &type;
    a.plugs = {&outer};
    ModuleFixture b(RUNTIME_CLASS(CUG));
    b.docOb.type = &type;
    b.plugs = {&innerPlug};
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &a << &b; });
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CUG> first(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
    std::unique_ptr<CUG> second(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
    std::unique_ptr<Module_Info> readType(first->GetType());
    auto* x = dynamic_cast<CPlugIO4*>(first->GetPlug(0));
    auto* y = dynamic_cast<CPlugIO4*>(second->GetPlug(0));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->GetDirection(), 1);
    EXPECT_EQ(x->GetDataType(), 2);
    EXPECT_EQ(y->GetDirection(), 0);
    EXPECT_EQ(x->GetPartner(), y);
    EXPECT_EQ(y->GetPartner(), x);
    // Deleting an IO plug deletes its partner on the other side.
    first.reset();
    // The second module must have lost the plug from its list; otherwise deleting that module
    // would delete the plug again.
    EXPECT_EQ(second->GetPlugCount(), 0);
    second.reset();
}

} // namespace

namespace {

TEST_F(WireRecordTest, DamagedDescriptionChainsAreRefused) {
    VersionScope version(kCurrentDocumentVersion);
    DecoratorFixture loop(DecoratorFixture::Kind::Namable, nullptr);
    // The link is set after construction because the fixture's own address is needed. A valid
    // chain ends in a pin description, which none of the three chains here reaches.
    loop.inner = &loop;                                              // a chain that leads back to itself
    DecoratorFixture open(DecoratorFixture::Kind::Default, nullptr); // no description below
    // Two links that lead back to each other: the lower one, read inside the
    // upper one's record, goes with it.
    DecoratorFixture upper(DecoratorFixture::Kind::Namable, nullptr);
    DecoratorFixture lower(DecoratorFixture::Kind::Default, &upper);
    upper.inner = &lower;
    for (DecoratorFixture* top : {&loop, &open, &upper}) {
        // The plug is written alone, without a module, so the exception can come from nothing but
        // its chain of descriptions.
        PlugFixture plug(top);
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &plug; });
        EXPECT_THROW(ReadFixtureObject<CPlug4>(bytes), CArchiveException);
    }
}

} // namespace

namespace {

TEST_F(WireRecordTest, ADecoratorListedByTwoPlugsIsRefused) {
    VersionScope version(kCurrentDocumentVersion);
    // The type comes first in the archive (as a project's types do), so that
    // it has its owner however the module's record ends.
    auto read = [&](ModuleFixture& module) {
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &type << &module; });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<Module_Info> readType(static_cast<Module_Info*>(ar.ReadObject(RUNTIME_CLASS(Module_Info))));
        // The temporary owner deletes a module that reads well at the end of this statement, while
        // readType still exists. If reading throws, there is no module to delete and readType is
        // released as the lambda unwinds.
        std::unique_ptr<CUG>(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
    };

    // Two plugs whose chains meet in one decorator: each would release it.
    DecoratorFixture shared(DecoratorFixture::Kind::Default, type.dspPins[1].get());
    shared.text = u"2";
    PlugFixture first(&shared);
    PlugFixture second(&shared);
    ModuleFixture module(RUNTIME_CLASS(CUG));
    module.docOb.type = &type;
    module.plugs = {&first, &second};
    EXPECT_THROW(read(module), CArchiveException);

    // One link further down: a second chain that runs into the first one's inner link.
    DecoratorFixture lower(DecoratorFixture::Kind::Default, type.dspPins[1].get());
    lower.text = u"3";
    DecoratorFixture upper(DecoratorFixture::Kind::Namable, &lower);
    upper.text = u"Named";
    PlugFixture third(&upper);
    PlugFixture fourth(&lower);
    // The third plug has already brought in lower beneath upper when the fourth names it as its
    // own top. Comparing the tops alone would miss this, since upper and lower differ.
    module.plugs = {&third, &fourth};
    EXPECT_THROW(read(module), CArchiveException);

    // Plugs that share only the module type's description read as ever.
    PlugFixture fifth(type.dspPins[1].get());
    PlugFixture sixth(type.dspPins[1].get());
    module.plugs = {&fifth, &sixth};
    EXPECT_NO_THROW(read(module));
}

} // namespace

namespace {

TEST_F(WireRecordTest, AnIoPlugThatIsItsOwnPartnerIsRefused) {
    VersionScope version(kCurrentDocumentVersion);
    // These are the flags of the IO plug test above, where the record reads well, so the refusal
    // comes from the partner reference alone.
    type.dspPins[1]->flags = IO_IO_PLUG | IO_AUTO_DUPLICATE;
    PlugFixture loop(type.dspPins[1].get(), true);
    loop.partner = &loop; // deleting it would delete its partner, itself, twice
    ModuleFixture module(RUNTIME_CLASS(CUG));
    module.docOb.type = &type;
    module.plugs = {&loop};
    // The type again precedes the module, so readType owns it before the module's record fails.
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &type << &module; });
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<Module_Info> readType(static_cast<Module_Info*>(ar.ReadObject(RUNTIME_CLASS(Module_Info))));
    EXPECT_THROW(std::unique_ptr<CUG>(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG)))), CArchiveException);
}

} // namespace
