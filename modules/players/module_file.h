// Opening the files a player module names: a file on disk at the resolved
// data-file path, else the project's embedded file of the same name.
#pragma once

#include <memory>

#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"

class WbAudioMaster;

// [audio] (the players open their files where the engine runs them) The open
// file, owned by the caller, or null. The application's OpenFile:
// under the plug-in it also looks among the project's embedded files.
std::unique_ptr<CFile> OpenModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                      UINT openFlags);
