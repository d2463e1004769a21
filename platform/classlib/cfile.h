// Files: CFile over a POSIX descriptor, CMemFile over memory, CStdioFile
// over a C stream with text lines. Paths may use '\' or '/'; the OS gets '/'.
// One thread at a time per file object.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "platform/classlib/cexception.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile() = default;
    // Opens or throws CFileException.
    CFile(const CString& path, UINT openFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False (and the cause in `error` when given) when the file cannot be opened.
    virtual bool Open(const CString& path, UINT openFlags, CFileException* error = nullptr);
    // Takes a descriptor that is already open (a named file, opened with the
    // checks of platform/win/named_file.h) as this file's; the open flags say
    // what it was opened for. False when it cannot: the descriptor is closed.
    virtual bool Attach(int fd, const CString& path, UINT openFlags);
    // Bytes read; fewer than asked at the end of the file. Throws on I/O errors.
    virtual UINT Read(void* buffer, UINT count);
    // Writes everything or throws CFileException.
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG length);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }

    // The number of bytes between the position and the end, or -1 when the
    // file cannot tell (a pipe). Readers use it to refuse lengths that the
    // file cannot hold before they allocate.
    virtual LONGLONG GetRemaining() const;

    const CString& GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;
    bool IsOpen() const { return m_hFile != hFileNull; }

    // The path for the OS: UTF-8 with every '\' turned into '/'.
    static std::string ToOsPath(const CString& path);

    int m_hFile = hFileNull;

protected:
    CString m_strFileName;
    [[noreturn]] void ThrowErrno(int error) const;
};

class CMemFile : public CFile {
public:
    // A growable file in its own memory.
    explicit CMemFile(UINT growBytes = 1024);
    // A file holding a copy of the bytes, positioned at the start.
    explicit CMemFile(std::vector<BYTE> bytes, UINT growBytes = 1024);
    // A read-only file over memory that the caller keeps alive; writes throw.
    CMemFile(const BYTE* data, UINT size);
    ~CMemFile() override = default;

    bool Open(const CString& path, UINT openFlags, CFileException* error = nullptr) override;
    // A memory file holds no descriptor: it is closed, and the answer is false.
    bool Attach(int fd, const CString& path, UINT openFlags) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_nPosition; }
    ULONGLONG GetLength() const override { return m_nFileSize; }
    void SetLength(ULONGLONG length) override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }
    LONGLONG GetRemaining() const override;

    // The bytes of the file (length GetLength()), valid until the next write.
    const BYTE* GetData() const;
    std::span<const BYTE> GetBytes() const { return {GetData(), static_cast<std::size_t>(m_nFileSize)}; }
    // Hands out the bytes and leaves the file empty.
    std::vector<BYTE> Detach();
    // A read-only file over memory that the caller keeps alive.
    bool IsView() const { return m_external != nullptr; }

private:
    std::vector<BYTE> m_owned;
    const BYTE* m_external = nullptr; // read-only view, when set
    ULONGLONG m_nFileSize = 0;
    ULONGLONG m_nPosition = 0;
    UINT m_nGrowBytes = 1024;
};

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    // Opens or throws CFileException.
    CStdioFile(const CString& path, UINT openFlags);
    ~CStdioFile() override;

    bool Open(const CString& path, UINT openFlags, CFileException* error = nullptr) override;
    bool Attach(int fd, const CString& path, UINT openFlags) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;
    LONGLONG GetRemaining() const override;

    // One line without its "\n" or "\r\n"; false at the end of the file. A
    // line that is valid UTF-8 is read as UTF-8, any other as Windows-1252.
    virtual bool ReadString(CString& line);
    // Writes the text as UTF-8 (a "\n" in it ends a line).
    virtual void WriteString(const CString& text);

    std::FILE* m_pStream = nullptr;
};
