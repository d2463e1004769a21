// Run-time plugs: the pins of module instances, the wires between them, the
// sample buffers of audio outputs and the stream states that let modules
// sleep.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/classlib/cstring.h"
#include "engine/plug_flags.h"
#include "engine/timestamp.h"

class ug_base;
class UPlug;
class InterfaceObject;
class MpBlob;

// Datatype codes of pins (PinDatatype).
enum PinDatatype : int32_t {
    DT_ENUM = 0,
    DT_TEXT = 1,
    DT_MIDI = 2,
    DT_DOUBLE = 3,
    DT_BOOL = 4,
    DT_AUDIO = 5,
    DT_FLOAT = 6,
    DT_INT = 8,
    DT_BLOB = 10,
};

// Datatype codes of the value types, for templates over a value type.
template <typename T>
struct DatatypeCode;
template <>
struct DatatypeCode<float> {
    static constexpr int32_t value = DT_FLOAT;
};
template <>
struct DatatypeCode<CString> {
    static constexpr int32_t value = DT_TEXT;
};
template <>
struct DatatypeCode<bool> {
    static constexpr int32_t value = DT_BOOL;
};
template <>
struct DatatypeCode<int> {
    static constexpr int32_t value = DT_INT;
};
template <>
struct DatatypeCode<MpBlob> {
    static constexpr int32_t value = DT_BLOB;
};
template <>
struct DatatypeCode<double> {
    static constexpr int32_t value = DT_DOUBLE;
};

// Stream state of a plug.
enum state_type : int32_t {
    ST_STOP = 0,   // constant, nothing new
    ST_STATIC = 1, // changed once, constant from then on
    ST_RUN = 2,    // streaming: may change at every sample
};
const char* GetStatString(int32_t state);

// One wire from an output plug to an input plug, listed by both. The owner
// module deletes connectors; a connector leaves both lists when deleted.
class connector {
public:
    connector(UPlug* from, UPlug* to);
    ~connector();
    connector(const connector&) = delete;
    connector& operator=(const connector&) = delete;

    UPlug* from;
    UPlug* to;
};

// The sample buffer of an audio output: one grid cell of floats, 16-byte
// aligned, with 32 spare bytes after the samples.
class USampBlock {
public:
    explicit USampBlock(int n);
    ~USampBlock();
    USampBlock(const USampBlock&) = delete;
    USampBlock& operator=(const USampBlock&) = delete;

    float* GetBlock() const { return samples_; }
    int GetSize() const { return size_; }
    // Writes the value into samples n-1 down to 0.
    void Fill(float value, int n);
    void FillRange(int start, int count, float value);

private:
    int32_t reserved_ = 0;
    float* samples_;
    int size_;
};

// The values an enum pin may hold: every enum value that reaches a plug's
// storage (stored defaults, panel, host automation, patch parameters, wires)
// passes Bound. A value outside the pin's list becomes the pin's default
// when that is in the list, else the list's first value. A pin without a
// list, with an automatic list ("{AUTO}", IO_AUTO_ENUM_LIST) or with a list its
// module declares open keeps every value.
class EnumValueGuard {
public:
    EnumValueGuard() = default;
    // Set-up: reads the list (see it_enum_list) and the default text.
    EnumValueGuard(std::u16string_view list, std::u16string_view defaultText);
    explicit EnumValueGuard(const InterfaceObject& description);

    // [audio] Allocates nothing.
    int32_t Bound(int32_t value) const;

private:
    bool Holds(int32_t value) const;

    // The list's values as ascending, disjoint runs lo..hi: one for a range
    // list or a list of consecutive values, so a long list costs little.
    struct Span {
        int32_t lo;
        int32_t hi;
    };
    std::vector<Span> spans_;
    int32_t fallback_ = 0;
};

class UPlug {
public:
    // From a pin description made by the owner's ListPins.
    UPlug(ug_base* owner, const InterfaceObject* description);
    UPlug(ug_base* owner, int32_t direction, int32_t datatype);
    // For clones: direction, datatype, flags and pin id of the other plug.
    UPlug(ug_base* owner, const UPlug* copyOf);
    ~UPlug();
    UPlug(const UPlug&) = delete;
    UPlug& operator=(const UPlug&) = delete;

    bool IsConnected() const { return !connectors.empty(); }
    bool IsDriven() const;
    UPlug* GetLinkedPlug() const { return linkedPlug; }
    bool IsAdderInput() const { return (flags & UPF_ADDER_INPUT) != 0; }
    USampBlock* GetSampleBlock() const;
    float* GetSamplePtr() const;
    // The sample at the owner's block position.
    float GetValue() const;
    void RemoveConnector(connector* c);

    // [gui] Set-up, while the graph is built.
    void AllocateStorage();
    // A text plug's storage keeps room for this many characters (made when
    // the plug is made), so that texts up to it arrive on the audio thread
    // without allocating.
    static constexpr int kTextRoom = 128;
    void ReserveTextRoom();
    // Parses a value text into the plug's storage by datatype.
    void ParseValue(const CString& text);
    // The raw bytes (as ApplyRawValue takes them) of a value text for a
    // datatype; -1 for MIDI and blob, which are not parsed from text.
    static int32_t EncodeValueText(int32_t datatype, const CString& text, std::vector<uint8_t>& out);

    // [gui] A new value text for the plug (see uplug.cpp).
    void SetValueText(const CString& text);

    // [any] Reports a new stream state to every input this output feeds,
    // once per time for ST_STATIC: from a block, or from the GUI side while
    // the graph opens.
    void TransmitState(timestamp_t time, state_type state);

    // [audio] Writes a value given as raw bytes (the form values travel
    // in events and messages) into the plug's storage; false when the plug
    // has no value storage.
    bool ApplyRawValue(const uint8_t* bytes, int32_t count);
    // Serialises the current value by datatype (see ug_base::SendPlugValue);
    // returns the byte count and points `bytes` at the value or at `scratch`.
    int32_t SerializeValue(const uint8_t*& bytes, uint8_t (&scratch)[8]) const;

    int32_t GetDirection() const { return direction; }
    int32_t GetDatatype() const { return datatype; }
    int32_t GetFlags() const { return flags; }
    bool HasFlag(int32_t bits) const { return (flags & bits) != 0; }
    void SetFlag(int32_t bits) { flags |= bits; }
    void ClearFlag(int32_t bits) { flags &= ~bits; }
    state_type GetState() const { return state; }
    void SetState(state_type s) { state = s; }
    int32_t GetIndex() const { return index; }
    int32_t GetPinId() const { return pinId; }
    ug_base* GetOwner() const { return owner; }
    void* GetValuePtr() const { return valuePtr; }
    void SetValuePtr(void* p) { valuePtr = p; }
    float** GetBufferPointerVariable() const { return bufferPtrVar; }
    void SetBufferPointerVariable(float** p) { bufferPtrVar = p; }
    UPlug* GetHiddenSource() const { return hiddenSource; }
    // Connections made to this plug go to the redirection instead (an
    // adder's input, another module's plug); null when none. Set while the
    // graph is built.
    UPlug* GetRedirection() const { return redirection; }
    void SetRedirection(UPlug* to) { redirection = to; }
    // [gui] While the graph is built, for a container's boundary plug:
    // every source wired to the linked plug is wired straight to each of this
    // plug's destinations; then the wires of both plugs are deleted.
    void BypassContainerPlug();

    // Typed access to the value storage; the caller knows the datatype.
    template <typename T>
    T& Value() const {
        return *static_cast<T*>(valuePtr);
    }

    ug_base* owner;
    void* valuePtr = nullptr;
    float** bufferPtrVar = nullptr;
    int32_t direction = 0;
    int32_t datatype = 0;
    UPlug* linkedPlug = nullptr;
    UPlug* redirection = nullptr;
    int32_t flags = 0;
    UPlug* hiddenSource = nullptr;
    std::vector<connector*> connectors;
    // The plug's own storage: the 4-byte cell of enum, bool, float and int
    // values and of an audio input's source-block reference, or the storage
    // the plug allocated (owned while UPF_OWNS_STORAGE is set).
    union {
        int32_t cellInt;
        int16_t cellEnum;
        float cellFloat;
        bool cellBool;
        USampBlock* cellBlock;
        void* ownStorage;
    };
    state_type state = ST_STOP;
    timestamp_t lastStaticTime = ~timestamp_t{0};
    int32_t pinId = -1;
    int32_t index = -1;
    EnumValueGuard enumGuard;

private:
    void FreeOwnStorage();
    UPlug* MakeHiddenSource();
};
