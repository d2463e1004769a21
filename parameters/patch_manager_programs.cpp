// The patch manager's records: its part of the project archive, and the
// program and bank record that host chunks and stored programs carry.
#include "parameters/patch_manager.h"

#include <algorithm>

#include "core/cdocob.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "types/enum_list.h"
#include "parameters/patch_parameter.h"
#include "platform/classlib/carchive.h"
#include "platform/win/message_box.h"

namespace {

// Program record versions (their own series, apart from document versions).
// From: entries matched by record id (before it, only kVersionUnchecked and
// kVersionNames are read).
constexpr int32_t kVersionRecordIds = 852170;
// From: a second, handle-matched count.
constexpr int32_t kVersionSecondCount = 852171;
// From: each handle-matched entry stores its GUI persistence id.
constexpr int32_t kVersionStoredIds = 852172;
// Exactly: every entry is matched by handle.
constexpr int32_t kVersionHandles = 852173;
// Exactly: entries matched by parameter name.
constexpr int32_t kVersionNames = 852218;
// Exactly: entries taken in order, without a test.
constexpr int32_t kVersionUnchecked = 852154;

bool IsHandleMatchedVersion(int32_t v) { return v == kVersionHandles || v == kProgramRecordVersion; }

bool IsReadableVersion(int32_t v) {
    return (v >= kVersionRecordIds && v <= kProgramRecordVersion) || v == kVersionNames || v == kVersionUnchecked;
}

} // namespace

// ---- project archive ----------------------------------------------------------------

void CPatchManager::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        return; // the editor writes the project; the run-time only reads it
    const int32_t v = GetDocumentVersion();
    ar >> currentProgram_;
    // The stores hold programs 0..127: a current program outside them would
    // be read outside every store when the engine starts. Such a file takes
    // the first program.
    if (currentProgram_ < 0 || currentProgram_ >= kPatchProgramCount)
        currentProgram_ = 0;
    if (v >= DocVersion::kParameterStores) {
        ar >> midiChannel_;
        if (v >= DocVersion::kVoiceAllocationMode) {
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
    if (v <= DocVersion::kPatchParameters)
        return;
    int32_t parameterCount = -1;
    if (v < DocVersion::kContainerChildrenEnd)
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
        File(parameter.release());
    }
}

// ---- program and bank records -------------------------------------------------------

void CPatchManager::WritePrograms(CArchive& ar, bool singleProgram) {
    // In handle order: the handles come with the project, while the map's
    // order of owners is that of their addresses, which differ from instance
    // to instance. The reader matches entries by handle, so records written
    // in any order before still load.
    std::vector<PatchParameter_base*> stored;
    for (const auto& [owner, parameter] : parameters_) {
        if (parameter->IsSavedInPrograms())
            stored.push_back(parameter);
    }
    std::sort(stored.begin(), stored.end(), [](const PatchParameter_base* a, const PatchParameter_base* b) {
        return a->GetHandle() < b->GetHandle();
    });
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

void CPatchManager::ReadPrograms(CArchive& ar, bool singleProgram) {
    int32_t version = 0;
    ar >> version;
    if (!IsReadableVersion(version))
        return;
    int32_t a = 0;
    int32_t b = 0;
    if (!IsHandleMatchedVersion(version))
        ar >> a;
    if (version >= kVersionSecondCount && version <= kProgramRecordVersion)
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
    // at least one for a bank. A bank of more than 128 programs is read whole;
    // only the programs below 128 are named and take values.
    if (singleProgram ? programCount != 1 : programCount < 1)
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
                                        int32_t entries, int32_t& missing) {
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
            case 1: match->SetField(kFieldValue, text.GetString(), text.GetLength() * 2, 0, p); break;
            default: match->SetField(kFieldValue, nullptr, 0, 0, p); break;
            }
        }
    }
}

bool CPatchManager::ReadHandleMatched(CArchive& ar, int32_t version, int32_t first, int32_t last, int32_t key,
                                      int32_t& missing) {
    PatchParameter_base* parameter =
        IsHandleMatchedVersion(version) ? GetParameterByHandle(key) : FindParameterByRecordId(key, false);
    int32_t storedId = -1;
    const bool idStored = version >= kVersionStoredIds && version <= kProgramRecordVersion;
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

void CPatchManager::SkipProgramValues(CArchive& ar, int32_t persistenceId, int32_t version) {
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
