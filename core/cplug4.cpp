/*
 * Decides which plugs may be wired, what a new or lost wire sets off, and where a question or
 * notice travels next. A plug answers through a chain of description links, outermost first,
 * normally ending in its module type's pin. CLine2 adds and removes itself at both ends, and those
 * calls copy values and names, add or delete spare plugs and tell the modules concerned. An IO
 * plug is half of a pair, so its walks cross to the partner. Walks that could meet a loop mark the
 * plug in walks_ and give up at one already marked.
 */
#include "core/cplug4.h"

#include <algorithm>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/cug.h"
#include "core/cwirebloomdocbase.h"
#include "types/enum_list.h"
#include "types/iterators.h"
#include "core/patch_manager_link.h"
#include "core/plug_decorators.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CPlug4, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(CPlugIO4, CPlug4, 1)

// ---- Connection rules and plug order ----------------------------------------------

namespace {

// An IO plug without a wire whose partner has none either: it takes its
// direction and data type from the first plug wired to it.
bool IsFreeIOPlug(IPlug* plug) {
    if (!plug->IsIOPlug() || plug->GetWireCount() != 0)
        return false;
    auto* io = dynamic_cast<CPlugIO4*>(plug);
    CPlugIO4* partner = io ? io->GetPartner() : nullptr;
    return !partner || partner->GetWireCount() == 0;
}

} // namespace

// Runs the rules in order and stops at the first that fails. The message names that rule; a plug
// tried against itself is refused with the message left empty.
bool CanConnectPlugs(IPlug* a, IPlug* b, CString& message) {
    message.Empty();
    if (a == b)
        return false;
    // One free IO plug is enough to skip the direction, type and GUI rules: it has not settled on
    // any of them and will copy them from the other plug.
    if (!IsFreeIOPlug(a) && !IsFreeIOPlug(b)) {
        if (a->GetDirection() == b->GetDirection()) {
            message = u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs";
            return false;
        }
        if (a->GetDataType() != b->GetDataType()) {
            message = u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)";
            return false;
        }
        if (a->IsGuiPin() != b->IsGuiPin()) {
            message = u"Can't connect different plug types (GUI->DSP)";
            return false;
        }
    }
    if (!a->AcceptsAnotherWire()) {
        message = u"This type of plug accepts only one output";
        return false;
    }
    if (!b->AcceptsAnotherWire()) {
        message = u"This type of plug accepts only one input";
        return false;
    }
    if (b->GetDataType() == 0) {
        IPlug* outputSide = a->GetDirection() == 1 ? a : b;
        IPlug* inputSide = outputSide == a ? b : a;
        // For GUI pins the roles swap: the input's wires are counted and the output is asked
        // whether the lists must match.
        if (a->IsGuiPin())
            std::swap(outputSide, inputSide);
        // An ordinary output takes its list from its first wire, so there is nothing to compare
        // until one wire exists. The second wire is the first that can be refused here.
        if (outputSide->GetWireCount() >= 1 && inputSide->RequiresMatchingList() &&
            !EnumListsHaveSameValues(a->GetEffectiveEnumList().View(), b->GetEffectiveEnumList().View())) {
            message = u"These plug's lists are not compatible";
            return false;
        }
    }
    if (a->IsWiredFrom(b)) {
        message = u"These two plugs are already connected";
        return false;
    }
    return true;
}

// A strict order for sorting the plugs of one module: ordinary plugs before IO plugs, then GUI
// before DSP pins, then by pin id. Two plugs equal in all three give false both ways.
bool ComparePlugOrder(IPlug* a, IPlug* b) {
    const bool ioA = a->IsIOPlug();
    if (ioA != b->IsIOPlug())
        return !ioA;
    const bool guiA = a->IsGuiPin();
    if (guiA != b->IsGuiPin()) {
        CUG* owner = a->GetOwner();
        const int32_t typeFlags = owner ? owner->GetTypeFlags() : 0;
        // With MTF_DSP_PIN_LIST the two kinds mix by pin id: a DSP pin 2 comes before a GUI pin 5,
        // while without the flag the GUI pin comes first. Only the owner of a is asked.
        if (!(typeFlags & MTF_DSP_PIN_LIST))
            return guiA;
    }
    return a->GetPinId() < b->GetPinId();
}

// ---- CPlug4 -----------------------------------------------------------------------

CPlug4::~CPlug4() {
    // Wires go first. DeleteWiresOf makes each wire forget this plug before deleting it, so the
    // wire's destructor calls back to the far end and not into this one.
    DeleteAllWires();
    NotifyUntilEmpty(kNotifyGoingAway);
    if (top_)
        top_->Release(this);
    top_ = nullptr;
    ReleaseHeldType();
}

void CPlug4::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    top_ = PlugDescriptionDecorator::TakeArchivedLink(ar, ar.ReadObject(nullptr));
    const DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i) {
        CLine2* wire = nullptr;
        ar >> wire;
        // Wires are appended directly and not through AddWire, so loading copies no values or
        // names and makes no spare plugs. Null entries stay in the list, which is why the loops
        // below test each wire.
        wires_.push_back(wire);
    }
}

void CPlug4::OnLoadAbandoned() {
    // With the list empty, the destructor has no wires to delete.
    wires_.clear();
    // A chain head that is no decorator is swapped for the fallback description; a decorator stays
    // at the head.
    if (top_ && !dynamic_cast<PlugDescriptionDecorator*>(top_))
        top_ = &GetFallbackPinDescription();
}

IPlug* CPlug4::FarEnd(CLine2* wire) { return wire ? wire->OtherEnd(this) : nullptr; }

// Matches either end of a wire, so the result does not depend on which of the two plugs is the
// output.
bool CPlug4::IsWiredFrom(IPlug* other) {
    return std::any_of(wires_.begin(), wires_.end(), [other](CLine2* wire) {
        return wire && (wire->GetFromPlug() == other || wire->GetToPlug() == other);
    });
}

IPlug* CPlug4::GetFirstConnectedPlug() { return wires_.empty() ? nullptr : FarEnd(wires_.front()); }

bool CPlug4::HasEnabledConnection() {
    for (CLine2* wire : wires_) {
        IPlug* far = FarEnd(wire);
        if (!far)
            continue;
        CUG* module = far->GetOwner();
        // A far plug without an owner counts as enabled; only a module that says it is disabled is
        // passed over.
        if (!module || !module->IsDisabled())
            return true;
    }
    return false;
}

CString CPlug4::GetEffectiveEnumList() {
    // An ordinary output, or an input of a DSP-listed GUI pin, takes the list
    // of what it is wired to.
    if (IsDspListedGuiPin() != (GetDirection() == 1)) {
        // The mark lasts while the neighbour is asked, so a loop of plugs that take their lists
        // from each other ends in an empty list instead of endless recursion.
        PlugWalkMark mark(walks_, PlugWalkMark::kEnumList);
        IPlug* first = mark.Entered() ? GetFirstConnectedPlug() : nullptr;
        return first ? first->GetEffectiveEnumList() : CString();
    }
    CString text = top_->GetMetadata(this);
    // Only data type 0 goes on to the owner, which may replace the pin's own text; other types
    // return their metadata as it is.
    if (GetDataType() != 0 || !owner_)
        return text;
    return owner_->GetAutoEnumList(this, text);
}

PlugRange CPlug4::GetRange() { return top_->GetRange(this); }

void CPlug4::SetPosition(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
    NotifyWires(kNotifyRectChanged, nullptr);
}

void CPlug4::SetValueText(const CString& text) {
    // A DSP output ignores the text unless it keeps its value. Inputs and GUI pins accept it.
    if (GetDirection() != 0 && !IsGuiPin() && !KeepsValue())
        return;
    top_->SetDefault(this, text);
    // Only GUI pins report the change to the document; UpdateValueText below changes the default
    // without any report.
    if (!IsGuiPin() || !owner_)
        return;
    if (CWirebloomDocBase* doc = owner_->GetDocument()) {
        PlugValueRecord record{owner_->GetHandle(), GetPinId(), text};
        doc->OnPlugValueChanged(owner_, kPlugValueChangedCode, record);
    }
}

void CPlug4::UpdateValueText(const CString& text) {
    if (GetDirection() != 0 && !IsGuiPin() && !KeepsValue())
        return;
    top_->UpdateDefault(this, text);
}

// The spare question is answered before the wire joins the list, so the answer describes the plug
// as it was without this wire.
void CPlug4::AddWire(CLine2* wire) { AddWireAfterCheck(wire, IsSpareDuplicate()); }

void CPlug4::AddWireAfterCheck(CLine2* wire, bool wasSpare) {
    wires_.push_back(wire);
    if (owner_)
        owner_->OnWireConnected(wire);
    // The first wire of a value-keeping plug brings the value of its input end along; later wires
    // leave the value alone.
    if (KeepsValue() && wires_.size() == 1) {
        if (IPlug* inputEnd = wire->GetToPlug())
            SetValueText(inputEnd->GetValueText());
    }
    if (wasSpare) {
        if (IsAutoRename()) {
            if (IPlug* far = FarEnd(wire))
                SetName(far->GetName());
        }
        // A spare plug that has just been used makes its successor, so one stays free for the next
        // wire. CreateDuplicate gives null without an owner, and the new plug joins the owner
        // before Init, which looks at owner_.
        if (IPlug* spare = CreateDuplicate()) {
            owner_->AddPlug(spare);
            spare->Init(false);
        }
    }
    // The sides that get their list over a wire are told that one is there: an ordinary pin sends
    // the notice towards the output, a DSP-listed GUI pin towards the inputs.
    if (GetDataType() == 0) {
        if (!IsGuiPin())
            NotifyUpstream(this, kPlugCodeEnumConnected);
        if (IsDspListedGuiPin())
            NotifyDownstream(this, kPlugCodeEnumConnected);
    }
    top_->OnWireAdded(this, wire);
}

void CPlug4::Init(bool loading) {
    top_->Init(this, loading);
    if (!IsHostConnect() || !owner_)
        return;
    CString name = GetHostConnectName();
    // A host connection without a name of its own is registered under the plug's name.
    if (name.IsEmpty())
        name = GetName();
    if (PatchManagerLink* manager = owner_->GetPatchManager())
        manager->CreateHostControlParameter(name, 1);
}

void CPlug4::RemoveWire(CLine2* wire) {
    // Sent while the wire is still listed. CLine2's destructor calls this before it clears its
    // ends, so GetToPlug can still be compared.
    if (wire && wire->GetToPlug() == this && IsGuiPin())
        NotifyDownstream(this, kPlugCodeGuiUnplugged);
    auto it = std::find(wires_.begin(), wires_.end(), wire);
    if (it != wires_.end())
        wires_.erase(it);
}

void CPlug4::OnWireRemoved() {
    if (!owner_)
        return;
    // DeletePlug below may destroy this object, so the owner and its parent are kept in locals and
    // no member is read afterwards.
    CUG* owner = owner_;
    owner->OnWireDisconnected(this);
    if (!IsDisposableDuplicate())
        return;
    CContainer* parent = owner->GetParent();
    owner->DeletePlug(this); // this plug is gone from here on
    if (parent)
        parent->Notify(kNotifyPlugsChanged, owner);
}

void CPlug4::DeleteAllWires() { CLine2::DeleteWiresOf(this, wires_); }

void CPlug4::NotifyWires(int32_t code, void* data) {
    // Walks a copy of the list, because an observer may add or remove wires while it is being
    // told.
    for (CLine2* wire : WireList(wires_)) {
        if (wire)
            wire->Notify(code, data);
    }
}

// Carries a notice against the signal: an input passes it to the from plug of each wire, and the
// output that receives it hands it to its owner. The originator stays the same all the way.
void CPlug4::NotifyUpstream(IPlug* originator, int32_t code) {
    if (GetDirection() == 1) {
        if (owner_)
            owner_->OnPlugNotify(this, originator, code);
        return;
    }
    PlugWalkMark mark(walks_, PlugWalkMark::kUpstream);
    if (!mark.Entered())
        return;
    for (CLine2* wire : WireList(wires_)) {
        if (IPlug* from = wire ? wire->GetFromPlug() : nullptr)
            from->NotifyUpstream(originator, code);
    }
}

// The mirror of NotifyUpstream: an output passes the notice to the input at the end of each wire,
// and any other plug hands it to its owner.
void CPlug4::NotifyDownstream(IPlug* originator, int32_t code) {
    if (GetDirection() != 1) {
        if (owner_)
            owner_->OnPlugNotify(this, originator, code);
        return;
    }
    PlugWalkMark mark(walks_, PlugWalkMark::kDownstream);
    if (!mark.Entered())
        return;
    for (CLine2* wire : WireList(wires_)) {
        // A wire on which this plug is not the from end would send the notice backwards, or back
        // to this plug.
        if (!wire || wire->GetFromPlug() != this)
            continue;
        if (IPlug* to = wire->GetToPlug())
            to->NotifyDownstream(originator, code);
    }
}

IPlugDescriptionDecorator* CPlug4::GetDescription() const {
    IPlugDescriptionDecorator* link = top_;
    while (link && link->GetInner())
        link = link->GetInner();
    return link;
}

// Tells whether the engine can find a pin under this plug's id. Without an auto-duplicate link the
// id was not overridden and is accepted. With one, a pin of index 3 carrying id 5 is refused,
// unless it is a duplicate or container plug; a negative id is refused in either case.
bool CPlug4::HasUsablePinId() {
    bool overridden = false;
    for (IPlugDescriptionDecorator* link = top_; link && !overridden; link = link->GetInner())
        overridden = dynamic_cast<Plug_decorator_autoduplicate*>(link) != nullptr;
    if (!overridden)
        return true;
    const int32_t id = GetPinId();
    if (id < 0)
        return false;
    // Duplicates and container plugs get a plug of their own in the engine,
    // whatever their index.
    if (IsAutoDuplicate() || HasFlag40())
        return true;
    auto* pin = dynamic_cast<InterfaceObject*>(GetDescription());
    return pin == nullptr || id == pin->PlugIndex();
}

IPlug* CPlug4::CreateDuplicate() {
    auto* description = dynamic_cast<InterfaceObject*>(GetDescription());
    if (!description || !owner_)
        return nullptr;
    // The new plug is built from the bare description, so the decorators of this plug are not
    // copied.
    IPlug* spare = owner_->CreatePlug(description);
    if (!(description->Flags() & IO_AUTO_DUPLICATE))
        return spare;
    Module_Info* type = owner_->GetType();
    if (type && type->GetPluginKind() == 2) {
        const std::vector<IPlug*>& plugs = owner_->Plugs();
        // For this kind the id follows the last plug in the owner's list: after id 6 the spare
        // gets 7. An empty list leaves the id as created.
        if (!plugs.empty())
            spare->SetPinId(plugs.back()->GetPinId() + 1);
        return spare;
    }
    const int32_t flags = description->Flags();
    const bool parameterBound = (flags & IO_ANY_PARAMETER_BINDING) != 0;
    // From here on only a GUI output that is DSP-listed and bound to a parameter is left; it needs
    // a parameter of its own as well.
    if (!type || !parameterBound || description->GetDirection() != 1 || !(flags & IO_DSP_LISTED_GUI_PIN))
        return spare;
    const ModuleParameterInfo* info = type->FindParameter(description->ParameterId());
    if (!info)
        return spare;
    ModuleParameterInfo copy = *info;
    // Starting at -1, the first id becomes 0 when no plug has a parameter; ids 0, 1 and 4 give 5.
    int32_t largest = -1;
    for (IPlug* plug : owner_->Plugs())
        largest = std::max(largest, plug->GetParameterId());
    copy.id = largest + 1;
    for (IPlugDescriptionDecorator* link = top_; link; link = link->GetInner()) {
        if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(link)) {
            // The new parameter goes to this plug, the one now in use, and not to the spare. Its
            // id is set before the manager connects the plug.
            sdk2->SetParameterId(copy.id);
            break;
        }
    }
    if (PatchManagerLink* manager = owner_->GetPatchManager()) {
        manager->CreateParameter(owner_, &copy);
        manager->ConnectPatchMemoryPlug(this);
    }
    return spare;
}

// Keeps the chain sorted by rising priority from the top: into 10, 30, 50 a link of 20 goes
// between 10 and 30. An equal priority lands below an equal top link but above an equal inner one.
IPlugDescriptionDecorator* CPlug4::AddDecorator(IPlugDescriptionDecorator* decorator) {
    const int32_t priority = decorator->GetPriority();
    if (!top_ || top_->GetPriority() > priority) {
        decorator->SetInner(top_);
        top_ = decorator;
        return decorator;
    }
    IPlugDescriptionDecorator* above = top_;
    IPlugDescriptionDecorator* current = top_->GetInner();
    while (current && current->GetPriority() < priority) {
        above = current;
        current = current->GetInner();
    }
    decorator->SetInner(current);
    above->SetInner(decorator);
    return decorator;
}

void CPlug4::RemoveDecorator(IPlugDescriptionDecorator* decorator) {
    if (!decorator || !decorator->GetInner())
        return; // the module type's description stays
    // The link leaves the chain alone: what was below it stays in the chain.
    if (top_ == decorator) {
        top_ = decorator->GetInner();
        decorator->SetInner(nullptr);
        delete decorator;
        return;
    }
    // A decorator that is not in this chain falls through the loop and is neither unlinked nor
    // deleted.
    for (IPlugDescriptionDecorator* above = top_; above; above = above->GetInner()) {
        if (above->GetInner() == decorator) {
            above->SetInner(decorator->GetInner());
            decorator->SetInner(nullptr);
            delete decorator;
            return;
        }
    }
}

IPlug* CPlug4::TraceToDirection(int32_t direction) {
    if (GetDirection() == direction)
        return this;
    return TraceThroughFirstWire(this, direction, walks_);
}

// Follows the first wire alone, for both plug classes. marks is the walks_ of the plug itself, so
// a trace that returns to it ends with null, as does one that reaches an unwired plug.
IPlug* TraceThroughFirstWire(IPlug* plug, int32_t direction, uint8_t& marks) {
    PlugWalkMark mark(marks, PlugWalkMark::kTrace);
    IPlug* first = mark.Entered() ? plug->GetFirstConnectedPlug() : nullptr;
    return first ? first->TraceToDirection(direction) : nullptr;
}

// Moves the plug from a pin of the old type to the matching pin of the new one. Only the innermost
// link is exchanged; the decorators above it, with the values they hold, stay in place.
void CPlug4::RebindPlugDescription(Module_Info* newType, Module_Info* oldType) {
    if (!top_)
        return;
    // The innermost link and the one above it (none: the plug's own root).
    IPlugDescriptionDecorator* above = nullptr;
    IPlugDescriptionDecorator* old = top_;
    while (old->GetInner()) {
        above = old;
        old = old->GetInner();
    }
    auto* oldDescription = dynamic_cast<InterfaceObject*>(old);
    InterfaceObject* found = nullptr;
    // Without a new type (a damaged record that names none) nothing can be
    // found: the plug keeps its description and the type that owns it.
    if (oldDescription && newType) {
        // GUI pins are looked up by index among the new type's GUI pins first, then by pin id
        // among its DSP pins. Any other pin is looked up by index among the DSP pins.
        if (IsGuiPin() && !IsDspListedGuiPin() && (oldDescription->Flags() & IO_GUI_PIN)) {
            found = newType->FindGuiPlug(oldDescription->PlugIndex());
            if (!found)
                found = newType->FindDspPlug(GetPinId());
        } else {
            found = newType->FindDspPlug(oldDescription->PlugIndex());
        }
    }
    if (found) {
        if (above)
            above->SetInner(found);
        else
            top_ = found;
        return;
    }
    // No matching pin: the plug keeps its description, so the type that owns
    // it must outlive the deletion of the project's duplicate types.
    // (Found first, held after: holding moves the duplicate out of the list.)
    Module_Info* owner = nullptr;
    for (const auto& duplicate : ModuleRegistry::Instance().ArchiveDuplicates()) {
        for (const auto* map : {&duplicate->DspPins(), &duplicate->GuiPins()}) {
            for (const auto& entry : *map) {
                if (entry.second.get() == old)
                    owner = duplicate.get();
            }
        }
    }
    // The owner of the description and the old type can differ, and both are kept. heldType_
    // remembers just the later of the two.
    HoldType(owner);
    if (oldType && oldType != newType)
        HoldType(oldType);
}

void CPlug4::HoldType(Module_Info* type) {
    if (!type)
        return;
    // An archive duplicate moves to the registry's kept list, which lives until
    // process exit; a registered entry lives that long anyway.
    ModuleRegistry::Instance().KeepArchiveDuplicate(type);
    heldType_ = type;
}

// Forgets the pointer and deletes nothing: the registry owns the type.
void CPlug4::ReleaseHeldType() { heldType_ = nullptr; }

// ---- CPlugIO4 ---------------------------------------------------------------------

CPlugIO4::~CPlugIO4() {
    // Runs before CPlug4's destructor, so the partner no longer points here while the wires are
    // being deleted.
    if (partner_)
        partner_->partner_ = nullptr;
    partner_ = nullptr;
}

void CPlugIO4::OnLoadAbandoned() {
    CPlug4::OnLoadAbandoned();
    // A partner left here would be written to by the destructor; the partner's own pointer is not
    // touched.
    partner_ = nullptr;
}

void CPlugIO4::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    CPlug4::Serialize(ar);
    WORD direction = 0;
    WORD datatype = 0;
    ar >> direction >> datatype;
    direction_ = direction;
    datatype_ = datatype;
    CPlugIO4* partner = nullptr;
    ar >> partner;
    // A plug on both sides of one boundary would delete itself as its partner.
    if (partner == this)
        throw CArchiveException(CArchiveException::genericException);
    // Sets this side alone, unlike LinkPartner.
    partner_ = partner;
}

bool CPlugIO4::IsFreeIOPlug() const { return wires_.empty() && (!partner_ || partner_->wires_.empty()); }

void CPlugIO4::LinkPartner(CPlugIO4* partner) {
    partner_ = partner;
    if (partner)
        partner->partner_ = this;
}

// An IO plug has no kind of its own: it takes that of its first destination, or of the partner's
// first destination when it has none. Unwired on both sides, it counts as a DSP pin.
bool CPlugIO4::IsGuiPin() {
    it_plug_destinations destinations(this);
    destinations.First();
    if (destinations.IsDone() && partner_) {
        it_plug_destinations across(partner_);
        across.First();
        return !across.IsDone() && across.CurrentItem()->IsGuiPin();
    }
    return !destinations.IsDone() && destinations.CurrentItem()->IsGuiPin();
}

// Open means that no enabled module is wired on the other side of the boundary. CLine2's
// constructor accepts an open plug as the source even when its direction is 0.
bool CPlugIO4::IsOpenIOPlug() { return !partner_ || !partner_->HasEnabledConnection(); }

// GUI pins are traced towards an output and DSP pins towards an input, the ends where
// CPlug4::GetEffectiveEnumList finds the list in the ordinary case.
IPlug* CPlugIO4::TraceForList() { return TraceToDirection(IsGuiPin() ? 1 : 0); }

CString CPlugIO4::GetFileExtension() {
    IPlug* traced = TraceForList();
    return traced ? traced->GetFileExtension() : CString();
}

CString CPlugIO4::GetEffectiveEnumList() {
    // A separate mark from the trace's own: the trace has cleared its mark by the time the traced
    // plug is asked, while this one still stops a question that comes round again.
    PlugWalkMark mark(walks_, PlugWalkMark::kEnumList);
    IPlug* traced = mark.Entered() ? TraceForList() : nullptr;
    return traced ? traced->GetEffectiveEnumList() : CString();
}

PlugRange CPlugIO4::GetRange() {
    // Shares the list mark, so a range asked for during a list walk through this plug falls back
    // to 0 to 10.
    PlugWalkMark mark(walks_, PlugWalkMark::kEnumList);
    if (IPlug* traced = mark.Entered() ? TraceToDirection(0) : nullptr)
        return PlugRange(traced->GetEffectiveEnumList());
    return PlugRange::ZeroToTen();
}

void CPlugIO4::SetName(const CString& text) {
    CPlug4::SetName(text);
    // The comparison ends the mutual calls: the partner finds this plug already carrying the text
    // and does not call back.
    if (partner_ && partner_->GetName() != text)
        partner_->SetName(text);
}

void CPlugIO4::AddWire(CLine2* wire) {
    // Asked before pairing changes the partner, direction and type, and used again after the wire
    // is added.
    const bool wasSpare = IsSpareDuplicate();
    if (wasSpare && owner_) {
        IPlug* far = FarEnd(wire);
        CUG* other = nullptr;
        // Finds the other side of the boundary: for a plug of the IO module that is the container
        // around it, for a plug of a container its IO module.
        if (owner_->GetTypeFlags() & MTF_IO_MODULE)
            other = owner_->GetParent();
        else if (auto* container = dynamic_cast<CContainer*>(owner_))
            other = container->FindOrCreateIOModule();
        if (CPlugIO4* partner = other ? other->FindSpareIOPlug() : nullptr) {
            LinkPartner(partner);
            if (far) {
                datatype_ = partner->datatype_ = far->GetDataType();
                // The pair carries one signal through the boundary. Wired to an input, this plug
                // becomes an output (1) and the partner an input (0) that takes over the input's
                // value; wired to an output, the directions are reversed.
                if (far->GetDirection() == 0) {
                    direction_ = 1;
                    partner->direction_ = 0;
                    partner->SetValueText(far->GetValueText());
                } else {
                    direction_ = 0;
                    partner->direction_ = 1;
                }
            }
        } else if (far) {
            // Nothing on the other side to mirror: this side still follows the
            // plug it is wired to.
            datatype_ = far->GetDataType();
            direction_ = far->GetDirection() == 0 ? 1 : 0;
        }
        if (far)
            SetName(far->GetName());
    }
    AddWireAfterCheck(wire, wasSpare);
    if (wasSpare && partner_) {
        CUG* partnerOwner = partner_->GetOwner();
        // AddWireAfterCheck made the spare on this side; the partner was used up as well and needs
        // its own successor.
        if (IPlug* spare = partnerOwner ? partner_->CreateDuplicate() : nullptr) {
            partnerOwner->AddPlug(spare);
            spare->Init(false);
        }
        if (partner_->GetName() != GetName())
            partner_->SetName(GetName());
    }
}

void CPlugIO4::OnDelete() {
    CPlug4::OnDelete();
    CPlugIO4* partner = partner_;
    if (!partner)
        return;
    // Both links are cut before the partner is deleted, so neither its OnDelete nor its destructor
    // comes back to this plug.
    partner_ = nullptr;
    partner->partner_ = nullptr;
    CUG* partnerOwner = partner->GetOwner();
    if (!partnerOwner) {
        delete partner;
        return;
    }
    partnerOwner->DeletePlug(partner);
    if (CContainer* parent = partnerOwner->GetParent())
        parent->Notify(kNotifyPlugsChanged, partnerOwner);
}

// Where an ordinary output would hand the notice to its owner, an IO output crosses to its
// partner, whose wires carry it on beyond the boundary.
void CPlugIO4::NotifyUpstream(IPlug* originator, int32_t code) {
    if (GetDirection() == 1) {
        PlugWalkMark mark(walks_, PlugWalkMark::kUpstream);
        if (partner_ && mark.Entered())
            partner_->NotifyUpstream(originator, code);
        return;
    }
    CPlug4::NotifyUpstream(originator, code);
}

void CPlugIO4::NotifyDownstream(IPlug* originator, int32_t code) {
    if (GetDirection() == 1) {
        CPlug4::NotifyDownstream(originator, code);
        return;
    }
    PlugWalkMark mark(walks_, PlugWalkMark::kDownstream);
    if (partner_ && mark.Entered())
        partner_->NotifyDownstream(originator, code);
}

// Reverses the rule of CPlug4: a plug that already has the wanted direction crosses to its partner
// instead of returning itself. The result is therefore an ordinary plug beyond the boundary, or
// null when the path ends or loops.
IPlug* CPlugIO4::TraceToDirection(int32_t direction) {
    if (direction != direction_)
        return TraceThroughFirstWire(this, direction, walks_);
    PlugWalkMark mark(walks_, PlugWalkMark::kTrace);
    return partner_ && mark.Entered() ? partner_->TraceToDirection(direction) : nullptr;
}

generic_feature* CPlugIO4::GetGuiVariable() {
    if (!IsGuiPin())
        return nullptr;
    IPlug* traced = TraceToDirection(1);
    return traced ? traced->GetGuiVariable() : nullptr;
}

// ---- The plug-destination walk's accessors ----------------------------------------

const std::vector<CLine2*>& PlugWireAccess::Wires(IPlug* plug) { return plug->GetWires(); }

IPlug* PlugWireAccess::OtherEnd(CLine2* wire, IPlug* plug) { return wire ? wire->OtherEnd(plug) : nullptr; }

bool PlugWireAccess::IsIoPlug(IPlug* plug) { return dynamic_cast<CPlugIO4*>(plug) != nullptr; }

// Null both for a plug that is no IO plug and for an IO plug without a partner.
IPlug* PlugWireAccess::IoPartner(IPlug* plug) {
    auto* io = dynamic_cast<CPlugIO4*>(plug);
    return io ? io->GetPartner() : nullptr;
}
