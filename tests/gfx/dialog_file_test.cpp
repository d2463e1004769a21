// The file dialog and the folder picker: answered by their hook, and driven
// through their window's messages over a temporary folder.
#include "platform/gfx/file_dialog.h"
#include "platform/gfx/message_box_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the file dialog and the folder picker without a user, each test on a folder tree of its
// own. A hook set before RunFileDialog either answers the request itself or receives the created
// dialog, fills its edit and lists by messages, and lets RunFileDialog return. What the dialog
// decided is then read from the result code and from request.path. The hooks are global and their
// lambdas capture test locals by reference, so TearDown clears both before it removes the tree.
// The process id in the folder name keeps parallel runs apart, and the tree is removed first in
// case an earlier process with that id left one.
struct FileDialogTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        root = (fs::temp_directory_path() / ("wb_file_dialog_" + std::to_string(::getpid()))).string();
        fs::remove_all(root);
        fs::create_directories(root + "/Sub");
        fs::create_directories(root + "/.hidden");
        // The mix of cases and extensions is needed by the listing test: "B.FXP" has to match the
        // extension "fxp", and "c.fxb" has to be filtered out. "c.fxb" is also the existing file
        // that the save tests try to replace.
        for (const char* f : {"a.fxp", "B.FXP", "c.fxb", "Sub/inner.fxp"})
            std::ofstream(root + "/" + f) << "x";
    }
    void TearDown() override {
        SetDialogHook(nullptr);
        SetFileDialogHook(nullptr);
        fs::remove_all(root);
    }
    // A control that is missing or is not a list box gives an empty vector, the same as an empty
    // list, so compare the result with the expected items and not just with nothing.
    static std::vector<CString> Items(CDialog& d, int id) {
        std::vector<CString> items;
        auto* list = dynamic_cast<CListBox*>(d.GetDlgItem(id));
        for (int i = 0; list && i < list->GetCount(); ++i) {
            CString t;
            list->GetText(i, t);
            items.push_back(t);
        }
        return items;
    }
    // The ASSERT lines leave this helper alone; the calling hook goes on after a failure.
    static void DoubleClick(CDialog& d, int id, const char16_t* item) {
        auto* list = dynamic_cast<CListBox*>(d.GetDlgItem(id));
        ASSERT_NE(list, nullptr);
        int i = list->FindStringExact(-1, item);
        ASSERT_GE(i, 0);
        list->SetTopIndex(i);
        // The list may refuse to scroll an item near its end to the top, so the row is counted
        // from the top index it really has. If "Sub" is item 1 and the top stays at 0, the row is
        // 1 and the click lands one pixel into the second row.
        int row = i - list->GetTopIndex();
        list->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, row * list->GetItemHeight() + 1));
    }
    CString U(const std::string& s) const { return CString::FromUtf8(s); }
};

} // namespace

TEST_F(FileDialogTest, TheHookAnswersWithoutAWindow) {
    FileDialogRequest seen;
    SetFileDialogHook([&](FileDialogRequest& r) {
        // Copied before the path is overwritten, so the checks below see what the caller passed
        // in.
        seen = r;
        r.path = u"/chosen.fxb";
        return IDOK;
    });
    FileDialogRequest request;
    request.open = false;
    request.extension = u"fxb";
    request.path = u"Bank";
    EXPECT_EQ(RunFileDialog(request, nullptr), IDOK);
    EXPECT_EQ(request.path, u"/chosen.fxb");
    EXPECT_FALSE(seen.open);
    EXPECT_EQ(seen.extension, u"fxb");
    EXPECT_EQ(seen.path, u"Bank");
    SetFileDialogHook([](FileDialogRequest& r) {
        r.path = u"ignored";
        return IDCANCEL;
    });
    EXPECT_EQ(RunFileDialog(request, nullptr), IDCANCEL);
}

TEST_F(FileDialogTest, OpenListsFoldersAndMatchingFilesAndEntersFolders) {
    MessageBoxCapture boxes;
    // This runs inside RunFileDialog, once the controls exist. The capture above takes the message
    // boxes, so a refusal neither blocks nor reaches this hook as a second dialog.
    SetDialogHook([&](CDialog& d) {
        auto& dialog = dynamic_cast<CFileDialogWnd&>(d);
        for (int id : {kFileDialogFolderText, kFileDialogFolderList, kFileDialogFileList, kFileDialogNameEdit,
                       int{IDOK}, int{IDCANCEL}})
            EXPECT_TRUE(d.GetDlgItem(id)->IsWindowVisible()) << id;
        // The start folder comes from the folder part of request.path, as request.folder is left
        // unset.
        EXPECT_EQ(dialog.GetFolder(), root + "/");
        // ".hidden" exists on disk but is not listed.
        EXPECT_EQ(Items(d, kFileDialogFolderList), (std::vector<CString>{u"..", u"Sub"}));
        // The order ignores case too: by character code "B.FXP" would come before "a.fxp".
        EXPECT_EQ(Items(d, kFileDialogFileList), (std::vector<CString>{u"a.fxp", u"B.FXP"}));
        // A name that does not exist is refused.
        d.SetDlgItemText(kFileDialogNameEdit, u"missing.fxp");
        d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
        EXPECT_TRUE(d.IsModalRunning());
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find(u"File not found."), std::u16string::npos);
        DoubleClick(d, kFileDialogFolderList, u"Sub");
        EXPECT_EQ(dialog.GetFolder(), root + "/Sub/");
        EXPECT_EQ(Items(d, kFileDialogFileList), (std::vector<CString>{u"inner.fxp"}));
        DoubleClick(d, kFileDialogFileList, u"inner.fxp"); // chooses it
    });
    FileDialogRequest request;
    request.extension = u"fxp";
    request.path = U(root + "/a.fxp");
    EXPECT_EQ(RunFileDialog(request, nullptr), IDOK);
    EXPECT_EQ(request.path, U(root + "/Sub/inner.fxp"));
}

TEST_F(FileDialogTest, SaveAddsTheExtensionAndAsksBeforeReplacing) {
    struct Case {
        const char16_t* typed;
        int answer;           // to the replace question
        std::string expected; // empty: still open
    };
    // "new" gains the extension and meets no existing file. "c" becomes "c.fxb", which exists, so
    // the answer decides. "Sub/../other.fxb" is reduced to a plain path and its extension is not
    // added twice. "nofolder/x" stays refused even though a question would be answered with "Yes".
    const Case cases[] = {
        {u"new", IDYES, "/new.fxb"}, {u"c", IDNO, ""},
        {u"c", IDYES, "/c.fxb"},     {u"Sub/../other.fxb", IDYES, "/other.fxb"},
        {u"nofolder/x", IDYES, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.typed).ToUtf8());
        MessageBoxCapture boxes(c.answer);
        bool open = false;
        SetDialogHook([&](CDialog& d) {
            d.SetDlgItemText(kFileDialogNameEdit, c.typed);
            d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
            // Read after the click has returned, when any question has already been answered. If
            // the dialog is still running here, it is cancelled once the hook returns, which is
            // why the refused cases expect IDCANCEL and an untouched path.
            open = d.IsModalRunning();
        });
        FileDialogRequest request;
        request.open = false;
        request.extension = u"fxb";
        request.folder = U(root);
        request.path = u"Bank";
        int result = RunFileDialog(request, nullptr);
        if (c.expected.empty()) {
            EXPECT_TRUE(open);
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(request.path, u"Bank");
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(request.path, U(root + c.expected));
        }
    }
}

// With no sink to answer it, the replace question is a modal box owned by
// the file dialog, and the dialog waits for its answer: only "Yes" replaces;
// "No" and closing the box keep the dialog open. Where nobody answers (the
// default sink, no display), the question's default is "No".
TEST_F(FileDialogTest, TheReplaceQuestionWaitsForItsAnswerAndDefaultsToNo) {
    struct Case {
        const char* name;
        int click; // the box's button, 0: closed without one
        bool replaced;
    };
    const Case cases[] = {{"yes", IDYES, true}, {"no", IDNO, false}, {"closed", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> asked;
        bool ownerDisabledWhileAsking = false;
        bool open = false;
        // The hook is entered twice, one call inside the other: first for the file dialog, then
        // for the box that the OK click opens. The inner call answers the box and returns, the
        // click returns with that answer applied, and only then is the open state read.
        SetDialogHook([&](CDialog& d) {
            if (auto* box = dynamic_cast<MessageBoxWindow*>(&d)) {
                asked.push_back(box->Text());
                ownerDisabledWhileAsking = d.GetOwner() && !d.GetOwner()->IsWindowEnabled();
                // With 0 the box is left unanswered, so it ends as cancelled, and that must not
                // count as "Yes".
                if (c.click != 0)
                    d.GetDlgItem(c.click)->SendMessage(BM_CLICK);
                return;
            }
            d.SetDlgItemText(kFileDialogNameEdit, u"c");
            d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
            open = d.IsModalRunning();
        });
        FileDialogRequest request;
        request.open = false;
        request.extension = u"fxb";
        request.folder = U(root);
        request.path = u"Bank";
        const int result = RunFileDialog(request, nullptr);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(CString(asked[0]).ToUtf8(), root + "/c.fxb already exists.\nDo you want to replace it?");
        EXPECT_TRUE(ownerDisabledWhileAsking);
        EXPECT_EQ(result, c.replaced ? IDOK : IDCANCEL);
        EXPECT_EQ(open, !c.replaced);
        EXPECT_EQ(request.path, c.replaced ? U(root + "/c.fxb") : CString(u"Bank"));
    }

    // Nobody to answer: the sink's default answer is "No".
    MessageBoxCapture boxes; // answers each box's default
    // The hook left from the loop refers to locals that are gone by now, so it has to be replaced
    // before another dialog runs. No branch for the box is needed, since the capture takes the
    // question before it becomes a dialog.
    SetDialogHook([&](CDialog& d) {
        d.SetDlgItemText(kFileDialogNameEdit, u"c");
        d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
        EXPECT_TRUE(d.IsModalRunning());
    });
    FileDialogRequest request;
    request.open = false;
    request.extension = u"fxb";
    request.folder = U(root);
    EXPECT_EQ(RunFileDialog(request, nullptr), IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // Shows that the "No" comes from the flags the question was asked with, not from the way the
    // capture answers.
    EXPECT_EQ(DefaultMessageBoxAnswer(boxes.Boxes()[0].flags), IDNO);
}

TEST_F(FileDialogTest, FolderPickerAnswersTheFolderWithASeparator) {
    SetDialogHook([&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItem(kFileDialogFileList), nullptr);
        CString shown;
        d.GetDlgItemText(kFileDialogNameEdit, shown);
        EXPECT_EQ(shown, U(root + "/")); // the given path is selected
        auto* list = dynamic_cast<CListBox*>(d.GetDlgItem(kFileDialogFolderList));
        // Row 0 is "..", so one item height plus one pixel down falls in row 1. A single click
        // only selects the folder; the OK click below then answers it, with the separator added.
        list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, list->GetItemHeight() + 1)); // "Sub"
        d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
    });
    FileDialogRequest request;
    request.folderOnly = true;
    request.path = U(root);
    EXPECT_EQ(RunFileDialog(request, nullptr), IDOK);
    EXPECT_EQ(request.path, U(root + "/Sub/"));
}
