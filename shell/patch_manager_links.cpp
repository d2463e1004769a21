#include "shell/patch_manager_links.h"

#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "shell/wb_vst.h"

// ---- PatchParameterHostLink ------------------------------------------------------

CString PatchParameterHostLink::GetName() { return parameter_->GetName(); }

CString PatchParameterHostLink::ValueText() { return parameter_->ValueText(); }

float PatchParameterHostLink::GetNormalised() { return parameter_->GetNormalised(); }

void PatchParameterHostLink::SetNormalised(float value) { parameter_->SetNormalised(value); }

bool PatchParameterHostLink::IsSavedInPrograms() { return parameter_->IsSavedInPrograms(); }

bool PatchParameterHostLink::IsPrivate() { return parameter_->IsPrivate(); }

bool PatchParameterHostLink::IsReadingStoredValues() { return parameter_->IsFromDsp(); }

int32_t PatchParameterHostLink::GetHandle() { return parameter_->UniqueSnowflake::GetHandle(); }

void PatchParameterHostLink::SetVstIndex(int32_t index) { parameter_->SetHostIndex(index); }

int32_t PatchParameterHostLink::GetVstIndex() { return parameter_->GetHostIndex(); }

// ---- PatchManagerHostLink --------------------------------------------------------

void PatchManagerHostLink::BuildVstParameterList(std::vector<HostParameterLink*>& list)
{
    parameters_.clear();
    for (PatchParameter_base* parameter : manager_->BuildVstParameterList()) {
        parameters_.push_back(std::make_unique<PatchParameterHostLink>(parameter));
        list.push_back(parameters_.back().get());
    }
}

void PatchManagerHostLink::ClearParameterConnections() { manager_->ClearParameterConnections(); }

// ---- VstPatchManagerHost ---------------------------------------------------------

interThreadQue* VstPatchManagerHost::GetDspQueue()
{
    WbAudioMaster* engine = effect_->Application().GetEngine();
    return engine ? &engine->GuiToDspQueue() : nullptr;
}

void VstPatchManagerHost::AutomateParameter(PatchParameter_base*, int32_t hostIndex, float normalised)
{
    effect_->AutomateParameter(hostIndex, normalised);
}

void VstPatchManagerHost::SetPluginProgram(int32_t program) { effect_->ProgramSwitchedByPatchManager(program); }

void VstPatchManagerHost::UpdateHostDisplay() { effect_->updateDisplay(); }
