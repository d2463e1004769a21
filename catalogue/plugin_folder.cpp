/*
 * Cuts the library's own path, which is read once, at its last separator into folder and file
 * name, and builds the data folder from both: /p/lib.so gives /p/ and /p/lib/.
 */
#include "catalogue/plugin_folder.h"

#include "types/conversions.h"
#include "platform/threads/thread_role.h"
#include "platform/win/dynamic_library.h"

namespace {

// The library's own path, as the OS gives it.
const CString& OwnLibraryPath() {
    static const CString path = CString::FromUtf8(GetOwnLibraryPath());
    return path;
}

// A path may mix both separators, so the later one counts.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\')); }

} // namespace

CString GetPluginFolder() {
    static const CString folder = OwnLibraryPath().Left(LastSeparator(OwnLibraryPath()) + 1);
    return folder;
}

CString GetPluginDataFolder(const CString&) {
    WB_NOT_AUDIO_THREAD();
    const CString& path = OwnLibraryPath();
    const CString fileName = path.Mid(LastSeparator(path) + 1);
    return GetPluginFolder() + RemoveFileExtension(fileName) + u'/';
}
