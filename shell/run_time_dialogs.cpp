/*
 * Lays out the two dialogs as templates, moves their fields in and out through DoDataExchange, and
 * wraps the file dialog for choosing folders. Patch Copy shows programs numbered from 1 while the
 * module counts its current program from 0. OnInitDialog fills the fields, OnCopy reads them back
 * and checks them, and PatchCopyRanges turns them into the spans to copy.
 */
#include "shell/run_time_dialogs.h"

#include "core/cug_programs.h"
#include "parameters/controller_dialogs.h"
#include "platform/gfx/file_dialog.h"

// UDS_AUTOBUDDY ties a spin button to the control listed just before it, so each spin entry must
// stay directly after its edit. UDS_SETBUDDYINT then makes the spin write its number into that
// edit.
const DialogTemplate kPatchCopyTemplate{
    147,
    u"Patch Copy",
    186,
    86,
    u"MS Sans Serif",
    8,
    DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
    {
        {u"Button", dlg_patch_mgr::kCopyButton, 78, 42, 42, 16, u"Copy ->", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
        {u"Edit", dlg_patch_mgr::kFirstEdit, 130, 38, 38, 12, u"",
         ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP},
        {u"msctls_updown32", dlg_patch_mgr::kFirstSpin, 169, 36, 11, 16, u"",
         UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE},
        {u"Edit", dlg_patch_mgr::kLastEdit, 130, 54, 38, 12, u"", ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP},
        {u"msctls_updown32", dlg_patch_mgr::kLastSpin, 169, 52, 11, 16, u"",
         UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE},
        {u"Static", -1, 130, 26, 50, 8, u"To Range", SS_LEFT | WS_VISIBLE},
        {u"Static", -1, 7, 46, 68, 8, u"Copy Current Patch", SS_LEFT | WS_VISIBLE},
        {u"Button", IDCANCEL, 129, 7, 50, 14, u"Cancel", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
    }};

// The style has neither caption nor system menu, so the box offers OK as its visible way out.
const DialogTemplate kVstAboutTemplate{
    164,
    nullptr,
    186,
    167,
    u"MS Sans Serif",
    8,
    DS_MODALFRAME | WS_BORDER,
    {
        {u"Edit", dlg_vst_about::kTextEdit, 7, 7, 172, 139, u"",
         ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP},
        {u"Button", IDOK, 160, 151, 23, 14, u"OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
        {u"Static", -1, 0, 159, 156, 8, u"VST Plugin Technology by Steinberg", SS_LEFT | WS_VISIBLE},
    }};

// ---- Patch Copy ----
dlg_patch_mgr::dlg_patch_mgr(CUG_with_patches* module, CWnd* parent)
    : CDialog(kPatchCopyTemplate, parent), module_(module) {}

// Runs in both directions, filling the controls or reading them. Each range check must directly
// follow the exchange of its own field, because a failed check returns the focus to the control
// exchanged last.
void dlg_patch_mgr::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kFirstSpin, m_spin_first);
    DDX_Control(dx, kLastSpin, m_spin_last);
    DDX_Text(dx, kFirstEdit, m_first);
    DDV_MinMaxInt(dx, m_first, 1, 128);
    DDX_Text(dx, kLastEdit, m_last);
    DDV_MinMaxInt(dx, m_last, 1, 128);
}

// With current program 4, shown to the user as 5, both fields start at 6. They are set before the
// base call, which binds the controls and does the first exchange.
BOOL dlg_patch_mgr::OnInitDialog() {
    // The program after the current one, numbered from 1.
    m_first = m_last = (module_ ? module_->GetCurrentProgram() : 0) + 2;
    CDialog::OnInitDialog();
    // The spin pointers are filled by DDX_Control during the base call, so they cannot be used
    // earlier.
    if (m_spin_first)
        m_spin_first->SetRange32(1, 128);
    if (m_spin_last)
        m_spin_last->SetRange32(1, 128);
    // Writes the numbers again now that the spins have their ranges, so the edits show m_first and
    // m_last whatever the spins put there.
    UpdateData(FALSE);
    return TRUE;
}

void dlg_patch_mgr::OnCopy() {
    // Reads the edits into m_first and m_last. On a failed check the dialog stays open for another
    // try.
    if (!UpdateData(TRUE))
        return; // the range message was shown
    // Without a module nothing is copied, yet the dialog still closes with IDOK.
    if (module_) {
        for (const auto& [first, last] : PatchCopyRanges(m_first, m_last, module_->GetCurrentProgram()))
            module_->CopyCurrentProgram(first, last);
    }
    EndDialog(IDOK);
}

// Only a click on the copy button is taken here; other commands, Cancel among them, go to the base
// class.
BOOL dlg_patch_mgr::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kCopyButton && HIWORD(wParam) == BN_CLICKED) {
        OnCopy();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- About ----
dlg_vst_about::dlg_vst_about(CWnd* parent) : CDialog(kVstAboutTemplate, parent) {}

// The caller sets m_text before running the dialog, since the opening exchange is what puts it
// into the edit.
void dlg_vst_about::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, kTextEdit, m_text);
}

// ---- Folder picker ----
bool BrowseForFolder(const CString& title, CString& path) {
    // The dialog works on the request's own path, and the caller's string is assigned only after
    // IDOK.
    FileDialogRequest request;
    request.folderOnly = true;
    request.title = title;
    request.path = path;
    if (RunFileDialog(request, nullptr) != IDOK)
        return false;
    path = request.path;
    return true;
}
