// Opening the files a player module names: a file on disk at the resolved
// data-file path, else the project's embedded file of the same name.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"

class WbAudioMaster;

// [any] (the players open their files where the engine runs them, or on
// their loader thread) The open file, owned by the caller, or null. The application's OpenFile:
// under the plug-in it also looks among the project's embedded files.
std::unique_ptr<CFile> OpenModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                      UINT openFlags);

// [audio] Whether a file name that reaches a player at its sample time
// `clock` goes to the player's loader thread: while the engine runs, past
// sample time 0. The file a project starts with is read at once, before any
// sound depends on it.
bool LoadPlayerFileInBackground(WbAudioMaster& master, uint64_t clock);
