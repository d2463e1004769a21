/*
 * Feeds enum list texts to it_enum_list and to the free functions that answer from the same texts,
 * and compares the results with tables of expected values. A text is either a comma list with
 * optional "=value" parts or "range lo,hi". Walk drives an iterator through First, IsDone,
 * CurrentItem and Next and copies the items out; Count() is checked beside it because it does not
 * always equal the number of items walked. The later tests cover searching, normalized positions,
 * comparing two lists and looking a name up in a table, where an unknown name raises a message box
 * that the test captures.
 */
#include "types/enum_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/message_box.h"

namespace {

// Holds one item by value with its text in UTF-8, so expected lists can be written as plain
// literals. The defaulted comparison takes in each member, so a member added here also has to be
// filled in by Walk and by the tables.
struct Item {
    std::int32_t index;
    std::string text;
    std::int32_t value;
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as (1, "b", 5)
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "(" << item.index << ", \"" << item.text << "\", " << item.value << ")";
}

// IsDone() is asked before the first CurrentItem(), so an empty list gives an empty vector. Items
// are copied because the iterator is gone when the function returns.
std::vector<Item> Walk(std::u16string_view list) {
    std::vector<Item> items;
    it_enum_list it(list);
    for (it.First(); !it.IsDone(); it.Next())
        items.push_back({it.CurrentItem()->index, it.CurrentItem()->text.ToUtf8(), it.CurrentItem()->value});
    return items;
}

TEST(EnumListText, ItemsAndCounts) {
    struct Case {
        const char16_t* list;
        std::vector<Item> items;
        std::int32_t count;
    };
    // An item without a number takes the previous value plus one, starting at 0: "a,b=5,c" gives
    // 0, 5, 6. The count is a column of its own because it can differ from the items: ",a" walks
    // two items and counts 1, "a,b," walks two and counts 3. For "range 5,3" the 3 fits the
    // distance between the bounds plus one, although nothing is walked.
    const Case cases[] = {
        {u"a,b=5,c", {{0, "a", 0}, {1, "b", 5}, {2, "c", 6}}, 3},
        {u"  Saw  =  7  ", {{0, "Saw", 7}}, 1},
        {u"x,=3", {{0, "x", 0}, {1, "=3", 1}}, 2}, // '=' first: all text, previous + 1
        {u",a", {{0, "", 0}, {1, "a", 1}}, 1},     // the leading comma is not counted
        {u"a,b,", {{0, "a", 0}, {1, "b", 1}}, 3},  // the trailing comma makes no item but counts
        {u"a,,b", {{0, "a", 0}, {1, "", 1}, {2, "b", 2}}, 3},
        {u"", {}, 0},
        {u"neg=-2,next", {{0, "neg", -2}, {1, "next", -1}}, 2},
        {u"a=x,b", {{0, "a", 0}, {1, "b", 1}}, 2}, // no digits read as 0
        {u"a=1=2", {{0, "a", 1}}, 1},              // the first '=' splits
        {u"\tOff\t,On ", {{0, "Off", 0}, {1, "On", 1}}, 2},
        {u"range 2,4", {{0, "2", 2}, {1, "3", 3}, {2, "4", 4}}, 3},
        {u"range -1, 1", {{0, "-1", -1}, {1, "0", 0}, {2, "1", 1}}, 3},
        {u"range 7", {{0, "7", 7}}, 1},                       // no comma: hi = lo
        {u"range 5,3", {}, 3},                                // no items, yet a count of 3
        {u"Range 1,2", {{0, "Range 1", 0}, {1, "2", 1}}, 2},  // capital R: a list
        {u" range 1,2", {{0, "range 1", 0}, {1, "2", 1}}, 2}, // leading space: a list
        {u"{AUTO}", {{0, "{AUTO}", 0}}, 1},                   // left to the owning module, not read here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(c.list), c.items) << CString(c.list).ToUtf8();
        // A fresh iterator is asked here, so Count() has to work without First() having been
        // called.
        EXPECT_EQ(it_enum_list(c.list).Count(), c.count) << CString(c.list).ToUtf8();
    }
}

TEST(EnumListText, RangeZeroToTwelve) {
    const std::vector<Item> items = Walk(u"range 0,12");
    // Both bounds belong to the range, hence 13 items. ASSERT ends the test on a wrong size,
    // before the loop could index past the end.
    ASSERT_EQ(items.size(), 13u);
    for (int i = 0; i <= 12; ++i)
        EXPECT_EQ(items[static_cast<std::size_t>(i)], (Item{i, std::to_string(i), i}));
}

TEST(EnumListText, RangesAtTheEndsOfTheIntegerRange) {
    struct Case {
        const char16_t* list;
        std::vector<Item> items;
        std::int32_t count;
    };
    // A walk up to 2147483647 has to stop without stepping to a larger int, since there is none.
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied.
    const Case cases[] = {
        {u"range 2147483646,2147483647", {{0, "2147483646", 2147483646}, {1, "2147483647", 2147483647}}, 2},
        {u"range -2147483648,-2147483647", {{0, "-2147483648", -2147483647 - 1}, {1, "-2147483647", -2147483647}}, 2},
        {u"range 2147483647", {{0, "2147483647", 2147483647}}, 1},
        // The span does not fit 32 bits: the count stops at the largest int.
        {u"range 0,-2147483648", {}, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(c.list), c.items) << CString(c.list).ToUtf8();
        EXPECT_EQ(it_enum_list(c.list).Count(), c.count) << CString(c.list).ToUtf8();
    }
    // The full range holds 4294967296 values, so the count stops at the largest int. It is only
    // counted, as a walk would take over four billion steps.
    EXPECT_EQ(it_enum_list(u"range -2147483648,2147483647").Count(), 2147483647);
    EXPECT_EQ(EnumMaxValue(u"range 2147483646,2147483647"), 2147483647);

    // A walk that is done stays done.
    it_enum_list it(u"range 1,2");
    for (it.First(); !it.IsDone(); it.Next()) {
    }
    it.Next();
    EXPECT_TRUE(it.IsDone());
}

TEST(EnumListText, FindValueAndIndexStayOnTheItem) {
    // The values are 1, 5 and 6, the last one following from mid, so searching for 6 lands on
    // index 2.
    it_enum_list it(u"low=1, mid=5, high");
    ASSERT_TRUE(it.FindValue(6));
    EXPECT_EQ(it.CurrentItem()->text, u"high");
    EXPECT_EQ(it.CurrentItem()->index, 2);
    ASSERT_TRUE(it.FindIndex(1));
    EXPECT_EQ(it.CurrentItem()->value, 5);
    // 2 lies between two listed values but belongs to no item. A failed search leaves the iterator
    // done, so the answer has to be checked before CurrentItem() is read.
    EXPECT_FALSE(it.FindValue(2));
    EXPECT_TRUE(it.IsDone());
    EXPECT_FALSE(it.FindIndex(3));

    // Built from the other text type, walked again from the start.
    it_enum_list again(CString(u"a,b"));
    EXPECT_TRUE(again.FindIndex(1));
    // First() has to undo the move to "b" made by the search above.
    again.First();
    EXPECT_EQ(again.CurrentItem()->text, u"a");
}

TEST(EnumQueries, TextsValuesAndBounds) {
    // The list counts on from 3, so b is 4. The 9 on the next line belongs to no item and gives an
    // empty text.
    EXPECT_EQ(EnumTextFromValue(u"a=3,b,c", 4), u"b");
    EXPECT_EQ(EnumTextFromValue(u"a=3,b,c", 9), u"");
    EXPECT_EQ(EnumTextFromValue(u"x=1,y=1", 1), u"x");     // the first item with the value
    EXPECT_EQ(EnumTextFromValue(u"range 0,3", 17), u"17"); // a range formats any value

    EXPECT_EQ(EnumFirstValue(u"a=3,b"), 3);
    // An empty list answers 0, which a caller cannot tell from a list whose first value is 0.
    EXPECT_EQ(EnumFirstValue(u""), 0);
    EXPECT_EQ(EnumFirstValue(u"range -4,4"), -4);
    EXPECT_EQ(EnumMaxValue(u"a=3,b,c=1"), 1); // the last item, not the largest
    EXPECT_EQ(EnumMaxValue(u"range 2,9"), 9);
    EXPECT_EQ(EnumMaxValue(u""), 0);
}

TEST(EnumQueries, NormalizedPositions) {
    EXPECT_EQ(EnumValueFromNormalized(u"a,b,c", 1.0f), 2);
    EXPECT_EQ(EnumValueFromNormalized(u"a,b,c", 0.5f), 1);
    EXPECT_EQ(EnumValueFromNormalized(u"a,b,c", 0.0f), 0);
    EXPECT_EQ(EnumValueFromNormalized(u"a=10,b=20", 0.99f), 20);
    EXPECT_EQ(EnumValueFromNormalized(u"", 0.5f), 0);
    // The position picks an item by its place, and the item's value is returned: halfway through
    // 10, 11, 12, 13 gives 12.
    EXPECT_EQ(EnumValueFromNormalized(u"range 10,13", 0.5f), 12);
    EXPECT_EQ(EnumValueFromNormalized(u"a=4,b=8", 7.0f), 8);  // beyond 1: the last item
    EXPECT_EQ(EnumValueFromNormalized(u"a=4,b=8", -1.0f), 0); // no item before the first

    EXPECT_FLOAT_EQ(EnumValueToNormalized(u"a=5,b=9", 9), 1.0f);
    EXPECT_FLOAT_EQ(EnumValueToNormalized(u"a=5,b=9", 5), 0.0f);
    // 7 is not in the list and gives 0, the same answer as the first item, so 0 does not prove
    // that the value was found.
    EXPECT_FLOAT_EQ(EnumValueToNormalized(u"a=5,b=9", 7), 0.0f);
    // The item has index 2 and the last index is 4, so the position is 2 / 4. With a single item
    // the last index is 0, and the answer is 0 rather than a division by zero.
    EXPECT_FLOAT_EQ(EnumValueToNormalized(u"a,b,c,d,e", 2), 0.5f);
    EXPECT_FLOAT_EQ(EnumValueToNormalized(u"only", 0), 0.0f);
}

TEST(EnumQueries, SameValuesIgnoresTexts) {
    EXPECT_TRUE(EnumListsHaveSameValues(u"a,b,c", u"x,y,z"));
    // Both sides yield 2 and 3, so the two forms of list compare by their values. A shared
    // beginning is not enough: "a,b" differs from "a,b,c".
    EXPECT_TRUE(EnumListsHaveSameValues(u"a=2,b", u"range 2,3"));
    EXPECT_FALSE(EnumListsHaveSameValues(u"a,b", u"a,b,c"));
    EXPECT_FALSE(EnumListsHaveSameValues(u"a,b=5", u"a,b=6"));
    EXPECT_TRUE(EnumListsHaveSameValues(u"", u""));
}

TEST(ValueFromNameTable, ExactNamesDefaultAndMessage) {
    const NameValue table[] = {{u"Soft Steal", 0}, {u"Hard Steal", 1}, {u"Overlap", 2}};
    // Has to exist before the lookups, since the test reads the boxes they raise from it.
    MessageBoxCapture boxes;
    EXPECT_EQ(ValueFromNameTable(u"Overlap", table, 3, 9, u"bad mode"), 2);
    // An empty name gives the default without a message; an unknown name, as below, gives the same
    // default and shows the text.
    EXPECT_EQ(ValueFromNameTable(u"", table, 3, 9, u"bad mode"), 9);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(ValueFromNameTable(u"overlap", table, 3, 9, u"bad mode"), 9); // case matters
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"bad mode");
    // The flags word of a message box also carries button and other bits, so the icon part is
    // masked out before comparing.
    EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, static_cast<std::uint32_t>(MB_ICONERROR));
}

} // namespace
