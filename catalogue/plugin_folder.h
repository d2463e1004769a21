#pragma once
// The folder of the plug-in library and the data folder beside it, named after
// the library, where module plug-in files and embedded files are written.

#include "platform/classlib/cstring.h"

// [any] The folder of the plug-in library, ending with '/'; computed on the
// first call.
CString GetPluginFolder();
// [not audio] GetPluginFolder, the library's file name without extension,
// and '/'. The file type is not used. Built anew at each call: a module that
// completes file names while blocks run takes it when it opens
// (DataFilePathAnswer).
CString GetPluginDataFolder(const CString& fileType = CString());
