// What tells one open file from another, so that what was read of a file can
// be shared by everyone who opens that same file again, and a file changed
// or replaced since is read anew.
#pragma once

#include <cstdint>
#include <optional>

class CFile;

struct FileIdentity {
    // A file on disk: where it lives, how long it is and when its data and
    // its status last changed.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    // A read-only memory file over bytes its owner keeps (an embedded file):
    // the bytes' address (size holds their length).
    const void* memory = nullptr;

    bool operator==(const FileIdentity&) const = default;
};

// [any] The identity of an open file; false for a file that has none to
// compare (a memory file with bytes of its own, a file that cannot be asked),
// which is then told apart from every other.
bool GetFileIdentity(const CFile& file, FileIdentity& identity);
// [any] The same, for a file that may not be open (null): none when there
// is none to compare.
std::optional<FileIdentity> IdentityOf(const CFile* file);

// [any] Whether what was read of the file known as `read` serves for the
// file known as `now`: the same file on disk, unchanged since (its identity,
// the change time included). A file without an identity is never the same
// as another. The one test by which a read is used again: the loader's
// shared reads, a bank read before the engine started, a read on resume and
// a panel's bank.
bool SameFileAsRead(const std::optional<FileIdentity>& read, const std::optional<FileIdentity>& now);
