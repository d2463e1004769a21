#include "platform/win/dynamic_library.h"

#include "platform/win/file_system.h"
#include "platform/win/named_file.h"
#include "platform/threads/thread_role.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>
#include <elf.h>

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

std::string DescribeUnloadableLibrary(const std::string& path) {
    // Opened without waiting: a FIFO or a device named as a library is
    // refused, never read.
    std::string why;
    const int fd = OpenFileForReading(path, why);
    if (fd < 0)
        return "it cannot be read: " + why;
    std::array<unsigned char, EI_NIDENT> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);

    if (got >= 2 && head[0] == 'M' && head[1] == 'Z')
        return "it is a Windows library (DLL), which cannot be loaded on Linux";
    if (got < EI_NIDENT || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
        return "it is not a shared library";
    const unsigned char wanted = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (head[EI_CLASS] != wanted)
        return sizeof(void*) == 8 ? "it is a 32-bit library; this process needs a 64-bit one"
                                  : "it is a 64-bit library; this process needs a 32-bit one";
    return {};
}

bool DynamicLibrary::Open(const std::string& path) {
    WB_GUI_THREAD();
    Close();
    path_ = ToNativePath(path);
    error_.clear();

    if (path_.empty() || path_.front() != '/') {
        error_ = "Cannot load library \"" + path_ + "\": the path is not absolute";
        return false;
    }
    // Look at the header first: the loader's own text for a foreign file
    // ("invalid ELF header") does not tell a user what is wrong.
    if (const std::string why = DescribeUnloadableLibrary(path_); !why.empty()) {
        error_ = "Cannot load library \"" + path_ + "\": " + why;
        return false;
    }
    dlerror();
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* text = dlerror();
        error_ = "Cannot load library \"" + path_ + "\": " + (text ? text : "unknown error");
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Close() {
    WB_GUI_THREAD();
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

namespace {

// The file mapped at `address`, from the process's own map ("start-end perms
// offset dev inode path"): absolute whatever name the file was loaded by and
// wherever the current folder has moved since. Empty when no file is mapped
// there.
std::string MappedFileAt(const void* address) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return {};
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::string found;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || pathAt == 0)
            continue;
        if (wanted < start || wanted >= end)
            continue;
        std::string path = line + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (!path.empty() && path.front() == '/')
            found = path;
        break;
    }
    std::fclose(maps);
    return found;
}

} // namespace

std::string GetLibraryPathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    if (!path.empty() && path.front() == '/')
        return path;
    // The loader keeps the name a library was opened by ("./demo.so", or a
    // search-path folder joined to its name) and the main program's start
    // name: ask the process's map which file holds the address.
    if (std::string mapped = MappedFileAt(address); !mapped.empty())
        return mapped;
    char buffer[4096];
    if (const char* resolved = ::realpath(path.c_str(), buffer))
        return resolved;
    return path;
}

std::string GetOwnLibraryPath() { return GetLibraryPathOf(reinterpret_cast<const void*>(&GetOwnLibraryPath)); }

void KeepOwnLibraryLoaded() {
    const std::string path = GetLibraryPathOf(reinterpret_cast<const void*>(&KeepOwnLibraryLoaded));
    // Opened without loading anything: the library already loaded from that
    // file becomes one that no dlclose unloads.
    if (!path.empty())
        (void)::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
