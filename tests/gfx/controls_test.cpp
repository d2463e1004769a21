// The standard controls: their notifications, reflected back to the control
// first, and their state.
#include "platform/gfx/controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what the controls send, in order of arrival, so that tests can check order as well as
// number. Returning TRUE marks a message as handled.
class Parent : public CWnd {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // The low word is the control's id and the high word the notification code; lParam carries
        // the sender as a CWnd pointer, which lets tests compare it with the address of their
        // control.
        commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CWnd*>(lParam)});
        return TRUE;
    }
    void OnVScroll(UINT code, UINT position, CWnd* bar) override { scrolls.push_back({code, position, bar}); }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
        // Only the code is copied. The header belongs to the sender and need not outlive the call,
        // so its pointer must not be stored.
        notifies.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return TRUE;
    }
    struct Command {
        int id;
        UINT code;
        CWnd* from;
    };
    struct Scroll {
        UINT code;
        UINT position;
        CWnd* bar;
    };
    // Counts a code over all senders; with two buttons on the parent, the result is the sum of
    // their clicks.
    int Count(UINT code) const {
        int n = 0;
        for (const Command& c : commands)
            n += c.code == code;
        return n;
    }
    std::vector<Command> commands;
    std::vector<Scroll> scrolls;
    std::vector<UINT> notifies;
};

class CountingCombo : public CComboBox {
public:
    // Receives the combo's own notification ahead of the parent. The message is tested first
    // because the high word of wParam holds a notification code only for WM_COMMAND.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE)
            ++reflected;
        return FALSE; // the parent sees it too
    }
    int reflected = 0;
};

struct Fixture : ::testing::Test {
    // Each test gets a new fixture, so the records start empty. The controls are locals of the
    // test body and are destroyed before this parent.
    Parent parent;
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no control is created on a
        // missing parent.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    }
};

using Controls = Fixture;

} // namespace

TEST_F(Controls, ComboChoiceByMouseNotifiesOnceReflectedFirst) {
    CountingCombo combo;
    // The rectangle's 120 pixels of height include the dropped list.
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, CRect(10, 10, 110, 130), &parent, 33));
    CRect r = combo.GetRectInParent();
    EXPECT_LT(r.Height(), 120); // the window keeps the closed height
    for (const char16_t* t : {u"Low", u"Mid", u"High"})
        combo.AddString(t);
    combo.SetItemData(2, 99);
    combo.SetCurSel(0);
    EXPECT_EQ(parent.Count(CBN_SELCHANGE), 0); // setting the selection notifies nobody
    // Positions are in the parent's coordinates: (20, 15) lies within the combo, which starts at
    // (10, 10). The list opens and must stay open after the button is released.
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 20, 15, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 20, 15, 0);
    ASSERT_TRUE(combo.GetDroppedState());
    EXPECT_EQ(parent.Count(CBN_DROPDOWN), 1);
    // The list is a top-level window of its own and, as the newest, the last one. Events sent to
    // it use its own coordinates.
    CWnd* list = GetTopWindows().back();
    int itemHeight = combo.ItemHeight();
    // Two item heights plus 2 pixels falls just inside the third item, index 2, which carries the
    // data 99.
    DeliverMouseEvent(list, WM_MOUSEMOVE, 5, 2 * itemHeight + 2, 0);
    DeliverMouseEvent(list, WM_LBUTTONUP, 5, 2 * itemHeight + 2, 0);
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), 99u);
    EXPECT_EQ(combo.reflected, 1);
    EXPECT_EQ(parent.Count(CBN_SELCHANGE), 1);
    // Keys step the selection of a closed box.
    combo.SetFocus();
    // A key counts as a choice by the user, so unlike SetCurSel it notifies: the selection goes
    // from 2 to 1 and the reflected count to 2.
    DeliverKeyEvent(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.reflected, 2);
    // With three items, index 7 is refused, and the call also clears the selection instead of
    // keeping 1.
    EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST_F(Controls, ButtonsClickOnReleaseInside) {
    CButton push, check;
    ASSERT_TRUE(push.Create(u"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 50, 20), &parent, 1));
    ASSERT_TRUE(check.Create(u"On", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 30, 80, 50), &parent, 2));
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    EXPECT_EQ(push.GetState() & BST_PUSHED, static_cast<UINT>(BST_PUSHED));
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 10, 10, 0);
    // ASSERT, because back() on an empty vector below would be undefined.
    ASSERT_EQ(parent.Count(BN_CLICKED), 1);
    EXPECT_EQ(parent.commands.back().from, &push);
    // Released outside: no click.
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    // (200, 150) is outside both buttons. The press still belongs to the push button, which must
    // drop it without a click.
    DeliverMouseEvent(&parent, WM_MOUSEMOVE, 200, 150, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 200, 150, 0);
    EXPECT_EQ(parent.Count(BN_CLICKED), 1);
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 5, 40, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 5, 40, 0);
    // The auto check box sets its own check on a click; the parent does nothing for it. The total
    // of 2 is one click from each button.
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    EXPECT_EQ(parent.Count(BN_CLICKED), 2);
}

TEST_F(Controls, EditTypesDeletesAndHonoursReadOnly) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 100, 20), &parent, 1));
    // Text set by the program does not mark the box as modified; only the typing below does.
    edit.SetWindowText(u"x");
    EXPECT_FALSE(edit.GetModify());
    edit.SetFocus();
    // Selects everything, so the first key replaces the text: "x" becomes "a", then "ab", and
    // backspace leaves "a". These are the three changes counted below.
    edit.SetSel(0, -1);
    DeliverKeyEvent(WM_KEYDOWN, 'A', u'a');
    DeliverKeyEvent(WM_KEYDOWN, 'B', u'b');
    DeliverKeyEvent(WM_KEYDOWN, VK_BACK, u'\b');
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"a"));
    EXPECT_TRUE(edit.GetModify());
    EXPECT_GE(parent.Count(EN_CHANGE), 3);
    edit.SetReadOnly(TRUE);
    DeliverKeyEvent(WM_KEYDOWN, 'C', u'c');
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"a"));
    // Enter in a single-line box inserts nothing.
    edit.SetReadOnly(FALSE);
    DeliverKeyEvent(WM_KEYDOWN, VK_RETURN, u'\r');
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"a"));
}

TEST_F(Controls, TrackBarDragReportsPositionsToTheParent) {
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_VERT | TBS_AUTOTICKS, CRect(0, 0, 30, 56), &parent, 33));
    slider.SetRange(0, 100);
    slider.SetPos(50);
    EXPECT_EQ(slider.GetPos(), 50);
    slider.SetPos(150);
    EXPECT_EQ(slider.GetPos(), 100); // clamped
    slider.SetPos(50);
    // Taken after the last SetPos, since the thumb moves with the position. The slider sits at (0,
    // 0) of the parent, so its own coordinates serve for the parent's mouse events too.
    CPoint thumb = slider.ThumbRect().CenterPoint();
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, thumb.x, thumb.y, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_MOUSEMOVE, thumb.x, 0, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, thumb.x, 0, 0);
    EXPECT_EQ(slider.GetPos(), 0); // the top is the minimum
    // Guards the access to the last two entries. The drag sends its tracking codes first; the
    // release then adds the final position and the end of tracking, in that order.
    ASSERT_GE(parent.scrolls.size(), 3u);
    EXPECT_EQ(parent.scrolls.front().code, TB_THUMBTRACK);
    EXPECT_EQ(parent.scrolls.front().bar, &slider);
    EXPECT_EQ(parent.scrolls[parent.scrolls.size() - 2].code, TB_THUMBPOSITION);
    EXPECT_EQ(parent.scrolls.back().code, TB_ENDTRACK);
}

TEST_F(Controls, UpDownStepsWithinItsRangeAndWritesTheBuddy) {
    CEdit buddy;
    ASSERT_TRUE(buddy.Create(WS_VISIBLE, CRect(0, 0, 40, 20), &parent, 5));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS, CRect(40, 0, 58, 20), &parent, 1023));
    spin.SetBuddy(&buddy);
    spin.SetRange32(1, 128);
    spin.SetPos(1);
    // The control is 20 pixels high, so y = 3 is in the upper half, which steps up, and y = 17
    // further down is in the lower half.
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 45, 3, MK_LBUTTON); // upper half
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 45, 3, 0);
    EXPECT_EQ(spin.GetPos32(), 2);
    CString text;
    buddy.GetWindowText(text);
    EXPECT_EQ(text, CString(u"2"));
    ASSERT_FALSE(parent.notifies.empty());
    EXPECT_EQ(parent.notifies[0], UDN_DELTAPOS);
    // The parent hears of the step as a scroll with the new position, 2, beside the notification
    // recorded above.
    ASSERT_GE(parent.scrolls.size(), 1u);
    EXPECT_EQ(parent.scrolls[0].code, SB_THUMBPOSITION);
    EXPECT_EQ(parent.scrolls[0].position, 2u);
    EXPECT_EQ(parent.scrolls[0].bar, &spin);
    // Two clicks down from 2: the first reaches 1, the second must have no effect.
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 45, 17, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 45, 17, 0);
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 45, 17, MK_LBUTTON);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 45, 17, 0);
    EXPECT_EQ(spin.GetPos32(), 1); // stops at the lower end
}

TEST_F(Controls, MultiLineEditBreaksLinesAndMovesBetweenThem) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                            CRect(0, 0, 120, 60), &parent, 1));
    edit.SetFocus();
    // The text comes from the character argument; the key code stays 'A' for both letters.
    for (char16_t c : std::u16string(u"ab"))
        DeliverKeyEvent(WM_KEYDOWN, 'A', c);
    // One return character goes in, but the text stores it as "\r\n".
    DeliverKeyEvent(WM_KEYDOWN, VK_RETURN, u'\r');
    for (char16_t c : std::u16string(u"cd"))
        DeliverKeyEvent(WM_KEYDOWN, 'C', c);
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"ab\r\ncd"));
    EXPECT_EQ(edit.GetLineCount(), 2);
    DeliverKeyEvent(WM_KEYDOWN, VK_UP); // from the end of "cd" to the end of "ab"
    DeliverKeyEvent(WM_KEYDOWN, 'X', u'X');
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"abX\r\ncd"));
    UpdateAllWindows(); // paints both lines and the caret without trouble
}

TEST_F(Controls, AHeldUpDownArrowRepeats) {
    DWORD now = 5000;
    // The clock reads now by reference, so time moves only when the test changes it. It must be
    // removed before the test ends, or it would read a dead variable.
    SetInputClock([&] { return now; });
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_VISIBLE, CRect(0, 0, 18, 20), &parent, 1023));
    spin.SetRange32(1, 128);
    spin.SetPos(1);
    // The press itself makes the first step, from 1 to 2, without waiting for the clock.
    DeliverMouseEvent(&parent, WM_LBUTTONDOWN, 5, 3, MK_LBUTTON);
    EXPECT_EQ(spin.GetPos32(), 2);
    // After 400 ms the held arrow starts to repeat and 50 ms later it steps again; the two pumps
    // together bring 2 to 4.
    now += 400;
    PumpWindowMessages();
    now += 50;
    PumpWindowMessages();
    EXPECT_EQ(spin.GetPos32(), 4);
    DeliverMouseEvent(&parent, WM_LBUTTONUP, 5, 3, 0);
    // Half a second would be enough for more steps if the arrow were still held, so an unchanged 4
    // shows that the release ended the repeat.
    now += 500;
    PumpWindowMessages();
    EXPECT_EQ(spin.GetPos32(), 4);
    SetInputClock(nullptr);
}
