// Exceptions of the class library: thrown by value, caught by reference.
#pragma once

#include <exception>
#include <string>

#include "platform/classlib/cstring.h"

// The one error type of the load path, from a project file to a running
// graph: whatever a reader, the document loader or the graph builder throws
// is one of these, and each stage of the load catches it in one place
// (CWirebloomDocVST's loader, CWirebloomAppBase::CreateEngine). It carries
// the text the user is shown and how the loader shows it.
class LoadError : public std::exception {
public:
    enum class Kind {
        // The records cannot be read: the text says what was wrong, and the
        // loader names the project and calls it damaged around it.
        damaged,
        // The project cannot be used as it is: the text is the whole message.
        refused,
    };
    // How the message box shows it (none: a plain box).
    enum class Icon { none, error, warning, information };

    LoadError(Kind kind, const CString& text, Icon icon = Icon::error)
        : kind_(kind), icon_(icon), text_(text), utf8_(text.ToUtf8()) {}

    Kind GetKind() const { return kind_; }
    Icon GetIcon() const { return icon_; }
    const CString& Text() const { return text_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    Kind kind_;
    Icon icon_;
    CString text_;
    std::string utf8_;
};

// The class library's exceptions are damage on the load path: the text is
// the cause, as the class library describes it.
class CException : public LoadError {
protected:
    explicit CException(const std::string& what) : LoadError(Kind::damaged, CString::FromUtf8(what)) {}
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
