/*
 * Loads a named block of bytes from an archive and writes it to a folder on request. The stored
 * name is first cut down to a plain file name, then an up-to-date copy on disk is reused, and
 * otherwise the file is rewritten whole.
 */
#include "core/embedded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/win/file_system.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(imbedded_file, CObject, 1)

namespace {

// write may accept fewer bytes than asked, so the loop moves on by what was taken; an interrupted
// call is simply repeated.
bool WriteAll(int fd, const BYTE* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

void imbedded_file::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    ar >> name_;
    int32_t size = 0;
    ar >> size;
    // Must come before the cast below, which would turn -1 into an enormous unsigned length.
    if (size < 0)
        throw CArchiveException(CArchiveException::genericException);
    std::vector<BYTE> bytes;
    ar.ReadBytes(bytes, static_cast<ULONGLONG>(size));
    // Installs a new buffer instead of changing the old one, so holders of SharedBytes keep what
    // they had.
    bytes_ = std::make_shared<const std::vector<BYTE>>(std::move(bytes));
}

CString imbedded_file::SafeFileName(const CString& storedName) {
    // A separator that is absent gives -1, so a plain name is kept whole by Mid(0). For
    // "a\b/c.wav" the positions are 1 and 3, and Mid(4) gives "c.wav".
    const int cut = std::max(storedName.ReverseFind(u'\\'), storedName.ReverseFind(u'/'));
    CString name = storedName.Mid(cut + 1);
    // An embedded null is refused because the C path passed to open would end there and name
    // another file.
    if (name.IsEmpty() || name == u"." || name == u".." || name.Find(u'\0') >= 0)
        return CString();
    return name;
}

CString imbedded_file::ExtractToFolder(const CString& folder, int64_t referenceTime) const {
    const CString fileName = SafeFileName(name_);
    if (fileName.IsEmpty()) {
        CString text(u"Embedded file has no usable file name: '");
        text += name_;
        text += u"'";
        ShowMessageBox(text.View(), MB_OK | MB_ICONERROR);
        return CString();
    }
    // No data folder: a bare name would land in the working directory.
    if (folder.IsEmpty())
        return CString();
    CString path = folder;
    if (path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/')
        path += u"/";
    path += fileName;
    const std::string nativePath = ToNativePath(path.ToUtf8());

    struct stat info {};
    const bool exists = ::lstat(nativePath.c_str(), &info) == 0;
    // lstat describes a link itself, not its target, so a link does not count as a current file.
    const bool current = exists && S_ISREG(info.st_mode) && GetFileLastWriteTime(nativePath) >= referenceTime &&
                         info.st_size == static_cast<off_t>(bytes_->size());
    if (current)
        return path;

    // O_NOFOLLOW: a link placed in the data folder cannot redirect the write.
    const int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return CString();
    const bool written = WriteAll(fd, bytes_->data(), bytes_->size());
    // Closed even after a failed write, so the descriptor is released; a close error counts as
    // failure because a write error may surface this late.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
        return CString();
    return path;
}
