/*
 * Turns numeric causes into the line of text that the library's exceptions carry up the load path.
 * The constructors build the whole message before the base class is made, since LoadError takes
 * its text once, and keep the codes beside it for callers that branch on them. File code that
 * fails on a system call gets its cause from errno through the mapping at the end.
 */
#include "platform/classlib/cexception.h"

#include <cerrno>
#include <cstring>

namespace {

// Cause 7 of an archive with the file a.dat gives "archive: bad schema (7) in a.dat"; with an
// empty file name the text stops after the bracket.
std::string Describe(const char* kind, const char* cause, int code, const CString& fileName) {
    std::string text = std::string(kind) + ": " + cause + " (" + std::to_string(code) + ")";
    if (!fileName.IsEmpty())
        text += " in " + fileName.ToUtf8();
    return text;
}

// The cause is the index, so the order must match CFileException::Cause: 13 gives "disk full",
// while -1 and 15 give "unknown" instead of reading outside the table.
const char* FileCauseName(int cause) {
    static const char* const kNames[] = {"none",
                                         "generic error",
                                         "file not found",
                                         "bad path",
                                         "too many open files",
                                         "access denied",
                                         "invalid file",
                                         "cannot remove the current folder",
                                         "folder full",
                                         "bad seek",
                                         "hardware I/O error",
                                         "sharing violation",
                                         "lock violation",
                                         "disk full",
                                         "end of file"};
    return cause >= 0 && cause < static_cast<int>(std::size(kNames)) ? kNames[cause] : "unknown";
}

} // namespace

// Indexed by CArchiveException::Cause, so a new cause needs its name at the same position.
const char* CArchiveException::CauseName(int cause) {
    static const char* const kNames[] = {"none",
                                         "generic error",
                                         "archive is read-only",
                                         "unexpected end of file",
                                         "archive is write-only",
                                         "bad object index",
                                         "unknown class",
                                         "bad schema",
                                         "buffer full",
                                         "object of the wrong class"};
    return cause >= 0 && cause < static_cast<int>(std::size(kNames)) ? kNames[cause] : "unknown";
}

CArchiveException::CArchiveException(int cause, const CString& fileName)
    : CException(Describe("archive", CauseName(cause), cause, fileName)), m_cause(cause), m_strFileName(fileName) {}

// A non-zero osError appends the system's text after the file name; zero marks a failure that no
// system call reported.
CFileException::CFileException(int cause, int osError, const CString& fileName)
    : CException(Describe("file", FileCauseName(cause), cause, fileName) +
                 (osError ? std::string(": ") + std::strerror(osError) : std::string())),
      m_cause(cause),
      m_lOsError(osError),
      m_strFileName(fileName) {}

// Several errno values share one cause, so m_lOsError keeps the exact one. Unlisted values, such
// as EINTR, become genericException.
int CFileException::CauseFromErrno(int error) {
    switch (error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case ETXTBSY:
    case EBUSY: return sharingViolation;
    case ENOLCK: return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}
