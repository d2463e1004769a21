#include "parameters/patch_manager.h"

#include <algorithm>
#include <cstdlib>

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "core/conversions.h"
#include "core/cug.h"
#include "core/cwirebloomdocbase.h"
#include "core/enum_list.h"
#include "core/iplug.h"
#include "engine/dsp_helpers.h"
#include "engine/my_msg_que_stream.h"
#include "parameters/dsp_patch_manager.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/host_control_parameters.h"
#include "parameters/patch_parameter.h"
#include "platform/classlib/carchive.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(CPatchManager, CObject, 1)

namespace {

constexpr int32_t kVersionHandles = 852173;
constexpr int32_t kVersionNames = 852218;
constexpr int32_t kVersionUnchecked = 852154;

bool IsHandleMatchedVersion(int32_t v) { return v == kVersionHandles || v == kProgramRecordVersion; }

bool IsReadableVersion(int32_t v)
{
    return (v >= 852170 && v <= kProgramRecordVersion) || v == kVersionNames || v == kVersionUnchecked;
}

} // namespace

bool IsGuiPersistenceId(int32_t id) { return id == 0 || id == 1 || id == 4 || id == 6 || id == 8 || id == 10; }

CPatchManager::CPatchManager() { BuildControllerNameList(); }

CPatchManager::~CPatchManager()
{
    HandleRegistry& registry = GetHandleRegistry();
    for (auto& [owner, parameter] : parameters_) {
        registry.Unregister(parameter);
        delete parameter;
    }
}

HandleRegistry& CPatchManager::GetHandleRegistry() const
{
    if (container_ != nullptr) {
        if (CWirebloomDocBase* document = container_->GetDocument())
            return document->GetHandleRegistry();
    }
    return ownRegistry_;
}

interThreadQue* CPatchManager::GetDspQueue() const { return host_ ? host_->GetDspQueue() : nullptr; }

bool CPatchManager::ContainerIgnoresProgramChange(CUG* module) const
{
    return host_ != nullptr && host_->ContainerIgnoresProgramChange(module);
}

void CPatchManager::OpenAssignControllerDialog(PatchParameter_base* parameter)
{
    if (host_)
        host_->OpenAssignControllerDialog(this, parameter);
}

void CPatchManager::SendIntToDsp(int32_t messageId, int32_t value)
{
    interThreadQue* queue = GetDspQueue();
    if (queue == nullptr)
        return;
    my_msg_que_output_stream s(*queue, container_ ? container_->GetHandle() : -1, messageId);
    s << int32_t{4} << value;
    s.Send();
}

// ---- IGuiHost -----------------------------------------------------------------------

int32_t CPatchManager::AddWatcher(IPluginGui* watcher)
{
    watchers_.push_back(watcher);
    return 0;
}

int32_t CPatchManager::RemoveWatcher(IPluginGui* watcher)
{
    auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (it != watchers_.end())
        watchers_.erase(it);
    return 0;
}

int32_t CPatchManager::GetParameter(int32_t handle, IGuiHostParameter*& parameter)
{
    parameter = GetParameterByHandle(handle);
    return 0;
}

int32_t CPatchManager::CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator)
{
    iterator = new PmParameterIterator(moduleHandle, this);
    return 0;
}

// ---- parameters ---------------------------------------------------------------------

void CPatchManager::AddParameter(PatchParameter_base* parameter)
{
    parameter->SetPatchManager(this);
    HandleRegistry& registry = GetHandleRegistry();
    if (registry.IsTakenByOther(parameter))
        registry.AssignNewHandle(parameter);
    parameters_.emplace(parameter->GetOwner(), parameter);
}

PatchParameter_base* CPatchManager::FindParameter(CUG* module, int32_t parameterId) const
{
    if (parameterId < 0)
        return nullptr;
    auto range = parameters_.equal_range(module);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->GetParameterId() == parameterId)
            return it->second;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::GetParameterByHandle(int32_t handle) const
{
    return dynamic_cast<PatchParameter_base*>(GetHandleRegistry().Find(handle));
}

PatchParameter_base* CPatchManager::FindParameterByHostConnect(CUG* module, const CString& text) const
{
    auto range = parameters_.equal_range(module);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->GetHostConnect() == text)
            return it->second;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByPlug(IPlug* plug) const
{
    for (const auto& [owner, parameter] : parameters_) {
        if (parameter->GetBoundPlug() == plug)
            return parameter;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByRecordId(int32_t recordId, bool inOlderRecords) const
{
    for (const auto& [owner, parameter] : parameters_) {
        if (parameter->GetRecordId() == recordId && parameter->IsInOlderRecords() == inOlderRecords)
            return parameter;
    }
    return nullptr;
}

PatchParameter_base* CPatchManager::CreateParameterFromInfo(CUG* module, const ModuleParameterInfo& info)
{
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
    if (!info.metadata.IsEmpty()) {
        if (auto* e = dynamic_cast<PatchParameterEnum*>(parameter))
            e->MetaData().SetEnumList(info.metadata);
        else if (auto* t = dynamic_cast<PatchParameterText*>(parameter))
            t->MetaData().SetFileExtension(info.metadata);
    }
    if (existing)
        return parameter;
    parameter->SetControllerId(info.automation);
    parameter->SetIgnoreProgramChangeFlag((info.flags & kParamIgnoreProgramChange) != 0);
    GetHandleRegistry().AssignNewHandle(parameter);
    AddParameter(parameter);
    parameter->AllocateProgramStorage(true);
    return parameter;
}

void CPatchManager::CreateParameter(CUG* module, const ModuleParameterInfo* info)
{
    if (info)
        CreateParameterFromInfo(module, *info);
}

std::vector<PatchMemoryPin> PatchMemoryPinPlan(int32_t plugDatatype, int32_t mainField)
{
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
    case 4:
        plan.push_back({0, mainField, 4});
        break;
    case 6:
        plan.push_back({0, kFieldValue, 6});
        if (mainField == kFieldValue) {
            plan.push_back({1, kFieldRangeMaximum, 6});
            plan.push_back({2, kFieldRangeMinimum, 6});
        }
        break;
    case 8:
        plan.push_back({0, mainField, 8});
        break;
    default:
        break;
    }
    return plan;
}

void CPatchManager::ConnectPatchMemoryPlug(IPlug* plug)
{
    // The adapter and the GUI-pin bridge that carry these connections belong
    // to the panel layer; until it exists a plug is only matched to its
    // parameter and its connection plan.
    if (plug == nullptr || FindParameter(plug->GetOwner(), plug->GetParameterId()) == nullptr)
        return;
    (void)PatchMemoryPinPlan(plug->GetDataType(), plug->GetParameterField());
}

void CPatchManager::CreateHostControlParameter(const CString& name, int32_t create)
{
    FindOrCreateHostControlParameter(name, create != 0);
}

PatchParameter_base* CPatchManager::FindOrCreateHostControlParameter(const CString& text, bool create)
{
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
    parameter->SetOwner(container_);
    parameter->SetHostConnect(text);
    parameter->SetPersistent(false);
    parameter->SetPrivate(true);
    GetHandleRegistry().AssignNewHandle(parameter);
    AddParameter(parameter);
    return parameter;
}

void CPatchManager::SetParameterEnumList(CUG* module, int32_t parameterId, const CString& list)
{
    PatchParameter_base* parameter = FindParameter(module, parameterId);
    if (parameter == nullptr)
        return;
    parameter->SetField(kFieldEnumList, list.GetString(), list.GetLength() * 2, 0, -1);
    parameter->NotifyFieldChanged(kFieldValue, 0);
}

void CPatchManager::DeleteParameter(ParameterMap::iterator it)
{
    PatchParameter_base* parameter = it->second;
    parameters_.erase(it);
    GetHandleRegistry().Unregister(parameter);
    delete parameter;
}

void CPatchManager::RemoveModuleParameters(CUG* module, int32_t parameterId)
{
    auto range = parameters_.equal_range(module);
    for (auto it = range.first; it != range.second;) {
        auto next = std::next(it);
        if (parameterId == -1 || it->second->GetParameterId() == parameterId)
            DeleteParameter(it);
        it = next;
    }
}

void CPatchManager::MoveModuleParameters(CUG* oldOwner, CUG* newOwner)
{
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

void CPatchManager::RegisterParameterHandles(HandleRegistry& registry)
{
    for (const auto& [owner, parameter] : parameters_)
        registry.Register(parameter);
}

void CPatchManager::ClearParameterConnections()
{
    for (const auto& [owner, parameter] : parameters_)
        parameter->ClearConnections();
}

void CPatchManager::ResizeProgramStores()
{
    for (const auto& [owner, parameter] : parameters_)
        parameter->ResizeProgramStores();
}

// ---- programs -----------------------------------------------------------------------

void CPatchManager::SetProgram(int32_t program)
{
    currentProgram_ = program;
    SendIntToDsp(FourCharCode("setp"), program);
    if (container_)
        container_->Notify(kNotifyContents, nullptr);
    for (const auto& [owner, parameter] : parameters_)
        parameter->OnProgramChange(program);
    if (host_) {
        host_->SetPluginProgram(program);
        host_->UpdateHostDisplay();
    }
}

void CPatchManager::CopyProgram(int32_t first, int32_t last)
{
    for (const auto& [owner, parameter] : parameters_)
        parameter->CopyValueToPrograms(currentProgram_, first, last);
}

CString CPatchManager::GetProgramName(int32_t program) const
{
    if (program == -1)
        program = currentProgram_;
    auto it = programNames_.find(program);
    if (it != programNames_.end())
        return it->second;
    CString name;
    name.Format(u"Patch %3d", program + 1);
    return name;
}

void CPatchManager::SetProgramName(const CString& name, int32_t program)
{
    if (program == -1)
        program = currentProgram_;
    auto it = programNames_.find(program);
    if (it != programNames_.end() && it->second == name)
        return;
    programNames_[program] = name;
    if (PatchParameter_base* list = FindOrCreateHostControlParameter(CString(u"ProgramNamesList"), false))
        list->NotifyFieldChanged(kFieldValue, 0);
    if (program == currentProgram_) {
        if (PatchParameter_base* current = FindOrCreateHostControlParameter(CString(u"ProgramName"), false))
            current->NotifyFieldChanged(kFieldValue, 0);
        if (host_)
            host_->UpdateHostDisplay();
    }
}

void CPatchManager::SetMidiChannel(int32_t channel)
{
    midiChannel_ = channel;
    SendIntToDsp(FourCharCode("setc"), channel);
}

void CPatchManager::SetVoiceAllocationMode(int32_t mode)
{
    voiceAllocationMode_ = mode;
    SendIntToDsp(FourCharCode("mono"), mode);
}

void CPatchManager::RunPatchCommand(int32_t command)
{
    if (host_)
        host_->RunProgramMenuCommand(command);
}

void CPatchManager::OnParameterFieldChanged(PatchParameter_base* parameter, int32_t field, int32_t voice,
                                            const void* data, int32_t size)
{
    const int32_t handle = parameter->GetHandle();
    for (size_t i = 0; i < watchers_.size(); ++i)
        watchers_[i]->OnParameterFieldChanged(handle, field, voice, data, size);
    if (host_)
        host_->AutomateParameter(parameter, parameter->GetHostIndex(), parameter->GetNormalised());
}

std::vector<PatchParameter_base*> CPatchManager::BuildVstParameterList() const
{
    std::vector<PatchParameter_base*> list;
    for (const auto& [owner, parameter] : parameters_) {
        if (!parameter->IsPrivate())
            list.push_back(parameter);
    }
    return list;
}

std::unique_ptr<dsp_patch_manager> CPatchManager::CreateDspPatchManager(ug_container* container,
                                                                        DspPatchContainerLink* link)
{
    auto manager = std::make_unique<dsp_patch_manager>(container, link);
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

// ---- project archive ----------------------------------------------------------------

void CPatchManager::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        return; // the editor writes the project; the run-time only reads it
    const int32_t v = GetDocumentVersion();
    ar >> currentProgram_;
    if (v >= 111000) {
        ar >> midiChannel_;
        if (v >= 111001) {
            ar >> voiceAllocationMode_;
        } else {
            BYTE dropped = 0;
            ar >> dropped;
        }
    }
    int32_t count = 0;
    ar >> count;
    for (int32_t i = 0; i < count; ++i) {
        int32_t program = 0;
        CString name;
        ar >> program >> name;
        programNames_.emplace(program, name);
    }
    if (v <= 95310)
        return;
    int32_t parameterCount = -1;
    if (v < 95321)
        ar >> parameterCount;
    for (int32_t i = 0; parameterCount < 0 || i < parameterCount; ++i) {
        int32_t id = 0;
        ar >> id;
        if (id < 0)
            break;
        std::unique_ptr<PatchParameter_base> parameter = GetPersistanceRegistry().Create<PatchParameter_base>(id);
        // The values that follow an unknown class cannot be interpreted.
        if (!parameter)
            throw CArchiveException(CArchiveException::badClass);
        parameter->Serialize(ar);
        parameter->SetPatchManager(this);
        PatchParameter_base* p = parameter.release();
        parameters_.emplace(p->GetOwner(), p);
    }
}

// ---- program and bank records -------------------------------------------------------

void CPatchManager::WritePrograms(CArchive& ar, bool singleProgram)
{
    std::vector<PatchParameter_base*> stored;
    for (const auto& [owner, parameter] : parameters_) {
        if (parameter->IsSavedInPrograms())
            stored.push_back(parameter);
    }
    ar << kProgramRecordVersion;
    ar << static_cast<int32_t>(stored.size());
    for (PatchParameter_base* p : stored)
        ar << p->GetHandle();
    const int32_t first = singleProgram ? currentProgram_ : 0;
    const int32_t last = singleProgram ? currentProgram_ : kPatchProgramCount - 1;
    ar << (last - first + 1);
    for (int32_t p = first; p <= last; ++p)
        ar << GetProgramName(p);
    for (PatchParameter_base* p : stored) {
        ar << p->PersistenceId();
        p->SerializeProgramValues(ar, singleProgram ? first : -1, kProgramRecordVersion, false);
    }
}

void CPatchManager::ReadPrograms(CArchive& ar, bool singleProgram)
{
    int32_t version = 0;
    ar >> version;
    if (!IsReadableVersion(version))
        return;
    int32_t a = 0;
    int32_t b = 0;
    if (!IsHandleMatchedVersion(version))
        ar >> a;
    if (version >= 852171 && version <= kProgramRecordVersion)
        ar >> b;
    if (a < 0 || b < 0)
        return;

    std::vector<int32_t> keys;
    std::vector<CString> names;
    if (version == kVersionNames) {
        for (int32_t i = 0; i < a; ++i) {
            CString name;
            ar >> name;
            names.push_back(name);
        }
    }
    const int64_t keyCount = version == kVersionNames ? b : static_cast<int64_t>(a) + b;
    for (int64_t i = 0; i < keyCount; ++i) {
        int32_t key = 0;
        ar >> key;
        keys.push_back(key);
    }

    int32_t programCount = 0;
    ar >> programCount;
    // The count must fit the form: one program for the current program alone,
    // 1 to 128 for a bank. Anything else would be read out of step.
    if (singleProgram ? programCount != 1 : (programCount < 1 || programCount > kPatchProgramCount))
        return;
    const int32_t first = singleProgram ? currentProgram_ : 0;
    const int32_t last = singleProgram ? currentProgram_ : programCount - 1;
    for (int32_t p = first; p <= last; ++p) {
        CString name;
        ar >> name;
        if (p < kPatchProgramCount)
            SetProgramName(name, p);
    }

    int32_t missing = 0;
    if (!IsHandleMatchedVersion(version))
        ReadPositionMatched(ar, version, first, last, keys, names, a, missing);
    const size_t handleStart = version == kVersionNames ? 0 : static_cast<size_t>(a);
    for (int32_t k = 0; k < b; ++k) {
        if (!ReadHandleMatched(ar, version, first, last, keys[handleStart + static_cast<size_t>(k)], missing))
            return;
    }
    if (missing >= 1) {
        CString message;
        message.Format(u"Some parameters could not be loaded. (%d of %d)", missing, a + b);
        ShowMessageBox(message.View());
    }
    if (host_)
        host_->UpdateHostDisplay();
}

void CPatchManager::ReadPositionMatched(CArchive& ar, int32_t version, int32_t first, int32_t last,
                                        const std::vector<int32_t>& keys, const std::vector<CString>& names,
                                        int32_t entries, int32_t& missing)
{
    // The parameters older records hold, by "always reports" (false first)
    // and name; a new one goes before the first equal or greater.
    std::vector<PatchParameter_base*> collection;
    for (const auto& entry : parameters_) {
        PatchParameter_base* parameter = entry.second;
        if (!parameter->IsInOlderRecords())
            continue;
        auto before = [parameter](PatchParameter_base* other) {
            const bool a = parameter->AlwaysReportsToHost();
            const bool b = other->AlwaysReportsToHost();
            if (a != b)
                return !a;
            return parameter->GetName().Compare(other->GetName().View()) <= 0;
        };
        collection.insert(std::find_if(collection.begin(), collection.end(), before), parameter);
    }
    size_t cursor = 0;
    const int32_t positionEntries = version == kVersionNames ? static_cast<int32_t>(names.size()) : entries;
    for (int32_t i = 0; i < positionEntries; ++i) {
        auto matches = [&](PatchParameter_base* p) {
            if (version == kVersionUnchecked)
                return true;
            if (version == kVersionNames)
                return p->GetName() == names[static_cast<size_t>(i)];
            return p->GetRecordId() == keys[static_cast<size_t>(i)];
        };
        PatchParameter_base* match = nullptr;
        if (!collection.empty()) {
            if (matches(collection[cursor])) {
                match = collection[cursor];
            } else {
                auto it = std::find_if(collection.begin(), collection.end(), matches);
                if (it != collection.end())
                    match = *it;
            }
            if (match)
                ++cursor;
            if (cursor >= collection.size())
                cursor = 0;
        }
        if (match == nullptr)
            ++missing;
        for (int32_t p = first; p <= last; ++p) {
            CString text;
            ar >> text;
            if (match == nullptr || p >= kPatchProgramCount || p >= match->ProgramCount())
                continue;
            switch (match->ClassDatatype()) {
            case 0:
            case 8: {
                const int32_t value = StringToInt(text.View(), 10);
                match->SetField(kFieldValue, &value, 4, 0, p);
                break;
            }
            case 6: {
                const float value = static_cast<float>(StringToDouble(text.View()));
                match->SetField(kFieldValue, &value, 4, 0, p);
                break;
            }
            case 1:
                match->SetField(kFieldValue, text.GetString(), text.GetLength() * 2, 0, p);
                break;
            default:
                match->SetField(kFieldValue, nullptr, 0, 0, p);
                break;
            }
        }
    }
}

bool CPatchManager::ReadHandleMatched(CArchive& ar, int32_t version, int32_t first, int32_t last, int32_t key,
                                      int32_t& missing)
{
    PatchParameter_base* parameter =
        IsHandleMatchedVersion(version) ? GetParameterByHandle(key) : FindParameterByRecordId(key, false);
    int32_t storedId = -1;
    const bool idStored = version >= 852172 && version <= kProgramRecordVersion;
    if (idStored)
        ar >> storedId;
    // Only the GUI-side classes have values in a program record: any other
    // stored id (or a parameter of another kind) cannot be read in step.
    if (idStored && !IsGuiPersistenceId(storedId)) {
        ShowMessageBox(u"Parameters could not be loaded (old file version)");
        return false;
    }
    if (parameter && !IsGuiPersistenceId(parameter->PersistenceId()))
        parameter = nullptr;
    const bool isMissing = parameter == nullptr || (storedId != -1 && storedId != parameter->PersistenceId());
    if (isMissing) {
        ++missing;
        if (storedId == -1) {
            ShowMessageBox(u"Parameters could not be loaded (old file version)");
            return false;
        }
        if (IsHandleMatchedVersion(version) || storedId != 0) {
            SkipProgramValues(ar, storedId, version);
        } else {
            int32_t n = 0;
            ar >> n;
            if (n < 0)
                throw CArchiveException(CArchiveException::genericException);
            for (int32_t i = 0; i < n; ++i) {
                SHORT value = 0;
                ar >> value;
            }
        }
        return true;
    }
    if (IsHandleMatchedVersion(version) || parameter->PersistenceId() != 0) {
        parameter->SerializeProgramValues(ar, first == last ? first : -1, version, true);
        return true;
    }
    // An enum parameter of an older record: 16-bit values.
    auto* enumParameter = dynamic_cast<PatchParameterEnum*>(parameter);
    int32_t n = 0;
    ar >> n;
    if (n < 0)
        throw CArchiveException(CArchiveException::genericException);
    for (int64_t i = 0; i < n; ++i) {
        SHORT stored = 0;
        ar >> stored;
        int32_t value = stored;
        if (enumParameter) {
            const std::u16string list = enumParameter->MetaData().GetEnumList();
            it_enum_list items{std::u16string_view(list)};
            if (value == 0 && !items.FindValue(0) && items.Count() > 0)
                value = EnumFirstValue(list);
        }
        const int64_t program = first + i;
        if (program < parameter->ProgramCount())
            parameter->SetField(kFieldValue, &value, 4, 0, static_cast<int32_t>(program));
    }
    return true;
}

void CPatchManager::SkipProgramValues(CArchive& ar, int32_t persistenceId, int32_t version)
{
    std::unique_ptr<PatchParameter_base> temporary =
        GetPersistanceRegistry().Create<PatchParameter_base>(persistenceId);
    if (!temporary)
        throw CArchiveException(CArchiveException::badClass);
    HandleRegistry& registry = GetHandleRegistry();
    registry.AssignNewHandle(temporary.get());
    temporary->SetPatchManager(this);
    temporary->SetIgnoreProgramChangeFlag(false);
    temporary->AllocateProgramStorage(true, kPatchProgramCount);
    struct Unregister {
        HandleRegistry& registry;
        PatchParameter_base* parameter;
        ~Unregister() { registry.Unregister(parameter); }
    } unregister{registry, temporary.get()};
    temporary->SerializeProgramValues(ar, 0, version, false);
}

// ---- iterator -----------------------------------------------------------------------

PmParameterIterator::PmParameterIterator(int32_t moduleHandle, const CPatchManager* manager)
    : moduleHandle_(moduleHandle), manager_(manager), position_(manager->Parameters().end())
{
}

void PmParameterIterator::SkipToMatch()
{
    const auto end = manager_->Parameters().end();
    for (; position_ != end; ++position_) {
        for (CUG* owner = position_->second->GetOwner(); owner != nullptr; owner = owner->GetParent()) {
            if (owner->GetHandle() == moduleHandle_)
                return;
        }
    }
}

int32_t PmParameterIterator::First()
{
    position_ = manager_->Parameters().begin();
    SkipToMatch();
    return 0;
}

int32_t PmParameterIterator::Next()
{
    if (position_ != manager_->Parameters().end()) {
        ++position_;
        SkipToMatch();
    }
    return 0;
}

int32_t PmParameterIterator::IsDone(bool& done)
{
    done = position_ == manager_->Parameters().end();
    return 0;
}

int32_t PmParameterIterator::CurrentItem(IGuiHostParameter*& parameter)
{
    parameter = position_ == manager_->Parameters().end() ? nullptr : position_->second;
    return 0;
}

int32_t PmParameterIterator::Release()
{
    delete this;
    return 0;
}
