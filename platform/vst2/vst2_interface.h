// The VST 2 binary interface between a host and a plug-in, as 64-bit Linux
// hosts and plug-ins lay it out: the effect record, the host callback, the
// opcodes in both directions, the flags and the records passed by pointer.
//
// Written from the binary layout alone. Every field that carries a pointer or
// a pointer-sized integer is pointer-sized (intptr_t); every other integer is
// 32 bits. The records are plain C layouts; the static_asserts below pin the
// sizes that plug-ins and hosts built by others expect.
#pragma once

#include <cstddef>
#include <cstdint>

struct AEffect;

// Version of the interface that both sides report (audioMasterVersion,
// effGetVstVersion).
constexpr int32_t kVstVersion = 2400;

// The effect record's magic: the characters "VstP", first one in the top byte.
constexpr int32_t kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// Calls into the host: (effect, opcode, index, value, pointer, float).
// The effect is null while the entry point has not yet returned the record.
using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt);

using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                           float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// The record a plug-in hands to the host. `object` belongs to the plug-in
// (our base class keeps its own address there), `user` to the host.
struct AEffect {
    int32_t magic; // kEffectMagic
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating: adds into the outputs
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags; // effFlags*
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay; // latency in samples
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// AEffect::flags
enum : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Opcodes of the effect's dispatcher. The comments give what index, value,
// ptr and opt carry and what the call returns, where it is not obvious.
enum : int32_t {
    effOpen = 0,
    effClose = 1,           // the plug-in deletes itself
    effSetProgram = 2,      // value: program
    effGetProgram = 3,      // returns the program
    effSetProgramName = 4,  // ptr: char[kVstMaxProgNameLen]
    effGetProgramName = 5,  // ptr: char[kVstMaxProgNameLen]
    effGetParamLabel = 6,   // index, ptr: char[]
    effGetParamDisplay = 7, // index, ptr: char[]
    effGetParamName = 8,    // index, ptr: char[]
    effGetVu = 9,
    effSetSampleRate = 10, // opt: rate
    effSetBlockSize = 11,  // value: largest block
    effMainsChanged = 12,  // value: 0 suspend, 1 resume
    effEditGetRect = 13,   // ptr: ERect**
    effEditOpen = 14,      // ptr: the parent window
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    effGetChunk = 23,         // index: 1 one program, 0 bank; ptr: void**; returns the size
    effSetChunk = 24,         // index: as above; value: size; ptr: the bytes
    effProcessEvents = 25,    // ptr: VstEvents*
    effCanBeAutomated = 26,   // index
    effString2Parameter = 27, // index, ptr: text
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29, // index: program, value: category, ptr: char[]
    effCopyProgram = 30,           // index: destination
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,  // index, ptr: VstPinProperties*
    effGetOutputProperties = 34, // index, ptr: VstPinProperties*
    effGetPlugCategory = 35,     // returns VstPlugCategory
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42, // value: input VstSpeakerArrangement*, ptr: output one
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,     // value: on
    effGetEffectName = 45, // ptr: char[kVstMaxEffectNameLen]
    effGetErrorText = 46,
    effGetVendorString = 47,  // ptr: char[kVstMaxVendorStrLen]
    effGetProductString = 48, // ptr: char[kVstMaxProductStrLen]
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51, // ptr: text; returns 1 yes, -1 no, 0 unknown
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59, // index: character, value: virtual key, opt: modifiers
    effEditKeyUp = 60,
    effSetEditKnobMode = 61, // value: mode
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69, // value: VstSpeakerArrangement** input, ptr: ** output
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77, // value: kVstProcessPrecision32 or 64
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Opcodes of the host callback.
enum : int32_t {
    audioMasterAutomate = 0, // index: parameter, opt: normalised value
    audioMasterVersion = 1,  // returns kVstVersion
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,      // value: 1
    audioMasterGetTime = 7,       // value: VstTimeInfo flags wanted; returns VstTimeInfo*
    audioMasterProcessEvents = 8, // ptr: VstEvents*
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10, // value: sample position; returns tempo × 10000
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15, // index: width, value: height
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23, // returns VstProcessLevels
    audioMasterGetAutomationState = 24,     // returns VstAutomationStates
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,  // ptr: char[kVstMaxVendorStrLen]
    audioMasterGetProductString = 33, // ptr: char[kVstMaxProductStrLen]
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37, // ptr: text; returns 1 yes, 0 no
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43, // index: parameter
    audioMasterEndEdit = 44,   // index: parameter
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49,
};

// Buffer sizes of the texts passed through the dispatcher, terminator included.
enum : int32_t {
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen = 100,
};

enum VstPlugCategory : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

enum VstProcessPrecision : int32_t {
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

enum VstProcessLevels : int32_t {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

enum VstAutomationStates : int32_t {
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4,
};

// ---------------------------------------------------------------- events

enum VstEventTypes : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common head of every event. byteSize counts the bytes after the first
// two fields.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames; // sample offset inside the current block
    int32_t flags;
    char data[16];
};

enum VstMidiEventFlags : int32_t {
    kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent {
    int32_t type; // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength; // in samples, 0 when not known
    int32_t noteOffset;
    char midiData[4]; // 1 to 3 bytes of a short message, the rest 0
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    int32_t type; // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump; // the whole message, 0xF0 to 0xF7; owned by the sender
    intptr_t resvd2;
};

// A block of event pointers. The declared array holds two; senders allocate
// room for numEvents pointers (VstEventsSize).
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

// Bytes to allocate for a VstEvents block holding `count` event pointers.
constexpr size_t VstEventsSize(size_t count) {
    return offsetof(VstEvents, events) + (count < 2 ? 2 : count) * sizeof(VstEvent*);
}

// The byteSize to put into an event record of type T.
template <typename T>
constexpr int32_t VstEventByteSize() {
    return static_cast<int32_t>(sizeof(T) - 2 * sizeof(int32_t));
}

// ---------------------------------------------------------------- time

struct VstTimeInfo {
    double samplePos; // position of the block's first sample
    double sampleRate;
    double nanoSeconds; // system time
    double ppqPos;      // position in quarter notes
    double tempo;       // beats per minute
    double barStartPos; // quarter-note position of the last bar start
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags; // VstTimeInfoFlags: what is valid and the transport state
};

enum VstTimeInfoFlags : int32_t {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// ---------------------------------------------------------------- pins and speakers

struct VstPinProperties {
    char label[kVstMaxLabelLen];
    int32_t flags;           // VstPinPropertiesFlags
    int32_t arrangementType; // VstSpeakerArrangementType
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

enum VstPinPropertiesFlags : int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kVstMaxNameLen];
    int32_t type; // VstSpeakerType
    char future[28];
};

// An arrangement of up to eight speakers; one of more channels is allocated
// with room for them all (VstSpeakerArrangementSize).
struct VstSpeakerArrangement {
    int32_t type; // VstSpeakerArrangementType
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

// Bytes to allocate for an arrangement of `channels` speakers.
constexpr size_t VstSpeakerArrangementSize(int32_t channels) {
    return offsetof(VstSpeakerArrangement, speakers) +
           static_cast<size_t>(channels < 8 ? 8 : channels) * sizeof(VstSpeakerProperties);
}

enum VstSpeakerType : int32_t {
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL = 1,
    kSpeakerR = 2,
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
    kSpeakerLc = 7,
    kSpeakerRc = 8,
    kSpeakerS = 9,
    kSpeakerSl = 10,
    kSpeakerSr = 11,
    kSpeakerTm = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19,
};

enum VstSpeakerArrangementType : int32_t {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr60Cine = 16,
    kSpeakerArr60Music = 17,
    kSpeakerArr61Cine = 18,
    kSpeakerArr61Music = 19,
    kSpeakerArr70Cine = 20,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Cine = 22,
    kSpeakerArr71Music = 23,
    kSpeakerArr80Cine = 24,
    kSpeakerArr80Music = 25,
    kSpeakerArr81Cine = 26,
    kSpeakerArr81Music = 27,
    kSpeakerArr102 = 28,
    kNumSpeakerArr = 29,
};

// ---------------------------------------------------------------- editor

// The editor's rectangle in pixels, 16-bit coordinates.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// A key passed to the editor by effEditKeyDown and effEditKeyUp.
struct VstKeyCode {
    int32_t character;
    unsigned char virt;     // virtual key code, 0 when `character` holds the key
    unsigned char modifier; // modifier bits
};

// ---------------------------------------------------------------- layout checks

static_assert(sizeof(void*) == 8, "this interface header describes the 64-bit layout");
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstKeyCode) == 8);
