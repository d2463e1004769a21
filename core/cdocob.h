// CDocOb: the base of every document object that lives in a container (modules,
// sub-containers, wires): its module type, parent container, selection state
// and handle; read from the project archive.
//
// [gui]
#pragma once

#include <cstdint>
#include <utility>

#include "core/document_versions.h"
#include "types/handles.h"
#include "core/has_features.h"
#include "types/notifier.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

class CArchive;
class CContainer;
class CWirebloomDocBase;
class Module_Info;
class PatchManagerLink;

// The document version of the archive being read or written on the calling
// thread: every archive reader tests it. Each thread has its own, the
// current version until a DocumentVersionScope (or SetDocumentVersion) sets
// another, so two projects of different versions load at once on two
// threads, each at its own version.
int32_t GetDocumentVersion();
void SetDocumentVersion(int32_t version);

// Sets the calling thread's document version for one archive load or store,
// and puts back the one before when it goes (on every way out).
class DocumentVersionScope {
public:
    explicit DocumentVersionScope(int32_t version) : previous_(GetDocumentVersion()) { SetDocumentVersion(version); }
    ~DocumentVersionScope() { SetDocumentVersion(previous_); }
    DocumentVersionScope(const DocumentVersionScope&) = delete;
    DocumentVersionScope& operator=(const DocumentVersionScope&) = delete;

private:
    int32_t previous_;
};

// View kinds; a module type's flag word carries the 128 and 256 bits.
enum ViewKind : int32_t {
    kViewPanel = 128,
    kViewStructure = 256,
    kViewDetail = 512,
};

struct WbRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const WbRect&) const = default;
};

// Reads a rectangle as four int32 (16 bytes; fewer raise end of file).
WbRect ReadRect(CArchive& ar);

class CDocOb : public CObject, public Notifier, public has_features, public ui_msg_target, public IdleClient {
    DECLARE_SERIAL(CDocOb)
public:
    CDocOb() = default;
    explicit CDocOb(Module_Info* type) : type_(type) {}
    CDocOb(const CDocOb&) = delete;
    CDocOb& operator=(const CDocOb&) = delete;
    ~CDocOb() override;

    void Serialize(CArchive& ar) override;
    // Files the handle in the document's registry (containers pass it on).
    virtual void RegisterHandles(bool flag);
    // Not loading: a fresh handle.
    virtual void Init(bool loading);
    // The parent's document; null without parent.
    virtual CWirebloomDocBase* GetDocument();
    virtual void OpenDetailView();
    // A context-menu command passed on by a visual object of a view of that type.
    virtual void OnCommand(int32_t viewType, int32_t id);
    virtual WbRect GetWindowRect(int32_t kind);
    virtual void SetWindowRect(int32_t kind, const WbRect& rect);
    virtual void AddContextMenuItems(void* menu);
    // Leaves the parent, marks the document modified, destroys the object and
    // forgets its handle.
    virtual void Delete();
    virtual void Open();
    virtual void SetParent(CContainer* parent);
    virtual void AttachTo(CContainer* parent);
    virtual WbRect GetRect(int32_t kind);
    virtual void SetRect(int32_t kind, const WbRect& rect);
    virtual CString GetTitle();
    virtual void SetTitle(const CString& title);
    virtual void SelectOthers(bool selected, CDocOb* except);
    virtual void SetSelected(bool selected, bool exclusive);
    virtual int32_t GetTypeFlags();
    virtual std::pair<int32_t, int32_t> GetViewOrigin(int32_t kind);
    // Re-links to the registry's entry of the same type id.
    virtual void ReloadType(bool flag);
    virtual PatchManagerLink* GetPatchManager();

    // The document object of a registered module type; null when the id is not
    // registered.
    static CDocOb* CreateById(const CString& typeId);

    Module_Info* GetType() const { return type_; }
    void SetType(Module_Info* type) { type_ = type; }
    CContainer* GetParent() const { return parent_; }
    bool IsSelected() const { return selected_; }
    // The caption of the detail view: the type's name, and the title in quotes
    // when it differs.
    CString DetailViewCaption();

    // IdleClient: nothing pending.
    bool OnIdle() override { return false; }

protected:
    bool selected_ = false;
    Module_Info* type_ = nullptr;
    CContainer* parent_ = nullptr;
};
