// The shell's view of the parameters subsystem: the root container's
// CPatchManager and its PatchParameter_base objects seen through the host
// links (shell/host_links.h).
// [gui] (the host's non-audio thread for the chunk calls)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/win_types.h"
#include "parameters/patch_manager.h"
#include "shell/host_links.h"

class CPatchManager;
class PatchParameter_base;
class WbVst;

class PatchParameterHostLink : public HostParameterLink {
public:
    explicit PatchParameterHostLink(PatchParameter_base* parameter) : parameter_(parameter) {}
    CString GetName() override;
    CString ValueText() override;
    float GetNormalised() override;
    void SetNormalised(float value) override;
    bool IsSavedInPrograms() override;
    bool IsPrivate() override;
    // A change that comes from the DSP side or from a program record.
    bool IsReadingStoredValues() override;
    int32_t GetHandle() override;
    void SetVstIndex(int32_t index) override;
    int32_t GetVstIndex() override;

private:
    PatchParameter_base* parameter_; // owned by the patch manager
};

class PatchManagerHostLink : public HostProgramLink {
public:
    explicit PatchManagerHostLink(CPatchManager* manager) : manager_(manager) {}
    void BuildVstParameterList(std::vector<HostParameterLink*>& list) override;
    void ClearParameterConnections() override;

private:
    CPatchManager* manager_; // owned by the root container
    std::vector<std::unique_ptr<PatchParameterHostLink>> parameters_;
};

// [gui] What the root's patch manager asks of the plug-in around it,
// answered by the effect while no container answers it: the engine's
// GUI-to-DSP queue, host automation, the host's current program and
// display.
class VstPatchManagerHost : public PatchManagerHost {
public:
    explicit VstPatchManagerHost(WbVst* effect) : effect_(effect) {}
    interThreadQue* GetDspQueue() override;
    void AutomateParameter(PatchParameter_base* parameter, int32_t hostIndex, float normalised) override;
    void SetPluginProgram(int32_t program) override;
    // The program the host sees was set where the switch took effect.
    void FollowPluginProgram(int32_t program) override;
    bool IsLatestHostProgram(int32_t program) override;
    int32_t GetPluginProgramCount() override;
    // Not while the host restores state: it knows what it set.
    void UpdateHostDisplay() override;
    bool ContainerIgnoresProgramChange(CUG*) override { return false; }
    // The root container's program menu command (1 copy, 2 load program,
    // 3 save program, 4 load bank, 5 save bank).
    void RunProgramMenuCommand(int32_t command) override;
    // The "Assign Controller" dialog, modal over the editor when it is open.
    void OpenAssignControllerDialog(IGuiHost* host, IGuiHostParameter* parameter) override;

private:
    WbVst* effect_;
};
