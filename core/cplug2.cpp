/*
 * Loads a plug of the older kind and answers questions about it from its module type's DSP pin.
 * The archive supplies pin index, value text and, above a certain document version, the wires; the
 * owner comes through SetOwner, and before that the fallback description answers.
 */
#include "core/cplug2.h"

#include <algorithm>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "core/cline2.h"
#include "core/cug.h"
#include "core/document_versions.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CPlug2, CObject, 2 | VERSIONABLE_SCHEMA)

CPlug2::~CPlug2() {
    DeleteAllWires();
    delete attached_;
}

void CPlug2::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    WORD index = 0;
    ar >> index;
    // The signed cast turns a stored 0xFFFF into -1, which Pin() answers with the fallback
    // description.
    pinIndex_ = static_cast<int16_t>(index);
    ar >> valueText_;
    if (GetDocumentVersion() > DocVersion::kPlugWires) {
        const DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            CLine2* wire = nullptr;
            ar >> wire;
            wires_.push_back(wire);
        }
    }
}

IPlugDescriptionDecorator* CPlug2::Pin() {
    Module_Info* type = owner_ ? owner_->GetType() : nullptr;
    InterfaceObject* pin = (type && pinIndex_ >= 0) ? type->DspPlugAt(pinIndex_) : nullptr;
    return pin ? static_cast<IPlugDescriptionDecorator*>(pin) : &GetFallbackPinDescription();
}

PlugRange CPlug2::GetRange() { return Pin()->GetRange(this); }

CString CPlug2::GetValueText() { return attached_ ? CString() : valueText_; }

IPlug* CPlug2::GetFirstConnectedPlug() {
    // Serialize keeps null entries, so the front wire needs its own test.
    if (wires_.empty() || !wires_.front())
        return nullptr;
    return wires_.front()->OtherEnd(this);
}

void CPlug2::RemoveWire(CLine2* wire) {
    auto it = std::find(wires_.begin(), wires_.end(), wire);
    if (it != wires_.end())
        wires_.erase(it);
}

void CPlug2::DeleteAllWires() { CLine2::DeleteWiresOf(this, wires_); }

IPlug* CPlug2::TraceToDirection(int32_t direction) {
    if (GetDirection() == direction)
        return this;
    // walks_ lets a trace that comes back to this plug end with null.
    return TraceThroughFirstWire(this, direction, walks_);
}
