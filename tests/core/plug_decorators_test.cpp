// The description chain of a plug: overrides by priority, the value override
// that removes itself, the name override that stays, the index override, and
// the GUI binding of DSP-listed GUI pins.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/patch_manager_link.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/generic_feature.h"
#include "core/plug_decorators.h"
#include "doc_test_support.h"

namespace {

// Gives each test one module with an input "Level" (default 0.5) and an output "Out" in a loaded
// document. Members are destroyed in reverse order, so root goes before the type and the document
// it uses; keep them declared in this order.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        ModuleTypeFixture fixture;
        fixture.typeId = u"Chain Test";
        // After the name come the direction (0 in, 1 out), the data type, the flags and the
        // default text. "Out" gets no default, so its value text is empty.
        fixture.AddDspPin(u"Level", 0, 6, 0, u"0.5");
        fixture.AddDspPin(u"Out", 1, 6);
        type = ReadModuleType(fixture);
        root.SetDocument(&document);
        // A rename in a document that is not loaded is neither announced nor counted as a change,
        // so the tests need it loaded.
        document.SetLoaded(true);
        // Handed to root by the next line; the fixture keeps a plain pointer and never deletes it.
        module = new CUG(type.get());
        root.AddWire(module);
    }

    // Index 0 is "Level" and 1 is "Out", in the order the pins were added. The cast gives null for
    // another kind of plug, and the tests use the result unchecked.
    CPlug4* Plug(int index) { return dynamic_cast<CPlug4*>(module->GetPlug(index)); }

    // The priorities of the chain from the top down.
    static std::vector<int32_t> Priorities(CPlug4* plug) {
        // The smallest number is on top and is asked first. Following GetInner() ends at the
        // type's description, priority 100, which has nothing below it.
        std::vector<int32_t> result;
        for (IPlugDescriptionDecorator* link = plug->GetChainTop(); link; link = link->GetInner())
            result.push_back(link->GetPriority());
        return result;
    }

    CountingDocument document;
    std::unique_ptr<Module_Info> type;
    CContainer root;
    CUG* module = nullptr;
};

TEST_F(ChainTest, ValueOverrideComesAndGoesWithTheTypeDefault) {
    CPlug4* level = Plug(0);
    EXPECT_EQ(level->GetValueText(), u"0.5");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{100}));

    // The first text that differs from the default puts a link of priority 40 above the
    // description. The next one, 0.9, changes that same link, so the chain does not grow.
    level->SetValueText(u"0.7");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{40, 100}));
    EXPECT_EQ(level->GetValueText(), u"0.7");

    level->SetValueText(u"0.9");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{40, 100}));
    EXPECT_EQ(level->GetValueText(), u"0.9");

    // Another module of the same type still shows the type's default.
    CUG other(type.get());
    // Both modules share one type, so the override has to live on the plug; written into the type
    // it would show up here as 0.9.
    EXPECT_EQ(other.GetPlug(0)->GetValueText(), u"0.5");

    // Setting the default text again takes the link out rather than leaving an override that says
    // the same as the type.
    level->SetValueText(u"0.5");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{100}));
    EXPECT_EQ(level->GetValueText(), u"0.5");
}

TEST_F(ChainTest, UpdateWithTheStoredTextChangesNothing) {
    CPlug4* level = Plug(0);
    level->UpdateValueText(u"0.25");
    EXPECT_EQ(level->GetValueText(), u"0.25");
    // Read after the first update, which really changed the text, so that only the second call is
    // measured.
    const int modified = document.modified;
    level->UpdateValueText(u"0.25");
    EXPECT_EQ(document.modified, modified);
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{40, 100}));
}

TEST_F(ChainTest, OutputsOfOrdinaryPinsIgnoreValues) {
    CPlug4* out = Plug(1);
    // The text is dropped without a trace: no link of priority 40 appears. An output that is a
    // DSP-listed GUI pin behaves differently and passes the text to its variable, as a later test
    // shows.
    out->SetValueText(u"3");
    EXPECT_EQ(Priorities(out), (std::vector<int32_t>{100}));
    EXPECT_EQ(out->GetValueText(), u"");
}

TEST_F(ChainTest, NameOverrideStaysWhenSetBack) {
    CPlug4* level = Plug(0);
    // The name link has priority 20 and is reused by later renames. Unlike the value link it stays
    // when the type's own name comes back, so {20, 100} does not mean that the name differs.
    level->SetName(u"Volume");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 100}));
    EXPECT_EQ(level->GetName(), u"Volume");
    level->SetName(u"Gain");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 100}));
    level->SetName(u"Level");
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 100}));
    EXPECT_EQ(level->GetName(), u"Level");
    // Renaming the same text again adds nothing.
    Plug(1)->SetName(u"Out");
    EXPECT_EQ(Priorities(Plug(1)), (std::vector<int32_t>{100}));
}

TEST_F(ChainTest, LinksGoInByPriorityAndEachAnswersItsOwnQuestion) {
    CPlug4* level = Plug(0);
    // The links are added in the order 40, 20, 50, 30, so each has to find its place: on top,
    // between two others or directly above the description. The chain ends as 20, 30, 40, 50, 100
    // whatever the order of the calls.
    level->SetValueText(u"0.1");                       // default 40
    // The plug takes over the link and deletes it with itself, so it has to come from new.
    level->AddDecorator(new Plug_decorator_namable()); // 20: on top
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 40, 100}));
    level->SetPinId(7); // autoduplicate 50: above the type
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 40, 50, 100}));
    level->AddDecorator(new Plug_decorator_sdk2()); // 30: below the name
    EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 30, 40, 50, 100}));

    level->SetName(u"Named");
    // Each question passes down the chain until a link has an answer: the name comes from 20, the
    // value from 40, the pin id from 50, and the data type falls through to 100.
    EXPECT_EQ(level->GetName(), u"Named");
    EXPECT_EQ(level->GetValueText(), u"0.1");
    EXPECT_EQ(level->GetPinId(), 7);
    EXPECT_EQ(level->GetDataType(), 6); // still the type's answer
}

TEST_F(ChainTest, SamePriorityAsTheTopGoesDirectlyBelowIt) {
    CPlug4* level = Plug(0);
    auto* first = new Plug_decorator_namable();
    auto* second = new Plug_decorator_namable();
    // With equal priorities the newcomer does not take over the top, so the link added first is
    // still asked first.
    level->AddDecorator(first);
    level->AddDecorator(second);
    EXPECT_EQ(level->GetChainTop(), first);
    EXPECT_EQ(first->GetInner(), second);
}

TEST_F(ChainTest, RemovingLeavesTheTypeDescription) {
    CPlug4* level = Plug(0);
    IPlugDescriptionDecorator* description = level->GetDescription();
    // The description is the bottom of the chain and is shared through the type, so asking to
    // remove it has to be ignored.
    level->RemoveDecorator(description);
    EXPECT_EQ(level->GetChainTop(), description);
    // Lives on the stack and was never added, so the plug must not take it for one of its own
    // links and delete it.
    Plug_decorator_namable stranger;
    level->RemoveDecorator(&stranger); // not in the chain: nothing happens
    EXPECT_EQ(level->GetChainTop(), description);
}

TEST_F(ChainTest, DestroyingAPlugDeletesItsDecoratorsNotTheDescription) {
    CPlug4* level = Plug(0);
    // Fetched before the overrides go on, so this pointer can still be checked once the plug is
    // gone.
    IPlugDescriptionDecorator* description = level->GetDescription();
    level->SetValueText(u"0.3");
    // With the value and the pin id this makes three links, 40, 20 and 50, all of which have to go
    // with the plug while the description below them stays.
    level->SetName(u"Three");
    level->SetPinId(9);
    // level is dangling from here on; the checks below go through the description and a new
    // module.
    module->DeletePlug(level);
    // The description belongs to the type and still answers (the sanitizer
    // reports a leak or a use after free otherwise).
    EXPECT_EQ(description->GetPriority(), 100);
    CUG other(type.get());
    EXPECT_EQ(other.GetPlug(0)->GetName(), u"Level");
}

// ---- GUI binding of DSP-listed GUI pins -----------------------------------------

class TestVariable : public generic_variable {
public:
    explicit TestVariable(int32_t datatype) : datatype(datatype) {}
    void OnChanged() override {}
    int32_t datatype;
};

// Remembers its feature so that a test can read which variable the control was bound to, and
// clears it in OnDetached so that letting go shows as null.
class TestControl : public generic_control {
public:
    void OnDetached() override { feature = nullptr; }
    bool AttachTo(generic_feature* f) override {
        feature = f;
        return generic_control::AttachTo(f);
    }
    generic_feature* GetFeature() override { return feature; }
    bool IsBound() override { return feature != nullptr; }
    generic_feature* feature = nullptr;
};

// Swaps the hooks that create GUI variables and controls for ones that build the test doubles
// above. The table of hooks is shared by the whole program, so it has to be put back, or tests
// that run later would get the doubles too.
class Sdk2Test : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        // A copy by value, taken before the reference below starts overwriting the table.
        saved = GetGuiBindingOps();
        GuiBindingOps& ops = GetGuiBindingOps();
        // The data type of the pin is handed on, so a variable knows which kind it was made for.
        ops.makeVariable = [](IPlug*, int32_t datatype, const CString&, const CString&) -> generic_feature* {
            return new TestVariable(datatype);
        };
        ops.makeControl = [](IPlug*, int32_t) -> generic_control* { return new TestControl(); };
    }
    // GoogleTest also runs this after an ASSERT has ended the test body early, so the hooks are
    // restored then as well.
    void TearDown() override { GetGuiBindingOps() = saved; }

    GuiBindingOps saved;
};

TEST_F(Sdk2Test, OnlyTheFiveValueKindsGetABinding) {
    struct Case {
        int32_t datatype;
        bool bound;
    };
    const Case cases[] = {{0, true},  {1, true},  {4, true},  {6, true},  {8, true},
                          {2, false}, {3, false}, {5, false}, {10, false}};
    ModuleTypeFixture fixture;
    fixture.typeId = u"Sdk2 Kinds";
    // Each data type is tried as an output and as an input, so the nine kinds make 18 pins on one
    // module.
    for (const Case& c : cases) {
        fixture.AddDspPin(u"out", 1, c.datatype, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
        fixture.AddDspPin(u"in", 0, c.datatype, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    }
    auto type = ReadModuleType(fixture);
    CUG module(type.get());
    module.Init(false);
    // Guards the loop below, which would pass without checking anything if the module had no
    // plugs.
    ASSERT_EQ(module.GetPlugCount(), 2 * static_cast<int>(std::size(cases)));
    for (IPlug* plug : module.Plugs()) {
        const int32_t datatype = plug->GetDataType();
        // Worked out from the plug's own data type, so the check does not depend on the order in
        // which the module keeps its plugs.
        const bool expected = datatype == 0 || datatype == 1 || datatype == 4 || datatype == 6 || datatype == 8;
        auto* top = dynamic_cast<Plug_decorator_sdk2*>(dynamic_cast<CPlug4*>(plug)->GetChainTop());
        ASSERT_NE(top, nullptr);
        // The decorator is on top and owns the binding for every kind, including those for which
        // no variable or control is made; the null checks below tell these apart.
        EXPECT_TRUE(top->OwnsBinding());
        // An output publishes a variable and an input reads through a control; a plug has at most
        // one of the two.
        if (plug->GetDirection() == 1) {
            EXPECT_EQ(plug->GetGuiVariable() != nullptr, expected) << "datatype " << datatype;
            EXPECT_EQ(plug->GetGuiControl(), nullptr);
        } else {
            EXPECT_EQ(plug->GetGuiControl() != nullptr, expected) << "datatype " << datatype;
            EXPECT_EQ(plug->GetGuiVariable(), nullptr);
        }
    }
}

TEST_F(Sdk2Test, AWireBindsTheInputControlToTheOutputVariable) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Sdk2 Pair";
    fixture.AddDspPin(u"Value Out", 1, 6, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    fixture.AddDspPin(u"Value In", 0, 6, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    auto type = ReadModuleType(fixture);
    CContainer root;
    // Both modules are of the same type and have both pins; the test wires the output of one to
    // the input of the other.
    auto* source = new CUG(type.get());
    auto* sink = new CUG(type.get());
    root.AddWire(source);
    root.AddWire(sink);
    source->Init(false);
    sink->Init(false);
    IPlug* out = source->FindPlugByName(u"Value Out");
    IPlug* in = sink->FindPlugByName(u"Value In");
    root.CreateWire(out, in);
    // Asked of the input after the wire exists, since the variable to attach to is found at the
    // wire's other end.
    in->BindGuiConnections();
    auto* control = dynamic_cast<TestControl*>(in->GetGuiControl());
    ASSERT_NE(control, nullptr);
    // The same object, not merely an equal one: the control has to hang on the very variable the
    // output owns.
    EXPECT_EQ(control->GetFeature(), out->GetGuiVariable());
}

} // namespace

namespace {

TEST_F(Sdk2Test, UnpluggingAGuiInputLetsItsControlGo) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Sdk2 Unplug";
    fixture.AddDspPin(u"Value Out", 1, 6, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    fixture.AddDspPin(u"Value In", 0, 6, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    auto type = ReadModuleType(fixture);
    CContainer root;
    auto* source = new CUG(type.get());
    auto* sink = new CUG(type.get());
    root.AddWire(source);
    root.AddWire(sink);
    source->Init(false);
    sink->Init(false);
    IPlug* in = sink->FindPlugByName(u"Value In");
    CLine2* wire = root.CreateWire(source->FindPlugByName(u"Value Out"), in);
    in->BindGuiConnections();
    auto* control = dynamic_cast<TestControl*>(in->GetGuiControl());
    // Shows that the binding was really made; without it the null check at the end would also pass
    // for a control that was never attached.
    ASSERT_NE(control->GetFeature(), nullptr);
    // The wire must not be used after this. The control belongs to the input and outlives it, so
    // its feature can still be read.
    wire->Delete();
    EXPECT_EQ(control->GetFeature(), nullptr);
}

// Records the two calls the test is about, a parameter being created and a plug being connected to
// patch memory; the other overrides are empty because this test does not look at them.
class CountingManager : public PatchManagerLink {
public:
    void CreateParameter(CUG*, const ModuleParameterInfo* info) override { ids.push_back(info->id); }
    void ConnectPatchMemoryPlug(IPlug* plug) override { bound.push_back(plug); }
    void CreateHostControlParameter(const CString&, int32_t) override {}
    void SetParameterEnumList(CUG*, int32_t, const CString&) override {}
    void RemoveModuleParameters(CUG*, int32_t) override {}
    void SetProgram(int32_t) override {}
    std::vector<int32_t> ids;
    std::vector<IPlug*> bound;
};

TEST_F(Sdk2Test, AWiredParameterDuplicateGetsAParameterOfItsOwn) {
    ModuleTypeFixture fixture;
    fixture.typeId = u"Sdk2 Parameter Duplicate";
    // AddDspPin returns a reference to the new pin, which lets the parameter id be set in the same
    // statement.
    fixture.AddDspPin(u"Knob", 1, 6, IO_AUTO_DUPLICATE | IO_GUI_PIN | IO_PATCH_PARAMETER | IO_DSP_LISTED_GUI_PIN)
        .parameterId = 0;
    fixture.parameters = {{0, 6, 0}};
    ModuleTypeFixture target;
    target.typeId = u"Sdk2 Parameter Target";
    target.AddDspPin(u"In", 0, 6, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    auto type = ReadModuleType(fixture);
    auto targetType = ReadModuleType(target);
    // The manager and both types are declared before root, so they outlive the modules in it that
    // use them.
    CountingManager manager;
    CContainer root;
    root.SetPatchManager(&manager);
    auto* module = new CUG(type.get());
    auto* sink = new CUG(targetType.get());
    root.AddWire(module);
    root.AddWire(sink);
    module->Init(false);
    sink->Init(false);
    // Drops whatever adding and initialising the modules reported, so the lists hold only what
    // wiring causes.
    manager.ids.clear();
    manager.bound.clear();

    // A duplicate answers its own parameter id, none until it is first wired.
    IPlug* first = module->GetPlug(0);
    EXPECT_EQ(first->GetParameterId(), -1);
    root.CreateWire(first, sink->GetPlug(0));
    // Wiring the last free duplicate makes the module grow a new spare, so the count goes from 1
    // to 2 here and to 3 after the second wire.
    ASSERT_EQ(module->GetPlugCount(), 2);
    // One past the largest parameter id among the module's plugs.
    EXPECT_EQ(manager.ids, (std::vector<int32_t>{0}));
    ASSERT_EQ(manager.bound.size(), 1u);
    EXPECT_EQ(manager.bound.front(), first);
    EXPECT_EQ(first->GetParameterId(), 0);

    // The spare that appeared when the first plug was wired.
    IPlug* second = module->GetPlug(1);
    // A second target, so that each input receives a single wire.
    auto* other = new CUG(targetType.get());
    root.AddWire(other);
    root.CreateWire(second, other->GetPlug(0));
    // The largest id in use is 0 by now, so the second plug gets 1; the list would show another 0
    // if it shared the first one's parameter.
    EXPECT_EQ(manager.ids, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(second->GetParameterId(), 1);
    EXPECT_EQ(module->GetPlugCount(), 3);
}

} // namespace

namespace {

class NoteRecorder : public Notifiable {
public:
    // What data points to depends on the code: a text for a title, the module for changed plugs.
    // The text is copied so that it can be compared after the call; the module is kept as a bare
    // address.
    void OnNotify(Notifier*, int32_t code, void* data) override {
        codes.push_back(code);
        if (code == kNotifyTitle)
            title = *static_cast<CString*>(data);
        if (code == kNotifyPlugsChanged)
            module = data;
    }
    std::vector<int32_t> codes;
    CString title;
    void* module = nullptr;
};

TEST_F(ChainTest, ARenameIsAnnouncedOnlyOnceTheDocumentIsLoaded) {
    struct Case {
        bool loaded;
        const char16_t* name;
        bool announced;
    };
    // The rows run in this order on the same plug. The first one creates the name link while
    // nobody is told, and it stays, so the chain reads {20, 100} in all three rows, even in the
    // last, where the name is the type's own again.
    const Case cases[] = {
        {false, u"Quiet", false}, // while loading: stored, nobody told
        {true, u"Loud", true},
        {true, u"Level", true}, // back to the pin's own name: the override stays and is told
    };
    CPlug4* level = Plug(0);
    for (const Case& c : cases) {
        document.SetLoaded(c.loaded);
        // New recorders for each row, so the codes seen belong to one rename.
        NoteRecorder plugNotes;
        NoteRecorder parentNotes;
        level->AddObserver(&plugNotes);
        root.AddObserver(&parentNotes);
        // Taken just before the rename, so the expected step is exactly one for an announced name
        // and none otherwise.
        const int modified = document.modified;
        level->SetName(c.name);
        EXPECT_EQ(level->GetName(), c.name);
        EXPECT_EQ(Priorities(level), (std::vector<int32_t>{20, 100}));
        if (c.announced) {
            EXPECT_EQ(plugNotes.codes, (std::vector<int32_t>{kNotifyTitle})) << CString(c.name).ToUtf8();
            EXPECT_EQ(plugNotes.title, c.name);
            // Compares addresses only: the parent's notice has to carry the module whose plug was
            // renamed, not the plug.
            EXPECT_EQ(parentNotes.module, module) << "the parent hears of the module's plugs";
            EXPECT_EQ(document.modified, modified + 1);
        } else {
            EXPECT_TRUE(plugNotes.codes.empty());
            EXPECT_TRUE(parentNotes.codes.empty());
            EXPECT_EQ(document.modified, modified);
        }
        level->RemoveObserver(&plugNotes);
        root.RemoveObserver(&parentNotes);
    }
}

// A variable that answers a value and a list only for the kind it was made for.
class KindVariable : public generic_variable {
public:
    // The kind is compared with the data type by the hooks below; a mismatch stands for a variable
    // that cannot answer.
    explicit KindVariable(int32_t kind) : kind(kind) {}
    void OnChanged() override {}
    int32_t kind;
    CString lastSet;
};

TEST_F(Sdk2Test, AGuiOutputAnswersFromItsVariableAndFallsBackWhenItCannot) {
    // Replaces hooks a second time on top of those set by the fixture; its TearDown restores the
    // saved table, these included.
    GuiBindingOps& ops = GetGuiBindingOps();
    // A pin named "Odd" gets a variable of a kind that matches no data type.
    ops.makeVariable = [](IPlug* plug, int32_t datatype, const CString&, const CString&) -> generic_feature* {
        // 99 equals none of the data types used here, so "Odd" has a variable, but every question
        // to it is refused.
        return new KindVariable(plug->GetName() == CString(u"Odd") ? 99 : datatype);
    };
    ops.valueText = [](generic_feature* variable, int32_t datatype, CString& text) {
        auto* own = dynamic_cast<KindVariable*>(variable);
        // False means "no answer" and leaves text alone; the caller then falls back to the
        // description.
        if (!own || own->kind != datatype)
            return false;
        text = u"3";
        return true;
    };
    // Gets no data type to compare, so it tests for kind 0, the data type the three pins are
    // declared with.
    ops.enumList = [](generic_feature* variable, CString& list) {
        auto* own = dynamic_cast<KindVariable*>(variable);
        if (!own || own->kind != 0)
            return false;
        list = u"x,y,z";
        return true;
    };
    ops.setFromText = [](generic_feature* variable, int32_t, const CString& text) {
        // Unchecked, because the hook above makes nothing but variables of this class.
        static_cast<KindVariable*>(variable)->lastSet = text;
    };

    ModuleTypeFixture fixture;
    fixture.typeId = u"Sdk2 Answers";
    fixture.AddDspPin(u"Choice Out", 1, 0, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN, u"1", u"a,b");
    fixture.AddDspPin(u"Odd", 1, 0, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN, u"1", u"a,b");
    fixture.AddDspPin(u"Choice In", 0, 0, IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN, u"1", u"a,b");
    auto type = ReadModuleType(fixture);
    CUG module(type.get());
    module.Init(false);

    struct Case {
        const char16_t* pin;
        const char16_t* current;
        const char16_t* metadata;
    };
    // "Choice Out" has kind 0, which matches its data type, so the hooks supply "3" and "x,y,z".
    // "Odd" has 99 against data type 0, both hooks refuse, and the pin's declared "1" and "a,b"
    // come through. The input takes the same way down because it has no variable to ask.
    const Case cases[] = {
        {u"Choice Out", u"3", u"x,y,z"}, // the variable's value and list
        {u"Odd", u"1", u"a,b"},          // a variable of another kind: the description's answers
        {u"Choice In", u"1", u"a,b"},    // an input has a control, not a variable
    };
    for (const Case& c : cases) {
        IPlug* plug = module.FindPlugByName(c.pin);
        ASSERT_NE(plug, nullptr);
        EXPECT_EQ(plug->GetCurrentValueText(), c.current) << CString(c.pin).ToUtf8();
        // Metadata is asked from the top of the chain, so the binding link has its turn before the
        // description.
        auto* top = dynamic_cast<CPlug4*>(plug)->GetChainTop();
        EXPECT_EQ(top->GetMetadata(plug), c.metadata) << CString(c.pin).ToUtf8();
    }

    // A new value of a DSP-listed GUI output goes to its variable.
    IPlug* out = module.FindPlugByName(u"Choice Out");
    // The new text reaches the variable through the setFromText hook, which only stores it in
    // lastSet.
    out->SetValueText(u"2");
    EXPECT_EQ(static_cast<KindVariable*>(out->GetGuiVariable())->lastSet, u"2");
    // The valueText hook would still say "3", so this "2" is the plug's stored text: an output of
    // this sort keeps the value as well as passing it on.
    EXPECT_EQ(out->GetValueText(), u"2");
}

} // namespace
