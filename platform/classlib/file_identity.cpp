/*
 * Builds a comparable identity from an open file, using the address and length of a memory view or
 * what fstat reports, and tests two such identities for equality.
 */
#include "platform/classlib/file_identity.h"

#include <sys/stat.h>

#include "platform/classlib/cfile.h"

bool GetFileIdentity(const CFile& file, FileIdentity& identity) {
    // Cleared first because each branch sets only its own fields, and the rest must be equal for
    // two identities to match.
    identity = {};
    if (const auto* memory = dynamic_cast<const CMemFile*>(&file)) {
        if (!memory->IsView())
            return false;
        identity.memory = memory->GetData();
        identity.size = memory->GetLength();
        return true;
    }
    struct stat st {};
    if (!file.IsOpen() || ::fstat(file.m_hFile, &st) != 0)
        return false;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

std::optional<FileIdentity> IdentityOf(const CFile* file) {
    FileIdentity identity;
    if (file == nullptr || !GetFileIdentity(*file, identity))
        return std::nullopt;
    return identity;
}

bool SameFileAsRead(const std::optional<FileIdentity>& read, const std::optional<FileIdentity>& now) {
    // Two empty optionals compare equal under a plain ==, so both must hold a value first.
    return read.has_value() && now.has_value() && *read == *now;
}
