/*
 * Implements one file interface three ways: with system calls on a descriptor, on a byte vector or
 * borrowed memory, and through a C stream laid over the descriptor. Failures are thrown as
 * CFileException with the path, except that opening reports through a return value and an optional
 * error object, which the opening constructors turn into a throw. The stream version first lets
 * the base class open or adopt the descriptor and then wraps it; from then on the stream owns the
 * descriptor, so closing must clear both members together.
 */
#include "platform/classlib/cfile.h"
#include "platform/win/kernel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/classlib/text_encoding.h"

namespace {

// modeRead is 0 and cannot be tested as a bit, so reading is what remains when neither write bit
// is set. modeWrite with modeCreate (0x1001) gives O_WRONLY, O_CREAT and O_TRUNC; adding
// modeNoTruncate keeps the old contents.
int PosixOpenFlags(UINT flags) {
    int mode = O_RDONLY;
    if (flags & CFile::modeReadWrite) {
        mode = O_RDWR;
    } else if (flags & CFile::modeWrite) {
        mode = O_WRONLY;
    }
    if (flags & CFile::modeCreate)
        mode |= O_CREAT | ((flags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    // Descriptors never leak into processes the host starts; the share modes
    // have no POSIX counterpart and are not enforced.
    return mode | O_CLOEXEC;
}

} // namespace

// ---------------------------------------------------------------- CFile

CFile::CFile(const CString& path, UINT openFlags) {
    CFileException error;
    if (!Open(path, openFlags, &error))
        throw error;
}

// Closes without checking the result, as a destructor must not throw. Call Close first when a
// failed close has to be noticed.
CFile::~CFile() {
    if (m_hFile != hFileNull)
        ::close(m_hFile);
}

std::string CFile::ToOsPath(const CString& path) {
    std::string os = path.ToUtf8();
    std::replace(os.begin(), os.end(), '\\', '/');
    return os;
}

CString CFile::GetFileName() const {
    // The later of the two separators counts: in "a/b\c.wav" they are at 1 and 3, so the name
    // starts at 4. With neither, ReverseFind gives -1 and the whole path is the name.
    const int cut = std::max(m_strFileName.ReverseFind(u'\\'), m_strFileName.ReverseFind(u'/'));
    return m_strFileName.Mid(cut + 1);
}

void CFile::ThrowErrno(int error) const {
    throw CFileException(CFileException::CauseFromErrno(error), error, m_strFileName);
}

bool CFile::Open(const CString& path, UINT openFlags, CFileException* error) {
    // Whatever was open is dropped first, so a failed Open leaves the object closed but already
    // carrying the new path, which later exceptions then name.
    Abort();
    m_strFileName = path;
    const int fd = ::open(ToOsPath(path).c_str(), PosixOpenFlags(openFlags), 0666);
    if (fd < 0) {
        if (error)
            *error = CFileException(CFileException::CauseFromErrno(errno), errno, path);
        return false;
    }
    m_hFile = fd;
    return true;
}

// Ownership of the descriptor passes to this object, which closes it later. The flags are not
// needed here; CStdioFile's override uses them to choose its stream mode.
bool CFile::Attach(int fd, const CString& path, UINT) {
    Abort();
    m_strFileName = path;
    m_hFile = fd;
    return fd != hFileNull;
}

// One read call may return less than asked, from a pipe for example, so the loop goes on until the
// count is reached or a read gives 0. A short result therefore means the end of the file.
UINT CFile::Read(void* buffer, UINT count) {
    if (m_hFile == hFileNull)
        throw CFileException(CFileException::invalidFile, 0, m_strFileName);
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_hFile, static_cast<BYTE*>(buffer) + done, count - done);
        // A signal interrupted the call before any byte moved; the same request is simply
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(errno);
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_hFile == hFileNull)
        throw CFileException(CFileException::invalidFile, 0, m_strFileName);
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_hFile, static_cast<const BYTE*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and would keep the loop spinning, so it is reported as a
        // full disk.
        if (n <= 0)
            ThrowErrno(n < 0 ? errno : ENOSPC);
        done += static_cast<UINT>(n);
    }
}

// Values of from other than current and end count from the start. On a closed file lseek fails
// with EBADF, which is thrown as invalidFile.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    const int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    const off_t pos = ::lseek(m_hFile, offset, whence);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
    const off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (::fstat(m_hFile, &st) != 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

LONGLONG CFile::GetRemaining() const {
    struct stat st {};
    if (m_hFile == hFileNull || ::fstat(m_hFile, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0)
        return -1;
    // The position may lie past the end: size 100 and position 120 give 0 rather than -20, which
    // would look like the "cannot tell" answer.
    return std::max<LONGLONG>(0, st.st_size - pos);
}

void CFile::SetLength(ULONGLONG length) {
    if (::ftruncate(m_hFile, static_cast<off_t>(length)) != 0)
        ThrowErrno(errno);
}

void CFile::Flush() {
    // EINVAL and EROFS mean that the descriptor does not support syncing, as with a pipe, so they
    // do not count as lost data.
    if (m_hFile != hFileNull && ::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS)
        ThrowErrno(errno);
}

void CFile::Close() {
    if (m_hFile == hFileNull)
        return;
    // The member is cleared before the call, so that when this throws the object is already closed
    // and the destructor does not close the same number again.
    const int fd = m_hFile;
    m_hFile = hFileNull;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

void CFile::Abort() {
    if (m_hFile != hFileNull)
        ::close(m_hFile);
    m_hFile = hFileNull;
}

// ---------------------------------------------------------------- CMemFile

CMemFile::CMemFile(UINT growBytes) : m_nGrowBytes(growBytes) {}

// m_nFileSize reads the size from m_owned, not from the moved-from parameter; this relies on
// m_owned being declared first in the class.
CMemFile::CMemFile(std::vector<BYTE> bytes, UINT growBytes)
    : m_owned(std::move(bytes)), m_nFileSize(m_owned.size()), m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(const BYTE* data, UINT size) : m_external(data), m_nFileSize(size), m_nGrowBytes(0) {}

bool CMemFile::Open(const CString& path, UINT, CFileException* error) {
    if (error)
        *error = CFileException(CFileException::genericException, 0, path);
    return false;
}

// The caller has already given the descriptor away, so it is closed here or it would leak.
bool CMemFile::Attach(int fd, const CString&, UINT) {
    if (fd != hFileNull)
        ::close(fd);
    return false;
}

const BYTE* CMemFile::GetData() const { return m_external ? m_external : m_owned.data(); }

UINT CMemFile::Read(void* buffer, UINT count) {
    // Seek may leave the position past the end; without this test the unsigned subtraction below
    // would wrap to a huge count.
    if (m_nPosition >= m_nFileSize || count == 0)
        return 0;
    const auto n = static_cast<UINT>(std::min<ULONGLONG>(count, m_nFileSize - m_nPosition));
    std::memcpy(buffer, GetData() + m_nPosition, n);
    m_nPosition += n;
    return n;
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (m_external)
        throw CFileException(CFileException::accessDenied, 0, m_strFileName);
    if (count == 0)
        return;
    const ULONGLONG end = m_nPosition + count;
    if (end > m_owned.size()) {
        // m_nGrowBytes works only as a switch: 0 forbids growth, and other values allow it without
        // setting the step. With capacity 100, an end of 101 asks for room for 200, and an end of
        // 500 asks for 500.
        if (m_nGrowBytes == 0)
            throw CFileException(CFileException::diskFull, 0, m_strFileName);
        // Room for twice the bytes, so that many writes grow the memory a
        // few times only; a large file's room comes in large pages.
        if (end > m_owned.capacity())
            ReserveLargeBuffer(m_owned, static_cast<std::size_t>(std::max<ULONGLONG>(end, 2 * m_owned.capacity())));
        // If the position was past the end, the gap up to it is filled with zeros here.
        m_owned.resize(static_cast<std::size_t>(end));
    }
    std::memcpy(m_owned.data() + m_nPosition, buffer, count);
    m_nPosition = end;
    m_nFileSize = std::max(m_nFileSize, end);
}

// Only a position before the start is refused. Going past the end is allowed and changes no size
// until something is written.
ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    const LONGLONG base = from == current ? static_cast<LONGLONG>(m_nPosition)
                          : from == end   ? static_cast<LONGLONG>(m_nFileSize)
                                          : 0;
    const LONGLONG pos = base + offset;
    if (pos < 0)
        throw CFileException(CFileException::badSeek, 0, m_strFileName);
    m_nPosition = static_cast<ULONGLONG>(pos);
    return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG length) {
    if (m_external)
        throw CFileException(CFileException::accessDenied, 0, m_strFileName);
    // Growing adds zero bytes, whatever m_nGrowBytes says; shrinking pulls the position back to
    // the new end.
    m_owned.resize(static_cast<std::size_t>(length));
    m_nFileSize = length;
    m_nPosition = std::min(m_nPosition, length);
}

LONGLONG CMemFile::GetRemaining() const {
    return m_nPosition >= m_nFileSize ? 0 : static_cast<LONGLONG>(m_nFileSize - m_nPosition);
}

void CMemFile::Close() {
    m_owned.clear();
    m_owned.shrink_to_fit();
    m_external = nullptr;
    m_nFileSize = 0;
    m_nPosition = 0;
}

std::vector<BYTE> CMemFile::Detach() {
    // A view is copied because its memory belongs to the caller, while owned bytes are moved out
    // without a copy.
    std::vector<BYTE> out = m_external ? std::vector<BYTE>(m_external, m_external + m_nFileSize) : std::move(m_owned);
    out.resize(static_cast<std::size_t>(m_nFileSize));
    m_owned = {};
    m_external = nullptr;
    m_nFileSize = 0;
    m_nPosition = 0;
    return out;
}

// ---------------------------------------------------------------- CStdioFile

CStdioFile::CStdioFile(const CString& path, UINT openFlags) {
    CFileException error;
    if (!Open(path, openFlags, &error))
        throw error;
}

// Runs before the base destructor and clears m_hFile, so the descriptor that fclose has closed is
// not closed a second time.
CStdioFile::~CStdioFile() { Abort(); }

bool CStdioFile::Attach(int fd, const CString& path, UINT openFlags) {
    Abort();
    if (!CFile::Attach(fd, path, openFlags))
        return false;
    const char* mode = (openFlags & (modeReadWrite | modeWrite)) ? "r+b" : "rb";
    m_pStream = ::fdopen(m_hFile, mode);
    // The base version is named on purpose: without a stream, CStdioFile::Abort would only forget
    // m_hFile and leave the descriptor open.
    if (!m_pStream)
        CFile::Abort();
    return m_pStream != nullptr;
}

bool CStdioFile::Open(const CString& path, UINT openFlags, CFileException* error) {
    Abort();
    if (!CFile::Open(path, openFlags, error))
        return false;
    // With fdopen, "wb" does not truncate; whether the old contents go was settled by the flags of
    // the open call.
    const char* mode = (openFlags & modeReadWrite) ? "r+b" : ((openFlags & modeWrite) ? "wb" : "rb");
    m_pStream = ::fdopen(m_hFile, mode);
    if (!m_pStream) {
        // Saved first, because closing the descriptor may overwrite errno.
        const int e = errno;
        CFile::Abort();
        if (error)
            *error = CFileException(CFileException::CauseFromErrno(e), e, path);
        return false;
    }
    return true;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (!m_pStream)
        throw CFileException(CFileException::invalidFile, 0, m_strFileName);
    const std::size_t n = std::fread(buffer, 1, count, m_pStream);
    // A short count alone is the end of the file; only the stream's error flag makes it a failure.
    if (n < count && std::ferror(m_pStream))
        ThrowErrno(errno ? errno : EIO);
    return static_cast<UINT>(n);
}

void CStdioFile::Write(const void* buffer, UINT count) {
    if (!m_pStream)
        throw CFileException(CFileException::invalidFile, 0, m_strFileName);
    // The bytes may stay in the stream's buffer, so a full disk can show up only in a later Flush
    // or Close.
    if (std::fwrite(buffer, 1, count, m_pStream) != count)
        ThrowErrno(errno ? errno : ENOSPC);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    const int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
    if (!m_pStream || ::fseeko(m_pStream, offset, whence) != 0)
        ThrowErrno(m_pStream ? errno : EBADF);
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const {
    const off_t pos = m_pStream ? ::ftello(m_pStream) : -1;
    if (pos < 0)
        ThrowErrno(m_pStream ? errno : EBADF);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CStdioFile::GetLength() const {
    // Buffered bytes are pushed out first, as fstat sees only what has reached the descriptor.
    if (m_pStream)
        std::fflush(m_pStream);
    return CFile::GetLength();
}

LONGLONG CStdioFile::GetRemaining() const {
    struct stat st {};
    if (!m_pStream || ::fstat(m_hFile, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    std::fflush(m_pStream);
    const off_t pos = ::ftello(m_pStream);
    if (pos < 0)
        return -1;
    return std::max<LONGLONG>(0, st.st_size - pos);
}

// Hands the buffer to the system but, unlike CFile::Flush, does not sync it to the disk.
void CStdioFile::Flush() {
    if (m_pStream && std::fflush(m_pStream) != 0)
        ThrowErrno(errno);
}

void CStdioFile::Close() {
    if (!m_pStream)
        return;
    std::FILE* stream = m_pStream;
    // Both members are cleared before fclose, which releases the descriptor too, so a throw leaves
    // nothing for the destructor to close twice.
    m_pStream = nullptr;
    m_hFile = hFileNull;
    if (std::fclose(stream) != 0)
        ThrowErrno(errno);
}

void CStdioFile::Abort() {
    if (m_pStream)
        std::fclose(m_pStream);
    m_pStream = nullptr;
    m_hFile = hFileNull;
}

bool CStdioFile::ReadString(CString& line) {
    if (!m_pStream)
        throw CFileException(CFileException::invalidFile, 0, m_strFileName);
    std::string bytes;
    int c;
    // Tells an empty line from the end of the file: "\n" alone gives true and an empty string. A
    // last line without "\n" is still returned, and at the end line keeps its old value.
    bool any = false;
    while ((c = std::fgetc(m_pStream)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        bytes.push_back(static_cast<char>(c));
    }
    if (std::ferror(m_pStream))
        ThrowErrno(errno ? errno : EIO);
    if (!any)
        return false;
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    line = IsValidUtf8(bytes) ? CString::FromUtf8(bytes) : CString::FromCp1252(bytes);
    return true;
}

void CStdioFile::WriteString(const CString& text) {
    const std::string bytes = text.ToUtf8();
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
}
