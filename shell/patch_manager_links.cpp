#include "shell/patch_manager_links.h"

#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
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

void PatchManagerHostLink::SetProgram(int32_t program) { manager_->SetProgram(program); }

CString PatchManagerHostLink::GetProgramName(int32_t index) { return manager_->GetProgramName(index); }

void PatchManagerHostLink::SetCurrentProgramName(const CString& name) { manager_->SetProgramName(name, -1); }

void PatchManagerHostLink::CopyProgram(int32_t first, int32_t last)
{
    const CString current = manager_->GetProgramName(-1);
    int32_t counter = 1;
    for (int32_t program = first; program <= last; ++program) {
        CString name;
        name.Format(u"(Copy %d) %s", counter++, current);
        manager_->SetProgramName(name, program);
    }
    manager_->CopyProgram(first, last);
}

int32_t PatchManagerHostLink::WriteChunk(void** data, bool isPreset)
{
    chunk_.clear();
    CMemFile file(1024);
    CArchive ar(&file, CArchive::store);
    manager_->WritePrograms(ar, isPreset);
    ar.Close();
    chunk_ = file.Detach();
    *data = chunk_.empty() ? nullptr : chunk_.data();
    return static_cast<int32_t>(chunk_.size());
}

void PatchManagerHostLink::ReadChunk(const void* data, int32_t size, bool isPreset)
{
    CMemFile file(static_cast<const BYTE*>(data), static_cast<UINT>(size));
    CArchive ar(&file, CArchive::load);
    manager_->ReadPrograms(ar, isPreset);
    ar.Close();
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
