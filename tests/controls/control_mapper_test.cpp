// The shared parameter rules and the mappers between an old-generation image
// control and a parameter: select, next, previous and continuous modes.
#include <gtest/gtest.h>

#include "controls/cmybmpctrl.h"
#include "controls/control_mapper.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// The values have gaps, so index, value and position cannot be confused: C has index 2, value 5
// and position 2/3.
constexpr const char16_t* kFour = u"A=1,B=2,C=5,D=7";

// Writing and formatting choose differently at the borders: 0.5 writes "2", the item at index 1,
// yet formats as C, the item at index 2. Likewise 0.75 writes index 2, and only a position near 1
// reaches the last item.
TEST(ParameterRules, EnumNormalisedWritesAndFormatsPickItemsByIndex) {
    FakeParameter p(0, u"1", kFour);
    struct Case {
        float x;
        const char16_t* written;
    } cases[] = {{1.0f, u"7"}, {0.75f, u"5"}, {0.0f, u"1"}, {0.5f, u"2"}, {0.24f, u"1"}, {0.26f, u"2"}};
    for (const Case& c : cases) {
        // The qualified name calls the shared rule itself and bypasses any override in
        // FakeParameter.
        p.generic_parameter::SetNormalised(c.x);
        EXPECT_EQ(p.GetValueText(), CString(c.written)) << c.x;
    }
    EXPECT_EQ(p.FormatNormalised(1.0f), CString(u"D"));
    EXPECT_EQ(p.FormatNormalised(0.5f), CString(u"C"));
    p.SetValue(u"5");
    EXPECT_FLOAT_EQ(p.generic_parameter::GetNormalised(), 2.0f / 3.0f);
    EXPECT_EQ(p.GetDisplayText(), CString(u"C"));
    // The limits come from the items' values, 1 to 7, not from their indexes.
    EXPECT_EQ(p.GetMinimum(), 1);
    EXPECT_EQ(p.GetMaximum(), 7);
    // An empty list: nothing is written.
    FakeParameter empty(0, u"3");
    empty.generic_parameter::SetNormalised(0.5f);
    EXPECT_TRUE(empty.writes.empty());
}

// For the double, 4.5 reads as 0.45, a write is ignored, and formatting returns the current text
// whatever the position. The bool needs more than a half: 0.5 writes "0" while 0.6 formats as
// "true". The last type reads 0 although its value is 12.
TEST(ParameterRules, DoubleAndBoolRules) {
    FakeParameter d(3, u"4.5");
    EXPECT_FLOAT_EQ(d.generic_parameter::GetNormalised(), 0.45f);
    d.generic_parameter::SetNormalised(0.9f);
    EXPECT_TRUE(d.writes.empty());
    EXPECT_EQ(d.FormatNormalised(0.1f), CString(u"4.5"));
    FakeParameter b(4, u"1");
    EXPECT_FLOAT_EQ(b.generic_parameter::GetNormalised(), 1.0f);
    EXPECT_EQ(b.GetDisplayText(), CString(u"true"));
    b.generic_parameter::SetNormalised(0.5f);
    EXPECT_EQ(b.GetValueText(), CString(u"0"));
    EXPECT_EQ(b.FormatNormalised(0.6f), CString(u"true"));
    FakeParameter other(8, u"12");
    EXPECT_FLOAT_EQ(other.generic_parameter::GetNormalised(), 0.0f);
}

TEST(ParameterRules, NotificationsCarryTheirCodesAndData) {
    struct Recorder : Notifiable {
        void OnNotify(Notifier* source, int32_t code, void* data) override {
            seen.push_back({code, reinterpret_cast<intptr_t>(data)});
            // Code 8 is sent while the parameter is being destroyed at the end of the block below,
            // so the observer removes itself from inside the notification. The recorder is
            // declared outside that block because it must outlive the parameter.
            if (code == 8)
                source->RemoveObserver(this);
        }
        std::vector<std::pair<int32_t, intptr_t>> seen;
    } recorder;
    {
        generic_parameter p;
        p.AddObserver(&recorder);
        p.NotifyValueChanged();
        p.NotifyValueChangedOther();
        p.NotifyEnumListChanged();
        p.NotifyEnabledChanged();
    }
    const std::vector<std::pair<int32_t, intptr_t>> expected{{31, 0}, {31, 1}, {37, 0}, {38, 0}, {8, 0}};
    EXPECT_EQ(recorder.seen, expected);
}

// Steps of the next and previous modes: (list, value, mode, result).
TEST(EnumMapper, NextAndPreviousWrapAround) {
    struct Case {
        const char16_t* value;
        int32_t mode;
        const char16_t* result;
    } cases[] = {
        {u"7", 1, u"1"},  {u"1", 1, u"2"},  {u"5", 1, u"7"},  {u"99", 1, u"1"},  // next; not in list: first
        {u"1", -1, u"7"}, {u"2", -1, u"1"}, {u"7", -1, u"5"}, {u"99", -1, u"7"}, // previous; not in list: last
    };
    // Mode 1 steps one item forward and -1 one back, by place in the list and not by value: from
    // "7" at the end, next wraps to "1".
    for (const Case& c : cases) {
        FakeParameter p(0, c.value, kFour);
        auto* mapper = new control_mapper_bmc_enum(&p, c.mode, CString());
        CMyBmpCtrl image(u"arrow", mapper);
        mapper->SetNormalised(1.0f);
        EXPECT_EQ(p.GetValueText(), CString(c.result)) << CString(c.value).GetLength() << " mode " << c.mode;
        // A release (position 0) moves nothing.
        p.writes.clear();
        mapper->SetNormalised(0.0f);
        EXPECT_TRUE(p.writes.empty());
    }
}

TEST(EnumMapper, SelectModeLightsExactlyWhileTheValueMatches) {
    FakeParameter p(0, u"1", kFour);
    // The third argument is the value text that this control stands for. The mapper reads 1 while
    // the parameter holds it and 0 otherwise, which the image shows as 100 and 0.
    auto* mapper = new control_mapper_bmc_enum(&p, 0, u"2");
    CMyBmpCtrl led(u"led", mapper);
    EXPECT_FLOAT_EQ(mapper->GetNormalised(), 0.0f);
    p.SetValue(u"2");
    EXPECT_FLOAT_EQ(mapper->GetNormalised(), 1.0f);
    EXPECT_FLOAT_EQ(led.GetPosition(), 100.0f); // the watcher moved the image
    p.SetValue(u"5");
    EXPECT_FLOAT_EQ(led.GetPosition(), 0.0f);
    // A click sets the value text; a release does nothing.
    mapper->SetNormalised(1.0f);
    EXPECT_EQ(p.GetValueText(), CString(u"2"));
    p.writes.clear();
    mapper->SetNormalised(0.0f);
    EXPECT_TRUE(p.writes.empty());
    // Without a known image control the select mode reads 0.
    control_mapper_bmc_enum loose(&p, 0, u"2");
    // The parameter holds "2" at this point, so the value does match; the 0 comes only from the
    // lack of an image.
    EXPECT_FLOAT_EQ(loose.GetNormalised(), 0.0f);
}

TEST(EnumMapper, ContinuousDragReadsTheDraggedPositionWhileItSetsTheValue) {
    FakeParameter p(0, u"1", kFour);
    auto* mapper = new control_mapper_bmc_enum(&p, 3, CString());
    CMyBmpCtrl knob(u"knob", mapper);
    float seenDuringSet = -1.0f;
    // Asks the mapper for its position in the middle of the write, when code 31 arrives. A local
    // struct cannot use the test's variables, so it gets pointers, set before it starts observing.
    struct Spy : Notifiable {
        control_mapper_bmc_enum* mapper;
        float* seen;
        void OnNotify(Notifier*, int32_t code, void*) override {
            if (code == 31)
                *seen = mapper->GetNormalised();
        }
    } spy;
    spy.mapper = mapper;
    spy.seen = &seenDuringSet;
    p.AddObserver(&spy);
    mapper->SetNormalised(0.6f);
    EXPECT_EQ(p.GetValueText(), CString(u"5"));            // floor(3.99999 x 0.6) = index 2
    EXPECT_FLOAT_EQ(seenDuringSet, 0.6f);                  // the dragged position, not the item's 0.667
    EXPECT_FLOAT_EQ(mapper->GetNormalised(), 2.0f / 3.0f); // after the drag: the value's position
    // -1 means that no dragged position is pending, so reads go back to the parameter's value.
    EXPECT_FLOAT_EQ(mapper->GetPendingPosition(), -1.0f);
    // The spy is destroyed before the parameter, which still notifies its observers as it goes, so
    // it has to be removed first.
    p.RemoveObserver(&spy);
    // The hint travels from the parameter through the mapper to the image.
    p.hint = u"choose";
    EXPECT_EQ(knob.GetHint(), CString(u"choose"));
}

// The parameter lives on the heap so that it can go while the mapper and the image remain. After
// that a click must do nothing, the position reads 0 and the hint is empty.
TEST(EnumMapper, AParameterGoingAwayLeavesTheMapperHarmless) {
    auto p = std::make_unique<FakeParameter>(0, u"1", kFour);
    auto* mapper = new control_mapper_bmc_enum(p.get(), 1, CString());
    CMyBmpCtrl image(u"arrow", mapper);
    p.reset();
    mapper->SetNormalised(1.0f);
    EXPECT_FLOAT_EQ(mapper->GetNormalised(), 0.0f);
    EXPECT_EQ(mapper->GetHint(), CString());
}

} // namespace
