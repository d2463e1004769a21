/*
 * Keeps a container's GUI-side parameters, filed by owning module, together with the state they
 * share: current program, program names, MIDI channel and voice allocation mode. Field changes
 * arrive in OnParameterFieldChanged and go on to the watchers and then the host. Program, channel
 * and mode changes are stored here and sent to the DSP side as queued messages, except in
 * FollowDspProgram, where the DSP side has switched first. CreateDspPatchManager copies the same
 * state into a new DSP-side manager, so both sides start out equal.
 */
#include "parameters/patch_manager.h"

#include <algorithm>
#include <cstdlib>

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "core/cwirebloomdocbase.h"
#include "core/iplug.h"
#include "engine/dsp_helpers.h"
#include "engine/my_msg_que_stream.h"
#include "parameters/dsp_patch_manager.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/host_control_parameters.h"
#include "parameters/patch_parameter.h"
#include "platform/threads/thread_role.h"

IMPLEMENT_SERIAL(CPatchManager, CObject, 1)
bool IsGuiPersistenceId(int32_t id) { return id == 0 || id == 1 || id == 4 || id == 6 || id == 8 || id == 10; }

CPatchManager::CPatchManager() { BuildControllerNameList(); }

namespace {
// One factory serves all patch managers. Until it is set, ConnectPatchMemoryPlug returns without
// connecting anything.
CPatchManager::BridgeFactory g_bridgeFactory = nullptr;
} // namespace

void CPatchManager::SetBridgeFactory(BridgeFactory factory) { g_bridgeFactory = factory; }

CPatchManager::~CPatchManager() {
    // The manager owns the filed parameters. Each leaves the registry before it is deleted, so
    // that no handle leads to freed memory.
    HandleRegistry& registry = GetHandleRegistry();
    for (auto& [owner, parameter] : parameters_) {
        registry.Unregister(parameter);
        delete parameter;
    }
    // While the registry and the watcher list it leaves are still there.
    bridge_.reset();
}

// The answer changes once the container belongs to a document, so methods ask for the registry
// each time instead of keeping a reference. Parameters that were entered in one registry are not
// moved to another by this; RegisterParameterHandles enters them in the one it is given.
HandleRegistry& CPatchManager::GetHandleRegistry() const {
    if (container_ != nullptr) {
        if (CWirebloomDocBase* document = container_->GetDocument())
            return document->GetHandleRegistry();
    }
    return ownRegistry_;
}

interThreadQue* CPatchManager::GetDspQueue() const { return host_ ? host_->GetDspQueue() : nullptr; }

bool CPatchManager::ContainerIgnoresProgramChange(CUG* module) const {
    return host_ != nullptr && host_->ContainerIgnoresProgramChange(module);
}

void CPatchManager::OpenAssignControllerDialog(PatchParameter_base* parameter) {
    if (host_)
        host_->OpenAssignControllerDialog(this, parameter);
}

void CPatchManager::SendIntToDsp(int32_t messageId, int32_t value) {
    WB_GUI_THREAD();
    interThreadQue* queue = GetDspQueue();
    // With no queue the message is dropped. Nothing is lost, because the program, channel and mode
    // are also kept in fields that CreateDspPatchManager hands to a DSP manager built later.
    if (queue == nullptr)
        return;
    my_msg_que_output_stream s(*queue, container_ ? container_->GetHandle() : -1, messageId);
    s << int32_t{4} << value;
    s.Send();
}

// ---- IGuiHost -----------------------------------------------------------------------

int32_t CPatchManager::AddWatcher(IPluginGui* watcher) {
    // The pointer is not owned, so a watcher must be removed before it dies. One added twice is
    // told twice, and each RemoveWatcher call takes out a single entry.
    watchers_.push_back(watcher);
    return 0;
}

int32_t CPatchManager::RemoveWatcher(IPluginGui* watcher) {
    auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (it != watchers_.end())
        watchers_.erase(it);
    return 0;
}

int32_t CPatchManager::GetParameter(int32_t handle, IGuiHostParameter*& parameter) {
    parameter = GetParameterByHandle(handle);
    return 0;
}

int32_t CPatchManager::CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) {
    // The new iterator stands at the end, so IsDone is true until First is called.
    iterator = new PmParameterIterator(moduleHandle, this);
    return 0;
}

// ---- parameters ---------------------------------------------------------------------

void CPatchManager::AddParameter(PatchParameter_base* parameter) {
    parameter->SetPatchManager(this);
    HandleRegistry& registry = GetHandleRegistry();
    // On a clash the newcomer gets a fresh handle and the object already registered keeps its own.
    if (registry.IsTakenByOther(parameter))
        registry.AssignNewHandle(parameter);
    File(parameter);
}

void CPatchManager::File(PatchParameter_base* parameter) {
    // The map is keyed by module pointer, so its order doesn't follow the order of arrival. The
    // number records that order for InFilingOrder, and because it only counts up here, removed
    // parameters leave gaps but never disturb it.
    parameter->SetFilingNumber(filed_++);
    parameters_.emplace(parameter->GetOwner(), parameter);
}

PatchParameter_base* CPatchManager::FindParameter(CUG* module, int32_t parameterId) const {
    // Refusing negative ids keeps a plug without a parameter id from being matched to a parameter
    // that also holds a negative one.
    if (parameterId < 0)
        return nullptr;
    auto range = parameters_.equal_range(module);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->GetParameterId() == parameterId)
            return it->second;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::GetParameterByHandle(int32_t handle) const {
    // The cast gives null when the handle belongs to an object that is not a parameter.
    return dynamic_cast<PatchParameter_base*>(GetHandleRegistry().Find(handle));
}

PatchParameter_base* CPatchManager::FindParameterByHostConnect(CUG* module, const CString& text) const {
    // Only this module's parameters are searched, unlike FindOrCreateHostControlParameter, which
    // looks through those of every owner.
    auto range = parameters_.equal_range(module);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->GetHostConnect() == text)
            return it->second;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByPlug(IPlug* plug) const {
    for (const auto& [owner, parameter] : parameters_) {
        if (parameter->GetBoundPlug() == plug)
            return parameter;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByRecordId(int32_t recordId, bool inOlderRecords) const {
    for (const auto& [owner, parameter] : parameters_) {
        // The id alone is not enough: the flag must agree too, so a parameter from the other kind
        // of record with the same id is passed over.
        if (parameter->GetRecordId() == recordId && parameter->IsInOlderRecords() == inOlderRecords)
            return parameter;
    }
    return nullptr;
}

// Can be called again for the same module and id. The second call refreshes the polyphony flags
// and the metadata but leaves the handle, controller id, privacy and stored values alone, so a
// controller assigned since then survives. A negative id finds nothing and so makes a new
// parameter each time. An unlisted datatype gives null when there is no parameter yet.
PatchParameter_base* CPatchManager::CreateParameterFromInfo(CUG* module, const ModuleParameterInfo& info) {
    PatchParameter_base* parameter = FindParameter(module, info.id);
    const bool existing = parameter != nullptr;
    if (!existing) {
        switch (info.datatype) {
        case 0: parameter = new PatchParameterEnum(module, info); break;
        case 1: parameter = new PatchParameterText(module, info); break;
        case 4: parameter = new PatchParameterBool(module, info); break;
        case 6: parameter = new PatchParameterFloat(module, info); break;
        case 8: parameter = new PatchParameterInt(module, info); break;
        case 10: parameter = new PatchParameterBlob(module, info); break;
        default: return nullptr;
        }
        parameter->SetPrivate((info.flags & kParamPrivate) != 0);
        parameter->SetOwner(module);
    }
    parameter->SetPolyphonic((info.flags & kParamPolyphonic) != 0);
    parameter->SetPolyphonicGate((info.flags & kParamPolyphonicGate) != 0);
    if (module && module->GetType() && module->GetType()->GetPluginKind() == 1)
        parameter->SetSdk2(true);
    // The same text is an enum list or a file extension depending on the parameter's class; other
    // classes ignore it. An empty text leaves the present setting in place.
    if (!info.metadata.IsEmpty()) {
        if (auto* e = dynamic_cast<PatchParameterEnum*>(parameter))
            e->MetaData().SetEnumList(info.metadata);
        else if (auto* t = dynamic_cast<PatchParameterText*>(parameter))
            t->MetaData().SetFileExtension(info.metadata);
    }
    // The rest is for new parameters only. Repeating it would draw another handle and file the
    // same object twice, and the destructor would then delete it twice.
    if (existing)
        return parameter;
    parameter->SetControllerId(info.automation);
    parameter->SetIgnoreProgramChangeFlag((info.flags & kParamIgnoreProgramChange) != 0);
    // The handle is drawn first, so that the clash check in AddParameter looks at the final one.
    GetHandleRegistry().AssignNewHandle(parameter);
    AddParameter(parameter);
    parameter->AllocateProgramStorage(true);
    return parameter;
}

void CPatchManager::CreateParameter(CUG* module, const ModuleParameterInfo* info) {
    if (info)
        CreateParameterFromInfo(module, *info);
}

// Each entry gives a pin number, the field it carries and the pin's datatype. An enum plug on the
// value field gets pin 0 with the value and pin 1 with the enum list, which travels as text
// (datatype 1); on another field it gets pin 0 alone. A datatype without a case, such as 10, gives
// an empty plan.
std::vector<PatchMemoryPin> PatchMemoryPinPlan(int32_t plugDatatype, int32_t mainField) {
    std::vector<PatchMemoryPin> plan;
    switch (plugDatatype) {
    case 0:
        plan.push_back({0, mainField, 0});
        if (mainField == kFieldValue)
            plan.push_back({1, kFieldEnumList, 1});
        break;
    case 1:
        plan.push_back({0, mainField, 1});
        if (mainField == kFieldValue)
            plan.push_back({1, kFieldFileExtension, 1});
        break;
    case 4: plan.push_back({0, mainField, 4}); break;
    case 6:
        plan.push_back({0, kFieldValue, 6});
        // The maximum comes before the minimum: pin 1 is the upper limit and pin 2 the lower.
        if (mainField == kFieldValue) {
            plan.push_back({1, kFieldRangeMaximum, 6});
            plan.push_back({2, kFieldRangeMinimum, 6});
        }
        break;
    case 8: plan.push_back({0, mainField, 8}); break;
    default: break;
    }
    return plan;
}

void CPatchManager::ConnectPatchMemoryPlug(IPlug* plug) {
    if (plug == nullptr)
        return;
    // The parameter must exist before its plug is connected; otherwise the call does nothing. The
    // bridge is made when the first plug needs it and is then shared by later ones, and a factory
    // that returns null leaves the plug unconnected.
    PatchParameter_base* parameter = FindParameter(plug->GetOwner(), plug->GetParameterId());
    if (parameter == nullptr || g_bridgeFactory == nullptr)
        return;
    if (bridge_ == nullptr)
        bridge_ = g_bridgeFactory(this);
    if (bridge_)
        bridge_->ConnectPlug(plug, parameter->GetHandle());
}

void CPatchManager::CreateHostControlParameter(const CString& name, int32_t create) {
    FindOrCreateHostControlParameter(name, create != 0);
}

void CPatchManager::ConnectHostControlPlug(const CString& name, UPlug* plug) {
    if (PatchParameter_base* parameter = FindOrCreateHostControlParameter(name, true))
        parameter->AddConnection(plug);
}

PatchParameter_base* CPatchManager::FindOrCreateHostControlParameter(const CString& text, bool create) {
    // All owners are searched, so plugs in different modules that ask for the same text share one
    // parameter.
    for (const auto& [owner, parameter] : parameters_) {
        if (parameter->GetHostConnect() == text)
            return parameter;
    }
    if (!create)
        return nullptr;
    const int32_t code = HostControlFromName(text);
    PatchParameter_base* parameter = CreateHostControlParameterOfCode(code);
    if (parameter == nullptr)
        return nullptr;
    // The owner must be set before AddParameter, since it becomes the map key. It is the container
    // and not the module that asked, so removing that module leaves the parameter in place for
    // others.
    parameter->SetOwner(container_);
    parameter->SetHostConnect(text);
    parameter->SetPersistent(false);
    parameter->SetPrivate(true);
    GetHandleRegistry().AssignNewHandle(parameter);
    AddParameter(parameter);
    return parameter;
}

void CPatchManager::SetParameterEnumList(CUG* module, int32_t parameterId, const CString& list) {
    PatchParameter_base* parameter = FindParameter(module, parameterId);
    if (parameter == nullptr)
        return;
    // The size is in bytes, two for each UTF-16 unit: a list of 5 units is passed as 10.
    parameter->SetField(kFieldEnumList, list.GetString(), list.GetLength() * 2, 0, -1);
    // The value is reported as well because the same number may now stand for another entry of the
    // list.
    parameter->NotifyFieldChanged(kFieldValue, 0);
}

void CPatchManager::DeleteParameter(ParameterMap::iterator it) {
    // The pointer is taken out first because erase invalidates the iterator. The object is deleted
    // last, when neither the map nor the registry refers to it.
    PatchParameter_base* parameter = it->second;
    parameters_.erase(it);
    GetHandleRegistry().Unregister(parameter);
    delete parameter;
}

void CPatchManager::RemoveModuleParameters(CUG* module, int32_t parameterId) {
    auto range = parameters_.equal_range(module);
    for (auto it = range.first; it != range.second;) {
        // The next position is fetched before the deletion, which invalidates only the iterator it
        // is given. An id of -1 removes all of the module's parameters.
        auto next = std::next(it);
        if (parameterId == -1 || it->second->GetParameterId() == parameterId)
            DeleteParameter(it);
        it = next;
    }
}

void CPatchManager::MoveModuleParameters(CUG* oldOwner, CUG* newOwner) {
    // The pointers are collected first because erasing by key drops the entries but not the
    // objects. They go back with emplace instead of File, so they keep their filing numbers and
    // with them their place in the host's list.
    std::vector<PatchParameter_base*> moved;
    auto range = parameters_.equal_range(oldOwner);
    for (auto it = range.first; it != range.second; ++it)
        moved.push_back(it->second);
    parameters_.erase(oldOwner);
    for (PatchParameter_base* p : moved) {
        p->SetOwner(newOwner);
        parameters_.emplace(newOwner, p);
    }
}

std::vector<PatchParameter_base*> CPatchManager::InFilingOrder() const {
    std::vector<PatchParameter_base*> filed;
    filed.reserve(parameters_.size());
    for (const auto& [owner, parameter] : parameters_)
        filed.push_back(parameter);
    // File gives each parameter its own number, so there are no ties and the result is the same
    // for each call.
    std::sort(filed.begin(), filed.end(), [](const PatchParameter_base* a, const PatchParameter_base* b) {
        return a->GetFilingNumber() < b->GetFilingNumber();
    });
    return filed;
}

void CPatchManager::RegisterParameterHandles(HandleRegistry& registry) {
    // Of two parameters that hold one handle, the first keeps it and the
    // second draws a fresh one.
    for (PatchParameter_base* parameter : InFilingOrder())
        registry.Register(parameter);
}

void CPatchManager::ListParameterLinks(std::vector<std::pair<CUG*, IPlug*>>& links) const {
    for (const auto& [owner, parameter] : parameters_)
        links.emplace_back(parameter->GetOwner(), parameter->GetBoundPlug());
}

void CPatchManager::ClearParameterConnections() {
    for (const auto& [owner, parameter] : parameters_)
        parameter->ClearConnections();
}

void CPatchManager::ResizeProgramStores() {
    for (const auto& [owner, parameter] : parameters_)
        parameter->ResizeProgramStores();
}

// ---- programs -----------------------------------------------------------------------

void CPatchManager::SetProgram(int32_t program) {
    WB_GUI_THREAD();
    // The message is queued before the GUI side switches, so anything the parameters queue during
    // the switch comes after it. Choosing the current program again is not skipped: it sends the
    // message and refreshes everything once more.
    SendIntToDsp(FourCharCode("setp"), program);
    SwitchGuiSide(program, false);
}

void CPatchManager::FollowDspProgram(int32_t program) {
    WB_GUI_THREAD();
    // Nothing happens if the GUI side is already there. With a host, a program that it no longer
    // regards as its latest is ignored too, so a late report can't undo a newer choice.
    if (program == currentProgram_ || (host_ != nullptr && !host_->IsLatestHostProgram(program)))
        return;
    // No "setp": the DSP side switched at its own place in the blocks. Sent
    // now, it would arrive at whatever point of a later block the queue is
    // read, and could switch the DSP side back from a program it has gone on
    // to since.
    SwitchGuiSide(program, true);
}

void CPatchManager::SwitchGuiSide(int32_t program, bool followingDsp) {
    // Stored before anyone is told, because handlers called below read it back through
    // GetCurrentProgram and GetProgramName(-1).
    currentProgram_ = program;
    if (container_)
        container_->Notify(kNotifyContents, nullptr);
    for (const auto& [owner, parameter] : parameters_)
        parameter->OnProgramChange(program);
    if (host_) {
        if (followingDsp)
            host_->FollowPluginProgram(program);
        else
            host_->SetPluginProgram(program);
        host_->UpdateHostDisplay();
    }
}

int32_t CPatchManager::GetProgramCount() const {
    const int32_t count = host_ ? host_->GetPluginProgramCount() : kPatchProgramCount;
    // Keeps the count within the stored programs and never below one: a host that reports 0 gives
    // 1, and one that reports 500 gives kPatchProgramCount.
    return std::clamp(count, 1, kPatchProgramCount);
}

void CPatchManager::CopyProgram(int32_t first, int32_t last) {
    WB_GUI_THREAD();
    // Only parameter values are copied; the target programs keep their names.
    for (const auto& [owner, parameter] : parameters_)
        parameter->CopyValueToPrograms(currentProgram_, first, last);
}

CString CPatchManager::GetProgramName(int32_t program) const {
    if (program == -1)
        program = currentProgram_;
    auto it = programNames_.find(program);
    if (it != programNames_.end())
        return it->second;
    // Default names are made on demand and not stored. Program 4 gives "Patch   5", with the
    // number padded to three places.
    CString name;
    name.Format(u"Patch %3d", program + 1);
    return name;
}

void CPatchManager::SetProgramName(const CString& name, int32_t program) {
    WB_GUI_THREAD();
    if (program == -1)
        program = currentProgram_;
    auto it = programNames_.find(program);
    // An unchanged name stops here, so a watcher that writes back the name it was just told
    // doesn't start another round of notices.
    if (it != programNames_.end() && it->second == name)
        return;
    programNames_[program] = name;
    // Passing false means that a rename reports to these parameters if some plug has asked for
    // them, but never creates them. The list holds all names and is always reported; the single
    // name only when the current program was renamed.
    if (PatchParameter_base* list = FindOrCreateHostControlParameter(CString(u"ProgramNamesList"), false))
        list->NotifyFieldChanged(kFieldValue, 0);
    if (program == currentProgram_) {
        if (PatchParameter_base* current = FindOrCreateHostControlParameter(CString(u"ProgramName"), false))
            current->NotifyFieldChanged(kFieldValue, 0);
        if (host_)
            host_->UpdateHostDisplay();
    }
}

void CPatchManager::SetMidiChannel(int32_t channel) {
    WB_GUI_THREAD();
    // The stored copy answers GetMidiChannel and seeds a later DSP manager, while the message
    // updates the one that is running.
    midiChannel_ = channel;
    SendIntToDsp(FourCharCode("setc"), channel);
}

void CPatchManager::SetVoiceAllocationMode(int32_t mode) {
    WB_GUI_THREAD();
    voiceAllocationMode_ = mode;
    SendIntToDsp(FourCharCode("mono"), mode);
}

void CPatchManager::RunPatchCommand(int32_t command) {
    if (host_)
        host_->RunProgramMenuCommand(command);
}

void CPatchManager::OnParameterFieldChanged(PatchParameter_base* parameter, int32_t field, int32_t voice,
                                            const void* data, int32_t size) {
    WB_GUI_THREAD();
    const int32_t handle = parameter->GetHandle();
    // The loop uses an index and reads the size again each time, because a watcher may add another
    // during its call, which could invalidate iterators. The newcomer is then told in the same
    // round.
    for (size_t i = 0; i < watchers_.size(); ++i)
        watchers_[i]->OnParameterFieldChanged(handle, field, voice, data, size);
    if (host_)
        host_->AutomateParameter(parameter, parameter->GetHostIndex(), parameter->GetNormalised());
}

std::vector<PatchParameter_base*> CPatchManager::BuildVstParameterList() const {
    // The shell keeps this order among parameters of one name, so the host
    // finds each at the same index in every instance.
    std::vector<PatchParameter_base*> list;
    for (PatchParameter_base* parameter : InFilingOrder()) {
        // Host-control parameters are made private when created, so they never take an index in
        // the host's list.
        if (!parameter->IsPrivate())
            list.push_back(parameter);
    }
    return list;
}

std::unique_ptr<dsp_patch_manager> CPatchManager::CreateDspPatchManager(ug_container* container,
                                                                        DspPatchContainerLink* link) {
    auto manager = std::make_unique<dsp_patch_manager>(container, link);
    // Starting from the GUI side's values means the new manager needs no messages to catch up. A
    // parameter for which CreateMirror returns null is left without a twin, and the caller owns
    // the result.
    manager->SetCurrentProgram(currentProgram_);
    manager->SetMidiChannel(midiChannel_);
    manager->SetVoiceAllocationMode(voiceAllocationMode_);
    for (const auto& [owner, parameter] : parameters_) {
        if (!parameter->HasDspMirror())
            continue;
        if (dsp_patch_parameter_base* twin = manager->CreateMirror(parameter->DspPersistenceId()))
            parameter->FillDspMirror(twin);
    }
    return manager;
}
// ---- iterator -----------------------------------------------------------------------

PmParameterIterator::PmParameterIterator(int32_t moduleHandle, const CPatchManager* manager)
    : moduleHandle_(moduleHandle), manager_(manager), position_(manager->Parameters().end()) {}

void PmParameterIterator::SkipToMatch() {
    const auto end = manager_->Parameters().end();
    for (; position_ != end; ++position_) {
        // Climbing the parent chain is what finds nested parameters: for a module with handle 12
        // inside a container with handle 5, both 12 and 5 match. The position doesn't move if it
        // already matches, so Next must step forward before calling this.
        for (CUG* owner = position_->second->GetOwner(); owner != nullptr; owner = owner->GetParent()) {
            if (owner->GetHandle() == moduleHandle_)
                return;
        }
    }
}

int32_t PmParameterIterator::First() {
    // The position is an iterator into the manager's map, so the parameter it stands on must not
    // be deleted during a walk.
    position_ = manager_->Parameters().begin();
    SkipToMatch();
    return 0;
}

int32_t PmParameterIterator::Next() {
    // At the end the call changes nothing, so an extra Next does no harm.
    if (position_ != manager_->Parameters().end()) {
        ++position_;
        SkipToMatch();
    }
    return 0;
}

int32_t PmParameterIterator::IsDone(bool& done) {
    done = position_ == manager_->Parameters().end();
    return 0;
}

int32_t PmParameterIterator::CurrentItem(IGuiHostParameter*& parameter) {
    parameter = position_ == manager_->Parameters().end() ? nullptr : position_->second;
    return 0;
}

int32_t PmParameterIterator::Release() {
    delete this;
    return 0;
}
