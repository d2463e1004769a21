// The document's file services: the application's file dialog for the
// program and file commands, the completion of file names, and the "Patch
// Copy" dialog of the program menu.
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/run_time_dialogs.h"

int CWirebloomDocVST::BrowseForFile(bool open, const CString& extension, CString& path) {
    return application_ ? application_->BrowseForFile(open, extension, path) : 0;
}

CString CWirebloomDocVST::ResolveFilePath(const CString& name, const CString& defaultExtension) {
    return application_ ? application_->ResolveFilePath(name, defaultExtension) : name;
}

void CWirebloomDocVST::OpenPatchCopyDialog(CUG_with_patches* module) {
    dlg_patch_mgr dialog(module, nullptr);
    dialog.DoModal();
}
