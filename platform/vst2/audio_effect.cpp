/*
 * Connects the host's C calls to a plug-in object. The callbacks in the record turn the record
 * back into its object, call a virtual operation on it and stop C++ exceptions before they reach
 * the host; the processing ones check their buffers first. For an AudioEffectX, an opcode is
 * looked up there first and then in AudioEffect. Calls the other way leave through callHost, some
 * of them by way of notifyHost, so an override of either sees that traffic. effClose must be the
 * last call on a record, because it deletes the object in which the record is embedded.
 */
#include "platform/vst2/audio_effect.h"
#include "platform/threads/thread_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

// Writes a note about a broken rule of the interface to standard error, once
// per flag, so that a host calling wrongly in a loop does not flood the log.
void LogOnce(std::atomic<bool>& done, const char* what, const char* detail = nullptr) {
    // exchange sets the flag and returns its old value in one step, so when two threads arrive
    // together only one prints. Relaxed order is enough because the flag guards no other data.
    if (done.exchange(true, std::memory_order_relaxed))
        return;
    std::fprintf(stderr, "vst2: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

// The object behind a record, checked; null (logged once) when the record is not ours.
AudioEffect* Recover(AEffect* effect) {
    // One flag serves all entry points: after the first bad record, later ones are still refused
    // but leave no line in the log.
    static std::atomic<bool> logged{false};
    AudioEffect* object = AudioEffect::FromRecord(effect);
    if (object == nullptr)
        LogOnce(logged, "call with an effect record that is not a live effect of this library");
    return object;
}

// Logs a C++ exception that reached an entry point; it goes no further.
void LogException(std::atomic<bool>& logged, const char* entry) {
    try {
        // Rethrows the exception being handled, so that its type is sorted out in one place for
        // all entry points. This works only when called from inside a catch block; with no
        // exception being handled, the statement calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        LogOnce(logged, entry, e.what());
    } catch (...) {
        // Not a std::exception (a foreign library's): logged all the same.
        LogOnce(logged, entry, "unknown exception");
    }
}

// The buffers of a processing call follow the interface's rules: a frame
// count that is not negative, and channel arrays where there are channels.
bool ProcessArgumentsValid(const AEffect* effect, const void* inputs, const void* outputs, int32_t sampleFrames) {
    static std::atomic<bool> logged{false};
    // A null array is accepted where the record declares no channels: with numInputs 0 and
    // numOutputs 2, null inputs pass and null outputs do not. Zero frames pass as well, so a
    // processing override must cope with an empty block. Only the outer arrays are looked at, not
    // the channel pointers inside them.
    if (sampleFrames < 0 || (inputs == nullptr && effect->numInputs > 0) ||
        (outputs == nullptr && effect->numOutputs > 0)) {
        LogOnce(logged, "processing call with a negative length or missing channel buffers");
        return false;
    }
    return true;
}

// The record's dispatcher entry. A record that is refused and an opcode that throws both give 0,
// which is also what an unhandled opcode gives, so the host cannot tell these cases apart by the
// answer.
intptr_t DispatchEffectClass(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    static std::atomic<bool> logged{false};
    AudioEffect* object = Recover(effect);
    if (object == nullptr)
        return 0;
    try {
        // Closing is handled here and not in the virtual dispatcher, so that no member function is
        // still running on the object when it is deleted. The virtual destructor runs the
        // plug-in's own clean-up, and neither object nor effect may be touched after the delete.
        if (opcode == effClose) {
            object->close();
            delete object;
            return 1;
        }
        return object->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        LogException(logged, "exception in the dispatcher");
        return 0;
    }
}

void ProcessClassReplacing(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) {
    static std::atomic<bool> logged{false};
    AudioEffect* object = Recover(effect);
    // Recover has to come first: ProcessArgumentsValid reads the channel counts through the record
    // and does not check it for null. A refused call leaves the output buffers as the host passed
    // them.
    if (object == nullptr || !ProcessArgumentsValid(effect, inputs, outputs, sampleFrames))
        return;
    try {
        object->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        LogException(logged, "exception in processReplacing");
    }
}

void ProcessClassAccumulating(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) {
    static std::atomic<bool> logged{false};
    AudioEffect* object = Recover(effect);
    if (object == nullptr || !ProcessArgumentsValid(effect, inputs, outputs, sampleFrames))
        return;
    try {
        object->process(inputs, outputs, sampleFrames);
    } catch (...) {
        LogException(logged, "exception in process");
    }
}

void ProcessClassDoubleReplacing(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames) {
    static std::atomic<bool> logged{false};
    AudioEffect* object = Recover(effect);
    if (object == nullptr || !ProcessArgumentsValid(effect, inputs, outputs, sampleFrames))
        return;
    try {
        object->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        LogException(logged, "exception in processDoubleReplacing");
    }
}

void SetParameterClass(AEffect* effect, int32_t index, float value) {
    static std::atomic<bool> logged{false};
    AudioEffect* object = Recover(effect);
    if (object == nullptr)
        return;
    try {
        // The index goes through as the host gave it, so an override has to check its range.
        object->setParameter(index, value);
    } catch (...) {
        LogException(logged, "exception in setParameter");
    }
}

float GetParameterClass(AEffect* effect, int32_t index) {
    static std::atomic<bool> logged{false};
    AudioEffect* object = Recover(effect);
    // The neutral 0.0 looks the same to the host as a parameter that really is at zero; only the
    // log tells them apart.
    if (object == nullptr)
        return 0.0f;
    try {
        return object->getParameter(index);
    } catch (...) {
        LogException(logged, "exception in getParameter");
        return 0.0f;
    }
}

// A text argument the opcode writes into or reads from must be there.
bool HasText(void* ptr) {
    static std::atomic<bool> logged{false};
    if (ptr == nullptr)
        LogOnce(logged, "dispatcher call without its text buffer");
    return ptr != nullptr;
}

} // namespace

// ---------------------------------------------------------------- AudioEffect

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster),
      editor(nullptr),
      sampleRate(44100.0f),
      blockSize(1024),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0),
      cEffect{} {
    // The record was zeroed by cEffect{} above, so fields not set here, such as uniqueID and
    // initialDelay, stay zero until the plug-in's set-up calls fill them in.
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = DispatchEffectClass;
    cEffect.process = ProcessClassAccumulating;
    cEffect.setParameter = SetParameterClass;
    cEffect.getParameter = GetParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // Starting layout of one input and two outputs. The buffer check of the processing calls
    // relies on these counts, so a plug-in with another layout must call setNumInputs and
    // setNumOutputs; a plug-in without inputs that leaves the 1 in place has calls with null
    // inputs refused.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the same type FromRecord casts back to. Storing a derived
    // pointer here could give another address when the plug-in has several base classes.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = ProcessClassReplacing;
    cEffect.processDoubleReplacing = ProcessClassDoubleReplacing;
}

AudioEffect::~AudioEffect() {
    // The derived parts of the effect are already destroyed at this point, so the editor's
    // destructor must not use them through getEffect. A plug-in whose editor needs them can call
    // setEditor(nullptr) in its own destructor.
    delete editor;
    editor = nullptr;
    // A host that calls through a stale record finds no object behind it.
    cEffect.object = nullptr;
    cEffect.magic = 0;
}

AudioEffect* AudioEffect::FromRecord(AEffect* effect) {
    if (effect == nullptr || effect->magic != kEffectMagic || effect->object == nullptr)
        return nullptr;
    auto* object = static_cast<AudioEffect*>(effect->object);
    // The object must also contain this very record: a copy made by the host carries the right
    // magic and object pointer but lies at another address, and is refused.
    return &object->cEffect == effect ? object : nullptr;
}

// Most opcodes answer 0 whether or not they did anything; the text opcodes, for example, return 0
// both after filling the buffer and when the buffer is missing.
intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen: open(); return 0;
    // Reached only when dispatcher is called directly, since the record's callback takes effClose
    // itself; here the object is closed but not deleted.
    case effClose: close(); return 0;
    case effSetProgram:
        // The range is checked on the full-width value before the cast. With 8 programs, 0 to 7
        // pass; on a 64-bit system 4294967296 is refused, where casting first would have turned it
        // into program 0.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
        if (HasText(ptr))
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (HasText(ptr))
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (HasText(ptr))
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (HasText(ptr))
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (HasText(ptr))
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    // The new rate arrives in opt, the block size in value. An override of either setter must call
    // the base one, or getSampleRate and getBlockSize keep their old answers.
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
    case effMainsChanged:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor == nullptr || ptr == nullptr)
            return 0;
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen: return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor == nullptr)
            return 0;
        editor->close();
        return 1;
    case effEditIdle:
        if (editor == nullptr)
            return 0;
        editor->idle();
        return 1;
    case effGetChunk:
        if (ptr == nullptr)
            return 0;
        // A non-zero index asks for a single preset instead of the whole bank. The size returned
        // by getChunk goes straight back to the host as the answer.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        // Sizes that do not fit in int32_t are refused before the cast could shorten them: on a
        // 64-bit system 4294967297 would become 1. A null pointer is accepted only with size 0, so
        // setChunk must handle that pair.
        if (value < 0 || value > INT32_MAX || (ptr == nullptr && value > 0))
            return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default: return 0;
    }
}

void AudioEffect::process(float**, float**, int32_t) {}

void AudioEffect::processDoubleReplacing(double**, double**, int32_t) {}

void AudioEffect::setParameter(int32_t, float) {}

float AudioEffect::getParameter(int32_t) { return 0.0f; }

// The value is set before the host is told, so a host that reads the parameter back from inside
// the call gets the new value. The host receives the value in opt.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    notifyHost(audioMasterAutomate, index, 0, value);
}

void AudioEffect::setProgram(int32_t program) { curProgram = program; }

void AudioEffect::setProgramName(char*) {}

void AudioEffect::getProgramName(char* name) { *name = 0; }

void AudioEffect::getParameterLabel(int32_t, char* label) { *label = 0; }

void AudioEffect::getParameterDisplay(int32_t, char* text) { *text = 0; }

void AudioEffect::getParameterName(int32_t, char* text) { *text = 0; }

// Null data with size 0 tells the host that there is no chunk to store.
int32_t AudioEffect::getChunk(void** data, bool) {
    *data = nullptr;
    return 0;
}

int32_t AudioEffect::setChunk(void*, int32_t, bool) { return 0; }

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // Setting the same editor again must not delete it, since it stays installed. Passing null
    // deletes the current editor and clears the editor flag in the record.
    if (newEditor != editor)
        delete editor;
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

int32_t AudioEffect::getMasterVersion() {
    intptr_t version = callHost(audioMasterVersion);
    // Zero means no host callback or no answer from it, and is reported as version 1.
    return version != 0 ? static_cast<int32_t>(version) : 1;
}

int32_t AudioEffect::getCurrentUniqueId() { return static_cast<int32_t>(callHost(audioMasterCurrentId)); }

void AudioEffect::masterIdle() { notifyHost(audioMasterIdle); }

// Changes only the bits in flag: with flags 17, clearing flag 16 leaves 1, and setting it again
// gives 17.
void AudioEffect::setFlag(int32_t flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// The host gets the address of the embedded record, the same one getAeffect hands out, so it can
// match the call to the effect. The host may call back into the effect before this returns.
intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

intptr_t AudioEffect::notifyHost(int32_t opcode, int32_t index, intptr_t value, float opt) {
    return callHost(opcode, index, value, nullptr, opt);
}

// ---------------------------------------------------------------- AudioEffectX

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

// Handles the extended opcodes and leaves the others to the base class. A plug-in that overrides
// this should pass on what it does not handle, or it loses the basic opcodes too.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effProcessEvents: return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter: return ptr != nullptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        return HasText(ptr) && getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1
                                                                                                                  : 0;
    case effCopyProgram: return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr != nullptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr != nullptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effSetSpeakerArrangement:
        // The input arrangement arrives as an address inside value and the output one in ptr.
        // Neither is checked here, so an override must allow for null.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    // Here the host passes the addresses of two pointers for the effect to fill in. Both are
    // required, because getSpeakerArrangement writes through them without a check.
    case effGetSpeakerArrangement: {
        auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
        auto** output = static_cast<VstSpeakerArrangement**>(ptr);
        if (input == nullptr || output == nullptr)
            return 0;
        return getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBypass: return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName: return HasText(ptr) && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString: return HasText(ptr) && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString: return HasText(ptr) && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    // The answer goes back unchanged, not reduced to 0 or 1, because -1 has a meaning of its own.
    case effCanDo: return HasText(ptr) ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize: return getTailSize();
    case effIdle: return fxIdle();
    case effGetVstVersion: return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
        if (editor == nullptr)
            return 0;
        // The key is packed into index, value and opt; the last two are cut down to one byte each.
        // The struct lives only for this call, so an editor must not keep a reference to it.
        VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
        return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    case effSetEditKnobMode: return editor != nullptr && editor->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
    case effBeginSetProgram: return beginSetProgram() ? 1 : 0;
    case effEndSetProgram: return endSetProgram() ? 1 : 0;
    case effStartProcess: return startProcess();
    case effStopProcess: return stopProcess();
    case effSetProcessPrecision: return setProcessPrecision(static_cast<int32_t>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

int32_t AudioEffectX::processEvents(VstEvents*) { return 0; }

bool AudioEffectX::canParameterBeAutomated(int32_t) { return true; }

bool AudioEffectX::string2parameter(int32_t, char*) { return false; }

bool AudioEffectX::getProgramNameIndexed(int32_t, int32_t, char*) { return false; }

bool AudioEffectX::copyProgram(int32_t) { return false; }

bool AudioEffectX::getInputProperties(int32_t, VstPinProperties*) { return false; }

bool AudioEffectX::getOutputProperties(int32_t, VstPinProperties*) { return false; }

VstPlugCategory AudioEffectX::getPlugCategory() {
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }

// Both pointers are cleared so that the host finds null, not leftover values, beside the false
// answer. They must not be null themselves.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput) {
    *pluginInput = nullptr;
    *pluginOutput = nullptr;
    return false;
}

bool AudioEffectX::setBypass(bool) { return false; }

bool AudioEffectX::getEffectName(char*) { return false; }

bool AudioEffectX::getVendorString(char*) { return false; }

bool AudioEffectX::getProductString(char*) { return false; }

intptr_t AudioEffectX::vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }

int32_t AudioEffectX::canDo(char*) { return 0; }

bool AudioEffectX::setProcessPrecision(int32_t precision) {
    // Single precision is always there; double only when the plug-in said so.
    return precision == kVstProcessPrecision32 ||
           (precision == kVstProcessPrecision64 && (cEffect.flags & effFlagsCanDoubleReplacing) != 0);
}

void AudioEffectX::wantEvents(int32_t filter) { notifyHost(audioMasterWantMidi, 0, filter); }

void AudioEffectX::needIdle() {
    WB_GUI_THREAD();
    notifyHost(audioMasterNeedIdle);
}

// The host returns the address as an integer, and 0 becomes null, so a caller must check the
// result before using it.
VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    WB_AUDIO_THREAD();
    // Uses callHost directly because a pointer is passed: an override of notifyHost may send its
    // calls later, when events might no longer exist. Only an answer of exactly 1 counts as
    // success.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

// The result is whatever notifyHost returns; where an override sends the call later, it is not the
// host's own answer. The same holds for updateDisplay, sizeWindow, beginEdit and endEdit.
bool AudioEffectX::ioChanged() { return notifyHost(audioMasterIOChanged) != 0; }

bool AudioEffectX::updateDisplay() {
    WB_GUI_THREAD();
    return notifyHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    return notifyHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::beginEdit(int32_t index) {
    WB_GUI_THREAD();
    return notifyHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32_t index) {
    WB_GUI_THREAD();
    return notifyHost(audioMasterEndEdit, index) != 0;
}

int32_t AudioEffectX::canHostDo(char* text) { return callHost(audioMasterCanDo, 0, 0, text) != 0 ? 1 : 0; }

// The text is emptied first, so it reads as an empty string when there is no host or the host
// writes nothing. The buffer must not be null.
bool AudioEffectX::getHostVendorString(char* text) {
    *text = 0;
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text) {
    *text = 0;
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t AudioEffectX::getHostVendorVersion() { return static_cast<int32_t>(callHost(audioMasterGetVendorVersion)); }

int32_t AudioEffectX::getCurrentProcessLevel() {
    return static_cast<int32_t>(callHost(audioMasterGetCurrentProcessLevel));
}

int32_t AudioEffectX::getAutomationState() { return static_cast<int32_t>(callHost(audioMasterGetAutomationState)); }

// *arrangement must be null or a block from an earlier call, because it is freed here; an
// uninitialised pointer would be passed to free. Bad arguments leave it untouched, while a failed
// allocation leaves it null, since the old block is already gone by then.
bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels) {
    WB_GUI_THREAD();
    if (arrangement == nullptr || channels < 0)
        return false;
    deallocateArrangement(arrangement);
    // calloc zeroes the block, so the type and the speakers read as zero until the caller fills
    // them in.
    void* block = std::calloc(1, VstSpeakerArrangementSize(channels));
    if (block == nullptr)
        return false;
    *arrangement = static_cast<VstSpeakerArrangement*>(block);
    (*arrangement)->numChannels = channels;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement) {
    WB_GUI_THREAD();
    if (arrangement == nullptr)
        return false;
    // free accepts null, and the pointer is cleared afterwards, so a second call does nothing and
    // still returns true.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, const VstSpeakerProperties* from) {
    if (to == nullptr || from == nullptr)
        return false;
    std::memcpy(to, from, sizeof(VstSpeakerProperties));
    return true;
}

// from must not be the block that *to points to, because that one is freed before the copying
// starts. When the allocation fails, *to is left null and its old contents are lost.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from) {
    if (to == nullptr || from == nullptr || from->numChannels < 0)
        return false;
    if (!allocateArrangement(to, from->numChannels))
        return false;
    (*to)->type = from->type;
    // An arrangement of more than eight channels runs past the declared array.
    VstSpeakerProperties* target = &(*to)->speakers[0];
    const VstSpeakerProperties* source = &from->speakers[0];
    // Runs over the channel count, for which allocateArrangement made room: with 10 channels,
    // speakers 0 to 9 are copied. With 0 channels the loop does nothing and only type and count
    // are carried over.
    for (int32_t i = 0; i < from->numChannels; ++i)
        copySpeaker(target + i, source + i);
    return true;
}
