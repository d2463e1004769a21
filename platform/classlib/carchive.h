// CArchive: the class library's binary archive, in load or store mode, over
// any CFile. Integers, floats and doubles are little-endian.
//
// Object tags (one WORD): 0x0000 null; 0xFFFF a new class follows (WORD
// schema, WORD name length, the 8-bit name), then the object; 0x8000|i an
// object of the already-seen class with index i follows; any other value
// refers to the already-read object with that index. 0x7FFF escapes to a
// DWORD tag, in which 0x80000000 marks a class index. Classes and objects
// share one index space starting at 1; a new object takes its index before
// its own record is read, so a record can refer to an object still being
// read.
//
// Strings: BYTE length; 0xFF then WORD length; a WORD 0xFFFE marks UTF-16
// units and the length starts again with a BYTE; a WORD 0xFFFF then a DWORD
// length. 8-bit characters are Windows-1252.
//
// Counts: WORD, or 0xFFFF then a DWORD.
//
// Refusals throw CArchiveException: badClass (unknown name), badSchema,
// wrongKind, badIndex (a reference to an index not yet read), endOfFile.
//
// Ownership in load mode: ReadObject owns a new object until its record has
// been read. When the record throws, the object is deleted and its index is
// marked dead (later references to it throw badIndex); objects already
// handed to it belong to it and go with its destructor. Destructors must
// therefore delete only what an object owns, and cope with a half-read
// record. After an exception the archive is only fit to be closed, or to be
// cleaned up as below (references into the failed object's record are
// refused as badIndex should anything read on).
//
// A reference may name any object already read, including one still being
// read. A reader that takes ownership of what it reads uses ReadOwnedObject:
// it refuses (badIndex) an object that an owner has already claimed, so that
// damaged bytes cannot give one object two owners, or make an object its own
// descendant. A reader that must look at an object before it decides to keep
// it (or that may meet the same object twice) reads it with ReadObject and
// calls Claim when it stores it in an owning place. The protocol holds only
// where every owner claims, the caller that owns a top-level object (the
// root of a project) included.
//
// A failed load: the archive knows every object it made and, while it lives,
// which of them have been deleted (CObject's destructor tells the load-mode
// archives of its thread). The first failure (a record that throws, or the
// caller's AbandonLoad, which must come before the caller's owners go) tells
// each live object through CObject::OnLoadAbandoned, so that it drops the
// pointers to other objects of the archive that it does not own (those go
// in no fixed order). What owners claimed goes with its owners;
// DeleteUnclaimedObjects then deletes what nobody claimed and is still
// alive (an object a damaged record made that no owner ever took). The
// project loader refuses a read that leaves such an object at its end.
//
// One thread at a time (the GUI thread reads projects; the host's chunk
// calls write and read programs).
#pragma once

#include <concepts>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1 };

    CArchive(CFile* file, UINT mode);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_nMode == load; }
    bool IsStoring() const { return m_nMode == store; }
    CFile* GetFile() const { return m_pFile; }
    void Flush();
    void Close();

    // Raw bytes. Read returns the count read (short at the end of the file);
    // ReadExact throws endOfFile when fewer bytes are there.
    UINT Read(void* buffer, UINT count);
    void ReadExact(void* buffer, UINT count);
    // Appends `count` bytes to `out`, in one read where the file can tell
    // that they are there; throws endOfFile, before it allocates, where it can
    // tell that they are not. Where it cannot tell (a pipe), reads in steps,
    // so that a damaged count costs no more memory than the bytes really there.
    void ReadBytes(std::vector<BYTE>& out, ULONGLONG count);
    void Write(const void* buffer, UINT count);

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(int v);
    CArchive& operator<<(SHORT v);
    CArchive& operator<<(char v);
    CArchive& operator<<(LONGLONG v);
    CArchive& operator<<(ULONGLONG v);
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& v);
    CArchive& operator<<(const CObject* object) {
        WriteObject(object);
        return *this;
    }
    // Stored bools are a BYTE in some records and an int in others: say which.
    CArchive& operator<<(bool) = delete;

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(int& v);
    CArchive& operator>>(SHORT& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(LONGLONG& v);
    CArchive& operator>>(ULONGLONG& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& v);
    CArchive& operator>>(bool&) = delete;
    // An object of class T or derived from it (else wrongKind); null allowed.
    // T must have its own record (DECLARE_DYNAMIC or DECLARE_SERIAL).
    template <std::derived_from<CObject> T>
    CArchive& operator>>(T*& object) {
        object = static_cast<T*>(ReadObject(T::GetThisClass()));
        return *this;
    }

    // An object whose class derives from `expected` (null: any class).
    CObject* ReadObject(const CRuntimeClass* expected) { return ReadObject(expected, false); }
    // The same, claimed for the caller, who deletes it: refused (badIndex)
    // when it was claimed before. Null is not claimed.
    CObject* ReadOwnedObject(const CRuntimeClass* expected) { return ReadObject(expected, true); }
    void WriteObject(const CObject* object);

    // Load mode: the caller stores `object`, made by this archive, in an
    // owning place. Claiming twice is allowed (the reader checks it meets the
    // object once); objects this archive did not make are ignored. An object
    // whose record is still being read belongs to its reader until the record
    // ends: claiming it (a record that leads back into one that encloses it)
    // is refused as badIndex, as ReadOwnedObject refuses it.
    void Claim(const CObject* object);
    bool IsClaimed(const CObject* object) const;
    // Live objects made by this archive that nobody claimed, of class `kind`
    // (null: any), in the order they were made.
    std::vector<CObject*> UnclaimedObjects(const CRuntimeClass* kind = nullptr) const;
    // The load has failed: every live object made by this archive drops its
    // links to the others it does not own (once; a failed record calls it).
    void AbandonLoad();
    // After AbandonLoad and once the owners are gone: deletes the objects
    // nobody claimed, the last made first.
    void DeleteUnclaimedObjects();
    // CObject's destructor: the load-mode archives of this thread forget the
    // object (a later reference to it is refused as badIndex).
    static void ForgetDeletedObject(const CObject* object) noexcept;

    // The schema stored with the class of the object whose record is being
    // read (its first occurrence's); -1 outside a record.
    UINT GetObjectSchema() const { return m_nObjectSchema; }

    DWORD ReadCount();
    void WriteCount(DWORD count);

    // Store mode: by default every text is written as UTF-16 (after the 0xFFFE
    // marker). With 8-bit texts on, a text whose characters all have a
    // Windows-1252 byte is written 8-bit, any other as UTF-16.
    void SetStoreTextAs8Bit(bool on) { m_b8BitText = on; }

    // Limits: class names longer than this are refused as badClass; records
    // nested deeper than this (each read inside the one before) are refused as
    // genericException, so that a damaged file cannot exhaust the stack.
    static constexpr WORD kMaxClassNameLength = 64;
    static constexpr int kMaxNesting = 1000;

private:
    struct LoadEntry {
        // Dead: an object of a failed record (no longer referable); `object`
        // stays set while the object lives unclaimed.
        enum class Kind { Null, Class, Object, Dead } kind;
        const CRuntimeClass* classRecord; // Class
        UINT schema;                      // Class: schema stored at first occurrence
        CObject* object;                  // Object, Dead: null once deleted
        bool owned;                       // Object, Dead: claimed by an owner
        bool reading = false;             // Object: its record is being read
    };

    CObject* ReadObject(const CRuntimeClass* expected, bool claim);

    const CRuntimeClass* ReadClass(UINT& schema, DWORD& objectTag);
    void WriteClass(const CRuntimeClass* record);
    DWORD NextIndex();
    // Throws endOfFile when the file can tell that fewer bytes are left;
    // false when it cannot tell.
    bool CheckAvailable(ULONGLONG bytes);
    [[noreturn]] void Throw(int cause) const;
    void RequireLoading() const;
    void RequireStoring() const;

    CFile* m_pFile;
    UINT m_nMode;
    bool m_b8BitText = false;
    UINT m_nObjectSchema = static_cast<UINT>(-1);
    int m_nNesting = 0;                                    // object records being read or written, one inside the other
    std::vector<LoadEntry> m_loadMap;                      // index -> entry
    std::unordered_map<const void*, DWORD> m_storeMap;     // class or object -> index
    std::unordered_map<const CObject*, DWORD> m_loadIndex; // load: object -> index
    bool m_bAbandoned = false;                             // load: AbandonLoad has run
    CArchive* m_pNextLoading = nullptr;                    // load: the thread's list of live archives
    DWORD m_nStoreCount = 1;
};
