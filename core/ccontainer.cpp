/*
 * Keeps a container's children in one list, modules in front and wires behind, and takes them
 * through loading, initialising, engine build and release. Serialize fills the list, AttachTo
 * links the children to their parent and Init readies them. CreateDspObject then builds the
 * runtime in two passes, modules first and wires second, and PrepareDspContainer checks, sorts and
 * creates voices on the result. Program and chunk calls go to the container's own patch manager
 * or, without one, to the one CUG finds. That same ownership decides the program scope in the
 * engine and whether a sub-container can be dissolved into its parent's runtime.
 */
#include "core/ccontainer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/chunk_state.h"
#include "core/cline2.h"
#include "core/document_versions.h"
#include "core/embedded_file.h"
#include "types/conversions.h"
#include "core/cplug4.h"
#include "core/cwirebloomdocbase.h"
#include "core/iplug.h"
#include "types/iterators.h"
#include "engine/graph_builder.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"

// The record names CUG as its base, as the project archives' class table has it.
IMPLEMENT_SERIAL(CContainer, CUG, 95 | VERSIONABLE_SCHEMA)

namespace {

constexpr UINT kChunkGrowth = 1024;

bool IsPatchAutomator(CDocOb* object) {
    Module_Info* type = object->GetType();
    return type && type->GetTypeId() == CString(u"WB Patch Automator");
}

bool IsDataPlug(IPlug* plug, int32_t direction, int32_t datatype) {
    // Spare duplicates are left out, so neither the audio count nor the MIDI lookups see them.
    return plug->GetDirection() == direction && plug->GetDataType() == datatype && !plug->IsSpareDuplicate();
}

// Whether the signal that enters IO plug `at` (the input end of a wire)
// reaches `start` again through IO plugs alone: on through the partner, along
// each wire that leaves it, into the next IO plug. `passed` holds the IO plugs
// entered so far, each entered once.
bool ComesBackThroughIoPlugs(IPlug* at, IPlug* start, std::vector<IPlug*>& passed) {
    // A plug that is no IO plug, or has no partner, ends the trail: the signal has reached a
    // module or goes nowhere.
    auto* io = dynamic_cast<CPlugIO4*>(at);
    CPlugIO4* partner = io ? io->GetPartner() : nullptr;
    if (partner == nullptr || std::find(passed.begin(), passed.end(), at) != passed.end())
        return false;
    // Entries are never taken out again. A plug that led nowhere once need not be tried twice, and
    // a loop that does not contain the start cannot recurse for ever.
    passed.push_back(at);
    for (CLine2* wire : partner->GetWires()) {
        // Only wires that start at the partner carry the signal on.
        if (wire == nullptr || wire->GetFromPlug() != partner)
            continue;
        IPlug* next = wire->GetToPlug();
        // The start is compared before the recursion because it is already in the passed list and
        // would be turned away there as visited.
        if (next == start || (next && ComesBackThroughIoPlugs(next, start, passed)))
            return true;
    }
    return false;
}

// A wire into a container's boundary whose signal comes back to the same
// boundary plug without passing a module (a pass-through sub-container with
// its output wired to its input) is a feedback loop that the sort never sees,
// as IO plugs are not modules: it is reported as the sort reports one, naming
// the modules at the wire's ends.
void CheckIoLoops(const CContainer& container) {
    for (CDocOb* child : container.Children()) {
        auto* wire = dynamic_cast<CLine2*>(child);
        IPlug* to = wire ? wire->GetToPlug() : nullptr;
        IPlug* from = wire ? wire->GetFromPlug() : nullptr;
        std::vector<IPlug*> passed;
        // Example: sub-container S passes In straight to Out, and a wire W runs from Out back to
        // In. From In the walk goes to its partner inside, along the inner wire to the IO plug of
        // Out, through that plug's partner to W, and meets In again.
        if (to && from && ComesBackThroughIoPlugs(to, to, passed))
            throw WbException(1, from->GetOwner() ? from->GetOwner()->GetDspObject() : nullptr,
                              to->GetOwner() ? to->GetOwner()->GetDspObject() : nullptr);
    }
    // Wires deeper down are checked by recursion, after this level has passed.
    for (CDocOb* child : container.Children()) {
        if (auto* inner = dynamic_cast<CContainer*>(child))
            CheckIoLoops(*inner);
    }
}

} // namespace

// ---- life -------------------------------------------------------------------------

CContainer::~CContainer() {
    // Observers hear of the end while the children are still there.
    NotifyUntilEmpty(kNotifyGoingAway);
    CWirebloomDocBase* document = GetDocument();
    // Wires sit at the back and go first; a module's plugs delete any wire
    // left, which leaves the list through RemoveChild.
    while (!children_.empty()) {
        CDocOb* child = children_.back();
        // The child leaves the list before it is deleted, so a removal set off by its destructor
        // cannot find the child itself.
        children_.pop_back();
        // The handle has to be read while the child exists. It is erased only after the delete, so
        // it stays registered while the destructor runs; a negative handle has no entry to erase.
        const int32_t handle = child->GetHandle();
        delete child;
        if (document && handle >= 0)
            document->GetHandleRegistry().EraseHandle(handle);
    }
    // The plain pointer is cleared first, so nothing reaches the manager through it while the
    // manager is being deleted.
    patchManager_ = nullptr;
    ownedPatchManager_.reset();
}

// The manager is only borrowed here; one owned so far is deleted first, so it must not be the one
// passed in.
void CContainer::SetPatchManager(PatchManagerLink* manager) {
    ownedPatchManager_.reset();
    patchManager_ = manager;
}

// Takes ownership, unlike SetPatchManager. Null drops the present manager and leaves the container
// without its own.
void CContainer::AdoptPatchManager(PatchManagerLink* manager) {
    ownedPatchManager_.reset(manager);
    patchManager_ = manager;
    if (manager)
        manager->SetContainer(this);
}

// The class is looked up by name, so this code needs only the PatchManagerLink interface. The
// result is null when the class is not registered or is of another kind. The caller owns the
// object and normally hands it to AdoptPatchManager.
PatchManagerLink* CContainer::NewPatchManager() {
    const CRuntimeClass* record = CRuntimeClass::FromName("CPatchManager");
    CObject* object = record ? record->CreateObject() : nullptr;
    auto* manager = dynamic_cast<PatchManagerLink*>(object);
    if (manager == nullptr)
        delete object;
    return manager;
}

// ---- archive ----------------------------------------------------------------------

void CContainer::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    CUG::Serialize(ar);
    const int32_t v = GetDocumentVersion();
    // The oldest layout is a count followed by the objects. A null entry is skipped here, whereas
    // in ReadChildren it ends the list.
    if (v <= DocVersion::kContainerObjectList) {
        const DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            if (auto* child = static_cast<CDocOb*>(ar.ReadOwnedObject(RUNTIME_CLASS(CDocOb))))
                InsertChild(child);
        }
    } else {
        if (v > DocVersion::kContainerPatchManager) {
            // The option byte lies before the patch manager in the archive, hence the nested test.
            if (v > DocVersion::kContainerPanelOption) {
                BYTE option = 0;
                ar >> option;
                panelOption_ = option != 0;
            }
            // Without the patch manager's class in the build an object of
            // another kind is left to whoever else holds it.
            CObject* object = ar.ReadOwnedObject(CRuntimeClass::FromName("CPatchManager"));
            if (auto* manager = dynamic_cast<PatchManagerLink*>(object))
                AdoptPatchManager(manager);
        }
        ReadChildren(ar, v);
    }
    // From here on the fields follow in stored order, with no marks between them. A version test
    // that reads one field too many or too few shifts everything after it.
    if (v > DocVersion::kContainerPanelRect)
        panelRect_ = ReadRect(ar);
    panelWindowRect_ = ReadRect(ar);
    structureWindowRect_ = ReadRect(ar);
    if (v > DocVersion::kContainerOrigins)
        ar >> panelOriginX_ >> panelOriginY_ >> structureOriginX_ >> structureOriginY_;
    if (v > DocVersion::kContainerViewFlags)
        ar >> viewFlags_;
    skinName_ = CString(u"default");
    if (v > DocVersion::kContainerSkinName) {
        // A plain name, as the skins' own names are read: the panel finds its
        // skin by this name, and a skin's files lie in the folder of its name.
        CString stored;
        ar >> stored;
        skinName_ = imbedded_file::SafeFileName(stored);
    }
    // Names stand alone only in this span of versions. Later documents take the path above that
    // reads a patch manager object, so the two sources never meet in one document.
    if (v > DocVersion::kContainerProgramNames && v <= DocVersion::kContainerPatchManager)
        ReadProgramNames(ar);
    if (v > DocVersion::kContainerPanelRect) {
        BYTE spare = 0;
        ar >> spare;
        sparePlugOption_ = spare != 0;
        if (v > DocVersion::kModuleTypesStored)
            ar >> panelGroupX_ >> panelGroupY_;
    }
    // Such documents hold no type for the container, so it is taken from the registry.
    if (v < DocVersion::kContainerStoredType)
        SetType(ModuleRegistry::Instance().Find(CString(u"Container")));
}

// Children are document objects: the archive refuses any other kind
// (wrongKind) before the object is made or claimed, so an object that another
// record holds (a plug, a pin description) is never taken over and deleted
// here.
void CContainer::ReadChildren(CArchive& ar, int32_t v) {
    const bool counted = v < DocVersion::kContainerChildrenEnd;
    int32_t count = 0;
    if (counted)
        ar >> count;
    // Two endings are possible. With a count of 3 the loop stops after three children or at the
    // first null; without a count only a null object ends it.
    for (int32_t i = 0; !counted || i < count; ++i) {
        auto* child = static_cast<CDocOb*>(ar.ReadOwnedObject(RUNTIME_CLASS(CDocOb)));
        if (child == nullptr)
            break;
        // InsertChild puts modules in front, so they end up in reverse: reading A, B and wire W
        // gives B, A, W.
        InsertChild(child);
    }
}

void CContainer::ReadProgramNames(CArchive& ar) {
    // Names are read one by one: a damaged count runs into the end of the
    // archive instead of sizing anything.
    const DWORD count = ar.ReadCount();
    std::vector<CString> names;
    for (DWORD i = 0; i < count; ++i) {
        CString name;
        ar >> name;
        names.push_back(std::move(name));
    }
    int32_t current = 0;
    ar >> current;
    if (patchManager_ == nullptr)
        AdoptPatchManager(NewPatchManager());
    // Checked only after names and current program have been read. Returning sooner would leave
    // the rest of the record for the next field to read.
    if (patchManager_ == nullptr)
        return;
    for (size_t i = 0; i < names.size(); ++i)
        patchManager_->SetProgramName(names[i], static_cast<int32_t>(i));
    // The program is chosen after all names are in place.
    patchManager_->SetProgram(current);
}

// ---- tree -------------------------------------------------------------------------

CWirebloomDocBase* CContainer::GetDocument() {
    // A document set on this container wins over the one CUG finds.
    if (document_)
        return document_;
    return CUG::GetDocument();
}

PatchManagerLink* CContainer::GetPatchManager() {
    // A manager held here ends the search, so the container forms a program scope of its own.
    if (patchManager_)
        return patchManager_;
    return CUG::GetPatchManager();
}

void CContainer::SelectOthers(bool selected, CDocOb* except) {
    // Works on a copy, so a change to the child list during SetSelected cannot upset the loop. A
    // null exception leaves nobody out.
    for (CDocOb* child : std::vector<CDocOb*>(children_)) {
        if (child != except)
            child->SetSelected(selected, false);
    }
}

void CContainer::AttachTo(CContainer* parent) {
    // The container is attached first, so each child joins a chain that already leads to the top.
    CUG::AttachTo(parent);
    if (patchManager_)
        patchManager_->SetContainer(this);
    // Walking from the back undoes the reversal made by InsertChild. A list B, A, W is visited as
    // W, A, B: wires first, then the modules in the order they were read.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        (*it)->AttachTo(this);
}

void CContainer::ReloadType(bool flag) {
    CUG::ReloadType(flag);
    for (CDocOb* child : children_) {
        Module_Info* type = child->GetType();
        // Children with a non-zero plug-in kind keep the type they have.
        if (type && type->GetPluginKind() != 0)
            continue;
        child->ReloadType(flag);
    }
}

void CContainer::RegisterHandles(bool flag) {
    if (patchManager_) {
        if (CWirebloomDocBase* document = GetDocument())
            patchManager_->RegisterParameterHandles(document->GetHandleRegistry());
    }
    CUG::RegisterHandles(flag);
    // From the back again, so that modules register in the order they were read.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        (*it)->RegisterHandles(flag);
}

void CContainer::Init(bool loading) {
    // A top container always needs a manager; a sub-container gets one only if a patch automator
    // is among its direct children. It is adopted before CUG::Init and the children's Init, so
    // both can already find it.
    if (patchManager_ == nullptr &&
        (GetParent() == nullptr || std::any_of(children_.begin(), children_.end(), IsPatchAutomator)))
        AdoptPatchManager(NewPatchManager());
    initialising_ = true;
    CUG::Init(loading);
    initialising_ = false;
    if (!loading) {
        // A new sub-container needs an IO module. A loaded one is not given any here, as its
        // children come from the archive, and a top container has no parent to connect to.
        if (GetParent())
            FindOrCreateIOModule();
        return;
    }
    // Serialize only stored the flag; the plug takes it now, after CUG::Init.
    if (IPlug* spare = FindPlugByName(CString(u"Spare")))
        spare->SetOptionFlag(sparePlugOption_);
    // The copy keeps the walk valid if a child's Init adds or removes children.
    const std::vector<CDocOb*> snapshot = children_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        (*it)->Init(true);
}

void CContainer::Open() {
    if (CWirebloomDocBase* document = GetDocument())
        document->OpenView(this, kStructure, GetTitle(), 0);
}

// Keeps the list's rule of modules first and wires last. Adding M1, W and M2 gives M2, M1, W.
// Neither the parent is set nor anyone notified here; AddWire does both.
void CContainer::InsertChild(CDocOb* object) {
    if (dynamic_cast<CLine2*>(object))
        children_.push_back(object);
    else
        children_.insert(children_.begin(), object);
}

// Serves any child, not just wires: FindOrCreateIOModule adds its module this way too.
void CContainer::AddWire(CDocOb* object) {
    InsertChild(object);
    // The parent is set before the notification, so observers meet the object fully in place.
    object->SetParent(this);
    Notify(kNotifyWireAdded, object);
}

CLine2* CContainer::CreateWire(IPlug* from, IPlug* to) {
    auto* wire = new CLine2(from, to);
    AddWire(wire);
    // Init runs once the wire has its parent. The container owns the wire, and the returned
    // pointer is only for use.
    wire->Init(false);
    return wire;
}

// Takes the object off the list without deleting it; that is left to the caller. An object that is
// not in the list is still told to go away, which the destructor relies on for children it has
// already popped.
void CContainer::RemoveChild(CDocOb* object) {
    object->NotifyUntilEmpty(kNotifyGoingAway);
    auto it = std::find(children_.begin(), children_.end(), object);
    if (it != children_.end())
        children_.erase(it);
}

// The position is the index at which the next search starts, not that of the module returned.
// Since InsertChild puts modules in front and shifts the rest, the list must stay unchanged during
// such a walk.
CUG* CContainer::FirstModuleChild(std::size_t& position) {
    position = 0;
    return NextModuleChild(position);
}

CUG* CContainer::NextModuleChild(std::size_t& position) {
    while (position < children_.size()) {
        // The position moves on before the test, so the next call starts behind the module just
        // found.
        if (auto* module = dynamic_cast<CUG*>(children_[position++]))
            return module;
    }
    return nullptr;
}

CUG* CContainer::FindOrCreateIOModule() {
    for (CDocOb* child : children_) {
        // The flag alone is not enough: a child that is no CUG is passed over and the search goes
        // on.
        if (child->GetTypeFlags() & MTF_IO_MODULE) {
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
    // Read after Init and moved by 20 both ways with its size kept: (0, 0, 50, 80) becomes (20,
    // 20, 70, 100).
    WbRect rect = module->GetRect(kViewStructure);
    rect.left += 20;
    rect.top += 20;
    rect.right += 20;
    rect.bottom += 20;
    module->SetRect(kViewStructure, rect);
    return module;
}

// ---- views and settings -----------------------------------------------------------

WbRect CContainer::GetWindowRect(int32_t kind) {
    if (kind == kPanel)
        return panelWindowRect_;
    if (kind == kStructure)
        return structureWindowRect_;
    return CUG::GetWindowRect(kind);
}

void CContainer::SetWindowRect(int32_t kind, const WbRect& rect) {
    WbRect* target = kind == kPanel ? &panelWindowRect_ : kind == kStructure ? &structureWindowRect_ : nullptr;
    if (target == nullptr) {
        CUG::SetWindowRect(kind, rect);
        return;
    }
    // An unchanged rectangle returns early, so showing a window where it already was does not mark
    // the document as modified.
    if (*target == rect)
        return;
    *target = rect;
    SetDocumentModified();
}

WbRect CContainer::GetRect(int32_t kind) { return kind == kPanel ? panelRect_ : CUG::GetRect(kind); }

void CContainer::SetRect(int32_t kind, const WbRect& rect) {
    if (kind != kPanel) {
        CUG::SetRect(kind, rect);
        return;
    }
    // Without a real change no observer is told.
    if (panelRect_ == rect)
        return;
    panelRect_ = rect;
    Notify(kNotifyRectChanged, nullptr);
}

std::pair<int32_t, int32_t> CContainer::GetViewOrigin(int32_t kind) {
    if (kind == kPanel)
        return {panelOriginX_, panelOriginY_};
    if (kind == kStructure)
        return {structureOriginX_, structureOriginY_};
    return {0, 0};
}

// Scrolling is not treated as an edit: unlike SetWindowRect, this leaves the document's modified
// mark alone.
void CContainer::SetViewOrigin(int32_t kind, int32_t x, int32_t y) {
    if (kind == kPanel) {
        panelOriginX_ = x;
        panelOriginY_ = y;
    } else {
        structureOriginX_ = x;
        structureOriginY_ = y;
    }
}

void CContainer::SetPanelOption(bool on) {
    panelOption_ = on;
    SetDocumentModified();
}

void CContainer::ReopenViews() {
    CWirebloomDocBase* document = GetDocument();
    // Bit 0x100 asks for the structure view and bit 0x80 for the panel. The panel is opened
    // second, and the sub-containers' views follow after both.
    if (document && (viewFlags_ & 0x100))
        document->OpenView(this, kStructure, GetTitle(), 0);
    if (document && (viewFlags_ & 0x80))
        document->OpenView(this, kPanel, GetTitle(), 0);
    for (CDocOb* child : std::vector<CDocOb*>(children_)) {
        if (auto* inner = dynamic_cast<CContainer*>(child))
            inner->ReopenViews();
    }
}

void CContainer::SendIntToDsp(int32_t messageId, int32_t value) {
    CWirebloomDocBase* document = GetDocument();
    WbAudioMaster* master = document ? document->GetAudioMaster() : nullptr;
    // Without a runtime object or an audio master the value is dropped silently; it is not kept
    // for a later build.
    if (dsp_ == nullptr || master == nullptr)
        return;
    my_msg_que_output_stream stream(master->GuiToDspQueue(), GetHandle(), messageId);
    stream << int32_t{4} << value; // the payload's length, then the value
    stream.Send();
}

// ---- shell queries ----------------------------------------------------------------

int32_t CContainer::CountAudioPlugs(int32_t direction) {
    return static_cast<int32_t>(std::count_if(plugs_.begin(), plugs_.end(),
                                              [direction](IPlug* p) { return IsDataPlug(p, direction, DT_AUDIO); }));
}

IPlug* CContainer::FindMidiInPlug() {
    for (IPlug* p : plugs_) {
        // Direction 0 is the input side, 1 the output side. The first match wins.
        if (IsDataPlug(p, 0, DT_MIDI))
            return p;
    }
    return nullptr;
}

IPlug* CContainer::FindMidiOutPlug() {
    for (IPlug* p : plugs_) {
        if (IsDataPlug(p, 1, DT_MIDI))
            return p;
    }
    return nullptr;
}

bool CContainer::HasPatchAutomatorInScope() {
    // Looks at direct children, then climbs. An automator inside a sub-container or in a
    // neighbouring branch is not found.
    if (std::any_of(children_.begin(), children_.end(), IsPatchAutomator))
        return true;
    return GetParent() ? GetParent()->HasPatchAutomatorInScope() : false;
}

bool CContainer::IgnoresProgramChange() {
    // One container that reads "1" is enough for everything below it; a "0" further down does not
    // cancel it. The count test guards the access to plug 3.
    if (GetPlugCount() > 3 && GetPlug(3)->GetValueText() == CString(u"1"))
        return true;
    return GetParent() ? GetParent()->IgnoresProgramChange() : false;
}

// ---- programs ---------------------------------------------------------------------

int32_t CContainer::GetFxId() {
    CWirebloomDocBase* document = GetDocument();
    return document ? document->GetPluginId() : 0;
}

int32_t CContainer::GetCurrentProgram() {
    PatchManagerLink* manager = GetPatchManager();
    return manager ? manager->GetCurrentProgram() : 0;
}

void CContainer::SetCurrentProgram(int32_t program) {
    if (PatchManagerLink* manager = GetPatchManager())
        manager->SetProgram(program);
}

void CContainer::SetCurrentProgramName(const CString& name) {
    // An index of -1 stands for the current program.
    if (PatchManagerLink* manager = GetPatchManager())
        manager->SetProgramName(name, -1);
    NotifyProgramsChanged();
}

CString CContainer::GetCurrentProgramName() {
    PatchManagerLink* manager = GetPatchManager();
    return manager ? manager->GetProgramName(-1) : CString();
}

CString CContainer::GetProgramName(int32_t program) {
    PatchManagerLink* manager = GetPatchManager();
    return manager ? manager->GetProgramName(program) : CString();
}

void CContainer::SetProgramName(int32_t program, const CString& name) {
    if (PatchManagerLink* manager = GetPatchManager())
        manager->SetProgramName(name, program);
}

void CContainer::CopyCurrentProgram(int32_t first, int32_t last) {
    PatchManagerLink* manager = GetPatchManager();
    if (manager == nullptr)
        return;
    // With the current program named Pad, first 5 and last 7, programs 5, 6 and 7 become "(Copy 1)
    // Pad", "(Copy 2) Pad" and "(Copy 3) Pad". The contents follow in CopyProgram.
    for (int32_t i = first, n = 1; i <= last; ++i, ++n) {
        CString name;
        name.Format(u"(Copy %d) %s", n, manager->GetProgramName(-1));
        manager->SetProgramName(name, i);
    }
    manager->CopyProgram(first, last);
}

int32_t CContainer::WriteChunk(uint8_t** data, bool program) {
    // The buffer belongs to the container and lasts until the next call, which frees it here; the
    // caller must not free it. On failure the caller gets a null pointer and 0.
    std::free(patchBuffer_);
    patchBuffer_ = nullptr;
    *data = nullptr;
    PatchManagerLink* manager = GetPatchManager();
    if (manager == nullptr)
        return 0;
    CMemFile file(kChunkGrowth);
    {
        CArchive ar(&file, CArchive::store);
        // Programs come first, then the states, and ReadChunk takes them in the same order. The
        // current program is added only when the chunk holds more than a single program.
        manager->WritePrograms(ar, program);
        WriteChunkStates(*this, ar, program);
        if (!program)
            WriteChunkCurrentProgram(ar, manager->GetCurrentProgram());
        // The archive buffers its output, so it has to be closed before the bytes are taken from
        // the file.
        ar.Close();
    }
    const std::vector<BYTE> bytes = file.Detach();
    if (bytes.empty())
        return 0;
    // Allocated with malloc to match the std::free at the top of the next call.
    patchBuffer_ = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (patchBuffer_ == nullptr)
        return 0;
    std::memcpy(patchBuffer_, bytes.data(), bytes.size());
    *data = patchBuffer_;
    return static_cast<int32_t>(bytes.size());
}

int32_t CContainer::ReadChunk(const uint8_t* data, int32_t size, bool program) {
    PatchManagerLink* manager = GetPatchManager();
    // Bad input or no patch manager gives -1; otherwise the result is that of ReadChunkStates.
    if (manager == nullptr || data == nullptr || size <= 0)
        return -1;
    CMemFile file(data, static_cast<UINT>(size));
    CArchive ar(&file, CArchive::load);
    manager->ReadPrograms(ar, program);
    return ReadChunkStates(*this, ar, program);
}

// ---- engine build -----------------------------------------------------------------

bool CContainer::MayBeFlattened() {
    // A container with its own patch manager is a program scope and has to keep its own runtime.
    if (patchManager_)
        return false;
    std::size_t at = 0;
    for (CUG* module = FirstModuleChild(at); module; module = NextModuleChild(at)) {
        // Disabled modules do not stand in the way. Sub-containers are not searched, as each is
        // asked for itself when its turn comes in BuildDspGraph.
        if (!module->IsDisabled() && (module->GetTypeFlags() & MTF_OWN_CONTAINER))
            return false;
    }
    return true;
}

ug_base* CContainer::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    // The container built through this call is its own program scope. If CUG gives another kind of
    // object or null, it is returned without a graph.
    if (auto* runtime = dynamic_cast<ug_container*>(dsp))
        BuildDspGraph(runtime, runtime);
    return dsp;
}

// The runtime is where modules are added; the scope is the container whose programs they follow.
// The two differ when a sub-container keeps its own runtime but has no patch manager.
void CContainer::BuildDspGraph(ug_container* runtime, ug_container* scope) {
    if (patchManager_) {
        scope = runtime;
        runtime->SetProgramScope(runtime, true);
    } else if (runtime->GetProgramScope() == nullptr) {
        runtime->SetProgramScope(scope, false);
    }
    for (CDocOb* child : std::vector<CDocOb*>(children_)) {
        auto* module = dynamic_cast<CUG*>(child);
        if (module == nullptr)
            continue;
        auto* inner = dynamic_cast<CContainer*>(module);
        if (inner == nullptr) {
            module->BuildDsp(runtime, scope);
            continue;
        }
        // The qualified call skips the override, which would build the inner graph at once with
        // the inner container as its own scope.
        ug_base* dsp = inner->CUG::CreateDspObject();
        // Without a runtime object the sub-container is left out with everything in it.
        if (dsp == nullptr)
            continue;
        runtime->AddModule(dsp);
        auto* innerRuntime = dynamic_cast<ug_container*>(dsp);
        // Take a sub-container with modules X and Y. Flattened, its own object, X and Y all land
        // in the outer runtime; otherwise only its object does, and X and Y go into the inner
        // runtime.
        if (inner->MayBeFlattened() || innerRuntime == nullptr) {
            if (innerRuntime)
                innerRuntime->SetProgramScope(scope, false);
            inner->BuildDspGraph(runtime, scope);
        } else {
            // With its own manager the inner container sets itself as scope in the nested call.
            if (inner->patchManager_ == nullptr)
                innerRuntime->SetProgramScope(scope, false);
            inner->BuildDspGraph(innerRuntime, scope);
            innerRuntime->GetPatchParameterSetter();
        }
        dsp->ApplyDocumentPlugDefaults();
    }
    // Done before ConnectWires, which then works with the automator's plug 2 already redirected.
    if (patchManager_)
        AddPatchAutomator(runtime);
    // Wires wait until all children are built, since a connection needs the DSP plugs of both its
    // ends.
    ConnectWires(runtime);
    if (ug_base* automator = runtime->GetPatchAutomator(); automator && runtime->GetAutomatorOutput()) {
        // Every parameter setter in voice 0 with a "MIDI In" plug is fed from the automator's plug
        // 3. The wires of the document do not show these connections.
        for (ug_base* m : std::vector<ug_base*>(runtime->GetVoice(0)->modules)) {
            if ((m->GetFlags() & UGF_PARAMETER_SETTER) == 0 || automator->GetPlugCount() <= 3)
                continue;
            if (UPlug* midiIn = m->FindPlugByName(CString(u"MIDI In")))
                ug_base::ConnectPlugs(automator->GetPlug(3), midiIn);
        }
    }
    // Comes last, so the manager's engine side is built on a graph that is already connected.
    if (patchManager_) {
        if (CWirebloomDocBase* document = GetDocument())
            document->BuildDspPatchManager(this, patchManager_, runtime);
    }
}

void CContainer::AddPatchAutomator(ug_container* runtime) {
    // An automator already in voice 0 is used; only without one is another made from the
    // catalogue.
    ug_base* automator = runtime->GetVoice(0)->FindPatchAutomator();
    if (automator == nullptr)
        automator = runtime->MakeFromCatalogue(u"WB Patch Automator");
    if (automator == nullptr)
        return;
    Module_Info* outType = nullptr;
    ug_base* output = ModuleRegistry::Instance().CreateDspObject(CString(u"MIDI Automator Output"), &outType);
    if (output == nullptr)
        return;
    runtime->AddModule(output);
    // An automator that comes from the document lends its document module for the output's plugs.
    // One made from the catalogue has none, so the output is set up from its own module type.
    if (DocumentTwin* document = automator->GetDocumentModule()) {
        CWirebloomDocBase* doc = GetDocument();
        CreatePlugsFromDocument(output, document, doc ? doc->GetAudioMaster() : runtime->AudioMaster());
    } else {
        SetupFromModuleInfo(output, outType, runtime);
    }
    if (auto* linked = dynamic_cast<AutomatorOutputLink*>(output))
        linked->SetAutomator(automator);
    UPlug* midiOut = output->FindPlugByName(CString(u"MIDI Out"));
    if (automator->GetPlugCount() > 2 && midiOut)
        automator->GetPlug(2)->SetRedirection(midiOut);
    // BuildDspGraph feeds the parameter setters only when both are set, so an early return above
    // leaves them unconnected.
    runtime->SetPatchAutomator(automator, output);
}

// Walks the document's children and not the runtime, so a flattened container connects its wires
// just like one with its own runtime.
void CContainer::ConnectWires(ug_container* /*runtime*/) {
    for (CDocOb* child : std::vector<CDocOb*>(children_)) {
        auto* module = dynamic_cast<CUG*>(child);
        if (module == nullptr || module->GetDspObject() == nullptr)
            continue;
        for (IPlug* plug : module->Plugs()) {
            // Wires are taken from their output end only, so none is connected twice. GUI pins are
            // no part of the engine's graph.
            if (plug->GetDirection() != 1 || plug->IsGuiPin())
                continue;
            for (CLine2* wire : plug->GetWires()) {
                IPlug* other = wire->OtherEnd(plug);
                // A wire to a module without a DSP object is passed over.
                if (other == nullptr || other->GetOwner() == nullptr || other->GetOwner()->GetDspObject() == nullptr)
                    continue;
                if (other->IsOpenIOPlug())
                    continue;
                UPlug* from = plug->GetDspPlug();
                UPlug* to = other->GetDspPlug();
                if (from && to)
                    ug_base::ConnectPlugs(from, to);
            }
        }
    }
}

void CContainer::PrepareDspContainer() {
    auto* runtime = dynamic_cast<ug_container*>(dsp_);
    if (runtime == nullptr)
        return;
    // The order is fixed: loops through IO plugs are reported before the sort, which cannot see
    // them, and voices are created when the modules are already in order. A loop throws, and
    // nothing below is done.
    CheckIoLoops(*this);
    runtime->ResolveIoConnections();
    runtime->SortModules();
    runtime->CreateVoices();
}

void CContainer::ReleaseDspObject() {
    CUG::ReleaseDspObject();
    // Loops over the list itself, so releasing a module must not change the children.
    for (CDocOb* child : children_) {
        if (auto* module = dynamic_cast<CUG*>(child))
            module->ReleaseDspObject();
    }
}

void CContainer::UpdateDspStatusText() {
    for (CDocOb* child : std::vector<CDocOb*>(children_)) {
        if (auto* module = dynamic_cast<CUG*>(child))
            module->UpdateDspStatusText();
    }
    // The container updates its own text after those of its children.
    CUG::UpdateDspStatusText();
}

// ---- The document tree's iterator accessors --------------------------------------

std::size_t DocObTreeAccess::ChildCount(CContainer* container) { return container->Children().size(); }

// The index is not checked; it must stay below ChildCount.
CDocOb* DocObTreeAccess::ChildAt(CContainer* container, std::size_t index) { return container->Children()[index]; }

CContainer* DocObTreeAccess::AsContainer(CDocOb* object) { return dynamic_cast<CContainer*>(object); }
