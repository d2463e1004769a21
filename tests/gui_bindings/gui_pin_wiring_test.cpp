// Panel building on the GUI-pin side: a module's GUI object gets its pins and
// each pin is connected to its parameter field (through the panel's
// patch-automation decorator), host control or default text; wires between
// GUI plugs bind pins after a build; the decorator's layout.
#include <gtest/gtest.h>

#include "shell/builtin_modules.h"
#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_records.h"
#include "catalogue/module_registry.h"
#include "core/iplug.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "gui/gui_object_map.h"
#include "engine/inter_thread_que.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/gui_pin_wiring.h"
#include "gui_bindings/in_gui_converter.h"
#include "gui_bindings/patch_automation_decorator.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "tests/gui_bindings/binding_log.h"
#include "tests/parameters/patch_test_support.h"

namespace {

// Paint object and pin owner in one, so the tests can pass the same pointer for both object
// arguments of ConnectGuiPins. It records each pin change as a pair of pin index and voice.
class PinObject : public CPaintObject, public HasGuiPins {
public:
    void OnGuiPinChanged(int32_t pinIndex, int32_t voice) override { changes.emplace_back(pinIndex, voice); }
    std::vector<std::pair<int32_t, int32_t>> changes;
};

// Describes one pin per call and answers false past the last one. A row's position is the index
// the tests give to GetPin, so new rows belong at the end, and the 6 in the range check must grow
// with the table.
bool Pins(int32_t index, StaticPinRecord* r) {
    static const StaticPinRecord table[] = {
        {u"Level", 0, 6, u"0.5", u"", 0, u""},                    // default text
        {u"Out", 1, 8, u"", u"", 0, u""},                         // output
        {u"MidiChannelIn", 0, 8, u"", u"", IO_HOST_CONNECT, u""}, // host control
        {u"Value", 0, 6, u"", u"", IO_PATCH_PARAMETER, u""},      // parameter 0, field 0
        {u"Midi", 0, 2, u"", u"", 0, u""},                        // MIDI: no GUI pin
        {u"Count", 0, 8, u"3", u"", 0, u""},                      // plain input
    };
    if (index < 0 || index >= 6)
        return false;
    *r = table[index];
    return true;
}

struct Fixture {
    Fixture() {
        EnsureParameterClasses();
        InstallGuiBindings();
        GuiModuleInfoRecord info{"Pin Wiring Test", u"Test/Pin Wiring Test", 0x80, 0};
        type.DescribeGuiFromCallbacks(info, Pins, nullptr);
        // Ties the "Value" pin to parameter id 0, the id of the parameter created below. Its
        // default of 1.25 is what the pin shows once it is connected.
        type.GuiPins().at(3)->SetParameterId(0);
        manager.SetHost(&host);
        root.SetPatchManager(&manager);
        module = new CUG(&type);
        root.AddWire(module);
        ModuleParameterInfo p;
        p.id = 0;
        p.datatype = 6;
        p.defaultText = u"1.25";
        p.name = u"Value";
        parameter = dynamic_cast<PatchParameterFloat*>(manager.CreateParameterFromInfo(module, p));
        decorator = new PatchAutomationDecorator_ui(&manager);
    }
    // The object and the decorator are deleted separately, so a test that adds the object to the
    // decorator has to remove it again before it ends.
    ~Fixture() {
        delete object;
        delete decorator;
        root.SetPatchManager(nullptr);
    }
    // Members are destroyed from the bottom up: root goes before the manager, the module type and
    // the host, so these still exist while the container is torn down.
    QuietPatchHost host;
    Module_Info type;
    CPatchManager manager;
    CContainer root;
    CUG* module = nullptr;
    PatchParameterFloat* parameter = nullptr;
    PatchAutomationDecorator_ui* decorator = nullptr;
    PinObject* object = new PinObject();
};

} // namespace

TEST(ConnectGuiPins, MakesPinsAndConnectsThemByTheirPlugs) {
    Fixture f;
    // Has to come before connecting, because the decorator is looked up through the object's
    // parents.
    f.decorator->AddChild(f.object);
    GuiObjectMap map;
    ConnectGuiPins(f.module, f.object, f.object, &map);
    // The entry is keyed by the module's handle, which is how the wiring step later finds the
    // object for a module.
    EXPECT_EQ(map.at(f.module->GetHandle()), f.object);

    auto* level = dynamic_cast<GuiPinIn<float>*>(f.object->GetPin(0));
    auto* out = dynamic_cast<GuiPinOut<int>*>(f.object->GetPin(1));
    auto* channel = dynamic_cast<GuiPinIn<int>*>(f.object->GetPin(2));
    auto* value = dynamic_cast<GuiPinIn<float>*>(f.object->GetPin(3));
    ASSERT_NE(level, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(value, nullptr);
    // The MIDI plug has no GUI pin, and its index stays empty instead of the later pins moving up:
    // "Count" is still pin 5.
    EXPECT_EQ(f.object->GetPin(4), nullptr);

    // Two sources of a first value: "Level" takes its default text 0.5, while "Value" reads 1.25
    // from the parameter.
    EXPECT_EQ(level->GetValue(), 0.5f);
    EXPECT_EQ(value->GetValue(), 1.25f);
    EXPECT_TRUE(channel->IsBound());
    EXPECT_EQ(channel->GetValue(), -1); // all channels

    // A pin change reaches the GUI object with its index; the parameter pin
    // writes through to the parameter.
    f.object->changes.clear();
    SetRaw(*value, 2.0f);
    EXPECT_EQ(f.parameter->GetValue(), 2.0f);
    ASSERT_FALSE(f.object->changes.empty());
    // The changes from connecting were cleared above, so the first entry belongs to the raw write:
    // pin 3, voice 0.
    EXPECT_EQ(f.object->changes.front(), (std::pair<int32_t, int32_t>{3, 0}));

    // Connecting again makes no new pins.
    IGuiPin* before = f.object->GetPin(0);
    // The map may be null when the caller has no use for the entry.
    ConnectGuiPins(f.module, f.object, f.object, nullptr);
    EXPECT_EQ(f.object->GetPin(0), before);
    // Undoes AddChild, since the fixture deletes both objects on its own.
    f.decorator->RemoveChild(f.object);
}

TEST(ConnectGuiPins, OutsideADecoratedPanelParameterPinsStayUnbound) {
    Fixture f;
    ConnectGuiPins(f.module, f.object, f.object, nullptr);
    auto* value = dynamic_cast<GuiPinIn<float>*>(f.object->GetPin(3));
    ASSERT_NE(value, nullptr);
    // The object has no decorator above it, so the pin is made but has no parameter field to
    // follow.
    EXPECT_FALSE(value->IsBound());
    EXPECT_EQ(FindPatchAutomationDecorator(f.object), nullptr);
}

TEST(ConnectGuiPins, AnObjectWithoutPinsIsLeftAlone) {
    Fixture f;
    CPaintObject plain;
    GuiObjectMap map;
    ConnectGuiPins(f.module, &plain, &plain, &map);
    // An object that holds no pins is not entered in the map, so the wiring step won't come across
    // it.
    EXPECT_TRUE(map.empty());
}

TEST(PatchAutomationDecorator, FoundFromAnyDescendantAndSizedByItsChild) {
    Fixture f;
    CPaintObject inner;
    f.decorator->AddChild(f.object);
    EXPECT_EQ(f.object->GetParent(), f.decorator);
    EXPECT_EQ(FindPatchAutomationDecorator(f.object), &f.decorator->GetAutomator());
    // The search starts with the object itself, so the decorator finds its own automator too.
    EXPECT_EQ(FindPatchAutomationDecorator(f.decorator), &f.decorator->GetAutomator());

    // The decorator becomes 100 by 50 at (10, 20). The child fills it in coordinates relative to
    // the decorator, which gives 0, 0, 100, 50.
    f.decorator->SetRect(RECT{10, 20, 110, 70});
    const RECT placed = f.object->GetRect();
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right, 100);
    EXPECT_EQ(placed.bottom, 50);
    // Sizing also works upwards: a child of 30 by 40 shrinks the decorator to that size while its
    // corner stays at (10, 20), so it ends at (40, 60).
    f.object->SetRect(RECT{0, 0, 30, 40});
    const RECT grown = f.decorator->GetRect();
    EXPECT_EQ(grown.left, 10);
    EXPECT_EQ(grown.top, 20);
    EXPECT_EQ(grown.right, 40);
    EXPECT_EQ(grown.bottom, 60);
    f.decorator->RemoveChild(f.object);
}

TEST(PatchAutomationDecorator, MadeForAPatchManagerOnly) {
    Fixture f;
    CVisualOb* made = MakePatchAutomationDecorator(&f.manager);
    EXPECT_NE(dynamic_cast<PatchAutomationDecorator_ui*>(made), nullptr);
    delete made;
    EXPECT_EQ(MakePatchAutomationDecorator(nullptr), nullptr);
}

TEST(WireGuiPins, AnInputPinFollowsTheShownSourcesOutputPin) {
    Fixture f;
    auto* second = new CUG(&f.type);
    f.root.AddWire(second);
    f.module->Init(false);
    second->Init(false);
    f.root.CreateWire(f.module->FindPlugByName(u"Out"), second->FindPlugByName(u"Count"));
    // Modules outside a document: the test's registry gives their handles.
    HandleRegistry handles;
    handles.AssignNewHandle(f.module);
    handles.AssignNewHandle(second);
    // The maps are keyed by handle, so two modules with the same one would share a single entry.
    ASSERT_NE(f.module->GetHandle(), second->GetHandle());

    auto* secondObject = new PinObject();
    GuiObjectMap newEntries;
    ConnectGuiPins(f.module, f.object, f.object, &newEntries);
    ConnectGuiPins(second, secondObject, secondObject, &newEntries);
    auto* count = dynamic_cast<GuiPinIn<int>*>(secondObject->GetPin(5));
    ASSERT_NE(count, nullptr);
    EXPECT_FALSE(count->IsBound()); // a wired input takes no default text
    GuiObjectMap viewMap = newEntries;
    // Runs after both objects were connected, because a wire can be bound only when the pins at
    // both its ends exist. The two maps are equal here: the view shows nothing but the new
    // entries.
    WireGuiPins(&handles, newEntries, viewMap);

    auto* out = dynamic_cast<GuiPinOut<int>*>(f.object->GetPin(1));
    ASSERT_NE(out, nullptr);
    // With both ends on the panel the input is attached to the output pin itself, with no
    // converter or splitter in between.
    EXPECT_EQ(count->GetFeature(), out);
    out->Set(9, nullptr);
    EXPECT_EQ(count->GetValue(), 9);
    secondObject->changes.clear();
    out->Set(10, nullptr);
    // Exactly one change arrives for the second value, under the input's own index 5 and voice 0.
    EXPECT_EQ(secondObject->changes, (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
    delete secondObject;
    // The registry was declared after the fixture and is destroyed before it, so the modules are
    // taken out while both still exist.
    handles.Unregister(f.module);
    handles.Unregister(second);
}

namespace {

// A module whose GUI plugs carry variables and controls of their own (GUI
// pins listed by a DSP module), never shown on the panel.
struct FeatureModule {
    explicit FeatureModule(Fixture& f) : FeatureModule(f.root) {}
    explicit FeatureModule(CContainer& parent) {
        // The default text 21 of the output plug is the first value the panel's pin is expected to
        // show.
        static const StaticPinRecord pins[] = {
            {u"Feature Out", 1, 8, u"21", u"", IO_GUI_PIN, u""},
            {u"Feature In", 0, 8, u"", u"", IO_GUI_PIN, u""},
        };
        // The closing 2 is the number of rows in the pin table and has to change with it.
        const StaticModuleRecord record{0, "Feature Module Test", -1, 0, nullptr, nullptr, 0x100, pins, 2};
        static Module_Info type; // outlives every container of the tests
        // The type is shared by all instances of this helper, so the table is read in just the
        // first time.
        if (type.GetTypeId().IsEmpty())
            type.DescribeFromTable(record);
        module = new CUG(&type);
        parent.AddWire(module);
        module->Init(false);
    }
    CUG* module = nullptr;
};

// The fixture's module and a hidden feature module given handles, with the GUI
// pins of the fixture's panel object connected and wired; the handles are
// released again at the end.
struct WiredWithHidden {
    // The wires must exist before this is constructed, as it connects and wires in one go. Handles
    // come first because the maps are keyed by them. The hidden module is given a handle but no
    // map entry, and that absence is what makes it hidden to the wiring.
    WiredWithHidden(Fixture& f, FeatureModule& hidden) : f(f), hidden(hidden) {
        handles.AssignNewHandle(f.module);
        handles.AssignNewHandle(hidden.module);
        ConnectGuiPins(f.module, f.object, f.object, &newEntries);
        viewMap = newEntries;
        WireGuiPins(&handles, newEntries, viewMap);
    }
    ~WiredWithHidden() {
        handles.Unregister(f.module);
        handles.Unregister(hidden.module);
    }
    // A copy would release the same handles a second time in its destructor.
    WiredWithHidden(const WiredWithHidden&) = delete;
    WiredWithHidden& operator=(const WiredWithHidden&) = delete;

    // References, so the fixture and the hidden module must be declared before this object in a
    // test and thereby outlive it.
    Fixture& f;
    FeatureModule& hidden;
    HandleRegistry handles;
    GuiObjectMap newEntries;
    GuiObjectMap viewMap;
};

} // namespace

TEST(WireGuiPins, APinFedByAHiddenFeaturePlugFollowsItThroughAConverter) {
    Fixture f;
    FeatureModule hidden(f);
    f.module->Init(false);
    f.root.CreateWire(hidden.module->FindPlugByName(u"Feature Out"), f.module->FindPlugByName(u"Count"));
    WiredWithHidden wired(f, hidden);

    auto* count = dynamic_cast<GuiPinIn<int>*>(f.object->GetPin(5));
    ASSERT_NE(count, nullptr);
    // The value lives in a variable on the plug itself, since the hidden module has no panel
    // object with an output pin to attach to.
    auto* featureVariable =
        dynamic_cast<variable<int>*>(hidden.module->FindPlugByName(u"Feature Out")->GetGuiVariable());
    ASSERT_NE(featureVariable, nullptr);
    EXPECT_EQ(count->GetValue(), 21);
    featureVariable->Set(22, nullptr);
    EXPECT_EQ(count->GetValue(), 22);
    // The link works in both directions: a value set at the panel's input goes back to the hidden
    // plug's variable.
    count->SetValue(23);
    EXPECT_EQ(featureVariable->Get(), 23);
}

namespace {

// The hidden feature input's control follows the panel object's "Out" pin
// through a splitter, both ways.
void ExpectInputFollowsThePanelOutput(Fixture& f, IPlug* featureIn) {
    auto* out = dynamic_cast<GuiPinOut<int>*>(f.object->GetPin(1));
    ASSERT_NE(out, nullptr);
    auto* control = dynamic_cast<control_std<int>*>(featureIn->GetGuiControl());
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->IsBound());
    // The control is attached to a splitter and not to the output pin directly, unlike two pins
    // that are both on the panel.
    EXPECT_NE(AsInGuiSplitter(control->GetFeature()), nullptr);
    out->Set(5, nullptr);
    EXPECT_EQ(control->GetValue(), 5);
    // Sends a value the other way, from the hidden control through the splitter to the pin.
    control->SetValue(6);
    EXPECT_EQ(out->Get(), 6);
}

} // namespace

TEST(WireGuiPins, AHiddenFeatureInputFollowsAPinThroughASplitter) {
    Fixture f;
    FeatureModule hidden(f);
    f.module->Init(false);
    IPlug* featureIn = hidden.module->FindPlugByName(u"Feature In");
    // The wire goes in before the helper object below, whose constructor does the binding.
    f.root.CreateWire(f.module->FindPlugByName(u"Out"), featureIn);
    WiredWithHidden wired(f, hidden);
    ExpectInputFollowsThePanelOutput(f, featureIn);
}

// The panel control's output is wired into a sub-container whose controls
// are not on the panel; inside, the container's IO plug feeds a hidden
// feature input. The walk through the boundary reaches that input.
TEST(WireGuiPins, AnOutputReachesAHiddenInputInsideASubContainer) {
    // The container is created by name from the registry, so the built-in modules have to be
    // registered first.
    RegisterBuiltinModules();
    Fixture f;
    f.module->Init(false);
    auto* sub = dynamic_cast<CContainer*>(ModuleRegistry::Instance().CreateDocumentObject(CString(u"Container")));
    ASSERT_NE(sub, nullptr);
    f.root.AddWire(sub);
    sub->Init(false);
    CPlugIO4* boundary = sub->FindSpareIOPlug();
    ASSERT_NE(boundary, nullptr);
    f.root.CreateWire(f.module->FindPlugByName(u"Out"), boundary);
    // Once wired from outside, the boundary plug needs a partner on the inner side, from which the
    // wire inside the container starts.
    ASSERT_NE(boundary->GetPartner(), nullptr);
    // Built in the sub-container and not in the root, so the one way from the panel's pin to its
    // input is through the boundary.
    FeatureModule hidden(*sub);
    IPlug* featureIn = hidden.module->FindPlugByName(u"Feature In");
    // Completes the path: "Out", the boundary plug, its partner, then "Feature In". Neither the
    // container nor the hidden module has an entry in the view map.
    sub->CreateWire(boundary->GetPartner(), featureIn);
    WiredWithHidden wired(f, hidden);
    ExpectInputFollowsThePanelOutput(f, featureIn);
}
