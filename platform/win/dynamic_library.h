#pragma once
// Dynamic libraries: module plug-ins and hosted plug-ins are opened by absolute
// path only, so that no search path decides which file is loaded.

#include <string>

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // [gui] Opens the library at an absolute UTF-8 path ('\' is taken as '/'). On
    // failure returns false and ErrorText() says why in words a user can act on: no
    // such file, a Windows library, not a library at all, the wrong word size, or
    // the loader's own message. Closes a library opened before.
    bool Open(const std::string& path);

    // [any] The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

    // [gui] Closes the library; nothing when none is open.
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& ErrorText() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// Why the file at a path cannot be a loadable library for this process, or the
// empty text when its header looks right. Reads the first bytes of a regular
// file only: anything else (a folder, a FIFO) is refused with the system's
// reason, never waited on.
std::string DescribeUnloadableLibrary(const std::string& path);

// The file of the library (or executable) that holds the given code or data
// address, as an absolute path; empty when the address is in no loaded file.
std::string GetLibraryPathOf(const void* address);

// The file of the library that holds this code: the plug-in's own .so when the
// platform layer is linked into the plug-in.
std::string GetOwnLibraryPath();

// [not audio] Keeps the library that holds this code loaded until the process
// ends, whatever the host unloads: for a thread of its own that it leaves
// running past an instance's close (a read held by a disk that does not
// answer), whose code must stay mapped. Nothing happens in a program that
// links this code in itself.
void KeepOwnLibraryLoaded();
