#include "shell/wb_vst.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "engine/ug_base.h"
#include "gui/gui_side_lock.h"
#include "gui/ui_timer.h"
#include "platform/win/kernel.h"
#include "shell/cwirebloom_doc_vst.h"
#include "core/patch_manager_link.h"
#include "parameters/patch_manager.h"
#include "shell/host_links.h"
#include "shell/patch_manager_links.h"
#include "shell/wb_vst_editor.h"
#include "platform/threads/thread_role.h"

namespace {

// Holds the process-wide construction lock for one constructor run: taken by
// compare-and-swap with 20 ms sleeps while another instance holds it,
// released on every way out.
class ConstructionLockScope {
public:
    ConstructionLockScope() {
        std::atomic<int32_t>& word = VstConstructionLockWord();
        for (;;) {
            while (word.load() != 0)
                Sleep(20);
            if (InterlockedCompareExchange(word, 1, 0) == 0)
                return;
        }
    }
    ~ConstructionLockScope() { VstConstructionLockWord().store(0); }
    ConstructionLockScope(const ConstructionLockScope&) = delete;
    ConstructionLockScope& operator=(const ConstructionLockScope&) = delete;
};

// The arrangement type for a channel count.
int32_t ArrangementTypeFor(int32_t channels) {
    static constexpr int32_t kTypes[] = {kSpeakerArrMono,    kSpeakerArrStereo, kSpeakerArr30Music, kSpeakerArr31Music,
                                         kSpeakerArr41Music, kSpeakerArr51,     kSpeakerArr61Music, kSpeakerArr71Cine,
                                         kSpeakerArr81Music, kSpeakerArr102};
    if (channels == 0)
        return kSpeakerArrEmpty;
    if (channels >= 1 && channels <= 10)
        return kTypes[channels - 1];
    return kSpeakerArrUserDefined;
}

// The host links of the root's patch manager: its own when it offers them,
// else a view of a CPatchManager that the effect owns.
std::unique_ptr<HostProgramLink> MakeHostProgramLink(PatchManagerLink* manager, HostProgramLink*& link) {
    link = dynamic_cast<HostProgramLink*>(manager);
    if (link != nullptr)
        return nullptr;
    if (auto* patchManager = dynamic_cast<CPatchManager*>(manager)) {
        auto owned = std::make_unique<PatchManagerHostLink>(patchManager);
        link = owned.get();
        return owned;
    }
    return nullptr;
}

// The opcodes that read or change the GUI side (document tree, patch
// parameters, engine set-up, editor, idle, and the identity and layout
// answers read from the document): they run holding GuiSideLock.
// effSetProgram is not among them: setProgram takes the lock only for its
// GUI-side path, so that a change from the audio thread is never lost.
bool UsesGuiSide(int32_t opcode) {
    switch (opcode) {
    case effOpen:
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
    case effEditKeyDown:
    case effEditKeyUp:
    case effSetEditKnobMode:
    case effGetChunk:
    case effSetChunk:
    case effCanBeAutomated:
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effCopyProgram:
    case effSetSpeakerArrangement:
    case effGetSpeakerArrangement:
    case effGetOutputProperties:
    case effGetEffectName:
    case effGetVendorString:
    case effGetPlugCategory:
    case effCanDo:
    case effIdle: return true;
    default: return false;
    }
}

// The host calls that only tell the host something, which wait for the
// plug-in's locks to be let go (see HostCallQueue).
bool IsNotification(int32_t opcode) {
    switch (opcode) {
    case audioMasterAutomate:
    case audioMasterIdle:
    case audioMasterWantMidi:
    case audioMasterIOChanged:
    case audioMasterNeedIdle:
    case audioMasterSizeWindow:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit: return true;
    default: return false;
    }
}

// The calls a host makes from the thread that runs its plug-in windows.
bool IsHostUiCall(int32_t opcode) {
    return opcode == effEditOpen || opcode == effEditIdle || opcode == effEditClose || opcode == effIdle;
}

} // namespace

std::atomic<int32_t>& VstConstructionLockWord() {
    static std::atomic<int32_t> word{0};
    return word;
}

WbVst::WbVst(audioMasterCallback audioMaster, bool& failed, const WbVstOptions* options)
    : AudioEffectX(audioMaster, kInitialPrograms, 0) {
    WB_NOT_AUDIO_THREAD();
    ConstructionLockScope lock;
    // Loading fills process-wide registries and skins, and the instance
    // joins the timer's list: the shared lock too.
    GuiSideLock guiSide(guiSide_);
    SharedGuiLock shared;
    failed = !Construct(options);
    constructed_ = !failed;
}

bool WbVst::Construct(const WbVstOptions* options) {
    app_.SetEffect(this);
    programsAreChunks(true);
    programRecord_.Init(this, 0);
    if (options != nullptr) {
        if (!options->libraryPath.empty())
            app_.SetLibraryPath(options->libraryPath);
        if (options->loader)
            app_.SetProjectLoader(options->loader);
        if (options->graphBuilder)
            app_.SetGraphBuilder(options->graphBuilder);
        if (options->recordingFiles)
            app_.SetRecordingFileMaker(options->recordingFiles);
    }
    if (!app_.Init())
        return false;
    CWirebloomDocVST* document = app_.GetDocument();
    root_ = document ? document->FindRootContainer() : nullptr;
    if (root_ == nullptr)
        return false;
    if (PatchManagerLink* manager = root_->GetPatchManager())
        manager->SetProgram(0);
    ownedProgramLink_ = MakeHostProgramLink(root_->GetPatchManager(), programLink_);
    auto* manager = dynamic_cast<CPatchManager*>(root_->GetPatchManager());
    if (manager != nullptr && manager->GetHost() == nullptr) {
        patchManagerHost_ = std::make_unique<VstPatchManagerHost>(this);
        manager->SetHost(patchManagerHost_.get());
        hostedManager_ = manager;
    }

    int32_t programs = document->GetProgramCount();
    if (!root_->HasPatchAutomatorInScope() || programs < 1)
        programs = 1;
    numPrograms = programs;
    cEffect.numPrograms = programs;

    app_.WireRootIo();
    BuildParameterList();
    numParams = static_cast<int32_t>(parameters_.size());
    cEffect.numParams = numParams;

    setNumInputs(root_->CountAudioPlugs(0));
    setNumOutputs(root_->CountAudioPlugs(1));
    const int32_t flags = document->GetPluginFlags();
    canMono(document->GetMonoFlag());
    canProcessReplacing(true);
    hasVu(false);
    hasClip(false);
    isSynth((flags & CWirebloomDocVST::kFlagSynth) != 0);

    SetArrangementFromCount(&inputArrangement_, cEffect.numInputs);
    SetArrangementFromCount(&outputArrangement_, cEffect.numOutputs);

    setEditor(new wb_vst_editor(this));
    UiTimer::Instance().Add(this);
    setUniqueID(FourCharCodeFromString(document->GetUniqueIdText().View()));
    return true;
}

WbVst::~WbVst() {
    WB_NOT_AUDIO_THREAD();
    // Waits, on any thread: the timer's list, the windows and the document
    // go only while no other thread works with them.
    GuiSideLock guiSide(guiSide_);
    SharedGuiLock shared;
    constructed_ = false;
    hostCalls_.Clear();
    UiTimer::Instance().Remove(this);
    // The modules are not told of a suspend here: each says its last word as
    // the engine closes them, a recording once its file is finished, not
    // before with frames that the close then writes.
    StopBlocks(false);
    // The engine goes with the effect: a block still running after suspend
    // gave up waiting must end first, however long it takes.
    while (busy_.load())
        Sleep(5);
    app_.CloseEngineForGood();
    setEditor(nullptr);
    if (CWirebloomDocVST* document = app_.GetDocument())
        document->SetModified(false);
    if (hostedManager_ != nullptr && hostedManager_->GetHost() == patchManagerHost_.get())
        hostedManager_->SetHost(nullptr);
    app_.DeleteDocument();
    while (!parameters_.empty())
        parameters_.pop_back();
    deallocateArrangement(&inputArrangement_);
    deallocateArrangement(&outputArrangement_);
}

void WbVst::BuildParameterList() {
    std::vector<HostParameterLink*> links;
    if (HostProgramLink* link = ProgramLink())
        link->BuildVstParameterList(links);
    std::vector<std::unique_ptr<param_info_new>> records;
    for (HostParameterLink* parameter : links) {
        if (parameter != nullptr && !parameter->IsPrivate())
            records.push_back(std::make_unique<param_info_new>(parameter));
    }
    parameters_ = SortVstParameters(std::move(records));
    for (size_t i = 0; i < parameters_.size(); ++i)
        parameters_[i]->Init(this, static_cast<int32_t>(i));
}

HostProgramLink* WbVst::ProgramLink() const { return programLink_; }

DspHostProgramTarget* WbVst::GetDspProgramTarget() const {
    ug_base* dsp = root_ ? root_->GetDspObject() : nullptr;
    return dsp ? dynamic_cast<DspHostProgramTarget*>(dsp) : nullptr;
}

dsp_patch_manager* WbVst::GetDspPatchManager() const {
    ug_base* dsp = root_ ? root_->GetDspObject() : nullptr;
    return dsp ? dsp->GetDspPatchManager() : nullptr;
}

void WbVst::SetArrangementFromCount(VstSpeakerArrangement** arrangement, int32_t channels) {
    if (allocateArrangement(arrangement, channels))
        (*arrangement)->type = ArrangementTypeFor(channels);
}

// ---- host queries ----------------------------------------------------------------

VstPlugCategory WbVst::getPlugCategory() {
    WB_GUI_THREAD();
    CWirebloomDocVST* document = app_.GetDocument();
    if (document != nullptr && (document->GetPluginFlags() & CWirebloomDocVST::kFlagSynth))
        return kPlugCategSynth;
    if (cEffect.numInputs > 2 || cEffect.numOutputs > 2)
        return kPlugSurroundFx;
    return kPlugCategEffect;
}

bool WbVst::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    WB_GUI_THREAD();
    if (input == nullptr || output == nullptr)
        return false;
    CWirebloomDocVST* document = app_.GetDocument();
    const bool mono = document != nullptr && document->GetMonoFlag();
    const bool inputAccepted = input->numChannels == cEffect.numInputs || (mono && cEffect.numInputs < 3);
    if (!(inputAccepted && matchArrangement(&inputArrangement_, input)))
        SetArrangementFromCount(&inputArrangement_, cEffect.numInputs);
    const bool outputAccepted = output->numChannels == cEffect.numOutputs;
    if (!(outputAccepted && matchArrangement(&outputArrangement_, output)))
        SetArrangementFromCount(&outputArrangement_, cEffect.numOutputs);
    return inputAccepted && outputAccepted;
}

bool WbVst::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    WB_GUI_THREAD();
    *input = inputArrangement_;
    *output = outputArrangement_;
    return true;
}

bool WbVst::getOutputProperties(int32_t index, VstPinProperties* properties) {
    WB_GUI_THREAD();
    std::memset(properties, 0, sizeof *properties);
    IPlug* plug = root_ ? root_->FindNthPlug(1, 5, index) : nullptr;
    if (plug == nullptr || index < 0)
        return false;
    CWirebloomDocVST* document = app_.GetDocument();
    const bool stereo = cEffect.numOutputs >= 2 && cEffect.numOutputs % 2 == 0 && document != nullptr &&
                        (document->GetPluginFlags() & CWirebloomDocVST::kFlagStereoOutputs);
    properties->flags = stereo ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
    const CString name = plug->GetName();
    WideToAnsi(name.View(), properties->label, kVstMaxLabelLen);
    WideToAnsi(name.View(), properties->shortLabel, kVstMaxShortLabelLen);
    return true;
}

bool WbVst::getEffectName(char* text) {
    WB_GUI_THREAD();
    const CString title = root_ ? root_->GetTitle() : CString();
    WideToAnsi(title.View(), text, 20);
    return true;
}

bool WbVst::getVendorString(char* text) {
    WB_GUI_THREAD();
    WideToAnsi(app_.GetVendor().View(), text, 32);
    return true;
}

int32_t WbVst::getVendorVersion() {
    constexpr int32_t v = kCurrentDocumentVersion;
    return (v / 10000) << 16 | (v / 100 % 100) << 8 | v % 100;
}

bool WbVst::getProductString(char* text) {
    *text = 0;
    return true;
}

int32_t WbVst::canDo(char* text) {
    WB_GUI_THREAD();
    if (std::strcmp(text, "receiveVstMidiEvent") == 0)
        return root_ && root_->FindMidiInPlug() ? 1 : -1;
    if (std::strcmp(text, "sendVstMidiEvent") == 0)
        return root_ && root_->FindMidiOutPlug() ? 1 : -1;
    if (std::strcmp(text, "sendVstTimeInfo") == 0) {
        CWirebloomDocVST* document = app_.GetDocument();
        return document && (document->GetPluginFlags() & CWirebloomDocVST::kFlagHostTime) ? 1 : -1;
    }
    return 0;
}

intptr_t WbVst::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // A resume asks the host how it plays (its players wait for their files
    // or not): asked here, before the GUI side is taken, where the host may
    // be called; answered from here while the resume runs.
    const bool resuming = opcode == effMainsChanged && value != 0;
    if (resuming)
        levelAtResume_.store(callHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
    const intptr_t result = DispatchOnGuiSide(opcode, index, value, ptr, opt);
    if (resuming)
        levelAtResume_.store(0);
    // The audio thread's own call sends nothing that the GUI side queued.
    if (opcode != effProcessEvents)
        SendQueuedHostCalls();
    return result;
}

intptr_t WbVst::DispatchOnGuiSide(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (!UsesGuiSide(opcode))
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    // The editor and idle calls work with the window layer.
    GuiSideEntry guiSide(*this, IsHostUiCall(opcode));
    // Only a call made inside a processing call fails to take it (while
    // another thread works on the GUI side): the neutral answer.
    if (!guiSide.Owns())
        return 0;
    // A program the host chose inside a block is the GUI side's before the
    // call works there, whether or not an idle step has taken it; then the
    // DSP side's reports, as in the idle step.
    CatchUpWithAudioSide();
    // Ardour, among others, opens, idles and closes plug-in editors on a
    // thread of its own, not the one that created the plug-in.
    if (!IsHostUiCall(opcode))
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    app_.AdoptHostUiThread();
    const intptr_t result = AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    // The editor's events ran in this call: a button let go ends its edits
    // (also when the editor closed under a held button).
    EndReleasedGesture();
    return result;
}

intptr_t WbVst::notifyHost(int32_t opcode, int32_t index, intptr_t value, float opt) {
    if (CurrentThreadRole() == ThreadRole::Audio)
        return callHost(opcode, index, value, nullptr, opt);
    hostCalls_.Post({opcode, index, value, opt});
    // The host's answer is not known yet; these calls are taken as done.
    return 1;
}

intptr_t WbVst::CallHostFromEngine(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (ptr == nullptr && IsNotification(opcode))
        return notifyHost(opcode, index, value, opt);
    if (GuiSideLock::HeldByThisThread())
        return AnswerWithoutHost(opcode, index, value, ptr, opt);
    const intptr_t answer = callHost(opcode, index, value, ptr, opt);
    hostAnswers_.Record(opcode, ptr, answer);
    return answer;
}

intptr_t WbVst::AnswerWithoutHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterSetTime: {
        // Only asks the host to move its time: sent, with a copy of the
        // record, once this thread has let the lock go.
        if (ptr == nullptr)
            return 0;
        HostCallQueue::Call call{opcode, index, value, opt};
        call.hasTime = true;
        call.time = *static_cast<const VstTimeInfo*>(ptr);
        hostCalls_.Post(call);
        return 1;
    }
    case audioMasterGetSampleRate: return static_cast<intptr_t>(sampleRate);
    case audioMasterGetBlockSize: return blockSize;
    case audioMasterGetCurrentProcessLevel: return levelAtResume_.load();
    default: {
        // The host's time and everything else it would work out now is
        // unknown here: a null time record, as from a host that gives none.
        intptr_t answer = 0;
        return hostAnswers_.Answer(opcode, ptr, answer) ? answer : 0;
    }
    }
}

intptr_t WbVst::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    WB_NO_GUI_SIDE_LOCK();
    return AudioEffectX::callHost(opcode, index, value, ptr, opt);
}

void WbVst::SendQueuedHostCalls() {
    if (!constructed_ || CurrentThreadRole() == ThreadRole::Audio || GuiSideLock::HeldByThisThread())
        return;
    hostCalls_.Send([this](const HostCallQueue::Call& call) {
        VstTimeInfo time = call.time;
        callHost(call.opcode, call.index, call.value, call.hasTime ? &time : nullptr, call.opt);
    });
}

void WbVst::open() {
    WB_GUI_THREAD();
    // Hosts that idle plug-ins only on request (Ardour, Qtractor) know this
    // effect once main has returned: the first call after it asks.
    needIdle();
}

int32_t WbVst::fxIdle() {
    WB_GUI_THREAD();
    OnHostIdle();
    // Some hosts (Ardour) keep calling effIdle only while the answer is 1.
    return 1;
}

void WbVst::OnHostIdle() {
    WB_GUI_THREAD();
    if (!constructed_)
        return;
    // A program the host chose from another thread reaches the GUI side at
    // the host's next idle call, whether the timer is due or not.
    ApplyPendingProgram();
    // The window layer's pump fires the instance timer every 25 ms of the
    // clock; an offline render runs faster than the clock, and then each
    // idle call runs one step for each timer period of audio rendered.
    UiTimer::Pump();
    if (AudioIdleTickPending())
        RunIdleStep();
}

void WbVst::OnTimer() {
    WB_GUI_THREAD();
    // Instances idled by another host thread take their own turn there.
    if (!constructed_ || !app_.IsGuiThread())
        return;
    RunIdleStep();
}

void WbVst::RunIdleStep() {
    // From the timer routine (which holds the shared lock) the instance's
    // lock is only tried: a step skipped there is taken at the next one.
    GuiSideEntry guiSide(*this, false);
    if (!guiSide.Owns())
        return;
    lastIdleStepMs_.store(GetTickCount64());
    const int64_t period = IdlePeriodFrames();
    const int64_t processed = processedFrames_.load();
    idleAudioMark_ = std::clamp(idleAudioMark_ + period, processed - kIdleCatchUpPeriods * period, processed);
    ApplyPendingProgram();
    app_.OnIdle();
}

void WbVst::TakeDspReports() {
    // What the DSP side reported during the blocks that returned before
    // this call (the values that follow a pin or a controller, the programs
    // and controllers it switched) is applied here, in the order of the
    // calls, and never later than a host call that changes or reads the GUI
    // side: the chunk, the parameters and the programs the host reads do not
    // depend on whether an idle step ran in between, and a report never lands
    // after a newer value the host set.
    if (!constructed_ || CurrentThreadRole() == ThreadRole::Audio)
        return;
    app_.TakeDspReports();
}

void WbVst::RunOverdueIdleStep() {
    if (!constructed_ || CurrentThreadRole() == ThreadRole::Audio || !IdleStepOverdue())
        return;
    // A thread that holds the GUI side now is working there; the caller
    // does not wait for it.
    GuiSideEntry guiSide(*this, false, std::try_to_lock);
    if (guiSide.Owns() && IdleStepOverdue())
        RunIdleStep();
}

// ---- the GUI side ----------------------------------------------------------------

WbVst::GuiSideEntry::GuiSideEntry(WbVst& effect, bool windows)
    : effect_(effect), nested_(effect.guiSide_.HeldByThisThread()), instance_(effect.guiSide_) {
    if (instance_.Owns())
        Enter(effect, windows, false);
}

WbVst::GuiSideEntry::GuiSideEntry(WbVst& effect, bool windows, std::try_to_lock_t)
    : effect_(effect), nested_(effect.guiSide_.HeldByThisThread()), instance_(effect.guiSide_, std::try_to_lock) {
    if (instance_.Owns())
        Enter(effect, windows, true);
}

WbVst::GuiSideEntry::~GuiSideEntry() {
    // Still held here: the messages are released by their writer.
    if (instance_.Owns() && !nested_)
        effect_.ServiceGuiToDspAtNextBlock();
}

void WbVst::GuiSideEntry::Enter(WbVst& effect, bool windows, bool tryOnly) {
    // The open editor repaints whatever the call changes.
    const AEffEditor* editor = effect.getEditor();
    if (windows || (editor != nullptr && editor->isOpen())) {
        if (tryOnly)
            shared_.emplace(std::try_to_lock);
        else
            shared_.emplace();
    }
    if (Owns())
        turn_.emplace(effect.app_);
}

bool WbVst::GuiSideEntry::Owns() const { return instance_.Owns() && (!shared_ || shared_->Owns()); }

bool WbVst::IdleStepOverdue() const { return GetTickCount64() - lastIdleStepMs_.load() >= kIdleOverdueMs; }

bool WbVst::AudioIdleTickPending() const { return processedFrames_.load() - idleAudioMark_ >= IdlePeriodFrames(); }

int64_t WbVst::IdlePeriodFrames() const {
    const double frames = std::ceil(double(sampleRate) * UiTimer::kPeriodMs / 1000.0);
    return std::max<int64_t>(1, static_cast<int64_t>(frames));
}
