#pragma once
// Files and folders as the operating system sees them. Paths are UTF-8; stored
// paths may use '\' as separator, which is handed to the OS as '/'.

#include <cstdint>
#include <string>

// The path with every '\' turned into '/'.
std::string ToNativePath(const std::string& path);

// Last-write time of a file in 100-nanosecond ticks since 1601-01-01 UTC (the
// unit stored files and reference times use), or 0 when there is no such file.
// [not audio]
std::int64_t GetFileLastWriteTime(const std::string& path);

// Whether the file exists and opens for reading (it is closed again).
bool FileCanBeRead(const std::string& path);

// Whether a folder exists at the path.
bool FolderExists(const std::string& path);

// Creates the folder and any missing parent folders. True when the folder exists
// afterwards.
bool CreateFolders(const std::string& path);

// The folder part of a path, up to and including its last '/' ('\' counts as
// '/'); empty when there is none.
std::string FolderOfPath(const std::string& path);

// A folder for temporary files, ending with '/': $TMPDIR or /tmp/.
std::string GetTempFolder();
