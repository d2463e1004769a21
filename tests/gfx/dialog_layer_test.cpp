// Dialogs made from templates and run modally through the dialog hook: the
// controls at their mapped places, data exchange with its refusals, and the
// dialog keys.
#include "platform/gfx/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gfx/window_backend.h"

namespace {

// Builds a small dialog from this template, runs it modally and checks its layout, its data
// exchange and its keys. A hook receives the dialog once its controls are filled, plays the user
// through messages or key events, and DoModal returns when the hook has finished; a dialog still
// running then is cancelled. Tests read members such as number afterwards to see what the exchange
// stored. The order of the controls matters: it sets the tab order and the first focus, and the
// up-down control takes the edit placed just before it as its buddy.
const DialogTemplate kTemplate{
    500,
    u"Test",
    200,
    100,
    u"MS Shell Dlg",
    8,
    DS_MODALFRAME | WS_CAPTION,
    {
        {u"Button", IDOK, 140, 7, 50, 14, u"OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
        {u"Button", IDCANCEL, 140, 24, 50, 14, u"Cancel", WS_VISIBLE | WS_TABSTOP},
        {u"Edit", 1000, 10, 10, 40, 13, u"", WS_VISIBLE | WS_BORDER | WS_TABSTOP},
        {u"msctls_updown32", 1001, 52, 10, 10, 14, u"", WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT},
        {u"Edit", 1002, 10, 40, 100, 40, u"", ES_MULTILINE | ES_WANTRETURN | WS_VISIBLE | WS_TABSTOP},
        {u"ListBox", 1003, 10, 82, 60, 14, nullptr, LBS_NOTIFY}, // hidden
        {u"Static", 1004, 70, 82, 60, 8, u"Label", WS_VISIBLE},
        {u"NoSuchClass", 1005, 0, 0, 1, 1, u"", WS_VISIBLE},
    }};

// The same exchange runs both ways: at initialisation it shows the members in the edits, and on OK
// it reads them back. The spin pointer is null until the first exchange, so use it only while the
// dialog runs.
class NumberDialog : public CDialog {
public:
    NumberDialog() : CDialog(kTemplate) {}
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 1001, spin);
        DDX_Text(dx, 1000, number);
        // Has to follow the DDX_Text of the same edit, because it checks the value just read and a
        // refusal puts the focus back on that edit. The member is already written by then, so
        // "129" leaves 129 in number although it is refused.
        DDV_MinMaxInt(dx, number, 1, 128);
        DDX_Text(dx, 1002, text);
    }
    int number = 5;
    CString text;
    CSpinButtonCtrl* spin = nullptr;
};

// The destructor clears the hook and does not restore an earlier one, so an inner scope that ends
// leaves no hook for the outer one. Keep the scope alive until DoModal has returned.
struct HookScope {
    explicit HookScope(DialogHook hook) { SetDialogHook(std::move(hook)); }
    ~HookScope() { SetDialogHook(nullptr); }
};

void PressKey(UINT vk, char16_t ch = 0) {
    DeliverKeyEvent(WM_KEYDOWN, vk, ch);
    DeliverKeyEvent(WM_KEYUP, vk);
}

// Sends the text as characters with key code 0, so no letter can be taken for a dialog key such as
// Tab or Enter.
void Type(const char16_t* text) {
    for (; *text; ++text)
        PressKey(0, *text);
}

} // namespace

TEST(DialogLayer, ControlsAreMadeFromTheTemplateInDialogUnits) {
    NumberDialog dialog;
    bool ran = false;
    HookScope scope([&](CDialog& d) {
        ran = true;
        CSize base = d.GetBaseUnits();
        EXPECT_EQ(base, DialogBaseUnits(u"MS Shell Dlg", 8));
        EXPECT_GT(base.cx, 3);
        EXPECT_GT(base.cy, 8);
        CRect client;
        d.GetClientRect(&client);
        EXPECT_EQ(client.Width(), 200 * base.cx / 4);
        EXPECT_EQ(client.Height(), 100 * base.cy / 8);
        CWnd* ok = d.GetDlgItem(IDOK);
        ASSERT_NE(dynamic_cast<CButton*>(ok), nullptr);
        // The edges are mapped, not the size: right is 140 + 50 = 190 and bottom is 7 + 14 = 21.
        // Rounding makes this differ. With a base height of 13, the top is 7 * 13 / 8 = 11 and the
        // bottom 21 * 13 / 8 = 34, a height of 23, while mapping the height alone gives 14 * 13 /
        // 8 = 22.
        EXPECT_EQ(ok->GetRectInParent(),
                  CRect(140 * base.cx / 4, 7 * base.cy / 8, 190 * base.cx / 4, 21 * base.cy / 8));
        EXPECT_NE(dynamic_cast<CEdit*>(d.GetDlgItem(1000)), nullptr);
        EXPECT_NE(dynamic_cast<CListBox*>(d.GetDlgItem(1003)), nullptr);
        EXPECT_FALSE(d.GetDlgItem(1003)->IsWindowVisible());
        EXPECT_NE(dynamic_cast<CStatic*>(d.GetDlgItem(1004)), nullptr);
        EXPECT_EQ(d.GetDlgItem(1005), nullptr); // unknown classes are left out
        EXPECT_EQ(dialog.spin->GetBuddy(), d.GetDlgItem(1000));
        EXPECT_EQ(d.SendMessage(DM_GETDEFID), MAKELONG(IDOK, DC_HASDEFID));
        // Initialisation showed the member and focused the first tab stop.
        CString shown;
        d.GetDlgItemText(1000, shown);
        EXPECT_EQ(shown, u"5");
        EXPECT_EQ(CWnd::GetFocus(), ok);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL); // not ended by the hook: cancelled
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(DialogLayer, OkValidatesAndRefusalsKeepTheDialogOpen) {
    struct Case {
        const char16_t* typed;
        const char16_t* message; // null: accepted
        int number;
    };
    // Text that is no number fails before the member is written, so number keeps its initial 5.
    // Spaces around the number and a plus sign are accepted.
    const Case cases[] = {
        {u"12", nullptr, 12},
        {u" +7 ", nullptr, 7},
        // A number out of range reaches the member, as in the class library.
        {u"0", u"Please enter an integer between 1 and 128.", 0},
        {u"129", u"Please enter an integer between 1 and 128.", 129},
        {u"1x", u"Please enter an integer.", 5},
        {u"", u"Please enter an integer.", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.typed).ToUtf8());
        MessageBoxCapture boxes;
        NumberDialog dialog;
        bool stillRunning = false;
        HookScope scope([&](CDialog& d) {
            d.SetDlgItemText(1000, c.typed);
            d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
            // An accepted click has already ended the dialog when it returns, so this tells
            // acceptance from refusal.
            stillRunning = d.IsModalRunning();
            if (stillRunning) {
                EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(1000)); // the refused edit
                // Cancel does not validate again, as the single expected message shows, and it
                // does not put the old number back either.
                d.GetDlgItem(IDCANCEL)->SendMessage(BM_CLICK);
            }
        });
        INT_PTR result = dialog.DoModal();
        if (c.message) {
            EXPECT_TRUE(stillRunning);
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_EQ(boxes.Texts()[0], c.message);
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(boxes.Texts().empty());
        }
        EXPECT_EQ(dialog.number, c.number);
    }
}

TEST(DialogLayer, EnterEscapeAndTab) {
    { // Enter in an edit presses the default button; Tab walks the tab stops.
        NumberDialog dialog;
        // The focus starts on OK, so the first Tab reaches Cancel. The up-down control, the hidden
        // list and the label have no tab stop, so the round is OK, Cancel, number edit, multi-line
        // edit.
        HookScope scope([&](CDialog& d) {
            PressKey(VK_TAB);
            EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(IDCANCEL));
            PressKey(VK_TAB);
            EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(1000));
            Type(u"42");
            PressKey(VK_TAB); // the multi-line edit, which wants Enter
            Type(u"a");
            PressKey(VK_RETURN, u'\r');
            Type(u"b");
            EXPECT_TRUE(d.IsModalRunning());
            PressKey(VK_TAB); // around to OK
            PressKey(VK_TAB);
            PressKey(VK_TAB);
            EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(1000));
            // The same key that made a line break in the multi-line edit ends the dialog from this
            // single-line one.
            PressKey(VK_RETURN, u'\r');
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.number, 42); // tabbing into the edit selected its "5"
        EXPECT_EQ(dialog.text, u"a\r\nb");
    }
    { // Escape cancels; so does closing the window.
        NumberDialog dialog;
        HookScope scope([&](CDialog&) { PressKey(VK_ESCAPE); });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // Replaces the Escape hook for a second run of the same dialog object, which can be run
        // again after it has ended.
        HookScope close([&](CDialog& d) {
            d.SendMessage(WM_CLOSE);
            EXPECT_FALSE(d.IsModalRunning());
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

TEST(DialogLayer, WithoutDisplayOrHookTheDialogCannotBeShown) {
    // With a display, DoModal would show the dialog and wait for a user.
    if (GetWindowBackend())
        GTEST_SKIP() << "a display is open";
    MessageBoxCapture boxes;
    NumberDialog dialog;
    // -1 sets a dialog that could not be shown apart from one that was cancelled.
    EXPECT_EQ(dialog.DoModal(), -1);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind(u"The dialog cannot be shown: ", 0), 0u);
}

TEST(DialogLayer, AnUpDownStepsFromTheNumberItsBuddyShows) {
    NumberDialog dialog;
    HookScope scope([&](CDialog& d) {
        dialog.spin->SetRange32(0, 50);
        CRect r;
        dialog.spin->GetClientRect(&r);
        struct Step {
            const char16_t* typed;
            bool up;
            const char16_t* shown;
        };
        // Each step starts from the typed text and is then held to the range 0 to 50: 20 goes up
        // to 21, 7 goes down to 6, and 99 goes up to 100, which is cut to 50.
        const Step steps[] = {{u"20", true, u"21"},
                              {u"7", false, u"6"},
                              {u"99", true, u"50"},
                              {u"x", true, u"x"}}; // no number: nothing to step
        for (const Step& s : steps) {
            d.SetDlgItemText(1000, s.typed);
            // One pixel from the top hits the upper arrow, and two less than the height hits the
            // lower one.
            int y = s.up ? 1 : r.Height() - 2;
            dialog.spin->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, y));
            dialog.spin->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, y));
            CString shown;
            d.GetDlgItemText(1000, shown);
            EXPECT_EQ(shown, s.shown) << CString(s.typed).ToUtf8();
        }
    });
    dialog.DoModal();
}

namespace {
// Keeps firing until it finds a running modal dialog, then sends it the command of an OK click and
// stops its own timer, so the timer may expire before the dialog is up.
void CloseOpenDialogs(HWND, UINT, UINT_PTR id, DWORD) {
    for (CWnd* top : GetTopWindows())
        if (auto* d = dynamic_cast<CDialog*>(top); d && d->IsModalRunning()) {
            d->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            KillTimer(nullptr, id);
        }
}
} // namespace

TEST(DialogLayer, WithADisplayTheModalLoopPumpsUntilTheDialogEnds) {
    if (!GetWindowBackend())
        GTEST_SKIP() << "no display";
    NumberDialog dialog;
    // Has to be set before DoModal, which does not return until the dialog ends. No hook is set
    // here, so the timer, fired by the modal loop, is what ends it.
    SetTimer(nullptr, 0, 20, CloseOpenDialogs);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // OK read the 5 back from the edit that initialisation had filled.
    EXPECT_EQ(dialog.number, 5);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}
