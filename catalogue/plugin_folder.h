#pragma once
// The folder of the plug-in library and the data folder beside it, named after
// the library, where module plug-in files and embedded files are written.

#include "platform/classlib/cstring.h"

// [any] The folder of the plug-in library, ending with '/'; computed on the
// first call.
CString GetPluginFolder();
// [any] (the audio thread too: a module's file path, ResolveFilePath)
// GetPluginFolder, the library's file name without extension, and '/'. The
// file type is not used.
CString GetPluginDataFolder(const CString& fileType = CString());
