/*
 * Forwards calls both ways between the shell and the root container's patch manager.
 * PatchParameterHostLink and PatchManagerHostLink carry requests from the shell to the parameters,
 * while VstPatchManagerHost carries the patch manager's requests to the effect. Apart from
 * pointers to their targets, the only state is the set of parameter wrappers, which lives until
 * the next BuildVstParameterList call.
 */
#include "shell/patch_manager_links.h"

#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "core/ccontainer.h"
#include "shell/dlg_assign_controller.h"
#include "shell/wb_vst.h"
#include "shell/wb_vst_editor.h"

// ---- PatchParameterHostLink ------------------------------------------------------

CString PatchParameterHostLink::GetName() { return parameter_->GetName(); }

CString PatchParameterHostLink::ValueText() { return parameter_->ValueText(); }

float PatchParameterHostLink::GetNormalised() { return parameter_->GetNormalised(); }

void PatchParameterHostLink::SetNormalised(float value) { parameter_->SetNormalised(value); }

bool PatchParameterHostLink::IsSavedInPrograms() { return parameter_->IsSavedInPrograms(); }

bool PatchParameterHostLink::IsPrivate() { return parameter_->IsPrivate(); }

bool PatchParameterHostLink::IsReadingStoredValues() { return parameter_->IsFromDsp(); }

// The qualified call names the UniqueSnowflake version of GetHandle, bypassing any override in a
// derived class.
int32_t PatchParameterHostLink::GetHandle() { return parameter_->UniqueSnowflake::GetHandle(); }

void PatchParameterHostLink::SetVstIndex(int32_t index) { parameter_->SetHostIndex(index); }

int32_t PatchParameterHostLink::GetVstIndex() { return parameter_->GetHostIndex(); }

// ---- PatchManagerHostLink --------------------------------------------------------

void PatchManagerHostLink::BuildVstParameterList(std::vector<HostParameterLink*>& list) {
    // This destroys the wrappers of the previous call, so a list filled earlier must not be used
    // after this point. The caller's list is only appended to, so the caller empties it first if
    // it wants a fresh one.
    parameters_.clear();
    for (PatchParameter_base* parameter : manager_->BuildVstParameterList()) {
        parameters_.push_back(std::make_unique<PatchParameterHostLink>(parameter));
        // Each wrapper has its own heap block, so the pointer given out stays good when
        // parameters_ grows.
        list.push_back(parameters_.back().get());
    }
}

void PatchManagerHostLink::ClearParameterConnections() { manager_->ClearParameterConnections(); }

// ---- VstPatchManagerHost ---------------------------------------------------------

interThreadQue* VstPatchManagerHost::GetDspQueue() {
    // Looked up at every call, so no pointer to a replaced engine is kept here. Callers must
    // expect null while there is no engine.
    WbAudioMaster* engine = effect_->Application().GetEngine();
    return engine ? &engine->GuiToDspQueue() : nullptr;
}

// The host knows a parameter by its index alone, so the parameter pointer goes unused.
void VstPatchManagerHost::AutomateParameter(PatchParameter_base*, int32_t hostIndex, float normalised) {
    effect_->AutomateParameter(hostIndex, normalised);
}

void VstPatchManagerHost::SetPluginProgram(int32_t program) { effect_->ProgramSwitchedByPatchManager(program); }

void VstPatchManagerHost::FollowPluginProgram(int32_t program) { effect_->ProgramFollowedByPatchManager(program); }

// Lets a late switch be told from the current one: once the requested program is 7, asking about 5
// gives false.
bool VstPatchManagerHost::IsLatestHostProgram(int32_t program) { return effect_->RequestedProgram() == program; }

int32_t VstPatchManagerHost::GetPluginProgramCount() { return effect_->getNumPrograms(); }

void VstPatchManagerHost::UpdateHostDisplay() {
    if (!effect_->IsRestoringState())
        effect_->updateDisplay();
}

void VstPatchManagerHost::RunProgramMenuCommand(int32_t command) {
    if (CContainer* root = effect_->GetRootContainer())
        root->OnProgramMenu(command);
}

void VstPatchManagerHost::OpenAssignControllerDialog(IGuiHost* host, IGuiHostParameter* parameter) {
    CWnd* parent = nullptr;
    // The view serves as parent only once it has a window. With no editor, or one of another
    // class, the dialog has no parent.
    if (auto* editor = dynamic_cast<wb_vst_editor*>(effect_->getEditor()); editor && editor->GetView().m_hWnd)
        parent = &editor->GetView();
    dlg_assign_controller dialog(host, parameter, parent);
    dialog.DoModal();
}
