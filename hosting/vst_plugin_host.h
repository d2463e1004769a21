// VstPluginHost: the one object that talks to a hosted VST 2 plug-in. It loads
// the plug-in library by absolute path, creates the effect through its
// `VSTPluginMain` export (or, without one, its `main`), wraps the effect's
// dispatcher behind plain operations and answers every call the plug-in
// makes to its host. VST_HostApp is the owner it calls
// back into (the hosted-plug-in module's document object).
//
// A hosted plug-in is outside code: every answer it gives is checked (null
// effect, magic, channel, parameter and program counts, chunk sizes, texts
// longer than their buffers), and no C++ exception thrown by it leaves a call
// into it. A plug-in that threw is marked faulted and gets no further calls.
//
// Load, programs, names, chunks and the editor run on the GUI thread; the DSP
// module calls the effect's processing functions and effProcessEvents on the
// audio thread (through Effect()/DispatchAudio). HostCallback runs on
// whatever thread the plug-in calls from.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/vst2/vst2_interface.h"
#include "platform/win/dynamic_library.h"

// The owner of a VstPluginHost: what the plug-in's host calls reach.
class VST_HostApp {
public:
    // [any] The plug-in wants idle calls (audioMasterIdle,
    // audioMasterNeedIdle, editor opened).
    virtual void StartIdle() = 0;
    // [gui]
    virtual void StopIdle() = 0;
    // [audio] MIDI sent by the plug-in while it processes.
    virtual void ProcessEvents(const VstEvents* events) = 0;
    // [any] audioMasterSetTime.
    virtual int32_t SetTime(void* /*time*/) { return 0; }
    // [any] audioMasterGetTime.
    virtual VstTimeInfo* GetTime(int32_t filter) = 0;
    // [any]
    virtual int32_t GetSampleRate() = 0;
    virtual int32_t GetBlockSize() = 0;
    // [gui] 1 when a file was chosen (the path then holds it).
    virtual int32_t OpenFileSelector(bool open, const CString& extension, CString& path) = 0;
    // [any] audioMasterAutomate.
    virtual void Automate(int32_t /*index*/, float /*value*/) {}
    // [any] audioMasterUpdateDisplay.
    virtual void UpdateDisplay() {}

protected:
    ~VST_HostApp() = default;
};

// Editor rectangle (left, top, right, bottom).
struct VstEditorRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 20;
    int32_t bottom = 20;
};

class VstPluginHost {
public:
    // The host version, vendor and product this host reports to plug-ins.
    static constexpr intptr_t kHostVersion = 2200;
    static constexpr const char* kVendor = "Tarvelin";
    static constexpr const char* kProduct = "Wirebloom";
    // Counts beyond these are refused at load: no real plug-in has them, and
    // the module sizes its plugs and arrays after them.
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kMaxParameters = 10000;
    static constexpr int32_t kMaxPrograms = 4096;
    // The largest chunk taken from or handed to a plug-in.
    static constexpr int32_t kMaxChunkBytes = 1 << 28;

    explicit VstPluginHost(VST_HostApp* owner) : owner_(owner) {}
    ~VstPluginHost();
    VstPluginHost(const VstPluginHost&) = delete;
    VstPluginHost& operator=(const VstPluginHost&) = delete;

    // [gui] 0 loaded and opened, 1 failed (the message was shown).
    int Load(const CString& path);
    // [gui] A load its owner found impossible before any library was opened
    // (a library found nowhere): the plug-in is unloaded and the message
    // shown and kept as a failed Load's would be. Answers 1.
    int RefuseLoad(const CString& message);
    // [gui] The message of the last failed load, empty after one that worked
    // (the panel shows it in the plug-in's place).
    const CString& GetLoadError() const { return loadError_; }
    void Unload();
    bool IsLoaded() const { return effect_ != nullptr; }
    void InitPlugin();
    void SetSampleRate(float rate);
    void SetBlockSize(int32_t size);
    // [not audio] The thread that opens or closes the engine.
    void Resume();
    void Suspend();

    // [any] The counts checked at load (0 without effect).
    int32_t GetNumInputs() const { return effect_ ? numInputs_ : 0; }
    int32_t GetNumOutputs() const { return effect_ ? numOutputs_ : 0; }
    int32_t GetNumPrograms() const { return effect_ ? numPrograms_ : 0; }
    int32_t GetUniqueId() const { return effect_ ? effect_->uniqueID : 0; }
    int32_t GetFxVersion() const { return effect_ ? effect_->version : 0; }
    int32_t GetFlags() const { return effect_ ? effect_->flags : 0; }
    bool HasEditor() const { return (GetFlags() & effFlagsHasEditor) != 0; }
    bool CanReplacing() const { return (GetFlags() & effFlagsCanReplacing) != 0; }
    bool ProgramsAreChunks() const { return (GetFlags() & effFlagsProgramChunks) != 0; }

    // [gui]
    int32_t GetNumParameters();
    CString GetParameterName(int32_t index);
    CString GetParameterDisplay(int32_t index);
    bool CanBeAutomated(int32_t index);
    void SetProgram(int32_t program);
    int32_t GetProgram();
    CString GetCurrentProgramName();
    // The 8-bit current program name, at most `limit` characters.
    std::string GetCurrentProgramNameBytes(int limit);
    void SetCurrentProgramName(const CString& name);
    CString GetProgramName(int32_t index) const;
    void ReadProgramNames();
    // The plug-in's chunk (program true: the current program, else the bank):
    // its size, 0 without effect or when the answer is unusable (a null
    // pointer, a negative or absurd size). The bytes stay the plug-in's.
    int32_t GetChunk(void** data, bool program);
    intptr_t SetChunk(const void* data, int32_t size, bool program);
    int32_t GetVstVersion();
    CString GetEffectName();
    bool CanDo(const CString& text);
    VstEditorRect GetEditorRect();
    void OpenEditor(void* parentWindow);
    void CloseEditor();
    bool IsEditorOpen() const { return editorOpen_; }
    // Also shows the message of a fault met on the audio thread.
    bool Idle();
    void StartIdle();
    VstTimeInfo* GetTime(int32_t filter);
    // effCopyProgram to the destination; the plug-in's answer.
    intptr_t CopyProgram(int32_t destination);

    // [any] Parameter values through the record; 0 without effect.
    float GetParameter(int32_t index);
    void SetParameter(int32_t index, float value);

    // [audio] The record for the processing calls, null without effect
    // or after a fault.
    AEffect* Effect() const { return faulted_.load(std::memory_order_acquire) ? nullptr : effect_; }
    // [audio] A dispatcher call that never throws; a throwing plug-in
    // is marked faulted (no message box here).
    intptr_t DispatchAudio(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) noexcept;
    // [any] True once the plug-in threw from one of our calls.
    bool IsFaulted() const { return faulted_.load(std::memory_order_acquire); }
    // [audio] Marks the plug-in faulted after its processing threw.
    void MarkFaulted() { faulted_.store(true, std::memory_order_release); }

    const CString& GetLibraryPath() const { return libraryPath_; }
    VST_HostApp* GetOwner() const { return owner_; }

    // [any] The host side offered to every hosted plug-in.
    intptr_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    static intptr_t StaticHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                       float opt);

private:
    // [not audio] A dispatcher call: 0 without effect or after a fault; a
    // throwing plug-in is marked faulted and the fault shown once.
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // The text a dispatcher call writes into a zeroed buffer with room to
    // spare; `keep` bytes of it at most.
    std::string DispatchText(int32_t opcode, int32_t index, int keep, intptr_t value = 0);
    void Fail(const CString& message);
    // [any] Marks the plug-in faulted and shows the fault once; on the
    // audio thread the message is left to the next Idle.
    void ReportFault();
    // [not audio]
    void ShowFault();
    bool CountsAreSane(const AEffect& effect) const;

    CString libraryPath_;
    CString loadError_;
    std::vector<CString> programNames_;
    AEffect* effect_ = nullptr;
    DynamicLibrary library_;
    VST_HostApp* owner_;
    std::atomic<bool> idleRequested_{false};
    bool editorOpen_ = false;
    int32_t numInputs_ = 0;
    int32_t numOutputs_ = 0;
    int32_t numParams_ = 0;
    int32_t numPrograms_ = 0;
    std::atomic<bool> faulted_{false};
    bool faultShown_ = false; // the GUI side's
    // A fault met on the audio thread whose message the GUI side has yet to
    // show: set by the audio thread, cleared by the GUI side.
    std::atomic<bool> faultMessageDue_{false};
};
