// Objects of every registered archive class read through CArchive: the
// document model (modules, plugs, wires, description chains, embedded files),
// the catalogue's module types and pin descriptions, the patch manager.
// Input: one byte that picks the document version the records are read at,
// then the archive: objects up to a null one and, above version 110000, the
// module list that owns the module types the objects referred to (as in a
// project). Refusals are the class library's exceptions.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/cdocob.h"
#include "fuzz/fuzz_support.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp();
    if (size < 1)
        return 0;
    const auto& versions = FuzzDocumentVersions();
    const int32_t version = versions[data[0] % versions.size()];
    SetDocumentVersion(version);
    CMemFile file(data + 1, static_cast<UINT>(size - 1));
    // The objects live until the module list has been read: it may refer to
    // them. A module type read at the top is the harness's unless the list
    // hands it to the registry.
    std::vector<std::unique_ptr<CObject>> objects;
    std::vector<Module_Info*> types;
    try {
        CArchive ar(&file, CArchive::load);
        for (;;) {
            std::unique_ptr<CObject> object(ar.ReadOwnedObject(nullptr));
            if (!object)
                break;
            if (object->IsKindOf(RUNTIME_CLASS(Module_Info)))
                types.push_back(static_cast<Module_Info*>(object.release()));
            else
                objects.push_back(std::move(object));
        }
        if (version > 110000)
            ModuleRegistry::Instance().LoadModuleList(ar);
    } catch (const CException&) {
    }
    objects.clear();
    ModuleRegistry& registry = ModuleRegistry::Instance();
    for (Module_Info* type : types) {
        const bool listed =
            std::any_of(registry.Types().begin(), registry.Types().end(),
                        [type](const auto& entry) { return entry.second.get() == type; }) ||
            std::any_of(registry.ArchiveDuplicates().begin(), registry.ArchiveDuplicates().end(),
                        [type](const auto& entry) { return entry.get() == type; });
        if (!listed)
            delete type;
    }
    registry.DeleteArchiveDuplicates();
    SetDocumentVersion(kCurrentDocumentVersion);
    return 0;
}
