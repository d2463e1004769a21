// The engine's life: creation of the master and the DSP graph, start, pause,
// and destruction, and the report of a graph that cannot be built.
//
// Runs on the thread that calls resume, suspend or the effect's destructor,
// while no block runs (the effect waits for its busy flag first), or on the
// GUI thread for "refr".
#include <exception>
#include <functional>

#include "controls/ctl_soundfont.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "engine/graph_builder.h"
#include "parameters/patch_manager.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "modules/midi/ug_patch_automator.h"
#include "modules/midi/ug_patch_param_setter.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "core/patch_manager_link.h"
#include "shell/host_links.h"

namespace {

// Every container of the tree, the given one first.
void ForEachContainer(CContainer& container, const std::function<void(CContainer&)>& visit) {
    visit(container);
    for (CDocOb* child : container.Children()) {
        if (auto* inner = dynamic_cast<CContainer*>(child))
            ForEachContainer(*inner, visit);
    }
}

// Every document module of the tree forgets its DSP twin.
void ReleaseDspObjects(CContainer& container) {
    container.ReleaseDspObject();
    for (CDocOb* child : container.Children()) {
        if (auto* inner = dynamic_cast<CContainer*>(child))
            ReleaseDspObjects(*inner);
        else if (auto* module = dynamic_cast<CUG*>(child))
            module->ReleaseDspObject();
    }
}

CUG* DocumentModuleOf(const ug_base* module) { return dynamic_cast<CUG*>(module->GetDocumentObject()); }

// The document module that stands for a DSP module in the report: its own,
// else that of the nearest module downstream, at most four steps away (for
// a patch-parameter setter, that of the patch automator).
CUG* ReportedModule(ug_base* module) {
    if (module != nullptr && module->GetDocumentModule() == nullptr &&
        dynamic_cast<ug_patch_param_setter*>(module) != nullptr) {
        // The engine adds the setter itself: the patch automator of the
        // container's first voice stands for it.
        VoiceList* voices = AsVoiceList(module->GetContainer());
        ug_base* automator =
            voices && voices->GetVoiceCount() > 0 ? voices->GetVoice(0)->FindPatchAutomator() : nullptr;
        return automator ? DocumentModuleOf(automator) : nullptr;
    }
    for (int step = 0; module != nullptr && step <= 4; ++step) {
        if (CUG* document = DocumentModuleOf(module))
            return document;
        module = module->FirstDownstreamModule();
    }
    return nullptr;
}

CString ParentTitle(CUG* module) { return module->GetParent() ? module->GetParent()->GetTitle() : CString(); }

} // namespace

uint32_t MessageBoxIconOf(const LoadError& error) {
    switch (error.GetIcon()) {
    case LoadError::Icon::none: return MB_OK;
    case LoadError::Icon::error: return MB_ICONERROR;
    case LoadError::Icon::warning: return MB_ICONWARNING;
    case LoadError::Icon::information: return MB_ICONINFORMATION;
    }
    return MB_ICONERROR;
}

CString FeedbackReportText(ug_base* first, ug_base* second) {
    CUG* a = ReportedModule(first);
    CUG* b = ReportedModule(second);
    if (a == nullptr || b == nullptr)
        return CString(u"This patch contains a FEEDBACK path, Please remove.");
    const CString highlight = b->HighlightWiresTo(a) ? CString(u" (highlighed in red)") : CString();
    CString text;
    text.Format(u"This patch contains a FEEDBACK path%s, Please remove.\n %s.%s -> %s.%s", highlight, ParentTitle(a),
                a->GetTitle(), ParentTitle(b), b->GetTitle());
    return text;
}

GraphBuildResult BuildContainerGraph(CContainer& container, WbAudioMaster&) {
    GraphBuildResult result;
    ug_base* dsp = container.CreateDspObject();
    result.root = dynamic_cast<ug_container*>(dsp);
    if (result.root == nullptr) {
        container.ReleaseDspObject();
        delete dsp;
        result.error = u"the project's container has no signal-processing side";
        return result;
    }
    // Connections, processing order (a feedback loop throws) and voices.
    container.PrepareDspContainer();
    return result;
}

void SetPatchAutomatorProgramCounts(ug_container* root, int32_t programs) {
    if (root == nullptr || root->GetVoiceCount() < 1)
        return;
    if (auto* automator = dynamic_cast<ug_patch_automator*>(root->GetPatchAutomator()))
        automator->SetProgramCount(programs);
    for (ug_base* module : root->Modules()) {
        if (auto* inner = dynamic_cast<ug_container*>(module))
            SetPatchAutomatorProgramCounts(inner, programs);
    }
}

int32_t CWirebloomAppBase::GetReportedProgramCount() {
    CWirebloomDocVST* document = GetDocument();
    return document ? document->GetProgramCount() : DspPatchManagerLink::kDefaultProgramCount;
}

void CWirebloomAppBase::StartEngine(CContainer* container) {
    if (engine_) {
        // The graph stayed open while suspended: no block runs yet, and the
        // players look at their files on disk again.
        if (dspRoot_ != nullptr)
            dspRoot_->OnHostResume();
        engine_->SetRunning(true);
        return;
    }
    engineContainer_ = container;
    if (!CreateEngine() || !engine_)
        return;
    try {
        engine_->AttachRootContainer(dspRoot_);
    } catch (const std::exception& e) {
        CString text;
        text.Format(u"The patch could not be started (%s). The plug-in stays silent.", e.what());
        ShowMessageBox(text.View(), MB_ICONERROR);
        CloseAndStopEngine();
        return;
    }
    engine_->SetRunning(true);
}

bool CWirebloomAppBase::CreateEngine() {
    if (engineContainer_ == nullptr || engine_)
        return false;
    engine_ = std::make_unique<WbAudioMaster>(this);
    // Document modules register their DSP objects with the master while the
    // graph is built.
    if (CWirebloomDocVST* document = GetDocument())
        document->SetAudioMaster(engine_.get());
    GraphBuildResult result;
    CString failure;
    if (!UpdateBlockSize()) {
        failure = u"no block size";
    } else {
        try {
            result = graphBuilder_(*engineContainer_, *engine_);
            if (result.root == nullptr && !result.feedback)
                failure = result.error.IsEmpty() ? CString(u"unknown reason") : result.error;
        } catch (const LoadError& e) {
            result.root = nullptr;
            const auto* engineError = dynamic_cast<const WbException*>(&e);
            result.feedback = engineError != nullptr && engineError->code == WbException::kFeedbackLoop;
            if (result.feedback) {
                result.first = engineError->first;
                result.second = engineError->second;
            } else {
                failure = e.Text();
            }
        } catch (const std::exception& e) {
            // Out of memory, or a library's own error.
            failure = CString::FromUtf8(e.what());
        } catch (...) {
            // Module plug-ins' code runs while the graph is built; whatever a
            // foreign library throws fails the build, not the host.
            failure = u"unknown reason";
        }
    }
    if (result.root == nullptr)
        result.root = dynamic_cast<ug_container*>(engineContainer_->GetDspObject());
    if (result.root != nullptr && failure.IsEmpty() && !result.feedback) {
        dspRoot_ = result.root;
        SetPatchAutomatorProgramCounts(dspRoot_, GetReportedProgramCount());
        return true;
    }
    // A failed build leaves no engine and no half graph.
    dspRoot_ = result.root;
    CString text = result.feedback ? FeedbackReportText(result.first, result.second) : CString();
    if (!result.feedback)
        text.Format(u"The patch could not be built (%s). The plug-in stays silent.", failure);
    StopEngine();
    ForEachContainer(*engineContainer_, [](CContainer& c) {
        if (auto* manager = dynamic_cast<CPatchManager*>(c.GetPatchManager()))
            manager->ClearParameterConnections();
        else if (auto* link = dynamic_cast<HostProgramLink*>(c.GetPatchManager()))
            link->ClearParameterConnections();
    });
    ShowMessageBox(text.View(), result.feedback ? MB_OK : MB_ICONERROR);
    return false;
}

void CWirebloomAppBase::SuspendEngine(bool modulesHear) {
    if (!engine_)
        return;
    engine_->SetRunning(false);
    // No block runs now: the modules may write to the DSP-to-GUI queue, as
    // they do when they open and close.
    if (modulesHear && dspRoot_ != nullptr)
        dspRoot_->OnHostSuspend();
}

void CWirebloomAppBase::StopEngine() {
    if (!engine_)
        return;
    // The old engine's messages are dropped, but an idle client it named
    // stays served (it may have to free itself), and what its modules told
    // the user as they closed is shown.
    TakeQueuedIdleClients();
    appQueue_.Reset();
    if (engineContainer_ != nullptr)
        ReleaseDspObjects(*engineContainer_);
    delete dspRoot_;
    dspRoot_ = nullptr;
    if (CWirebloomDocVST* document = GetDocument())
        document->SetAudioMaster(nullptr);
    engine_.reset();
    OnEngineStopped();
}

void CWirebloomAppBase::CloseEngineForGood() {
    if (engine_ && engineContainer_ != nullptr) {
        ForEachContainer(*engineContainer_, [](CContainer& c) {
            for (CDocOb* child : c.Children()) {
                if (auto* panel = dynamic_cast<Ctl_Soundfont_base*>(child))
                    panel->LetGoOfBank();
            }
        });
    }
    CloseAndStopEngine();
}

void CWirebloomAppBase::CloseAndStopEngine() {
    if (dspRoot_ != nullptr)
        dspRoot_->Close();
    StopEngine();
}

bool CWirebloomAppBase::IsEngineRunning() const { return engine_ && engine_->IsRunning(); }
