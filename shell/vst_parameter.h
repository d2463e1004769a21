// The records through which the host sees the project's patch parameters
// (param_info_new, one per host parameter) and through which a program change
// from another thread reaches the DSP side (param_info_patch). Both wait in
// the engine's host-automation ring when a value comes from a thread other
// than the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/wb_audio_master.h"
#include "platform/classlib/cstring.h"

class HostParameterLink;
class WbVst;

class vst_parameter : public HostAutomationRecord {
public:
    ~vst_parameter() override = default;
    // [gui]
    virtual CString GetName() = 0;
    virtual CString GetDisplay() = 0;
    virtual CString GetLabel() { return CString(); }
    // [any]
    virtual float GetValue() = 0;
    virtual bool CanAutomate() = 0;
    virtual bool IsReadOnly() { return false; }
    virtual bool IsStoredInPrograms() = 0;
    // [audio] From the automation ring.
    virtual void ApplyOnDsp(WbAudioMaster& master) = 0;
    virtual void Init(WbVst* effect, int32_t index) = 0;
    // [gui]
    virtual void SetFromGuiThread(float value) = 0;
    // [any]
    virtual void QueueForDsp(float value, WbAudioMaster& master) = 0;

protected:
    void ApplyQueued(WbAudioMaster& master) override { ApplyOnDsp(master); }
};

class param_info_new : public vst_parameter {
public:
    explicit param_info_new(HostParameterLink* parameter) : parameter_(parameter) {}

    CString GetName() override;
    CString GetDisplay() override;
    float GetValue() override { return value_.load(); }
    bool CanAutomate() override { return true; }
    bool IsStoredInPrograms() override;
    bool IsReadOnly() override;
    void ApplyOnDsp(WbAudioMaster& master) override;
    void Init(WbVst* effect, int32_t index) override;
    void SetFromGuiThread(float value) override;
    void QueueForDsp(float value, WbAudioMaster& master) override;
    // [gui] The patch parameter changed (WbVst::AutomateParameter);
    // reports it to the host unless it came from the host.
    void ReportChange(float value);

    HostParameterLink* GetParameter() const { return parameter_; }
    int32_t GetIndex() const { return index_; }

private:
    int32_t index_ = -1;
    HostParameterLink* parameter_; // not owned
    // What the host reads back (getParameter): written by the GUI side and
    // by a host call inside a processing call, read by any thread.
    std::atomic<float> value_{0.0f};
    // The value the ring hands to the DSP side: written by the host call
    // that queues it, read by the audio thread. Apart from value_, which the
    // GUI side overwrites with what the DSP side reported: a report of an
    // older value must never reach the DSP side again as the host's.
    std::atomic<float> queuedValue_{0.0f};
    WbVst* effect_ = nullptr;
    int32_t handle_ = -1;  // the DSP twin's handle, read on the audio thread
    bool hostSet_ = false; // GUI thread only
};

// The "Program" pseudo-parameter: a program change from a thread other than
// the GUI thread.
class param_info_patch : public vst_parameter {
public:
    CString GetName() override { return CString(u"Program"); }
    CString GetDisplay() override { return CString(); }
    float GetValue() override { return 0.0f; }
    bool CanAutomate() override { return false; }
    bool IsStoredInPrograms() override { return false; }
    void ApplyOnDsp(WbAudioMaster& master) override;
    void Init(WbVst* effect, int32_t) override { effect_ = effect; }
    void SetFromGuiThread(float) override {}
    // The value is the program number.
    void QueueForDsp(float value, WbAudioMaster& master) override;
    void QueueProgram(int32_t program, WbAudioMaster& master);
    // [gui] The GUI side switched to `program` after the host's request:
    // a request still waiting in the ring applies this newer choice.
    void FollowGuiSide(int32_t program) { program_.store(program); }
    int32_t GetProgram() const { return program_.load(); }

private:
    // Written by the host's thread, read by the audio thread.
    std::atomic<int32_t> program_{0};
    WbVst* effect_ = nullptr;
};

// The host's order: parameters stored in programs first, then those that are
// not read-only, then by name (case-sensitive); equal ones keep their order.
std::vector<std::unique_ptr<param_info_new>> SortVstParameters(std::vector<std::unique_ptr<param_info_new>> records);
