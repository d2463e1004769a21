// Shared set-up of the document-model tests: the class records, module types
// read from archive fixtures, and a document that counts its hooks.
#pragma once

#include <memory>
#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "core/cdocob.h"
#include "core/cwirebloomdocbase.h"
#include "core/document_model.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "testing/doc_fixtures.h"

inline void SetUpDocumentModel() {
    InstallDocumentModel();
    RegisterDocumentModelClasses();
    CRuntimeClass::Register(RUNTIME_CLASS(InterfaceObject));
    CRuntimeClass::Register(RUNTIME_CLASS(Module_Info));
}

// Sets the document version for the life of the scope.
class VersionScope {
public:
    explicit VersionScope(int32_t version) { SetDocumentVersion(version); }
    ~VersionScope() { SetDocumentVersion(kCurrentDocumentVersion); }
    VersionScope(const VersionScope&) = delete;
    VersionScope& operator=(const VersionScope&) = delete;
};

// Reads one object of the expected class from archive bytes. A refused read
// ends as the project loader ends one: what nobody claimed is deleted.
template <class T>
T* ReadFixtureObject(const std::vector<BYTE>& bytes) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    try {
        return static_cast<T*>(ar.ReadObject(T::GetThisClass()));
    } catch (...) {
        ar.DeleteUnclaimedObjects();
        throw;
    }
}

// A module type as the archive brings it (not in the catalogue).
inline std::unique_ptr<Module_Info> ReadModuleType(ModuleTypeFixture& fixture) {
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
    return std::unique_ptr<Module_Info>(ReadFixtureObject<Module_Info>(bytes));
}

// A document whose hooks count their calls.
class CountingDocument : public CWirebloomDocBase {
public:
    void SetModified(int32_t) override { ++modified; }
    void OnPlugValueChanged(void*, int32_t code, const PlugValueRecord& record) override {
        valueCodes.push_back(code);
        values.push_back(record.text);
    }
    int modified = 0;
    std::vector<int32_t> valueCodes;
    std::vector<CString> values;
};
