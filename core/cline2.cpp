#include "core/cline2.h"

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/document_versions.h"
#include "core/iplug.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CLine2, CDocOb, 1)

namespace {
// Plugs of the project's version (CPlug2 up to 110000): the archive refuses
// any other class before making an object that nobody would own.
IPlug* ReadPlugReference(CArchive& ar) {
    if (GetDocumentVersion() > DocVersion::kModuleTypesStored)
        return static_cast<CPlug4*>(ar.ReadObject(RUNTIME_CLASS(CPlug4)));
    return static_cast<CPlug2*>(ar.ReadObject(RUNTIME_CLASS(CPlug2)));
}
} // namespace

CLine2::CLine2(IPlug* a, IPlug* b) : CDocOb(ModuleRegistry::Instance().Find(u"Line")) {
    const bool aIsSource = a->GetDirection() != 0 || a->IsOpenIOPlug();
    if (aIsSource && b->GetDirection() != 1) {
        from_ = a;
        to_ = b;
    } else {
        from_ = b;
        to_ = a;
    }
    Connect();
}

CLine2::~CLine2() {
    if (parent_)
        parent_->RemoveChild(this);
    NotifyUntilEmpty(kNotifyGoingAway);
    if (from_)
        from_->RemoveWire(this);
    if (to_)
        to_->RemoveWire(this);
    // Either end may delete itself here (an automatic duplicate left without
    // wires), so each is read before the other reacts.
    IPlug* from = from_;
    IPlug* to = to_;
    from_ = nullptr;
    to_ = nullptr;
    if (from)
        from->OnWireRemoved();
    if (to)
        to->OnWireRemoved();
}

void CLine2::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    // A plug read inside this record may list this wire and fail; it must not
    // delete the wire the archive still owns (see the plugs' DeleteAllWires).
    beingRead_ = true;
    if (GetDocumentVersion() > DocVersion::kDocumentObjectPart)
        CDocOb::Serialize(ar);
    from_ = ReadPlugReference(ar);
    to_ = ReadPlugReference(ar);
    beingRead_ = false;
}

void CLine2::OnLoadAbandoned() {
    from_ = nullptr;
    to_ = nullptr;
}

WbRect CLine2::GetRect(int32_t kind) { return kind == kViewStructure ? structureRect_ : WbRect{}; }

void CLine2::SetRect(int32_t /*kind*/, const WbRect& rect) {
    if (rect != structureRect_)
        structureRect_ = rect;
}

void CLine2::Connect() {
    from_->AddWire(this);
    to_->AddWire(this);
}

void CLine2::ForgetPlug(IPlug* plug) {
    if (plug == from_)
        from_ = nullptr;
    else
        to_ = nullptr;
}

void CLine2::DeleteWiresOf(IPlug* plug, std::vector<CLine2*>& wires) {
    while (!wires.empty()) {
        CLine2* wire = wires.front();
        wires.erase(wires.begin());
        if (!wire)
            continue;
        std::erase(wires, wire);
        wire->ForgetPlug(plug);
        if (wire->IsBeingRead())
            continue;
        wire->Delete();
    }
}

void CLine2::Highlight() {
    SetHighlight(true);
    Notify(kNotifyWireHighlighted, nullptr);
}

void CLine2::SetHighlight(bool on) {
    highlighted_ = on;
    Notify(kNotifyRectChanged, nullptr);
}
