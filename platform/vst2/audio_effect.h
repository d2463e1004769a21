// The effect base classes a plug-in derives from. The object embeds the
// AEffect record it hands to the host; the record's function pointers are
// static C callbacks that recover the object from the record, check it, and
// call the virtual operations below. Nothing crosses the interface as a C++
// exception: a callback whose object throws, or whose arguments break the
// interface's rules, logs once to standard error and gives the neutral answer.
//
// Threads: the host may call the dispatcher from any of its threads
// (effProcessEvents comes from the audio thread with the processing calls);
// parameters may be set and read from any thread. The tags below say where
// a plug-in's overrides run.
#pragma once

#include <cstdint>

#include "platform/vst2/aeff_editor.h"
#include "platform/vst2/vst2_interface.h"

class AudioEffect {
public:
    // numPrograms and numParams are reported to the host in the record.
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record handed to the host.
    AEffect* getAeffect() { return &cEffect; }

    // The object behind a record, or null when the record is not one of ours
    // (null, wrong magic, or an object that does not own this record).
    static AudioEffect* FromRecord(AEffect* effect);

    // [any] Handles the basic opcodes;
    // AudioEffectX adds the extended ones. effClose is handled by the static
    // callback, which calls close() and then deletes the object.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // [gui]
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }

    // [audio] The replacing call writes the outputs.
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    // [audio] The accumulating call adds into what the outputs hold; the
    // default does nothing (a plug-in that offers it overrides it).
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    // [audio] Only called when canDoubleReplacing was set.
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames);

    // [any]
    virtual void setParameter(int32_t index, float value);
    // [any]
    virtual float getParameter(int32_t index);
    // [gui] Sets the parameter and tells the host (audioMasterAutomate).
    virtual void setParameterAutomated(int32_t index, float value);

    // [gui]
    virtual void setProgram(int32_t program);
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    // [gui] *data stays valid until the next call; returns its size.
    virtual int32_t getChunk(void** data, bool isPreset = false);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset = false);

    // [gui] Set-up of the record, before or between processing.
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    // The editor is owned by the effect from here on (deleted with it).
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumPrograms() const { return numPrograms; }
    int32_t getNumParams() const { return numParams; }

    // [gui] Host queries.
    int32_t getMasterVersion();
    int32_t getCurrentUniqueId();
    void masterIdle();

protected:
    void setFlag(int32_t flag, bool state);
    // Calls the host; 0 when there is no host callback. Every call to the
    // host comes through here: a plug-in may check its own rules for host
    // calls in an override.
    virtual intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                              float opt = 0.0f);
    // The calls that tell the host something and carry no pointer
    // (automation, begin and end of an edit, idle and MIDI requests, display,
    // window size and I/O changes) come through here. The base calls the host
    // at once; a plug-in that must not call its host while it holds a lock of
    // its own overrides this to send them later, in order.
    virtual intptr_t notifyHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0.0f);

    audioMasterCallback audioMaster;
    AEffEditor* editor; // owned
    float sampleRate;
    int32_t blockSize;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    ~AudioEffectX() override;

    // Handles the extended opcodes, then the basic ones.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // [audio] The host's events for the coming processing call.
    virtual int32_t processEvents(VstEvents* events);

    // [gui] Unless stated.
    virtual bool canParameterBeAutomated(int32_t index);
    virtual bool string2parameter(int32_t index, char* text);
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
    virtual bool copyProgram(int32_t destination);
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);
    virtual VstPlugCategory getPlugCategory();
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput);
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput);
    // [any] From here on: bypass, the product string and versions,
    // vendorSpecific, the tail size, start and stop, the precision and the
    // MIDI channel counts; the names, canDo and fxIdle are [gui].
    virtual bool setBypass(bool onOff);
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t lArg, intptr_t lArg2, void* ptrArg, float floatArg);
    // 1 can do, -1 cannot, 0 does not know.
    virtual int32_t canDo(char* text);
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t fxIdle() { return 0; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool setProcessPrecision(int32_t precision);
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    // [gui] Set-up of the record's flags.
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }

    // Calls to the host.
    // [gui] Asks the host for MIDI events.
    void wantEvents(int32_t filter = 1);
    // [gui] Asks the host for effIdle calls from its UI thread.
    void needIdle();
    // [audio] The host's time information, or null.
    VstTimeInfo* getTimeInfo(int32_t filter);
    // [audio] Hands events to the host during a processing call.
    bool sendVstEventsToHost(VstEvents* events);
    // [gui]
    bool ioChanged();
    bool updateDisplay();
    bool sizeWindow(int32_t width, int32_t height);
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    // [gui] 1 when the host says it can.
    int32_t canHostDo(char* text);
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    int32_t getHostVendorVersion();
    // [any]
    int32_t getCurrentProcessLevel();
    int32_t getAutomationState();

    // [gui] Speaker arrangements, allocated with room for `channels` speakers
    // and freed with deallocateArrangement.
    bool allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels);
    bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    bool copySpeaker(VstSpeakerProperties* to, const VstSpeakerProperties* from);
    // *to becomes a copy of `from` (type, channel count, every speaker).
    bool matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from);
};
