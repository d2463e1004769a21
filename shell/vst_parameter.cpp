/*
 * Moves parameter values and program changes between the host, the patch parameters and the DSP
 * side. A value set on the GUI thread goes straight to the patch parameter; one from another
 * thread is stored in an atomic and a request is queued, and ApplyOnDsp later reads the atomic.
 * Changes the other way pass through ReportChange, which holds back the host's own. Init must come
 * first, as it supplies the handle, index and effect that the later steps use.
 */
#include "shell/vst_parameter.h"

#include "core/cug.h"
#include "engine/ug_base.h"
#include "parameters/dsp_patch_manager.h"
#include "parameters/dsp_patch_parameter.h"
#include "shell/host_links.h"
#include "shell/wb_vst.h"
#include "platform/threads/thread_role.h"

// ---- param_info_new --------------------------------------------------------------

CString param_info_new::GetName() { return parameter_->GetName(); }

CString param_info_new::GetDisplay() { return parameter_->ValueText(); }

bool param_info_new::IsStoredInPrograms() { return parameter_->IsSavedInPrograms(); }

bool param_info_new::IsReadOnly() { return parameter_->IsReadOnly(); }

void param_info_new::Init(WbVst* effect, int32_t index) {
    index_ = index;
    effect_ = effect;
    value_.store(parameter_->GetNormalised());
    handle_ = parameter_->GetHandle();
    parameter_->SetVstIndex(index);
}

void param_info_new::SetFromGuiThread(float value) {
    WB_GUI_THREAD();
    value_.store(value);
    // A report that arrives while SetNormalised runs finds this flag set and is not sent back to
    // the host as automation.
    hostSet_ = true;
    parameter_->SetNormalised(value);
    hostSet_ = false;
}

void param_info_new::QueueForDsp(float value, WbAudioMaster& master) {
    value_.store(value);
    // Stored before the request, so whoever applies it finds the value; if 0.2 and then 0.7 are
    // queued before either is applied, 0.7 is used.
    queuedValue_.store(value);
    RequestApply(master);
}

void param_info_new::ApplyOnDsp(WbAudioMaster& master) {
    dsp_msg_target* twin = master.FindObjectByHandle(handle_);
    const float value = queuedValue_.load();
    // A null twin fails both casts, so a handle without a DSP object changes nothing.
    if (auto* parameter = dynamic_cast<dsp_patch_parameter_base*>(twin))
        parameter->SetNormalised(value);
    else if (auto* target = dynamic_cast<DspNormalisedTarget*>(twin))
        target->SetNormalisedFromHost(value);
}

void param_info_new::ReportChange(float value) {
    WB_GUI_THREAD();
    if (value == value_.load())
        return;
    // Stored ahead of the checks below, so the host reads the new value even when it is not
    // notified.
    value_.store(value);
    if (parameter_->IsReadingStoredValues() || hostSet_ || parameter_->IsPrivate())
        return;
    if (effect_ != nullptr && effect_->IsRestoringState())
        return; // the host set it (a chunk, a program, its saved values)
    if (effect_ != nullptr)
        effect_->AutomateHost(index_, value);
}

// ---- param_info_patch ------------------------------------------------------------

void param_info_patch::QueueForDsp(float value, WbAudioMaster& master) {
    // The cast drops any fraction: 3.9 selects program 3.
    QueueProgram(static_cast<int32_t>(value), master);
}

void param_info_patch::QueueProgram(int32_t program, WbAudioMaster& master) {
    program_.store(program);
    RequestApply(master);
}

void param_info_patch::ApplyOnDsp(WbAudioMaster&) {
    if (effect_ == nullptr)
        return;
    const int32_t program = program_.load();
    if (auto* target = effect_->GetDspProgramTarget())
        target->SetProgramFromHost(program);
    else if (dsp_patch_manager* manager = effect_->GetDspPatchManager())
        manager->SetProgramFromHost(program);
    // Runs even when neither target exists, so the program numbers the effect keeps still follow
    // the request.
    effect_->ProgramTookEffect(program);
}

// ---- order -----------------------------------------------------------------------

namespace {

// Whether a comes before b in the host's order.
bool Precedes(param_info_new& a, param_info_new& b) {
    const bool aStored = a.IsStoredInPrograms();
    const bool bStored = b.IsStoredInPrograms();
    if (aStored != bStored)
        return aStored;
    const bool aReadOnly = a.IsReadOnly();
    const bool bReadOnly = b.IsReadOnly();
    if (aReadOnly != bReadOnly)
        return !aReadOnly;
    return a.GetName().Compare(b.GetName().View()) < 0;
}

} // namespace

std::vector<std::unique_ptr<param_info_new>> SortVstParameters(std::vector<std::unique_ptr<param_info_new>> records) {
    std::vector<std::unique_ptr<param_info_new>> sorted;
    for (auto& record : records) {
        auto place = sorted.begin();
        // Moves past records that rank equal, which keeps the sort stable: stored, writable B, A,
        // B end up as A, first B, second B.
        while (place != sorted.end() && !Precedes(*record, **place))
            ++place;
        sorted.insert(place, std::move(record));
    }
    return sorted;
}
