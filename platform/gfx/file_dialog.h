// The application's file dialog and folder picker, as dialogs of the layer:
// the folder shown, a list of its sub-folders ("..", then by name), a list of
// its files that carry the extension asked for, a name edit, OK and Cancel.
// A double click (or OK on a folder's name) enters a folder; a double click
// on a file, or OK, chooses the name. Opening refuses a file that does not
// exist; saving adds the extension to a name without one and asks before
// replacing a file. The folder picker shows the folders only and answers the
// folder shown or selected.
//
// A test hook, when installed, answers instead of any window (like the popup
// menu hook); without it and without a display the dialogs answer cancelled.
// [gui]
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/dialog.h"

struct FileDialogRequest {
    bool open = true;        // open an existing file, else save
    bool folderOnly = false; // the folder picker
    CString title;
    CString extension;               // without the dot; empty: every file
    std::vector<CString> alsoListed; // further extensions listed with it
    CString folder;                  // where to start (absolute); empty: the home folder
    CString path;                    // in: the suggested name; out: the absolute path chosen
};

// Returns IDOK with request.path set, or IDCANCEL. Installing an empty hook
// removes it; returns the previous one.
using FileDialogHook = std::function<int(FileDialogRequest& request)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

// Runs the file dialog (or the folder picker) modally over the parent window
// (may be null): IDOK with the absolute path in request.path, else IDCANCEL
// and the path unchanged.
int RunFileDialog(FileDialogRequest& request, CWnd* parent);

// Control ids of the file dialog's window.
inline constexpr int kFileDialogFolderText = 1091;
inline constexpr int kFileDialogFolderList = 1120;
inline constexpr int kFileDialogFileList = 1121;
inline constexpr int kFileDialogNameEdit = 1152;

// The dialog window itself (the hook-free path of RunFileDialog); tests drive
// it through the dialog hook.
class CFileDialogWnd : public CDialog {
public:
    CFileDialogWnd(FileDialogRequest& request, CWnd* parent);
    const std::string& GetFolder() const { return folder_; }
    // Shows a folder (absolute, UTF-8); false when it cannot be read.
    bool ShowFolder(const std::string& folder);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void EnterListedFolder(int index);
    // The name typed (or selected) made absolute against the folder shown.
    std::string TypedPath() const;
    bool Matches(const std::string& fileName) const;
    FileDialogRequest& request_;
    std::string folder_; // ends with '/'
};
