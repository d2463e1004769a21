// The file dialog and the folder picker: answered by their hook, and driven
// through their window's messages over a temporary folder.
#include "platform/gfx/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct FileDialogTest : ::testing::Test {
    std::string root;
    void SetUp() override {
        root = (fs::temp_directory_path() / ("wb_file_dialog_" + std::to_string(::getpid()))).string();
        fs::remove_all(root);
        fs::create_directories(root + "/Sub");
        fs::create_directories(root + "/.hidden");
        for (const char* f : {"a.fxp", "B.FXP", "c.fxb", "Sub/inner.fxp"})
            std::ofstream(root + "/" + f) << "x";
    }
    void TearDown() override {
        SetDialogHook(nullptr);
        SetFileDialogHook(nullptr);
        fs::remove_all(root);
    }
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
    static void DoubleClick(CDialog& d, int id, const char16_t* item) {
        auto* list = dynamic_cast<CListBox*>(d.GetDlgItem(id));
        ASSERT_NE(list, nullptr);
        int i = list->FindStringExact(-1, item);
        ASSERT_GE(i, 0);
        list->SetTopIndex(i);
        int row = i - list->GetTopIndex();
        list->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, row * list->GetItemHeight() + 1));
    }
    CString U(const std::string& s) const { return CString::FromUtf8(s); }
};

} // namespace

TEST_F(FileDialogTest, TheHookAnswersWithoutAWindow) {
    FileDialogRequest seen;
    SetFileDialogHook([&](FileDialogRequest& r) {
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
    SetDialogHook([&](CDialog& d) {
        auto& dialog = dynamic_cast<CFileDialogWnd&>(d);
        for (int id : {kFileDialogFolderText, kFileDialogFolderList, kFileDialogFileList, kFileDialogNameEdit,
                       int{IDOK}, int{IDCANCEL}})
            EXPECT_TRUE(d.GetDlgItem(id)->IsWindowVisible()) << id;
        EXPECT_EQ(dialog.GetFolder(), root + "/");
        EXPECT_EQ(Items(d, kFileDialogFolderList), (std::vector<CString>{u"..", u"Sub"}));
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

TEST_F(FileDialogTest, FolderPickerAnswersTheFolderWithASeparator) {
    SetDialogHook([&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItem(kFileDialogFileList), nullptr);
        CString shown;
        d.GetDlgItemText(kFileDialogNameEdit, shown);
        EXPECT_EQ(shown, U(root + "/")); // the given path is selected
        auto* list = dynamic_cast<CListBox*>(d.GetDlgItem(kFileDialogFolderList));
        list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, list->GetItemHeight() + 1)); // "Sub"
        d.GetDlgItem(IDOK)->SendMessage(BM_CLICK);
    });
    FileDialogRequest request;
    request.folderOnly = true;
    request.path = U(root);
    EXPECT_EQ(RunFileDialog(request, nullptr), IDOK);
    EXPECT_EQ(request.path, U(root + "/Sub/"));
}
