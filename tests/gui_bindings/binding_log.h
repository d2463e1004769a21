// Test support: controls, owners and delegates that write what they are told
// into one shared log, so that tests can check notification order.
#pragma once

#include <string>
#include <vector>

#include "gui_bindings/gui_pin.h"

using BindingLog = std::vector<std::string>;

// The log is held by reference, so it must outlive the control. The name goes in front of each
// entry, so a control called "widget" writes "widget.value", and several controls can share one
// log and still be told apart.
template <typename T, typename M = MetaData_none>
class LoggingControl : public control_std<T, M> {
public:
    LoggingControl(BindingLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnValueChanged() override { log_.push_back(name_ + ".value"); }
    void OnMetaDataChanged() override { log_.push_back(name_ + ".meta"); }
    // The base class does its own detaching first, so the entry marks a point after that work.
    void OnDetached() override {
        control_std<T, M>::OnDetached();
        log_.push_back(name_ + ".detached");
    }

private:
    BindingLog& log_;
    std::string name_;
};

class LoggingOwner : public has_features {
public:
    explicit LoggingOwner(BindingLog& log) : log_(log) {}
    void OnControlChanged(generic_control*) override { log_.push_back("owner.control"); }
    void OnControlMetaDataChanged(generic_control*) override { log_.push_back("owner.controlMeta"); }
    void OnVariableChanged(generic_feature*) override { log_.push_back("owner.variable"); }

private:
    BindingLog& log_;
};

// Create these with new, because Release() deletes the object. Whoever calls Release() must not
// touch the pointer afterwards.
class LoggingDelegate : public IGuiPinUpdateDelegate {
public:
    LoggingDelegate(BindingLog& log, std::string name, bool handlesDisconnect = false)
        : log_(log), name_(std::move(name)), handles_(handlesDisconnect) {}
    void Release() override {
        // The entry has to be written before the delete, since log_ and name_ are members.
        log_.push_back(name_ + ".release");
        delete this;
    }
    void OnUpdate(int32_t voice) override { log_.push_back(name_ + ".update" + std::to_string(voice)); }
    bool OnDisconnect() override {
        log_.push_back(name_ + ".disconnect");
        return handles_;
    }

private:
    BindingLog& log_;
    std::string name_;
    bool handles_;
};

// The value of a raw block read back as T.
template <typename T>
T RawValueOf(IGuiPin& pin, int32_t voice = 0, int32_t* sizeOut = nullptr) {
    void* data = nullptr;
    int32_t size = 0;
    pin.GetValueRaw(data, size, voice);
    T value{};
    ValueFromRawBlock(data, size, value);
    // The block from GetValueRaw belongs to the caller. It is freed only after its bytes have been
    // turned into value.
    std::free(data);
    if (sizeOut)
        *sizeOut = size;
    return value;
}

// The block is freed as soon as SetValueRaw returns, so the pin must have taken what it needs by
// then.
template <typename T>
void SetRaw(IGuiPin& pin, const T& value, int32_t voice = 0) {
    void* data = nullptr;
    int32_t size = 0;
    RawBlockFromValue(value, data, size);
    pin.SetValueRaw(data, size, voice);
    std::free(data);
}
