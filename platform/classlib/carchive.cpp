/*
 * Reads and writes values, strings and object graphs as tagged little-endian bytes over a CFile.
 * The typed operators go through ReadExact and Write, which check mode and file first. ReadObject
 * resolves a tag through ReadClass, enters the new object in m_loadMap and runs its Serialize,
 * which may read further objects; WriteObject mirrors this with m_storeMap, and both sides must
 * number classes and objects in the same order. Load-mode archives also form a per-thread list
 * through which deleted objects are forgotten. After a failure the order is AbandonLoad, then the
 * owners' destruction, then DeleteUnclaimedObjects.
 */
#include "platform/classlib/carchive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/classlib/text_encoding.h"
#include "platform/threads/thread_slot.h"
#include "platform/win/kernel.h"

namespace {

constexpr WORD kNullTag = 0x0000;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
// This is kClassTag moved up 16 bits, which lets ReadClass bring both tag widths to one form.
constexpr DWORD kBigClassTag = 0x80000000u;
constexpr WORD kBigObjectTag = 0x7FFF;
// Indices above this cannot be stored in a DWORD tag beside the class mark.
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;

template <typename T>
void ToLittleEndian(T v, BYTE* out) {
    // The lowest byte goes first: the WORD 0x1234 becomes 0x34, 0x12.
    for (std::size_t k = 0; k < sizeof(T); ++k)
        out[k] = static_cast<BYTE>(v >> (8 * k));
}

template <typename T>
T FromLittleEndian(const BYTE* in) {
    T v = 0;
    // Each byte is widened to T before the shift, since shifting a plain int by up to 56 bits
    // would be undefined for 64-bit values.
    for (std::size_t k = 0; k < sizeof(T); ++k)
        v = static_cast<T>(v | (static_cast<T>(in[k]) << (8 * k)));
    return v;
}

} // namespace

namespace {
// The load-mode archives alive on this thread, the newest first.
const ThreadSlot<CArchive*>& LoadingArchives() {
    static const ThreadSlot<CArchive*> slot;
    return slot;
}
} // namespace

CArchive::CArchive(CFile* file, UINT mode) : m_pFile(file), m_nMode(mode) {
    // Entry 0 stands for the null tag, so real entries start at 1, as m_nStoreCount does when
    // storing.
    m_loadMap.push_back({LoadEntry::Kind::Null, nullptr, 0, nullptr, false});
    if (IsLoading()) {
        m_pNextLoading = LoadingArchives().Get();
        LoadingArchives().Set(this);
    }
}

CArchive::~CArchive() {
    if (!IsLoading())
        return;
    CArchive* newest = LoadingArchives().Get();
    // Archives may be destroyed in any order: the newest is unlinked at the head, any other by
    // finding the archive that points to it.
    if (newest == this) {
        LoadingArchives().Set(m_pNextLoading);
        return;
    }
    for (CArchive* ar = newest; ar; ar = ar->m_pNextLoading) {
        if (ar->m_pNextLoading == this) {
            ar->m_pNextLoading = m_pNextLoading;
            break;
        }
    }
}

void CArchive::ForgetDeletedObject(const CObject* object) noexcept {
    for (CArchive* ar = LoadingArchives().Get(); ar; ar = ar->m_pNextLoading) {
        // The object is being destroyed, so it is looked up by address and not dereferenced. Its
        // map entry stays, because removing it would shift the later indices.
        const auto found = ar->m_loadIndex.find(object);
        if (found == ar->m_loadIndex.end())
            continue;
        LoadEntry& entry = ar->m_loadMap[found->second];
        entry.object = nullptr;
        // A reference to a deleted object is refused.
        if (entry.kind == LoadEntry::Kind::Object)
            entry.kind = LoadEntry::Kind::Dead;
        // The address may be reused by a new object, whose emplace in ReadObject would fail to
        // replace an old key.
        ar->m_loadIndex.erase(found);
    }
}

void CArchive::Flush() {
    if (IsStoring() && m_pFile)
        m_pFile->Flush();
}

void CArchive::Close() {
    Flush();
    // Later reads and writes now fail in RequireLoading or RequireStoring. The CFile itself is not
    // deleted here.
    m_pFile = nullptr;
}

void CArchive::Throw(int cause) const { throw CArchiveException(cause, m_pFile ? m_pFile->GetFilePath() : CString()); }

void CArchive::RequireLoading() const {
    if (!IsLoading())
        Throw(CArchiveException::writeOnly);
    if (!m_pFile)
        Throw(CArchiveException::genericException); // closed
}

void CArchive::RequireStoring() const {
    if (!IsStoring())
        Throw(CArchiveException::readOnly);
    if (!m_pFile)
        Throw(CArchiveException::genericException); // closed
}

UINT CArchive::Read(void* buffer, UINT count) {
    RequireLoading();
    if (count == 0)
        return 0;
    return m_pFile->Read(buffer, count);
}

void CArchive::ReadExact(void* buffer, UINT count) {
    if (Read(buffer, count) != count)
        Throw(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count) {
    RequireStoring();
    if (count > 0)
        m_pFile->Write(buffer, count);
}

bool CArchive::CheckAvailable(ULONGLONG bytes) {
    RequireLoading();
    const LONGLONG remaining = m_pFile->GetRemaining();
    // The sign is tested first, because a negative "cannot tell" would turn into a huge count in
    // the cast.
    if (remaining >= 0 && bytes > static_cast<ULONGLONG>(remaining))
        Throw(CArchiveException::endOfFile);
    return remaining >= 0;
}

void CArchive::ReadBytes(std::vector<BYTE>& out, ULONGLONG count) {
    constexpr ULONGLONG kUnknownStep = 1 << 16;
    constexpr ULONGLONG kLargestRead = 1u << 30; // a UINT holds it
    // With an unknown length, 200000 bytes are read as three steps of 65536 and one of 3392, so
    // memory grows only as data arrives.
    const ULONGLONG step = CheckAvailable(count) ? kLargestRead : kUnknownStep;
    const std::size_t start = out.size();
    // Reserving the full size is left to the case where CheckAvailable has confirmed the bytes.
    if (step == kLargestRead)
        ReserveLargeBuffer(out, start + static_cast<std::size_t>(count));
    for (ULONGLONG done = 0; done < count;) {
        const UINT n = static_cast<UINT>(std::min(step, count - done));
        out.resize(start + static_cast<std::size_t>(done + n));
        ReadExact(out.data() + start + done, n);
        done += n;
    }
}

// Integer, float and double operators: little-endian whatever the host.
#define WB_ARCHIVE_INTEGER(T, U)                    \
    CArchive& CArchive::operator<<(T v) {           \
        BYTE b[sizeof(T)];                          \
        ToLittleEndian(static_cast<U>(v), b);       \
        Write(b, sizeof b);                         \
        return *this;                               \
    }                                               \
    CArchive& CArchive::operator>>(T& v) {          \
        BYTE b[sizeof(T)];                          \
        ReadExact(b, sizeof b);                     \
        v = static_cast<T>(FromLittleEndian<U>(b)); \
        return *this;                               \
    }
// Signed types pass through the unsigned type of the same width, so the shifts work on plain bits.
// T and U must have equal sizes, since the buffer is sized by T and filled by U.
WB_ARCHIVE_INTEGER(BYTE, std::uint8_t)
WB_ARCHIVE_INTEGER(WORD, std::uint16_t)
WB_ARCHIVE_INTEGER(DWORD, std::uint32_t)
WB_ARCHIVE_INTEGER(int, std::uint32_t)
WB_ARCHIVE_INTEGER(SHORT, std::uint16_t)
WB_ARCHIVE_INTEGER(char, std::uint8_t)
WB_ARCHIVE_INTEGER(LONGLONG, std::uint64_t)
WB_ARCHIVE_INTEGER(ULONGLONG, std::uint64_t)
#undef WB_ARCHIVE_INTEGER

CArchive& CArchive::operator<<(float v) { return *this << std::bit_cast<DWORD>(v); }
// The bit pattern is stored, not a converted number, so the value comes back exactly.
CArchive& CArchive::operator<<(double v) { return *this << std::bit_cast<ULONGLONG>(v); }

CArchive& CArchive::operator>>(float& v) {
    DWORD bits = 0;
    *this >> bits;
    v = std::bit_cast<float>(bits);
    return *this;
}

CArchive& CArchive::operator>>(double& v) {
    ULONGLONG bits = 0;
    *this >> bits;
    v = std::bit_cast<double>(bits);
    return *this;
}

CArchive& CArchive::operator<<(const CString& v) {
    const std::u16string_view text = v.View();
    // One character without a Windows-1252 byte makes the whole text wide.
    const bool wide = !m_b8BitText || !IsCp1252Representable(text);
    if (wide)
        *this << BYTE{0xFF} << WORD{0xFFFE};
    // The length counts UTF-16 units in a wide text, not bytes. A wide text of 300 characters
    // starts FF FE FF, then FF 2C 01, then 600 bytes. The WORD form stops below 0xFFFE, because
    // that value is the wide marker and 0xFFFF announces a DWORD.
    const auto length = static_cast<DWORD>(text.size());
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << BYTE{0xFF} << static_cast<WORD>(length);
    } else {
        *this << BYTE{0xFF} << WORD{0xFFFF} << length;
    }
    if (wide) {
        std::vector<BYTE> bytes(text.size() * 2);
        for (std::size_t k = 0; k < text.size(); ++k)
            ToLittleEndian(static_cast<std::uint16_t>(text[k]), &bytes[2 * k]);
        Write(bytes.data(), static_cast<UINT>(bytes.size()));
    } else {
        const std::string bytes = Utf16ToCp1252(text);
        Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    return *this;
}

CArchive& CArchive::operator>>(CString& v) {
    bool wide = false;
    DWORD length = 0;
    BYTE b = 0;
    WORD w = 0;
    *this >> b;
    length = b;
    if (b == 0xFF) {
        *this >> w;
        if (w == 0xFFFE) {
            wide = true;
            *this >> b;
            length = b;
            if (b == 0xFF)
                *this >> w;
        }
        // After a wide marker b holds the second length byte, so this test serves both forms:
        // below 0xFF the length is already complete.
        if (b == 0xFF) {
            length = w;
            if (w == 0xFFFF)
                *this >> length;
        }
    }
    std::vector<BYTE> raw;
    // The product is taken in 64 bits, so a large stored length cannot wrap to a small one when
    // doubled.
    ReadBytes(raw, static_cast<ULONGLONG>(length) * (wide ? 2 : 1));
    if (wide) {
        std::u16string text(raw.size() / 2, u'\0');
        for (std::size_t k = 0; k < text.size(); ++k)
            text[k] = static_cast<char16_t>(FromLittleEndian<std::uint16_t>(raw.data() + 2 * k));
        v = CString(std::move(text));
    } else {
        v = CString::FromCp1252(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    }
    return *this;
}

DWORD CArchive::ReadCount() {
    WORD w = 0;
    *this >> w;
    if (w != 0xFFFF)
        return w;
    DWORD d = 0;
    *this >> d;
    return d;
}

void CArchive::WriteCount(DWORD count) {
    // 65535 itself needs the long form, since as a WORD it would read as the escape.
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
    } else {
        *this << WORD{0xFFFF} << count;
    }
}

DWORD CArchive::NextIndex() {
    // The index is computed but not reserved: the caller must add the map entry, or raise
    // m_nStoreCount, before the next call.
    const DWORD index = IsLoading() ? static_cast<DWORD>(m_loadMap.size()) : m_nStoreCount;
    if (index >= kMaxMapCount)
        Throw(CArchiveException::badIndex);
    return index;
}

const CRuntimeClass* CArchive::ReadClass(UINT& schema, DWORD& objectTag) {
    WORD tag = 0;
    *this >> tag;
    if (tag == kBigObjectTag) {
        *this >> objectTag;
    } else {
        // Moves the class mark from bit 15 to bit 31: 0x8005 becomes 0x80000005 and 0x0005 stays
        // 5. The new-class tag is recognised below by the WORD itself.
        objectTag = (static_cast<DWORD>(tag & kClassTag) << 16) | (tag & ~kClassTag);
    }
    if (tag == kNewClassTag) {
        WORD storedSchema = 0;
        WORD nameLength = 0;
        *this >> storedSchema >> nameLength;
        // Checked before the read, because the name goes into a fixed buffer. It has no
        // terminator, hence the explicit length in the lookup.
        if (nameLength > kMaxClassNameLength)
            Throw(CArchiveException::badClass);
        char name[kMaxClassNameLength];
        ReadExact(name, nameLength);
        const CRuntimeClass* record = CRuntimeClass::FromName(std::string_view(name, nameLength));
        if (!record)
            Throw(CArchiveException::badClass);
        // A versionable class accepts any stored schema and can adapt through GetObjectSchema;
        // others need an exact match.
        if (!record->IsVersionable() && storedSchema != record->m_wSchema)
            Throw(CArchiveException::badSchema);
        // Called for its limit check; the push_back takes that same index.
        NextIndex();
        m_loadMap.push_back({LoadEntry::Kind::Class, record, storedSchema, nullptr, false});
        schema = storedSchema;
        return record;
    }
    // objectTag then holds the index of the object, 0 meaning null.
    if (!(objectTag & kBigClassTag))
        return nullptr; // an object reference
    const DWORD index = objectTag & ~kBigClassTag;
    // The index must name a class entry; one that names an object is refused too.
    if (index == 0 || index >= m_loadMap.size() || m_loadMap[index].kind != LoadEntry::Kind::Class)
        Throw(CArchiveException::badIndex);
    schema = m_loadMap[index].schema;
    return m_loadMap[index].classRecord;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected, bool claim) {
    RequireLoading();
    UINT schema = 0;
    DWORD objectTag = 0;
    const CRuntimeClass* record = ReadClass(schema, objectTag);
    if (!record) {
        if (objectTag >= m_loadMap.size())
            Throw(CArchiveException::badIndex);
        LoadEntry& entry = m_loadMap[objectTag];
        if (entry.kind == LoadEntry::Kind::Null)
            return nullptr;
        // Dead objects and class entries are refused. A claim also fails on an object that has an
        // owner or whose record is still open.
        if (entry.kind != LoadEntry::Kind::Object || (claim && (entry.owned || entry.reading)))
            Throw(CArchiveException::badIndex);
        if (expected && !entry.object->IsKindOf(expected))
            Throw(CArchiveException::wrongKind);
        entry.owned = entry.owned || claim;
        return entry.object;
    }
    // Tested before creation, so an object of the wrong class is not even constructed.
    if (expected && !record->IsDerivedFrom(expected))
        Throw(CArchiveException::wrongKind);
    const DWORD index = NextIndex();
    if (m_nNesting >= kMaxNesting)
        Throw(CArchiveException::genericException);
    std::unique_ptr<CObject> object(record->CreateObject());
    if (!object)
        Throw(CArchiveException::badClass);
    // Entered before Serialize so that the record can refer back to its own object, and so that
    // nested objects take the following indices.
    m_loadMap.push_back({LoadEntry::Kind::Object, nullptr, 0, object.get(), claim, true});
    m_loadIndex.emplace(object.get(), index);
    // Nested records overwrite the schema, so the outer one is kept here and put back on both
    // exits.
    const UINT outerSchema = m_nObjectSchema;
    m_nObjectSchema = schema;
    ++m_nNesting;
    try {
        object->Serialize(*this);
    } catch (...) {
        // Whatever the record threw, the archive's state is restored and it goes on.
        m_loadMap[index].reading = false;
        --m_nNesting;
        m_nObjectSchema = outerSchema;
        // Must run while this object is alive, as it is among those told to drop their links; the
        // rethrow below deletes it.
        AbandonLoad();
        // The object goes, and with it what it owns of the objects read inside
        // its record: none of them may be referred to any more. What nobody
        // claimed stays for DeleteUnclaimedObjects.
        for (std::size_t k = index; k < m_loadMap.size(); ++k) {
            // Indices rise in reading order, so every entry from this one on was made inside the
            // failed record. Class entries stay usable.
            if (m_loadMap[k].kind == LoadEntry::Kind::Object)
                m_loadMap[k].kind = LoadEntry::Kind::Dead;
        }
        // Cleared before the unwinding deletes the object, so that DeleteUnclaimedObjects cannot
        // delete it again.
        m_loadMap[index].object = nullptr;
        m_loadIndex.erase(object.get());
        throw;
    }
    // Looked up again by index, because nested reads may have reallocated m_loadMap.
    m_loadMap[index].reading = false;
    --m_nNesting;
    m_nObjectSchema = outerSchema;
    // Ownership passes on here; unless someone claims the object, DeleteUnclaimedObjects will
    // delete it.
    return object.release();
}

void CArchive::Claim(const CObject* object) {
    const auto found = m_loadIndex.find(object);
    if (found == m_loadIndex.end())
        return;
    LoadEntry& entry = m_loadMap[found->second];
    if (entry.reading)
        Throw(CArchiveException::badIndex);
    entry.owned = true;
}

bool CArchive::IsClaimed(const CObject* object) const {
    const auto found = m_loadIndex.find(object);
    return found != m_loadIndex.end() && m_loadMap[found->second].owned;
}

std::vector<CObject*> CArchive::UnclaimedObjects(const CRuntimeClass* kind) const {
    std::vector<CObject*> objects;
    for (const LoadEntry& entry : m_loadMap) {
        // Class, null and deleted entries have no object. Dead entries whose object still lives
        // are included.
        if (entry.object && !entry.owned && (!kind || entry.object->IsKindOf(kind)))
            objects.push_back(entry.object);
    }
    return objects;
}

void CArchive::AbandonLoad() {
    if (m_bAbandoned)
        return;
    // Set before the loop, so that enclosing records failing in turn, or a call from
    // OnLoadAbandoned, return at once. OnLoadAbandoned must not read objects, since growing
    // m_loadMap would invalidate the loop.
    m_bAbandoned = true;
    // Deleted objects have left the map: every object here is alive.
    for (const LoadEntry& entry : m_loadMap) {
        if (entry.object)
            entry.object->OnLoadAbandoned();
    }
}

void CArchive::DeleteUnclaimedObjects() {
    AbandonLoad();
    for (auto it = m_loadMap.rbegin(); it != m_loadMap.rend(); ++it) {
        // Also skips objects that an earlier deletion in this loop took along, as
        // ForgetDeletedObject has cleared their entries.
        if (!it->object)
            continue;
        CObject* object = it->object;
        // The entry is emptied before the delete, so the destructor's ForgetDeletedObject finds
        // nothing left to do.
        it->object = nullptr;
        m_loadIndex.erase(object);
        // A claimed object is merely forgotten, as its deletion is its owner's business.
        if (!it->owned)
            delete object;
    }
}

void CArchive::WriteClass(const CRuntimeClass* record) {
    if (record->m_wSchema == 0xFFFF)
        Throw(CArchiveException::badClass);
    const auto found = m_storeMap.find(record);
    if (found != m_storeMap.end()) {
        // Index 0x7FFF needs the DWORD form: with the class mark it would equal 0xFFFF, the
        // new-class tag, and without it the escape tag.
        if (found->second < kBigObjectTag) {
            *this << static_cast<WORD>(kClassTag | found->second);
        } else {
            *this << kBigObjectTag << (kBigClassTag | found->second);
        }
        return;
    }
    const std::size_t nameLength = std::strlen(record->m_lpszClassName);
    if (nameLength > kMaxClassNameLength)
        Throw(CArchiveException::badClass);
    *this << kNewClassTag << static_cast<WORD>(record->GetSchemaNumber()) << static_cast<WORD>(nameLength);
    Write(record->m_lpszClassName, static_cast<UINT>(nameLength));
    // Numbered after its header and before the object, the order in which ReadClass and ReadObject
    // add entries.
    m_storeMap.emplace(record, NextIndex());
    ++m_nStoreCount;
}

void CArchive::WriteObject(const CObject* object) {
    RequireStoring();
    if (!object) {
        *this << kNullTag;
        return;
    }
    // Objects are known by address, so each must stay alive and in place until storing ends;
    // another at the same address would be written as a reference.
    const auto found = m_storeMap.find(object);
    if (found != m_storeMap.end()) {
        if (found->second < kBigObjectTag) {
            *this << static_cast<WORD>(found->second);
        } else {
            *this << kBigObjectTag << found->second;
        }
        return;
    }
    // Refused before the class tag is written, so nothing of this object reaches the file.
    if (m_nNesting >= kMaxNesting)
        Throw(CArchiveException::genericException);
    WriteClass(object->GetRuntimeClass());
    // Numbered before Serialize, so a cycle back to this object becomes a reference instead of
    // endless recursion. The first object of a new class gets index 2 after its class at 1; a
    // second one is written as 0x8001 and gets 3, and a later reference to the first is 0x0002.
    m_storeMap.emplace(object, NextIndex());
    ++m_nStoreCount;
    // The class library's Serialize takes a non-const object in both modes.
    ++m_nNesting;
    try {
        const_cast<CObject*>(object)->Serialize(*this);
    } catch (...) {
        // Whatever the record threw, the archive's state is restored and it goes on.
        --m_nNesting;
        throw;
    }
    --m_nNesting;
}
