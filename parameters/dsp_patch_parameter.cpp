/*
 * Keeps the values of one parameter for the audio thread, one store per voice with one element per
 * program, and moves them between the module pins, MIDI and host input, and the GUI twin. Input
 * from a controller or the host is converted to raw bytes, stored in the current program, sent to
 * the driven plugs and then marked for a report; a repeated value stops at the store. A message
 * from the GUI is stored and sent on, but not reported back. Set-up has an order: the stores must
 * exist before defaults are written, and the manager and owner handle must be set before plugs are
 * bound.
 */
#include "parameters/dsp_patch_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "types/conversions.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "engine/wb_audio_master.h"
#include "parameters/dsp_patch_manager.h"
#include "platform/threads/thread_role.h"

// ---- stores -------------------------------------------------------------------------

PatchStorageBase* dsp_patch_parameter_base::Store(int32_t voice) const {
    // An out-of-range voice gives null, so the callers test the result and skip the work instead
    // of indexing past the vector. Before AllocateStores has run, that applies to every voice.
    if (voice < 0 || voice >= VoiceCount())
        return nullptr;
    return stores_[static_cast<size_t>(voice)].get();
}

// The type-dependent calls here are virtual, so this runs on a finished object, not from the base
// constructor. Calling it again drops the stored values, which must then be filled anew.
void dsp_patch_parameter_base::AllocateStores(int32_t programs, int32_t voices) {
    // Rooms for what the GUI twin sends: values and "CCSX" and "meta"
    // texts within them arrive on the audio thread without allocating.
    scratch_.reserve(kDspValueRoom);
    // Half the byte room, because a UTF-16 character takes two bytes.
    received_.reserve(kDspValueRoom / 2);
    sysex_.Preallocate(kDspValueRoom / 2);
    ReserveMetadataRoom(kDspValueRoom / 2);
    stores_.clear();
    for (int32_t v = 0; v < voices; ++v) {
        if (IsVariableSize())
            stores_.push_back(std::make_unique<PatchStorageVariableSize>(programs, kDspValueRoom));
        else
            stores_.push_back(std::make_unique<PatchStorageFixedSize>(programs, ValueSize()));
    }
}

// With a single program the index must stay 0: if the manager is at program 5, element 5 does not
// exist in such a store. Looking at the first store is enough, since AllocateStores gives every
// voice the same program count.
int32_t dsp_patch_parameter_base::CurrentProgramIndex() const {
    if (stores_.empty() || stores_[0]->Count() <= 1 || manager_ == nullptr)
        return 0;
    return manager_->GetCurrentProgram();
}

// A voice without a store is ignored. No changed bit is set here, so a later report does not
// include this write unless something else marks the element.
void dsp_patch_parameter_base::WriteRaw(const void* bytes, int32_t size, int32_t program, int32_t voice) {
    if (PatchStorageBase* store = Store(voice))
        store->SetElement(bytes, size, program);
}

void dsp_patch_parameter_base::SetRawForCurrentProgram(const void* bytes, int32_t size, int32_t voice) {
    WriteRaw(bytes, size, CurrentProgramIndex(), voice);
}

// False means either that the voice has no store or that the bytes equal what was there. SetValue
// and SetNormalised rely on this to stay quiet when a controller repeats itself.
bool dsp_patch_parameter_base::StoreCurrent(int32_t voice, const void* bytes, int32_t size) {
    PatchStorageBase* store = Store(voice);
    return store != nullptr && store->SetElement(bytes, size, CurrentProgramIndex());
}

// Fixed-size values carry no length in the stream, while text and blobs are preceded by a
// four-byte size. WriteValue uses the same layout, so the two must be changed together.
void dsp_patch_parameter_base::ReadValue(my_input_stream& stream, int32_t voice, int32_t program) {
    int32_t size = ValueSize();
    if (IsVariableSize())
        stream >> size;
    // The cast gives null for other kinds of stream, and then only a negative size is refused. A
    // message that claims more bytes than it has left is dropped before anything is read, and the
    // old element stays.
    auto* queueStream = dynamic_cast<my_msg_que_input_stream*>(&stream);
    if (size < 0 || (queueStream && size > queueStream->Remaining()))
        return;
    // The buffer only grows. Sizes up to the capacity reserved in AllocateStores resize without
    // allocating; a longer value allocates once and keeps the larger buffer.
    if (scratch_.size() < static_cast<size_t>(size))
        scratch_.resize(static_cast<size_t>(size));
    if (size > 0)
        stream.Read(scratch_.data(), size);
    WriteRaw(scratch_.data(), size, program, voice);
}

void dsp_patch_parameter_base::WriteValue(my_output_stream& stream, int32_t voice, int32_t program) {
    const PatchStorageBase* store = Store(voice);
    const int32_t size = store ? store->ElementSize(program) : 0;
    if (IsVariableSize())
        stream << size;
    if (size > 0 && store->ElementData(program))
        stream.Write(store->ElementData(program), size);
}

// ---- set-up -------------------------------------------------------------------------

void dsp_patch_parameter_base::SetupFromDescription(const ModuleParameterInfo& description,
                                                    const InterfaceObject* plugDescription) {
    // Without an owner handle MarkChangedAndQueue returns at once, so this parameter never queues
    // a report.
    ownerHandle_ = -1;
    // The id must be set before the voice-id test below, which reads controllerId_.
    SetControllerId(description.automation);
    const int32_t plugFlags = plugDescription ? plugDescription->Flags() : 0;
    polyphonic_ = (plugFlags & IO_POLYPHONIC) != 0;
    polyphonicGate_ = (plugFlags & IO_POLYPHONIC_GATE) != 0;
    const int32_t programs = (description.flags & 0x2) ? 1 : kPatchProgramCount;
    AllocateStores(programs, polyphonic_ ? kParameterVoiceCount : 1);
    // Each voice stores its own number, so voice 5 holds 5. A default text would give all voices
    // the same value, so it is not used in this case.
    if (controllerId_ == MakeControllerId(kControllerVoiceId, 0)) {
        for (int32_t v = 0; v < VoiceCount(); ++v)
            WriteRaw(&v, 4, 0, v);
    } else {
        SetAllFromText(description.defaultText);
    }
}

void dsp_patch_parameter_base::SetControllerId(int32_t id) {
    controllerId_ = id;
    // Without a manager the id is only remembered. SetManager does not file it, so the manager has
    // to be set first for the controller to be routed here.
    if (manager_)
        manager_->SetController(this, id);
}

void dsp_patch_parameter_base::AddDrivenPlug(UPlug* plug) {
    // Several inputs can share one setter plug, and a second entry would send the same value to it
    // twice.
    if (std::find(drivenPlugs_.begin(), drivenPlugs_.end(), plug) == drivenPlugs_.end())
        drivenPlugs_.push_back(plug);
}

void dsp_patch_parameter_base::ConnectPins(const std::vector<UPlug*>& inputs) {
    WbAudioMaster* master = manager_ ? manager_->GetAudioMaster() : nullptr;
    if (master)
        master->RegisterObject(this, UniqueSnowflake::GetHandle());
    // These three controllers use plugs that the setter module already has, by their index in its
    // plug list. The numbers must follow the order of that list; other controllers keep -1 and get
    // a new plug for each input.
    int32_t fixedPlug = -1;
    if (controllerId_ == MakeControllerId(kControllerPolyGate, 0))
        fixedPlug = 4;
    else if (controllerId_ == MakeControllerId(kControllerVoiceActive, 0))
        fixedPlug = 2;
    else if (controllerId_ == MakeControllerId(kControllerVoiceId, 0))
        fixedPlug = 3;
    DspPatchContainerLink* link = manager_ ? manager_->GetLink() : nullptr;
    for (UPlug* input : inputs) {
        // The setter is looked up from the container of each input's module, so inputs in
        // different containers may be driven by different setters. An input without a setter stays
        // unconnected.
        ug_base* setter = link ? link->GetPatchParameterSetter(input->GetOwner()->GetContainer()) : nullptr;
        if (setter == nullptr)
            continue;
        UPlug* from = nullptr;
        if (fixedPlug >= 0) {
            if (fixedPlug >= setter->GetPlugCount())
                continue;
            from = setter->GetPlug(fixedPlug);
            AddDrivenPlug(from);
        } else {
            // The new plug takes the input's datatype, and direction 1 makes it an output. Its
            // storage is allocated before it is added and connected.
            from = new UPlug(setter, 1, input->GetDatatype());
            from->AllocateStorage();
            setter->AddPlug(from);
            drivenPlugs_.push_back(from);
        }
        ug_base::ConnectPlugs(from, input);
        from->SetFlag(UPF_CHANGED);
    }
}

void dsp_patch_parameter_base::BindOwnerPlug(int32_t plugIndex) {
    WbAudioMaster* master = manager_ ? manager_->GetAudioMaster() : nullptr;
    if (master == nullptr)
        return;
    master->RegisterObject(this, UniqueSnowflake::GetHandle());
    // The owner is found through ownerHandle_, so SetOwnerHandle must come before this call. An
    // unknown handle or an object of another type gives null, and the parameter stays unbound.
    auto* owner = dynamic_cast<ug_base*>(master->FindObjectByHandle(ownerHandle_));
    if (owner == nullptr || plugIndex < 0 || plugIndex >= owner->GetPlugCount())
        return;
    sourcePlug_ = owner->GetPlug(plugIndex);
    // For an input plug, the plug that feeds it becomes the driven one, so values are sent at the
    // source end of the connection.
    if (!sourcePlug_->connectors.empty())
        AddDrivenPlug(sourcePlug_->connectors.front()->from);
    // For an output the direction is reversed: the module produces the value. The link is asked to
    // watch it, and the changes come back through SetFromPin.
    if (sourcePlug_->GetDirection() == 1) {
        if (DspPatchContainerLink* link = manager_->GetLink())
            link->WatchParameter(owner->GetContainer(), this);
    }
}

bool dsp_patch_parameter_base::IsDrivenByModuleOutput() const {
    return sourcePlug_ != nullptr && sourcePlug_->GetDirection() == 1;
}

// ---- values to the pins -------------------------------------------------------------

void dsp_patch_parameter_base::SendValueToPins(timestamp_t time, int32_t voice) {
    const PatchStorageBase* store = Store(voice);
    if (store == nullptr)
        return;
    const int32_t program = CurrentProgramIndex();
    const void* bytes = store->ElementData(program);
    const int32_t size = store->ElementSize(program);
    DspPatchContainerLink* link = manager_ ? manager_->GetLink() : nullptr;
    for (UPlug* plug : drivenPlugs_) {
        // A monophonic value goes straight to the plug. A polyphonic one has to find the voice
        // that plays the key, which needs the link, so without one nothing is sent.
        if (!polyphonic_) {
            ug_base::SendPlugData(time, plug, size, bytes);
            continue;
        }
        if (link == nullptr)
            continue;
        ug_container* container = plug->GetOwner()->GetContainer();
        const int32_t mode = manager_->GetVoiceAllocationMode();
        if (polyphonicGate_) {
            // The gate stays 0 when the element is missing or shorter than four bytes, and that
            // counts as a key release.
            float gate = 0.0f;
            if (bytes != nullptr && size >= 4)
                std::memcpy(&gate, bytes, 4);
            if (gate > 0.0f) {
                // The note must start before the value is forwarded, because the forward below
                // looks up the voice by its key. If the note is refused, the remaining plugs are
                // skipped too.
                if (!link->NoteOn(container, time, voice, 1.0f, mode))
                    return;
            } else {
                link->ReleaseKey(container, time, voice, mode);
            }
        }
        if (plug->connectors.empty())
            continue;
        // The value is addressed to the first input connected to the plug, by module handle and
        // plug index, so that the link can find the matching module in the right voice.
        const UPlug* to = plug->connectors.front()->to;
        link->ForwardToVoiceOfKey(container, time, voice, to->GetOwner()->GetHandle(), to->GetIndex(), bytes, size);
    }
}

void dsp_patch_parameter_base::ResendValue(bool flag, int32_t voice, timestamp_t time) {
    // The module output is the source of this value, so nothing may be pushed against it. OnUiMsg
    // hands a GUI value to the owner module instead.
    if (IsDrivenByModuleOutput())
        return;
    DspPatchContainerLink* link = manager_ ? manager_->GetLink() : nullptr;
    for (UPlug* plug : drivenPlugs_) {
        ug_base* module = plug->GetOwner();
        module->Wake();
        // A program change by MIDI reaches the modules at its own sample,
        // not at the start of the sub-block it falls in.
        SendValueToPins(time == kAtSubBlockEnd ? module->GetClock() : std::max(time, module->GetClock()), voice);
        const float normalised = GetNormalised();
        if (normalised >= 0.0f && link)
            link->SendParameterAsMidi(module->GetContainer(), normalised, controllerId_, sysex_, flag);
    }
}

void dsp_patch_parameter_base::SetValue(timestamp_t time, int32_t voice, const void* bytes, int32_t size) {
    // Storing comes first, because SendValueToPins and the report both read the value back from
    // the store.
    if (StoreCurrent(voice, bytes, size)) {
        SendValueToPins(time, voice);
        MarkChangedAndQueue(false, voice);
    }
}

void dsp_patch_parameter_base::SetFromPin(int32_t voice, UPlug* plug) {
    WB_AUDIO_THREAD();
    // A monophonic parameter keeps its value in voice 0, so a higher voice number would find no
    // store and the value would be lost.
    if (!polyphonic_)
        voice = 0;
    SetFromSource(voice, plug);
    MarkChangedAndQueue(false, voice);
}

void dsp_patch_parameter_base::OnProgramChange(int32_t /*oldProgram*/, int32_t /*newProgram*/, timestamp_t time) {
    // Only a parameter with one value per program can change here. Polyphonic and single-program
    // parameters keep the value they have.
    if (!polyphonic_ && !stores_.empty() && stores_[0]->Count() > 1)
        ResendValue(true, 0, time);
}

// ---- reports to the GUI twin --------------------------------------------------------

void dsp_patch_parameter_base::MarkChangedAndQueue(bool fromHost, int32_t voice) {
    if (ownerHandle_ < 0)
        return;
    PatchStorageBase* store = Store(voice);
    if (store == nullptr)
        return;
    // The flag stays set until the next report, so one change from elsewhere is enough to mark a
    // whole batch as not purely from the host.
    if (!fromHost)
        pendingNonHostChange_ = true;
    // The bit is set before the queue is asked for a turn, since WriteMessage finds its elements
    // by these bits. Several changes before that turn leave one bit and send only the latest
    // value.
    store->SetChanged(CurrentProgramIndex(), true);
    WbAudioMaster* master = manager_ ? manager_->GetAudioMaster() : nullptr;
    if (master == nullptr || master->GetApplication() == nullptr)
        return;
    master->GetApplication()->GetDspToGuiQueue().QueueClient(this, reportAtOnce_);
}

int32_t dsp_patch_parameter_base::ReportLength() const {
    // One byte for the origin flag and four for the closing -1. Each changed element adds eight
    // bytes for voice and program, four more for a size if it varies, and its data. Two changed
    // floats give 5 + 12 + 12 = 29.
    int32_t length = 1 + 4;
    for (const auto& store : stores_) {
        for (int32_t p = store->Count() - 1; p >= 0; --p) {
            if (store->IsChanged(p))
                length += 8 + (IsVariableSize() ? 4 : 0) + store->ElementSize(p);
        }
    }
    return length;
}

void dsp_patch_parameter_base::WriteMessage(my_output_stream& stream) {
    // The length is taken while the changed bits are still set; the loop below clears them.
    // ReportLength must count exactly what is written here, or the reader loses its place in the
    // queue.
    stream << UniqueSnowflake::GetHandle() << FourCharCode("ppc") << ReportLength();
    stream << static_cast<uint8_t>(pendingNonHostChange_ ? 0 : 1);
    for (int32_t v = 0; v < VoiceCount(); ++v) {
        PatchStorageBase* store = stores_[static_cast<size_t>(v)].get();
        for (int32_t p = store->Count() - 1; p >= 0; --p) {
            if (!store->IsChanged(p))
                continue;
            stream << v << p;
            const int32_t size = store->ElementSize(p);
            if (IsVariableSize())
                stream << size;
            if (size > 0)
                stream.Write(store->ElementData(p), size);
            store->SetChanged(p, false);
        }
    }
    // The -1 stands where the next voice number would be and ends the list.
    stream << int32_t{-1};
    pendingNonHostChange_ = false;
}

// ---- messages from the GUI twin -----------------------------------------------------

void dsp_patch_parameter_base::OnUiMsg(int32_t messageId, my_input_stream& stream) {
    if (messageId == FourCharCode("meta")) {
        ReadMetadata(stream);
    } else if (messageId == FourCharCode("CCID")) {
        int32_t id = -1;
        stream >> id;
        SetControllerId(id);
    } else if (messageId == FourCharCode("CCSX")) {
        stream.ReadString(received_);
        sysex_ = std::u16string_view(received_);
    } else if (messageId == FourCharCode("ppc")) {
        uint8_t flag = 0;
        int32_t program = 0;
        int32_t voice = 0;
        stream >> flag >> program;
        // The voice is in the message only for a polyphonic parameter, so both twins must agree on
        // that setting. Otherwise the value would be read from the wrong position.
        if (polyphonic_)
            stream >> voice;
        ReadValue(stream, voice, program);
        // A value for another program is only stored. It reaches the pins when that program is
        // selected and OnProgramChange sends it.
        if (program == CurrentProgramIndex()) {
            ResendValue(flag != 0, voice);
            if (IsDrivenByModuleOutput())
                sourcePlug_->GetOwner()->OnValueFromGui(sourcePlug_);
        }
    }
}

// ---- typed parameters ---------------------------------------------------------------

namespace {
template <typename R>
float NormaliseRange(R value, R minimum, R maximum) {
    // Both operands become floats first, so an integer range is not cut to 0 or 1 by integer
    // division. With a range of 20 to 220, a value of 70 gives 50 / 200 = 0.25.
    const float x = (static_cast<float>(value) - static_cast<float>(minimum)) /
                    (static_cast<float>(maximum) - static_cast<float>(minimum));
    // An empty range with the value on its bound gives 0 / 0. This test has to precede the clamp,
    // which would pass a NaN through unchanged.
    if (std::isnan(x))
        return 0.0f;
    return std::clamp(x, 0.0f, 1.0f);
}
} // namespace

template <typename T, typename M>
T dsp_patch_parameter<T, M>::GetValue(int32_t voice) const {
    const PatchStorageBase* store = Store(voice);
    if (store == nullptr)
        return T{};
    const int32_t p = CurrentProgramIndex();
    return Value::FromRaw(store->ElementData(p), store->ElementSize(p));
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::OnMidiController(timestamp_t time, int32_t voice, float x) {
    // Fixed-size values are built on the stack: no allocation on the audio
    // thread. Text and blob parameters become empty.
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>) {
        // Linear across the range: from 20 to 220, x = 0.25 gives 20 + 200 * 0.25 = 70.
        const float value = meta_.GetMinimum() + (meta_.GetMaximum() - meta_.GetMinimum()) * x;
        SetValue(time, voice, &value, 4);
    } else if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        const int32_t value = RangedIntFromNormalised(meta_.GetMinimum(), meta_.GetMaximum(), x);
        SetValue(time, voice, &value, 4);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        int32_t value = 0;
        meta_.ValueFromNormalised(x, value);
        SetValue(time, voice, &value, 4);
    } else if constexpr (std::is_same_v<T, bool>) {
        // The switch point belongs to the upper half, so exactly 0.5 turns the value on.
        const bool value = x >= 0.5f;
        SetValue(time, voice, &value, 1);
    } else {
        (void)x;
        SetValue(time, voice, nullptr, 0);
    }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::SetNormalised(float x) {
    // Text and blob parameters have no normalised form, so this stays false and they keep their
    // value.
    bool changed = false;
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>) {
        const float value = meta_.GetMinimum() + (meta_.GetMaximum() - meta_.GetMinimum()) * x;
        changed = StoreCurrent(0, &value, 4);
    } else if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        const int32_t value = RangedIntFromNormalised(meta_.GetMinimum(), meta_.GetMaximum(), x);
        changed = StoreCurrent(0, &value, 4);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        int32_t value = 0;
        meta_.ValueFromNormalised(x, value);
        changed = StoreCurrent(0, &value, 4);
    } else if constexpr (std::is_same_v<T, bool>) {
        const bool value = x >= 0.5f;
        changed = StoreCurrent(0, &value, 1);
    } else {
        (void)x;
    }
    if (changed) {
        // Reported as a host change, which is why this does not go through SetValue; that one
        // always reports a non-host change.
        ResendValue(false, 0);
        MarkChangedAndQueue(true, 0);
    }
}

template <typename T, typename M>
float dsp_patch_parameter<T, M>::GetNormalised() {
    // Reads voice 0 at the current program. A stored value outside the range is reported as 0 or
    // 1, without changing the store.
    if constexpr (std::is_same_v<M, MetaData_ranged<float>> || std::is_same_v<M, MetaData_ranged<int>>)
        return NormaliseRange(GetValue(), meta_.GetMinimum(), meta_.GetMaximum());
    else if constexpr (std::is_same_v<M, MetaData_enum>)
        return meta_.ValueToNormalised(GetValue());
    else if constexpr (std::is_same_v<T, bool>)
        return GetValue() ? 1.0f : 0.0f;
    else
        return 0.0f;
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::ReserveMetadataRoom(int32_t characters) {
    if constexpr (std::is_same_v<M, MetaData_enum> || std::is_same_v<M, MetaData_filename>)
        meta_.Reserve(static_cast<size_t>(characters));
    else
        (void)characters;
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::ReadMetadata(my_input_stream& stream) {
    if constexpr (std::is_same_v<M, MetaData_ranged<float>> || std::is_same_v<M, MetaData_ranged<int>>) {
        // The bounds are read in the parameter's own type, so the sender must write two floats or
        // two ints to match. The stored value is left alone, even if it now lies outside the new
        // range.
        T minimum{};
        T maximum{};
        stream >> minimum >> maximum;
        meta_.SetRange(minimum, maximum);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        stream.ReadString(received_);
        meta_.SetEnumList(received_);
    } else if constexpr (std::is_same_v<M, MetaData_filename>) {
        stream.ReadString(received_);
        meta_.SetFileExtension(std::u16string_view(received_));
    } else {
        (void)stream;
    }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::SetFromSource(int32_t voice, UPlug* plug) {
    if (plug == nullptr || plug->GetValuePtr() == nullptr)
        return;
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        // Enum pins carry 16 bits while the store holds 32, so the value is widened before its
        // four bytes are copied.
        const int32_t value = plug->Value<int16_t>();
        StoreCurrent(voice, &value, 4);
    } else if constexpr (std::is_same_v<T, CString>) {
        const CString& text = plug->Value<CString>();
        // The size is in bytes, two per UTF-16 character and without a terminator: "abc" is stored
        // as 6 bytes.
        StoreCurrent(voice, text.GetString(), text.GetLength() * 2);
    } else if constexpr (std::is_same_v<T, MpBlob>) {
        const MpBlob& blob = plug->Value<MpBlob>();
        StoreCurrent(voice, blob.GetData(), blob.GetSize());
    } else {
        const T value = plug->Value<T>();
        StoreCurrent(voice, &value, static_cast<int32_t>(sizeof(T)));
    }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::SetAllFromText(const CString& text) {
    // The text is parsed once, and the same bytes are copied to every element. Without stores the
    // loop does nothing, so AllocateStores has to come first.
    const std::vector<uint8_t> raw = Value::ToRaw(Value::Parse(text));
    for (int32_t v = 0; v < VoiceCount(); ++v) {
        PatchStorageBase* store = Store(v);
        for (int32_t p = 0; p < store->Count(); ++p)
            store->SetElement(raw.data(), static_cast<int32_t>(raw.size()), p);
    }
}

// The template bodies are visible only in this file, so each value and metadata pair in use needs
// a line here and a matching extern line in the header. A pair missing here fails at link time.
template class dsp_patch_parameter<CString, MetaData_filename>;
template class dsp_patch_parameter<int, MetaData_enum>;
template class dsp_patch_parameter<float, MetaData_ranged<float>>;
template class dsp_patch_parameter<bool, MetaData_none>;
template class dsp_patch_parameter<int, MetaData_ranged<int>>;
template class dsp_patch_parameter<MpBlob, MetaData_none>;
