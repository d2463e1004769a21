// Widgets of the feature generation and the editable labels: the label's edit
// pop-up, the list entry's list pop-up, the text button, the feature image
// control and the edit box styled by name.
#include <gtest/gtest.h>

#include "controls/cmybmpctrl3.h"
#include "controls/cmybutton.h"
#include "controls/cmycombobox.h"
#include "controls/cmyedit.h"
#include "controls/cmytextlabel.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// Fixture for the widget tests. SetUp resets the widget globals and gives the root a skin with one
// two-frame image, and TearDown resets the globals again so that nothing set in one test carries
// over to the next.
class FeatureWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWidgetGlobals();
        TestImage toggle;
        toggle.name = "toggle";
        toggle.frames = 2;
        toggle.mouseResponse = 2;
        // Frame 0 is dark grey and frame 1 white, so one pixel read back tells which frame was
        // drawn.
        toggle.colour = [](int32_t frame, int32_t, int32_t) { return frame ? 0xFFFFFFu : 0x202020u; };
        root.skin = LoadTestSkin({toggle});
        root.CreateWindowFor();
    }
    void TearDown() override { ResetWidgetGlobals(); }
    // Sends a key-down per character with key code 0 and no key-up. No target window is passed, so
    // the caller has to focus the edit box first.
    static void Type(const char16_t* text) {
        for (const char16_t* c = text; *c; ++c)
            DeliverKeyEvent(WM_KEYDOWN, 0, *c);
    }
    TestRoot root;
};

// The press captures the mouse, the release adds an edit box to the root as a second child, and
// taking the focus away from that box writes its text to the variable and removes it.
TEST_F(FeatureWidgets, ClickingAnEditableLabelOpensAnEditorThatCommitsIntoItsText) {
    variable<CString> text(CString(u"name"));
    auto* label = new CMyTextLabel2;
    root.AddOwnedChild(label);
    ASSERT_NE(label->FindControl(CString(u"Text")), nullptr);
    label->FindControl(CString(u"Text"))->AttachTo(&text);
    EXPECT_EQ(label->FindControl(CString(u"Nothing")), nullptr);
    label->SetRect(RECT{10, 10, 90, 30});
    label->Open();
    label->OnLButtonDown(0, 5, 5);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), label);
    label->OnLButtonUp(0, 5, 5);
    ASSERT_EQ(root.children.size(), 2u);
    auto* edit = dynamic_cast<CMyEdit2*>(root.children.back());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->IsPopup());
    EXPECT_EQ(edit->GetRect().left, 10);
    EXPECT_EQ(edit->GetRect().top, 10);
    CString shown;
    edit->GetWindowText(shown);
    EXPECT_EQ(shown, CString(u"name"));
    edit->CWnd::SetFocus();
    // Puts the caret behind the four characters of "name" with nothing selected, so the typed "2"
    // is appended and gives "name2".
    edit->SendMessage(EM_SETSEL, 4, 4);
    Type(u"2");
    // Moving the focus is what commits. The editor leaves the root's children here, so the edit
    // pointer must not be used afterwards.
    root.CWnd::SetFocus();
    EXPECT_EQ(text.Get(), CString(u"name2"));
    EXPECT_EQ(root.children.size(), 1u);
    // Enter opens it too.
    label->OnChar(VK_RETURN, 1, 0);
    EXPECT_EQ(root.children.size(), 2u);
    root.CWnd::SetFocus();
    EXPECT_EQ(root.children.size(), 1u);
}

// The variable holds enum values (1 to 3) while the pop-up counts rows from 0: value 2 shows as
// row 1, and choosing row 2 stores value 3.
TEST_F(FeatureWidgets, ListEntryShowsTheChosenItemAndChoosesThroughItsPopup) {
    variable<short, MetaData_enum> list(2);
    list.GetMetaData().SetEnumList(CString(u"One=1,Two=2,Three=3"));
    auto* entry = new CMyListEntry;
    root.AddOwnedChild(entry);
    FeatureInfo info;
    ASSERT_TRUE(entry->GetFeatureInfo(0, info));
    EXPECT_EQ(info.name, CString(u"List"));
    ASSERT_TRUE(entry->GetFeatureInfo(1, info));
    EXPECT_EQ(info.name, CString(u"Style"));
    EXPECT_EQ(info.text, GetFontCategoryList());
    // The entry has two features, at 0 and 1; a false return marks the end of the list.
    EXPECT_FALSE(entry->GetFeatureInfo(2, info));
    entry->list.AttachTo(&list);
    entry->SetRect(RECT{0, 0, 80, 20});
    entry->Open();
    entry->OpenEditor();
    ASSERT_EQ(root.children.size(), 2u);
    auto* popup = dynamic_cast<CMyComboBox2*>(root.children.back());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetCount(), 3);
    EXPECT_EQ(popup->GetCurSel(), 1);
    popup->SetCurSel(2);
    // Setting the selection from code sends no notification, so the test sends the root the
    // message that a user's choice would cause.
    root.SendMessage(WM_COMMAND, MAKEWPARAM(kComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(popup));
    EXPECT_EQ(list.Get(), 3);
    root.CWnd::SetFocus();
    EXPECT_EQ(root.children.size(), 1u);
}

// Logs into vectors owned by the test, because the handler itself is handed to the button and the
// test keeps no pointer to it. The vectors have to outlive the last call.
struct RecordingHandler : TextButtonHandler {
    explicit RecordingHandler(std::vector<float>* log, std::vector<int32_t>* commands) : log(log), commands(commands) {}
    void OnPress(float value) override { log->push_back(value); }
    void OnCommand(int32_t id) override { commands->push_back(id); }
    std::vector<float>* log;
    std::vector<int32_t>* commands;
};

TEST_F(FeatureWidgets, TextButtonPressesAndReleasesItsParameterUnlessLatching) {
    std::vector<float> presses;
    std::vector<int32_t> commands;
    FakeParameter p(4, u"0");
    // The first colour is the text at rest, the second the text while pressed.
    auto* button = new CMyTextButton(CString(u"Go"), RECT{0, 0, 30, 12}, false, 0x111111, 0x222222,
                                     new RecordingHandler(&presses, &commands));
    root.AddOwnedChild(button);
    button->SetParameter(&p);
    EXPECT_EQ(button->GetTextColour(), 0x111111u);
    button->OnLButtonDown(0, 1, 1);
    EXPECT_EQ(p.GetValueText(), CString(u"1"));
    EXPECT_EQ(button->GetTextColour(), 0x222222u);
    button->OnLButtonUp(0, 1, 1);
    EXPECT_EQ(p.GetValueText(), CString(u"0"));
    EXPECT_EQ(presses, (std::vector<float>{1.0f, 0.0f}));
    button->SetLatching(true);
    // With latching on, key-down toggles and key-up changes nothing: from "0" the first stroke
    // gives "1", which survives the release, and the next key-down gives "0".
    button->OnKeyDown(VK_SPACE, 1, 0);
    button->OnKeyUp(VK_SPACE, 1, 0);
    EXPECT_EQ(p.GetValueText(), CString(u"1"));
    button->OnKeyDown(VK_SPACE, 1, 0);
    EXPECT_EQ(p.GetValueText(), CString(u"0"));
    button->OnContextMenuCommand(41305, 0, 0);
    EXPECT_EQ(commands, (std::vector<int32_t>{41305}));
    // Read-only: a press does nothing.
    button->SetFlags(kVisReadOnly, true);
    // Emptied first, so that an entry found below could come only from the read-only press.
    presses.clear();
    button->OnLButtonDown(0, 1, 1);
    EXPECT_TRUE(presses.empty());
    // The parameter is a local that dies before the fixture's root, which still holds the button,
    // so it is detached here.
    button->SetParameter(nullptr);
}

// A press sets Mouse Down and moves the position to 1; the release takes both back.
TEST_F(FeatureWidgets, FeatureImageControlSetsOnlyItsVariablesAndReturnsOnRelease) {
    auto* image = new CMyBmpCtrl2;
    root.AddOwnedChild(image);
    variable<float, MetaData_ranged<float>> position;
    variable<CString, MetaData_filename> name(CString(u"toggle"));
    variable<bool> down;
    variable<int> frames;
    ASSERT_TRUE(image->FindControl(CString(u"Animation Position"))->AttachTo(&position));
    ASSERT_TRUE(image->FindControl(CString(u"Filename"))->AttachTo(&name));
    ASSERT_TRUE(image->FindControl(CString(u"Mouse Down"))->AttachTo(&down));
    ASSERT_TRUE(image->FindControl(CString(u"Frame Count"))->AttachTo(&frames));
    // Opening loads the image named by the Filename variable and writes its frame count to the
    // attached variable.
    image->Open();
    ASSERT_NE(image->GetImage(), nullptr);
    EXPECT_EQ(frames.Get(), 2);
    EXPECT_EQ(image->GetPreferredSize().cx, 10);
    image->OnLButtonDown(0, 1, 1);
    EXPECT_TRUE(down.Get());
    EXPECT_FLOAT_EQ(position.Get(), 1.0f);
    EXPECT_EQ(image->GetFrameOffset(), 10); // redrawn without an echo
    image->OnLButtonUp(0, 1, 1);
    EXPECT_FALSE(down.Get());
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
    // This change comes from the variable rather than the mouse, and the control must follow it:
    // position 1 of two frames is frame 1, at offset 10.
    position.Set(1.0f, nullptr);
    EXPECT_EQ(image->GetFrameOffset(), 10);
    image->SetRect(RECT{0, 0, 10, 10});
    TilePainter tile(image);
    EXPECT_EQ(tile.Pixel(5, 5), 0xFFFFFFu);
    position.Set(0.0f, nullptr);
    TilePainter dark(image);
    EXPECT_EQ(dark.Pixel(5, 5), 0x202020u);
}

// The style is found although the skin says "heading 1" and the variable "Heading 1", so case does
// not matter in the lookup.
TEST_F(FeatureWidgets, EditBoxStyledByNameAlignsAsItsFontStyle) {
    SkinFontInfo* centred = new SkinFontInfo(CString(u"heading 1"), CString(u"Sans"), 12, 0);
    centred->flags = SkinFontInfo::kCentred;
    root.skin->Styles().AddTail(centred);
    auto* edit = new CMyEdit3;
    edit->CWndOb::SetRect(RECT{0, 0, 60, 20});
    root.AddOwnedChild(edit);
    variable<CString> style(CString(u"Heading 1"));
    variable<CString> text(CString(u"mid"));
    variable<bool> multi(true);
    // The variables are attached before Open, since alignment and multiline are checked in the
    // style of the window it creates.
    edit->style.AttachTo(&style);
    edit->text.AttachTo(&text);
    edit->multiline.AttachTo(&multi);
    edit->Open();
    ASSERT_NE(edit->GetSafeHwnd(), nullptr);
    const DWORD windowStyle = edit->GetStyle();
    EXPECT_EQ(windowStyle & ES_CENTER, ES_CENTER);
    EXPECT_EQ(windowStyle & 0x1044u, 0x1044u);
    // Enter in a multiline box is a new line, not a focus key.
    edit->CWnd::SetFocus();
    edit->SendMessage(EM_SETSEL, 3, 3);
    DeliverKeyEvent(WM_KEYDOWN, VK_RETURN, u'\r');
    EXPECT_TRUE(edit->IsModified());
    root.CWnd::SetFocus();
    // The text is compared with "mid" for inequality, which shows that Enter changed it without
    // fixing how the line break is stored.
    EXPECT_NE(text.Get(), CString(u"mid"));
}

} // namespace
