#include "modules/players/module_file.h"

#include "engine/wb_audio_master.h"

std::unique_ptr<CFile> OpenModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                      UINT openFlags) {
    IDspApplication* application = master.GetApplication();
    if (application == nullptr)
        return nullptr;
    return application->OpenFile(name, defaultExtension, openFlags);
}

bool LoadPlayerFileInBackground(WbAudioMaster& master, uint64_t clock) {
    IDspApplication* application = master.GetApplication();
    return application && application->LoadsPlayerFilesInBackground() && master.IsRunning() && clock > 0;
}
