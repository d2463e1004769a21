// The MIDI-assignment table cell: what each column answers from its target,
// what it writes back, the controller names and the list entry it edits
// the controller with, and how it follows its target.
#include "controls/param_msg_map.h"

#include <memory>

#include <gtest/gtest.h>

#include "controls/cmycombobox.h"
#include "types/enum_list.h"

namespace {

// A target with a name, a value text, a controller and an NRPN of its own.
struct Target : generic_parameter {
    // The starting values all differ, so a column that answered with another column's property
    // would be caught.
    CString name = u"Cutoff";
    int32_t controller = 74;
    int32_t nrpn = 300;
    bool nameEditable = true;
    CString GetName() override { return name; }
    void SetName(const CString& text) override { name = text; }
    CString GetValueText() override { return CString(u"0.5"); }
    int32_t GetMidiController() override { return controller; }
    int32_t GetNrpn() override { return nrpn; }
    void SetMidiController(int32_t c) override { controller = c; }
    void SetNrpn(int32_t n) override { nrpn = n; }
    // This is what the cell asks to learn whether the name may be edited. The flag lets a test try
    // both answers.
    bool YesNoQuery3() override { return nameEditable; }
};

} // namespace

TEST(ParamMsgMap, ColumnAnswers) {
    struct Row {
        int32_t column;
        const char16_t* name;
        int32_t datatype;
        const char16_t* valueText;
        bool editable;
    };
    // Columns 30, 32 and 33 have fixed captions, while 31 is named after the target and shows its
    // value text. Column 34 stands for any column the cell does not know: empty texts, datatype 1
    // and no editing.
    const Row rows[] = {
        {30, u"Parameter Name", 1, u"Cutoff", true},
        {31, u"Cutoff", 1, u"0.5", false},
        {32, u"Controller", 0, u"74", true},
        {33, u"Non Registered Parameter Number", 0, u"300", true},
        {34, u"", 1, u"", false},
    };
    Target target;
    for (const Row& r : rows) {
        ParamMsgMap cell(&target, r.column);
        EXPECT_EQ(cell.GetName(), CString(r.name)) << r.column;
        EXPECT_EQ(cell.GetDatatype(), r.datatype) << r.column;
        EXPECT_EQ(cell.GetValueText(), CString(r.valueText)) << r.column;
        EXPECT_EQ(cell.IsEnabled(), r.editable) << r.column;
        // The cell's own constant answers.
        EXPECT_EQ(cell.GetMidiController(), -1);
        EXPECT_EQ(cell.GetNrpn(), -1);
        EXPECT_EQ(cell.GetNormalised(), 0.0f);
        EXPECT_EQ(cell.TextQuery1(), CString(u"err"));
        EXPECT_TRUE(cell.HasFlags(kVisOwned)) << "owned by its table";
        const RECT rect = cell.GetRect();
        EXPECT_TRUE(rect.left == -1 && rect.top == -1 && rect.right == -1 && rect.bottom == -1);
    }
    target.nameEditable = false;
    EXPECT_FALSE(ParamMsgMap(&target, 30).IsEnabled()) << "the name column follows the target";
    // A MIDI parameter number is sent as two halves of seven bits, so it runs over 128 x 128 =
    // 16384 values, from 0.
    EXPECT_EQ(ParamMsgMap(&target, 33).GetEnumList(), CString(u"range 0,16383"));
    EXPECT_EQ(ParamMsgMap(&target, 30).GetEnumList(), CString());
    // A cell without a target answers with empty text instead of reaching through the null
    // pointer.
    EXPECT_EQ(ParamMsgMap(nullptr, 32).GetValueText(), CString()) << "no target";
}

TEST(ParamMsgMap, SettingFromTextWritesTheTargetsProperty) {
    Target target;
    // Each cell is a temporary that is gone after its statement, so what is checked afterwards can
    // only be in the target.
    ParamMsgMap(&target, 30).SetValueFromText(u"Resonance");
    EXPECT_EQ(target.name, CString(u"Resonance"));
    ParamMsgMap(&target, 32).SetValueFromText(u"12ab");
    EXPECT_EQ(target.controller, 12) << "the leading digits";
    ParamMsgMap(&target, 33).SetValueFromText(u"Volume");
    EXPECT_EQ(target.nrpn, 0) << "not a number sets 0";
    // Columns 31 and 34 have nothing to write to, so all three properties must keep what the
    // earlier calls gave them.
    ParamMsgMap(&target, 31).SetValueFromText(u"9");
    ParamMsgMap(&target, 34).SetValueFromText(u"9");
    EXPECT_EQ(target.name, CString(u"Resonance"));
    EXPECT_EQ(target.controller, 12);
    EXPECT_EQ(target.nrpn, 0);
}

TEST(ParamMsgMap, ControllerListHasNoneAndEveryController) {
    const CString list = ParamMsgMap(nullptr, 32).GetEnumList();
    it_enum_list items(list);
    EXPECT_EQ(items.Count(), 129);
    items.First();
    ASSERT_FALSE(items.IsDone());
    EXPECT_EQ(items.CurrentItem()->text, CString(u"<none>"));
    EXPECT_EQ(items.CurrentItem()->value, -1);
    for (int32_t controller = 0; controller < 128; ++controller) {
        items.Next();
        ASSERT_FALSE(items.IsDone()) << controller;
        EXPECT_EQ(items.CurrentItem()->value, controller);
    }
    items.Next();
    EXPECT_TRUE(items.IsDone());
}

// The controller column's only feature is "AUTO_ID": the controller names
// and the target's controller; its list entry shows it in style 4. The
// other columns have no edit control.
TEST(ParamMsgMap, TheControllerColumnEditsThroughAListEntry) {
    Target target;
    ParamMsgMap cell(&target, 32);
    FeatureInfo info;
    ASSERT_TRUE(cell.GetFeatureInfo(0, info));
    EXPECT_EQ(info.name, CString(u"AUTO_ID"));
    // Addresses are compared, not contents: the feature must be the cell's own variable, so that
    // an edit made through it reaches the cell.
    EXPECT_EQ(info.variable, &cell.AutoId());
    EXPECT_FALSE(cell.GetFeatureInfo(1, info));
    EXPECT_EQ(cell.FindVariable(u"AUTO_ID"), &cell.AutoId());

    std::unique_ptr<CVisualOb> made(cell.CreateEditControl());
    auto* entry = dynamic_cast<CMyListEntry*>(made.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->list.GetFeature(), &cell.AutoId());
    EXPECT_EQ(entry->style.GetFeature(), &cell.ListStyle());
    // The list starts on the target's controller, 74, without anything having been set on the
    // entry itself.
    EXPECT_EQ(entry->list.GetValue(), 74);
    EXPECT_EQ(CString(entry->list.GetVariable()->GetMetaData().GetEnumList()), MidiControllerEnumList());
    EXPECT_EQ(entry->style.GetValue(), ParamMsgMap::kControllerListStyle);
    // The entry refers to variables that live inside the cell, so it is destroyed while the cell
    // still exists.
    made.reset();

    for (int32_t column : {30, 31, 33})
        EXPECT_EQ(ParamMsgMap(&target, column).CreateEditControl(), nullptr) << column;
}

TEST(ParamMsgMap, FollowsItsTargetsPropertyOfItsColumn) {
    struct Listener : Notifiable {
        std::vector<int32_t> codes;
        void OnNotify(Notifier* source, int32_t code, void*) override {
            codes.push_back(code);
            // The source is about to vanish, so the listener takes itself off the list from inside
            // the notification.
            if (code == kNotifyGoingAway)
                source->RemoveObserver(this);
        }
    };
    // Both objects are on the heap so that the test can end them in a chosen order, the target
    // before the cell that follows it.
    auto target = std::make_unique<Target>();
    auto cell = std::make_unique<ParamMsgMap>(target.get(), ParamMsgMap::kColumnController);
    Listener listener;
    cell->AddObserver(&listener);

    target->Notify(kNotifyParamName, nullptr);
    EXPECT_TRUE(listener.codes.empty()) << "another column's property";
    target->Notify(kNotifyParamController, nullptr);
    // The target's code is not passed on as it is. For this column the controller is the cell's
    // value, so the cell reports a changed value.
    EXPECT_EQ(listener.codes, std::vector<int32_t>{kNotifyParamValue});

    target.reset();
    EXPECT_EQ(cell->GetTarget(), nullptr) << "a destroyed target is forgotten";
    cell.reset();
    // Just these two codes in all, so the end of the target was not announced to the cell's own
    // listeners; the second code comes from the cell's own end.
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{kNotifyParamValue, kNotifyGoingAway}));
}
