// The MIDI-assignment table cell: what each column answers, the controller
// names it lists, and how it follows its target.
#include "parameters/param_msg_map.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/enum_list.h"

TEST(ParamMsgMap, ColumnAnswers)
{
    struct Row {
        int32_t column;
        const char16_t* name;
        int32_t datatype;
        bool editable;
        int16_t style;
    };
    const Row rows[] = {
        {30, u"Parameter Name", 1, true, 0},
        {31, u"Cutoff", 1, false, 0},
        {32, u"Controller", 0, true, 4},
        {33, u"Non Registered Parameter Number", 0, true, 0},
        {34, u"", 1, false, 0},
    };
    for (const Row& r : rows) {
        ParamMsgMap cell(nullptr, r.column);
        EXPECT_EQ(cell.Name(u"Cutoff"), CString(r.name)) << r.column;
        EXPECT_EQ(cell.Datatype(), r.datatype) << r.column;
        EXPECT_EQ(cell.IsEditable(true), r.editable) << r.column;
        EXPECT_EQ(cell.ListStyle(), r.style) << r.column;
    }
    EXPECT_FALSE(ParamMsgMap(nullptr, 30).IsEditable(false)) << "the name column follows the target";
    EXPECT_EQ(ParamMsgMap(nullptr, 33).EnumList(), CString(u"range 0,16383"));
    EXPECT_EQ(ParamMsgMap(nullptr, 30).EnumList(), CString());

    EXPECT_EQ(ParamMsgMap::NumberText(-1), CString(u"-1"));
    EXPECT_EQ(ParamMsgMap::NumberFromText(u"74"), 74);
    EXPECT_EQ(ParamMsgMap::NumberFromText(u"12ab"), 12) << "the leading digits";
    EXPECT_EQ(ParamMsgMap::NumberFromText(u"Volume"), 0) << "not a number sets 0";
}

TEST(ParamMsgMap, ControllerListHasNoneAndEveryController)
{
    const CString list = ParamMsgMap(nullptr, 32).EnumList();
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

TEST(ParamMsgMap, FollowsItsTargetsPropertyOfItsColumn)
{
    struct Listener : Notifiable {
        std::vector<int32_t> codes;
        void OnNotify(Notifier* source, int32_t code, void*) override
        {
            codes.push_back(code);
            if (code == kNotifyGoingAway)
                source->RemoveObserver(this);
        }
    };
    auto target = std::make_unique<generic_parameter>();
    auto cell = std::make_unique<ParamMsgMap>(target.get(), ParamMsgMap::kColumnController);
    Listener listener;
    cell->AddObserver(&listener);

    target->Notify(kNotifyParamName, nullptr);
    EXPECT_TRUE(listener.codes.empty()) << "another column's property";
    target->Notify(kNotifyParamController, nullptr);
    EXPECT_EQ(listener.codes, std::vector<int32_t>{kNotifyParamValue});

    target.reset();
    EXPECT_EQ(cell->GetTarget(), nullptr) << "a destroyed target is forgotten";
    cell.reset();
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{kNotifyParamValue, kNotifyGoingAway}));
}
