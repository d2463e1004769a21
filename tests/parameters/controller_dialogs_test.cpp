// The window-free logic of the run-time dialogs, and parameter watchers.
#include "parameters/controller_dialogs.h"

#include <gtest/gtest.h>

#include "parameters/param_watcher.h"

// A controller id keeps its type in the top byte and a number in the bits below. The dialog splits
// it into a list row and a number whose width depends on the type.
TEST(AssignControllerLogic, ControllerIdToTypeRowAndNumber) {
    struct Case {
        int32_t id;
        int32_t row;
        int32_t number;
    };
    // The last two entries both have 0xFF in the top byte and both give row 0, so the lower bits
    // do not matter there. In the poly pitch entry, 0x1C0 & 0x7F leaves 0x40.
    const Case cases[] = {
        {4 << 24 | 1000, 3, 1000},      // NRPN 1000
        {2 << 24 | 7, 1, 7},            // CC 7
        {3 << 24 | 0x12345, 2, 0x2345}, // RPN: low 16 bits
        {19 << 24 | 0x1C0, 7, 0x40},    // poly pitch: low 7 bits
        {5 << 24 | 9, 4, 0},            // SysEx
        {27 << 24 | 3, 11, 0},          // voice id
        {-1, 0, 0},                     // none
        {static_cast<int32_t>(0xFF000000u), 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is no expected result, so a row or number the function failed to write would show up.
        int32_t row = 99, number = 99;
        ControllerIdToDialog(c.id, row, number);
        EXPECT_EQ(row, c.row) << c.id;
        EXPECT_EQ(number, c.number) << c.id;
    }
    // Callers have to initialise both variables, since an unknown type writes neither.
    int32_t row = 5, number = 42;
    ControllerIdToDialog(40 << 24 | 3, row, number);
    EXPECT_EQ(row, 5) << "a type no row has leaves the row";
    EXPECT_EQ(number, 42) << "and the number";
}

TEST(AssignControllerLogic, ControlsPerTypeAndComposition) {
    // Rows are the ones from the test above: 3 is NRPN with a 14-bit maximum (16383), 7 is poly
    // pitch with a 7-bit one (127).
    const ControllerTypeControls nrpn = ControlsForTypeRow(3);
    EXPECT_TRUE(nrpn.numberEdit);
    EXPECT_EQ(nrpn.maximum, 16383);
    EXPECT_TRUE(ControlsForTypeRow(1).nameList);
    EXPECT_TRUE(ControlsForTypeRow(4).sysexEdit);
    EXPECT_EQ(ControlsForTypeRow(7).maximum, 127);
    EXPECT_TRUE(ControlsForTypeRow(12).zeroNumber);
    EXPECT_FALSE(ControlsForTypeRow(0).numberEdit);

    struct Case {
        int32_t row, numberEdit, listSelection, id;
    };
    // The CC row takes its number from the list, where -1 & 255 gives 255. Numbers that are too
    // large wrap instead of being refused: 70000 becomes 4464 and 300 becomes 44. The last two
    // rows drop the 5.
    const Case cases[] = {
        {1, 0, 7, 2 << 24 | 7},                       // CC from the name list
        {1, 0, -1, 2 << 24 | 255},                    // CC without a selection
        {3, 70000, 0, 4 << 24 | (70000 & 0xFFFF)},    // NRPN
        {7, 300, 0, 19 << 24 | (300 & 255)},          // poly pitch
        {12, 5, 0, 6 << 24},                          // bender
        {0, 5, 0, static_cast<int32_t>(0xFF000000u)}, // <none>
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeControllerId(c.row, c.numberEdit, c.listSelection), c.id) << c.row;
}

// Display puts a space after every byte, the last one included. Storing removes spaces and raises
// only hex digits, so "xg" stays as typed.
TEST(AssignControllerLogic, SysexTextShownAndStored) {
    EXPECT_EQ(SysexTextForDisplay(u"F07D01"), CString(u"F0 7D 01 "));
    EXPECT_EQ(NormaliseSysexText(u"f0 7d 0a"), CString(u"F07D0A"));
    EXPECT_EQ(NormaliseSysexText(u"f0 xg VV"), CString(u"F0xgVV")) << "other letters keep their case";
}

TEST(PatchCopyLogic, RangesSkipTheCurrentProgram) {
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;
    // The first two arguments count programs from 1, the current program and the results from 0,
    // with both ends included. Programs 1 to 10 are 0 to 9, and leaving out 5 splits them in two.
    EXPECT_EQ(PatchCopyRanges(1, 10, 5), (Ranges{{0, 4}, {6, 9}}));
    EXPECT_EQ(PatchCopyRanges(10, 1, 5), (Ranges{{0, 4}, {6, 9}})) << "swapped";
    EXPECT_EQ(PatchCopyRanges(6, 6, 5), Ranges{}) << "only the current program";
    EXPECT_EQ(PatchCopyRanges(6, 8, 5), (Ranges{{6, 7}}));
    EXPECT_EQ(PatchCopyRanges(3, 6, 5), (Ranges{{2, 4}}));
    // An end outside the limits yields no ranges at all; the request is not cut down to the valid
    // part.
    EXPECT_EQ(PatchCopyRanges(0, 6, 5), Ranges{}) << "outside 1..128";
    EXPECT_EQ(PatchCopyRanges(1, 129, 5), Ranges{});
}

namespace {
struct CountingWatcher : ParamWatcher {
    void OnValueChanged() override { ++values; }
    void OnListChanged() override { ++lists; }
    void OnStateChanged() override { ++states; }
    int values = 0, lists = 0, states = 0;
};
} // namespace

TEST(ParamWatcher, FollowsOneParameterAtATime) {
    CountingWatcher w;
    // On the heap so that it can be destroyed in mid-test. The watcher is declared first and so
    // outlives every parameter, including B, which is still watched when the test ends.
    auto a = std::make_unique<generic_parameter>();
    generic_parameter b;
    w.SetParameter(a.get());
    EXPECT_EQ(w.values, 1) << "refreshed when bound";
    a->Notify(kNotifyParamValue, nullptr);
    a->Notify(kNotifyParamList, nullptr);
    a->Notify(kNotifyParamEnabled, nullptr);
    EXPECT_EQ(w.values, 2);
    EXPECT_EQ(w.lists, 1);
    EXPECT_EQ(w.states, 1);

    // Binding to B must detach the watcher from A, or the next notification would raise the count
    // to 4.
    w.SetParameter(&b);
    a->Notify(kNotifyParamValue, nullptr);
    EXPECT_EQ(w.values, 3) << "only the bind to B refreshed";
    a.reset();
    EXPECT_EQ(w.GetParameter(), &b) << "destroying A leaves B watched";
    b.Notify(kNotifyParamValue, nullptr);
    EXPECT_EQ(w.values, 4);

    // Destroying the parameter being watched must clear the watcher's pointer, which would
    // otherwise dangle.
    auto c = std::make_unique<generic_parameter>();
    w.SetParameter(c.get());
    c.reset();
    EXPECT_EQ(w.GetParameter(), nullptr);
    w.SetParameter(&b);
    EXPECT_EQ(w.GetParameter(), &b) << "accepts a new parameter afterwards";
}
