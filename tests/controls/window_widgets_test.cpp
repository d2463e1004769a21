// The window widgets on a real (off-screen) window: edit boxes commit on focus
// loss, list boxes fill, select and report choices, the track bar and the
// up-down control follow their parameter, the push and browse buttons, the
// load bar; and the painted text labels.
#include <gtest/gtest.h>

#include "controls/cmybutton.h"
#include "controls/cmycombobox.h"
#include "controls/cmyedit.h"
#include "controls/cmysliderctrl.h"
#include "controls/cmytextlabel.h"
#include "core/cdocob.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// Drives the controls as children of one off-screen root window and checks what arrives at the
// other end: parameter writes, variable values, window text or pixels. A test builds a widget,
// hands it to the root, binds it to a FakeParameter or a variable, calls Open and then sends keys,
// mouse events or parent notifications. Results are read after the root has taken the focus or
// handled the message, because those are the moments at which the widgets commit.
class WindowWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset here and again in TearDown, so that widget state held in globals passes neither
        // into a test nor out of it.
        ResetWidgetGlobals();
        root.skin = LoadTestSkin({});
        root.CreateWindowFor();
    }
    void TearDown() override { ResetWidgetGlobals(); }

    // Expects a widget made with new: the root owns it from here on, and no test deletes one. The
    // qualified call uses the base's SetRect whatever the widget class itself declares.
    template <class Widget>
    Widget* Place(Widget* widget, RECT rect) {
        widget->CWndOb::SetRect(rect);
        root.AddOwnedChild(widget);
        return widget;
    }
    static CString WindowText(CWnd* wnd) {
        CString text;
        wnd->GetWindowText(text);
        return text;
    }
    // Sends one key message per UTF-16 unit up to the terminating zero. No target window is
    // passed, so a test gives its widget the focus first.
    void Type(const char16_t* text) {
        for (const char16_t* c = text; *c; ++c)
            DeliverKeyEvent(WM_KEYDOWN, 0, *c);
    }

    // Destroyed only after TearDown has run, and after the locals of the test body; objects that a
    // test lends to it have to be detached before they go.
    TestRoot root;
};

// ---- edits ------------------------------------------------------------------------------

TEST_F(WindowWidgets, EditCommitsTypedTextWhenItLosesTheFocusOnly) {
    FakeParameter p(1, u"hello");
    auto* edit = Place(new CMyEdit(1), RECT{10, 10, 110, 30});
    edit->SetParameter(&p);
    EXPECT_EQ(edit->GetKind(), 1);
    EXPECT_TRUE(edit->HasFlags(kVisTooltip));
    edit->Open();
    ASSERT_NE(edit->GetSafeHwnd(), nullptr);
    EXPECT_EQ(WindowText(edit), CString(u"hello"));
    EXPECT_FALSE(edit->IsModified());
    // Leaving without typing writes nothing back.
    edit->CWnd::SetFocus();
    // Handing the focus to the root is how these tests take it away from a widget, and so how they
    // trigger a commit.
    root.CWnd::SetFocus();
    EXPECT_TRUE(p.writes.empty());
    // Typing marks it modified; the focus loss commits once.
    edit->CWnd::SetFocus();
    // Puts an empty selection behind the five letters. Taking the focus selects the whole text, so
    // without this the key would replace "hello" instead of extending it.
    edit->SendMessage(EM_SETSEL, 5, 5);
    Type(u"!");
    EXPECT_TRUE(edit->IsModified());
    EXPECT_TRUE(p.writes.empty());
    root.CWnd::SetFocus();
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.writes[0], CString(u"hello!"));
    EXPECT_FALSE(edit->IsModified());
    // A value change from the parameter replaces the box text.
    p.SetValue(u"other");
    EXPECT_EQ(WindowText(edit), CString(u"other"));
}

// The 300 letters are set by program; it is the typed key that marks the box modified, the
// condition for a commit. The cut therefore shows in the write: more than 255 characters offered,
// 255 received.
TEST_F(WindowWidgets, CommittedTextIsCutTo255Characters) {
    FakeParameter p(1, u"");
    auto* edit = Place(new CMyEdit(1), RECT{0, 0, 100, 20});
    edit->SetParameter(&p);
    edit->Open();
    edit->SetWindowText(CString(std::u16string(300, u'a')));
    edit->CWnd::SetFocus(); // selects the whole text
    // Drops the selection, since otherwise the typed letter would replace all 300 and leave
    // nothing to cut.
    edit->SendMessage(EM_SETSEL, 300, 300);
    Type(u"b");
    root.CWnd::SetFocus();
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.writes[0].GetLength(), 255);
}

// Both keys arrive by the same route as letters, so the box has to take them out before they turn
// into text. If one got in, the box would count as modified and the focus loss would write to the
// parameter.
TEST_F(WindowWidgets, TabAndEnterMoveTheFocusWithoutMarkingTheBox) {
    FakeParameter p(3, u"1.5");
    auto* edit = Place(new CMyEdit(3), RECT{0, 0, 60, 20});
    EXPECT_TRUE(edit->HasFlags(kVisCentreInCell));
    edit->SetParameter(&p);
    edit->SetTabIndex(1);
    edit->Open();
    edit->CWnd::SetFocus();
    Type(u"\t\r");
    EXPECT_FALSE(edit->IsModified());
    EXPECT_EQ(WindowText(edit), CString(u"1.5"));
    root.CWnd::SetFocus();
    EXPECT_TRUE(p.writes.empty());
}

TEST_F(WindowWidgets, ADisabledParameterMakesTheBoxReadOnly) {
    FakeParameter p(1, u"fixed");
    p.enabled = false;
    auto* edit = Place(new CMyEdit(1), RECT{0, 0, 60, 20});
    edit->SetParameter(&p);
    edit->Open();
    EXPECT_TRUE(edit->HasFlags(kVisReadOnly));
    edit->CWnd::SetFocus();
    Type(u"xyz");
    EXPECT_EQ(WindowText(edit), CString(u"fixed"));
    p.enabled = true;
    // Assigning the field tells nobody; the notification is what makes the box drop its read-only
    // flag without being reopened.
    p.NotifyEnabledChanged();
    EXPECT_FALSE(edit->HasFlags(kVisReadOnly));
    edit->CWnd::SetFocus();
    Type(u"!");
    root.CWnd::SetFocus();
    ASSERT_EQ(p.writes.size(), 1u);
}

TEST_F(WindowWidgets, EditPopupCommitsIntoItsTextVariableAndGoes) {
    variable<CString> text(CString(u"abc"));
    Listener<CString> other;
    other.AttachTo(&text);
    // Cleared after attaching, so that the count covers the commit alone.
    other.count = 0;
    auto* popup = Place(new CMyEdit2, RECT{0, 0, 80, 20});
    popup->text.AttachTo(&text);
    popup->SetPopup(true);
    popup->Open();
    EXPECT_EQ(WindowText(popup), CString(u"abc"));
    popup->CWnd::SetFocus();
    popup->SendMessage(EM_SETSEL, 3, 3);
    Type(u"d");
    root.CWnd::SetFocus(); // commits, then the pop-up deletes itself
    // The popup pointer dangles from here on, so the outcome is read from the variable and from
    // the root's child list.
    EXPECT_EQ(text.Get(), CString(u"abcd"));
    EXPECT_EQ(other.count, 1);
    EXPECT_TRUE(root.children.empty());
}

// ---- list boxes -------------------------------------------------------------------------

TEST_F(WindowWidgets, ComboFillsSelectsTheFirstEqualValueAndReportsTheChoice) {
    FakeParameter p(0, u"2", u"A=1,B=2,B2=2,C=5");
    auto* combo = Place(new CMyCombobox(RECT{0, 0, 100, 20}), RECT{0, 0, 100, 20});
    combo->SetParameter(&p);
    combo->Open();
    ASSERT_NE(combo->GetSafeHwnd(), nullptr);
    EXPECT_EQ(combo->GetCount(), 4);
    // Both B at index 1 and B2 at index 2 carry the value 2; the first match wins.
    EXPECT_EQ(combo->GetCurSel(), 1);
    // Each item keeps its value, not its index, as item data: C sits at index 3 and carries 5.
    // That is how a choice turns into the text "5" below.
    EXPECT_EQ(static_cast<int>(combo->GetItemData(3)), 5);
    // A value no item carries: the first item, the value unchanged.
    p.SetValue(u"9");
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_TRUE(p.writes.empty());
    // The user's choice, reflected from the parent, becomes the value text.
    combo->SetCurSel(3);
    // SetCurSel raises no CBN_SELCHANGE in the Windows API, so the test sends the message a user's
    // choice would cause. It goes to the parent, with the control in LPARAM.
    root.SendMessage(WM_COMMAND, MAKEWPARAM(kComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.writes[0], CString(u"5"));
    // A new list keeps the selected value.
    p.SetList(u"X=0,C=5,Y=9");
    EXPECT_EQ(combo->GetCount(), 3);
    // The selection is found again by value: 5 was at index 3 in the old list and is at index 1 in
    // the new one.
    EXPECT_EQ(combo->GetCurSel(), 1);
    // An empty list: an empty box.
    p.SetList(u"");
    EXPECT_EQ(combo->GetCount(), 0);
}

TEST_F(WindowWidgets, PopupListSetsTheBoundListOnceAndOthersHearIt) {
    variable<short, MetaData_enum> list;
    list.GetMetaData().SetEnumList(CString(u"Lo=0,Mid=4,Hi=8"));
    Listener<short, MetaData_enum> other;
    other.AttachTo(&list);
    other.count = 0;
    struct Popup : CMyComboBox2 {
        // Counts, then passes the call on, so the popup still behaves like its base class.
        void OnControlChanged(generic_control* control) override {
            ++heard;
            CMyComboBox2::OnControlChanged(control);
        }
        int heard = 0;
    };
    auto* popup = Place(new Popup, RECT{0, 0, 80, 20});
    popup->list.AttachTo(&list);
    popup->SetPopup(true);
    popup->Open();
    EXPECT_EQ(popup->GetCount(), 3);
    // Forgets the calls made while attaching and opening; what is counted next comes from the
    // choice.
    popup->heard = 0;
    popup->SetCurSel(2);
    root.SendMessage(WM_COMMAND, MAKEWPARAM(kComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(popup));
    EXPECT_EQ(list.Get(), 8);
    EXPECT_EQ(other.count, 1);
    // The popup set the list itself and is not told of its own change, while the other listener
    // hears it once.
    EXPECT_EQ(popup->heard, 0);
    EXPECT_TRUE(popup->IsPopup());
    EXPECT_EQ(root.children.size(), 1u); // the focus put back did not delete it
    root.CWnd::SetFocus();               // losing the focus does
    EXPECT_TRUE(root.children.empty());
}

TEST_F(WindowWidgets, ComboWithPinsFollowsItsValueAndListPins) {
    auto* combo = Place(new CMyComboBox3, RECT{0, 0, 80, 20});
    variable<int> value(3);
    variable<CString> values(CString(u"a=1,b=3"));
    combo->value.AttachTo(&value);
    combo->listOfValues.AttachTo(&values);
    combo->Open();
    EXPECT_EQ(combo->GetCurSel(), 1);
    // The value stays 3 while the list changes, so the selection moves from index 1 (b=3) to index
    // 0 (x=3). Setting 5 then moves it to index 2 (z=5), and choosing index 1 writes back 4 (y=4).
    values.Set(CString(u"x=3,y=4,z=5"), nullptr);
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 0);
    value.Set(5, nullptr);
    EXPECT_EQ(combo->GetCurSel(), 2);
    combo->SetCurSel(1);
    root.SendMessage(WM_COMMAND, MAKEWPARAM(kComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(value.Get(), 4);
}

// ---- track bar, up-down, load bar -------------------------------------------------------

TEST_F(WindowWidgets, SliderThumbIsAtTheTopForOneAndSetsTheParameterFromItsPosition) {
    FakeParameter p(3, u"0");
    // The test supplies the normalised value by hand through fixedNormalised, so the thumb
    // position does not depend on converting the text "0".
    p.useFixedNormalised = true;
    p.recordOnlyNormalised = true;
    auto* slider = Place(new CMySliderCtrl, RECT{0, 0, 30, 56});
    slider->SetParameter(&p);
    slider->Open();
    EXPECT_EQ(slider->GetPos(), 100); // 0.0 at the bottom
    p.fixedNormalised = 1.0f;
    p.NotifyValueChanged();
    EXPECT_EQ(slider->GetPos(), 0);
    p.fixedNormalised = 0.333f;
    p.NotifyValueChanged();
    // Positions count downwards from the top: (1 - 0.333) * 100 is 66.7, which rounds to 67, where
    // truncation would give 66.
    EXPECT_EQ(slider->GetPos(), 67);
    slider->SetPos(50);
    root.SendMessage(WM_VSCROLL, MAKEWPARAM(TB_THUMBTRACK, 50), reinterpret_cast<LPARAM>(slider));
    ASSERT_EQ(p.normalisedWrites.size(), 1u);
    EXPECT_FLOAT_EQ(p.normalisedWrites[0], 0.5f);
    // The offered 10 by 10 is ignored; the slider keeps the size of its rectangle.
    EXPECT_EQ(slider->CalcSize(10, 10).cx, 30);
    EXPECT_EQ(slider->CalcSize(10, 10).cy, 56);
}

TEST_F(WindowWidgets, SpinWithoutParameterCountsFromOneTo128AndCommitsItsBuddy) {
    auto* spin = Place(new CMySpinButtonCtrl, RECT{0, 0, 18, 20});
    spin->Open();
    int low = 0, high = 0;
    spin->GetRange32(low, high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 128);
    EXPECT_EQ(spin->GetPos32(), 1);

    FakeParameter p(0, u"3", u"range 1,10");
    auto* edit = Place(new CMyEdit(0), RECT{20, 0, 60, 20});
    edit->SetParameter(&p);
    edit->Open();
    auto* buddySpin = Place(new CMySpinButtonCtrl, RECT{60, 0, 78, 20});
    buddySpin->SetBuddyEdit(edit);
    buddySpin->SetParameter(&p);
    buddySpin->Open();
    buddySpin->GetRange32(low, high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 10);
    EXPECT_EQ(buddySpin->GetPos32(), 3);
    // The edit never has the focus in this test, so the write can only be caused by the scroll
    // message to the spin.
    edit->SetWindowText(CString(u"4"));
    root.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), reinterpret_cast<LPARAM>(buddySpin));
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.writes[0], CString(u"4"));
    p.enabled = false;
    p.NotifyEnabledChanged();
    EXPECT_FALSE(buddySpin->IsWindowEnabled());
}

// The expected colours fit red = 155 + load and green = 255 - 2 * load. A load of 10 gives 165 and
// 235, the 0xA5EB00 read near the end.
TEST(LoadBar, ColourRunsFromGreenToRedAndAFullBarLeavesNoBlack) {
    struct Case {
        float load;
        COLORREF colour;
    } cases[] = {{0.0f, RGB(155, 255, 0)}, {50.0f, RGB(205, 155, 0)}, {100.0f, RGB(255, 55, 0)}};
    for (const Case& c : cases)
        EXPECT_EQ(CMyCpuLoadWnd::BarColour(c.load), c.colour) << c.load;
    CMyCpuLoadWnd load;
    load.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 110, 20), nullptr, 0);
    load.SetLoad(100.0f);
    UpdateAllWindows();
    Surface* surface = GetWindowSurface(&load);
    ASSERT_NE(surface, nullptr);
    // A COLORREF keeps red in its lowest byte, the surface in its third, so RGB(255, 55, 0) reads
    // as 0xFF3700. The mask drops the top byte.
    EXPECT_EQ(surface->GetPixel(50, 10) & 0xFFFFFFu, 0xFF3700u); // 0x00RRGGBB
    EXPECT_NE(surface->GetPixel(99, 10) & 0xFFFFFFu, 0u);
    load.SetLoad(10.0f);
    UpdateAllWindows();
    EXPECT_EQ(surface->GetPixel(50, 10) & 0xFFFFFFu, 0u); // black after the bar and its gap
    EXPECT_EQ(surface->GetPixel(5, 10) & 0xFFFFFFu, 0xA5EB00u);
    load.DestroyWindow();
}

// ---- buttons ----------------------------------------------------------------------------

TEST_F(WindowWidgets, PushButtonDrivesItsParameterOnceDownAndOnceUp) {
    FakeParameter p(3, u"0");
    p.recordOnlyNormalised = true;
    auto* button = Place(new CMyButton(CString()), RECT{10, 10, 30, 25});
    variable<float, MetaData_ranged<float>> positionVar;
    button->AttachTo(&positionVar);
    button->SetParameter(&p);
    button->Open();
    ASSERT_NE(button->GetSafeHwnd(), nullptr);
    EXPECT_EQ(button->GetPreferredSize().cx, 20);
    EXPECT_EQ(button->GetPreferredSize().cy, 15);
    // The point is in root coordinates and lies inside the button's rectangle, 10 to 30 across and
    // 10 to 25 down.
    DeliverMouseEvent(&root, WM_LBUTTONDOWN, 15, 15, MK_LBUTTON);
    EXPECT_FLOAT_EQ(positionVar.Get(), 1.0f);
    // Moving with the button held adds no write: the list below holds just the press and the
    // release.
    DeliverMouseEvent(&root, WM_MOUSEMOVE, 16, 15, MK_LBUTTON);
    DeliverMouseEvent(&root, WM_LBUTTONUP, 16, 15, 0);
    EXPECT_EQ(p.normalisedWrites, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(positionVar.Get(), 0.0f);
    // Without a parameter only the "Position" variable moves.
    button->SetParameter(nullptr);
    DeliverMouseEvent(&root, WM_LBUTTONDOWN, 15, 15, MK_LBUTTON);
    EXPECT_FLOAT_EQ(positionVar.Get(), 1.0f);
    DeliverMouseEvent(&root, WM_LBUTTONUP, 15, 15, 0);
    EXPECT_EQ(p.normalisedWrites.size(), 2u);
}

// A document that answers the file dialog.
class DialogDocument : public CWirebloomDocBase, public ProgramFileHost {
public:
    // Records the path as it came in, before overwriting it, so a test can see what the button
    // proposed. The path changes only for the answer 1; any other answer leaves it alone.
    int BrowseForFile(bool open, const CString& extension, CString& path) override {
        calls.push_back({open, extension, path});
        if (answer == 1)
            path = chosen;
        return answer;
    }
    CString ResolveFilePath(const CString& name, const CString&) override { return name; }
    struct Call {
        bool open;
        CString extension;
        CString path;
    };
    std::vector<Call> calls;
    int answer = 0;
    CString chosen;
};

// Gives the root a way to the document, through which the browse button reaches the dialog. It
// holds a plain pointer and owns nothing, so the document must outlive it.
class DocumentModule : public CDocOb {
public:
    explicit DocumentModule(CWirebloomDocBase* document) : document_(document) {}
    CWirebloomDocBase* GetDocument() override { return document_; }

private:
    CWirebloomDocBase* document_;
};

TEST_F(WindowWidgets, BrowseButtonWritesTheChosenFileAndKeepsItOnCancel) {
    DialogDocument document;
    DocumentModule module(&document);
    root.SetDocOb(&module);
    auto* browse = Place(new CMyBrowseButton2, RECT{0, 0, 20, 20});
    variable<CString> file(CString(u"old.wav"));
    variable<CString> extension(CString(u"wav"));
    browse->fileName.AttachTo(&file);
    browse->extension.AttachTo(&extension);
    browse->Open();
    EXPECT_EQ(browse->CalcSize(100, 100).cx, 20);
    root.SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(browse));
    ASSERT_EQ(document.calls.size(), 1u);
    EXPECT_TRUE(document.calls[0].open);
    EXPECT_EQ(document.calls[0].extension, CString(u"wav"));
    EXPECT_EQ(document.calls[0].path, CString(u"old.wav"));
    EXPECT_EQ(file.Get(), CString(u"old.wav")); // cancelled
    document.answer = 1;
    document.chosen = u"/tmp/new.wav";
    root.SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(browse));
    EXPECT_EQ(file.Get(), CString(u"/tmp/new.wav"));
    EXPECT_FALSE(browse->IsBusy());
    // The module is a local and the root outlives it, so the link is cut first.
    root.SetDocOb(nullptr);
}

// ---- labels -----------------------------------------------------------------------------

TEST_F(WindowWidgets, LabelSizesTakeOneBlankForAnEmptyTextAndFollowTheTitle) {
    auto* label = new CMyTextLabel(CString(), RECT{0, 0, 0, 0}, true);
    root.AddOwnedChild(label);
    const SIZE blank = label->CalcSize(0, 0);
    EXPECT_GT(blank.cx, 0);
    EXPECT_GT(blank.cy, 0);
    label->SetText(u"   ");
    EXPECT_EQ(label->CalcSize(0, 0).cx, 3 * blank.cx);
    CString title(u"Osc 1");
    // The new title travels as a pointer to a CString.
    label->OnNotify(nullptr, kNotifyTitle, &title);
    EXPECT_EQ(label->GetText(), CString(u"Osc 1"));
    // Follows a parameter's display text.
    FakeParameter p(0, u"2", u"Saw=1,Square=2");
    label->SetParameter(&p);
    // The label shows the name of the item whose value is 2, not the number.
    EXPECT_EQ(label->GetText(), CString(u"Square"));
    label->SetParameter(nullptr);
}

// 0xFFFFFF stands for "no colour set" and is replaced during Open by the colour of the
// "control_label" style; another value, such as 0x123456, is kept.
TEST_F(WindowWidgets, AWhiteTextColourTakesTheStylesColourAtOpening) {
    SkinFontInfo* style = root.skin->FindFontStyle(CString(u"control_label"));
    auto* unset = new CMyTextLabel(CString(u"x"), RECT{0, 0, 20, 12}, true);
    root.AddOwnedChild(unset);
    unset->SetTextColour(0xFFFFFF);
    unset->Open();
    EXPECT_EQ(unset->GetTextColour(), static_cast<uint32_t>(style->colour));
    auto* set = new CMyTextLabel(CString(u"x"), RECT{0, 0, 20, 12}, true);
    root.AddOwnedChild(set);
    set->SetTextColour(0x123456);
    set->Open();
    EXPECT_EQ(set->GetTextColour(), 0x123456u);
}

TEST_F(WindowWidgets, LabelTextWrapsOnlyWhenMultiline) {
    variable<CString> text(CString(u"iii iii iii iii iii iii iii iii"));
    variable<bool> multi(false);
    auto* label = new CMyTextLabel2;
    root.AddOwnedChild(label);
    label->text.AttachTo(&text);
    label->multiline.AttachTo(&multi);
    label->SetRect(RECT{0, 0, 60, 100});
    label->Open();
    // Paints the label afresh on each call and counts the pixels that are not white from the given
    // row down, so the two calls compare the label before and after the switch.
    auto inkBelow = [&](int32_t fromRow) {
        TilePainter tile(label);
        int ink = 0;
        for (int32_t y = fromRow; y < 100; ++y)
            for (int32_t x = 0; x < 60; ++x)
                if (tile.Pixel(x, y) != 0xFFFFFFu)
                    ++ink;
        return ink;
    };
    const int32_t lineHeight = label->MeasureSample().cy;
    // The rows from here down lie below the first line, so unwrapped text leaves them blank. The
    // same rows get ink once the flag changes, without the label being reopened.
    EXPECT_EQ(inkBelow(3 + lineHeight + 1), 0);
    multi.Set(true, nullptr);
    EXPECT_GT(inkBelow(3 + lineHeight + 1), 0);
}

} // namespace
