// The loader's check of the links a project archive stores twice, once from
// each side. The archive reads each side as it comes, so a damaged file can
// hold one side without the other: a wire its plugs do not list, an IO plug
// whose partner names another plug or none, a parameter filed with a patch
// manager that its module does not answer to. Teardown and every walk rely on
// both sides agreeing (a one-way partner is written to after it is freed when
// the project closes), so the loader refuses such a project before anything
// follows a link: one pass over the whole tree, before AttachTo.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/cplug4.h"
#include "core/document_versions.h"
#include "core/iplug.h"
#include "core/patch_manager_link.h"
#include "platform/classlib/cexception.h"

namespace {

[[noreturn]] void Refuse() { throw CArchiveException(CArchiveException::genericException); }

} // namespace

// What the pass gathers from the tree: every module with the patch manager
// of its scope, every container, every patch manager.
struct CContainer::ArchivedLinks {
    std::unordered_map<const CUG*, const PatchManagerLink*> scopes;
    std::vector<const CContainer*> containers;
    std::vector<const PatchManagerLink*> managers;
};

void CContainer::CheckArchivedLinks(int32_t version) const {
    ArchivedLinks links;
    CollectArchivedLinks(links, nullptr);
    for (const CContainer* container : links.containers)
        container->CheckWiring(version);
    // IO partners name each other, and the partner belongs to the tree.
    for (const auto& [module, scope] : links.scopes) {
        for (IPlug* plug : module->Plugs()) {
            auto* io = dynamic_cast<CPlugIO4*>(plug);
            CPlugIO4* partner = io ? io->GetPartner() : nullptr;
            if (partner && (partner->GetPartner() != io || !links.scopes.contains(partner->GetOwner())))
                Refuse();
        }
    }
    // A parameter belongs to the module it names, which files its parameters
    // with the patch manager of its scope (and takes them out of it when it
    // goes); a bound plug is a plug of the tree.
    std::vector<std::pair<CUG*, IPlug*>> parameters;
    for (const PatchManagerLink* manager : links.managers) {
        parameters.clear();
        manager->ListParameterLinks(parameters);
        for (const auto& [owner, plug] : parameters) {
            if (owner) {
                const auto scope = links.scopes.find(owner);
                if (scope == links.scopes.end() || scope->second != manager)
                    Refuse();
            }
            if (plug && !links.scopes.contains(plug->GetOwner()))
                Refuse();
        }
    }
}

void CContainer::CollectArchivedLinks(ArchivedLinks& links, const PatchManagerLink* scope) const {
    if (patchManager_) {
        scope = patchManager_;
        links.managers.push_back(patchManager_);
    }
    links.scopes.emplace(this, scope);
    links.containers.push_back(this);
    for (CDocOb* child : children_) {
        if (auto* container = dynamic_cast<CContainer*>(child))
            container->CollectArchivedLinks(links, scope);
        else if (auto* module = dynamic_cast<CUG*>(child))
            links.scopes.emplace(module, scope);
    }
}

// A container's wires join two different plugs of its own children, and the
// two sides agree: each wire among the children names plugs of modules among
// the children, and each of them lists it once (plugs list their wires above
// version 35); each wire that a child module's plug lists is among the
// children and names that plug. The teardown relies on it (wires go first,
// each taking itself off both ends and telling each end once, then each plug
// deletes the wires it still lists).
void CContainer::CheckWiring(int32_t version) const {
    const std::unordered_set<const CDocOb*> children(children_.begin(), children_.end());
    const bool plugsListWires = version > DocVersion::kPlugWires;
    for (CDocOb* child : children_) {
        if (auto* wire = dynamic_cast<CLine2*>(child)) {
            if (wire->GetFromPlug() == wire->GetToPlug())
                Refuse();
            for (IPlug* end : {wire->GetFromPlug(), wire->GetToPlug()}) {
                if (!end || !children.contains(end->GetOwner()))
                    Refuse();
                const WireList& listed = end->GetWires();
                if (plugsListWires && std::count(listed.begin(), listed.end(), wire) != 1)
                    Refuse();
            }
        } else if (auto* module = dynamic_cast<CUG*>(child)) {
            for (IPlug* plug : module->Plugs()) {
                for (CLine2* wire : plug->GetWires()) {
                    if (wire &&
                        (!children.contains(wire) || (wire->GetFromPlug() != plug && wire->GetToPlug() != plug)))
                        Refuse();
                }
            }
        }
    }
}
