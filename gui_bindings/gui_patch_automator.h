// GuiPatchAutomator: exposes fields of the parameters of one parameter host
// (a container's patch manager, a hosted plug-in's module) as GUI output pins.
// For every (parameter handle, field) some panel object asks for, one pin of
// the field's type is made, filled from the parameter and kept in step both
// ways: a pin change is written into the field (the parameter stores it, sends
// it to its DSP twin and tells the host), and a field change (host, automation,
// another widget, a program change) is written into the pin.
//
// Echo is cut by the pin's re-entrancy flag (pin to parameter), by the busy
// flag of the entry while a field change is written into its pin (parameter to
// pin) and by equal values telling nobody.
//
// [gui] The host must outlive the automator.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "gui_bindings/gui_pin.h"
#include "parameters/gui_host.h"

class GuiPatchAutomator;

// Delegate of a single-value automator pin: OnPinChanged(handle, field).
class GuiPinUpdateDelegate_B final : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_B(GuiPatchAutomator* owner, int32_t handle, int32_t field)
        : owner_(owner), handle_(handle), field_(field) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t voice) override;
    bool OnDisconnect() override { return false; }

private:
    GuiPatchAutomator* owner_;
    int32_t handle_;
    int32_t field_;
};

// Delegate of a per-voice automator pin: OnPinChangedVoice(handle, field, voice).
class GuiPinUpdateDelegate_D final : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_D(GuiPatchAutomator* owner, int32_t handle, int32_t field)
        : owner_(owner), handle_(handle), field_(field) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t voice) override;
    bool OnDisconnect() override { return false; }

private:
    GuiPatchAutomator* owner_;
    int32_t handle_;
    int32_t field_;
};

class GuiPatchAutomator : public IPluginGui, public HasGuiPins {
public:
    struct Entry {
        IGuiPin* pin = nullptr;
        bool busy = false; // a field change is being written into the pin
    };
    using Key = std::pair<int32_t, int32_t>; // (parameter handle, field)

    // Registers itself as the host's watcher.
    explicit GuiPatchAutomator(IGuiHost* host);
    // Leaves the host's watchers, then deletes its pins from the last made to
    // the first (each detaches the module controls bound to it).
    ~GuiPatchAutomator() override;
    GuiPatchAutomator(const GuiPatchAutomator&) = delete;
    GuiPatchAutomator& operator=(const GuiPatchAutomator&) = delete;

    // Binds a module's input pin (a GuiPinIn or an input array pin) to the
    // automator's pin of (handle, field). A pin that is no control connects
    // nothing.
    void ConnectPin(int32_t handle, int32_t field, IGuiPin* pin, bool polyphonic);
    // Binds the control to the pin of (handle, field), making the pin on first
    // use with the type of the field (the datatype argument is not used). A
    // handle the host does not know, or a field whose datatype has no pins,
    // connects nothing.
    void ConnectPinOfType(int32_t handle, int32_t field, int32_t datatype, generic_control* control, bool polyphonic);

    // IPluginGui: the host's parameter changed; written into the pin of (handle,
    // field) when there is one and it is not busy.
    void OnParameterFieldChanged(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;
    // A module wrote the pin: the field of voice 0 (or of the voice) takes the
    // pin's value, unless the entry is busy.
    void OnPinChanged(int32_t handle, int32_t field);
    void OnPinChangedVoice(int32_t handle, int32_t field, int32_t voice);

    // The automator's pin of (handle, field), or null.
    IGuiPin* FindPin(int32_t handle, int32_t field) const;
    IGuiHost* GetHost() const { return host_; }
    int32_t GetCreatedPinCount() const { return created_; }

private:
    // Makes, fills and registers the pin of (handle, field); null when the
    // host cannot give one.
    IGuiPin* CreatePin(int32_t handle, int32_t field, bool polyphonic);

    std::map<Key, Entry> pins_;
    IGuiHost* host_;
    int32_t created_ = 0;
};
