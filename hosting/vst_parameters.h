// The parameters of a hosted VST plug-in as panels and bindings see them
// (IGuiHostParameter): parameter_vst, one per plug-in parameter (handle = the
// parameter index), and VstHostParameter, the five pseudo-parameters of the
// module's programs (handles 10000 to 10004). VstParameterIterator walks the
// plug-in parameters and then the pseudo-parameters.
//
// [gui] Except where an operation says otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/dsp_helpers.h"
#include "parameters/gui_host.h"

class Ctl_VST_Plugin;

class parameter_vst : public IGuiHostParameter {
public:
    parameter_vst(Ctl_VST_Plugin* owner, int32_t index) : owner_(owner), index_(index) {}
    virtual ~parameter_vst() = default;

    int32_t Reserved() override { return 0; }
    int32_t IsAutomatable(bool& automatable) override;
    int32_t IsPolyphonic(bool& polyphonic) override;
    int32_t AlwaysReportsToHost(bool& always) override;
    int32_t IsPrivate(bool& isPrivate) override;
    int32_t GetHandle(int32_t& handle) override;
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) override;
    int32_t WriteField(int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t GetFieldSize(int32_t field, int32_t voice, int32_t& size) override;
    int32_t GetFieldData(int32_t field, int32_t voice, void*& data) override;

    // Written on the GUI thread, read by the DSP module's automation map on
    // the audio thread after notification code 8.
    int32_t GetControllerId() const { return controllerId_.load(std::memory_order_acquire); }
    // Stores the assignment and tells the DSP module (notification code 8).
    void SetControllerId(int32_t id);
    int32_t GetIndex() const { return index_; }

    // [audio] The 14-bit controller value MIDI automation builds.
    MidiValue14& ControllerValue() { return value14_; }
    // [audio] SetParameter (index, value / 16256) and the changed mark.
    void SendToPlugin();
    // Set by the audio thread (MIDI automation) or a plug-in's own thread
    // (audioMasterAutomate), taken by the GUI thread (Refresh).
    void MarkChanged() { changed_.store(true, std::memory_order_release); }
    bool TakeChanged() { return changed_.exchange(false, std::memory_order_acq_rel); }
    // Tells the owner's watchers field 15 (normalised) and field 0 (display).
    void NotifyValueChanged();

private:
    Ctl_VST_Plugin* owner_;
    int32_t index_;
    std::atomic<int32_t> controllerId_{-1};
    MidiValue14 value14_;
    std::atomic<bool> changed_{false};
};

// One of the five pseudo-parameters: 10000 "Program", 10001 "ProgramName",
// 10002 "ProgramNamesList", 10003 "MidiChannelIn", 10004 "PatchCommands".
class VstHostParameter : public IGuiHostParameter {
public:
    static constexpr int32_t kFirstHandle = 10000;
    static constexpr int32_t kCount = 5;

    VstHostParameter() = default;
    VstHostParameter(Ctl_VST_Plugin* owner, int32_t handle) : owner_(owner), handle_(handle) {}
    virtual ~VstHostParameter() = default;

    int32_t Reserved() override { return 0; }
    int32_t IsAutomatable(bool& automatable) override {
        automatable = false;
        return 0;
    }
    int32_t IsPolyphonic(bool& polyphonic) override {
        polyphonic = false;
        return 0;
    }
    int32_t AlwaysReportsToHost(bool& always) override {
        always = false;
        return 0;
    }
    int32_t IsPrivate(bool& isPrivate) override {
        isPrivate = true;
        return 0;
    }
    int32_t GetHandle(int32_t& handle) override {
        handle = handle_;
        return 0;
    }
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) override;
    int32_t WriteField(int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t GetFieldSize(int32_t field, int32_t voice, int32_t& size) override;
    int32_t GetFieldData(int32_t field, int32_t voice, void*& data) override;

private:
    Ctl_VST_Plugin* owner_ = nullptr;
    int32_t handle_ = kFirstHandle;
};

class VstParameterIterator : public IGuiHostParameterIterator {
public:
    explicit VstParameterIterator(Ctl_VST_Plugin* owner) : owner_(owner) {}
    virtual ~VstParameterIterator() = default;

    int32_t First() override;
    int32_t Next() override;
    int32_t IsDone(bool& done) override {
        done = position_ == -1;
        return 0;
    }
    int32_t CurrentItem(IGuiHostParameter*& parameter) override;
    int32_t Release() override {
        delete this;
        return 0;
    }

private:
    Ctl_VST_Plugin* owner_;
    int32_t position_ = -1;
};
