#include "parameters/patch_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "catalogue/module_info.h"
#include "core/cdocob.h"
#include "core/conversions.h"
#include "core/cug.h"
#include "core/enum_list.h"
#include "core/iplug.h"
#include "engine/my_msg_que_stream.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/patch_manager.h"
#include "platform/classlib/carchive.h"

namespace {

void* HeapCopy(const void* bytes, int32_t size)
{
    if (size <= 0)
        return nullptr;
    void* block = std::malloc(static_cast<size_t>(size));
    std::memcpy(block, bytes, static_cast<size_t>(size));
    return block;
}

template <typename V>
void SetRawOf(const V& value, void*& bytes, int32_t& size)
{
    size = static_cast<int32_t>(sizeof(V));
    bytes = HeapCopy(&value, size);
}

void SetRawText(const CString& text, void*& bytes, int32_t& size)
{
    size = RawSize(text);
    bytes = size > 0 ? RawCopy(text) : nullptr;
}

void ReadBool(CArchive& ar, bool& value)
{
    BYTE b = 0;
    ar >> b;
    value = b != 0;
}

void WriteBool(CArchive& ar, bool value) { ar << static_cast<BYTE>(value ? 1 : 0); }

} // namespace

// ---- PatchParameter_base ------------------------------------------------------------

PatchParameter_base::PatchParameter_base() = default;
PatchParameter_base::~PatchParameter_base() = default;

PatchStorageBase* PatchParameter_base::Store(int32_t voice) const
{
    if (voice < 0 || voice >= VoiceCount())
        return nullptr;
    return stores_[static_cast<size_t>(voice)].get();
}

bool PatchParameter_base::IgnoresProgramChange() const
{
    if (ignoreProgramChange_)
        return true;
    return manager_ != nullptr && owner_ != nullptr && manager_->ContainerIgnoresProgramChange(owner_);
}

int32_t PatchParameter_base::ResolveProgram(int32_t program) const
{
    if (program != -1)
        return program;
    if (IgnoresProgramChange() || manager_ == nullptr)
        return 0;
    return manager_->GetCurrentProgram();
}

int32_t PatchParameter_base::GetOwnerHandle() const { return owner_ ? owner_->GetHandle() : -1; }

interThreadQue* PatchParameter_base::GetDspQueue() const { return manager_ ? manager_->GetDspQueue() : nullptr; }

void PatchParameter_base::AllocateProgramStorage(bool fill, int32_t count)
{
    if (count < 0)
        count = ProgramCount();
    stores_.clear();
    const int32_t voices = polyphonic_ ? kParameterVoiceCount : 1;
    const std::vector<uint8_t> fillValue = DefaultRaw();
    for (int32_t v = 0; v < voices; ++v) {
        std::unique_ptr<PatchStorageBase> store;
        if (IsVariableSize())
            store = std::make_unique<PatchStorageVariableSize>(count);
        else
            store = std::make_unique<PatchStorageFixedSize>(count, static_cast<int32_t>(fillValue.size()));
        if (fill) {
            for (int32_t p = 0; p < count; ++p)
                store->SetElement(fillValue.data(), static_cast<int32_t>(fillValue.size()), p);
        }
        stores_.push_back(std::move(store));
    }
}

void PatchParameter_base::ResizeProgramStores()
{
    if (stores_.empty())
        return;
    for (auto& store : stores_)
        store->Resize(ProgramCount());
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
}

void PatchParameter_base::SetIgnoreProgramChange(bool ignore)
{
    ignoreProgramChange_ = ignore;
    ResizeProgramStores();
}

void PatchParameter_base::GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size)
{
    bytes = nullptr;
    size = -1;
    switch (field) {
    case kFieldValue: {
        size = 0;
        const PatchStorageBase* store = Store(voice);
        const int32_t p = ResolveProgram(program);
        if (store == nullptr || p < 0 || p >= store->Count())
            return;
        size = store->ElementSize(p);
        bytes = HeapCopy(store->ElementData(p), size);
        return;
    }
    case kFieldShortName:
        SetRawText(name_, bytes, size);
        return;
    case kFieldLongName: {
        CString path = owner_ ? owner_->GetPath() : CString();
        SetRawText(path + u"/" + name_, bytes, size);
        return;
    }
    case kFieldMenuItems:
        if (IsVariableSize())
            size = 0;
        else
            SetRawText(CString(kParameterMenuItems), bytes, size);
        return;
    case kFieldMenuSelection:
        SetRawOf(int32_t{-1}, bytes, size);
        return;
    case kFieldIgnoreProgramChange:
        SetRawOf(ignoreProgramChange_, bytes, size);
        return;
    case kFieldPrivate:
        SetRawOf(private_, bytes, size);
        return;
    case kFieldAutomation:
        SetRawOf(controller_, bytes, size);
        return;
    case kFieldAutomationSysex:
        SetRawText(sysex_, bytes, size);
        return;
    case kFieldGrab:
        SetRawOf(grab_, bytes, size);
        return;
    case kFieldNormalized:
        SetRawOf(GetNormalised(), bytes, size);
        return;
    case kFieldHostControl:
        SetRawOf(false, bytes, size);
        return;
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
    case kFieldEnumList:
    case kFieldFileExtension:
        size = 0;
        return;
    default:
        return;
    }
}

void* PatchParameter_base::GetFieldData(int32_t field, int32_t voice, int32_t program)
{
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(field, voice, program, bytes, size);
    return bytes;
}

int32_t PatchParameter_base::GetFieldSize(int32_t field, int32_t voice, int32_t program)
{
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(field, voice, program, bytes, size);
    std::free(bytes);
    return size;
}

int32_t PatchParameter_base::FieldDatatype(int32_t field) const
{
    switch (field) {
    case kFieldValue:
    case kFieldDefault:
        return ClassDatatype();
    case kFieldShortName:
    case kFieldLongName:
    case kFieldMenuItems:
    case kFieldEnumList:
    case kFieldFileExtension:
    case kFieldAutomationSysex:
        return 1;
    case kFieldMenuSelection:
    case kFieldAutomation:
        return 8;
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldHostControl:
        return 4;
    case kFieldNormalized:
        return 6;
    default:
        return -1;
    }
}

void PatchParameter_base::FieldChangedTail(int32_t field, const void* data, int32_t size, int32_t voice,
                                           int32_t program)
{
    if (program != -1 && program != CurrentProgramIndex())
        return;
    if (manager_)
        manager_->OnParameterFieldChanged(this, field, voice, data, size);
}

void PatchParameter_base::SetField(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program)
{
    if (field == kFieldValue) {
        const int32_t p = ResolveProgram(program);
        PatchStorageBase* store = Store(voice);
        if (store == nullptr)
            return;
        if (!IsVariableSize() && (data == nullptr || size != store->ElementSize(0)))
            return; // a block of another size would be read past its end
        if (store->SetElement(data, size, p)) {
            if (!applyingDspValue_)
                SendValueToDsp(p, voice, 0);
            if (p == CurrentProgramIndex())
                NotifyFieldChanged(kFieldNormalized, voice);
        }
        FieldChangedTail(field, data, size, voice, p);
        return;
    }
    if (SetTypedField(field, data, size)) {
        FieldChangedTail(field, data, size, voice, program);
        return;
    }
    switch (field) {
    case kFieldShortName: {
        CString text;
        ValueFromRaw(text, data, size);
        name_ = text;
        NotifyFieldChanged(kFieldLongName, voice);
        break;
    }
    case kFieldMenuSelection:
        if (data != nullptr && size >= 4) {
            int32_t selection = 0;
            std::memcpy(&selection, data, 4);
            HandleMenuSelection(selection);
        }
        return;
    case kFieldIgnoreProgramChange:
        if (data == nullptr || size < 1)
            return;
        SetIgnoreProgramChange(*static_cast<const uint8_t*>(data) != 0);
        break;
    case kFieldPrivate:
        if (data == nullptr || size < 1)
            return;
        private_ = *static_cast<const uint8_t*>(data) != 0;
        break;
    case kFieldAutomation:
        if (data == nullptr || size < 4)
            return;
        std::memcpy(&controller_, data, 4);
        SendControllerToDsp();
        break;
    case kFieldAutomationSysex: {
        CString text;
        ValueFromRaw(text, data, size);
        sysex_ = text;
        SendSysexToDsp();
        break;
    }
    case kFieldGrab:
        if (data == nullptr || size < 1)
            return;
        grab_ = *static_cast<const uint8_t*>(data) != 0;
        break;
    case kFieldNormalized:
        if (data == nullptr || size < 4)
            return;
        {
            float x = 0;
            std::memcpy(&x, data, 4);
            SetNormalised(x);
        }
        break;
    default:
        return; // 2, 3, 16 and unknown fields are read-only
    }
    FieldChangedTail(field, data, size, voice, program);
}

void PatchParameter_base::NotifyFieldChanged(int32_t field, int32_t voice)
{
    if (manager_ == nullptr)
        return;
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(field, voice, -1, bytes, size);
    manager_->OnParameterFieldChanged(this, field, voice, bytes, size);
    std::free(bytes);
}

void PatchParameter_base::SetValueRaw(int32_t program, const void* bytes, int32_t size)
{
    SetField(kFieldValue, bytes, size, 0, program);
    if (ResolveProgram(program) == CurrentProgramIndex())
        NotifyFieldChanged(kFieldValue, 0);
}

void PatchParameter_base::SetValueAtCurrentProgram(const std::vector<uint8_t>& raw)
{
    SetValueRaw(CurrentProgramIndex(), raw.data(), static_cast<int32_t>(raw.size()));
}

void PatchParameter_base::HandleMenuSelection(int32_t selection)
{
    int32_t id = 0;
    switch (selection) {
    case 1:
        id = kControllerLearn;
        SetField(kFieldAutomation, &id, 4, 0, -1);
        break;
    case 2:
        id = kControllerNone;
        SetField(kFieldAutomation, &id, 4, 0, -1);
        break;
    case 3:
        if (manager_)
            manager_->OpenAssignControllerDialog(this);
        break;
    default:
        break;
    }
}

void PatchParameter_base::CopyValueToPrograms(int32_t /*source*/, int32_t first, int32_t last)
{
    if (IgnoresProgramChange())
        return;
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(kFieldValue, 0, -1, bytes, size);
    for (int32_t p = first; p <= last; ++p)
        SetField(kFieldValue, bytes, size, 0, p);
    std::free(bytes);
}

void PatchParameter_base::OnProgramChange(int32_t /*program*/)
{
    if (IgnoresProgramChange())
        return;
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
}

// ---- IGuiHostParameter --------------------------------------------------------------

int32_t PatchParameter_base::IsAutomatable(bool& automatable)
{
    automatable = CanBeAutomated() && !IsPrivate();
    return 0;
}

int32_t PatchParameter_base::IsPolyphonic(bool& polyphonic)
{
    polyphonic = polyphonic_;
    return 0;
}

int32_t PatchParameter_base::AlwaysReportsToHost(bool& always)
{
    always = AlwaysReportsToHost();
    return 0;
}

int32_t PatchParameter_base::IsPrivate(bool& isPrivate)
{
    isPrivate = IsPrivate();
    return 0;
}

int32_t PatchParameter_base::GetHandle(int32_t& handle)
{
    handle = UniqueSnowflake::GetHandle();
    return 0;
}

int32_t PatchParameter_base::GetFieldDatatype(int32_t field, int32_t& datatype)
{
    datatype = FieldDatatype(field);
    return 0;
}

int32_t PatchParameter_base::WriteField(int32_t field, int32_t voice, const void* data, int32_t size)
{
    SetField(field, data, size, voice, -1);
    return 0;
}

int32_t PatchParameter_base::GetFieldSize(int32_t field, int32_t voice, int32_t& size)
{
    size = GetFieldSize(field, voice, -1);
    return 0;
}

int32_t PatchParameter_base::GetFieldData(int32_t field, int32_t voice, void*& data)
{
    data = GetFieldData(field, voice, -1);
    return 0;
}

// ---- messages -----------------------------------------------------------------------

void PatchParameter_base::SendValueToDsp(int32_t program, int32_t voice, uint8_t flag)
{
    interThreadQue* queue = GetDspQueue();
    const PatchStorageBase* store = Store(voice);
    if (queue == nullptr || store == nullptr || program < 0 || program >= store->Count())
        return;
    const int32_t size = store->ElementSize(program);
    const int32_t length = 5 + (polyphonic_ ? 4 : 0) + (IsVariableSize() ? 4 : 0) + size;
    my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("ppc"));
    s << length << flag << program;
    if (polyphonic_)
        s << voice;
    if (IsVariableSize())
        s << size;
    if (size > 0)
        s.Write(store->ElementData(program), size);
    s.Send();
}

void PatchParameter_base::SendControllerToDsp()
{
    interThreadQue* queue = GetDspQueue();
    if (queue == nullptr)
        return;
    my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("CCID"));
    s << int32_t{4} << controller_;
    s.Send();
}

void PatchParameter_base::SendSysexToDsp()
{
    interThreadQue* queue = GetDspQueue();
    if (queue == nullptr)
        return;
    my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("CCSX"));
    s << static_cast<int32_t>(4 + 2 * sysex_.GetLength());
    s.WriteString(sysex_.View());
    s.Send();
}

void PatchParameter_base::WriteValue(my_output_stream& stream)
{
    const PatchStorageBase* store = Store(0);
    const int32_t p = CurrentProgramIndex();
    const int32_t size = store ? store->ElementSize(p) : 0;
    if (IsVariableSize())
        stream << size;
    if (size > 0 && store->ElementData(p) != nullptr)
        stream.Write(store->ElementData(p), size);
}

void PatchParameter_base::OnDspMsg(int32_t messageId, my_input_stream& stream)
{
    if (messageId == FourCharCode("lern")) {
        stream >> controller_;
        NotifyFieldChanged(kFieldAutomation, 0);
    } else if (messageId == FourCharCode("ppc")) {
        uint8_t flag = 0;
        stream >> flag;
        fromDsp_ = flag != 0;
        ReadValues(stream);
        fromDsp_ = false;
    } else if (messageId == FourCharCode("ppca")) {
        float x = 0;
        stream >> x;
        SetNormalised(x);
    } else {
        ui_msg_target::OnDspMsg(messageId, stream);
    }
}

void PatchParameter_base::ReadValues(my_input_stream& stream)
{
    auto* queueStream = dynamic_cast<my_msg_que_input_stream*>(&stream);
    std::vector<uint8_t> bytes;
    applyingDspValue_ = true;
    for (;;) {
        // A payload that ends without its -1 ends the list too (a queue
        // stream reads zeros past its payload).
        if (queueStream && queueStream->Remaining() < 4)
            break;
        int32_t voice = -1;
        stream >> voice;
        if (voice == -1)
            break;
        int32_t program = 0;
        stream >> program;
        int32_t size = GetFieldSize(kFieldValue, 0, 0);
        if (IsVariableSize())
            stream >> size;
        if (size < 0 || (queueStream && size > queueStream->Remaining()))
            break;
        bytes.resize(static_cast<size_t>(size));
        if (size > 0)
            stream.Read(bytes.data(), size);
        SetField(kFieldValue, bytes.data(), size, voice, program);
    }
    applyingDspValue_ = false;
}

// ---- archive record -----------------------------------------------------------------

void PatchParameter_base::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << UniqueSnowflake::GetHandle();
        ar << (boundPlug_ ? boundPlug_->AsObject() : static_cast<CObject*>(nullptr));
        ar << name_;
        WriteBool(ar, ignoreProgramChange_);
        ar << controller_;
        ar << sysex_;
        WriteBool(ar, private_);
        WriteBool(ar, inOlderRecords_);
        ar << hostConnect_;
        ar << recordId_;
        ar << static_cast<const CObject*>(owner_);
        ar << parameterId_;
        WriteBool(ar, polyphonic_);
        WriteBool(ar, polyphonicGate_);
        WriteStores(ar);
        return;
    }
    const int32_t v = GetDocumentVersion();
    int32_t handle = -1;
    ar >> handle;
    SetHandle(handle);
    if (v < 111000)
        recordId_ = handle;
    if (v <= 95310)
        return;
    CObject* plug = ar.ReadObject(nullptr);
    boundPlug_ = dynamic_cast<IPlug*>(plug);
    if (v < 95391)
        return;
    ar >> name_;
    if (v <= 95400)
        return;
    ReadBool(ar, ignoreProgramChange_);
    ar >> controller_;
    if (v >= 111000)
        ar >> sysex_;
    if (v <= 95600)
        return;
    ReadBool(ar, private_);
    if (v < 111000) {
        parameterId_ = -1;
        return;
    }
    if (v >= 111360)
        ReadBool(ar, inOlderRecords_);
    ar >> hostConnect_;
    ar >> recordId_;
    CUG* owner = nullptr;
    ar >> owner;
    owner_ = owner;
    ar >> parameterId_;
    ReadBool(ar, polyphonic_);
    ReadBool(ar, polyphonicGate_);
    ReadStores(ar);
}

void PatchParameter_base::WriteStores(CArchive& ar)
{
    const int32_t s = VoiceCount();
    const int32_t e = s > 0 ? stores_[0]->Count() : 0;
    ar << s << e;
    for (const auto& store : stores_) {
        for (int32_t p = 0; p < e; ++p) {
            const int32_t size = store->ElementSize(p);
            ar << size;
            if (size > 0)
                ar.Write(store->ElementData(p), static_cast<UINT>(size));
        }
    }
}

void PatchParameter_base::ReadStores(CArchive& ar)
{
    int32_t s = 0;
    int32_t e = 0;
    ar >> s >> e;
    // The counts must fit the stores this parameter has: one per voice (128
    // when polyphonic), each of 1 to 128 programs. A record with no stores
    // at all (S = E = 0) leaves none.
    const int32_t voices = polyphonic_ ? kParameterVoiceCount : 1;
    if (s == 0 && e == 0) {
        stores_.clear();
        return;
    }
    if (s != voices || e < 1 || e > kPatchProgramCount)
        throw CArchiveException(CArchiveException::genericException);
    AllocateProgramStorage(false, e);
    const int32_t fixedSize = IsVariableSize() ? -1 : static_cast<int32_t>(DefaultRaw().size());
    std::vector<uint8_t> buffer;
    for (int32_t v = 0; v < s; ++v) {
        for (int32_t p = 0; p < e; ++p) {
            int32_t size = 0;
            ar >> size;
            if (fixedSize >= 0 && size != fixedSize)
                throw CArchiveException(CArchiveException::genericException);
            ReadCountedBytes(ar, size, buffer);
            stores_[static_cast<size_t>(v)]->SetElement(buffer.data(), size, p);
        }
    }
}

// ---- program-record values ----------------------------------------------------------

void PatchParameter_base::SerializeProgramValues(CArchive& ar, int32_t program, int32_t recordVersion, bool notify)
{
    int32_t first = program;
    int32_t last = program;
    if (IgnoresProgramChange()) {
        first = last = 0;
    } else if (program == -1) {
        first = 0;
        last = kPatchProgramCount - 1;
    }
    PatchStorageBase* store = Store(0);

    if (ar.IsStoring()) {
        ar << (last - first + 1);
        for (int32_t p = first; p <= last; ++p) {
            const bool inside = store && p < store->Count();
            WriteRecordValue(ar, inside ? store->ElementData(p) : nullptr, inside ? store->ElementSize(p) : 0);
        }
        ar << controller_ << sysex_;
        return;
    }

    int32_t n = 0;
    ar >> n;
    if (n < 0)
        throw CArchiveException(CArchiveException::genericException);
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < n; ++i) {
        ReadRecordValue(ar, bytes);
        const int64_t p = first + i;
        if (store == nullptr || p >= store->Count())
            continue; // read and dropped
        const int32_t pi = static_cast<int32_t>(p);
        store->SetElement(bytes.data(), static_cast<int32_t>(bytes.size()), pi);
        if (notify && pi < ProgramCount()) {
            fromDsp_ = true;
            SendValueToDsp(pi, 0, 1);
            fromDsp_ = false;
        }
    }
    if (program == -1 && !IgnoresProgramChange() && store != nullptr && n < store->Count() && store->Count() > 0) {
        const int32_t size = store->ElementSize(0);
        const auto* data = static_cast<const uint8_t*>(store->ElementData(0));
        const std::vector<uint8_t> value(data, data + (data ? size : 0));
        for (int32_t p = 0; p < kPatchProgramCount && p < store->Count(); ++p) {
            store->SetElement(value.data(), size, p);
            if (notify) {
                fromDsp_ = true;
                SendValueToDsp(p, 0, 1);
                fromDsp_ = false;
            }
        }
    }
    if (recordVersion == kProgramRecordVersion) {
        ar >> controller_ >> sysex_;
        if (notify) {
            SendControllerToDsp();
            SendSysexToDsp();
        }
    }
    const int32_t current = manager_ ? manager_->GetCurrentProgram() : 0;
    if (notify && (IgnoresProgramChange() || (current >= first && current <= last))) {
        NotifyFieldChanged(kFieldValue, 0);
        NotifyFieldChanged(kFieldNormalized, 0);
        NotifyFieldChanged(kFieldAutomation, 0);
        NotifyFieldChanged(kFieldAutomationSysex, 0);
    }
}

// ---- building the DSP twin ----------------------------------------------------------

void PatchParameter_base::FillDspMirror(dsp_patch_parameter_base* twin)
{
    twin->SetHandle(UniqueSnowflake::GetHandle());

    int32_t sourceIndex = -1;
    bool skipValues = false;
    if (owner_) {
        int32_t counted = 0;
        for (IPlug* plug : owner_->Plugs()) {
            const bool gui = plug->IsGuiPin();
            if (gui && !plug->IsGuiParameterPin())
                continue;
            if (sourceIndex < 0 && plug->IsParameterBound() && plug->GetParameterId() == parameterId_) {
                sourceIndex = counted;
                skipValues = plug->GetDirection() == 1 && !gui;
            }
            ++counted;
        }
    }

    twin->SetPolyphonic(polyphonic_);
    twin->SetPolyphonicGate(polyphonicGate_);
    twin->SetReportAtOnce(sdk2_);
    twin->AllocateStores(ProgramCount(), VoiceCount());
    if (!skipValues) {
        for (int32_t v = 0; v < VoiceCount(); ++v) {
            const PatchStorageBase* store = Store(v);
            for (int32_t p = 0; p < store->Count(); ++p)
                twin->WriteRaw(store->ElementData(p), store->ElementSize(p), p, v);
        }
    }
    CopyMetadataToDsp(twin);
    twin->SetSysexText(sysex_);
    twin->SetControllerId(controller_);
    twin->SetOwnerHandle(GetOwnerHandle());
    if (!connections_.empty())
        twin->ConnectPins(connections_);
    else
        twin->BindOwnerPlug(sourceIndex);
    connections_.clear();
}

// ---- typed parameters ---------------------------------------------------------------

template <typename T, typename M>
PatchParameter<T, M>::PatchParameter() = default;

template <typename T, typename M>
PatchParameter<T, M>::PatchParameter(CUG* owner, const ModuleParameterInfo& info)
{
    name_ = info.name;
    controller_ = info.automation;
    private_ = (info.flags & kParamPrivate) != 0;
    persistent_ = (info.flags & kParamPersistent) != 0;
    polyphonic_ = (info.flags & kParamPolyphonic) != 0;
    polyphonicGate_ = (info.flags & kParamPolyphonicGate) != 0;
    parameterId_ = info.id;
    owner_ = owner;
    ignoreProgramChange_ = true;
    default_ = Value::Parse(info.defaultText);
}

template <typename T, typename M>
T PatchParameter<T, M>::GetValue(int32_t program, int32_t voice) const
{
    const PatchStorageBase* store = Store(voice);
    const int32_t p = ResolveProgram(program);
    if (store == nullptr || p < 0 || p >= store->Count())
        return T{};
    return Value::FromRaw(store->ElementData(p), store->ElementSize(p));
}

template <typename T, typename M>
void PatchParameter<T, M>::SetValue(int32_t program, const T& value)
{
    const std::vector<uint8_t> raw = Value::ToRaw(value);
    SetValueRaw(program, raw.data(), static_cast<int32_t>(raw.size()));
}

template <typename T, typename M>
int32_t PatchParameter<T, M>::FieldDatatype(int32_t field) const
{
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension) {
        int32_t datatype = 0;
        return meta_.GetFieldDatatype(field, datatype) == 0 ? datatype : -1;
    }
    return PatchParameter_base::FieldDatatype(field);
}

template <typename T, typename M>
void PatchParameter<T, M>::GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size)
{
    if (field == kFieldDefault) {
        const std::vector<uint8_t> raw = Value::ToRaw(default_);
        size = static_cast<int32_t>(raw.size());
        bytes = HeapCopy(raw.data(), size);
        return;
    }
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension) {
        bytes = nullptr;
        size = 0;
        if constexpr (!std::is_same_v<M, MetaData_none>)
            meta_.GetFieldRaw(field, bytes, size);
        return;
    }
    PatchParameter_base::GetFieldRaw(field, voice, program, bytes, size);
}

template <typename T, typename M>
bool PatchParameter<T, M>::SetTypedField(int32_t field, const void* data, int32_t size)
{
    if (field == kFieldDefault) {
        if (!Value::kVariableSize && (data == nullptr || size != Value::kSize))
            return false;
        default_ = Value::FromRaw(data, size);
        return true;
    }
    if (field < kFieldRangeMinimum || field > kFieldFileExtension)
        return false;
    if constexpr (!std::is_same_v<M, MetaData_none>)
        meta_.SetFieldRaw(field, data, size);
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        if (field == kFieldEnumList)
            SendMetadataToDsp();
    }
    return true;
}

template <typename T, typename M>
void PatchParameter<T, M>::SetDefaultFromText(const CString& text)
{
    default_ = Value::Parse(text);
    NotifyFieldChanged(kFieldDefault, 0);
}

template <typename T, typename M>
void PatchParameter<T, M>::SetNormalised(float x)
{
    if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        const float span = static_cast<float>(meta_.GetMaximum() - meta_.GetMinimum());
        SetValue(CurrentProgramIndex(), static_cast<int>(static_cast<float>(meta_.GetMinimum()) + span * x));
    } else if constexpr (std::is_same_v<M, MetaData_ranged<float>>) {
        SetValue(CurrentProgramIndex(), meta_.GetMinimum() + (meta_.GetMaximum() - meta_.GetMinimum()) * x);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        int32_t value = 0;
        meta_.ValueFromNormalised(x, value);
        SetValue(CurrentProgramIndex(), value);
    } else if constexpr (std::is_same_v<T, bool>) {
        SetValue(CurrentProgramIndex(), x >= 0.5f);
    } else {
        (void)x;
    }
}

// (value - min) / (max - min), clamped to 0..1; a zero-width range gives 0 at
// the minimum and 1 above it.
template <typename R>
static float NormaliseInRange(R value, R minimum, R maximum)
{
    const float span = static_cast<float>(maximum) - static_cast<float>(minimum);
    float x = 0.0f;
    if (span == 0.0f)
        x = static_cast<float>(value) > static_cast<float>(minimum) ? 1.0f : 0.0f;
    else
        x = (static_cast<float>(value) - static_cast<float>(minimum)) / span;
    if (!(x >= 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

template <typename T, typename M>
float PatchParameter<T, M>::GetNormalised()
{
    if constexpr (std::is_same_v<M, MetaData_ranged<int>> || std::is_same_v<M, MetaData_ranged<float>>) {
        return NormaliseInRange(GetValue(), meta_.GetMinimum(), meta_.GetMaximum());
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        return meta_.ValueToNormalised(GetValue());
    } else if constexpr (std::is_same_v<T, bool>) {
        return GetValue() ? 1.0f : 0.0f;
    } else {
        return 0.0f;
    }
}

template <typename T, typename M>
CString PatchParameter<T, M>::ValueText()
{
    if constexpr (std::is_same_v<T, bool>) {
        return CString(GetValue() ? u"true" : u"false");
    } else if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        return IntToString(GetValue());
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        return EnumTextFromValue(meta_.GetEnumList(), GetValue());
    } else if constexpr (std::is_same_v<T, float>) {
        return FormatFloat(GetValue());
    } else if constexpr (std::is_same_v<T, CString>) {
        return GetValue();
    } else {
        return CString();
    }
}

template <typename T, typename M>
void PatchParameter<T, M>::WriteRecordValue(CArchive& ar, const void* bytes, int32_t size)
{
    Value::Write(ar, Value::FromRaw(bytes, size));
}

template <typename T, typename M>
void PatchParameter<T, M>::ReadRecordValue(CArchive& ar, std::vector<uint8_t>& bytes)
{
    bytes = Value::ToRaw(Value::Read(ar));
}

template <typename T, typename M>
void PatchParameter<T, M>::Serialize(CArchive& ar)
{
    PatchParameter_base::Serialize(ar);
    if (ar.IsStoring() || GetDocumentVersion() >= 111000)
        SerializeMetadata(ar);
}

template <typename T, typename M>
void PatchParameter<T, M>::SerializeMetadata(CArchive& ar)
{
    if constexpr (std::is_same_v<M, MetaData_ranged<int>> || std::is_same_v<M, MetaData_ranged<float>>) {
        if (ar.IsStoring()) {
            ar << meta_.GetMinimum() << meta_.GetMaximum();
        } else {
            T minimum{};
            T maximum{};
            ar >> minimum >> maximum;
            meta_.SetRange(minimum, maximum);
        }
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        if (ar.IsStoring()) {
            ar << meta_.GetListText();
        } else {
            CString list;
            ar >> list;
            meta_.SetEnumList(list);
        }
    } else if constexpr (std::is_same_v<M, MetaData_filename>) {
        if (ar.IsStoring()) {
            ar << meta_.GetExtension();
        } else {
            CString extension;
            ar >> extension;
            meta_.SetFileExtension(extension);
        }
    } else {
        (void)ar;
    }
}

template <typename T, typename M>
void PatchParameter<T, M>::WriteMetadata(my_output_stream& stream)
{
    if constexpr (std::is_same_v<M, MetaData_ranged<int>> || std::is_same_v<M, MetaData_ranged<float>>) {
        stream << meta_.GetMinimum() << meta_.GetMaximum();
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        stream.WriteString(meta_.GetEnumList());
    } else if constexpr (std::is_same_v<M, MetaData_filename>) {
        stream.WriteString(meta_.GetExtension().View());
    } else {
        (void)stream;
    }
}

template <typename T, typename M>
void PatchParameter<T, M>::SendMetadataToDsp()
{
    // Only an enum list travels after the engine is built (its twin takes
    // the other metadata when it is filled).
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        interThreadQue* queue = GetDspQueue();
        if (queue == nullptr || manager_ == nullptr)
            return;
        const std::u16string list = meta_.GetEnumList();
        my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("meta"));
        s << static_cast<int32_t>(4 + 2 * list.size());
        s.WriteString(list);
        s.Send();
    }
}

template <typename T, typename M>
void PatchParameter<T, M>::CopyMetadataToDsp(dsp_patch_parameter_base* twin)
{
    if constexpr (!std::is_same_v<M, MetaData_none>) {
        // The twin is of the class this parameter's DSP persistence id names.
        if (auto* typed = dynamic_cast<dsp_patch_parameter<T, M>*>(twin)) {
            if constexpr (std::is_same_v<M, MetaData_enum>)
                typed->MetaData().SetEnumList(meta_.GetEnumList());
            else if constexpr (std::is_same_v<M, MetaData_filename>)
                typed->MetaData().SetFileExtension(meta_.GetExtension());
            else
                typed->MetaData().SetRange(meta_.GetMinimum(), meta_.GetMaximum());
        }
    } else {
        (void)twin;
    }
}

// ---- host-owned values --------------------------------------------------------------

template <typename T, typename M>
void PatchParameter_host<T, M>::GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes,
                                            int32_t& size)
{
    if (field == kFieldValue) {
        const std::vector<uint8_t> raw = Base::Value::ToRaw(GetHostValue());
        size = static_cast<int32_t>(raw.size());
        bytes = HeapCopy(raw.data(), size);
        return;
    }
    if (field == kFieldHostControl) {
        SetRawOf(true, bytes, size);
        return;
    }
    Base::GetFieldRaw(field, voice, program, bytes, size);
}

template <typename T, typename M>
void PatchParameter_host<T, M>::SetField(int32_t field, const void* data, int32_t size, int32_t voice,
                                         int32_t program)
{
    bool handled = false;
    switch (field) {
    case kFieldValue:
        if (!Base::Value::kVariableSize && (data == nullptr || size != Base::Value::kSize))
            return;
        SetHostValue(Base::Value::FromRaw(data, size), 0);
        handled = true;
        break;
    case kFieldShortName:
    case kFieldDefault:
        return;
    case kFieldEnumList:
    case kFieldFileExtension:
        if constexpr (std::is_same_v<T, int>)
            return;
        [[fallthrough]];
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
        if constexpr (!std::is_same_v<M, MetaData_none>)
            this->meta_.SetFieldRaw(field, data, size);
        handled = true;
        break;
    default:
        Base::SetField(field, data, size, voice, program);
        return;
    }
    if (handled && this->manager_)
        this->manager_->OnParameterFieldChanged(this, field, voice, data, size);
}

template <typename T, typename M>
void PatchParameter_host<T, M>::ReadValues(my_input_stream& stream)
{
    this->applyingDspValue_ = true;
    if constexpr (std::is_same_v<T, int>) {
        int32_t value = 0;
        stream >> value;
        SetHostValue(value, 0);
    } else if constexpr (std::is_same_v<T, CString>) {
        SetHostValue(CString(stream.ReadString()), 0);
    }
    this->applyingDspValue_ = false;
}

template <typename T, typename M>
void PatchParameter_host<T, M>::WriteHostValue(my_output_stream& stream)
{
    if constexpr (std::is_same_v<T, int>)
        stream << static_cast<int32_t>(GetHostValue());
    else if constexpr (std::is_same_v<T, CString>)
        stream.WriteString(GetHostValue().View());
}

template class PatchParameter<int, MetaData_enum>;
template class PatchParameter<CString, MetaData_filename>;
template class PatchParameter<bool, MetaData_none>;
template class PatchParameter<float, MetaData_ranged<float>>;
template class PatchParameter<int, MetaData_ranged<int>>;
template class PatchParameter<MpBlob, MetaData_none>;
template class PatchParameter_host<int, MetaData_ranged<int>>;
template class PatchParameter_host<int, MetaData_enum>;
template class PatchParameter_host<CString, MetaData_filename>;
