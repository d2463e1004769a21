// The context-menu builder: group order and separators, automatic ids,
// columns, sub-menus, checked items, dispatch; and the enum-list popup.
#include <gtest/gtest.h>

#include <vector>

#include "gui/context_menu.h"
#include "platform/gfx/cmenu.h"
#include "tests/gui/visual_fixtures.h"

namespace {

// Swaps popup tracking for a hook, so a menu can be built and shown with nobody there to pick an
// entry. A test queues items on the one shared ContextMenuBuilder, calls Show, and reads the
// copies that the hook left in shown and subs. Commands are sent by hand through Dispatch, and
// TestBox records those that reach it. The builder keeps its items after Show, so the fixture
// empties it before and after each test.
struct ShownItem {
    UINT flags;
    UINT_PTR id;
    CString text;
    HMENU sub;
};

// Records the tracked menu (a copy of its items and of its sub-menus).
class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        ContextMenuBuilder::Instance().Reset();
        // The items are copied while the menu is being tracked, so the checks after Show don't
        // depend on how long the menu lives.
        SetPopupMenuHook([this](HMENU menu, UINT flags, POINT at, HWND) -> UINT {
            ++tracked;
            trackFlags = flags;
            point = at;
            shown.clear();
            subs.clear();
            for (const MenuData::Item& item : menu->items) {
                shown.push_back(ShownItem{item.flags, item.id, item.text, item.subMenu});
                // Only items with a sub-menu add to subs, so an index in subs is not an index in
                // shown. One level is copied; a deeper sub-menu stays a bare handle.
                if (item.subMenu != nullptr) {
                    std::vector<ShownItem> sub;
                    for (const MenuData::Item& s : item.subMenu->items)
                        sub.push_back(ShownItem{s.flags, s.id, s.text, s.subMenu});
                    subs.push_back(sub);
                }
            }
            return choose;
        });
    }
    void TearDown() override {
        // The hook captures this, so it must go before the fixture does; a popup shown later would
        // otherwise write into a destroyed object.
        SetPopupMenuHook({});
        ContextMenuBuilder::Instance().Reset();
        ResetVisualGlobals();
    }

    int tracked = 0;
    UINT trackFlags = 0;
    POINT point{0, 0};
    UINT choose = 0;
    std::vector<ShownItem> shown;
    std::vector<std::vector<ShownItem>> subs;
};

TEST_F(ContextMenuTest, ItemsShowInGroupOrderWithSeparatorsBetweenGroups) {
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    TestBox target;
    builder.AddItem(&target, 1, u"B", 200, kMenuPlain);
    builder.AddItem(&target, 2, u"A", 100, kMenuPlain);
    builder.AddItem(&target, 3, u"C", 200, kMenuPlain);
    builder.Show(10, 20, nullptr);
    EXPECT_EQ(tracked, 1);
    EXPECT_TRUE(trackFlags & TPM_RIGHTBUTTON);
    EXPECT_EQ(point.x, 10);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, CString(u"A"));
    // Ids count up from 41301 in the order shown, not the order added: A came second but its group
    // 100 sorts first. The separator fills a place in shown but uses no id, so B at index 2 has
    // 41302.
    EXPECT_EQ(shown[0].id, 41301u);
    EXPECT_TRUE(shown[1].flags & MF_SEPARATOR);
    EXPECT_EQ(shown[2].text, CString(u"B"));
    EXPECT_EQ(shown[2].id, 41302u);
    EXPECT_EQ(shown[3].text, CString(u"C"));
    EXPECT_EQ(shown[3].id, 41303u);

    // The command comes back to the item's target with the item's own id.
    builder.Dispatch(41302 - 41301, 4, 5);
    ASSERT_EQ(target.commands.size(), 1u);
    EXPECT_EQ(target.commands[0].id, 1);
    EXPECT_EQ(target.commands[0].x, 4);
    // Three items have the indices 0 to 2, so 3 is the first one past the end; the separator does
    // not count.
    builder.Dispatch(3, 0, 0); // outside the list: nothing
    builder.Dispatch(-1, 0, 0);
    EXPECT_EQ(target.commands.size(), 1u);
}

TEST_F(ContextMenuTest, AColumnHolds32ItemsBeforeANewOneStarts) {
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    TestBox target;
    for (int i = 0; i < 40; ++i)
        builder.AddItem(&target, i, u"x", 0, kMenuPlain);
    builder.Show(0, 0, nullptr);
    ASSERT_EQ(shown.size(), 40u);
    // All items share group 0, so no separator shifts the indices. The flag sits on the item that
    // opens the new column: 0 to 31 fill the first, 32 to 39 the second.
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ((shown[i].flags & MF_MENUBARBREAK) != 0, i == 32) << i;
}

TEST_F(ContextMenuTest, SubMenusTakeTheItemsBetweenTheirBeginAndEnd) {
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    TestBox target;
    builder.AddItem(&target, 0, u"Sub", 0, kMenuBeginSub);
    builder.AddItem(&target, 5, u"One", 0, kMenuPlain);
    builder.AddItem(&target, 6, u"Two", 0, kMenuChecked);
    builder.AddItem(&target, 0, u"", 0, kMenuEndSub);
    builder.AddCommand(&target, 34950, u"Own", 0, kMenuPlain);
    builder.Show(0, 0, nullptr);
    // Five calls leave two top-level entries: the begin item becomes the popup, the next two go
    // inside it, and the end item is not shown.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].flags & MF_POPUP);
    EXPECT_EQ(shown[0].text, CString(u"Sub"));
    ASSERT_EQ(subs.size(), 1u);
    ASSERT_EQ(subs[0].size(), 2u);
    EXPECT_EQ(subs[0][0].id, 41302u); // the begin item took 41301
    EXPECT_EQ(subs[0][1].id, 41303u);
    EXPECT_TRUE(subs[0][1].flags & MF_CHECKED);
    EXPECT_FALSE(subs[0][0].flags & MF_CHECKED);
    EXPECT_EQ(shown[1].id, 34950u); // AddCommand keeps its id
    EXPECT_EQ(builder.FindTarget(34950), &target);
    EXPECT_EQ(builder.FindTarget(12345), nullptr);
    builder.Reset();
    EXPECT_TRUE(builder.Items().empty());
}

// The items stay after Show; an object deleted before its command arrives
// is no longer their target, so its commands reach nobody.
TEST_F(ContextMenuTest, ADeletedTargetGetsNoCommandFromTheItemsLeftInTheBuilder) {
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    TestBox staying;
    auto* leaving = new TestBox;
    builder.AddItem(leaving, 7, u"Gone", 0, kMenuPlain);
    builder.AddCommand(leaving, 34950, u"Gone too", 0, kMenuPlain);
    builder.AddItem(&staying, 8, u"Here", 1, kMenuPlain);
    builder.Show(0, 0, nullptr);
    delete leaving;
    EXPECT_EQ(builder.FindTarget(34950), nullptr);
    builder.Dispatch(0, 1, 1); // the deleted object's item: nothing
    // The deleted object's two entries keep their places in the list, so the third item is still
    // reached at index 2.
    builder.Dispatch(2, 1, 1);
    ASSERT_EQ(staying.commands.size(), 1u);
    EXPECT_EQ(staying.commands[0].id, 8);
}

TEST_F(ContextMenuTest, AnExistingPopupIsShownUnderItsText) {
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    CMenu programs;
    programs.CreatePopupMenu();
    programs.AppendMenu(MF_STRING, 34928, u"1:Init");
    // Detach takes the handle out of programs, so the CMenu no longer owns the menu that is handed
    // to the builder.
    builder.AddPopup(reinterpret_cast<intptr_t>(programs.Detach()), u"Programs", 50);
    builder.Show(0, 0, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].flags & MF_POPUP);
    EXPECT_EQ(shown[0].text, CString(u"Programs"));
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0][0].id, 34928u);
}

TEST_F(ContextMenuTest, AnEmptyMenuIsStillTracked) {
    ContextMenuBuilder::Instance().Show(0, 0, nullptr);
    EXPECT_EQ(tracked, 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ContextMenuTest, AListPopupNumbersTheEntriesOfAnEnumList) {
    TestBox box;
    box.ShowListPopupMenu(30, 40, u"Low=5,High=9");
    EXPECT_EQ(tracked, 1);
    // Texts and ids follow the position in the list, not the values 5 and 9: the first entry is 1
    // with 34928, the second is 2 with 34929.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, CString(u"1:Low"));
    EXPECT_EQ(shown[0].id, 34928u);
    EXPECT_EQ(shown[1].text, CString(u"2:High"));
    EXPECT_EQ(shown[1].id, 34929u);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetContextTarget(), &box);
}

} // namespace
