#include "platform/win/dynamic_library.h"

#include "platform/win/file_system.h"

#include <algorithm>
#include <array>
#include <cstdio>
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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "the file does not exist or cannot be read";
    std::array<unsigned char, EI_NIDENT> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);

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
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

std::string GetLibraryPathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    // The main executable may be reported by the name it was started with.
    if (path.empty() || path.front() != '/') {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return path;
        path.assign(buffer, static_cast<std::size_t>(n));
    }
    return path;
}

std::string GetOwnLibraryPath() { return GetLibraryPathOf(reinterpret_cast<const void*>(&GetOwnLibraryPath)); }
