// The run-time dialogs driven by messages through the dialog hook: "Assign
// Controller" over a real patch manager's parameter, "Patch Copy" over a
// module with programs, the about box, the folder picker, and the places
// that open them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "engine/inter_thread_que.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "platform/gfx/file_dialog.h"
#include "shell/about_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/dlg_assign_controller.h"
#include "shell/patch_manager_links.h"
#include "shell/run_time_dialogs.h"
#include "tests/shell/shell_fixture.h"
#include "tests/parameters/patch_test_support.h"

namespace {

// The hook is one global slot: leaving the scope sets it to null and not to what was there before,
// so two scopes must not overlap. Clearing it matters because the hooks capture locals of the test
// by reference.
struct DialogHookScope {
    explicit DialogHookScope(DialogHook hook) { SetDialogHook(std::move(hook)); }
    ~DialogHookScope() { SetDialogHook(nullptr); }
};

// Members are destroyed in reverse order, so the manager goes before the host it was given. The
// parameter is a plain pointer to what the manager created from the info.
struct AssignFixture {
    AssignFixture(int32_t controller, const CString& sysex) {
        EnsureParameterClasses();
        manager.SetHost(&host);
        ModuleParameterInfo info;
        info.id = 0;
        info.datatype = 6;
        info.defaultText = u"0";
        info.name = u"Cutoff";
        parameter = manager.CreateParameterFromInfo(nullptr, info);
        // Both values are in place before a dialog opens, so they are the state that Cancel has to
        // bring back.
        parameter->SetControllerId(controller);
        parameter->SetSysexText(sysex);
    }
    // Runs the dialog with the hook; the answer of DoModal.
    INT_PTR Run(std::function<void(dlg_assign_controller&)> drive) {
        // The cast to a reference throws if some other dialog reaches the hook, so `drive` cannot
        // run against the wrong one. The scope is declared before the dialog and so outlives it.
        DialogHookScope scope([&](CDialog& d) { drive(dynamic_cast<dlg_assign_controller&>(d)); });
        dlg_assign_controller dialog(&manager, parameter, nullptr);
        return dialog.DoModal();
    }
    QuietPatchHost host;
    CPatchManager manager;
    PatchParameter_base* parameter = nullptr;
};

// Null when the control is not a list box; ClickRow checks for that, the direct uses in the tests
// rely on the id being right.
CListBox* List(CDialog& d, int id) { return dynamic_cast<CListBox*>(d.GetDlgItem(id)); }

// A click on a row of a list box, as the user makes it.
void ClickRow(CDialog& d, int id, int row) {
    CListBox* list = List(d, id);
    // A failed ASSERT here returns from ClickRow alone; the hook that called it goes on with its
    // next step.
    ASSERT_NE(list, nullptr);
    list->SetTopIndex(row);
    // A list cannot scroll past its last page, so the wanted row may not end up at the top. If row
    // 6 is asked for and the list stops with row 4 on top, the row is shown at position 2 and the
    // click lands at 2 * item height + 1.
    const int shown = row - list->GetTopIndex();
    list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, shown * list->GetItemHeight() + 1));
    list->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, shown * list->GetItemHeight() + 1));
}

// The button's command is handled before SendMessage returns, so the caller can check its effects
// on the next line.
void Click(CDialog& d, int id) { d.GetDlgItem(id)->SendMessage(BM_CLICK); }

CString Text(CDialog& d, int id) {
    CString text;
    d.GetDlgItemText(id, text);
    return text;
}

// Asks for visibility and not for existence: the controls a type does not use stay in the dialog,
// hidden, and their text can still be read.
bool Shown(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowVisible() != 0; }

constexpr int32_t Id(int32_t type, int32_t number) {
    // The type fills the top byte and the number the 24 bits below: Id(4, 1000) is 0x040003E8. The
    // number must lie between 0 and 0xFFFFFF or it would change the type. The shift is done
    // unsigned so that a type such as -1 is well defined.
    return static_cast<int32_t>(static_cast<uint32_t>(type) << 24) | number;
}

// Takes the place of a module with programs: it reports the program the test chose and notes the
// ranges it is asked to copy into, without copying anything.
class ProgramsModule : public CUG_with_patches {
public:
    int32_t GetCurrentProgram() override { return current; }
    void CopyCurrentProgram(int32_t first, int32_t last) override { copies.emplace_back(first, last); }
    int32_t current = 0;
    std::vector<std::pair<int32_t, int32_t>> copies;
};

} // namespace

TEST(AssignControllerDialog, OpensShowingTheParametersController) {
    struct Case {
        int32_t controller;
        int32_t row;
        const char16_t* number;
        bool nameList, numberEdit, sysexEdit;
        int32_t maximum;
    };
    // The row is the position in the type list, not the type number: type 20 sits in row 6. For
    // Poly Gate 0x85 is 133, of which the low seven bits are shown, 133 - 128 = 5. Bender takes no
    // number, so its 99 shows as 0. In -1 the type byte is 0xFF, which selects row 0.
    const Case cases[] = {
        {Id(4, 1000), 3, u"1000", false, true, false, 16383}, // NRPN 1000
        {Id(2, 7), 1, u"7", true, false, false, 0},           // CC 7
        {Id(20, 0x85), 6, u"5", false, true, false, 127},     // Poly Gate: 7 bits
        {Id(6, 99), 12, u"0", false, false, false, 0},        // Bender
        {-1, 0, u"0", false, false, false, 0},                // none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        AssignFixture f(c.controller, CString(u"F07E0A"));
        f.Run([&](dlg_assign_controller& d) {
            EXPECT_EQ(List(d, dlg_assign_controller::kTypeList)->GetCount(), 14);
            // The count is the same for each case: the names are filled in even when the list is
            // hidden.
            EXPECT_EQ(List(d, dlg_assign_controller::kNameList)->GetCount(), 128);
            EXPECT_EQ(List(d, dlg_assign_controller::kTypeList)->GetCurSel(), c.row);
            EXPECT_EQ(Text(d, dlg_assign_controller::kNumberEdit), c.number);
            EXPECT_EQ(Shown(d, dlg_assign_controller::kNameList), c.nameList);
            EXPECT_EQ(Shown(d, dlg_assign_controller::kNumberEdit), c.numberEdit);
            EXPECT_EQ(Shown(d, dlg_assign_controller::kNumberSpin), c.numberEdit);
            EXPECT_EQ(Shown(d, dlg_assign_controller::kSysexEdit), c.sysexEdit);
            // The stored text has no spaces; the edit shows it in pairs, each followed by a space,
            // the last one too.
            EXPECT_EQ(Text(d, dlg_assign_controller::kSysexEdit), u"F0 7E 0A ");
            if (c.numberEdit) {
                // Neither bound is expected to be -1, so a GetRange32 that wrote nothing would
                // fail the checks.
                int lo = -1, hi = -1;
                dynamic_cast<CSpinButtonCtrl*>(d.GetDlgItem(dlg_assign_controller::kNumberSpin))->GetRange32(lo, hi);
                EXPECT_EQ(lo, 0);
                EXPECT_EQ(hi, c.maximum);
            }
            if (c.nameList) {
                EXPECT_EQ(List(d, dlg_assign_controller::kNameList)->GetCurSel(), 7);
            }
        });
    }
}

TEST(AssignControllerDialog, ChoosingTypingSteppingAndOkWriteTheComposedId) {
    AssignFixture f(Id(4, 1000), CString());
    const INT_PTR result = f.Run([&](dlg_assign_controller& d) {
        // "CC" with the name-list entry 7: the selection alone writes nothing yet.
        ClickRow(d, dlg_assign_controller::kTypeList, 1);
        EXPECT_TRUE(Shown(d, dlg_assign_controller::kNameList));
        // A change of type takes effect at once. With no name chosen yet the number is 255, so the
        // parameter holds 0x020000FF until OK reads the selected row.
        EXPECT_EQ(f.parameter->GetControllerId(), Id(2, 255)); // no name selected
        ClickRow(d, dlg_assign_controller::kNameList, 7);
        EXPECT_EQ(f.parameter->GetControllerId(), Id(2, 255));
        Click(d, IDOK);
        // The click on OK has already ended the modal loop, though the hook is still running
        // inside the dialog.
        EXPECT_FALSE(d.IsModalRunning());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(f.parameter->GetControllerId(), Id(2, 7));

    // "Poly Gate": the typed number applies at once, the up-down steps it.
    f.Run([&](dlg_assign_controller& d) {
        // This dialog opens on the CC 7 that the first one left, so the type has to be chosen
        // again before a number can be typed.
        ClickRow(d, dlg_assign_controller::kTypeList, 6);
        d.SetDlgItemText(dlg_assign_controller::kNumberEdit, u"5");
        EXPECT_EQ(f.parameter->GetControllerId(), Id(20, 5));
        CWnd* spin = d.GetDlgItem(dlg_assign_controller::kNumberSpin);
        CRect r;
        spin->GetClientRect(&r);
        // One pixel below the top edge is in the upper half of the up-down, which counts up: 5
        // becomes 6, in the edit and in the parameter alike.
        spin->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.Width() / 2, 1)); // upper arrow
        spin->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.Width() / 2, 1));
        EXPECT_EQ(Text(d, dlg_assign_controller::kNumberEdit), u"6");
        EXPECT_EQ(f.parameter->GetControllerId(), Id(20, 6));
        // "<none>" writes the type byte -1 with no number.
        ClickRow(d, dlg_assign_controller::kTypeList, 0);
        // Compared unsigned because the top bit is set. The low 24 bits are 0 here, unlike the
        // plain -1 of the opening test, but the type byte is 0xFF in both.
        EXPECT_EQ(static_cast<uint32_t>(f.parameter->GetControllerId()), 0xFF000000u);
        ClickRow(d, dlg_assign_controller::kTypeList, 6);
        Click(d, IDOK);
    });
    EXPECT_EQ(f.parameter->GetControllerId(), Id(20, 6));
}

TEST(AssignControllerDialog, SysexTextIsStoredNormalised) {
    struct Case {
        const char16_t* typed;
        const char16_t* stored;
    };
    // Spaces are dropped and the letters a to f become capitals; characters that are no hex digits
    // stay as typed. In the second case x, y and Z are kept while f and b change.
    const Case cases[] = {{u"f0 7e 0a", u"F07E0A"}, {u"f0 xy  Zb", u"F0xyZB"}};
    for (const Case& c : cases) {
        AssignFixture f(Id(2, 1), CString());
        f.Run([&](dlg_assign_controller& d) {
            ClickRow(d, dlg_assign_controller::kTypeList, 4); // SYSEX
            EXPECT_TRUE(Shown(d, dlg_assign_controller::kSysexEdit));
            // Row 4 stands for type 5, and its number is 0 because the message itself is in the
            // text.
            EXPECT_EQ(f.parameter->GetControllerId(), Id(5, 0));
            d.SetDlgItemText(dlg_assign_controller::kSysexEdit, c.typed);
            Click(d, IDOK);
        });
        EXPECT_EQ(f.parameter->GetSysexText(), c.stored);
        EXPECT_EQ(f.parameter->GetControllerId(), Id(5, 0));
    }
}

TEST(AssignControllerDialog, CancelRestoresWhatTheParameterHadWhenOpened) {
    for (bool escape : {false, true}) {
        // One round starts with an empty text and the other with "F0", so both an empty and a
        // filled original must come back.
        AssignFixture f(Id(4, 1000), CString(escape ? u"" : u"F0"));
        const INT_PTR result = f.Run([&](dlg_assign_controller& d) {
            ClickRow(d, dlg_assign_controller::kTypeList, 4);
            d.SetDlgItemText(dlg_assign_controller::kSysexEdit, u"aa bb");
            ClickRow(d, dlg_assign_controller::kTypeList, 1);
            EXPECT_EQ(f.parameter->GetControllerId(), Id(2, 255));
            // The typed text reached the parameter and survived the change of type. Without these
            // two checks the test would also pass if nothing had been written before the cancel.
            EXPECT_EQ(f.parameter->GetSysexText(), u"AABB");
            if (escape) {
                // The key is meant for the dialog, so one of its controls gets the focus first.
                d.GetDlgItem(dlg_assign_controller::kTypeList)->SetFocus();
                DeliverKeyEvent(WM_KEYDOWN, VK_ESCAPE);
            } else {
                Click(d, IDCANCEL);
            }
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(f.parameter->GetControllerId(), Id(4, 1000));
        EXPECT_EQ(f.parameter->GetSysexText(), escape ? u"" : u"F0");
    }
}

TEST(AssignControllerDialog, AControllerLearntWhileOpenIsShown) {
    AssignFixture f(Id(2, 1), CString());
    f.Run([&](dlg_assign_controller& d) {
        int32_t learnt = Id(3, 300);
        // The write goes to the parameter's field directly, past the controls of the dialog, which
        // has to follow it. The 4 is the size of the int32_t.
        f.parameter->WriteField(dlg_assign_controller::kControllerField, 0, &learnt, 4);
        EXPECT_EQ(List(d, dlg_assign_controller::kTypeList)->GetCurSel(), 2); // RPN
        EXPECT_EQ(Text(d, dlg_assign_controller::kNumberEdit), u"300");
        Click(d, IDOK);
    });
    // OK must keep the learnt id and not write back the CC 1 with which the dialog opened.
    EXPECT_EQ(f.parameter->GetControllerId(), Id(3, 300));
}

TEST(PatchCopyDialog, CopiesIntoTheRangeAroundTheCurrentProgram) {
    struct Case {
        int32_t current;
        const char16_t* first;
        const char16_t* last;
        std::vector<std::pair<int32_t, int32_t>> copies;
        const char16_t* message; // null: closes
    };
    // Typed numbers count from 1 and programs from 0. "1" to "10" with program 5 current is 0 to 9
    // without 5, so two ranges are copied: 0 to 4 and 6 to 9. The second case shows that the ends
    // may be given in either order.
    const Case cases[] = {
        {5, u"1", u"10", {{0, 4}, {6, 9}}, nullptr},
        {5, u"10", u"1", {{0, 4}, {6, 9}}, nullptr},
        {0, u"1", u"1", {}, nullptr}, // only the current program
        {5, u"0", u"10", {}, u"Please enter an integer between 1 and 128."},
        {5, u"1", u"129", {}, u"Please enter an integer between 1 and 128."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.first).ToUtf8() + ".." + CString(c.last).ToUtf8());
        MessageBoxCapture boxes;
        ProgramsModule module;
        module.current = c.current;
        bool stayed = false;
        DialogHookScope scope([&](CDialog& d) {
            EXPECT_EQ(d.GetTemplate().resourceId, 147);
            // The edits open at the program after the current one, counted from 1: for program 5,
            // which the user sees as 6, that is "7".
            const std::u16string opened = CString::FromUtf8(std::to_string(c.current + 2)).Str();
            EXPECT_EQ(Text(d, dlg_patch_mgr::kFirstEdit), opened.c_str());
            EXPECT_EQ(Text(d, dlg_patch_mgr::kLastEdit), opened.c_str());
            d.SetDlgItemText(dlg_patch_mgr::kFirstEdit, c.first);
            d.SetDlgItemText(dlg_patch_mgr::kLastEdit, c.last);
            Click(d, dlg_patch_mgr::kCopyButton);
            // Read inside the hook, since the dialog is over once DoModal has returned.
            stayed = d.IsModalRunning();
        });
        dlg_patch_mgr dialog(&module, nullptr);
        const INT_PTR result = dialog.DoModal();
        EXPECT_EQ(module.copies, c.copies);
        if (c.message) {
            EXPECT_TRUE(stayed);
            // The hook returned without closing the dialog, and DoModal then answers as for a
            // cancel.
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_EQ(boxes.Texts()[0], c.message);
        } else {
            EXPECT_EQ(result, IDOK);
        }
    }
}

TEST(PatchCopyDialog, UpDownsStepWithinOneTo128AndEnterCopies) {
    ProgramsModule module;
    module.current = 126; // opens at 128
    DialogHookScope scope([&](CDialog& d) {
        CWnd* spin = d.GetDlgItem(dlg_patch_mgr::kFirstSpin);
        CRect r;
        spin->GetClientRect(&r);
        spin->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 1)); // up: stays at 128
        spin->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, 1));
        EXPECT_EQ(Text(d, dlg_patch_mgr::kFirstEdit), u"128");
        // Two pixels above the bottom edge is in the lower half, which counts down.
        spin->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, r.Height() - 2)); // down
        spin->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, r.Height() - 2));
        EXPECT_EQ(Text(d, dlg_patch_mgr::kFirstEdit), u"127");
        d.GetDlgItem(dlg_patch_mgr::kFirstEdit)->SetFocus();
        DeliverKeyEvent(WM_KEYDOWN, VK_RETURN, u'\r'); // the default button: "Copy ->"
    });
    dlg_patch_mgr dialog(&module, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The edits hold 127 and 128, programs 126 and 127 counted from 0. Program 126 is the current
    // one and is left out, which leaves the range from 127 to 127.
    EXPECT_EQ(module.copies, (std::vector<std::pair<int32_t, int32_t>>{{127, 127}}));
}

TEST(AboutDialog, ShowsTheAboutTextReadOnlyAndOkCloses) {
    ShellHarness h;
    auto* document = h.vst->Application().GetDocument();
    document->SetAboutText(CString(u"My Synth 1.0\r\nby me"));
    int shown = 0;
    DialogHookScope scope([&](CDialog& d) {
        ++shown;
        EXPECT_EQ(d.GetTemplate().resourceId, 164);
        // The count is 1 while the box is open and must be back at 0 after ShowAbout.
        EXPECT_EQ(RunningAboutBoxes(), 1);
        CWnd* edit = d.GetDlgItem(dlg_vst_about::kTextEdit);
        EXPECT_TRUE(edit->GetStyle() & ES_READONLY);
        EXPECT_TRUE(edit->GetStyle() & ES_MULTILINE);
        EXPECT_EQ(Text(d, dlg_vst_about::kTextEdit), u"My Synth 1.0\r\nby me");
        // The control is looked for by its text among the static controls, so the test does not
        // depend on an id for it. The text is read only for a child that passes the cast.
        bool credit = false;
        for (CWnd* child : d.Children())
            credit |= dynamic_cast<CStatic*>(child) && [&] {
                CString t;
                child->GetWindowText(t);
                return t == u"VST Plugin Technology by Steinberg";
            }();
        EXPECT_TRUE(credit);
        Click(d, IDOK);
        EXPECT_FALSE(d.IsModalRunning());
    });
    document->ShowAbout(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(RunningAboutBoxes(), 0);
    document->SetAboutText(CString());
    document->ShowAbout(nullptr); // no text: no box
    EXPECT_EQ(shown, 1);
}

TEST(RunTimeDialogs, ProgramMenuFileDialogAndFolderPickerAreWired) {
    ShellHarness h;
    auto* document = h.vst->Application().GetDocument();
    std::vector<int> opened;
    // This hook notes the template and closes nothing, so each dialog ends as soon as it returns
    // and the next call can open its own.
    DialogHookScope scope([&](CDialog& d) { opened.push_back(d.GetTemplate().resourceId); });
    // The program menu's copy command and the "Patch Commands" route.
    ASSERT_NE(h.vst->GetRootContainer(), nullptr);
    h.vst->GetRootContainer()->OnProgramMenu(1);
    VstPatchManagerHost links(h.vst);
    links.RunProgramMenuCommand(1);
    AssignFixture f(Id(2, 1), CString());
    links.OpenAssignControllerDialog(&f.manager, f.parameter);
    // The order tells the routes apart: the container's menu, the same command through the links,
    // then the controller dialog.
    EXPECT_EQ(opened, (std::vector<int>{147, 147, 197}));

    // The application's file dialog.
    FileDialogRequest seen;
    SetFileDialogHook([&](FileDialogRequest& r) {
        seen = r;
        // One hook serves both outcomes: the path "keep" plays a user who cancels.
        if (r.path == u"keep")
            return IDCANCEL;
        r.path = u"/tmp/x.fxp";
        return IDOK;
    });
    CString path = u"Main - Init";
    EXPECT_EQ(document->BrowseForFile(false, CString(u"fxp"), path), 1);
    EXPECT_EQ(path, u"/tmp/x.fxp");
    EXPECT_FALSE(seen.open);
    EXPECT_EQ(seen.extension, u"fxp");
    EXPECT_EQ(seen.path, u"Main - Init");
    path = u"keep";
    EXPECT_EQ(document->BrowseForFile(true, CString(u"fxb"), path), 0);
    // A cancel must leave the caller's path as it was, besides answering 0.
    EXPECT_EQ(path, u"keep");

    // The folder picker.
    SetFileDialogHook([&](FileDialogRequest& r) {
        seen = r;
        r.path = u"/tmp/";
        return IDOK;
    });
    CString folder = u"/home";
    EXPECT_TRUE(BrowseForFolder(CString(u"Choose"), folder));
    EXPECT_TRUE(seen.folderOnly);
    EXPECT_EQ(seen.title, u"Choose");
    EXPECT_EQ(seen.path, u"/home");
    EXPECT_EQ(folder, u"/tmp/");
    SetFileDialogHook([](FileDialogRequest&) { return IDCANCEL; });
    EXPECT_FALSE(BrowseForFolder(CString(u"Choose"), folder));
    EXPECT_EQ(folder, u"/tmp/");
    // The hook is global and no scope object clears it here, so it is reset by hand for the tests
    // that follow.
    SetFileDialogHook(nullptr);
}
