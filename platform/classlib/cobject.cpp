/*
 * Keeps the table that leads from a class name to its record, and answers questions about an
 * object's class by walking the chain of base records. Registration fills the table first; an
 * archive can then look up a name and call the record's creation function. The table stores bare
 * pointers, so a record must outlive its entry.
 */
#include "platform/classlib/cobject.h"
#include "platform/classlib/class_records.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/classlib/carchive.h"

namespace {

// The registered records, in registration order. Written at load time,
// read by archives; the mutex keeps a late registration safe.
struct ClassRegistry {
    std::mutex lock;
    std::vector<const CRuntimeClass*> records;
};

// Built on first use, so a registration during static initialisation in another source file finds
// it ready.
ClassRegistry& Registry() {
    static ClassRegistry registry;
    return registry;
}

} // namespace

// The null base ends the walk in IsDerivedFrom.
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Compares record addresses, not names; a class counts as derived from itself.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* r = this; r; r = r->m_pBaseClass) {
        if (r == base)
            return true;
    }
    return false;
}

bool CRuntimeClass::Register(const CRuntimeClass* record) {
    ClassRegistry& reg = Registry();
    std::lock_guard guard(reg.lock);
    for (const CRuntimeClass* r : reg.records) {
        if (r == record)
            return true;
        // Names must stay unique, as FromName returns the first match.
        if (std::strcmp(r->m_lpszClassName, record->m_lpszClassName) == 0)
            return false;
    }
    reg.records.push_back(record);
    return true;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view className) {
    ClassRegistry& reg = Registry();
    std::lock_guard guard(reg.lock);
    for (const CRuntimeClass* r : reg.records) {
        if (className == r->m_lpszClassName)
            return r;
    }
    return nullptr;
}

std::vector<const CRuntimeClass*> RegisteredClassRecords() {
    ClassRegistry& reg = Registry();
    std::lock_guard guard(reg.lock);
    // The copy is made under the lock, so callers can iterate without holding it.
    return reg.records;
}

void CRuntimeClass::Unregister(const CRuntimeClass* record) {
    ClassRegistry& reg = Registry();
    std::lock_guard guard(reg.lock);
    std::erase(reg.records, record);
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// Derived parts are already destroyed here, so GetRuntimeClass would now answer with CObject's
// record.
CObject::~CObject() { CArchive::ForgetDeletedObject(this); }

void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* record) const { return GetRuntimeClass()->IsDerivedFrom(record); }

bool CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }
