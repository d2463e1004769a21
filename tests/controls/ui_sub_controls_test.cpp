// Sub-controls: the "Menu Items" context menu and its one-shot selection, the
// popup menu's item list and its momentary choice, the text entry's mouse
// pin, the file dialog's trigger edge, sizes and flags, and what the list
// entry draws.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/module_info.h"
#include "catalogue/module_records.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/iplug.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "controls/cmycombobox.h"
#include "controls/cmyedit.h"
#include "gui/context_menu.h"
#include "controls/ui_sub_controls.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/gdi_objects.h"
#include "tests/gui_bindings/document_object.h"

namespace {

// Every value a variable was set to.
struct IntLog : control_std<int> {
    // Records each value in order, repeats included. Attaching may deliver a value too, so the
    // tests clear the log once everything is connected.
    void OnValueChanged() override { seen.push_back(GetValue()); }
    std::vector<int> seen;
};

// A document with a file dialog that answers from a script.
class DialogDocument : public CWirebloomDocBase, public ProgramFileHost {
public:
    // Logs the request before answering, so Call::start keeps the path as it was passed in. An
    // empty answer plays a cancelled dialog: it returns 0 and leaves path alone. Otherwise path is
    // replaced and 1 is returned.
    int BrowseForFile(bool open, const CString& extension, CString& path) override {
        calls.push_back({open, extension, path});
        if (answer.IsEmpty())
            return 0;
        path = answer;
        return 1;
    }
    // Names come back unchanged, so the tests can compare paths literally, without any folder
    // being put in front.
    CString ResolveFilePath(const CString& name, const CString&) override { return name; }
    struct Call {
        bool open;
        CString extension;
        CString start;
    };
    std::vector<Call> calls;
    CString answer;
};

// The children of a visual object, front to back.
struct ChildrenOf {
    // Only a reference is kept and each call makes a new iterator, so one ChildrenOf can be asked
    // again after children have been added.
    explicit ChildrenOf(CVisualOb& object) : object(object) {}
    int Count() {
        std::unique_ptr<it_visual_ob> it(object.CreateChildIterator());
        int n = 0;
        for (it->First(); !it->IsDone(); it->Next())
            ++n;
        return n;
    }
    // Does not check for an empty list; the tests call it only after Count has returned 1.
    CVisualOb* First() {
        std::unique_ptr<it_visual_ob> it(object.CreateChildIterator());
        it->First();
        return it->CurrentItem();
    }
    CVisualOb& object;
};

} // namespace

TEST(UiSubControls, FlagsAndPins) {
    ui_list_entry3 list;
    ui_menu_popup popup;
    ui_text_entry3 text;
    ui_file_dialog dialog;
    // The check masks first and then compares with the whole mask, so each of its bits must be set
    // while further flags are allowed.
    for (CVisualOb* object : {static_cast<CVisualOb*>(&list), static_cast<CVisualOb*>(&popup),
                              static_cast<CVisualOb*>(&text), static_cast<CVisualOb*>(&dialog)})
        EXPECT_EQ(object->GetFlags() & 0x149B2u, 0x149B2u);
    EXPECT_EQ(list.GetPinCount(), 8);
    EXPECT_EQ(popup.GetPinCount(), 10);
    EXPECT_EQ(text.GetPinCount(), 9);
    EXPECT_EQ(dialog.GetPinCount(), 4);
    // Pins are numbered from 0, so index 8 is the ninth pin: the last of the text entry's nine,
    // but the last but one of the popup's ten.
    EXPECT_EQ(popup.GetPin(8), &popup.heading);
    EXPECT_EQ(text.GetPin(8), &text.mouseDown);
    EXPECT_EQ(text.GetPin(8)->GetDirection(), 1);
    EXPECT_TRUE(list.IsClickable());
    variable<CString> hint(u"pick one");
    ASSERT_TRUE(list.hint.AttachTo(&hint));
    EXPECT_EQ(list.GetHint(), CString(u"pick one"));
}

TEST(UiSubControls, MenuItemsPulseTheMenuSelection) {
    ui_text_entry3 entry;
    // Each item is a text and the value it stands for. The values are deliberately not
    // consecutive, so that ids built from values differ from ids built from positions.
    variable<CString> items(u"Reset=3,Copy=7");
    variable<int> selection;
    IntLog log;
    ASSERT_TRUE(log.AttachTo(&selection));
    ASSERT_TRUE(entry.menuItems.AttachTo(&items));
    ASSERT_TRUE(entry.menuSelection.AttachTo(&selection));
    // Drops whatever the attaching delivered, so that only the command's own values are compared
    // below.
    log.seen.clear();

    ContextMenuBuilder builder;
    entry.AddContextMenuItems(&builder, 0, 0);
    ASSERT_EQ(builder.Items().size(), 2u);
    // The id is 41301 plus the item's value: Reset=3 gives 41304 and Copy=7 gives 41308. The
    // popup's own list, by contrast, numbers its entries by position.
    EXPECT_EQ(builder.Items()[0].id, 41304);
    EXPECT_EQ(builder.Items()[0].text, CString(u"Reset"));
    EXPECT_EQ(builder.Items()[0].group, 101);
    EXPECT_EQ(builder.Items()[1].id, 41308);
    EXPECT_EQ(builder.Items()[0].target, &entry);

    // The value is worked back from the id, 41308 - 41301 = 7, sent out, and followed at once by
    // 0. Without that return to 0, picking the same item twice would not change the variable the
    // second time.
    entry.OnContextMenuCommand(41308, 0, 0);
    EXPECT_EQ(log.seen, (std::vector<int>{7, 0}));
}

TEST(UiMenuPopup, ItemListAsAMenuAndMomentaryChoice) {
    ui_menu_popup popup;
    // The empty middle item still takes up a position, so "three" is at index 2.
    variable<CString> items(u"one=10,,three=30");
    variable<int> choice;
    variable<bool> momentary;
    IntLog log;
    ASSERT_TRUE(log.AttachTo(&choice));
    ASSERT_TRUE(popup.itemList.AttachTo(&items));
    ASSERT_TRUE(popup.choice.AttachTo(&choice));
    ASSERT_TRUE(popup.momentary.AttachTo(&momentary));
    log.seen.clear();

    int shown = -1;
    // The hook takes the place of the menu on screen and returns 0, meaning nothing was picked.
    // The choices are therefore made by hand further down, through OnContextMenuCommand.
    SetPopupMenuHook([&](HMENU menu, UINT, POINT, HWND) -> UINT {
        shown = GetMenuItemCount(menu);
        return 0;
    });
    popup.ShowPopup();
    // The hook is global and its lambda refers to locals of this test, so it must be removed
    // before they go out of scope.
    SetPopupMenuHook({});
    EXPECT_EQ(shown, 2); // the empty item has no entry
    // ShowPopup fills the shared builder, whose items are still there after the menu has closed.
    const auto& made = ContextMenuBuilder::Instance().Items();
    ASSERT_EQ(made.size(), 2u);
    // Ids count from 41551 by position, so index 0 gives 41551 and index 2 gives 41553.
    EXPECT_EQ(made[0].id, 41551);
    EXPECT_EQ(made[1].id, 41553); // by position in the list
    EXPECT_EQ(made[1].group, 100);

    // Id 41553 leads back to index 2 and so to its value 30. Momentary is still false, so no 0
    // follows and the choice stays.
    popup.OnContextMenuCommand(41553, 0, 0);
    EXPECT_EQ(log.seen, (std::vector<int>{30}));
    momentary.Set(true, nullptr);
    popup.OnContextMenuCommand(41551, 0, 0);
    EXPECT_EQ(log.seen, (std::vector<int>{30, 10, 0}));
    // This id stands for index 9, past the three positions in the list, and it leaves the choice
    // as it was.
    popup.OnContextMenuCommand(41560, 0, 0); // no such item
    EXPECT_EQ(log.seen.size(), 3u);
    // The builder is shared by the whole process, so its entries are cleared for the tests that
    // follow.
    ContextMenuBuilder::Instance().Reset();
}

// The menu pops up on a press, and on the release of Return, Space, Up or
// Down; other keys and the focus alone show nothing.
TEST(UiMenuPopup, APressOrAMenuKeyShowsTheMenu) {
    struct Case {
        const char* what;
        std::function<void(ui_menu_popup&)> act;
        int shows;
    };
    // Each row performs one action on a popup and gives the number of times the menu must appear.
    const Case cases[] = {
        {"press", [](ui_menu_popup& p) { p.OnLButtonDown(0, 2, 2); }, 1},
        {"Return", [](ui_menu_popup& p) { p.OnKeyUp(VK_RETURN, 1, 0); }, 1},
        {"Space", [](ui_menu_popup& p) { p.OnKeyUp(VK_SPACE, 1, 0); }, 1},
        {"Up", [](ui_menu_popup& p) { p.OnKeyUp(VK_UP, 1, 0); }, 1},
        {"Down", [](ui_menu_popup& p) { p.OnKeyUp(VK_DOWN, 1, 0); }, 1},
        {"Left", [](ui_menu_popup& p) { p.OnKeyUp(VK_LEFT, 1, 0); }, 0},
        {"a letter", [](ui_menu_popup& p) { p.OnKeyUp('A', 1, 0); }, 0},
        {"focus", [](ui_menu_popup& p) { p.SetFocus(); }, 0},
    };
    for (const Case& c : cases) {
        // A new popup for each row keeps focus or a held button from one action out of the next.
        ui_menu_popup popup;
        variable<CString> items(u"one=10,two=20");
        ASSERT_TRUE(popup.itemList.AttachTo(&items));
        // The rectangle has to contain the point (2, 2) used by the press row.
        popup.SetRect(RECT{0, 0, 40, 20});
        int shows = 0;
        int entries = 0;
        SetPopupMenuHook([&](HMENU menu, UINT, POINT, HWND) -> UINT {
            ++shows;
            entries = GetMenuItemCount(menu);
            return 0;
        });
        c.act(popup);
        SetPopupMenuHook({});
        EXPECT_EQ(shows, c.shows) << c.what;
        // The hook sets the entry count, so it says something only for rows that show a menu.
        if (c.shows > 0) {
            EXPECT_EQ(entries, 2) << c.what;
        }
    }
    ContextMenuBuilder::Instance().Reset();
}

TEST(UiTextEntry3, MouseDownFollowsTheButton) {
    ui_text_entry3 entry;
    control_std<bool> down;
    // The log side is a control attached straight to the entry's pin, with no variable in between,
    // so it receives what the entry itself sends.
    ASSERT_TRUE(down.AttachTo(&entry.mouseDown));
    entry.OnLButtonDown(0, 1, 1);
    EXPECT_TRUE(down.GetValue());
    entry.OnLButtonUp(0, 1, 1);
    EXPECT_FALSE(down.GetValue());
}

TEST(UiFileDialog, OpensOnReleaseOnly) {
    DialogDocument document;
    DocumentObject owner(&document);
    ui_file_dialog dialog;
    // The dialog finds its host through this object: the requests end up in the document that
    // owner wraps.
    dialog.SetDocOb(&owner);
    variable<CString> name(u"song.mid");
    variable<CString> extension(u"mid");
    variable<bool> save;
    ASSERT_TRUE(dialog.fileName.AttachTo(&name));
    ASSERT_TRUE(dialog.fileExtension.AttachTo(&extension));
    ASSERT_TRUE(dialog.saveMode.AttachTo(&save));
    control_std<bool> trigger;
    ASSERT_TRUE(trigger.AttachTo(&dialog.trigger));

    trigger.SetValue(false); // false to false: nothing
    EXPECT_TRUE(document.calls.empty());
    trigger.SetValue(true);
    EXPECT_TRUE(document.calls.empty());
    // Only the change from true to false opens the dialog, which is why the press before it left
    // the list of calls empty.
    trigger.SetValue(false); // released: the open dialog once; cancelled
    ASSERT_EQ(document.calls.size(), 1u);
    EXPECT_TRUE(document.calls[0].open);
    EXPECT_EQ(document.calls[0].extension, CString(u"mid"));
    EXPECT_EQ(document.calls[0].start, CString(u"song.mid"));
    // The answer is still empty, so the dialog counts as cancelled and the name must survive.
    EXPECT_EQ(name.Get(), CString(u"song.mid"));

    // The mode is looked up when the dialog opens, so changing it between two clicks is enough to
    // turn the next one into a save dialog.
    save.Set(true, nullptr);
    document.answer = u"/tmp/out.mid";
    trigger.SetValue(true);
    trigger.SetValue(false);
    ASSERT_EQ(document.calls.size(), 2u);
    EXPECT_FALSE(document.calls[1].open);
    // The accepted path is written back through the fileName pin into the attached variable.
    EXPECT_EQ(name.Get(), CString(u"/tmp/out.mid"));
    dialog.SetDocOb(nullptr);
}

TEST(UiListEntry3, DrawsTheChosenItemText) {
    ui_list_entry3 entry;
    variable<CString> items(u"alpha=1,beta=2");
    // The choice is an item's value, not its position: 2 picks "beta", the second of the two.
    variable<int> choice(2);
    ASSERT_TRUE(entry.itemList.AttachTo(&items));
    ASSERT_TRUE(entry.choice.AttachTo(&choice));
    // With ample room the entry asks for its text plus 3 pixels on each side, so anything above 6
    // proves that the text was measured.
    const SIZE most = entry.CalcSize(1000, 1000);
    EXPECT_GT(most.cx, 6);
    EXPECT_GT(most.cy, 6);
    // Offered less than it can use, the entry still asks for its minimum of 4 by 4.
    const SIZE least = entry.CalcSize(1, 1);
    EXPECT_EQ(least.cx, 4);
    EXPECT_EQ(least.cy, 4);
    entry.SetRect(RECT{0, 0, 80, 24});

    // Draws the entry into an 80 by 24 bitmap and returns the number of pixels that are no longer
    // white.
    auto inkWith = [&](bool greyedOn) {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap bitmap;
        bitmap.CreateBitmap(80, 24, 1, 32, nullptr);
        CBitmap* old = dc.SelectObject(&bitmap);
        // A bitmap created without initial data has undefined contents, so it is painted white
        // before anything is counted.
        dc.FillSolidRect(0, 0, 80, 24, RGB(255, 255, 255));
        variable<bool> greyed(greyedOn);
        EXPECT_TRUE(entry.greyed.AttachTo(&greyed));
        entry.Draw(&dc);
        int ink = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 80; ++x)
                if (dc.GetPixel(x, y) != RGB(255, 255, 255))
                    ++ink;
        // Nothing is drawn in the 3-pixel margin.
        for (int x = 0; x < 80; ++x)
            EXPECT_EQ(dc.GetPixel(x, 0), RGB(255, 255, 255));
        // The bitmap must be out of the device context before it is destroyed at the end of the
        // lambda.
        dc.SelectObject(old);
        // The variable is local to this call while the entry lives on, so both ends of the
        // connection are undone. Otherwise the pin would keep pointing at a destroyed variable,
        // and the next call attaches a new one.
        greyed.RemoveControl(&entry.greyed);
        entry.greyed.OnDetached();
        return ink;
    };
    EXPECT_GT(inkWith(false), 0);
    // The list holds only the values 1 and 2, so 7 matches no item and the bitmap must stay
    // entirely white.
    choice.Set(7, nullptr); // no such item: nothing to draw
    EXPECT_EQ(inkWith(false), 0);
}

namespace {

// Replaces the hooks that ui_control2 calls with versions that only record. The test thus sees
// which calls a new wire causes, how often, and with what arguments.
class RecordingControl2 : public ui_control2 {
public:
    explicit RecordingControl2(Module_Info* type) : ui_control2(type) {}
    void SetRange(const PlugRange& range) override { ranges.push_back(range.valueMaximum); }
    void SetFileExtension(const CString& extension) override { extensions.push_back(extension); }
    void NotifyParameterChanged(bool flag) override { notices.push_back(flag); }
    void SetValueText(int32_t index, const CString& text) override { texts.emplace_back(index, text); }
    std::vector<double> ranges;
    std::vector<CString> extensions;
    std::vector<bool> notices;
    std::vector<std::pair<int32_t, CString>> texts;
};

// The table has no end marker, so count must equal the number of records behind pins.
Module_Info& TypeOf(const char* id, const StaticPinRecord* pins, int32_t count) {
    auto* type = new Module_Info(); // lives as long as the process, as registered types do
    type->DescribeFromTable(StaticModuleRecord{0, id, -1, 0, nullptr, nullptr, 0x100, pins, count});
    return *type;
}

} // namespace

TEST(UiControl2, TakesRangeValueAndProgramHandlingFromItsFirstWire) {
    static const StaticPinRecord controlPins[] = {
        {u"Value", 1, 6, u"", u"", 0, u""},
        {u"Ignore Program Change", 0, 4, u"0", u"", 0, u""},
    };
    static const StaticPinRecord otherPins[] = {
        {u"In", 0, 6, u"0.25", u"", IO_IGNORE_PROGRAM_CHANGE, u""}, // ignores program changes
        {u"List", 0, 0, u"1", u"a,b", 0, u""},
    };
    // Static references build each type once, however often the test body runs in one process.
    static Module_Info& controlType = TypeOf("Control2 Test", controlPins, 2);
    static Module_Info& otherType = TypeOf("Control2 Peer Test", otherPins, 2);
    CContainer root;
    auto* control = new RecordingControl2(&controlType);
    auto* other = new CUG(&otherType);
    // The root receives both objects as raw pointers, and the test does not delete them itself.
    root.AddWire(control);
    root.AddWire(other);
    // Making the wire is what triggers the calls checked next; the control learns about the far
    // plug from it.
    root.CreateWire(control->FindPlugByName(u"Value"), other->FindPlugByName(u"In"));
    EXPECT_EQ(control->ranges.size(), 1u);
    EXPECT_EQ(control->extensions.size(), 1u);
    EXPECT_EQ(control->notices, (std::vector<bool>{false}));
    ASSERT_EQ(control->texts.size(), 1u);
    // The text comes from the default of the far plug "In", 0.25, and not from the control's own
    // "Value" plug, whose default is empty.
    EXPECT_EQ(control->texts[0].second, CString(u"0.25"));
    // This plug's own default is "0", so the "1" was written when the wire was made, following the
    // flag on the far plug.
    EXPECT_EQ(control->FindPlugByName(u"Ignore Program Change")->GetValueText(), CString(u"1"));

    // A second wire from the same plug changes nothing.
    root.CreateWire(control->FindPlugByName(u"Value"), other->FindPlugByName(u"List"));
    EXPECT_EQ(control->notices.size(), 1u);
}

TEST(UiListEntry3, FocusOpensAComboBoxOverItWhenWriteable) {
    ui_list_entry3 entry;
    variable<int> choice(2);
    variable<CString> items(u"alpha=1,beta=2");
    variable<bool> writeable(false);
    ASSERT_TRUE(entry.choice.AttachTo(&choice));
    ASSERT_TRUE(entry.itemList.AttachTo(&items));
    ASSERT_TRUE(entry.writeable.AttachTo(&writeable));
    entry.SetRect(RECT{10, 10, 90, 30});
    // Writeable is still false, so the focus must not create a child.
    entry.SetFocus();
    ChildrenOf children(entry);
    EXPECT_EQ(children.Count(), 0);

    writeable.Set(true, nullptr);
    // The focus is set again because writeable is examined at that moment; setting the variable
    // alone is not relied on to open the box.
    entry.SetFocus();
    ASSERT_EQ(children.Count(), 1);
    auto* combo = dynamic_cast<CMyComboBox3*>(children.First());
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->HasFlags(0x100)); // owned: deleted with the entry
    // The combo box is attached to the very variables the entry uses, so a choice made in it
    // reaches them directly instead of being copied back by the entry.
    EXPECT_EQ(combo->value.GetFeature(), &choice);
    EXPECT_EQ(combo->listOfValues.GetFeature(), &items);
    EXPECT_FALSE(combo->stylePin.IsBound()); // "Style" unconnected
    // A child's rectangle is relative to its parent: the entry spans 10 to 90 across and 10 to 30
    // down, so the combo box starts at 0 and is 80 wide and 20 high.
    const RECT r = combo->GetRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right - r.left, 80);
    EXPECT_EQ(r.bottom - r.top, 20);
}

TEST(UiTextEntry3, FocusOpensAnEditBoxOverItWhenWriteable) {
    ui_text_entry3 entry;
    variable<CString> text(u"hello");
    variable<bool> multiline(true);
    ASSERT_TRUE(entry.text.AttachTo(&text));
    ASSERT_TRUE(entry.multiline.AttachTo(&multiline));
    entry.SetRect(RECT{0, 0, 60, 40});
    entry.SetFocus(); // an unconnected "Writeable" reads false here (no record default)
    ChildrenOf children(entry);
    EXPECT_EQ(children.Count(), 0);
    // Attached only after the first focus, so the two attempts differ in nothing but this pin.
    variable<bool> writeable(true);
    ASSERT_TRUE(entry.writeable.AttachTo(&writeable));
    entry.SetFocus();
    ASSERT_EQ(children.Count(), 1);
    auto* edit = dynamic_cast<CMyEdit3*>(children.First());
    ASSERT_NE(edit, nullptr);
    // As with the combo box, the edit box shares the entry's variables, the multiline setting
    // among them.
    EXPECT_EQ(edit->text.GetFeature(), &text);
    EXPECT_EQ(edit->multiline.GetFeature(), &multiline);
}
