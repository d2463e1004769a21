// The list box: its messages, what the user's clicks and keys select, the
// notifications they send, and scrolling.
#include "platform/gfx/list_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// These tests drive a CListBox that is a child of a Parent window, whose OnCommand records the
// notification code from the high word of wParam. A test can thus check both the state of the list
// and what it told its parent. SetUp creates the parent; a test must then call Make before it
// touches the list, since Make creates the list and sets the rowHeight that click positions are
// computed from.
class Parent : public CWnd {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        codes.push_back(HIWORD(wParam));
        return TRUE;
    }
    std::vector<UINT> codes;
};

struct ListBoxTest : ::testing::Test {
    // Declared before list, so it is destroyed after it: the child goes while its parent still
    // exists.
    Parent parent;
    CListBox list;
    int rowHeight = 0;
    void SetUp() override {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));
        rowHeight = 0;
    }
    void Make(DWORD style, int rows) {
        // The height of 10 is provisional: the item height is read from the created list, which is
        // then resized to hold exactly the rows asked for.
        ASSERT_TRUE(list.Create(style | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 120, 10), &parent, 7));
        rowHeight = list.GetItemHeight();
        list.MoveWindow(0, 0, 120, rowHeight * rows);
    }
};

} // namespace

TEST_F(ListBoxTest, MessagesKeepItemsSelectionAndData) {
    Make(LBS_NOTIFY, 4);
    EXPECT_EQ(list.AddString(u"b"), 0);
    EXPECT_EQ(list.AddString(u"c"), 1);
    EXPECT_EQ(list.InsertString(0, u"a"), 0);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(list.SetCurSel(2), 2);
    list.SetItemData(2, 99);
    // Returns the count left, 3 - 1 = 2; "c" moves from index 2 to 1 and takes its selection and
    // its data with it.
    EXPECT_EQ(list.DeleteString(0), 2);
    EXPECT_EQ(list.GetCurSel(), 1); // the selection follows its item
    EXPECT_EQ(list.GetItemData(1), 99u);
    CString text;
    EXPECT_EQ(list.GetText(1, text), 1);
    EXPECT_EQ(text, u"c");
    EXPECT_EQ(list.GetText(5, text), LB_ERR);
    EXPECT_EQ(list.GetTextLen(0), 1);
    EXPECT_EQ(list.FindStringExact(-1, u"C"), 1);
    EXPECT_EQ(list.FindStringExact(-1, u"zz"), LB_ERR);
    // With two items left, index 7 is out of range: the call fails and also clears the selection
    // that was on item 1.
    EXPECT_EQ(list.SetCurSel(7), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_TRUE(parent.codes.empty()); // messages never notify
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ListBoxTest, SortedListsKeepCaseBlindOrder) {
    Make(LBS_SORT, 4);
    for (const char16_t* s : {u"delta", u"Alpha", u"charlie", u"Bravo"})
        list.AddString(s);
    std::vector<CString> got;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString t;
        list.GetText(i, t);
        got.push_back(t);
    }
    EXPECT_EQ(got, (std::vector<CString>{u"Alpha", u"Bravo", u"charlie", u"delta"}));
}

TEST_F(ListBoxTest, ClicksKeysAndScrollingSelectAndNotify) {
    Make(LBS_NOTIFY, 4);
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL); // nothing to scroll: the bar hides
    for (int i = 0; i < 10; ++i)
        list.AddString(CString::FromUtf8(std::to_string(i)).GetString());
    EXPECT_TRUE(list.GetStyle() & WS_VSCROLL); // and shows again once the items overflow
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    list.GetScrollInfo(SB_VERT, &si);
    // nMax is the last index, not the count; with a page of 4 rows the highest top index is 9 - 4
    // + 1 = 6.
    EXPECT_EQ(si.nMax, 9);
    EXPECT_EQ(si.nPage, 4u);
    // One pixel into the third row, which is item 2 while the top index is 0.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, rowHeight * 2 + 1));
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(CWnd::GetFocus(), &list);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, rowHeight * 2 + 1)); // same item: no notice
    EXPECT_EQ(parent.codes, std::vector<UINT>{LBN_SELCHANGE});
    list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, rowHeight * 2 + 1));
    EXPECT_EQ(parent.codes.back(), LBN_DBLCLK);
    list.SendMessage(WM_KEYDOWN, VK_END);
    EXPECT_EQ(list.GetCurSel(), 9);
    EXPECT_EQ(list.GetTopIndex(), 6); // the selection is scrolled into view
    list.SendMessage(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(list.GetCurSel(), 8);
    list.SendMessage(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(list.GetTopIndex(), 0);
    list.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(list.GetTopIndex(), 4);
    list.SendMessage(WM_VSCROLL, SB_BOTTOM);
    EXPECT_EQ(list.GetTopIndex(), 6); // never past the last page
    // A click below the last item selects nothing.
    list.ResetContent();
    list.AddString(u"only");
    parent.codes.clear();
    // Row 3 is still inside the four-row window, but the only item fills row 0.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, rowHeight * 3));
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_TRUE(parent.codes.empty());
}
