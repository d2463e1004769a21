#include "core/cdocob.h"

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cwirebloomdocbase.h"
#include "core/document_versions.h"
#include "platform/classlib/carchive.h"
#include "platform/threads/thread_slot.h"

IMPLEMENT_SERIAL(CDocOb, CObject, 1)

namespace {
// One per thread: written by the loader or writer of an archive on its own
// thread (DocumentVersionScope), read by the archive readers it calls there.
// Kept XOR the current version, so that a thread that never set it reads
// the current version.
const ThreadSlot<int32_t>& DocumentVersionSlot() {
    static const ThreadSlot<int32_t> slot;
    return slot;
}
} // namespace

int32_t GetDocumentVersion() { return DocumentVersionSlot().Get() ^ kCurrentDocumentVersion; }

void SetDocumentVersion(int32_t version) { DocumentVersionSlot().Set(version ^ kCurrentDocumentVersion); }

WbRect ReadRect(CArchive& ar) {
    int32_t values[4];
    ar.ReadExact(values, sizeof values);
    return WbRect{values[0], values[1], values[2], values[3]};
}

CDocOb::~CDocOb() = default;

void CDocOb::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    const int32_t version = GetDocumentVersion();
    if (version > DocVersion::kModuleTypesStored) {
        Module_Info* type = nullptr;
        ar >> type;
        type_ = type;
        int32_t handle = -1;
        ar >> handle;
        SetHandle(handle);
    }
    if (version < DocVersion::kParentReferenceDropped) {
        // An old back-reference to the parent, not used.
        ar.ReadObject(RUNTIME_CLASS(CContainer));
    }
}

void CDocOb::RegisterHandles(bool /*flag*/) {
    if (CWirebloomDocBase* doc = GetDocument())
        doc->GetHandleRegistry().Register(this);
}

void CDocOb::Init(bool loading) {
    if (loading)
        return;
    if (CWirebloomDocBase* doc = GetDocument())
        doc->GetHandleRegistry().AssignNewHandle(this);
}

CWirebloomDocBase* CDocOb::GetDocument() { return parent_ ? parent_->GetDocument() : nullptr; }

CString CDocOb::DetailViewCaption() {
    CString caption = type_ ? type_->GetName() : CString();
    const CString title = GetTitle();
    if (title != caption) {
        caption += u" '";
        caption += title;
        caption += u"'";
    }
    return caption;
}

void CDocOb::OpenDetailView() {
    if (CWirebloomDocBase* doc = GetDocument())
        doc->OpenView(this, kViewDetail, DetailViewCaption(), 0);
}

void CDocOb::OnCommand(int32_t /*viewType*/, int32_t /*id*/) {}

WbRect CDocOb::GetWindowRect(int32_t /*kind*/) { return WbRect{}; }

void CDocOb::SetWindowRect(int32_t /*kind*/, const WbRect& /*rect*/) {}

void CDocOb::AddContextMenuItems(void* /*menu*/) {}

void CDocOb::Delete() {
    CWirebloomDocBase* doc = GetDocument();
    const int32_t handle = GetHandle();
    if (parent_)
        parent_->RemoveChild(this);
    if (doc)
        doc->SetModified(1);
    delete this;
    if (doc)
        doc->GetHandleRegistry().EraseHandle(handle);
}

void CDocOb::Open() {}

void CDocOb::SetParent(CContainer* parent) { parent_ = parent; }

void CDocOb::AttachTo(CContainer* parent) { SetParent(parent); }

WbRect CDocOb::GetRect(int32_t /*kind*/) { return WbRect{}; }

void CDocOb::SetRect(int32_t /*kind*/, const WbRect& /*rect*/) {}

CString CDocOb::GetTitle() { return CString(); }

void CDocOb::SetTitle(const CString& /*title*/) {}

void CDocOb::SelectOthers(bool /*selected*/, CDocOb* /*except*/) {}

void CDocOb::SetSelected(bool selected, bool exclusive) {
    if (exclusive && parent_)
        parent_->SelectOthers(false, this);
    if (selected == selected_)
        return;
    selected_ = selected;
    Notify(kNotifySelection, reinterpret_cast<void*>(static_cast<intptr_t>(selected ? 1 : 0)));
}

int32_t CDocOb::GetTypeFlags() { return type_ ? type_->GetFlags() : 0; }

std::pair<int32_t, int32_t> CDocOb::GetViewOrigin(int32_t /*kind*/) { return {0, 0}; }

void CDocOb::ReloadType(bool /*flag*/) {
    // A type the registry does not know stays as it is: the module keeps a
    // valid type (an archive duplicate it still uses is kept by its plugs).
    if (!type_)
        return;
    ModuleRegistry& registry = ModuleRegistry::Instance();
    if (Module_Info* registered = registry.Find(type_->GetTypeId()))
        type_ = registered;
    else
        registry.KeepArchiveDuplicate(type_);
}

PatchManagerLink* CDocOb::GetPatchManager() { return parent_ ? parent_->GetPatchManager() : nullptr; }

CDocOb* CDocOb::CreateById(const CString& typeId) { return ModuleRegistry::Instance().CreateDocumentObject(typeId); }
