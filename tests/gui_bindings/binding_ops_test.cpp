// The typed bindings installed into the document model's hooks, and the
// patch-memory adapters that tie a plug's variable to a patch parameter.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/module_info.h"
#include "core/plug_decorators.h"
#include "engine/inter_thread_que.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/gui_patch_automator.h"
#include "gui_bindings/patchmem_mapper.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "tests/gui_bindings/binding_log.h"
#include "tests/parameters/patch_test_support.h"

using StrList = std::vector<std::string>;

TEST(GuiBindingOps, VariablesAndControlsOfTheFiveKinds) {
    // The bindings are installed before any hook is used; the assertion below stops the test if
    // the table has no makeVariable.
    InstallGuiBindings();
    const GuiBindingOps& ops = GetGuiBindingOps();
    ASSERT_NE(ops.makeVariable, nullptr);

    // The arguments are owner, datatype, metadata and default text. For datatype 0 the metadata is
    // the enum list and the default text is an item's value, not its position: "5" selects b,
    // although the list has only two items.
    std::unique_ptr<generic_feature> e(ops.makeVariable(nullptr, 0, u"a=1,b=5", u"5"));
    auto* enumVariable = dynamic_cast<variable_addin<short, MetaData_enum>*>(e.get());
    ASSERT_NE(enumVariable, nullptr);
    EXPECT_EQ(enumVariable->Get(), 5);
    EXPECT_EQ(CString(enumVariable->GetEnumList()), CString(u"a=1,b=5"));

    // For datatype 1 the metadata is the file extension and the default text becomes the value
    // unchanged.
    std::unique_ptr<generic_feature> t(ops.makeVariable(nullptr, 1, u"wav", u"x.wav"));
    auto* text = dynamic_cast<variable_addin<CString, MetaData_filename>*>(t.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetExtension(), CString(u"wav"));
    EXPECT_EQ(text->Get(), CString(u"x.wav"));

    // A number other than 1 also reads as true, here "2".
    std::unique_ptr<generic_feature> b(ops.makeVariable(nullptr, 4, u"", u"2"));
    EXPECT_TRUE((dynamic_cast<variable_addin<bool>*>(b.get())->Get()));
    std::unique_ptr<generic_feature> f(ops.makeVariable(nullptr, 6, u"", u"0.25"));
    EXPECT_EQ((dynamic_cast<variable_addin<float, MetaData_ranged<float>>*>(f.get())->Get()), 0.25f);
    // Number parsing stops at the first character that does not fit, so "-3x" gives -3 and is not
    // refused.
    std::unique_ptr<generic_feature> i(ops.makeVariable(nullptr, 8, u"", u"-3x"));
    EXPECT_EQ((dynamic_cast<variable_addin<int>*>(i.get())->Get()), -3);
    // These datatypes get no variable. Datatype 5 is among them, yet setFromText accepts it for a
    // float variable, as the next test shows.
    for (int32_t none : {2, 3, 5, 7, 9, 10})
        EXPECT_EQ(ops.makeVariable(nullptr, none, u"", u"1"), nullptr);

    std::unique_ptr<generic_control> c(ops.makeControl(nullptr, 6));
    EXPECT_NE((dynamic_cast<control_addin<float, MetaData_ranged<float>>*>(c.get())), nullptr);
    // A new control counts as unbound although it already has its null variable to work on.
    EXPECT_FALSE(c->IsBound());
    EXPECT_TRUE(c->AttachTo(f.get()));
    f.reset(); // the control returns to its null variable
    EXPECT_FALSE(c->IsBound());
    EXPECT_EQ(ops.makeControl(nullptr, 10), nullptr);
}

TEST(GuiBindingOps, ValueTextsAndSettingFromText) {
    InstallGuiBindings();
    const GuiBindingOps& ops = GetGuiBindingOps();
    struct Row {
        int32_t datatype;
        const char16_t* text;
        const char16_t* shown;
    };
    // The shown text can differ from the text set: "7" becomes true in a bool and reads back as
    // "1". The float 2 is shown without decimals.
    const Row rows[] = {{0, u"3", u"3"},     {1, u"a b", u"a b"}, {4, u"7", u"1"},
                        {6, u"1.5", u"1.5"}, {6, u"2", u"2"},     {8, u"-12", u"-12"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.datatype);
        std::unique_ptr<generic_feature> v(ops.makeVariable(nullptr, row.datatype, u"", u""));
        BindingLog log;
        generic_control* control = ops.makeControl(nullptr, row.datatype);
        // The control is destroyed before the variable it is attached to, as it is declared later.
        std::unique_ptr<generic_control> owned(control);
        control->AttachTo(v.get());
        ops.setFromText(v.get(), row.datatype, row.text);
        CString shown;
        ASSERT_TRUE(ops.valueText(v.get(), row.datatype, shown));
        EXPECT_EQ(shown, CString(row.shown));
        // Another kind is not answered.
        EXPECT_FALSE(ops.valueText(v.get(), row.datatype == 8 ? 4 : 8, shown));
    }
    // An audio plug's text goes into a float variable.
    std::unique_ptr<generic_feature> f(ops.makeVariable(nullptr, 6, u"", u""));
    // The variable was made as datatype 6 but is set as datatype 5, so the hook has to map both to
    // the same float type.
    ops.setFromText(f.get(), 5, u"0.5");
    EXPECT_EQ((dynamic_cast<variable<float, MetaData_ranged<float>>*>(f.get())->Get()), 0.5f);

    std::unique_ptr<generic_feature> e(ops.makeVariable(nullptr, 0, u"x,y", u"0"));
    CString list;
    EXPECT_TRUE(ops.enumList(e.get(), list));
    EXPECT_EQ(list, CString(u"x,y"));
    // The new list replaces the old one entirely; no item of "x,y" remains.
    EXPECT_TRUE(ops.setEnumList(e.get(), u"p,q,r"));
    EXPECT_TRUE(ops.enumList(e.get(), list));
    EXPECT_EQ(list, CString(u"p,q,r"));
    // f holds a float variable, which has no enum list, so the hook answers false.
    EXPECT_FALSE(ops.enumList(f.get(), list));
}

// ---- patch-memory adapters ---------------------------------------------------------

namespace {

// The smallest host a patch manager can run with here: it supplies a queue and counts automation
// reports, and the other calls do nothing.
class QuietHost final : public PatchManagerHost {
public:
    interThreadQue* GetDspQueue() override { return &queue; }
    void AutomateParameter(PatchParameter_base*, int32_t, float) override { ++reports; }
    void SetPluginProgram(int32_t) override {}
    void UpdateHostDisplay() override {}
    bool ContainerIgnoresProgramChange(CUG*) override { return false; }
    void RunProgramMenuCommand(int32_t) override {}
    void OpenAssignControllerDialog(IGuiHost*, IGuiHostParameter*) override {}
    interThreadQue queue{65536};
    int reports = 0;
};

// The host is declared before the manager and so is destroyed after it; the manager never holds a
// pointer to a dead host.
struct MapperFixture {
    MapperFixture() {
        // The parameter classes have to be registered before Create() asks the manager to make a
        // parameter by datatype.
        EnsureParameterClasses();
        InstallGuiBindings();
        manager.SetHost(&host);
    }
    // Each call takes the next id, starting at 0, so parameters made in one test stay distinct
    // even though none has a module. The tests use the returned pointer but never delete it.
    PatchParameter_base* Create(int32_t datatype, const char16_t* defaultText, const char16_t* metadata = u"") {
        ModuleParameterInfo info;
        info.id = nextId++;
        info.datatype = datatype;
        info.defaultText = defaultText;
        info.metadata = metadata;
        info.name = u"P";
        return manager.CreateParameterFromInfo(nullptr, info);
    }
    QuietHost host;
    CPatchManager manager;
    int32_t nextId = 0;
};

} // namespace

TEST(PatchMemoryMapper, FloatValueAndRangeFollowTheParameterBothWays) {
    MapperFixture f;
    auto* parameter = dynamic_cast<PatchParameterFloat*>(f.Create(6, u"2.5"));
    ASSERT_NE(parameter, nullptr);
    // The range is set before the connection is made, so the checks below prove that connecting
    // copies the range as well as the value.
    parameter->MetaData().SetRange(-5.0f, 5.0f);
    BindingLog log;
    LoggingOwner owner(log);
    variable_addin<float, MetaData_ranged<float>> plugVariable(&owner);
    LoggingControl<float, MetaData_ranged<float>> widget(log, "widget");
    widget.AttachTo(&plugVariable);
    {
        // The inner scope ends the bridge while the variable and the widget still live, which lets
        // the last check look at what the mapper leaves behind.
        GuiPatchAutomator bridge(&f.manager);
        ASSERT_TRUE(ConnectPatchMemoryMapper(bridge, &plugVariable, 6, kFieldValue, parameter->GetHandle()));
        // Connecting runs from parameter to variable: the variable takes 2.5 from the parameter's
        // default text and does not push its own initial value.
        EXPECT_EQ(plugVariable.Get(), 2.5f);
        EXPECT_EQ(plugVariable.GetMinimum(), -5.0f);
        EXPECT_EQ(plugVariable.GetMaximum(), 5.0f);

        // The plug-in's variable changes: the parameter stores it once.
        f.host.reports = 0;
        plugVariable.Set(1.0f, nullptr);
        EXPECT_EQ(parameter->GetValue(), 1.0f);
        // At least one report must arrive; the exact number is left open.
        EXPECT_GE(f.host.reports, 1);

        // The parameter changes: the variable follows, nothing is written back.
        log.clear();
        const float three = 3.0f;
        // The first argument is the program, with -1 for the one in use, and the last is the size
        // of the float in bytes.
        parameter->SetValueRaw(-1, &three, 4);
        EXPECT_EQ(plugVariable.Get(), 3.0f);
        // The owner hears of the change before the widget, and each hears once. A second pair of
        // entries would mean that the value had gone round the loop again.
        EXPECT_EQ(log, (StrList{"owner.variable", "widget.value"}));
        EXPECT_EQ(parameter->GetValue(), 3.0f);
        // The two controls are the widget and the mapper, which attaches to the variable like any
        // other control.
        EXPECT_EQ(plugVariable.Controls().size(), 2u);
    }
    // The bridge went: the mapper deleted itself and left the variable.
    EXPECT_EQ(plugVariable.Controls().size(), 1u);
}

TEST(PatchMemoryMapper, EnumValueTravelsThroughAnIntPinAndTheListIsShared) {
    MapperFixture f;
    // Items without explicit values count from 0, so the default "2" stands for c in "a,b,c".
    auto* parameter = dynamic_cast<PatchParameterEnum*>(f.Create(0, u"2", u"a,b,c"));
    ASSERT_NE(parameter, nullptr);
    variable<short, MetaData_enum> plugVariable;
    GuiPatchAutomator bridge(&f.manager);
    ASSERT_TRUE(ConnectPatchMemoryMapper(bridge, &plugVariable, 0, kFieldValue, parameter->GetHandle()));
    EXPECT_EQ(plugVariable.Get(), 2);
    // The variable holds a short while the pin carries an int, so the mapper converts the value in
    // both directions.
    plugVariable.Set(1, nullptr);
    EXPECT_EQ(parameter->GetValue(), 1);
    // The plug-in's list reaches the parameter's field 7.
    plugVariable.SetEnumList(u"x,y,z,w");
    EXPECT_EQ(parameter->MetaData().GetListText(), CString(u"x,y,z,w"));
}

TEST(PatchMemoryMapper, TextBoolAndIntAdapters) {
    MapperFixture f;
    PatchParameter_base* text = f.Create(1, u"a.wav", u"wav");
    PatchParameter_base* flag = f.Create(4, u"1");
    PatchParameter_base* number = f.Create(8, u"12");
    variable<CString, MetaData_filename> textVariable;
    variable<bool> flagVariable;
    variable<int> numberVariable;
    // The bridge is declared after the variables and the fixture. It is destroyed first, so its
    // mappers can still detach from live variables and the manager is still there.
    GuiPatchAutomator bridge(&f.manager);
    EXPECT_TRUE(ConnectPatchMemoryMapper(bridge, &textVariable, 1, kFieldValue, text->GetHandle()));
    EXPECT_TRUE(ConnectPatchMemoryMapper(bridge, &flagVariable, 4, kFieldValue, flag->GetHandle()));
    EXPECT_TRUE(ConnectPatchMemoryMapper(bridge, &numberVariable, 8, kFieldValue, number->GetHandle()));
    EXPECT_EQ(textVariable.Get(), CString(u"a.wav"));
    EXPECT_TRUE(flagVariable.Get());
    EXPECT_EQ(numberVariable.Get(), 12);
    // The write direction is checked for the int adapter; for the text and bool adapters only the
    // initial value is.
    numberVariable.Set(13, nullptr);
    EXPECT_EQ((dynamic_cast<PatchParameterInt*>(number)->GetValue()), 13);
}

TEST(PatchMemoryMapper, RefusalsMakeNoAdapter) {
    MapperFixture f;
    PatchParameter_base* number = f.Create(8, u"1");
    GuiPatchAutomator bridge(&f.manager);
    variable<int> numberVariable;
    // This type lacks the ranged metadata that datatype 6 variables carry in the other tests, and
    // the parameter it is offered has datatype 8.
    variable<float> plainFloat;
    EXPECT_FALSE(ConnectPatchMemoryMapper(bridge, &numberVariable, 8, kFieldValue, 12345)); // no parameter
    // A refused call must also leave nothing attached to the variable, not merely return false.
    EXPECT_FALSE(numberVariable.HasControls());
    EXPECT_FALSE(ConnectPatchMemoryMapper(bridge, &plainFloat, 6, kFieldValue, number->GetHandle()));
    EXPECT_FALSE(plainFloat.HasControls());
    // Datatype 10 has no variable type, so even a valid variable and handle are refused.
    EXPECT_FALSE(ConnectPatchMemoryMapper(bridge, &numberVariable, 10, kFieldValue, number->GetHandle()));
    EXPECT_FALSE(ConnectPatchMemoryMapper(bridge, nullptr, 8, kFieldValue, number->GetHandle()));
}

#include "catalogue/module_records.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "core/iplug.h"

TEST(PatchMemoryPlug, AParameterBoundGuiPlugFollowsItsParameterThroughTheManagersBridge) {
    MapperFixture f;
    // The record below holds just a pointer to this table; static storage keeps it valid for as
    // long as the type may read it. IO_PARAMETER_BOUND marks the pin as one that follows a patch
    // parameter.
    static const StaticPinRecord pins[] = {{u"Cutoff", 1, 6, u"2.5", u"", IO_GUI_PIN | IO_PARAMETER_BOUND, u""}};
    const StaticModuleRecord record{0, "Patch Memory Bridge Test", -1, 0, nullptr, nullptr, 0x100, pins, 1};
    Module_Info type;
    type.DescribeFromTable(record);
    CContainer root;
    // The container gets its manager before the module is added and initialised, so the manager
    // can already be reached when the module sets up its parameter.
    root.SetPatchManager(&f.manager);
    auto* module = new CUG(&type);
    root.AddWire(module);
    module->Init(false);

    IPlug* plug = module->GetPlug(0);
    ASSERT_NE(plug, nullptr);
    auto* plugVariable = dynamic_cast<variable<float, MetaData_ranged<float>>*>(plug->GetGuiVariable());
    ASSERT_NE(plugVariable, nullptr);
    // The test makes no automator itself; the bridge is the manager's own.
    ASSERT_NE(f.manager.GetBridge(), nullptr);
    auto* parameter = dynamic_cast<PatchParameterFloat*>(f.manager.FindParameter(module, 0));
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(plugVariable->Get(), 2.5f);

    plugVariable->Set(4.0f, nullptr);
    EXPECT_EQ(parameter->GetValue(), 4.0f);
    const float one = 1.0f;
    parameter->SetValueRaw(-1, &one, 4);
    EXPECT_EQ(plugVariable->Get(), 1.0f);
    // The fixture owns the manager, so the container lets go of it before either of them is
    // destroyed.
    root.SetPatchManager(nullptr);
}
