/*
 * Holds a document module's plugs, title and rectangles, and passes changes in them on to
 * observers, the parent container and the engine's object. The plugs come either from the module
 * type's pins, in the constructor, or from an archive, in SerializeCUG; Init then starts them, and
 * BuildDsp makes the engine's object that dsp_ points to. The order of plugs_ ties the two sides
 * together, because a plug's DSP index is worked out by counting through that list. The title
 * lives in title_ and is mirrored into a GUI variable and a GUI pin when the GUI has supplied the
 * functions for them. Many paths can change plugs_ while it is being walked, so several loops here
 * go by index.
 */
#include "core/cug.h"

#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/cwirebloomdocbase.h"
#include "core/patch_manager_link.h"
#include "core/plug_decorators.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_base.h"
#include "engine/graph_builder.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/uplug.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CUG, CDocOb, 1)
IMPLEMENT_SERIAL(CUG2, CUG, 1)

namespace {

// The number itself travels in the pointer. An observer has to cast it back and must not
// dereference it.
void* KindAsData(int32_t kind) { return reinterpret_cast<void*>(static_cast<intptr_t>(kind)); }

// The archive refuses an object of another class before making it, so a
// damaged record cannot hand this module an object that nobody owns; and the
// module claims its plugs, so a plug that a damaged record lists for two
// modules (or as a container's child) is refused instead of deleted twice.
IPlug* ReadPlug(CArchive& ar) {
    auto* plug = static_cast<CPlug4*>(ar.ReadOwnedObject(RUNTIME_CLASS(CPlug4)));
    if (!plug)
        throw CArchiveException(CArchiveException::wrongKind);
    return plug;
}

} // namespace

// The archive's creation path: there is no type and there are no plugs yet. The title binding is
// made here so that StoreTitle finds it when SerializeCUG reads the title.
CUG::CUG() { MakeTitleBinding(); }

// The title binding comes first because StoreTitle writes into it. A null type leaves the module
// without a title and without plugs.
CUG::CUG(Module_Info* type) : CDocOb(type) {
    MakeTitleBinding();
    if (!type)
        return;
    StoreTitle(type->GetName(), true);
    CreatePlugsForType();
}

CUG::~CUG() {
    if (dsp_)
        dsp_->SetDocumentModule(nullptr);
    // Observers hear of the end while the plugs and the title objects still exist, so they can let
    // go of them before the steps below delete them.
    NotifyUntilEmpty(kNotifyGoingAway);
    // DeletePlug takes the plug out of plugs_ before deleting it, which is what ends this loop.
    // Going from the back avoids moving the plugs that remain.
    while (!plugs_.empty())
        DeletePlug(plugs_.back());
    if (parent_) {
        if (PatchManagerLink* manager = GetPatchManager())
            manager->RemoveModuleParameters(this, -1);
    }
    // The module owns both title objects. They outlive the plugs and the notices above.
    delete titlePin_;
    delete titleVariable_;
}

// ---- Archive ----------------------------------------------------------------------

void CUG::Serialize(CArchive& ar) {
    // A storing archive gets nothing from this method.
    if (ar.IsLoading())
        SerializeCUG(ar);
}

// The order of the reads is the record's layout: base part, plugs, title, disabled flag,
// rectangle. The document version decides which parts are present. Each plug enters plugs_ as soon
// as it is read, so an exception later in the record leaves it in the list that the destructor
// empties.
void CUG::SerializeCUG(CArchive& ar) {
    const int32_t version = GetDocumentVersion();
    if (version > DocVersion::kDocumentObjectPart)
        CDocOb::Serialize(ar);
    if (version > DocVersion::kModuleTypesStored) {
        int32_t count = 0;
        ar >> count;
        // Plugs keep the order in which they were stored; InsertPlugOrdered is not used here. The
        // count is signed, so a negative one reads no plugs.
        for (int32_t i = 0; i < count; ++i)
            plugs_.push_back(ReadPlug(ar));
    } else {
        // Older records hold their count in the archive's own count format and their plugs as
        // CPlug2 objects.
        const DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            auto* plug = static_cast<CPlug2*>(ar.ReadOwnedObject(RUNTIME_CLASS(CPlug2)));
            if (!plug)
                throw CArchiveException(CArchiveException::wrongKind);
            plugs_.push_back(plug);
        }
    }
    CString title;
    ar >> title;
    StoreTitle(title, true);
    for (IPlug* plug : plugs_) {
        // A CPlug4 made by the archive starts with no owner, so the module sets itself here.
        plug->SetOwner(this);
        // An index the engine would bind to another pin, or to none, crashes
        // the module at its first block: the record is damaged.
        if (auto* described = dynamic_cast<CPlug4*>(plug); described && !described->HasUsablePinId())
            throw CArchiveException(CArchiveException::genericException);
    }
    // The flag takes up a WORD in the record, and a value other than zero means disabled.
    WORD disabled = 0;
    ar >> disabled;
    disabled_ = disabled != 0;
    if (version > DocVersion::kDocumentObjectPart)
        SetRect(kViewStructure, ReadRect(ar));
}

void CUG2::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    SerializeCUG(ar);
    // The panel rectangle follows the whole CUG record. It goes straight into the member, so no
    // rectangle notice is sent for it.
    panelRect_ = ReadRect(ar);
}

// ---- Life cycle -------------------------------------------------------------------

void CUG::Init(bool loading) {
    CDocOb::Init(loading);
    if (type_) {
        if (PatchManagerLink* manager = GetPatchManager()) {
            for (const auto& entry : type_->Parameters())
                manager->CreateParameter(this, entry.second.get());
        }
    }
    // The size is read again on each pass, so an Init that adds plugs does not break the loop as
    // it would break an iterator.
    for (size_t i = 0; i < plugs_.size(); ++i)
        plugs_[i]->Init(loading);
}

void CUG::Delete() {
    // The wires go first, while the module and its plugs are still complete.
    DisconnectAllPlugs();
    CDocOb::Delete();
}

// Deleting a plug's wires can also delete plugs, so the walk starts again from the new end when
// the count changes. With 5 plugs and index 3, losing one leaves 4 and the index goes back to 3,
// the last plug. Simply stepping down could skip a plug or point past the end. Visiting a plug
// twice does no harm, as its wires are already gone.
void CUG::DisconnectAllPlugs() {
    int index = static_cast<int>(plugs_.size()) - 1;
    while (index >= 0) {
        const size_t before = plugs_.size();
        plugs_[static_cast<size_t>(index)]->DeleteAllWires();
        if (plugs_.size() != before)
            index = static_cast<int>(plugs_.size()) - 1;
        else
            --index;
    }
}

void CUG::ReloadType(bool flag) {
    // Taken before the base class replaces type_. A plug with no matching pin in the new type
    // keeps its old description and needs this pointer to hold the old type alive.
    Module_Info* oldType = type_;
    CDocOb::ReloadType(flag);
    if (!flag)
        return;
    for (IPlug* plug : plugs_) {
        if (auto* plug4 = dynamic_cast<CPlug4*>(plug))
            plug4->RebindPlugDescription(type_, oldType);
    }
}

// ---- Rectangles and title ---------------------------------------------------------

WbRect CUG::GetRect(int32_t kind) { return kind == kViewStructure ? structureRect_ : WbRect{}; }

// Kinds other than the structure view are ignored, and an equal rectangle sends no notice.
void CUG::SetRect(int32_t kind, const WbRect& rect) {
    if (kind != kViewStructure || rect == structureRect_)
        return;
    structureRect_ = rect;
    Notify(kNotifyRectChanged, KindAsData(kind));
}

// For classes that keep a panel rectangle of their own. The call names CUG::GetRect because a
// virtual call would return to the override that called this method and recurse without end.
WbRect CUG::GetRectWithPanel(int32_t kind, const WbRect& panelRect) {
    return kind == kViewPanel ? panelRect : CUG::GetRect(kind);
}

// The counterpart of GetRectWithPanel. panelRect refers to the caller's own member, so the new
// value is in place before observers are told and ask for it.
void CUG::SetRectWithPanel(int32_t kind, const WbRect& rect, WbRect& panelRect) {
    if (kind != kViewPanel) {
        CUG::SetRect(kind, rect);
        return;
    }
    if (rect == panelRect)
        return;
    panelRect = rect;
    Notify(kNotifyRectChanged, KindAsData(kind));
}

WbRect CUG2::GetRect(int32_t kind) { return GetRectWithPanel(kind, panelRect_); }

void CUG2::SetRect(int32_t kind, const WbRect& rect) { SetRectWithPanel(kind, rect, panelRect_); }

// The GUI's function table may have empty entries. The module then works with title_ alone.
void CUG::MakeTitleBinding() {
    const GuiBindingOps& ops = GetGuiBindingOps();
    if (ops.makeTitleVariable)
        titleVariable_ = ops.makeTitleVariable(this);
    if (ops.makeTitlePin)
        titlePin_ = ops.makeTitlePin();
}

// title_ must be set before the variable is written: the variable's change notice arrives in
// OnFeatureChanged, which stops when its text equals title_. In the other order that notice would
// look like a user's edit and store the title again.
void CUG::StoreTitle(const CString& text, bool silently) {
    title_ = text;
    const GuiBindingOps& ops = GetGuiBindingOps();
    if (!ops.setTitleText)
        return;
    if (titleVariable_)
        ops.setTitleText(titleVariable_, text, silently);
    if (titlePin_)
        ops.setTitleText(titlePin_, text, silently);
}

void CUG::SetTitle(const CString& title) {
    // The title is feature 0 ("Short Name"); a change tells the module's
    // observers (10) and the parent's (7). The title variable's own change
    // notice then finds the text already taken.
    if (title != title_) {
        StoreTitle(title, false);
        SetDocumentModified();
        Notify(kNotifyTitle, &title_);
        if (parent_)
            parent_->NotifyRegistered(kNotifyPlugsChanged, this);
    }
    SetDocumentModified();
}

// The way back from the GUI: an edit of the title variable becomes the module's title, with the
// same notices that SetTitle sends.
void CUG::OnFeatureChanged(generic_feature* feature) {
    const GuiBindingOps& ops = GetGuiBindingOps();
    CString text;
    // The null test is needed on its own, since a null feature would equal a titleVariable_ that
    // was not made.
    if (!feature || feature != titleVariable_ || !ops.titleText || !ops.titleText(feature, text))
        return;
    if (text == title_)
        return; // SetTitle's own write
    // This also brings the title pin up to date. The variable is written again, and the notice
    // from that ends at the comparison above.
    StoreTitle(text, false);
    SetDocumentModified();
    Notify(kNotifyTitle, &title_);
    if (parent_)
        parent_->NotifyRegistered(kNotifyPlugsChanged, this);
}

bool CUG::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    // Feature 0 is the one feature described here. For another index info stays untouched.
    if (index != 0)
        return false;
    info.name = u"Short Name";
    info.variable = titleVariable_;
    return true;
}

bool CUG::ShowsTitleOnPanel() {
    // Plugin kind 1 shows its title whatever its plugs say. Other modules need a plug of this name
    // whose text is exactly "1"; without that plug the title is not shown.
    if (type_ && type_->GetPluginKind() == 1)
        return true;
    IPlug* plug = FindPlugByName(u"Show Title On Panel");
    return plug && plug->GetValueText() == CString(u"1");
}

// ---- Plugs ------------------------------------------------------------------------

IPlug* CUG::CreatePlug(InterfaceObject* description) {
    // The IO flag is tested first, so a description that carries both flags gives a CPlugIO4
    // without the extra decorator.
    if (description->Flags() & IO_IO_PLUG)
        return new CPlugIO4(this, description);
    auto* plug = new CPlug4(this, description);
    if (description->Flags() & IO_DSP_LISTED_GUI_PIN)
        plug->AddDecorator(new Plug_decorator_sdk2());
    return plug;
}

void CUG::CreatePlugsForType() {
    for (const auto& entry : type_->GuiPins())
        InsertPlugOrdered(CreatePlug(entry.second.get()));
    for (const auto& entry : type_->DspPins())
        InsertPlugOrdered(CreatePlug(entry.second.get()));
}

// Keeps plugs_ sorted by ComparePlugOrder. With plugs ordered 1, 3, 5, a new 4 fails the quick
// test against 5 and is inserted before it. A plug that the comparison does not separate from
// another lands behind it, so equal plugs stay in the order they were added.
void CUG::InsertPlugOrdered(IPlug* plug) {
    plug->SetOwner(this);
    if (plugs_.empty() || ComparePlugOrder(plugs_.back(), plug)) {
        plugs_.push_back(plug);
        return;
    }
    for (auto it = plugs_.begin(); it != plugs_.end(); ++it) {
        if (ComparePlugOrder(plug, *it)) {
            plugs_.insert(it, plug);
            return;
        }
    }
    plugs_.push_back(plug);
}

// Unlike InsertPlugOrdered, which the constructor uses, this also tells the parent that the
// module's plugs changed.
void CUG::AddPlug(IPlug* plug) {
    InsertPlugOrdered(plug);
    if (parent_)
        parent_->Notify(kNotifyPlugsChanged, this);
}

IPlug* CUG::GetPlug(int index) const {
    if (index < 0 || index >= GetPlugCount())
        return nullptr;
    return plugs_[static_cast<size_t>(index)];
}

int CUG::IndexOfPlug(IPlug* plug) const {
    for (size_t i = 0; i < plugs_.size(); ++i) {
        if (plugs_[i] == plug)
            return static_cast<int>(i);
    }
    return -1;
}

// When several plugs share the id, the first in plug order is returned. FindPlugByName does the
// same for names.
IPlug* CUG::FindPlugById(int32_t pinId) const {
    for (IPlug* plug : plugs_) {
        if (plug->GetPinId() == pinId)
            return plug;
    }
    return nullptr;
}

IPlug* CUG::FindPlugByName(const CString& name) const {
    for (IPlug* plug : plugs_) {
        if (plug->GetName() == name)
            return plug;
    }
    return nullptr;
}

IPlug* CUG::FindNthPlug(int32_t direction, int32_t datatype, int n) const {
    for (IPlug* plug : plugs_) {
        // n counts down on matching plugs alone, because && stops before n-- when direction or
        // datatype differs. With n = 1 the first match is passed over and the second is returned.
        if (plug->GetDirection() == direction && plug->GetDataType() == datatype && n-- == 0)
            return plug;
    }
    return nullptr;
}

// Counts the plugs that have a place on the engine's side; spare duplicates and GUI pins that are
// not parameter pins are passed over. For a list of GUI pin, A, spare, B, the result is 0 for A, 1
// for B and -1 for the other two. A plug of another module also gives -1.
int CUG::DspIndexOfPlug(IPlug* plug) const {
    int index = 0;
    for (IPlug* candidate : plugs_) {
        const bool skipped =
            candidate->IsSpareDuplicate() || (candidate->IsGuiPin() && !candidate->IsGuiParameterPin());
        if (candidate == plug)
            return skipped ? -1 : index;
        if (!skipped)
            ++index;
    }
    return -1;
}

UPlug* CUG::GetDspPlug(IPlug* plug) {
    if (!dsp_)
        return nullptr;
    const int index = DspIndexOfPlug(plug);
    // The engine's object may have fewer plugs than the document counts, so the index is checked
    // against it as well.
    if (index < 0 || index >= dsp_->GetPlugCount())
        return nullptr;
    return dsp_->GetPlug(index);
}

CPlugIO4* CUG::FindSpareIOPlug() {
    // Searched from the back, so the last spare plug is found. The search ends there, with null if
    // that plug is not a CPlugIO4.
    for (auto it = plugs_.rbegin(); it != plugs_.rend(); ++it) {
        if ((*it)->IsSpareDuplicate())
            return dynamic_cast<CPlugIO4*>(*it);
    }
    return nullptr;
}

// OnDelete runs while the plug is still listed, and the index is looked up afterwards because
// OnDelete may change the list. The plug leaves plugs_ before it is deleted, so nothing called
// from its destructor finds it there. The automatic enum lists are refreshed last, when the plug
// no longer counts.
void CUG::DeletePlug(IPlug* plug) {
    plug->OnDelete();
    const int index = IndexOfPlug(plug);
    if (index >= 0)
        plugs_.erase(plugs_.begin() + index);
    delete plug;
    RefreshAutoEnumPlugs();
}

void CUG::OnPlugsChanged() {
    if (parent_)
        parent_->Notify(kNotifyPlugsChanged, this);
    RefreshAutoEnumPlugs();
}

void CUG::RefreshAutoEnumPlugs() {
    const GuiBindingOps& ops = GetGuiBindingOps();
    // The notices sent from this loop can reach other code, so it goes by index instead of holding
    // an iterator.
    for (size_t i = 0; i < plugs_.size(); ++i) {
        IPlug* plug = plugs_[i];
        if (!plug->HasAutomaticEnumList())
            continue;
        if (!plug->IsGuiPin())
            plug->NotifyUpstream(plug, kPlugCodeEnumConnected);
        // A listed GUI pin has its list written straight into its variable, where a plug that is
        // not a GUI pin sends a notice up its wires.
        if (plug->IsDspListedGuiPin() && ops.setEnumList) {
            if (generic_feature* variable = plug->GetGuiVariable())
                ops.setEnumList(variable, plug->GetEffectiveEnumList());
        }
    }
}

CString CUG::GetAutoEnumList(IPlug* plug, const CString& text) {
    if (!plug->HasAutomaticEnumList())
        return text;
    CString list;
    for (IPlug* candidate : plugs_) {
        if (!candidate->IsAutoDuplicate() || candidate->GetWireCount() == 0)
            continue;
        if (!list.IsEmpty())
            list += u",";
        list += candidate->GetName();
    }
    return list.IsEmpty() ? CString(u"<none>") : list;
}

void CUG::SendPlugValueToDsp(IPlug* plug) {
    if (!dsp_ || plug->IsGuiPin())
        return;
    // A value set in the document must not overwrite what a working wire delivers or what an
    // output (direction 1) produces. Plugs that keep their value are sent regardless.
    if (!plug->KeepsValue() && (plug->HasEnabledConnection() || plug->GetDirection() == 1))
        return;
    if (UPlug* dspPlug = GetDspPlug(plug))
        dspPlug->SetValueText(plug->GetValueText());
}

void CUG::OnPlugNotify(IPlug* plug, IPlug* other, int32_t code) {
    if (code == kPlugCodeEnumConnected) {
        if (!plug->AutoConfiguresParameter() || !other)
            return;
        // The first plug bound to a parameter receives the other plug's enum list, and the search
        // stops there.
        for (IPlug* candidate : plugs_) {
            if (!candidate->IsParameterBound())
                continue;
            if (PatchManagerLink* manager = GetPatchManager())
                manager->SetParameterEnumList(this, candidate->GetParameterId(), other->GetEffectiveEnumList());
            return;
        }
    } else if (code == kPlugCodeGuiUnplugged) {
        if (plug->IsGuiPin())
            plug->UnbindGuiControl();
    }
}

void CUG::OnWireConnected(CLine2* /*wire*/) {}

void CUG::OnWireDisconnected(IPlug* /*plug*/) {}

void CUG::GetGuiVariable(int32_t /*index*/, Plug_decorator_sdk2* /*decorator*/) {}

// A module is also disabled when a container above it is, since the question goes up through the
// parents.
bool CUG::IsDisabled() {
    if (disabled_)
        return true;
    return parent_ ? parent_->IsDisabled() : false;
}

// ---- DSP side ---------------------------------------------------------------------

CString CUG::GetPlugEnumList(int32_t direction, int n) {
    IPlug* plug = FindNthPlug(direction, DT_ENUM, n);
    return plug ? plug->GetEffectiveEnumList() : CString();
}

// Gives one entry per plug in the order of plugs_, including plugs the engine passes over, so
// positions match. An early continue leaves the remaining fields of that entry at their defaults.
// The GUI and spare tests are those of DspIndexOfPlug, and changing one means changing the other.
std::vector<DocumentPlugFacts> CUG::GetPlugFacts() {
    std::vector<DocumentPlugFacts> facts;
    facts.reserve(plugs_.size());
    for (IPlug* plug : plugs_) {
        // Only what the engine reads of each kind of plug is asked.
        DocumentPlugFacts& f = facts.emplace_back();
        f.guiOnly = plug->IsGuiPin() && !plug->IsGuiParameterPin();
        if (f.guiOnly)
            continue;
        f.generic = plug->HasFlag40() || plug->IsAutoDuplicate();
        f.spareDuplicate = plug->IsSpareDuplicate();
        f.pinId = plug->GetPinId();
        f.direction = plug->GetDirection();
        f.datatype = plug->GetDataType();
        if (f.spareDuplicate)
            continue;
        f.usesStoredValue = plug->UsesStoredValue();
        if (!f.usesStoredValue)
            continue;
        // A plug tied to the host is described by the host connection's name, and its stored text
        // is not read.
        f.hostConnect = plug->IsHostConnect();
        if (f.hostConnect)
            f.hostConnectName = plug->GetHostConnectName();
        else
            f.valueText = plug->GetValueText();
    }
    return facts;
}

void CUG::ConnectHostControl(const CString& name, UPlug* plug) {
    if (PatchManagerLink* manager = GetPatchManager())
        manager->ConnectHostControlPlug(name, plug);
}

ug_base* CUG::CreateDspObject() {
    refreshMark_ = false;
    if (IsDisabled())
        return nullptr;
    dsp_ = type_ ? type_->CreateDspObject() : nullptr;
    if (dsp_) {
        // Without a document the plugs are built with a null audio master.
        CWirebloomDocBase* document = GetDocument();
        CreatePlugsFromDocument(dsp_, this, document ? document->GetAudioMaster() : nullptr);
    }
    return dsp_;
}

// Makes the engine's object, joins it to the container, and then applies what depends on both.
// Nothing more happens when the module is disabled or its type yields no object.
void CUG::BuildDsp(ug_container* container, ug_container* /*scope*/) {
    if (!CreateDspObject())
        return;
    if (container)
        container->AddModule(dsp_);
    const int32_t typeFlags = GetTypeFlags();
    if (typeFlags & 0x4) {
        // The container's IO module: each boundary plug and its partner on the
        // other side know each other's DSP plug.
        for (IPlug* plug : plugs_) {
            auto* io = dynamic_cast<CPlugIO4*>(plug);
            if (io == nullptr || io->IsGuiPin() || io->GetPartner() == nullptr)
                continue;
            UPlug* mine = io->GetDspPlug();
            UPlug* theirs = io->GetPartner()->GetDspPlug();
            // The partner's module may have no DSP object, for example because it is disabled. The
            // pair then stays unlinked. Both directions are set together, so either side can reach
            // the other.
            if (mine && theirs) {
                mine->linkedPlug = theirs;
                theirs->linkedPlug = mine;
            }
        }
    }
    if (typeFlags & 0x20) {
        // A container that is not a voice list gives null here, and the polyphony settings are
        // then left out.
        if (VoiceList* voices = AsVoiceList(container)) {
            if (IPlug* reserve = FindPlugByName(CString(u"Polyphony Reserve")))
                voices->SetPolyphonyReserve(StringToInt(reserve->GetValueText().View()));
            if (IPlug* polyphony = FindPlugByName(CString(u"Polyphony")))
                voices->SetPolyphony(StringToInt(polyphony->GetValueText().View()));
        }
    }
    // The program scope follows from the run-time container the module joined.
    dsp_->ApplyDocumentPlugDefaults();
}

// Builds a caption from the engine's state and sends it as a title notice. Sort order 12, voice 3
// and title "Filter" give "12v3 Filter"; flag 0x4 puts "+" in front, or "*" if 0x4000 is set too.
// A negative sort order shows as "?".
void CUG::UpdateDspStatusText() {
    if (!dsp_)
        return;
    CString text = dsp_->GetSortOrder() >= 0 ? IntToString(dsp_->GetSortOrder()) : CString(u"?");
    if (dsp_->GetVoiceNumber() >= 0) {
        text += u"v";
        text += IntToString(dsp_->GetVoiceNumber());
        text += u" ";
    }
    text += title_;
    if (dsp_->GetFlags() & 0x4) {
        CString marked((dsp_->GetFlags() & 0x4000) ? u"*" : u"+");
        marked += text;
        text = marked;
    }
    // title_ keeps its value. Observers get the address of a local string, which is valid during
    // this call and no longer.
    Notify(kNotifyTitle, &text);
}

void CUG::NotifyDspClones(int32_t code, int32_t value) {
    // The chain starts at dsp_ itself, so the original gets the message along with its clones.
    for (ug_base* clone = dsp_; clone; clone = clone->NextClone())
        clone->PostUiNotify(code, value);
}

// ---- Messages and document services ------------------------------------------------

void CUG::OnDspMsg(int32_t messageId, my_input_stream& stream) {
    if (messageId == FourCharCode("refr")) {
        // Cleared before Refresh, so that a mark set while Refresh runs is not lost.
        refreshMark_ = false;
        Refresh();
    } else if (messageId == FourCharCode("pat2")) {
        int32_t program = 0;
        stream >> program;
        // The GUI side may be there already: a program the host chose is
        // switched on both sides, and the DSP side's report of it follows.
        if (PatchManagerLink* manager = GetPatchManager())
            manager->FollowDspProgram(program);
    } else {
        CDocOb::OnDspMsg(messageId, stream);
    }
}

void CUG2::OnDspMsg(int32_t messageId, my_input_stream& stream) {
    if (messageId != FourCharCode("sdk")) {
        CUG::OnDspMsg(messageId, stream);
        return;
    }
    int32_t tag = 0;
    int32_t size = 0;
    stream >> tag >> size;
    // The size field comes from the sender: a payload it does not match is
    // dropped rather than sized from it.
    if (size < 0 || size > stream.Remaining())
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!bytes.empty())
        stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The payload points into the local buffer, so an observer that needs the bytes later must
    // copy them. With size 0 the data pointer may be null.
    SdkPayload payload{tag, static_cast<int32_t>(bytes.size()), bytes.data()};
    Notify(kNotifySdkPayload, &payload);
}

// Puts container titles in front of one another while climbing. The topmost container, which has
// no parent, is left out: "Osc" inside "Voice" inside "Synth" gives "/Synth/Voice/Osc", and a
// module directly in the top container gives just "/Osc".
CString CUG::GetPath() {
    CString path;
    for (CContainer* container = parent_; container && container->GetParent(); container = container->GetParent()) {
        CString level(u"/");
        level += container->GetTitle();
        level += path;
        path = level;
    }
    path += u"/";
    path += title_;
    return path;
}

void CUG::SetDocumentModified() {
    if (CWirebloomDocBase* doc = GetDocument())
        doc->SetModified(1);
}

void CUG::RequestIdle() {
    if (CWirebloomDocBase* doc = GetDocument())
        doc->AddIdleClient(this);
}

void CUG::CancelIdle() {
    if (CWirebloomDocBase* doc = GetDocument())
        doc->RemoveIdleClient(this);
}

bool CUG::HighlightWiresTo(CUG* module) {
    bool any = false;
    for (IPlug* plug : plugs_) {
        if (plug->GetDirection() != 1)
            continue;
        // Walks a copy of the wire list, so a change to the plug's own list during Highlight
        // cannot upset the loop.
        for (CLine2* wire : WireList(plug->GetWires())) {
            IPlug* to = wire ? wire->GetToPlug() : nullptr;
            if (to && to->GetOwner() == module) {
                wire->Highlight();
                any = true;
            }
        }
    }
    return any;
}
