/*
 * Carries values and stream states between module instances. An audio output owns a sample block
 * and an audio input only refers to its source's block; other values live in a module's member, in
 * the plug's cell or in storage the plug allocates. A value text becomes raw bytes in
 * EncodeValueText and is written by ApplyRawValue, or travels in a message to the audio thread
 * while blocks run. A plug with no storage of its module's needs AllocateStorage first, because
 * writes to a null valuePtr are dropped.
 */
#include "engine/uplug.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "catalogue/interface_object.h"
#include "types/conversions.h"
#include "types/enum_list.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "types/mp_blob.h"
#include "platform/threads/thread_role.h"

const char* GetStatString(int32_t state) {
    switch (state) {
    case ST_STOP: return "ST_STOP";
    case ST_STATIC: return "ST_STATIC";
    case ST_RUN: return "ST_RUN";
    default: return "GetStatString ERROR";
    }
}

// ---- connector ----------------------------------------------------------------

connector::connector(UPlug* fromPlug, UPlug* toPlug) : from(fromPlug), to(toPlug) {
    // Wires are appended, so the front of an input's list is its oldest wire, the one IsDriven and
    // SetValueText take as its source.
    from->connectors.push_back(this);
    to->connectors.push_back(this);
}

connector::~connector() {
    if (from)
        from->RemoveConnector(this);
    if (to)
        to->RemoveConnector(this);
}

// ---- USampBlock ---------------------------------------------------------------

USampBlock::USampBlock(int n) : size_(n < 0 ? 0 : n) {
    // For n = 64 this is 64 * 4 + 32 = 288 bytes, and the fill below covers all 72 floats, so the
    // spare bytes are zero too.
    const size_t bytes = static_cast<size_t>(size_) * sizeof(float) + 32;
    samples_ = static_cast<float*>(::operator new(bytes, std::align_val_t(16)));
    std::fill(samples_, samples_ + bytes / sizeof(float), 0.0f);
}

USampBlock::~USampBlock() { ::operator delete(samples_, std::align_val_t(16)); }

void USampBlock::Fill(float value, int n) {
    for (int i = n - 1; i >= 0; --i)
        samples_[i] = value;
}

void USampBlock::FillRange(int start, int count, float value) {
    std::fill(samples_ + start, samples_ + start + count, value);
}

// ---- EnumValueGuard -----------------------------------------------------------

EnumValueGuard::EnumValueGuard(std::u16string_view list, std::u16string_view defaultText) {
    if (list == u"{AUTO}")
        return;
    it_enum_list items(list);
    if (items.IsRange()) {
        if (items.Low() <= items.High())
            spans_.push_back({items.Low(), items.High()});
    } else {
        std::vector<int32_t> values;
        for (items.First(); !items.IsDone(); items.Next())
            values.push_back(items.CurrentItem()->value);
        std::sort(values.begin(), values.end());
        for (int32_t v : values) {
            // Joins equal and neighbouring values: 3, 1, 2, 7, 2 sort to 1, 2, 2, 3, 7 and give
            // the runs 1..3 and 7..7. The sum is made in 64 bits so that a run ending at the
            // largest int32_t does not overflow.
            if (!spans_.empty() && v <= spans_.back().hi + int64_t{1})
                spans_.back().hi = std::max(spans_.back().hi, v);
            else
                spans_.push_back({v, v});
        }
    }
    if (spans_.empty())
        return;
    // Goes back to the first item in list order, which need not be the smallest value; the stated
    // default replaces it only when a run holds it.
    items.First();
    fallback_ = items.CurrentItem()->value;
    const int32_t stated = static_cast<int16_t>(StringToInt(defaultText, 10));
    if (Holds(stated))
        fallback_ = stated;
}

EnumValueGuard::EnumValueGuard(const InterfaceObject& d) {
    if (d.Datatype() != DT_ENUM || (d.Flags() & IO_AUTO_ENUM_LIST) || d.HasOpenEnumList())
        return;
    *this = EnumValueGuard(d.MetadataRef().View(), d.DefaultRef().View());
}

bool EnumValueGuard::Holds(int32_t value) const {
    // Finds the first run that starts above the value, so only the run before it can hold the
    // value. With runs 1..3 and 7..7, 5 is tested against 1..3 and fails, and 0 has no run before
    // it.
    const auto after =
        std::upper_bound(spans_.begin(), spans_.end(), value, [](int32_t v, const Span& s) { return v < s.lo; });
    return after != spans_.begin() && value <= std::prev(after)->hi;
}

int32_t EnumValueGuard::Bound(int32_t value) const { return spans_.empty() || Holds(value) ? value : fallback_; }

// ---- UPlug --------------------------------------------------------------------

namespace {
int32_t PlugFlagsFromDescription(int32_t pinFlags) {
    int32_t f = 0;
    // This bit is inverted: the plug is marked when the description does not claim a linear input.
    if ((pinFlags & IO_LINEAR_INPUT) == 0)
        f |= UPF_NOT_LINEAR;
    if (pinFlags & IO_ADDER_INPUT)
        f |= UPF_ADDER_INPUT;
    if (pinFlags & IO_ANY_PARAMETER_BINDING)
        f |= UPF_PARAMETER_BOUND;
    if (pinFlags & IO_HOST_CONNECT)
        f |= UPF_HOST_CONNECT;
    if (pinFlags & IO_PASSED_ON)
        f |= UPF_PASSED_ON;
    return f;
}
} // namespace

UPlug::UPlug(ug_base* ownerModule, const InterfaceObject* description) : owner(ownerModule), ownStorage(nullptr) {
    // A non-null address here is kept by AllocateStorage, except for audio pins, which get their
    // own block or cell.
    valuePtr = description->GetStorage();
    // Modules hand the address of their float-pointer member for the samples.
    bufferPtrVar = reinterpret_cast<float**>(description->BufferPointerAddress());
    direction = description->GetDirection();
    // A parameter-bound pin feeds the parameter on the DSP side, and the
    // other way round.
    if (description->Flags() & IO_PATCH_PARAMETER)
        direction = 1 - direction;
    datatype = description->Datatype();
    pinId = description->PlugIndex();
    flags = PlugFlagsFromDescription(description->Flags());
    enumGuard = EnumValueGuard(*description);
    ReserveTextRoom();
}

void UPlug::ReserveTextRoom() {
    if (datatype == DT_TEXT && valuePtr != nullptr)
        static_cast<CString*>(valuePtr)->Preallocate(kTextRoom);
}

UPlug::UPlug(ug_base* ownerModule, int32_t dir, int32_t type)
    : owner(ownerModule), direction(dir), datatype(type), ownStorage(nullptr) {}

// The clone shares no storage: valuePtr stays null, and the ownership bit is masked out so that
// the clone does not try to free what the other plug allocated.
UPlug::UPlug(ug_base* ownerModule, const UPlug* copyOf)
    : owner(ownerModule),
      direction(copyOf->direction),
      datatype(copyOf->datatype),
      flags(copyOf->flags & ~UPF_OWNS_STORAGE),
      ownStorage(nullptr),
      pinId(copyOf->pinId),
      enumGuard(copyOf->enumGuard) {}

UPlug::~UPlug() {
    FreeOwnStorage();
    // This drops the pointers without deleting the wires. A wire calls back into both its plugs
    // when deleted, so it has to go before either of them.
    connectors.clear();
}

void UPlug::FreeOwnStorage() {
    if ((flags & UPF_OWNS_STORAGE) == 0)
        return;
    // ownStorage is a void pointer, so each case must delete the very type that AllocateStorage
    // created for that datatype and direction.
    switch (datatype) {
    case DT_TEXT: delete static_cast<CString*>(ownStorage); break;
    case DT_MIDI:
        if (direction == 1)
            delete static_cast<int32_t*>(ownStorage);
        else
            delete static_cast<uint8_t*>(ownStorage);
        break;
    case DT_DOUBLE: delete static_cast<double*>(ownStorage); break;
    case DT_AUDIO: delete static_cast<USampBlock*>(ownStorage); break;
    case DT_BLOB: delete static_cast<MpBlob*>(ownStorage); break;
    default: break;
    }
    ownStorage = nullptr;
    flags &= ~UPF_OWNS_STORAGE;
}

bool UPlug::IsDriven() const {
    if (connectors.empty())
        return false;
    if (direction == 1)
        return true;
    // For an input only the first wire counts, and a source on a container's boundary module is
    // not a driver: that is where hidden sources holding default values live.
    return (connectors.front()->from->owner->GetFlags() & UGF_CONTAINER_IO) == 0;
}

USampBlock* UPlug::GetSampleBlock() const {
    if (valuePtr == nullptr)
        return nullptr;
    if (direction == 1)
        return static_cast<USampBlock*>(valuePtr);
    // An input's valuePtr is the address of a cell holding the source's block, one step further
    // away than an output's; the result is null until that cell is set.
    return *static_cast<USampBlock* const*>(valuePtr);
}

float* UPlug::GetSamplePtr() const {
    USampBlock* b = GetSampleBlock();
    return b ? b->GetBlock() : nullptr;
}

float UPlug::GetValue() const { return GetSamplePtr()[owner->BlockPosition()]; }

void UPlug::RemoveConnector(connector* c) {
    auto it = std::find(connectors.begin(), connectors.end(), c);
    if (it != connectors.end())
        connectors.erase(it);
}

void UPlug::AllocateStorage() {
    WB_GUI_THREAD();
    if (datatype == DT_AUDIO) {
        if (direction == 1) {
            if ((flags & UPF_OWNS_STORAGE) == 0) {
                flags |= UPF_OWNS_STORAGE;
                ownStorage = new USampBlock(owner->AudioMaster()->GetSubBlockSize());
            }
            valuePtr = ownStorage;
        } else {
            // The cell holds the source output's block once connected.
            if ((flags & UPF_OWNS_STORAGE) == 0 && valuePtr != &cellBlock) {
                // A repeated call finds valuePtr already at the cell and skips this, so the
                // reference to a connected source's block is not wiped.
                cellBlock = nullptr;
                valuePtr = &cellBlock;
            }
        }
        return;
    }
    if (valuePtr != nullptr)
        return;
    switch (datatype) {
    case DT_ENUM:
    case DT_BOOL:
    case DT_FLOAT:
    case DT_INT:
        // Clears all four bytes, so the value starts as zero whichever of the four types reads it.
        // The cell is part of the plug, so UPF_OWNS_STORAGE stays clear and nothing is deleted
        // later.
        cellInt = 0;
        valuePtr = &cellInt;
        break;
    case DT_TEXT:
        flags |= UPF_OWNS_STORAGE;
        ownStorage = new CString();
        valuePtr = ownStorage;
        ReserveTextRoom();
        break;
    case DT_MIDI:
        flags |= UPF_OWNS_STORAGE;
        if (direction == 1)
            ownStorage = new int32_t(0);
        else
            ownStorage = new uint8_t(0);
        valuePtr = ownStorage;
        break;
    case DT_DOUBLE:
        flags |= UPF_OWNS_STORAGE;
        ownStorage = new double(0.0);
        valuePtr = ownStorage;
        break;
    case DT_BLOB:
        flags |= UPF_OWNS_STORAGE;
        ownStorage = new MpBlob();
        valuePtr = ownStorage;
        break;
    default: break;
    }
}

int32_t UPlug::EncodeValueText(int32_t type, const CString& text, std::vector<uint8_t>& out) {
    const std::u16string_view t = text.View();
    int32_t word = 0;
    switch (type) {
    case DT_ENUM: word = static_cast<int16_t>(StringToInt(t, 10)); break;
    case DT_TEXT:
        out.assign(reinterpret_cast<const uint8_t*>(t.data()), reinterpret_cast<const uint8_t*>(t.data() + t.size()));
        return static_cast<int32_t>(out.size());
    case DT_DOUBLE: {
        const double d = StringToDouble(t);
        out.resize(8);
        std::memcpy(out.data(), &d, 8);
        return 8;
    }
    case DT_BOOL: word = StringToInt(t, 10) != 0 ? 1 : 0; break;
    case DT_AUDIO: {
        // A text in volts gives the sample value: 10 V is 1.0.
        const float v = static_cast<float>(StringToDouble(t) / 10.0);
        std::memcpy(&word, &v, 4);
        break;
    }
    case DT_FLOAT: {
        const float v = static_cast<float>(StringToDouble(t));
        std::memcpy(&word, &v, 4);
        break;
    }
    case DT_INT: word = StringToInt(t, 10); break;
    default: return -1; // MIDI and blob values are not parsed from text
    }
    out.resize(4);
    std::memcpy(out.data(), &word, 4);
    return 4;
}

void UPlug::ParseValue(const CString& text) {
    std::vector<uint8_t> bytes;
    const int32_t count = EncodeValueText(datatype, text, bytes);
    // A count of 0 is a valid empty text and clears a text plug; only -1, for datatypes not parsed
    // from text, leaves the storage untouched.
    if (count >= 0)
        ApplyRawValue(bytes.data(), count);
}

bool UPlug::ApplyRawValue(const uint8_t* bytes, int32_t count) {
    if (valuePtr == nullptr)
        return false;
    int32_t word = 0;
    // A short value fills the first bytes and the rest stay zero. On a little-endian machine the
    // two bytes FF FF give 65535, which the enum case below turns into -1.
    if (count > 0)
        std::memcpy(&word, bytes, static_cast<size_t>(std::min<int32_t>(count, 4)));
    switch (datatype) {
    case DT_ENUM: {
        // A 16-bit value sign-extends; a wider one is checked whole, so that
        // 65537 is not taken for 1.
        const int32_t value = count >= 4 ? word : static_cast<int16_t>(word);
        *static_cast<int16_t*>(valuePtr) = static_cast<int16_t>(enumGuard.Bound(value));
        break;
    }
    case DT_TEXT:
        // Assigned in place: no allocation while the text fits its storage.
        *static_cast<CString*>(valuePtr) =
            std::u16string_view(reinterpret_cast<const char16_t*>(bytes), static_cast<size_t>(count / 2));
        break;
    // A value of fewer than 8 bytes is ignored and the old one stays, though the result is still
    // true.
    case DT_DOUBLE:
        if (count >= 8)
            std::memcpy(valuePtr, bytes, 8);
        break;
    case DT_BOOL: *static_cast<bool*>(valuePtr) = word != 0; break;
    case DT_FLOAT: std::memcpy(valuePtr, &word, 4); break;
    case DT_INT: *static_cast<int32_t*>(valuePtr) = word; break;
    case DT_BLOB: static_cast<MpBlob*>(valuePtr)->SetValueRaw(count, bytes); break;
    case DT_AUDIO: {
        // A constant for an audio output: the whole block takes it.
        USampBlock* block = GetSampleBlock();
        float v;
        std::memcpy(&v, &word, 4);
        if (block)
            block->Fill(v, block->GetSize());
        break;
    }
    default: return false;
    }
    return true;
}

// For text and blob, bytes points into the live storage, so it must be used before the value
// changes; for the other datatypes it is good as long as the caller's scratch.
int32_t UPlug::SerializeValue(const uint8_t*& bytes, uint8_t (&scratch)[8]) const {
    bytes = scratch;
    if (valuePtr == nullptr)
        return 0;
    int32_t word = 0;
    switch (datatype) {
    case DT_ENUM: word = *static_cast<const int16_t*>(valuePtr); break; // sign-extended
    case DT_TEXT: {
        const CString& s = *static_cast<const CString*>(valuePtr);
        bytes = reinterpret_cast<const uint8_t*>(s.GetString());
        return s.GetLength() * 2;
    }
    case DT_DOUBLE: std::memcpy(scratch, valuePtr, 8); return 8;
    case DT_BOOL: word = *static_cast<const bool*>(valuePtr) ? 1 : 0; break;
    case DT_FLOAT: std::memcpy(&word, valuePtr, 4); break;
    case DT_INT: word = *static_cast<const int32_t*>(valuePtr); break;
    case DT_BLOB: {
        const MpBlob& b = *static_cast<const MpBlob*>(valuePtr);
        bytes = static_cast<const uint8_t*>(b.GetData());
        return b.GetSize();
    }
    default: return 0; // MIDI and audio send an empty value
    }
    std::memcpy(scratch, &word, 4);
    return 4;
}

void UPlug::TransmitState(timestamp_t time, state_type s) {
    // Repeated ST_RUN or ST_STOP is dropped. ST_STATIC goes on to the time test, since each one
    // may announce a new value.
    if (s == state && s != ST_STATIC)
        return;
    // Two ST_STATIC reports at time 100 send one set of events, but one that ends a run is sent
    // even at a time already reported.
    if (s == ST_STATIC && lastStaticTime == time && state != ST_RUN)
        return;
    state = s;
    // ST_STATIC and ST_STOP both go out as a streaming stop, so receivers cannot tell them apart
    // by event type.
    const int32_t type = s == ST_RUN ? UET_EVENT_STREAMING_START : UET_EVENT_STREAMING_STOP;
    for (connector* c : connectors) {
        ug_base* dest = c->to->owner;
        if (dest->GetFlags() & UGF_SUSPENDED)
            dest->DropOlderPinEvents(c->to->index);
        dest->AddEvent(owner->AudioMaster()->MakeEvent(time, type, c->to->index, 0));
    }
    if (s == ST_STATIC) {
        lastStaticTime = time;
        // The plug rests in ST_STOP after a single change, so a following ST_STOP counts as a
        // repeat, while ST_STATIC at a later time is sent again.
        state = ST_STOP;
    } else {
        lastStaticTime = 0;
    }
}

void UPlug::BypassContainerPlug() {
    if (linkedPlug == nullptr)
        return;
    // Each pass deletes the front wire, whose destructor takes it off this list, so the loop ends.
    // One source and two destinations give two direct wires; with no source the destinations are
    // left unwired.
    while (!connectors.empty()) {
        connector* c = connectors.front();
        UPlug* destination = c->to == this ? c->from : c->to;
        delete c;
        std::vector<UPlug*> sources;
        for (connector* l : linkedPlug->connectors)
            sources.push_back(l->from == linkedPlug ? l->to : l->from);
        for (UPlug* source : sources) {
            // For an input plug the roles are swapped: what is called destination is the plug
            // feeding this one, and the sources are the inputs fed by the linked plug, hence the
            // reversed arguments.
            if (direction == 1)
                ug_base::ConnectPlugs(source, destination);
            else
                ug_base::ConnectPlugs(destination, source);
        }
    }
    while (!linkedPlug->connectors.empty())
        delete linkedPlug->connectors.back();
}

UPlug* UPlug::MakeHiddenSource() {
    ug_container* c = owner->GetContainer();
    // Without an engine there is nothing to feed.
    if (c == nullptr || owner->AudioMaster() == nullptr)
        return nullptr;
    // A parameter-bound pin gets its value from the container's patch parameter setter, and other
    // pins get theirs from its boundary module.
    ug_base* sourceOwner = (flags & UPF_PARAMETER_BOUND) ? c->GetPatchParameterSetter() : c->GetIoModule();
    if (sourceOwner == nullptr)
        return nullptr;
    auto* source = new UPlug(sourceOwner, 1, datatype);
    sourceOwner->AddPlug(source);
    // Has to precede ParseValue in SetValueText, which would write nothing while valuePtr is null.
    source->AllocateStorage();
    return source;
}

void UPlug::SetValueText(const CString& text) {
    WB_GUI_THREAD();
    if (datatype == DT_MIDI || (flags & UPF_HOST_CONNECT))
        return;
    UPlug* target = this;
    if (direction == 0) {
        // The linked plug already has a hidden source, so the text goes there instead of to a
        // second one. That source is an output, so the nested call skips this branch and writes to
        // itself.
        if (linkedPlug && linkedPlug->hiddenSource) {
            linkedPlug->hiddenSource->SetValueText(text);
            return;
        }
        if (connectors.empty()) {
            UPlug* source = MakeHiddenSource();
            if (source == nullptr)
                return;
            // The value is parsed before the wire is made, so the input is never connected to a
            // source still holding its zero start value.
            source->ParseValue(text);
            ug_base::ConnectPlugs(source, this);
            // Marks the default value as changed so that the boundary module's notification at
            // engine start transmits it.
            if ((flags & UPF_PARAMETER_BOUND) == 0)
                source->flags |= UPF_CHANGED;
            if (linkedPlug)
                linkedPlug->hiddenSource = source;
            return;
        }
        // A wired input does not hold the value itself: it goes to the source of the first wire,
        // such as the hidden source an earlier call made.
        target = connectors.front()->from;
    }
    WbAudioMaster* master = target->owner->AudioMaster();
    if (master && master->IsRunning()) {
        // While blocks run the audio thread may be reading the plug's storage:
        // the value travels in the message and the audio thread writes it.
        master->SendPlugValueText(target, text);
        return;
    }
    // With no blocks running the storage is written directly. The changed mark is set before the
    // notification is posted, since the mark tells which outputs to transmit.
    target->ParseValue(text);
    target->flags |= UPF_CHANGED;
    target->owner->PostUiNotify(1, 0);
}
