// Exceptions of the class library: thrown by value, caught by reference.
#pragma once

#include <exception>
#include <string>

#include "platform/classlib/cstring.h"

class CException : public std::exception {
public:
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    explicit CException(std::string what) : m_what(std::move(what)) {}

private:
    std::string m_what;
};

// The codes are the class library's, kept so that stored reports match;
// wrongKind is ours: an object of a class unrelated to the one expected.
class CArchiveException : public CException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        bufferFull = 8,
        wrongKind = 9,
    };
    explicit CArchiveException(int cause, const CString& fileName = CString());
    static const char* CauseName(int cause);

    int m_cause;
    CString m_strFileName;
};

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit CFileException(int cause = none, int osError = 0, const CString& fileName = CString());
    // The cause for a POSIX errno value.
    static int CauseFromErrno(int error);

    int m_cause;
    int m_lOsError;
    CString m_strFileName;
};
