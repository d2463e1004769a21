/*
 * Reads and writes a run-time pin's description and settles who deletes it when a load fails. A
 * loaded plug claims its description in the archive before remembering it as its own, so an
 * abandoned load deletes only what that plug claimed. Default texts don't go into the stored
 * fields but into a decorator on the plug's chain.
 */
#include "core/plug_description_self_contained.h"

#include "catalogue/interface_object.h"
#include "core/iplug.h"
#include "core/plug_decorators.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"

IMPLEMENT_SERIAL(PlugDescriptionSelfContained, CObject, 1)
IMPLEMENT_SERIAL(CPlugSdk2Dynamic, CPlug4, 1)

void PlugDescriptionSelfContained::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int>(plugIndex_);
        ar << static_cast<BYTE>(extraFlag_ ? 1 : 0);
        ar << name_;
        ar << static_cast<int>(datatype_);
        ar << static_cast<int>(direction_);
        return;
    }
    BYTE extra = 0;
    int index = 0;
    int datatype = 0;
    int direction = 0;
    ar >> index >> extra >> name_ >> datatype >> direction;
    plugIndex_ = index;
    extraFlag_ = extra != 0;
    datatype_ = datatype;
    direction_ = direction;
}

// Asks the plug first, so that a link above can override the direction; the stored one serves only
// when there is no plug. Direction 1 gives true, 0 gives false.
bool PlugDescriptionSelfContained::HasSettableValue(IPlug* plug) {
    return (plug ? plug->GetDirection() : direction_) != 0;
}

PlugRange PlugDescriptionSelfContained::GetRange(IPlug*) { return PlugRange::ZeroToTen(); }

void PlugDescriptionSelfContained::SetDefault(IPlug* plug, const CString& text) {
    if (text.IsEmpty() || !plug)
        return;
    // The text goes straight to the new link, not back through the chain.
    plug->AddDecorator(new Plug_decorator_default)->SetDefault(plug, text);
}

void PlugDescriptionSelfContained::UpdateDefault(IPlug* plug, const CString& text) {
    if (text.IsEmpty() || !plug)
        return;
    plug->AddDecorator(new Plug_decorator_default)->UpdateDefault(plug, text);
}

void CPlugSdk2Dynamic::Serialize(CArchive& ar) {
    // Must come first: the description is looked up in what this call restores.
    CPlug4::Serialize(ar);
    if (!ar.IsLoading())
        return;
    auto* description = dynamic_cast<PlugDescriptionSelfContained*>(GetDescription());
    if (!description)
        return;
    if (ar.IsClaimed(description)) {
        // Another plug deletes it: this plug, deleted with its failed record,
        // must not reach it.
        DetachDescription(description);
        throw CArchiveException(CArchiveException::genericException);
    }
    // Reached only by the first claimant. A refused plug keeps a null ownDescription_, so
    // OnLoadAbandoned deletes nothing for it.
    ar.Claim(description);
    ownDescription_ = description;
}

void CPlugSdk2Dynamic::OnLoadAbandoned() {
    if (ownDescription_) {
        // Unlink before deleting, so that the base call below never meets a dangling link.
        DetachDescription(ownDescription_);
        delete ownDescription_;
        ownDescription_ = nullptr;
    }
    CPlug4::OnLoadAbandoned();
}

void CPlugSdk2Dynamic::DetachDescription(IPlugDescriptionDecorator* description) {
    IPlugDescriptionDecorator* fallback = &GetFallbackPinDescription();
    // No link stands above the top, so top_ itself is replaced; otherwise the link just above the
    // description is rewired and the decorators stay.
    if (top_ == description) {
        top_ = fallback;
        return;
    }
    for (IPlugDescriptionDecorator* link = top_; link; link = link->GetInner()) {
        if (link->GetInner() == description) {
            link->SetInner(fallback);
            return;
        }
    }
}
