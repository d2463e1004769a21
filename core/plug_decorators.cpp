/*
 * Implements the links of a plug's description chain: reading them from a project, answering
 * overrides, and releasing them from the outermost link inwards. A call enters at the top, and a
 * link that overrides it either answers or does its own step and passes it on. Init is where GUI
 * bindings are made: a variable or control is found or created first, then the existing wires are
 * attached, and wires drawn later go through OnWireAdded. The typed GUI work goes through one
 * shared table of function pointers, whose entries are tested before use.
 */
#include "core/plug_decorators.h"

#include "catalogue/interface_object.h"
#include "core/cdocob.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "core/cwirebloomdocbase.h"
#include "core/iplug.h"
#include "core/cline2.h"
#include "core/patch_manager_link.h"
#include "core/generic_feature.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(PlugDescriptionDecorator, CObject, 1)
IMPLEMENT_SERIAL(Plug_decorator_namable, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(Plug_decorator_default, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(Plug_decorator_autoduplicate, PlugDescriptionDecorator, 1)
IMPLEMENT_SERIAL(Plug_decorator_sdk2, PlugDescriptionDecorator, 1)

GuiBindingOps& GetGuiBindingOps() {
    // A function-local static is built on the first call, so an installer may fill the table at
    // any point of start-up.
    static GuiBindingOps ops;
    return ops;
}

namespace {

CWirebloomDocBase* DocumentOf(IPlug* plug) {
    CUG* owner = plug->GetOwner();
    return owner ? owner->GetDocument() : nullptr;
}

void MarkModified(IPlug* plug) {
    if (CWirebloomDocBase* doc = DocumentOf(plug))
        doc->SetModified(1);
}

} // namespace

// ---- PlugDescriptionDecorator -------------------------------------------------

void PlugDescriptionDecorator::Serialize(CArchive& ar) {
    // The inner link comes first in each record, and derived classes read their own field after
    // it. Changing that order would misread stored projects.
    if (ar.IsLoading())
        SerializeInner(ar);
}

void PlugDescriptionDecorator::SerializeInner(CArchive& ar) {
    // Any description class. A chain always ends in a description: a missing
    // link, an object that is not a description, or a chain that leads back
    // to this link is a damaged record.
    CObject* object = ar.ReadObject(nullptr);
    auto* inner = dynamic_cast<IPlugDescriptionDecorator*>(object);
    if (!inner)
        throw CArchiveException(CArchiveException::wrongKind);
    // Needs its own test: inner_ is still null at this point, so the walk below would not notice a
    // link that names itself.
    if (inner == this)
        throw CArchiveException(CArchiveException::genericException);
    for (IPlugDescriptionDecorator* link = inner; link; link = link->GetInner()) {
        if (link->GetInner() != this)
            continue;
        // A chain that leads back to this link was read inside this record
        // (this link is new), so nothing else owns it; its last link holds
        // this one, which the archive deletes with the failed record. It is
        // cut there; the rest of the chain is nobody's, and the archive
        // deletes it with the failed load.
        if (auto* last = dynamic_cast<PlugDescriptionDecorator*>(link))
            last->inner_ = nullptr;
        throw CArchiveException(CArchiveException::genericException);
    }
    // Set only after every check has passed. If one throws, inner_ stays null and the destructor
    // has no chain to release.
    inner_ = TakeArchivedLink(ar, object);
}

IPlugDescriptionDecorator* PlugDescriptionDecorator::TakeArchivedLink(CArchive& ar, CObject* object) {
    auto* link = dynamic_cast<IPlugDescriptionDecorator*>(object);
    if (!link)
        throw CArchiveException(CArchiveException::wrongKind);
    // Two owners would each release it: the second plug's chain would run
    // into a deleted link.
    if (auto* decorator = dynamic_cast<PlugDescriptionDecorator*>(object)) {
        if (decorator->taken_)
            throw CArchiveException(CArchiveException::genericException);
        // A link still being read (a chain that leads back into a record
        // that encloses this one) is refused here.
        ar.Claim(object);
        // Marked after Claim, so a link that Claim refuses is not left marked as taken.
        decorator->taken_ = true;
    }
    return link;
}

void PlugDescriptionDecorator::OnLoadAbandoned() {
    // The destructor will still call Release on the inner link, so it must point at a description
    // that outlives the failed load. An inner decorator is left alone because this link owns it.
    if (inner_ && !dynamic_cast<PlugDescriptionDecorator*>(inner_))
        inner_ = &GetFallbackPinDescription();
}

PlugRange PlugDescriptionDecorator::GetRange(IPlug* plug) { return inner_->GetRange(plug); }

PlugDescriptionDecorator::~PlugDescriptionDecorator() {
    // No plug is known here, so the rest of the chain is released with null. After a normal
    // Release inner_ is already null and nothing happens.
    IPlugDescriptionDecorator* inner = inner_;
    inner_ = nullptr;
    if (inner)
        inner->Release(nullptr);
}

void PlugDescriptionDecorator::Release(IPlug* plug) {
    // Cleared before the delete below, otherwise the destructor would release the same chain a
    // second time.
    IPlugDescriptionDecorator* inner = inner_;
    inner_ = nullptr;
    if (inner)
        inner->Release(plug);
    delete this;
}

// ---- Plug_decorator_namable -----------------------------------------------------

void Plug_decorator_namable::Serialize(CArchive& ar) {
    if (ar.IsLoading()) {
        SerializeInner(ar);
        ar >> name_;
    }
}

void Plug_decorator_namable::SetName(IPlug* plug, const CString& text) {
    // The name is stored in any case, but the title notification, the owner's update and the
    // modified mark wait until the document is loaded.
    name_ = text;
    CWirebloomDocBase* doc = DocumentOf(plug);
    if (!doc || !doc->IsLoaded())
        return;
    plug->Notify(kNotifyTitle, &name_);
    if (CUG* owner = plug->GetOwner())
        owner->OnPlugsChanged();
    doc->SetModified(1);
}

// ---- Plug_decorator_default -------------------------------------------------------

void Plug_decorator_default::Serialize(CArchive& ar) {
    if (ar.IsLoading()) {
        SerializeInner(ar);
        ar >> value_;
    }
}

void Plug_decorator_default::SetDefault(IPlug* plug, const CString& text) {
    value_ = text;
    // The DSP side is told before AfterStore, which may delete this link. Nothing here may touch a
    // member after that call.
    if (CUG* owner = plug->GetOwner())
        owner->SendPlugValueToDsp(plug);
    AfterStore(plug);
}

void Plug_decorator_default::UpdateDefault(IPlug* plug, const CString& text) {
    // Unlike SetDefault, this ignores an unchanged text and sends nothing to the DSP side.
    if (text == value_)
        return;
    value_ = text;
    AfterStore(plug);
}

void Plug_decorator_default::AfterStore(IPlug* plug) {
    MarkModified(plug);
    // The comparison is between texts: over an inner value of 0.5, storing 0.7 keeps this link and
    // storing 0.5 again removes it, while 0.50 would stay. It comes last because the removal ends
    // this object's life.
    PropagateGuiValue(plug);
    // Back to the value below: the override goes away (this is deleted).
    if (value_ == GetInner()->GetDefault(plug))
        plug->RemoveDecorator(this);
}

void Plug_decorator_default::Init(IPlug* plug, bool loading) {
    // Sent before the inner links initialise. When an sdk2 link below creates its variable during
    // that inner Init, the variable gets its starting value from the plug's value text there.
    PropagateGuiValue(plug);
    PlugDescriptionDecorator::Init(plug, loading);
}

void Plug_decorator_default::PropagateGuiValue(IPlug* plug) {
    if (!plug->IsGuiPin())
        return;
    const CString text = plug->GetValueText();
    // A plug with a variable never reaches the document hook, even while no setFromText is
    // installed. Other GUI pins, and listed ones whose variable is still null, go on to the
    // document.
    generic_feature* variable = plug->IsDspListedGuiPin() ? plug->GetGuiVariable() : nullptr;
    if (variable) {
        if (GetGuiBindingOps().setFromText)
            GetGuiBindingOps().setFromText(variable, plug->GetDataType(), text);
        return;
    }
    CWirebloomDocBase* doc = DocumentOf(plug);
    if (!doc)
        return;
    // Not null here, since DocumentOf finds a document only through an owner.
    CUG* owner = plug->GetOwner();
    PlugValueRecord record{owner->GetHandle(), plug->GetPinId(), text};
    doc->OnPlugValueChanged(owner, kPlugValueChangedCode, record);
}

// ---- Plug_decorator_autoduplicate -------------------------------------------------

void Plug_decorator_autoduplicate::Serialize(CArchive& ar) {
    if (ar.IsLoading()) {
        SerializeInner(ar);
        ar >> index_;
    }
}

// ---- Plug_decorator_sdk2 ----------------------------------------------------------

Plug_decorator_sdk2::~Plug_decorator_sdk2() {
    // False when the module supplied its own members, which must survive this link.
    if (ownsBinding_) {
        delete control_;
        delete variable_;
    }
}

void Plug_decorator_sdk2::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    SerializeInner(ar);
    // Records up to and including this version hold no id. Reading one anyway would consume the
    // data that follows, so parameterId_ stays at -1 for them.
    if (GetDocumentVersion() > DocVersion::kSdk2ParameterId)
        ar >> parameterId_;
}

int32_t Plug_decorator_sdk2::GetParameterId(IPlug* plug) {
    // The inner id decides whether there is a parameter at all. With an inner id of 3 and an own
    // id of 7, an automatic duplicate answers 7 and any other plug 3; with an inner id of -1 both
    // answer -1.
    const int32_t id = PlugDescriptionDecorator::GetParameterId(plug);
    if (id >= 0 && plug->IsAutoDuplicate())
        return parameterId_;
    return id;
}

CString Plug_decorator_sdk2::GetCurrentValueText(IPlug* plug) {
    CString text;
    const GuiBindingOps& ops = GetGuiBindingOps();
    // The live variable wins over the stored text for outputs only. If it is not of the plug's
    // datatype, valueText answers false and the inner link answers instead.
    if (plug->GetDirection() == 1 && variable_ && ops.valueText && ops.valueText(variable_, plug->GetDataType(), text))
        return text;
    return PlugDescriptionDecorator::GetCurrentValueText(plug);
}

CString Plug_decorator_sdk2::GetMetadata(IPlug* plug) {
    CString list;
    const GuiBindingOps& ops = GetGuiBindingOps();
    if (plug->GetDirection() == 1 && variable_ && ops.enumList && ops.enumList(variable_, list)) {
        // The variable's list passes through the owner, which may answer another one for this
        // plug; without an owner it is used as it is.
        CUG* owner = plug->GetOwner();
        return owner ? owner->GetAutoEnumList(plug, list) : list;
    }
    return PlugDescriptionDecorator::GetMetadata(plug);
}

void Plug_decorator_sdk2::OnWireAdded(IPlug* plug, CLine2* wire) {
    BindNewWire(plug, wire);
    PlugDescriptionDecorator::OnWireAdded(plug, wire);
}

void Plug_decorator_sdk2::BindNewWire(IPlug* plug, CLine2* wire) {
    // Init binds the wires that exist then (the binding is made there, so a
    // loaded project binds nothing here); a wire drawn afterwards binds its
    // ends now, as BindGuiConnections would for it.
    IPlug* other = wire ? wire->OtherEnd(plug) : nullptr;
    if (!other || other == plug || !other->IsDspListedGuiPin())
        return;
    if (plug->GetDirection() == 1) {
        // A control follows one variable, while a variable can serve many controls. A control
        // already bound through another wire therefore keeps its variable.
        generic_control* control = variable_ ? other->GetGuiControl() : nullptr;
        if (control && !control->IsBound())
            control->AttachTo(variable_);
    } else if (control_ && !control_->IsBound() && plug->GetFirstConnectedPlug() == other) {
        // Only the first wire counts: an input wired to A and then to B stays with A's variable.
        if (generic_feature* variable = other->GetGuiVariable())
            control_->AttachTo(variable);
    }
}

void Plug_decorator_sdk2::UnbindGuiControl(IPlug* plug) {
    // The variable drops the control before the control is told it is detached. OnDetached runs
    // even when the control had no variable.
    if (generic_control* control = plug->GetGuiControl()) {
        if (generic_feature* feature = control->GetFeature())
            feature->RemoveControl(control);
        control->OnDetached();
    }
    PlugDescriptionDecorator::UnbindGuiControl(plug);
}

void Plug_decorator_sdk2::Init(IPlug* plug, bool loading) {
    // Must come first: the inner links, the patch manager and BindGuiConnections may all ask the
    // plug for its variable or control.
    SetUpGuiBinding(plug);
    PlugDescriptionDecorator::Init(plug, loading);
    CUG* owner = plug->GetOwner();
    // Spare duplicates and inputs are not bound to a patch parameter here.
    if (plug->IsParameterBound() && !plug->IsSpareDuplicate() && plug->GetDirection() == 1 && owner) {
        if (PatchManagerLink* manager = owner->GetPatchManager())
            manager->ConnectPatchMemoryPlug(plug);
    }
    BindGuiConnections(plug);
    // Runs after the wires are bound, so the refresh can see the connected controls.
    if (plug->HasAutomaticEnumList() && owner)
        owner->RefreshAutoEnumPlugs();
}

void Plug_decorator_sdk2::SetUpGuiBinding(IPlug* plug) {
    // The owner gets this link so that it can store its own variable or control in it through the
    // setters.
    if (CUG* owner = plug->GetOwner())
        owner->GetGuiVariable(plug->GetPinId(), this);
    if (variable_ || control_)
        return; // the module's own members; it keeps them
    // Set before anything is made. If a datatype or a missing operation leaves both pointers null,
    // the destructor's deletes do nothing.
    ownsBinding_ = 1;
    const int32_t datatype = plug->GetDataType();
    const bool hasKind = datatype == 0 || datatype == 1 || datatype == 4 || datatype == 6 || datatype == 8;
    const GuiBindingOps& ops = GetGuiBindingOps();
    if (!hasKind)
        return;
    if (plug->GetDirection() == 1) {
        if (!ops.makeVariable)
            return;
        CString metadata;
        // Asked of the link below, because this link's own GetMetadata would take the list from
        // the variable that is only now being made.
        if (datatype == 0)
            metadata = GetInner()->GetMetadata(plug);
        else if (datatype == 1)
            metadata = plug->GetFileExtension();
        variable_ = ops.makeVariable(plug, datatype, metadata, plug->GetValueText());
    } else if (ops.makeControl) {
        control_ = ops.makeControl(plug, datatype);
    }
}

void Plug_decorator_sdk2::BindGuiConnections(IPlug* plug) {
    if (plug->GetDirection() == 1) {
        if (variable_) {
            // The loop runs over a copy, so it does not depend on the plug's list staying
            // unchanged while controls attach.
            const WireList wires = plug->GetWires();
            for (CLine2* wire : wires) {
                IPlug* other = wire->OtherEnd(plug);
                if (!other || !other->IsDspListedGuiPin())
                    continue;
                generic_control* control = other->GetGuiControl();
                // Skipping bound controls also makes a repeated call harmless.
                if (control && !control->IsBound())
                    control->AttachTo(variable_);
            }
        }
    } else if (control_ && !control_->IsBound()) {
        IPlug* first = plug->GetFirstConnectedPlug();
        if (first && first->IsDspListedGuiPin()) {
            if (generic_feature* variable = first->GetGuiVariable())
                control_->AttachTo(variable);
        }
        // Sent whether or not a variable was found above, but only when the control was unbound on
        // entry. The plug names itself as originator.
        if (plug->GetDataType() == 0)
            plug->NotifyDownstream(plug, kPlugCodeEnumConnected);
    }
    PlugDescriptionDecorator::BindGuiConnections(plug);
}
