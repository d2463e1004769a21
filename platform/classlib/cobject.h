// CObject and its run-time class records: the class name that archives
// store (8-bit), the schema number (with the versionable flag), the base
// record and the creation function that makes an empty object for reading.
//
// Records are constant objects made by IMPLEMENT_SERIAL / IMPLEMENT_DYNAMIC.
// The process-wide lookup by name holds the records registered with
// CRuntimeClass::Register; the built-in registration list registers them
// once at load, before any archive is read.
#pragma once

#include <string_view>

#include "platform/classlib/win_types.h"

class CArchive;
class CObject;

// Set in a record's schema: objects stored under any schema are read, and
// the reader asks the archive which one (CArchive::GetObjectSchema).
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // schema number | VERSIONABLE_SCHEMA; 0xFFFF: not archivable
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new empty object, or null when the class has no creation function.
    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    UINT GetSchemaNumber() const { return m_wSchema & ~VERSIONABLE_SCHEMA; }
    bool IsVersionable() const { return (m_wSchema & VERSIONABLE_SCHEMA) != 0; }

    // Process-wide lookup by name. Register at load time (the thread that
    // loads the library); lookups from any thread afterwards.
    // A name already registered keeps its first record; returns false then
    // (true when this very record was already in).
    static bool Register(const CRuntimeClass* record);
    static const CRuntimeClass* FromName(std::string_view className);
    // Removes a record (tests that register their own classes).
    static void Unregister(const CRuntimeClass* record);
};

class CObject {
public:
    // Tells a load-mode archive of this thread that made the object.
    virtual ~CObject();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Reads or writes the object's own record; CObject has none.
    virtual void Serialize(CArchive& ar);

    // A load that made this object failed (CArchive::AbandonLoad): drop every
    // pointer to another object of the archive that this object does not own
    // and that its destructor would follow, as the archive's objects are
    // deleted in no fixed order. The object is only deleted after this.
    virtual void OnLoadAbandoned() {}

    bool IsKindOf(const CRuntimeClass* record) const;
    bool IsSerializable() const;

    static const CRuntimeClass classCObject;
    static const CRuntimeClass* GetThisClass() { return &classCObject; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// In the class body (public section follows).
#define DECLARE_DYNAMIC(class_name)                                           \
public:                                                                       \
    static const CRuntimeClass class##class_name;                             \
    static const CRuntimeClass* GetThisClass() { return &class##class_name; } \
    const CRuntimeClass* GetRuntimeClass() const override;

// A class with a creation function: the archive can recreate it by name.
#define DECLARE_SERIAL(class_name) \
    DECLARE_DYNAMIC(class_name)    \
    static CObject* CreateObject();

// In one source file. Schema: the number stored with the first object of
// the class, or'ed with VERSIONABLE_SCHEMA where any stored number is read.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                     \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), 0xFFFF, nullptr, \
                                                         RUNTIME_CLASS(base_class_name)};                  \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return &class##class_name; }

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                                                        \
    CObject* class_name::CreateObject() { return new class_name; }                                                   \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), (schema),                  \
                                                         &class_name::CreateObject, RUNTIME_CLASS(base_class_name)}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return &class##class_name; }
