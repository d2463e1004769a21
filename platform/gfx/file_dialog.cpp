/*
 * Turns a FileDialogRequest into one chosen path, through an installed hook or a modal
 * CFileDialogWnd. The window fills its lists from folder_, the folder shown, which ShowFolder
 * alone changes and which ends with a slash so that names can be joined to it directly. Selections
 * in the lists are copied to the name edit, and OnOK reads its answer back from that edit. The
 * request is held by reference, and its path is written just before EndDialog(IDOK), so cancelling
 * leaves it as it was.
 */
#include "platform/gfx/file_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/gfx/message_box_window.h"
#include "platform/win/file_system.h"

namespace {

// Built on first use, so a hook can be installed even while other static objects are still being
// constructed.
FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}

// The two lists share the width: 7 + 130 = 137, a gap of 6, then 143 + 130 = 273, which leaves a
// margin of 7 in 280. The dialog keeps a reference to this table, so it must stay at namespace
// scope.
const DialogTemplate kFileTemplate{
    0,
    u"",
    280,
    190,
    u"MS Shell Dlg",
    8,
    DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
    {
        {u"Static", kFileDialogFolderText, 7, 7, 266, 10, u"", SS_LEFT | WS_VISIBLE},
        {u"ListBox", kFileDialogFolderList, 7, 20, 130, 128, nullptr,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {u"ListBox", kFileDialogFileList, 143, 20, 130, 128, nullptr,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {u"Static", -1, 7, 156, 42, 10, u"File name:", SS_LEFT | WS_VISIBLE},
        {u"Edit", kFileDialogNameEdit, 50, 154, 223, 13, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {u"Button", IDOK, 169, 171, 50, 14, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {u"Button", IDCANCEL, 223, 171, 50, 14, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    }};

// The same frame without a file list, its single list spanning 266 units. Code that fills the file
// list must therefore accept that the control is absent.
const DialogTemplate kFolderTemplate{
    0,
    u"",
    280,
    190,
    u"MS Shell Dlg",
    8,
    DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
    {
        {u"Static", kFileDialogFolderText, 7, 7, 266, 10, u"", SS_LEFT | WS_VISIBLE},
        {u"ListBox", kFileDialogFolderList, 7, 20, 266, 128, nullptr,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {u"Static", -1, 7, 156, 42, 10, u"Folder:", SS_LEFT | WS_VISIBLE},
        {u"Edit", kFileDialogNameEdit, 50, 154, 223, 13, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {u"Button", IDOK, 169, 171, 50, 14, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {u"Button", IDCANCEL, 223, 171, 50, 14, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    }};

// A path that is empty after conversion becomes the root, and an existing final slash is not
// doubled.
std::string WithSlash(std::string folder) {
    folder = ToNativePath(folder);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return WithSlash(home && *home ? home : "/");
}

// Changes ASCII letters only. The bytes of other UTF-8 characters lie outside A to Z and pass
// through whole, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Works on the text alone, without asking the file system, so symbolic links are not resolved:
// "/home/a/.." becomes "/home/".
std::string Normalised(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

CString U16(const std::string& s) { return CString::FromUtf8(s); }

} // namespace

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
    FileDialogHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

int RunFileDialog(FileDialogRequest& request, CWnd* parent) {
    if (Hook()) {
        // Calls a copy, so a hook that installs another hook while it runs does not destroy
        // itself.
        FileDialogHook hook = Hook();
        return hook(request) == IDOK ? IDOK : IDCANCEL;
    }
    CFileDialogWnd dialog(request, parent);
    // DoModal's -1, given when no dialog can be shown, counts as cancelled here.
    return dialog.DoModal() == IDOK ? IDOK : IDCANCEL;
}

// The template is picked once from folderOnly, so that flag must not change while the dialog
// lives. The request must outlive the dialog.
CFileDialogWnd::CFileDialogWnd(FileDialogRequest& request, CWnd* parent)
    : CDialog(request.folderOnly ? kFolderTemplate : kFileTemplate, parent), request_(request) {}

bool CFileDialogWnd::Matches(const std::string& fileName) const {
    // An empty extension or "*" accepts every name before alsoListed is looked at.
    std::string ext = request_.extension.ToUtf8();
    if (ext.empty() || ext == "*")
        return true;
    // The last dot counts: "a.tar.gz" is compared as "gz". A name without a dot is refused once an
    // extension is asked for.
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string own = Lower(fileName.substr(dot + 1));
    if (own == Lower(ext))
        return true;
    return std::any_of(request_.alsoListed.begin(), request_.alsoListed.end(),
                       [&](const CString& also) { return own == Lower(also.ToUtf8()); });
}

bool CFileDialogWnd::ShowFolder(const std::string& wanted) {
    // Normalising comes first because it may drop or keep the final slash; WithSlash then settles
    // it. Entering ".." from "/home/a/" thus gives "/home/".
    std::string folder = WithSlash(Normalised(ToNativePath(wanted)));
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
    // Leaves before anything is changed, so after a failure the old folder and lists still stand
    // and the caller can try another folder.
    if (ec)
        return false;
    std::vector<std::string> folders, files;
    // A read error midway ends the listing, and the entries gathered so far are still shown.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // Has its own error code so that one entry of unknown kind does not end the loop; such an
        // entry is treated as a file. Links to folders count as folders.
        std::error_code kindError;
        if (it->is_directory(kindError))
            folders.push_back(name);
        else if (!request_.folderOnly && Matches(name))
            files.push_back(name);
    }
    auto byName = [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folder_ = folder;
    SetDlgItemText(kFileDialogFolderText, U16(folder_));
    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kFileDialogFolderList))) {
        list->ResetContent();
        if (folder_ != "/")
            list->AddString(u"..");
        for (const auto& f : folders)
            list->AddString(U16(f).GetString());
    }
    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kFileDialogFileList))) {
        list->ResetContent();
        for (const auto& f : files)
            list->AddString(U16(f).GetString());
    }
    // In the folder picker the edit follows the folder shown. For files it is left alone, so a
    // typed name survives moving about.
    if (request_.folderOnly)
        SetDlgItemText(kFileDialogNameEdit, U16(folder_));
    return true;
}

BOOL CFileDialogWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(request_.title.IsEmpty() ? CString(request_.folderOnly ? u"Browse for Folder"
                                                     : request_.open     ? u"Open"
                                                                         : u"Save As")
                                           : request_.title);
    std::string start = request_.folder.IsEmpty() ? std::string() : request_.folder.ToUtf8();
    std::string name = request_.path.ToUtf8();
    if (!request_.folderOnly) {
        // A suggested path with a folder starts there.
        std::string part = FolderOfPath(name);
        // An absolute folder in the suggested path wins over request_.folder. A relative one stays
        // part of the name.
        if (!part.empty() && ToNativePath(part)[0] == '/') {
            start = part;
            name = ToNativePath(name).substr(part.size());
        }
    } else if (!name.empty()) {
        start = name;
    }
    // Tries the wanted folder, then the home folder, then the root, since folder_ is set only by a
    // successful ShowFolder.
    if (start.empty() || !ShowFolder(start)) {
        if (!ShowFolder(HomeFolder()))
            ShowFolder("/");
    }
    if (!request_.folderOnly)
        SetDlgItemText(kFileDialogNameEdit, U16(name));
    return TRUE;
}

void CFileDialogWnd::EnterListedFolder(int index) {
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(kFileDialogFolderList));
    CString name;
    if (!list || list->GetText(index, name) < 0)
        return;
    std::string target = name == u".." ? folder_ + ".." : folder_ + name.ToUtf8();
    if (!ShowFolder(target))
        ShowMessageBox(u"The folder cannot be read.", MB_OK | MB_ICONWARNING);
}

// With "/home/a/" shown, "b/../c.txt" gives "/home/a/c.txt", while a name starting with a slash
// ignores the folder shown. Empty text stays empty, so OnOK can tell it from the folder itself.
std::string CFileDialogWnd::TypedPath() const {
    CString typed;
    GetDlgItemText(kFileDialogNameEdit, typed);
    std::string name = ToNativePath(typed.ToUtf8());
    if (name.empty())
        return std::string();
    return Normalised(name[0] == '/' ? name : folder_ + name);
}

// Each plain return before EndDialog keeps the dialog open for another try.
void CFileDialogWnd::OnOK() {
    std::string path = TypedPath();
    if (request_.folderOnly) {
        if (path.empty())
            path = folder_;
        if (!FolderExists(path)) {
            ShowMessageBox(u"The folder does not exist.", MB_OK | MB_ICONWARNING);
            return;
        }
        request_.path = U16(WithSlash(path));
        EndDialog(IDOK);
        return;
    }
    if (path.empty())
        return;
    if (FolderExists(path)) { // a folder's name: go there
        // The edit is emptied so that the folder's name does not stay behind as a file name.
        if (ShowFolder(path))
            SetDlgItemText(kFileDialogNameEdit, u"");
        return;
    }
    // Done before the checks below, so the question about replacing concerns the final name. With
    // "txt", saving "report" becomes "report.txt", but "report.v2" already has a dot and is kept.
    std::string ext = request_.extension.ToUtf8();
    std::string fileName = path.substr(path.rfind('/') + 1);
    if (!request_.open && !ext.empty() && ext != "*" && fileName.find('.') == std::string::npos)
        path += "." + ext;
    if (!FolderExists(FolderOfPath(path))) {
        ShowMessageBox(U16(path + "\nThe folder does not exist.").View(), MB_OK | MB_ICONWARNING);
        return;
    }
    bool exists = FileCanBeRead(path);
    if (request_.open && !exists) {
        ShowMessageBox(U16(path + "\nFile not found.\nCheck the file name and try again.").View(),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    // The caller overwrites the file on IDOK: asked modally, and "No" where
    // nobody answers.
    if (!request_.open && exists &&
        AskMessageBox(U16(path + " already exists.\nDo you want to replace it?").View(),
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, this) != IDYES)
        return;
    request_.path = U16(path);
    EndDialog(IDOK);
}

BOOL CFileDialogWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kFileDialogFolderList) {
        auto* list = dynamic_cast<CListBox*>(GetDlgItem(id));
        if (code == LBN_DBLCLK && list)
            EnterListedFolder(list->GetCurSel());
        // Only the folder picker copies a selected folder to the edit; otherwise it would
        // overwrite the file name. Selecting ".." in "/home/a/" shows "/home/".
        if (code == LBN_SELCHANGE && list && request_.folderOnly) {
            CString name;
            list->GetText(list->GetCurSel(), name);
            SetDlgItemText(kFileDialogNameEdit, U16(Normalised(folder_ + name.ToUtf8())));
        }
        return TRUE;
    }
    if (id == kFileDialogFileList) {
        auto* list = dynamic_cast<CListBox*>(GetDlgItem(id));
        CString name;
        // The name goes into the edit first because OnOK reads it from there; a double click then
        // passes the same checks as the OK button.
        if (list && list->GetText(list->GetCurSel(), name) >= 0) {
            SetDlgItemText(kFileDialogNameEdit, name);
            if (code == LBN_DBLCLK)
                OnOK();
        }
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
