/*
 * Answers questions about files and folders with plain system calls and keeps no state between
 * them. A path handed in is first put into its '/' form by ToNativePath, so stored names work
 * unchanged. Failure comes back as 0, false or an empty text, without the system's reason.
 */
#include "platform/win/file_system.h"
#include "platform/threads/thread_role.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

std::string ToNativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::int64_t GetFileLastWriteTime(const std::string& path) {
    WB_NOT_AUDIO_THREAD();
    struct stat info {};
    if (::stat(ToNativePath(path).c_str(), &info) != 0)
        return 0;
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    // Widened to 64 bits before the sum. A file stamped 1970-01-01 00:00:00 plus 250 ns gives
    // 11644473600 * 10000000 + 2 = 116444736000000002, the last 50 ns being cut off.
    return (static_cast<std::int64_t>(info.st_mtim.tv_sec) + kEpochDifference) * kTicksPerSecond +
           static_cast<std::int64_t>(info.st_mtim.tv_nsec) / 100;
}

bool FileCanBeRead(const std::string& path) {
    if (path.empty())
        return false;
    const std::string native = ToNativePath(path);
    struct stat info {};
    // Folders are refused here because fopen in read mode can succeed on one.
    if (::stat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    std::FILE* file = std::fopen(native.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool FolderExists(const std::string& path) {
    struct stat info {};
    return ::stat(ToNativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolders(const std::string& path) {
    const std::string native = ToNativePath(path);
    if (native.empty())
        return false;
    // Make each level in turn, from the root down.
    for (std::size_t at = native.find('/', 1);; at = native.find('/', at + 1)) {
        // For "/a/b" the search starts past the root slash, giving "/a", then the whole path once
        // no slash is left.
        const std::string level = native.substr(0, at);
        if (!level.empty() && ::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            break;
    }
    // EEXIST also comes from a plain file of that name, so only this look settles the result.
    return FolderExists(native);
}

std::string FolderOfPath(const std::string& path) {
    const std::string native = ToNativePath(path);
    const std::size_t slash = native.rfind('/');
    return slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
}

std::string GetTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir && *dir) ? dir : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}
