// Objects of every registered archive class read through CArchive: the
// document model (modules, plugs, wires, description chains, embedded files),
// the catalogue's module types and pin descriptions, the patch manager.
// Input: one byte that picks the document version the records are read at,
// then the archive: one object of any class and, above version 110000, the
// module list that owns the module types it referred to (as in a project).
// A container read gets the loader's check of its links. Refusals are the
// class library's exceptions.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "fuzz/fuzz_support.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    const auto& versions = FuzzDocumentVersions();
    const int32_t version = versions[data[0] % versions.size()];
    SetDocumentVersion(version);
    CMemFile file(data + 1, static_cast<UINT>(size - 1));
    // One top-level object, claimed as a project's root is; it lives until
    // the module list has been read, as the list may refer into it. A module
    // type at the top is the harness's unless the list gives it to the
    // registry. As the project loader does, a read that leaves an object
    // nobody took is refused, and a refused read ends with the archive
    // deleting what nobody claimed.
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CObject> object;
    try {
        object.reset(ar.ReadOwnedObject(nullptr));
        if (auto* container = dynamic_cast<CContainer*>(object.get()))
            container->CheckArchivedLinks(version);
        if (version > 110000)
            ModuleRegistry::Instance().LoadModuleList(ar);
        if (!ar.UnclaimedObjects().empty())
            throw CArchiveException(CArchiveException::genericException);
    } catch (const CException&) {
        ar.AbandonLoad();
    }
    ModuleRegistry& registry = ModuleRegistry::Instance();
    if (object && object->IsKindOf(RUNTIME_CLASS(Module_Info))) {
        const CObject* type = object.get();
        const bool listed = std::any_of(registry.Types().begin(), registry.Types().end(),
                                        [type](const auto& entry) { return entry.second.get() == type; }) ||
                            std::any_of(registry.ArchiveDuplicates().begin(), registry.ArchiveDuplicates().end(),
                                        [type](const auto& entry) { return entry.get() == type; });
        if (listed)
            (void)object.release();
    }
    object.reset();
    registry.DeleteArchiveDuplicates();
    ar.DeleteUnclaimedObjects();
    SetDocumentVersion(kCurrentDocumentVersion);
    return 0;
}
