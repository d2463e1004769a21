// The binary interface between this system and a module plug-in library of the
// older SDK generation: the exported entry points, the records the library
// returns and fills, the dispatcher operations the system calls, the host
// callback operations the library calls, and the process and event functions.
//
// Written from what the two sides exchange. All functions are plain C calls.
// On this 64-bit build every field or argument that carries an address or an
// address-sized integer is pointer-sized (the dispatcher's and the callback's
// index, value and result can carry addresses); every other integer is 32 bits.
// Texts are 8-bit and end with 0. The static_asserts pin the layouts that
// libraries built against this header rely on.
#pragma once

#include <cstddef>
#include <cstdint>

// Multi-character constants: the first character in the most significant
// byte, so that the bytes in memory read backwards ("{PBW").
constexpr std::int32_t kSdk2DspMagic = ('W' << 24) | ('B' << 16) | ('P' << 8) | '{';
constexpr std::int32_t kSdk2GuiMagic = ('W' << 24) | ('B' << 16) | ('P' << 8) | 'M';

// The host version both SDK generations are told.
constexpr std::int32_t kSdk2HostVersion = 118000;

// (record, opcode, index, value, pointer, float) -> result; the system's
// callback into a plug-in and the plug-in's callback into the system.
using Sdk2Dispatcher = std::intptr_t (*)(void* record, std::int32_t opcode, std::intptr_t index, std::intptr_t value,
                                         void* ptr, float opt);
using Sdk2HostCallback = Sdk2Dispatcher;

struct Sdk2Event;
// Legacy form: (record, buffer offset, sample count).
using Sdk2ProcessFunction = void (*)(void* record, std::int32_t bufferOffset, std::int32_t sampleFrames);
// Current form: (object, buffer offset, sample count) and (object, event).
using Sdk2SubProcessFunction = void (*)(void* object, std::int32_t bufferOffset, std::int32_t sampleFrames);
using Sdk2EventFunction = void (*)(void* object, Sdk2Event* event);

// The kinds makeModule is asked for.
enum Sdk2ModuleKind : std::int32_t {
    SDK2_KIND_DSP = 1,
    SDK2_KIND_GUI = 2,
};

// Exports of a library: makeModule (current form), main (legacy form, DSP
// part only), getModuleProperties (nonzero while the index names a module).
struct Sdk2PropertiesRecord;
using Sdk2MakeModuleFunction = void* (*)(std::int32_t moduleIndex, std::int32_t kind, Sdk2HostCallback callback,
                                         void* hostObject);
using Sdk2MainFunction = void* (*)(Sdk2HostCallback callback);
using GetModulePropertiesFunction = std::int32_t (*)(std::int32_t moduleIndex, Sdk2PropertiesRecord* record);

// Returned by makeModule with kind 1; the library owns it.
struct Sdk2DspRecord {
    std::int32_t magic;     // kSdk2DspMagic
    std::int32_t reserved1; // not read by the system
    void* hostObject;       // the host object the library was given; read by the host callback
    void* object;           // handed to the sub-process and event functions
    void* reserved2;        // not read by the system
    Sdk2Dispatcher dispatcher;
    Sdk2SubProcessFunction subProcess; // read again on host opcode 22
    Sdk2EventFunction onEvent;
};
static_assert(offsetof(Sdk2DspRecord, hostObject) == 8);
static_assert(offsetof(Sdk2DspRecord, object) == 16);
static_assert(offsetof(Sdk2DspRecord, dispatcher) == 32);
static_assert(offsetof(Sdk2DspRecord, subProcess) == 40);
static_assert(offsetof(Sdk2DspRecord, onEvent) == 48);
static_assert(sizeof(Sdk2DspRecord) == 56);

// Returned by main; the library owns it.
struct Sdk2LegacyRecord {
    std::int32_t magic; // kSdk2DspMagic
    std::int32_t reserved1;
    Sdk2Dispatcher dispatcher;
    std::int32_t reserved2[4]; // not read by the system
    void* hostObject;          // written by the system right after main returns
    std::int32_t reserved3[4]; // not read by the system
    Sdk2ProcessFunction process;
};
static_assert(offsetof(Sdk2LegacyRecord, dispatcher) == 8);
static_assert(offsetof(Sdk2LegacyRecord, hostObject) == 32);
static_assert(offsetof(Sdk2LegacyRecord, process) == 56);
static_assert(sizeof(Sdk2LegacyRecord) == 64);

// Returned by makeModule with kind 2; the library owns it.
struct Sdk2GuiRecord {
    std::int32_t magic; // kSdk2GuiMagic
    std::int32_t reserved1;
    Sdk2Dispatcher dispatcher;
    void* hostObject; // the document module the library was given
};
static_assert(offsetof(Sdk2GuiRecord, dispatcher) == 8);
static_assert(offsetof(Sdk2GuiRecord, hostObject) == 16);
static_assert(sizeof(Sdk2GuiRecord) == 24);

// Filled by getModuleProperties or dispatcher opcode 9; zeroed by the system
// before each query. The texts stay owned by the library.
struct Sdk2PropertiesRecord {
    const char* name;
    const char* id; // null when the library gives none
    const char* third;
    std::int32_t moduleFlags; // ORed into every DSP instance's module flag word
    std::int32_t typeFlags;   // when nonzero, replaces every type flag but 0x1000
    std::int32_t keptValue;   // 0: ask dispatcher opcode 11
};
static_assert(offsetof(Sdk2PropertiesRecord, moduleFlags) == 24);
static_assert(sizeof(Sdk2PropertiesRecord) == 40);

// One pin, filled by dispatcher opcode 6; zeroed by the system before each query.
struct Sdk2PinRecord {
    void* variable;         // the library's variable for the pin (float* for audio, char* for text)
    std::int32_t direction; // 0 input, 1 output; further codes (see ug_plugin::ListPins)
    std::int32_t datatype;  // PinDatatype
    const char* name;
    const char* defaultText;
    const char* metadata;
    std::int32_t flags;    // PlugFlags
    std::int32_t reserved; // not read by the system
};
static_assert(offsetof(Sdk2PinRecord, name) == 16);
static_assert(offsetof(Sdk2PinRecord, flags) == 40);
static_assert(sizeof(Sdk2PinRecord) == 48);

// One event, built by the system on its stack for one call.
struct Sdk2Event {
    std::int32_t time; // absolute sample clock
    std::int32_t type; // Sdk2EventType, or the engine's own event type
    std::int32_t parm1;
    std::int32_t parm2;
    std::int32_t data; // the engine event's four inline data bytes, or the plug index
    std::int32_t zero;
};
static_assert(sizeof(Sdk2Event) == 24);

enum Sdk2EventType : std::int32_t {
    SDK2_EVENT_PIN_STATUS = 0, // parm1 = 1 static, 2 streaming; data = DSP plug index
    SDK2_EVENT_MIDI = 2,       // parm1 = the bytes (status in the low byte), parm2 = MIDI input ordinal
    SDK2_EVENT_PROG_CHANGE = 6,
};

// What the plug-in passes for host opcode 15 (a call to the audio host).
struct Sdk2AudioHostCall {
    std::int32_t opcode;
    std::intptr_t index;
    std::intptr_t value;
    void* ptr;
    float opt;
};

// What the plug-in passes for host opcode 19 (an event to itself).
struct Sdk2EventToPost {
    std::int32_t time;
    std::int32_t type;
    std::int32_t parm1;
    std::int32_t parm2;
    std::int32_t data;
};

// Dispatcher operations the system calls on the DSP part.
enum Sdk2DspOpcode : std::int32_t {
    SDK2_DSP_OPEN = 0, // value 1
    SDK2_DSP_CLOSE = 1,
    SDK2_DSP_SET_SAMPLE_RATE = 2, // opt
    SDK2_DSP_SET_BLOCK_SIZE = 3,  // value
    SDK2_DSP_GET_ID = 4,          // ptr = 100-byte buffer
    SDK2_DSP_GET_NAME = 5,        // ptr = the same buffer
    SDK2_DSP_GET_PIN = 6,         // index, ptr = Sdk2PinRecord; low byte nonzero while the pin exists
    SDK2_DSP_EVENT = 7,           // legacy form: ptr = Sdk2Event
    SDK2_DSP_WAKE = 8,            // index 0 wake, 1 resume
    SDK2_DSP_GET_PROPERTIES = 9,  // ptr = Sdk2PropertiesRecord
    SDK2_DSP_MAY_SLEEP = 10,      // 1 = the module may sleep
    SDK2_DSP_GET_KEPT_VALUE = 11,
    SDK2_DSP_GUI_MESSAGE = 12, // index = byte count, value = sender's integer, ptr = bytes
};

// Host callback operations the DSP part calls.
enum Sdk2HostOpcode : std::int32_t {
    SDK2_HOST_SET_PIN_STATE = 0,
    SDK2_HOST_IS_PIN_DRIVEN = 1,
    SDK2_HOST_SET_TEXT_FROM_STRING = 2,
    SDK2_HOST_GET_CLOCK = 3,
    SDK2_HOST_SEND_MIDI = 4,
    SDK2_HOST_INPUT_COUNT = 5,
    SDK2_HOST_OUTPUT_COUNT = 6,
    SDK2_HOST_GET_BUFFER = 7,
    SDK2_HOST_SUB_BLOCK_START = 8,
    SDK2_HOST_GET_TIME_INFO = 9,
    SDK2_HOST_SLEEP = 10,
    SDK2_HOST_GET_VENDOR = 11,
    SDK2_HOST_GET_ORIGINAL = 12,
    SDK2_HOST_GET_NEXT_CLONE = 13,
    SDK2_HOST_PLUG_COUNT = 14,
    SDK2_HOST_CALL_AUDIO_HOST = 15,
    SDK2_HOST_GET_FILE_PATH = 16,
    SDK2_HOST_SEND_TO_GUI = 17,
    SDK2_HOST_GET_HANDLE = 18,
    SDK2_HOST_POST_EVENT = 19,
    SDK2_HOST_SHARED_TABLE = 20,
    SDK2_HOST_SET_TEXT = 21,
    SDK2_HOST_RELOAD_SUB_PROCESS = 22,
    SDK2_HOST_RESOLVE_FILE_NAME = 23,
    SDK2_HOST_GET_VERSION = 24,
};

// Dispatcher operations the system calls on the GUI part.
enum Sdk2GuiOpcode : std::int32_t {
    SDK2_GUI_OPEN = 0,
    SDK2_GUI_CLOSE = 1,
    SDK2_GUI_PAINT = 2,
    SDK2_GUI_LBUTTON_DOWN = 3,
    SDK2_GUI_LBUTTON_UP = 4,
    SDK2_GUI_MOUSE_MOVE = 5,
    SDK2_GUI_DSP_MESSAGE = 6,
    SDK2_GUI_PIN_CHANGED = 7,
    SDK2_GUI_PANEL_OPENED = 8,
    SDK2_GUI_PANEL_CLOSING = 9,
    SDK2_GUI_IDLE = 10,
    SDK2_GUI_WIRE_ADDED = 11,
    SDK2_GUI_WIRE_REMOVED = 12,
};
