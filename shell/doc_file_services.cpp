// The document's file services: the application's file dialog for the
// program and file commands, the completion of file names, and the "Patch
// Copy" dialog of the program menu.
#include "catalogue/plugin_folder.h"
#include "platform/gfx/file_dialog.h"
#include "platform/win/file_system.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/run_time_dialogs.h"

int CWirebloomDocVST::BrowseForFile(bool open, const CString& extension, CString& path)
{
    FileDialogRequest request;
    request.open = open;
    request.extension = extension;
    request.path = path;
    // A name without a folder starts in the plug-in's data folder.
    const CString data = GetPluginDataFolder();
    if (FolderExists(ToNativePath(data.ToUtf8())))
        request.folder = data;
    if (RunFileDialog(request, nullptr) != IDOK)
        return 0;
    path = request.path; // absolute: ResolveFilePath keeps it
    return 1;
}

CString CWirebloomDocVST::ResolveFilePath(const CString& name, const CString& defaultExtension)
{
    return application_ ? application_->ResolveFilePath(name, defaultExtension) : name;
}

void CWirebloomDocVST::OpenPatchCopyDialog(CUG_with_patches* module)
{
    dlg_patch_mgr dialog(module, nullptr);
    dialog.DoModal();
}
