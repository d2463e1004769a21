// WbVst: the effect object the host drives. Its construction loads the
// embedded project through the application object, finds the patch to run,
// wires it to the host's audio and MIDI end points, builds the host's
// parameter list and reports channels, programs, flags and identity.
//
// Threads (tags: platform/threads/thread_role.h): the constructing thread
// is the instance's GUI thread, and the thread of the host's editor and idle
// calls (effEditOpen, effEditIdle, effIdle) its host UI thread. Any other
// host thread may make the dispatcher's calls too: every call that uses the
// GUI side holds the instance's GuiSide lock (and SharedGuiLock when it
// works with windows), which makes it [gui] while it runs, and waits for it,
// also on a thread that ran blocks before. A thread inside a processing call
// (processEvents, processReplacing, process: [audio]) never waits for a lock.
// setParameter, getParameter and setProgram come from any thread: outside a
// processing call they take the GUI side, inside one the engine's ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vst2/audio_effect.h"
#include "shell/cwirebloom_app.h"
#include "shell/host_answers.h"
#include "shell/host_call_queue.h"
#include "shell/host_event_queue.h"
#include "platform/vst2/vst_event_list.h"
#include "shell/vst_parameter.h"
#include "engine/timestamp.h"
#include "gui/gui_side_lock.h"
#include "gui/ui_timer.h"

class CContainer;
class DspHostProgramTarget;
class dsp_patch_manager;
class HostProgramLink;
class PatchManagerLink;
class PatchManagerHost;
class CPatchManager;
class MidiRingBuffer;
class ug_vst_in;
class ug_vst_out;

// Where a new instance takes its project and graph from; the defaults are the
// plug-in library's own resource and the document's DSP containers.
struct WbVstOptions {
    std::string libraryPath;
    CWirebloomAppVST::ProjectLoader loader;
    GraphBuilder graphBuilder;
    CWirebloomAppVST::RecordingFileMaker recordingFiles;
};

class WbVst : public AudioEffectX, public UiTimerClient {
public:
    static constexpr int32_t kInitialPrograms = 16;
    // How long resume and suspend wait for a running block before they give
    // up, in milliseconds of the clock, and the sleep between two looks.
    static constexpr uint32_t kResumeWaitMs = 400;
    static constexpr uint32_t kResumePollMs = 1;
    static constexpr uint32_t kSuspendWaitMs = 2000;
    static constexpr uint32_t kSuspendPollMs = 5;
    static constexpr int32_t kJoinBufferSize = 1024;
    // A host that never idles: getParameter and getChunk on a non-audio
    // thread run the idle step themselves once none ran for this long.
    static constexpr uint64_t kIdleOverdueMs = 100;
    // How far, in idle periods, the idle steps may fall behind the audio
    // before the ones missed are dropped.
    static constexpr int64_t kIdleCatchUpPeriods = 40;

    // [not audio] Any host thread (it becomes the GUI thread). Sets `failed` when the
    // project does not load or has no patch to run.
    WbVst(audioMasterCallback audioMaster, bool& failed, const WbVstOptions* options = nullptr);
    ~WbVst() override;

    // [gui] Identity and layout.
    VstPlugCategory getPlugCategory() override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    // [any] Answered without the GUI side.
    bool getProductString(char* text) override;
    // [any] The run-time's version, named after the newest project version it
    // plays (115800: 11.58.0), one byte each for major, minor and patch, as
    // hosts read plug-in versions.
    int32_t getVendorVersion() override;
    // [gui]
    int32_t canDo(char* text) override;
    // [any] Host calls that use the GUI side hold its locks (GuiSideEntry); the
    // editor and idle calls make their thread the instance's host UI thread.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    // effOpen: asks the host for idle calls.
    void open() override;
    // [gui] The host's UI thread: the idle call; 1 asks for more of them.
    int32_t fxIdle() override;
    // [gui] The host's UI thread (effIdle, effEditIdle): a program the host chose
    // from another thread is taken, the instance timer is pumped, and the
    // idle step runs when the audio has run a timer period ahead of it.
    void OnHostIdle();
    // [gui] The instance timer, every 25 ms: the idle step, on the instance's GUI
    // or host UI thread only.
    void OnTimer() override;

    // [audio] Processing.
    int32_t processEvents(VstEvents* events) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    // [audio] The ring's messages that fall inside the block, as host events.
    void SendMidiToHost(MidiRingBuffer& ring, timestamp_t blockStart, int32_t blockLength);
    // [audio] The events of the last SendMidiToHost.
    const VstEventList& OutgoingEvents() const { return outgoing_; }
    // [any] Host events dropped because a list overran the room kept for
    // them (HostEventQueue).
    int64_t DroppedHostEvents() const { return hostEvents_.Dropped(); }

    // [gui] Stream settings (a host thread holding the GUI side).
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t size) override;
    void resume() override;
    void suspend() override;

    // Parameters: [gui] but for getParameter and setParameter.
    float getParameter(int32_t index) override;             // [any]
    void setParameter(int32_t index, float value) override; // [any]
    void getParameterName(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    bool canParameterBeAutomated(int32_t index) override;
    // [gui] A patch parameter changed; reported to the host unless the
    // host made the change.
    void AutomateParameter(int32_t index, float value);
    // [gui] audioMasterAutomate inside an edit: while the left button is
    // held on the open editor (a drag, a press) the first change of each
    // parameter begins its edit and the release ends them all; any other
    // change (a choice from a list made on release, a committed text, a
    // value from a MIDI controller) is an edit of its own: begin, value, end.
    void AutomateHost(int32_t index, float value);
    // [gui] Whether the host itself is setting state (a chunk, a program it
    // chose, values it writes back): what changes then is not reported back
    // as automation or as a display change, which hosts take for edits.
    bool IsRestoringState() const { return restoringState_ > 0; }

    // Programs and chunks: [gui] but for setProgram and getProgram.
    void setProgram(int32_t program) override; // [any]
    int32_t getProgram() override;             // [any]
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool copyProgram(int32_t destination) override;
    bool beginSetProgram() override { return false; } // [any]
    bool endSetProgram() override { return false; }   // [any]
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

    // [gui] Registration of the engine's end points (the thread that opens
    // or closes the engine, while no block runs).
    void SetInputModule(ug_vst_in* module) { inModule_ = module; }
    void SetOutputModule(ug_vst_out* module) { outModule_ = module; }
    ug_vst_in* GetInputModule() const { return inModule_; }
    ug_vst_out* GetOutputModule() const { return outModule_; }
    // [audio] Whether the current processing call replaces the outputs.
    bool IsReplacing() const { return replacing_.load(std::memory_order_relaxed); }
    // [gui] The root's patch manager switched program (a host request or
    // the panel).
    void ProgramSwitchedByPatchManager(int32_t program);
    // [gui] The root's patch manager followed the DSP side's own switch (a
    // MIDI program change, a host's choice the ring took to it): the
    // program the host sees and the latest one asked for were set where it
    // took effect (ProgramTookEffect, setProgram), and stay as they are.
    void ProgramFollowedByPatchManager(int32_t program);
    // [any] The program the host (or the panel) chose last.
    int32_t RequestedProgram() const { return requestedProgram_.load(); }
    // [audio] A program queued from another thread is now in effect.
    void ProgramTookEffect(int32_t program) {
        currentProgram_.store(program);
        requestedProgram_.store(program);
    }
    // [audio] The DSP side of the root container's programs, or null.
    DspHostProgramTarget* GetDspProgramTarget() const;
    // [audio] The root container's DSP patch manager, or null.
    dsp_patch_manager* GetDspPatchManager() const;
    // [any] (the thread the engine runs on) The host callback for the
    // engine, its modules and the plug-ins they host. What only tells the
    // host something goes out as notifyHost sends it. A thread that holds
    // a GUI-side lock never calls the host (a host thread may hold the host's
    // mutex and wait for that lock): a time to move to waits in the queue,
    // the rate and block size are the ones the host set, the answers that
    // stay are the ones the host gave outside the lock, and any other call
    // is not made (0, as from a host that does not know the call).
    intptr_t CallHostFromEngine(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // [any] The host callback as a number: the same for every instance that
    // one host made (0: none).
    uint64_t HostIdentity() const { return reinterpret_cast<uintptr_t>(audioMaster); }
    // [any] Calls that tell the host something: made inside a processing
    // call they go out at once; elsewhere they wait in the instance's queue
    // until the host call that made them has let the GUI-side locks go.
    intptr_t notifyHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0.0f) override;

    CWirebloomAppVST& Application() { return app_; }
    // This instance's GUI-side lock (tests hold it as a host call would).
    GuiSide& GetGuiSide() { return guiSide_; }
    CContainer* GetRootContainer() const { return root_; }
    const std::vector<std::unique_ptr<param_info_new>>& ParameterRecords() const { return parameters_; }
    bool IsActive() const { return active_.load(); }

private:
    // A host call's hold on the GUI side: the instance's lock, then the
    // shared one when the call works with windows (`windows`) or the
    // instance's editor is open; while owned, the thread is one of the
    // application's GUI threads (GuiTurn). The outermost hold releases, as
    // it lets go, what the GUI side sent the DSP side meanwhile
    // (ServiceGuiToDspAtNextBlock): a block takes a call's messages whole,
    // at its start.
    class GuiSideEntry {
    public:
        GuiSideEntry(WbVst& effect, bool windows);
        GuiSideEntry(WbVst& effect, bool windows, std::try_to_lock_t);
        ~GuiSideEntry();
        GuiSideEntry(const GuiSideEntry&) = delete;
        GuiSideEntry& operator=(const GuiSideEntry&) = delete;
        bool Owns() const;

    private:
        void Enter(WbVst& effect, bool windows, bool tryOnly);

        WbVst& effect_;
        // Whether the thread held the instance's lock before (a nested hold).
        const bool nested_;
        GuiSideLock instance_;
        std::optional<SharedGuiLock> shared_;
        std::optional<CWirebloomAppBase::GuiTurn> turn_;
    };

    // [gui] Marks a host call that sets state for its duration.
    class HostRestoreScope {
    public:
        explicit HostRestoreScope(WbVst& effect) : effect_(effect) { ++effect_.restoringState_; }
        ~HostRestoreScope() { --effect_.restoringState_; }
        HostRestoreScope(const HostRestoreScope&) = delete;
        HostRestoreScope& operator=(const HostRestoreScope&) = delete;

    private:
        WbVst& effect_;
    };

    bool Construct(const WbVstOptions* options);
    // The GUI-side work of a dispatcher call.
    intptr_t DispatchOnGuiSide(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // [any] The only way to the host's callback; debug and sanitizer builds
    // check that the calling thread holds no GUI-side lock.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) override;
    // [gui] CallHostFromEngine's answer while this thread holds a GUI-side lock.
    intptr_t AnswerWithoutHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // [not audio] Sends the queued host calls, unless the calling thread
    // still holds a GUI-side lock or is in a processing call (the host call that
    // holds it sends them when it lets go).
    void SendQueuedHostCalls();
    void BuildParameterList();
    void SetArrangementFromCount(VstSpeakerArrangement** arrangement, int32_t channels);
    HostProgramLink* ProgramLink() const;
    bool ValidParameter(int32_t index) const;
    // Waits for a running block at most limitMs; false (after the message)
    // when it did not end.
    bool WaitForBlock(uint32_t pollMs, uint32_t limitMs, const char16_t* timeoutText);
    // [gui] Stops the blocks and the engine (suspend, and the close before
    // the engine goes); `modulesHear`: the modules are told the host
    // suspends (CWirebloomAppBase::SuspendEngine).
    void StopBlocks(bool modulesHear);
    // The rest of a resume whose wait gave up: see the source.
    void ResumeAroundRunningBlock(bool wasActive);
    // [gui] What the GUI side sent the DSP side so far is delivered, all of
    // it, at the next block start (the outermost GuiSideEntry calls it as it
    // lets go).
    void ServiceGuiToDspAtNextBlock();
    void DoProcess(float** inputs, float** outputs, int32_t sampleFrames, bool replacing);
    // [audio] Zeros the host's output channels for a block with nothing to play.
    void WriteSilence(float** outputs, int32_t sampleFrames) const;
    void PassHostEvents();
    // A program the host chose inside a processing call: the GUI side
    // follows it (the DSP side takes it from the ring at the next block
    // start), unless the DSP side has switched since by MIDI.
    void ApplyPendingProgram();
    // [gui] A program the host chose: both sides switch.
    void ApplyProgramOnGuiThread(int32_t program);
    // [gui] A program the DSP side takes on its own: the GUI side alone.
    void FollowProgramOnGuiThread(int32_t program);
    // [gui] The application's idle step, with the program the host chose
    // from another thread.
    void RunIdleStep();
    // [gui] Whether the left button is held on the open editor.
    bool PanelGestureHeld();
    // [gui] Ends the edits of a gesture whose button went up.
    void EndReleasedGesture();
    // [gui] Outside a processing call: the DSP side's reports so far reach
    // the GUI side before the host's call works with it (see the source).
    void TakeDspReports();
    // [gui] What the audio side did before this call: the program the host
    // chose inside a block (ApplyPendingProgram), then the DSP side's reports.
    void CatchUpWithAudioSide() {
        ApplyPendingProgram();
        TakeDspReports();
    }
    // [not audio] Never waiting: the idle step when it is overdue.
    void RunOverdueIdleStep();
    bool IdleStepOverdue() const;
    // [gui] Whether the audio ran a timer period past the last step.
    bool AudioIdleTickPending() const;
    int64_t IdlePeriodFrames() const;

    GuiSide guiSide_;
    VstSpeakerArrangement* inputArrangement_ = nullptr;
    VstSpeakerArrangement* outputArrangement_ = nullptr;
    ug_vst_in* inModule_ = nullptr;
    ug_vst_out* outModule_ = nullptr;
    CWirebloomAppVST app_;
    CContainer* root_ = nullptr;
    // The host's events for the next block: copied by processEvents and
    // read by the processing call (audio thread); resume clears it.
    HostEventQueue hostEvents_;
    // active: written by resume and suspend, read by the audio thread.
    // busy: written by the audio thread, polled by resume and suspend.
    std::atomic<bool> active_{false};
    std::atomic<bool> busy_{false};
    // The All Notes Off of a resume that gave up while a block ran: set by
    // resume, taken by the next processing call on the audio thread.
    std::atomic<bool> resumeNotesOffPending_{false};
    // Written by each processing call (and resume), read by "VST Output".
    std::atomic<bool> replacing_{true};
    std::vector<std::unique_ptr<param_info_new>> parameters_;
    VstEventList outgoing_;
    param_info_patch programRecord_;
    unsigned char joinBuffer_[kJoinBufferSize] = {};
    bool restart_ = false;
    // The program the host sees (getProgram): the latest one the host chose,
    // else the one in effect. Written by setProgram on any thread, the GUI
    // thread, and the audio thread when a queued change is applied.
    std::atomic<int32_t> currentProgram_{0};
    // The latest program asked for, in effect or on its way.
    std::atomic<int32_t> requestedProgram_{0};
    // A program the host asked for off the GUI thread that the GUI side has
    // not switched to yet; -1 none. Written by any host thread, taken by the
    // GUI thread (idle step, host idle call, getChunk, resume).
    std::atomic<int32_t> pendingProgram_{-1};
    // Written by the constructor and destructor, read by any host thread.
    std::atomic<bool> constructed_{false};
    // Frames processed so far: written by the audio thread, read by the
    // idle step to keep pace with the audio (an offline render).
    std::atomic<int64_t> processedFrames_{0};
    // When the last idle step began (tick count): written by the thread
    // running it, read by getParameter's overdue test on any thread.
    std::atomic<uint64_t> lastIdleStepMs_{0};
    // The audio position the idle steps have caught up with (GUI side).
    int64_t idleAudioMark_ = 0;
    // Host calls that set state, nested; written and read on the GUI side
    // (under its GUI-side lock) only.
    int32_t restoringState_ = 0;
    // The root container's programs and parameters: its patch manager seen
    // through the host links (owned here when the shell made the view).
    HostProgramLink* programLink_ = nullptr;
    // The parameters whose edit the held gesture began (GUI side).
    std::vector<int32_t> gestureEdits_;
    // Posted by the GUI side, sent by the host threads' calls on their way out.
    HostCallQueue hostCalls_;
    // The host's lasting answers: kept by calls made outside the GUI-side locks,
    // read by calls made under it.
    HostAnswerCache hostAnswers_;
    // What the host answered to the process level as a resume began (0
    // outside a resume): the answer on the GUI side while it runs.
    std::atomic<intptr_t> levelAtResume_{0};
    std::unique_ptr<HostProgramLink> ownedProgramLink_;
    // Installed on the root's CPatchManager when nothing else answers it.
    std::unique_ptr<PatchManagerHost> patchManagerHost_;
    CPatchManager* hostedManager_ = nullptr;
};

// The construction lock: one process-wide word, 0 free, 1 held.
std::atomic<int32_t>& VstConstructionLockWord();
