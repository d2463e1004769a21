// The panel-control modules: their archive records, the value and readout
// rules by datatype, normalisation, per-program value counts, the panel
// rebuilt on appearance plugs, and the panel objects they build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/builtin_modules.h"
#include "controls/cmycombobox.h"
#include "controls/cmyedit.h"
#include "controls/cmytextlabel.h"
#include "controls/ctl_combo.h"
#include "controls/ctl_meters.h"
#include "controls/ctl_slider.h"
#include "controls/ctl_text.h"
#include "controls/ctl_tty.h"
#include "engine/my_msg_que_stream.h"
#include "core/ccontainer.h"
#include "gui/cgroup.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/variable.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "testing/control_fixtures.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// Creates the module registered under typeId, runs its Init with false and hands ownership to the
// caller. An id that yields no object, or an object that is not a T, gives a null pointer, so the
// callers assert the result before they use it.
template <typename T>
std::unique_ptr<T> NewModule(const char16_t* typeId) {
    // CreateById finds its class by id, so registration has to come first. It runs again for each
    // module built, which lets every test run alone or in any order.
    RegisterBuiltinModules();
    InstallGuiBindings();
    std::unique_ptr<T> module(dynamic_cast<T*>(CDocOb::CreateById(CString(typeId))));
    if (module)
        module->Init(false);
    return module;
}

// Puts text on the plug of that name. A fatal assertion leaves only the function it stands in, so
// a missing plug marks the test as failed while the caller goes on with its next line.
void SetPlug(CUG* module, const char16_t* name, const char16_t* text) {
    IPlug* plug = module->FindPlugByName(CString(name));
    ASSERT_NE(plug, nullptr) << ToStdString(CString(name));
    plug->SetValueText(CString(text));
}

// Code 31 from the parameter part, with its data (0 or 1).
struct ParameterLog : Notifiable {
    void OnNotify(Notifier*, int32_t code, void* data) override {
        // The data pointer carries a small integer rather than an address, so it is cast back
        // through intptr_t and never dereferenced.
        if (code == 31)
            values.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
        if (code == 37)
            ++lists;
    }
    std::vector<int> values;
    int lists = 0;
};

using RangedFloat = variable_base<float, MetaData_ranged<float>>;

// Sets a new range on the slider's value variable and returns the variable, or null when the value
// pin has none of this type. Callers keep the pointer from the first call and repeat the call only
// to change the range, so it has to be the same variable each time.
RangedFloat* SliderValue(Ctl_Slider& slider, float minimum, float maximum) {
    auto* value = ControlPlugVariable<RangedFloat>(&slider, Ctl_Slider::kValuePinId);
    if (value)
        value->GetMetaData().SetRange(minimum, maximum);
    return value;
}

} // namespace

// Each class is read twice: once from a record with all four rectangle integers and a marker
// behind it, and once from a record with three integers, which must run out of data and throw.
TEST(PanelControlRecords, EachControlReadsItsPanelRectangleAndRefusesACutRecord) {
    RegisterBuiltinModules();
    for (const CRuntimeClass* record :
         {RUNTIME_CLASS(CControl), RUNTIME_CLASS(Ctl_Slider), RUNTIME_CLASS(Ctl_Combo), RUNTIME_CLASS(Ctl_Text),
          RUNTIME_CLASS(Ctl_LED), RUNTIME_CLASS(Ctl_PeakMeter), RUNTIME_CLASS(Ctl_VoltMeter)}) {
        for (int ints : {4, 3}) {
            ControlFixture fixture(record);
            // Four different numbers, so that swapped sides or a width taken for a right edge
            // would show in the comparison.
            fixture.panelRect[0] = 5;
            fixture.panelRect[1] = 6;
            fixture.panelRect[2] = 105;
            fixture.panelRect[3] = 46;
            fixture.rectInts = ints;
            const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
                ar << static_cast<CObject*>(&fixture);
                // The marker goes only behind the full record. Behind the cut one it would be
                // taken for the fourth rectangle integer, and the read would succeed instead of
                // throwing.
                if (ints == 4)
                    ar << int32_t{0x5A5A};
            });
            CMemFile file(bytes);
            CArchive ar(&file, CArchive::load);
            if (ints < 4) {
                EXPECT_THROW(
                    {
                        try {
                            ar.ReadObject(record);
                        } catch (...) {
                            // Objects the archive made before the data ran out have no owner yet,
                            // so they are deleted here. The same exception then travels on,
                            // because EXPECT_THROW has to see its type.
                            ar.DeleteUnclaimedObjects();
                            throw;
                        }
                    },
                    CArchiveException)
                    << record->m_lpszClassName;
                continue;
            }
            std::unique_ptr<CObject> object(ar.ReadObject(record));
            auto* control = dynamic_cast<CControl*>(object.get());
            ASSERT_NE(control, nullptr) << record->m_lpszClassName;
            EXPECT_EQ(control->GetRect(128), (WbRect{5, 6, 105, 46})) << record->m_lpszClassName;
            // The marker reads back intact only if the control took exactly the bytes of its own
            // record; one integer too many or too few would shift it.
            int32_t after = 0;
            ar >> after;
            EXPECT_EQ(after, 0x5A5A) << record->m_lpszClassName;
        }
    }
}

// The number of decimals depends on the value before rounding: three below 1, two from 1, one from
// 100. So 99.999 still gets two and rounds to 100.00, while 100 itself gives 100.0. The sign
// counts too: -3 is below 1 and keeps three decimals.
TEST(PanelControl, ReadoutTextByValue) {
    const struct {
        double value;
        const char16_t* text;
    } cases[] = {{0.5, u"0.500"},  {-3, u"-3.000"},  {1, u"1.00"},    {99.999, u"100.00"}, {100, u"100.0"},
                 {0.25, u"0.250"}, {12.5, u"12.50"}, {230, u"230.0"}, {-0.5, u"-0.500"}};
    for (const auto& c : cases)
        EXPECT_EQ(CControl::FormatReadout(c.value), CString(c.text)) << c.value;
}

TEST(PanelControl, BaseRulesByDatatypeRectangleAndDestruction) {
    CControl control;
    // A fresh control has datatype 3 and shows its zero as a readout with three decimals. Datatype
    // 0 shows the same zero as a whole number, and for datatype 1 the base class has only a fixed
    // message.
    EXPECT_EQ(control.GetDatatype(), 3);
    EXPECT_EQ(control.GetValueText(), CString(u"0.000"));
    control.SetDatatype(0);
    EXPECT_EQ(control.GetValueText(), CString(u"0"));
    control.SetDatatype(1);
    EXPECT_EQ(control.GetValueText(), CString(u"UnSupported Datatype"));
    // No "Ignore Program Change" plug: one stored value, index 0.
    EXPECT_EQ(control.GetStoredValueCount(), 1);
    EXPECT_EQ(control.GetCurrentValueIndex(), 0);
    EXPECT_FALSE(control.IsStoredPerProgram());
    EXPECT_EQ(control.GetMidiController(), -1);
    EXPECT_EQ(control.GetHint(), CString());

    struct RectLog : Notifiable {
        void OnNotify(Notifier*, int32_t code, void*) override { codes.push_back(code); }
        std::vector<int32_t> codes;
    } rects;
    // A control can be watched through CUG and through generic_parameter, each with its own
    // AddObserver. The qualifier picks the one meant: rectangle changes are listened for on the
    // CUG side, destruction further down on the parameter side.
    control.CUG::AddObserver(&rects);
    // An empty rectangle on a fresh control must send nothing. The first real rectangle then sends
    // code 35 exactly once.
    control.SetRect(128, WbRect{});
    EXPECT_TRUE(rects.codes.empty());
    control.SetRect(128, WbRect{1, 2, 3, 4});
    EXPECT_EQ(rects.codes, std::vector<int32_t>{35});
    EXPECT_EQ(control.GetPanelRect(), (WbRect{1, 2, 3, 4}));
    // The log is declared after the control and so is destroyed before it. Taking it off the list
    // first keeps the control's destructor from notifying a dead object.
    control.CUG::RemoveObserver(&rects);

    // Watchers learn code 8 when the control goes.
    struct GoneLog : Notifiable {
        void OnNotify(Notifier*, int32_t code, void*) override { gone += code == 8; }
        int gone = 0;
    } gone;
    {
        // The inner scope ends the control's life while the log is still alive to hear of it.
        CControl doomed;
        doomed.generic_parameter::AddObserver(&gone);
    }
    // At least one is asked for, so a chain of destructors that announces the end more than once
    // passes as well.
    EXPECT_GE(gone.gone, 1);
}

TEST(SliderControl, ValueNormalisedAndButtonSnapping) {
    auto slider = NewModule<Ctl_Slider>(u"Slider");
    ASSERT_NE(slider, nullptr);
    RangedFloat* value = SliderValue(*slider, 0.0f, 10.0f);
    ASSERT_NE(value, nullptr);
    // With appearance 4 the slider reads as a button: the value snaps to one end of its range, and
    // the halfway point belongs to the upper end. In 0..10 a stored 4.9 reads 0, while 5.0 already
    // reads 10.
    SetPlug(slider.get(), u"Appearance", u"4");
    const struct {
        float stored;
        float read;
        const char16_t* readout;
    } buttons[] = {{4.9f, 0.0f, u"0.000"}, {5.0f, 10.0f, u"10.00"}, {7.0f, 10.0f, u"10.00"}};
    for (const auto& c : buttons) {
        // The raw number goes straight into the variable, past the slider's own setters, so the
        // snapping must happen when the value is read.
        value->SetSilently(c.stored);
        EXPECT_EQ(slider->GetValueFloat(-1), c.read) << c.stored;
        EXPECT_EQ(slider->GetValueText(), CString(c.readout)) << c.stored;
    }
    SetPlug(slider.get(), u"Appearance", u"1");
    // A quarter of 0..10 is 2.5. FormatNormalised keeps three decimals here and in the table
    // below, where FormatReadout would drop to two from 1 upwards.
    EXPECT_EQ(slider->FormatNormalised(0.25f), CString(u"2.500"));

    // The normalised value is (value - minimum) / (maximum - minimum), held to 0..1. For 2..6, 4
    // gives 2 / 4 = 0.5; 7 would give 1.25 and is cut to 1, and 1 would give -0.25 and is raised
    // to 0.
    SliderValue(*slider, 2.0f, 6.0f);
    const struct {
        float stored;
        float normalised;
    } ranged[] = {{4.0f, 0.5f}, {7.0f, 1.0f}, {1.0f, 0.0f}};
    for (const auto& c : ranged) {
        value->SetSilently(c.stored);
        EXPECT_FLOAT_EQ(slider->GetNormalised(), c.normalised) << c.stored;
    }
    // An empty range: 1.0 at or above it, 0.0 below.
    SliderValue(*slider, 3.0f, 3.0f);
    // With equal ends the usual formula would divide by zero, so the result comes from comparing
    // the value with the limit.
    value->SetSilently(3.0f);
    EXPECT_EQ(slider->GetNormalised(), 1.0f);
    value->SetSilently(2.0f);
    EXPECT_EQ(slider->GetNormalised(), 0.0f);

    // A normalised position sets, formats and reads back within a range that
    // starts away from 0, and one that runs downwards.
    const struct {
        float minimum, maximum, x, set;
        const char16_t* format;
    } positions[] = {{2.0f, 6.0f, 0.0f, 2.0f, u"2.000"},   {2.0f, 6.0f, 0.25f, 3.0f, u"3.000"},
                     {2.0f, 6.0f, 1.0f, 6.0f, u"6.000"},   {-4.0f, 4.0f, 0.5f, 0.0f, u"0.000"},
                     {10.0f, 0.0f, 0.25f, 7.5f, u"7.500"}, {10.0f, 0.0f, 1.0f, 0.0f, u"0.000"}};
    // Setting x stores minimum + x * (maximum - minimum), which also works downwards: for 10..0, x
    // = 0.25 stores 10 - 2.5 = 7.5, and reading back gives (7.5 - 10) / (0 - 10) = 0.25. Each case
    // checks the stored number, the way back and the text.
    for (const auto& c : positions) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.x);
        SliderValue(*slider, c.minimum, c.maximum);
        slider->SetNormalised(c.x);
        EXPECT_FLOAT_EQ(value->Get(), c.set);
        EXPECT_FLOAT_EQ(slider->GetNormalised(), c.x);
        EXPECT_EQ(slider->FormatNormalised(c.x), CString(c.format));
    }

    // Setting tells the watchers once with data 0.
    SliderValue(*slider, 0.0f, 10.0f);
    ParameterLog log;
    slider->generic_parameter::AddObserver(&log);
    slider->SetNormalised(0.5f);
    EXPECT_EQ(value->Get(), 5.0f);
    slider->SetValueFromText(CString(u"7.5"));
    EXPECT_EQ(value->Get(), 7.5f);
    // The loop below would pass on an empty log, so at least one entry is required first. Data 0
    // tells a changed value from a rebuilt panel, which carries 1.
    EXPECT_FALSE(log.values.empty());
    for (int data : log.values)
        EXPECT_EQ(data, 0);
    slider->generic_parameter::RemoveObserver(&log);
}

TEST(SliderControl, ProgramCountFollowsIgnoreProgramChangeAndAppearancePlugsRebuild) {
    auto slider = NewModule<Ctl_Slider>(u"Slider");
    ASSERT_NE(slider, nullptr);
    // With the plug off the slider keeps one value for each of 128 programs; with it on, a single
    // value serves them all.
    SetPlug(slider.get(), u"Ignore Program Change", u"0");
    EXPECT_EQ(slider->GetStoredValueCount(), 128);
    SetPlug(slider.get(), u"Ignore Program Change", u"1");
    EXPECT_EQ(slider->GetStoredValueCount(), 1);

    // A rebuild ends with code 31, data 1, to the watchers.
    ParameterLog log;
    slider->generic_parameter::AddObserver(&log);
    // The parent container learns code 7 with the module: its panel objects
    // are rebuilt.
    CContainer container;
    struct RebuildLog : Notifiable {
        void OnNotify(Notifier*, int32_t code, void* data) override {
            if (code == 7)
                modules.push_back(static_cast<CDocOb*>(data));
        }
        std::vector<CDocOb*> modules;
    } rebuilds;
    container.AddObserver(&rebuilds);
    // Code 7 is sent by the parent, so the slider needs one before the plugs are sent.
    slider->SetParent(&container);
    for (const char16_t* name : {u"Appearance", u"Show Readout", u"Show Title On Panel", u"Hint"}) {
        // Cleared for each plug, so that each of them has to produce exactly one entry of its own.
        log.values.clear();
        IPlug* plug = slider->FindPlugByName(CString(name));
        ASSERT_NE(plug, nullptr);
        // The plug's text is not changed here. Sending the plug is enough, and which plug it is
        // decides whether the panel is rebuilt.
        slider->SendPlugValueToDsp(plug);
        EXPECT_EQ(log.values, std::vector<int>{1}) << ToStdString(CString(name));
    }
    // This log was not cleared inside the loop, so it holds one entry for each of the four plugs,
    // and each entry names the slider.
    EXPECT_EQ(rebuilds.modules, std::vector<CDocOb*>(4, static_cast<CDocOb*>(slider.get())));
    log.values.clear();
    rebuilds.modules.clear();
    // The counterexample: a plug that has no part in how the panel looks must reach neither log.
    slider->SendPlugValueToDsp(slider->FindPlugByName(CString(u"Lo Value")));
    EXPECT_TRUE(log.values.empty());
    EXPECT_TRUE(rebuilds.modules.empty());
    // The container is declared after the slider and is destroyed before it, so the slider must
    // let go of its parent first.
    slider->SetParent(nullptr);
    container.RemoveObserver(&rebuilds);
    slider->generic_parameter::RemoveObserver(&log);
}

TEST(SliderControl, PanelObjectsByAppearanceAndReadout) {
    auto slider = NewModule<Ctl_Slider>(u"Slider");
    ASSERT_NE(slider, nullptr);
    // Appearance and readout add up independently. Appearances 0, 3 and 6 bring one object and -1
    // and 12 none; the readout adds one more. So -1 with the readout on leaves just the edit box.
    const struct {
        const char16_t* appearance;
        const char16_t* readout;
        size_t objects;
    } cases[] = {{u"-1", u"1", 1}, {u"-1", u"0", 0}, {u"0", u"1", 2},
                 {u"6", u"0", 1},  {u"3", u"1", 2},  {u"12", u"0", 0}};
    for (const auto& c : cases) {
        SetPlug(slider.get(), u"Appearance", c.appearance);
        SetPlug(slider.get(), u"Show Readout", c.readout);
        // A new root for each case, so that objects from the case before are not counted.
        TestRoot root;
        slider->CreatePanelControls(&root, nullptr);
        // The stack is the root's one child in every case, even when nothing goes into it.
        ASSERT_EQ(root.children.size(), 1u);
        auto* stack = dynamic_cast<CGroupStack*>(root.children.front());
        ASSERT_NE(stack, nullptr);
        std::unique_ptr<it_visual_ob> it(stack->CreateChildIterator());
        size_t count = 0;
        // The readout is placed behind the slider's own object, so the item visited last has to be
        // the edit box when the readout is on.
        CVisualOb* last = nullptr;
        for (it->First(); !it->IsDone(); it->Next()) {
            ++count;
            last = it->CurrentItem();
        }
        EXPECT_EQ(count, c.objects) << ToStdString(CString(c.appearance));
        // Turning one side into a CString compares the characters; two bare char16_t pointers
        // would be compared by address.
        if (c.readout == CString(u"1")) {
            EXPECT_NE(dynamic_cast<CMyEdit*>(last), nullptr);
        }
    }
}

TEST(ListSelector, ValueAndListWithoutWire) {
    auto combo = NewModule<Ctl_Combo>(u"List Entry");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetDatatype(), 0);
    EXPECT_EQ(combo->GetEnumList(), CString(u"<none>"));
    combo->SetValueFromText(CString(u"3"));
    EXPECT_EQ(combo->GetValueInt(-1), 3);
    EXPECT_EQ(combo->GetValueText(), CString(u"3"));
    // A plug's changed value text sets the value (code 47).
    IPlug* appearance = combo->FindPlugByName(CString(u"Appearance"));
    ASSERT_NE(appearance, nullptr);
    appearance->SetValueText(CString(u"0"));
    // The notification is delivered by hand. The value goes from 3 to 0, so it was the text just
    // put on the plug that was taken over.
    combo->OnPlugNotify(appearance, nullptr, 47);
    EXPECT_EQ(combo->GetValueInt(-1), 0);
    // A connection with appearance 0 refills the list without a rebuild.
    ParameterLog log;
    combo->generic_parameter::AddObserver(&log);
    combo->OnPlugNotify(appearance, nullptr, 27);
    // Code 37 reports the new list. The appearance set to 0 above matters here, as it selects the
    // form that can refill in place.
    EXPECT_EQ(log.lists, 1);
    combo->generic_parameter::RemoveObserver(&log);
}

TEST(ListSelector, RotaryLayout) {
    const double pi = 3.14159265358979;
    // Four labels fit on one side. They are spread evenly about the middle, so the outer two lie
    // one and a half pitches from it: 1.5 x 17.5 = 26.25.
    RotaryLayout four = ComputeRotaryLayout(4, 12.0f);
    EXPECT_FALSE(four.twoSided);
    EXPECT_FLOAT_EQ(four.pitch, 17.5f);
    EXPECT_FLOAT_EQ(four.halfHeight, 26.25f);
    EXPECT_NEAR(four.startAngle, -std::asin(0.75), 1e-5);
    // Three steps lead from the first of four positions to the last, so the whole sweep, twice the
    // start angle, is divided by 3 and not by 4.
    EXPECT_NEAR(four.angleStep, 2 * std::asin(0.75) / 3, 1e-5);
    const float ys[] = {-26.25f, -8.75f, 8.75f, 26.25f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(four.labelY[i], ys[i]);
        EXPECT_GT(four.labelX[i], 0.0f);
    }

    // Ten labels are split into two columns of five. The pitch is then the 12 passed in, ten equal
    // steps of pi / 5 make a full turn, and the start lies two steps before the middle of the
    // first column.
    RotaryLayout ten = ComputeRotaryLayout(10, 12.0f);
    EXPECT_TRUE(ten.twoSided);
    EXPECT_EQ(ten.perSide, 5);
    EXPECT_FLOAT_EQ(ten.radius, 30.0f);
    EXPECT_FLOAT_EQ(ten.pitch, 12.0f);
    EXPECT_NEAR(ten.angleStep, pi / 5, 1e-5);
    EXPECT_NEAR(ten.startAngle, -2 * pi / 5, 1e-5);
    // The labels go once round the knob: 0 to 4 run from y -24 to 24 at positive x, and 5 to 9
    // come back from 24 to -24 at negative x.
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(ten.labelX[i], 0.0f) << i;
        EXPECT_FLOAT_EQ(ten.labelY[i], 12.0f * (i - 2)) << i;
        EXPECT_LT(ten.labelX[5 + i], 0.0f) << 5 + i;
        EXPECT_FLOAT_EQ(ten.labelY[5 + i], 12.0f * (2 - i)) << 5 + i;
    }

    // A single label leaves no gap to divide the sweep by, so step, angle and offset must all come
    // out as exactly 0. No labels at all give empty lists.
    RotaryLayout one = ComputeRotaryLayout(1, 12.0f);
    EXPECT_EQ(one.angleStep, 0.0f);
    EXPECT_EQ(one.startAngle, 0.0f);
    EXPECT_EQ(one.labelY[0], 0.0f);
    EXPECT_TRUE(ComputeRotaryLayout(0, 12.0f).labelY.empty());
}

TEST(TextEntry, TextValueExtensionAndFileNameTest) {
    auto text = NewModule<Ctl_Text>(u"Text Entry");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetDatatype(), 1);
    text->SetValueFromText(CString(u"hello"));
    EXPECT_EQ(text->GetValueText(), CString(u"hello"));
    EXPECT_FALSE(text->FeedsFileName());
    ParameterLog log;
    text->generic_parameter::AddObserver(&log);
    // On a fresh entry "xxx" passes without a notification, while "wav" reports a rebuilt panel
    // with data 1.
    text->SetFileExtension(CString(u"xxx"));
    EXPECT_TRUE(log.values.empty());
    text->SetFileExtension(CString(u"wav"));
    EXPECT_EQ(log.values, std::vector<int>{1});
    text->generic_parameter::RemoveObserver(&log);
    // Unwired: the edit box alone.
    TestRoot root;
    text->CreatePanelControls(&root, nullptr);
    ASSERT_EQ(root.children.size(), 1u);
    // Unlike the slider and the list selector, which put a stack there, the edit box sits directly
    // under the root.
    EXPECT_NE(dynamic_cast<CMyEdit*>(root.children.front()), nullptr);

    // The plug leaves one stored value, index 0. The list therefore holds just the text set at the
    // start of the test, and the maximum is 0.
    SetPlug(text.get(), u"Ignore Program Change", u"1");
    text->SetTitle(CString(u"Program Name"));
    EXPECT_EQ(text->GetEnumList(), CString(u"=0,hello"));
    EXPECT_EQ(text->GetMaximum(), 0);
}

// Only the first destination of "Text Out" decides whether the entry feeds a
// file name (and so gets a browse button).
TEST(TextEntry, OnlyTheFirstDestinationDecidesAFileNameFeed) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    struct Destination {
        const char16_t* type;
        const char16_t* pin;
    };
    const Destination command{u"OS Command", u"Command"}; // plain text
    const Destination file{u"MIDI Player", u"File Name"}; // a file name
    // The last two cases hold the same two wires in opposite order, so nothing but the order can
    // make their answers differ.
    struct Case {
        const char* name;
        std::vector<Destination> wires;
        bool feeds;
    } const cases[] = {
        {"unwired", {}, false},
        {"file name", {file}, true},
        {"plain text first", {command, file}, false},
        {"file name first", {file, command}, true},
    };
    for (const Case& c : cases) {
        CContainer root;
        auto* text = dynamic_cast<Ctl_Text*>(CDocOb::CreateById(CString(u"Text Entry")));
        ASSERT_NE(text, nullptr);
        // AddWire is the call that puts a module into the container; the connection between two
        // plugs is made by CreateWire below. Here each module joins the container before its Init
        // runs.
        root.AddWire(text);
        text->Init(false);
        for (const Destination& d : c.wires) {
            auto* target = dynamic_cast<CUG*>(CDocOb::CreateById(CString(d.type)));
            ASSERT_NE(target, nullptr) << c.name;
            root.AddWire(target);
            target->Init(false);
            IPlug* to = target->FindPlugByName(CString(d.pin));
            ASSERT_NE(to, nullptr) << c.name;
            // Wires are made in the order of the list, so the first entry of a case becomes the
            // first destination of "Text Out".
            ASSERT_NE(root.CreateWire(text->FindPlugByName(CString(u"Text Out")), to), nullptr) << c.name;
        }
        EXPECT_EQ(text->FeedsFileName(), c.feeds) << c.name;
    }
}

TEST(Meters, ValuesReadoutsAndOneStoredValue) {
    auto volt = NewModule<Ctl_VoltMeter>(u"Volt Meter");
    auto peak = NewModule<Ctl_PeakMeter>(u"Peak Meter");
    auto led = NewModule<Ctl_LED>(u"LED Indicator");
    ASSERT_NE(volt, nullptr);
    ASSERT_NE(peak, nullptr);
    ASSERT_NE(led, nullptr);
    auto* voltValue = ControlPlugVariable<RangedFloat>(volt.get(), Ctl_MeterBase::kValuePinId);
    auto* peakValue = ControlPlugVariable<RangedFloat>(peak.get(), Ctl_MeterBase::kValuePinId);
    ASSERT_NE(voltValue, nullptr);
    ASSERT_NE(peakValue, nullptr);
    // The volt meter shows its stored number unscaled, with the decimals of the readout rule:
    // three below 1, two from 1 and one from 100.
    for (auto [v, text] : {std::pair{0.25f, u"0.250"}, {12.5f, u"12.50"}, {230.0f, u"230.0"}, {-0.5f, u"-0.500"}}) {
        voltValue->SetSilently(v);
        EXPECT_EQ(volt->GetDisplayText(), CString(text)) << v;
    }
    // The peak meter scales on reading, so a stored 50 comes back as 0.5.
    peakValue->SetSilently(50.0f);
    EXPECT_FLOAT_EQ(peak->GetValueFloat(-1), 0.5f);
    for (CControl* meter :
         {static_cast<CControl*>(volt.get()), static_cast<CControl*>(peak.get()), static_cast<CControl*>(led.get())}) {
        // A meter may lack this plug. Where it exists it is set to 0, which gives a slider 128
        // stored values, and the meter must still answer 1.
        if (IPlug* plug = meter->FindPlugByName(CString(u"Ignore Program Change")))
            plug->SetValueText(CString(u"0"));
        EXPECT_EQ(meter->GetStoredValueCount(), 1);
    }
    // The volt meter's panel object is a label that follows the control.
    TestRoot root;
    volt->CreatePanelControls(&root, nullptr);
    ASSERT_EQ(root.children.size(), 1u);
    auto* label = dynamic_cast<CMyTextLabel*>(root.children.front());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetParameter(), static_cast<generic_parameter*>(volt.get()));
}

namespace {

// A message payload read from memory.
class PayloadStream : public my_input_stream {
public:
    // Lays the text out as a four-byte character count followed by two bytes for each character,
    // without a terminator: "a\nb" becomes 4 + 6 = 10 bytes.
    explicit PayloadStream(const std::u16string& text) {
        const auto count = static_cast<int32_t>(text.size());
        bytes_.resize(4 + text.size() * 2);
        std::memcpy(bytes_.data(), &count, 4);
        std::memcpy(bytes_.data() + 4, text.data(), text.size() * 2);
    }
    // A read past the end fails the test and leaves before the copy, so the destination and the
    // position stay as they were.
    void Read(void* destination, int32_t count) override {
        ASSERT_LE(position_ + static_cast<size_t>(count), bytes_.size());
        std::memcpy(destination, bytes_.data() + position_, static_cast<size_t>(count));
        position_ += static_cast<size_t>(count);
    }
    size_t Position() const { return position_; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

// Copies the displayed lines into a vector, so that they can be compared with a written-out list.
std::vector<CString> Lines(const Ctl_tty& tty) {
    return std::vector<CString>(tty.DisplayLines().begin(), tty.DisplayLines().end());
}

} // namespace

TEST(TextConsole, PrintMessagesSplitIntoLinesAndKeepTheLastSeven) {
    Ctl_tty tty;
    struct RepaintLog : Notifiable {
        void OnNotify(Notifier*, int32_t code, void*) override { repaints += code == 28; }
        int repaints = 0;
    } repaints;
    tty.CUG::AddObserver(&repaints);
    PayloadStream ab(u"a\nb");
    tty.OnDspMsg(FourCharCode("prnt"), ab);
    EXPECT_EQ(Lines(tty), (std::vector<CString>{CString(u"a"), CString(u"b")}));
    // By the time the message has been handled, its lines have left the pending list and are on
    // display.
    EXPECT_TRUE(tty.PendingLines().empty());
    // One message brought two lines but only one repaint, so the notification belongs to the
    // message and not to the line.
    EXPECT_EQ(repaints.repaints, 1);
    PayloadStream trailing(u"a\n");
    tty.OnDspMsg(FourCharCode("prnt"), trailing);
    // A newline at the end opens an empty line. "a" and the empty one join the two already shown,
    // which makes four.
    EXPECT_EQ(Lines(tty).size(), 4u);
    EXPECT_EQ(Lines(tty).back(), CString());

    // This text is a command: it empties the display and is not shown as a line itself.
    PayloadStream cls(u"<CLS>");
    tty.OnDspMsg(FourCharCode("prnt"), cls);
    EXPECT_TRUE(Lines(tty).empty());
    for (int i = 0; i < 10; ++i) {
        PayloadStream line(ToStdWString(IntToString(i)));
        tty.OnDspMsg(FourCharCode("prnt"), line);
    }
    // Ten lines, 0 to 9, went in and seven are kept, so the oldest three are gone and 3 is now at
    // the top.
    ASSERT_EQ(Lines(tty).size(), 7u);
    EXPECT_EQ(Lines(tty).front(), CString(u"3"));
    EXPECT_EQ(Lines(tty).back(), CString(u"9"));
    PayloadStream other(u"<HELLO>");
    tty.OnDspMsg(FourCharCode("prnt"), other);
    // Other text in angle brackets must not clear the display. The count is 7 whether or not the
    // text was added, since the display was already full.
    EXPECT_EQ(Lines(tty).size(), 7u);
    PayloadStream empty(u"");
    std::u16string text = empty.ReadString();
    EXPECT_TRUE(text.empty());
    // For an empty text only the four bytes of the count are read.
    EXPECT_EQ(empty.Position(), 4u);
    tty.CUG::RemoveObserver(&repaints);
}

TEST(TextConsole, DrawsItsLinesIntoATile) {
    Ctl_tty tty;
    tty.AddLine(CString(u"HELLO"));
    TestRoot root;
    CVisualOb* visual = tty.CreateVisual(&root);
    ASSERT_NE(visual, nullptr);
    CBitmap bitmap;
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateBitmap(200, 100, 1, 32, nullptr));
    CBitmap* old = dc.SelectObject(&bitmap);
    // White ground and black text, so that any pixel that is no longer white was put there by
    // Paint.
    dc.FillSolidRect(0, 0, 200, 100, RGB(255, 255, 255));
    dc.SetTextColor(RGB(0, 0, 0));
    tty.Paint(visual, &dc);
    int dark = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 60; ++x)
            dark += dc.GetPixel(x, y) != RGB(255, 255, 255);
    EXPECT_GT(dark, 0);
    // One line of text must stay near the top. Rows 12 to 29 are not looked at, so the exact
    // height of the font does not matter.
    int below = 0;
    for (int y = 30; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            below += dc.GetPixel(x, y) != RGB(255, 255, 255);
    EXPECT_EQ(below, 0);
    // The bitmap must not still be selected into the device context when it is deleted, so the
    // previous one goes back first.
    dc.SelectObject(old);
}

TEST(ListSelector, PanelFormsByAppearance) {
    auto combo = NewModule<Ctl_Combo>(u"List Entry");
    ASSERT_NE(combo, nullptr);
    // Unwired: the one-item list "<none>". Each form is one object in the
    // stack; a value outside 0..7 leaves the stack empty.
    const struct {
        const char16_t* appearance;
        size_t objects;
    } cases[] = {{u"0", 1}, {u"1", 1}, {u"2", 1}, {u"3", 1}, {u"4", 1},
                 {u"5", 1}, {u"6", 1}, {u"7", 1}, {u"8", 0}, {u"-1", 0}};
    for (const auto& c : cases) {
        SetPlug(combo.get(), u"Appearance", c.appearance);
        TestRoot root;
        combo->CreatePanelControls(&root, nullptr);
        ASSERT_EQ(root.children.size(), 1u);
        auto* stack = dynamic_cast<CGroupStack*>(root.children.front());
        ASSERT_NE(stack, nullptr);
        std::unique_ptr<it_visual_ob> it(stack->CreateChildIterator());
        size_t count = 0;
        for (it->First(); !it->IsDone(); it->Next())
            ++count;
        EXPECT_EQ(count, c.objects) << ToStdString(CString(c.appearance));
    }
    // The combo box form follows the control as a watcher.
    SetPlug(combo.get(), u"Appearance", u"0");
    TestRoot root;
    combo->CreatePanelControls(&root, nullptr);
    std::unique_ptr<it_visual_ob> it(root.children.front()->CreateChildIterator());
    it->First();
    auto* box = dynamic_cast<CMyCombobox*>(it->CurrentItem());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetParameter(), static_cast<generic_parameter*>(combo.get()));
}
