// Bool and list modules on real plugs: a test module with bool and list
// outputs and bool inputs is wired to the auto-duplicating bool plugs of the
// splitter, the gatherer and the spreader, as a loaded project wires them
// (wires first, then every module's Init).
#include <gtest/gtest.h>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/module_info.h"
#include "catalogue/module_records.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/iplug.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/ui_bool_modules.h"
#include "core/plug_description_self_contained.h"

namespace {

Module_Info& TypeFrom(const char* id, const StaticPinTable& pins) {
    auto* type = new Module_Info(); // lives as long as the process, as registered types do
    const StaticModuleRecord record{0, id, -1, 0, nullptr, nullptr, 0x100, pins.pins, pins.count};
    type->DescribeFromTable(record);
    return *type;
}

// Three bool outputs, a list output "Off,Low,High" and three bool inputs.
Module_Info& SourceType() {
    static const StaticPinRecord pins[] = {
        {u"B1", 1, 4, u"", u"", IO_GUI_PIN, u""}, {u"B2", 1, 4, u"", u"", IO_GUI_PIN, u""},
        {u"B3", 1, 4, u"", u"", IO_GUI_PIN, u""}, {u"List", 1, 0, u"0", u"Off,Low,High", IO_GUI_PIN, u""},
        {u"S1", 0, 4, u"", u"", IO_GUI_PIN, u""}, {u"S2", 0, 4, u"", u"", IO_GUI_PIN, u""},
        {u"S3", 0, 4, u"", u"", IO_GUI_PIN, u""},
    };
    static Module_Info& type = TypeFrom("Bool Source Test", StaticPinTable{pins, 7});
    return type;
}

struct BoolFixture {
    BoolFixture() {
        InstallGuiBindings();
        source = new CUG(&SourceType());
        root.AddWire(source);
    }
    variable_base<bool, MetaData_none>* SourceBool(const char16_t* name) {
        return dynamic_cast<variable_base<bool, MetaData_none>*>(source->FindPlugByName(name)->GetGuiVariable());
    }
    control_std<bool>* SourceInput(const char16_t* name) {
        return dynamic_cast<control_std<bool>*>(source->FindPlugByName(name)->GetGuiControl());
    }
    // Wires the output into the module's last (spare) plug.
    void WireToSpare(CUG* module, const char16_t* sourcePin) {
        root.CreateWire(source->FindPlugByName(sourcePin), module->GetPlug(module->GetPlugCount() - 1));
    }
    CContainer root;
    CUG* source = nullptr;
};

} // namespace

TEST(UiBoolSplitter, InSetsEveryWiredBoolNeverTheSpare) {
    static Module_Info& type = TypeFrom("Bool Splitter", kBoolSplitterPins);
    BoolFixture f;
    auto* splitter = new ui_bool_splitter(&type);
    f.root.AddWire(splitter);
    f.WireToSpare(splitter, u"B1");
    f.WireToSpare(splitter, u"B2");
    ASSERT_EQ(splitter->GetPlugCount(), 4); // In, A, B and the spare
    f.source->Init(false);
    splitter->Init(false);
    EXPECT_EQ(splitter->GetPlug(0)->GetGuiVariable(), &splitter->in);

    splitter->in.Set(true, nullptr);
    EXPECT_TRUE(f.SourceBool(u"B1")->Get());
    EXPECT_TRUE(f.SourceBool(u"B2")->Get());
    // A wired bool switching sets In (and only In).
    f.SourceBool(u"B1")->Set(false, nullptr);
    EXPECT_FALSE(splitter->in.Get());
    EXPECT_TRUE(f.SourceBool(u"B2")->Get());
    // The spare's control is unbound: In never writes it.
    auto* spare = dynamic_cast<control_std<bool>*>(splitter->GetPlug(3)->GetGuiControl());
    ASSERT_NE(spare, nullptr);
    EXPECT_FALSE(spare->IsBound());
}

TEST(UiEnumToBools, FirstBoolThatIsOnGivesTheValue) {
    static Module_Info& type = TypeFrom("List To Bools", kListToBoolsPins);
    BoolFixture f;
    auto* module = new ui_enum_to_bools(&type);
    f.root.AddWire(module);
    for (const char16_t* pin : {u"B1", u"B2", u"B3"})
        f.WireToSpare(module, pin);
    ASSERT_EQ(module->GetPlugCount(), 5);
    f.source->Init(false);
    module->Init(false);
    control_std<short, MetaData_enum> value;
    ASSERT_TRUE(value.AttachTo(&module->value));

    f.SourceBool(u"B3")->Set(true, nullptr);
    EXPECT_EQ(value.GetValue(), 2);
    f.SourceBool(u"B2")->Set(true, nullptr);
    EXPECT_EQ(value.GetValue(), 1);           // the first that is on
    f.SourceBool(u"B2")->Set(false, nullptr); // a bool going off changes nothing
    EXPECT_EQ(value.GetValue(), 1);

    // Choosing a value switches the active bool off and that one on.
    f.SourceBool(u"B2")->Set(true, nullptr);
    value.SetValue(0);
    EXPECT_TRUE(f.SourceBool(u"B1")->Get());
    EXPECT_FALSE(f.SourceBool(u"B2")->Get());
    EXPECT_EQ(module->activeControl, module->GetPlug(1)->GetGuiControl());
    // Negative, and pointing at the spare: no bool changes.
    value.SetValue(-1);
    value.SetValue(3);
    EXPECT_TRUE(f.SourceBool(u"B1")->Get());
    EXPECT_EQ(module->activeControl, module->GetPlug(1)->GetGuiControl());

    // Deleting the active plug forgets it and resets the value, which
    // switches the first bool on.
    value.SetValue(1);
    EXPECT_EQ(module->activeControl, module->GetPlug(2)->GetGuiControl());
    f.SourceBool(u"B1")->Set(false, nullptr);
    module->DeletePlug(module->GetPlug(2));
    EXPECT_EQ(value.GetValue(), 0);
    EXPECT_EQ(module->activeControl, module->GetPlug(1)->GetGuiControl());
    EXPECT_TRUE(f.SourceBool(u"B1")->Get());
}

TEST(UiBoolsToEnum, ListValueShownAsOneBoolPerItem) {
    static Module_Info& type = TypeFrom("Bools to List", kBoolsToListPins);
    BoolFixture f;
    auto* module = new ui_bools_to_enum(&type);
    f.root.AddWire(module);
    f.root.CreateWire(f.source->FindPlugByName(u"List"), module->GetPlug(0));
    f.root.CreateWire(module->GetPlug(1), f.source->FindPlugByName(u"S1"));
    ASSERT_EQ(module->GetPlugCount(), 2); // the bool plug does not duplicate itself
    f.source->Init(false);
    module->Init(false);
    // While the module's plugs are set up in order, the list reaches its
    // bool plug before that has its variable: the plug is renamed, no more.
    ASSERT_EQ(module->GetPlugCount(), 2);
    EXPECT_EQ(module->GetPlug(1)->GetName(), CString(u"Off"));
    auto* list =
        dynamic_cast<variable_base<short, MetaData_enum>*>(f.source->FindPlugByName(u"List")->GetGuiVariable());
    ASSERT_NE(list, nullptr);
    // The next list changes name the bool plugs and add the missing ones.
    list->GetMetaData().SetEnumList(u"Off,Low");
    ASSERT_EQ(module->GetPlugCount(), 3);
    list->GetMetaData().SetEnumList(u"Off,Low,High");
    ASSERT_EQ(module->GetPlugCount(), 4);
    EXPECT_EQ(module->GetPlug(1)->GetName(), CString(u"Off"));
    EXPECT_EQ(module->GetPlug(2)->GetName(), CString(u"Low"));
    EXPECT_EQ(module->GetPlug(3)->GetName(), CString(u"High"));
    EXPECT_NE(dynamic_cast<CPlugSdk2Dynamic*>(module->GetPlug(3)), nullptr);
    ASSERT_TRUE(f.SourceInput(u"S1")->IsBound());
    ASSERT_TRUE(f.SourceInput(u"S2")->AttachTo(module->GetPlug(2)->GetGuiVariable()));
    ASSERT_TRUE(f.SourceInput(u"S3")->AttachTo(module->GetPlug(3)->GetGuiVariable()));

    list->Set(1, nullptr);
    EXPECT_FALSE(f.SourceInput(u"S1")->GetValue());
    EXPECT_TRUE(f.SourceInput(u"S2")->GetValue());
    EXPECT_FALSE(f.SourceInput(u"S3")->GetValue());
    // Switching High on chooses its value and switches Low off.
    f.SourceInput(u"S3")->SetValue(true);
    EXPECT_EQ(list->Get(), 2);
    EXPECT_FALSE(f.SourceInput(u"S2")->GetValue());
    // Switching it off leaves the value.
    f.SourceInput(u"S3")->SetValue(false);
    EXPECT_EQ(list->Get(), 2);

    // Four items, then two: the first surplus plug stays, unwired ones after
    // it go.
    list->GetMetaData().SetEnumList(u"a,b,c,d");
    ASSERT_EQ(module->GetPlugCount(), 5);
    list->GetMetaData().SetEnumList(u"a,b");
    EXPECT_EQ(module->GetPlugCount(), 4);
    EXPECT_EQ(module->GetPlug(1)->GetName(), CString(u"a"));
    EXPECT_EQ(module->GetPlug(2)->GetName(), CString(u"b"));
    EXPECT_EQ(module->GetPlug(3)->GetName(), CString(u"c"));
}

TEST(UiParamEnumInB, ValueAndListOutMirrorEachOther) {
    ui_param_enum_in_B module;
    variable<short, MetaData_enum> list;
    list.SetEnumList(u"p,q,r");
    ASSERT_TRUE(module.listOut.AttachTo(&list));
    list.Set(2, nullptr);
    EXPECT_EQ(module.value.Get(), 2);
    module.value.Set(1, nullptr);
    EXPECT_EQ(list.Get(), 1);
    // A loaded module pushes its stored value out.
    module.value.SetSilently(0);
    module.Init(true);
    EXPECT_EQ(list.Get(), 0);
}

TEST(UiParamEnumInB, ConnectingListOutTakesTheInputsListAndValue) {
    static Module_Info& type = TypeFrom("PatchMemListIn_B", kPatchMemListInBPins);
    static const StaticPinRecord listPins[] = {{u"List", 1, 0, u"2", u"Off,Low,High", IO_GUI_PIN, u""}};
    static Module_Info& listType = TypeFrom("List Source Test", StaticPinTable{listPins, 1});
    CContainer root;
    auto* source = new CUG(&listType);
    auto* module = new ui_param_enum_in_B(&type);
    root.AddWire(source);
    root.AddWire(module);
    source->Init(false);
    module->Init(false);
    root.CreateWire(source->FindPlugByName(u"List"), module->FindPlugByName(u"List Out"));
    EXPECT_EQ(module->value.GetEnumList(), std::u16string(u"Off,Low,High"));
    EXPECT_EQ(module->value.Get(), 2);
}

// A wire drawn between initialised modules binds its GUI ends at once, in
// either order of the plugs given.
TEST(GuiWires, AWireDrawnAfterInitBindsAtOnce) {
    for (const bool outputFirst : {true, false}) {
        SCOPED_TRACE(outputFirst ? "output first" : "input first");
        BoolFixture f;
        auto* sink = new CUG(&SourceType());
        f.root.AddWire(sink);
        f.source->Init(false);
        sink->Init(false);
        IPlug* out = f.source->FindPlugByName(u"B2");
        IPlug* in = sink->FindPlugByName(u"S1");
        CLine2* wire = outputFirst ? f.root.CreateWire(out, in) : f.root.CreateWire(in, out);
        auto* control = dynamic_cast<control_std<bool>*>(in->GetGuiControl());
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->IsBound());
        f.SourceBool(u"B2")->Set(true, nullptr);
        EXPECT_TRUE(control->GetValue());
        // A second wire into the bound input leaves it on its first source.
        f.root.CreateWire(f.source->FindPlugByName(u"B3"), in);
        f.SourceBool(u"B3")->Set(false, nullptr);
        EXPECT_TRUE(control->GetValue());
        (void)wire;
    }
}

// The list reaches a new "Bools to List" through a wire drawn after Init:
// the bool plugs follow the list at once.
TEST(UiBoolsToEnum, ANewModuleWiredToAListGetsABoolPerItem) {
    static Module_Info& type = TypeFrom("Bools to List", kBoolsToListPins);
    BoolFixture f;
    auto* module = new ui_bools_to_enum(&type);
    f.root.AddWire(module);
    f.source->Init(false);
    module->Init(false);
    f.root.CreateWire(f.source->FindPlugByName(u"List"), module->GetPlug(0));
    ASSERT_EQ(module->GetPlugCount(), 4);
    EXPECT_EQ(module->GetPlug(1)->GetName(), CString(u"Off"));
    EXPECT_EQ(module->GetPlug(2)->GetName(), CString(u"Low"));
    EXPECT_EQ(module->GetPlug(3)->GetName(), CString(u"High"));
    // Value 0: the first bool is on.
    auto* first = dynamic_cast<variable_base<bool, MetaData_none>*>(module->GetPlug(1)->GetGuiVariable());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Get());
}
