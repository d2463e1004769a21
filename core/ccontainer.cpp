#include "core/ccontainer.h"

#include <algorithm>

#include "catalogue/module_info.h"
#include "core/cline2.h"
#include "core/cwirebloomdocbase.h"
#include "core/iterators.h"

IMPLEMENT_SERIAL(CContainer, CUG, 95 | VERSIONABLE_SCHEMA)

CContainer::~CContainer()
{
    // Wires sit at the back and go first; a module's plugs delete any wire
    // left, which leaves the list through RemoveChild.
    while (!children_.empty()) {
        CDocOb* child = children_.back();
        children_.pop_back();
        delete child;
    }
}

CWirebloomDocBase* CContainer::GetDocument()
{
    if (document_)
        return document_;
    return CUG::GetDocument();
}

PatchManagerLink* CContainer::GetPatchManager()
{
    if (patchManager_)
        return patchManager_;
    return CUG::GetPatchManager();
}

void CContainer::SelectOthers(bool selected, CDocOb* except)
{
    for (CDocOb* child : std::vector<CDocOb*>(children_)) {
        if (child != except)
            child->SetSelected(selected, false);
    }
}

void CContainer::AttachTo(CContainer* parent)
{
    CUG::AttachTo(parent);
    for (CDocOb* child : children_)
        child->AttachTo(this);
}

void CContainer::ReloadType(bool flag)
{
    CUG::ReloadType(flag);
    for (CDocOb* child : children_) {
        Module_Info* type = child->GetType();
        if (type && type->GetPluginKind() != 0)
            continue;
        child->ReloadType(flag);
    }
}

void CContainer::RegisterHandles(bool flag)
{
    CUG::RegisterHandles(flag);
    for (CDocOb* child : children_)
        child->RegisterHandles(flag);
}

void CContainer::Init(bool loading)
{
    CUG::Init(loading);
    for (CDocOb* child : std::vector<CDocOb*>(children_))
        child->Init(loading);
}

void CContainer::InsertChild(CDocOb* object)
{
    if (dynamic_cast<CLine2*>(object))
        children_.push_back(object);
    else
        children_.insert(children_.begin(), object);
}

void CContainer::AddWire(CDocOb* object)
{
    InsertChild(object);
    object->SetParent(this);
    Notify(kNotifyWireAdded, object);
}

CLine2* CContainer::CreateWire(IPlug* from, IPlug* to)
{
    auto* wire = new CLine2(from, to);
    AddWire(wire);
    wire->Init(false);
    return wire;
}

void CContainer::RemoveChild(CDocOb* object)
{
    object->NotifyUntilEmpty(kNotifyGoingAway);
    auto it = std::find(children_.begin(), children_.end(), object);
    if (it != children_.end())
        children_.erase(it);
}

CUG* CContainer::FindOrCreateIOModule()
{
    for (CDocOb* child : children_) {
        if (child->GetTypeFlags() & 0x4) {
            if (auto* module = dynamic_cast<CUG*>(child))
                return module;
        }
    }
    CDocOb* object = CDocOb::CreateById(u"IO Mod");
    auto* module = dynamic_cast<CUG*>(object);
    if (!module) {
        delete object;
        return nullptr;
    }
    AddWire(module);
    module->Init(false);
    WbRect rect = module->GetRect(kViewStructure);
    rect.left += 20;
    rect.top += 20;
    rect.right += 20;
    rect.bottom += 20;
    module->SetRect(kViewStructure, rect);
    return module;
}

// ---- The document tree's iterator accessors --------------------------------------

std::size_t DocObTreeAccess::ChildCount(CContainer* container)
{
    return container->Children().size();
}

CDocOb* DocObTreeAccess::ChildAt(CContainer* container, std::size_t index)
{
    return container->Children()[index];
}

CContainer* DocObTreeAccess::AsContainer(CDocOb* object)
{
    return dynamic_cast<CContainer*>(object);
}
