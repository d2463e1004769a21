// A plug-in instance built around a project made in code: a fake host that
// records its calls, a root container whose DSP side passes audio and MIDI
// straight through, a fake patch manager with fake parameters, and a graph
// builder that wires "VST Input" -> root patch -> "VST Output" directly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/patch_manager_link.h"
#include "catalogue/module_info.h"
#include "engine/dsp_msg_target.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "shell/host_links.h"
#include "shell/wb_vst.h"
#include "types/notifier.h"

class CContainer;
class TestPatchDsp;

// ---- host ------------------------------------------------------------------

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// An event the plug-in handed to the host, copied out at once.
struct HostEvent {
    int32_t type;
    int32_t deltaFrames;
    std::vector<uint8_t> bytes; // midiData (4 bytes) or the SysEx dump
    int32_t dumpBytes = 0;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    static intptr_t Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    intptr_t version = 2400;
    // The answer to audioMasterGetCurrentProcessLevel (0: it never says).
    intptr_t processLevel = 0;
    std::vector<HostCall> calls;
    std::vector<std::vector<HostEvent>> eventBlocks; // one per audioMasterProcessEvents
    // audioMasterProcessEvents throws after recording the block (a host that fails).
    bool throwOnEvents = false;
    int32_t Count(int32_t opcode) const;
    // The latest call of that opcode, or null.
    const HostCall* Last(int32_t opcode) const;
};

// A host of the common design that holds one mutex around every dispatcher
// call it makes and takes it again in its callback (recursively, so a
// callback made inside one of its own dispatcher calls passes). A callback
// that cannot take the mutex within kWait counts as a deadlock and gives up,
// so a test sees the fault instead of hanging. One at a time (Install). It
// answers its version, 1 to every capability and kVendor as its vendor.
class MutexHost {
public:
    static constexpr std::chrono::seconds kWait{3};
    struct Call {
        int32_t opcode;
        int32_t index;
        float opt;
        std::thread::id thread;
        double samplePos = 0.0; // audioMasterSetTime: the record's position
    };
    static constexpr char kVendor[] = "Mutex Host";

    MutexHost() { Installed() = this; }
    ~MutexHost() { Installed() = nullptr; }
    static intptr_t Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        std::lock_guard lock(mutex);
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // The calls recorded so far of these opcodes, in the order they came.
    std::vector<Call> Calls(std::initializer_list<int32_t> opcodes);

    // Plain try_lock polling in the callback: ThreadSanitizer does not follow
    // timed locks.
    std::recursive_mutex mutex;
    std::atomic<int> deadlocks{0};

private:
    static std::atomic<MutexHost*>& Installed();
    std::mutex recordMutex_;
    std::vector<Call> calls_; // guarded by recordMutex_
};

// ---- parameters and programs ------------------------------------------------

class ShellHarness;

class FakeParameter : public HostParameterLink {
public:
    FakeParameter(CString name, bool stored, bool isPrivate = false, float value = 0.0f, int32_t handle = 0)
        : name(std::move(name)), stored(stored), isPrivate(isPrivate), value(value), handle(handle) {}
    CString GetName() override { return name; }
    CString ValueText() override;
    float GetNormalised() override { return value; }
    // Stores the value and tells the shell, as the patch manager's watcher does.
    void SetNormalised(float v) override;
    bool IsSavedInPrograms() override { return stored; }
    bool IsPrivate() override { return isPrivate; }
    bool IsReadingStoredValues() override { return readingStored; }
    bool IsReadOnly() override { return readOnly; }
    int32_t GetHandle() override { return handle; }
    void SetVstIndex(int32_t index) override { vstIndex = index; }
    int32_t GetVstIndex() override { return vstIndex; }

    CString name;
    bool stored;
    bool isPrivate;
    float value;
    int32_t handle;
    int32_t vstIndex = -1;
    bool readingStored = false;
    bool readOnly = false;
    int setCalls = 0;
    WbVst* effect = nullptr;
};

// What the fakes' GUI halves send their DSP twins through the engine's
// GUI-to-DSP queue, as the patch manager's parameters do: a value ("fval",
// a float) or a program ("fprg", an int32), 4 bytes to the handle.
void SendToDsp(WbVst* effect, int32_t handle, int32_t messageId, const void* bytes);

// The DSP twin of a fake parameter: what reached it from the host (through
// the automation ring) or from its GUI half (through the queue).
class FakeDspParameter : public dsp_msg_target, public DspNormalisedTarget {
public:
    void SetNormalisedFromHost(float value) override { applied.push_back(value); }
    void OnUiMsg(int32_t messageId, my_input_stream& stream) override;
    std::vector<float> applied;
};

class FakePatchManager : public PatchManagerLink, public HostProgramLink {
public:
    // PatchManagerLink.
    void CreateParameter(CUG*, const ModuleParameterInfo*) override {}
    void ConnectPatchMemoryPlug(IPlug*) override {}
    void CreateHostControlParameter(const CString&, int32_t) override {}
    void SetParameterEnumList(CUG*, int32_t, const CString&) override {}
    void RemoveModuleParameters(CUG*, int32_t) override {}
    // Records the program and tells the root patch's DSP side; runs
    // `duringSetProgram` first, when set.
    void SetProgram(int32_t program) override;
    int32_t GetCurrentProgram() const override { return current; }
    CString GetProgramName(int32_t index) const override;
    void SetProgramName(const CString& name, int32_t program) override {
        names[program < 0 ? current : program] = name;
    }
    void CopyProgram(int32_t first, int32_t last) override;
    // The record: "WBCK", the program count, then per program its values
    // (floats); the current program alone, or all 128.
    void WritePrograms(CArchive& ar, bool singleProgram) override;
    void ReadPrograms(CArchive& ar, bool singleProgram) override;

    // HostProgramLink.
    void BuildVstParameterList(std::vector<HostParameterLink*>& list) override;
    void ClearParameterConnections() override { ++clears; }

    std::vector<std::unique_ptr<FakeParameter>> parameters;
    std::vector<int32_t> programCalls;
    CString names[128];
    std::vector<std::vector<float>> programValues = std::vector<std::vector<float>>(128);
    int32_t current = 0;
    int32_t clears = 0;
    ShellHarness* harness = nullptr;
    std::function<void()> duringSetProgram;
};

// ---- the project ------------------------------------------------------------

struct ShellProject {
    CString title = u"Test Patch";
    int inputs = 2;
    int outputs = 2;
    bool midi = true;
    int32_t flags = 0;
    bool mono = false;
    CString uniqueId = u"WbTs";
    CString vendor;
    int32_t programCount = 16;
    bool automator = true;
    bool rootDisabled = false;
    bool noRoot = false;
    int32_t panelWidth = 300;
    int32_t panelHeight = 200;
    struct Parameter {
        CString name;
        bool stored = true;
        bool isPrivate = false;
        float value = 0.0f;
        bool readOnly = false;
    };
    std::vector<Parameter> parameters;
    // A graph build that fails: "feedback" or "throw".
    std::string failBuild;
    // The root's patch manager when not the fake one.
    PatchManagerLink* manager = nullptr;
    // A root built from catalogue modules instead of the test patch type: the
    // function fills a new "Container"; the document's own graph build then
    // runs it (not the flat test graph).
    std::function<void(CContainer& root)> buildRoot;
    // The host callback when not FakeHost's.
    audioMasterCallback callback = nullptr;
};

// The root patch's DSP side: copies audio in to out, forwards MIDI, records
// what reached it, and is the root's DSP program target.
class TestPatchDsp : public ug_base, public DspHostProgramTarget {
public:
    TestPatchDsp(int inputs, int outputs, bool midi) : inputs_(inputs), outputs_(outputs), midi_(midi) {}
    ug_base* Create() override { return new TestPatchDsp(inputs_, outputs_, midi_); }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    void HandleEvent(WirebloomEvent* event) override;
    void SetProgramFromHost(int32_t program) override { programs.push_back(program); }
    // "fprg" from the fake patch manager: a program, as from the host.
    void OnUiMsg(int32_t messageId, my_input_stream& stream) override;
    void Copy(int offset, int count) noexcept;

    struct Midi {
        timestamp_t time;
        std::vector<uint8_t> bytes;
    };
    std::vector<Midi> midiIn;
    std::vector<int32_t> programs;
    // While `hold` is set, a block that enters the patch waits (a block that
    // does not end); `inside` tells that one is waiting.
    static std::atomic<bool> hold;
    static std::atomic<bool> inside;
    int inputs_;
    int outputs_;
    bool midi_;
    int MidiPins() const { return midi_ ? 2 : 0; }

private:
    uint8_t midiInCell_ = 0;
    midi_output midiOut_;
};

class ShellHarness {
public:
    explicit ShellHarness(ShellProject project = {});
    ~ShellHarness();

    AEffect* effect = nullptr;
    WbVst* vst = nullptr;
    FakeHost host;
    FakePatchManager patchManager;
    std::vector<std::unique_ptr<FakeDspParameter>> dspParameters;
    ShellProject project;
    int builds = 0;

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // Sample rate, block size and resume.
    void Start(float rate = 44100.0f, int32_t block = 64);
    // Runs one block; inputs are `inputs` channels filled by the function.
    void Process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, bool replacing = true);
    TestPatchDsp* Patch() const;
    CContainer* Root() const;

    static WbVstOptions Options(ShellHarness* harness);
};

// The module type of a root patch of that shape (registered on first use).
Module_Info* TestPatchType(int inputs, int outputs, bool midi);

// An idle client of the harness's instance that, once attached, changes
// parameter 0 on every idle step, as a value from the DSP side does (the
// host sees an edit: begin, value, end); `before` runs first, on the thread
// running the step (which holds GuiSideLock). Values go 0.1, 0.2, ... 0.9,
// 0.1, ...
class EditingIdleClient : public IdleClient {
public:
    explicit EditingIdleClient(ShellHarness& h) : h_(h) {}
    ~EditingIdleClient() override { Detach(); }
    bool OnIdle() override;
    void Attach();
    void Detach();
    std::function<void()> before;

private:
    ShellHarness& h_;
    bool attached_ = false;
    float next_ = 0.1f;
};
