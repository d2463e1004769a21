// The small dialogs of a loaded patch: "Patch Copy" (resource 147), which
// copies the current program into a range of programs, the about box
// (resource 164), and the folder picker. Each is made, run modally and
// destroyed by its caller.
// [gui]
#pragma once

#include <cstdint>

#include "platform/gfx/dialog.h"

class CUG_with_patches;

extern const DialogTemplate kPatchCopyTemplate;
extern const DialogTemplate kVstAboutTemplate;

class dlg_patch_mgr : public CDialog {
public:
    static constexpr int kCopyButton = 1036;
    static constexpr int kFirstEdit = 1034;
    static constexpr int kLastEdit = 1035;
    static constexpr int kFirstSpin = 1029;
    static constexpr int kLastSpin = 1030;

    dlg_patch_mgr(CUG_with_patches* module, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // "Copy ->": copies the current program into the range entered (never
    // into itself) and closes; a number outside 1..128 shows the range
    // message and copies nothing.
    void OnCopy();

    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }

private:
    CSpinButtonCtrl* m_spin_first = nullptr;
    CSpinButtonCtrl* m_spin_last = nullptr;
    int m_first = 1; // numbered from 1
    int m_last = 1;
    CUG_with_patches* module_;
};

class dlg_vst_about : public CDialog {
public:
    static constexpr int kTextEdit = 1055;
    explicit dlg_vst_about(CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    CString m_text; // shown read-only in edit 1055
};

// The folder picker with its edit box, the given title and no owner, opened
// at the given path. True when a folder was chosen: the path is then that
// folder followed by the separator; otherwise the path is unchanged.
bool BrowseForFolder(const CString& title, CString& path);
