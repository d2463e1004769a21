/*
 * Carries the type-independent half of a parameter: field access, storage per voice and program,
 * and the messages exchanged with the DSP twin. Field reads go through GetFieldRaw, which hands
 * out a new block, and field writes through SetField, which stores the data, messages the twin
 * where needed and ends in FieldChangedTail to tell the manager. ResolveProgram turns program -1
 * into a real index for both paths. applyingDspValue_ is raised while values from the DSP side are
 * stored, so that SetField does not send them back. AllocateProgramStorage has to run first,
 * because until then Store returns null and value writes are dropped.
 */
#include "parameters/patch_parameter.h"

#include <cstdlib>
#include <cstring>

#include "core/cug.h"
#include "core/iplug.h"
#include "engine/my_msg_que_stream.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/patch_manager.h"

// ---- PatchParameter_base ------------------------------------------------------------

PatchParameter_base::PatchParameter_base() = default;
PatchParameter_base::~PatchParameter_base() = default;

// VoiceCount is the number of stores, so before allocation every voice gives null, and a
// monophonic parameter answers voice 0 only. The store stays owned by stores_, and the pointer
// dies at the next AllocateProgramStorage.
PatchStorageBase* PatchParameter_base::Store(int32_t voice) const {
    if (voice < 0 || voice >= VoiceCount())
        return nullptr;
    return stores_[static_cast<size_t>(voice)].get();
}

// The parameter's own flag wins. The container is asked only when both manager and owner are set,
// so a parameter not yet attached follows its flag alone.
bool PatchParameter_base::IgnoresProgramChange() const {
    if (ignoreProgramChange_)
        return true;
    return manager_ != nullptr && owner_ != nullptr && manager_->ContainerIgnoresProgramChange(owner_);
}

// Only -1 is translated. An explicit program passes through unchecked, even when the parameter
// ignores program changes and holds a single element, so callers that index a store must test the
// range themselves.
int32_t PatchParameter_base::ResolveProgram(int32_t program) const {
    if (program != -1)
        return program;
    if (IgnoresProgramChange() || manager_ == nullptr)
        return 0;
    return manager_->GetCurrentProgram();
}

int32_t PatchParameter_base::GetOwnerHandle() const { return owner_ ? owner_->GetHandle() : -1; }

interThreadQue* PatchParameter_base::GetDspQueue() const { return manager_ ? manager_->GetDspQueue() : nullptr; }

// Existing values are lost. polyphonic_ must be final before the call, since it fixes the number
// of stores, and therefore VoiceCount, from here on. DefaultRaw and IsVariableSize are pure
// virtual in this class, so this cannot be called from the base constructor.
void PatchParameter_base::AllocateProgramStorage(bool fill, int32_t count) {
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

// ProgramCount is read afresh, so the flag or container setting behind it must change before this
// call. Turning program changes off takes each store from 128 elements to 1. The current index may
// move as well, which is why value and normalised value are announced again.
void PatchParameter_base::ResizeProgramStores() {
    if (stores_.empty())
        return;
    for (auto& store : stores_)
        store->Resize(ProgramCount());
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
}

void PatchParameter_base::SetIgnoreProgramChange(bool ignore) {
    // The flag goes first because ResizeProgramStores derives the new element count from it.
    ignoreProgramChange_ = ignore;
    ResizeProgramStores();
}

// The block returned in bytes belongs to the caller, who frees it with std::free. Size tells two
// empty answers apart: 0 means the field exists but has nothing to give, -1 means the field is
// unknown here.
void PatchParameter_base::GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size) {
    bytes = nullptr;
    size = -1;
    switch (field) {
    case kFieldValue: {
        size = 0;
        const PatchStorageBase* store = Store(voice);
        const int32_t p = ResolveProgram(program);
        // Catches an explicit program beyond a shortened store: program 5 on a parameter with one
        // element gives a null block and size 0.
        if (store == nullptr || p < 0 || p >= store->Count())
            return;
        size = store->ElementSize(p);
        bytes = RawBlockCopy(store->ElementData(p), size);
        return;
    }
    case kFieldShortName: RawBlockOfText(name_, bytes, size); return;
    case kFieldLongName: {
        CString path = owner_ ? owner_->GetPath() : CString();
        RawBlockOfText(path + u"/" + name_, bytes, size);
        return;
    }
    case kFieldMenuItems:
        if (IsVariableSize())
            size = 0;
        else
            RawBlockOfText(CString(kParameterMenuItems), bytes, size);
        return;
    // A menu selection is an action and is not stored, so it reads back as -1.
    case kFieldMenuSelection: RawBlockOf(int32_t{-1}, bytes, size); return;
    case kFieldIgnoreProgramChange: RawBlockOf(ignoreProgramChange_, bytes, size); return;
    case kFieldPrivate: RawBlockOf(private_, bytes, size); return;
    case kFieldAutomation: RawBlockOf(controller_, bytes, size); return;
    case kFieldAutomationSysex: RawBlockOfText(sysex_, bytes, size); return;
    case kFieldGrab: RawBlockOf(grab_, bytes, size); return;
    case kFieldNormalized: RawBlockOf(GetNormalised(), bytes, size); return;
    case kFieldHostControl: RawBlockOf(false, bytes, size); return;
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
    case kFieldEnumList:
    case kFieldFileExtension: size = 0; return;
    default: return;
    }
}

void* PatchParameter_base::GetFieldData(int32_t field, int32_t voice, int32_t program) {
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(field, voice, program, bytes, size);
    return bytes;
}

// The size is found by building the whole block and freeing it again, so for large values a caller
// that also needs the bytes does better with one GetFieldRaw call.
int32_t PatchParameter_base::GetFieldSize(int32_t field, int32_t voice, int32_t program) {
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(field, voice, program, bytes, size);
    std::free(bytes);
    return size;
}

int32_t PatchParameter_base::FieldDatatype(int32_t field) const {
    switch (field) {
    case kFieldValue:
    case kFieldDefault: return ClassDatatype();
    case kFieldShortName:
    case kFieldLongName:
    case kFieldMenuItems:
    case kFieldEnumList:
    case kFieldFileExtension:
    case kFieldAutomationSysex: return 1;
    case kFieldMenuSelection:
    case kFieldAutomation: return 8;
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldHostControl: return 4;
    case kFieldNormalized: return 6;
    default: return -1;
    }
}

// Writes to a program that is not current stay silent, because the manager's call carries no
// program number and its receivers would take the data for the current value. Program -1 counts as
// current.
void PatchParameter_base::FieldChangedTail(int32_t field, const void* data, int32_t size, int32_t voice,
                                           int32_t program) {
    if (program != -1 && program != CurrentProgramIndex())
        return;
    if (manager_)
        manager_->OnParameterFieldChanged(this, field, voice, data, size);
}

// Value writes take their own path, then the typed class gets its chance through SetTypedField,
// and the switch handles what is left. Branches that return early, such as those for blocks that
// are too short, skip the final notification.
void PatchParameter_base::SetField(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program) {
    if (field == kFieldValue) {
        const int32_t p = ResolveProgram(program);
        PatchStorageBase* store = Store(voice);
        if (store == nullptr)
            return;
        if (!IsVariableSize() && (data == nullptr || size != store->ElementSize(0)))
            return; // a block of another size would be read past its end
        // Only a write for which SetElement returns true is sent to the twin and refreshes the
        // normalised field. The manager is told of the value in either case.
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
        // The long name is the owner's path followed by this name, so it changes along with it.
        NotifyFieldChanged(kFieldLongName, voice);
        break;
    }
    case kFieldMenuSelection:
        if (data != nullptr && size >= 4) {
            int32_t selection = 0;
            std::memcpy(&selection, data, 4);
            HandleMenuSelection(selection);
        }
        // Returns without the tail: HandleMenuSelection reports its own effect by writing the
        // automation field.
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
    default: return; // 2, 3, 16 and unknown fields are read-only
    }
    FieldChangedTail(field, data, size, voice, program);
}

// The block is freed as soon as the manager returns, so a receiver that needs the data later must
// copy it.
void PatchParameter_base::NotifyFieldChanged(int32_t field, int32_t voice) {
    if (manager_ == nullptr)
        return;
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(field, voice, -1, bytes, size);
    manager_->OnParameterFieldChanged(this, field, voice, bytes, size);
    std::free(bytes);
}

// SetField has already passed on the caller's bytes. This second notice rereads the store, so
// watchers end up with what is really held, even if SetField refused the block.
void PatchParameter_base::SetValueRaw(int32_t program, const void* bytes, int32_t size) {
    SetField(kFieldValue, bytes, size, 0, program);
    if (ResolveProgram(program) == CurrentProgramIndex())
        NotifyFieldChanged(kFieldValue, 0);
}

void PatchParameter_base::TakeReportedValue(int32_t program, const void* bytes, int32_t size) {
    applyingDspValue_ = true;
    SetField(kFieldValue, bytes, size, 0, program);
    applyingDspValue_ = false;
}

void PatchParameter_base::SetValueAtCurrentProgram(const std::vector<uint8_t>& raw) {
    SetValueRaw(CurrentProgramIndex(), raw.data(), static_cast<int32_t>(raw.size()));
}

// The numbers follow the order of kParameterMenuItems, where Learn is 1, so a change to that text
// needs a matching change here. Learn and UnLearn go through SetField so that the twin and the
// manager both hear of the new controller id.
void PatchParameter_base::HandleMenuSelection(int32_t selection) {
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
    default: break;
    }
}

// Copies voice 0's value at the current program into first to last, both included. The block is a
// private copy, so the range may contain the current program.
void PatchParameter_base::CopyValueToPrograms(int32_t /*source*/, int32_t first, int32_t last) {
    if (IgnoresProgramChange())
        return;
    void* bytes = nullptr;
    int32_t size = 0;
    GetFieldRaw(kFieldValue, 0, -1, bytes, size);
    for (int32_t p = first; p <= last; ++p)
        SetField(kFieldValue, bytes, size, 0, p);
    std::free(bytes);
}

// Stores nothing and sends nothing. The notices read the manager's current program and not the
// argument, so the manager must have switched before it calls this.
void PatchParameter_base::OnProgramChange(int32_t /*program*/) {
    if (IgnoresProgramChange())
        return;
    NotifyFieldChanged(kFieldValue, 0);
    NotifyFieldChanged(kFieldNormalized, 0);
}

// ---- IGuiHostParameter --------------------------------------------------------------

int32_t PatchParameter_base::IsAutomatable(bool& automatable) {
    automatable = CanBeAutomated() && !IsPrivate();
    return 0;
}

int32_t PatchParameter_base::IsPolyphonic(bool& polyphonic) {
    polyphonic = polyphonic_;
    return 0;
}

int32_t PatchParameter_base::AlwaysReportsToHost(bool& always) {
    always = AlwaysReportsToHost();
    return 0;
}

int32_t PatchParameter_base::IsPrivate(bool& isPrivate) {
    isPrivate = IsPrivate();
    return 0;
}

int32_t PatchParameter_base::GetHandle(int32_t& handle) {
    handle = UniqueSnowflake::GetHandle();
    return 0;
}

int32_t PatchParameter_base::GetFieldDatatype(int32_t field, int32_t& datatype) {
    datatype = FieldDatatype(field);
    return 0;
}

// For the value field, -1 directs the write to the current program. The result is 0 even when
// SetField ignores the data.
int32_t PatchParameter_base::WriteField(int32_t field, int32_t voice, const void* data, int32_t size) {
    SetField(field, data, size, voice, -1);
    return 0;
}

int32_t PatchParameter_base::GetFieldSize(int32_t field, int32_t voice, int32_t& size) {
    size = GetFieldSize(field, voice, -1);
    return 0;
}

int32_t PatchParameter_base::GetFieldData(int32_t field, int32_t voice, void*& data) {
    data = GetFieldData(field, voice, -1);
    return 0;
}

// ---- messages -----------------------------------------------------------------------

void PatchParameter_base::SendValueToDsp(int32_t program, int32_t voice, uint8_t flag) {
    interThreadQue* queue = GetDspQueue();
    const PatchStorageBase* store = Store(voice);
    if (queue == nullptr || store == nullptr || program < 0 || program >= store->Count())
        return;
    const int32_t size = store->ElementSize(program);
    // Counts the bytes after the length itself: 1 for the flag and 4 for the program, then the
    // optional voice and size, then the value. A 4-byte value gives 9 when monophonic and 13 when
    // polyphonic; a 10-byte variable-size value gives 19 when monophonic. It must match what is
    // written below.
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

void PatchParameter_base::SendControllerToDsp() {
    interThreadQue* queue = GetDspQueue();
    if (queue == nullptr)
        return;
    my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("CCID"));
    s << int32_t{4} << controller_;
    s.Send();
}

void PatchParameter_base::SendSysexToDsp() {
    interThreadQue* queue = GetDspQueue();
    if (queue == nullptr)
        return;
    my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("CCSX"));
    // Four bytes plus two for each character, so a text of 3 characters announces 10.
    s << static_cast<int32_t>(4 + 2 * sysex_.GetLength());
    s.WriteString(sysex_.View());
    s.Send();
}

void PatchParameter_base::WriteValue(my_output_stream& stream) {
    const PatchStorageBase* store = Store(0);
    const int32_t p = CurrentProgramIndex();
    const int32_t size = store ? store->ElementSize(p) : 0;
    // The size is written even when it is 0, so a reader knows that no bytes follow.
    if (IsVariableSize())
        stream << size;
    if (size > 0 && store->ElementData(p) != nullptr)
        stream.Write(store->ElementData(p), size);
}

void PatchParameter_base::OnDspMsg(int32_t messageId, my_input_stream& stream) {
    if (messageId == FourCharCode("lern")) {
        // Stored directly and not through SetField, which would send the controller id back to the
        // twin that has just reported it.
        stream >> controller_;
        NotifyFieldChanged(kFieldAutomation, 0);
    } else if (messageId == FourCharCode("ppc")) {
        uint8_t flag = 0;
        stream >> flag;
        // Raised only around ReadValues, so code reached from its notifications can ask IsFromDsp
        // about the value in hand.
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

void PatchParameter_base::ReadValues(my_input_stream& stream) {
    auto* queueStream = dynamic_cast<my_msg_que_input_stream*>(&stream);
    std::vector<uint8_t> bytes;
    // Keeps SetField from answering each stored value with a message to the twin. Every way out of
    // the loop is a break, so the reset at the end is reached.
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
        // Fixed-size types do not send a size, and all their elements share one, so the first
        // element of voice 0 supplies it.
        int32_t size = GetFieldSize(kFieldValue, 0, 0);
        if (IsVariableSize())
            stream >> size;
        // A bad size ends the whole list, because the start of the next entry can no longer be
        // found. Entries already applied stay.
        if (size < 0 || (queueStream && size > queueStream->Remaining()))
            break;
        bytes.resize(static_cast<size_t>(size));
        if (size > 0)
            stream.Read(bytes.data(), size);
        SetField(kFieldValue, bytes.data(), size, voice, program);
    }
    applyingDspValue_ = false;
}

// ---- building the DSP twin ----------------------------------------------------------

void PatchParameter_base::FillDspMirror(dsp_patch_parameter_base* twin) {
    twin->SetHandle(UniqueSnowflake::GetHandle());

    // Finds the position of the first plug bound to this parameter, leaving GUI pins that are not
    // parameter pins out of the count. With such a GUI pin first, then an ordinary pin, then the
    // bound one, the index is 1. It stays -1 when no plug matches.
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
    // The twin's stores take the same shape as the ones here, and must exist before WriteRaw
    // copies the values program by program for each voice.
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
    // The list serves one build only. Without new AddConnection calls, the next fill takes the
    // BindOwnerPlug branch.
    connections_.clear();
}
