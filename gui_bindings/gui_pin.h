// GUI pins: typed connection points of panel objects. An input pin is a control
// of the binding framework, an output pin a variable; on top of that a pin
// passes values as raw byte blocks per voice, takes a default from text, and
// tells its update delegates when its value changes or it is disconnected.
// Objects that own pins keep them by pin index in HasGuiPins.
//
// Raw blocks: bool 1 byte, int and float 4, double 8 (little-endian), text its
// UTF-16 units without terminator, blob its bytes. GetValueRaw hands out a
// malloc'd block the caller frees; SetValueRaw copies what it needs. A block
// shorter than a scalar value, or null with a size, is refused (no change).
//
// [gui] The re-entrancy flag of an output pin guards recursion on
// that thread, not other threads.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/raw_value.h"
#include "gui_bindings/text_to_value.h"
#include "gui_bindings/variable.h"

class HasGuiPins;
class IGuiPinUpdateDelegate;

// ---- raw blocks of the pin value types -------------------------------------------

// The value of a raw block; false (out unchanged) when the block cannot hold it.
template <typename T>
bool ValueFromRawBlock(const void* data, int32_t size, T& value) {
    if constexpr (std::is_same_v<T, CString> || std::is_same_v<T, MpBlob>) {
        if (data == nullptr && size > 0)
            return false;
        ValueFromRaw(value, data, size);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (data == nullptr || size < 1)
            return false;
        value = *static_cast<const uint8_t*>(data) != 0;
        return true;
    } else {
        if (data == nullptr || size < static_cast<int32_t>(sizeof(T)))
            return false;
        std::memcpy(&value, data, sizeof(T));
        return true;
    }
}

// A new malloc'd block of exactly the value's size (null for an empty text or
// blob, size 0).
template <typename T>
void RawBlockFromValue(const T& value, void*& data, int32_t& size) {
    if constexpr (std::is_same_v<T, CString> || std::is_same_v<T, MpBlob>) {
        RawFromValue(value, data, size);
    } else if constexpr (std::is_same_v<T, bool>) {
        data = std::malloc(1);
        *static_cast<uint8_t*>(data) = value ? 1 : 0;
        size = 1;
    } else {
        data = std::malloc(sizeof(T));
        std::memcpy(data, &value, sizeof(T));
        size = static_cast<int32_t>(sizeof(T));
    }
}

// ---- interfaces -------------------------------------------------------------------

class IGuiPin {
public:
    virtual ~IGuiPin() = default;
    virtual void SetDefaultText(const CString& text) = 0;
    virtual void SetValueRaw(const void* data, int32_t size, int32_t voice) = 0;
    // A new malloc'd block (the caller frees it) and its size.
    virtual void GetValueRaw(void*& data, int32_t& size, int32_t voice) = 0;
    // Adds the pin to the owner's map (not owned), then the delegate if any.
    virtual void Register(HasGuiPins* owner, int32_t pinIndex, IGuiPinUpdateDelegate* delegate) = 0;
    virtual int32_t GetDatatype() = 0;
    // 0 input, 1 output.
    virtual int32_t GetDirection() = 0;
};

class IGuiPinUpdateDelegate {
public:
    // Deletes the delegate.
    virtual void Release() = 0;
    virtual void OnUpdate(int32_t voice) = 0;
    // True when the disconnect was handled (the walk stops there).
    virtual bool OnDisconnect() = 0;
    virtual ~IGuiPinUpdateDelegate() = default;
};

class GuiPin : public IGuiPin {
public:
    GuiPin() = default;
    GuiPin(const GuiPin&) = delete;
    GuiPin& operator=(const GuiPin&) = delete;
    // Releases the delegates, first to last.
    ~GuiPin() override;

    void Register(HasGuiPins* owner, int32_t pinIndex, IGuiPinUpdateDelegate* delegate) override;
    // Appends; the pin owns it from now on.
    virtual void AddDelegate(IGuiPinUpdateDelegate* delegate);
    // OnUpdate(0) on every delegate, first to last.
    virtual void NotifyDelegates();
    // OnDisconnect on the delegates until one answers true. The delegate that
    // answers true may have deleted this pin: nothing of it is touched after.
    virtual void NotifyDisconnect();
    // OnUpdate(voice) on every delegate (array pins).
    void NotifyDelegates(int32_t voice);

    const std::vector<IGuiPinUpdateDelegate*>& Delegates() const { return delegates_; }

private:
    std::vector<IGuiPinUpdateDelegate*> delegates_;
};

// Owner of GUI pins by pin index.
class HasGuiPins {
public:
    using GuiPinMap = std::map<int32_t, std::pair<IGuiPin*, bool>>;

    HasGuiPins() = default;
    HasGuiPins(const HasGuiPins&) = delete;
    HasGuiPins& operator=(const HasGuiPins&) = delete;
    // Deletes the owned pins in pin-index order.
    virtual ~HasGuiPins();
    // A pin of this owner changed (the newer-SDK GUI wrappers pass it on).
    virtual void OnGuiPinChanged(int32_t /*pinIndex*/, int32_t /*voice*/) {}
    virtual void OnGuiPinHook(int32_t /*value*/) {}

    // Inserts when the index is free; a taken index keeps its first pin.
    void AddPin(int32_t pinIndex, IGuiPin* pin, bool owned);
    IGuiPin* GetPin(int32_t pinIndex) const;
    const GuiPinMap& GetGuiPinMap() const { return pins_; }
    int32_t GetPinCount() const { return static_cast<int32_t>(pins_.size()); }

private:
    GuiPinMap pins_;
};

// ---- delegates --------------------------------------------------------------------

// Calls a member operation of the owner (no arguments) on every update; the
// voice is dropped; a disconnect is not handled.
template <class Owner>
class GuiPinUpdateDelegate_A final : public IGuiPinUpdateDelegate {
public:
    using Handler = void (Owner::*)();
    GuiPinUpdateDelegate_A(Owner* owner, Handler handler) : owner_(owner), handler_(handler) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t) override { (owner_->*handler_)(); }
    bool OnDisconnect() override { return false; }

private:
    Owner* owner_;
    Handler handler_;
};

// Made by a module's document object for each module pin: passes (pin index,
// voice) to the owner's OnGuiPinChanged.
class GuiPinUpdateDelegate_C final : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_C(HasGuiPins* owner, int32_t pinIndex) : owner_(owner), pinIndex_(pinIndex) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t voice) override { owner_->OnGuiPinChanged(pinIndex_, voice); }
    bool OnDisconnect() override { return false; }

private:
    HasGuiPins* owner_;
    int32_t pinIndex_;
};

// Ignores updates; a disconnect calls a member operation of the owner and
// answers its result (the operation may delete the owner, and with it the
// pin and this delegate).
template <class Owner>
class GuiPinDisconnectDelegate final : public IGuiPinUpdateDelegate {
public:
    using Handler = bool (Owner::*)();
    GuiPinDisconnectDelegate(Owner* owner, Handler handler) : owner_(owner), handler_(handler) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t) override {}
    bool OnDisconnect() override {
        Owner* owner = owner_;
        Handler handler = handler_;
        return (owner->*handler)();
    }

private:
    Owner* owner_;
    Handler handler_;
};

// ---- plain pins -------------------------------------------------------------------

// An input pin: a control bound to another object's variable of T (or to a
// default variable holding its default text, or to the null variable).
template <typename T>
class GuiPinIn : public control_std<T, MetaData_none>, public GuiPin {
public:
    GuiPinIn() = default;

    // Attached or changed from the connected side: the delegates hear voice 0.
    void OnValueChanged() override { NotifyDelegates(); }
    void OnMetaDataChanged() override {}
    // Back to the null variable, then the disconnect walk (which may delete
    // this pin: nothing follows it).
    void OnDetached() override {
        control_std<T, MetaData_none>::OnDetached();
        NotifyDisconnect();
    }

    // Bound: Set on the variable with this pin as originator, then the
    // delegates once (even when the value did not change). Unbound: a default
    // variable holding the value, attached (the delegates hear the attach).
    void SetDefaultText(const CString& text) override;
    // Set(value, none) on the bound variable; nothing when unbound.
    void SetValueRaw(const void* data, int32_t size, int32_t voice) override;
    void GetValueRaw(void*& data, int32_t& size, int32_t voice) override;
    int32_t GetDatatype() override { return BindingDatatype<T>(); }
    int32_t GetDirection() override { return 0; }
};

// An output pin: a variable of T that other controls bind to.
template <typename T>
class GuiPinOut : public variable<T, MetaData_none>, public GuiPin {
public:
    GuiPinOut() = default;

    void OnChanged() override { NotifyDelegates(); }
    // A set arriving while this pin is inside Set or SetAndNotifyAll is dropped.
    void Set(const T& value, generic_control* originator) override;
    void SetAndNotifyAll(const T& value) override;
    // Removes the control, then the disconnect walk.
    void RemoveControl(generic_control* control) override;

    // Set(value, none).
    void SetDefaultText(const CString& text) override;
    // SetAndNotifyAll: the controls hear it, this pin's delegates do not.
    void SetValueRaw(const void* data, int32_t size, int32_t voice) override;
    void GetValueRaw(void*& data, int32_t& size, int32_t voice) override;
    int32_t GetDatatype() override { return BindingDatatype<T>(); }
    int32_t GetDirection() override { return 1; }

    bool InSet() const { return inSet_; }

private:
    bool inSet_ = false;
};

// ---- per-voice pins ---------------------------------------------------------------

constexpr int32_t kGuiPinVoices = 128;

// The values of a per-voice output pin, one per voice, and the input array pins
// attached to it.
template <typename T, int N>
class StoragePolicyOutput : public generic_feature {
public:
    StoragePolicyOutput() : values_() {}
    void NotifyControls(generic_control*) override {}
    void OnChanged() override {}
    // Stores v for the voice unless equal; then every attached input array pin
    // tells its delegates with the voice. False when nothing changed or the
    // voice is outside 0..N-1.
    bool StoreVoice(int32_t voice, const T& v);
    // An attached input array pin wrote a voice: the owning pin's delegates.
    virtual void OnInputWrote(int32_t voice) = 0;
    bool IsVoice(int32_t voice) const { return voice >= 0 && voice < N; }
    const T& GetVoice(int32_t voice) const { return values_[voice]; }

private:
    T values_[N];
};

// An input array pin's link to the output storage it is attached to (none at
// first); it has no values of its own.
template <typename T, int N>
class StoragePolicyInput : public generic_control {
public:
    // The storage tells the pin that a voice changed.
    virtual void OnVoiceChanged(int32_t voice) = 0;
    generic_feature* GetFeature() override { return storage_; }
    bool IsBound() override { return storage_ != nullptr; }
    StoragePolicyOutput<T, N>* GetStorage() const { return storage_; }

protected:
    StoragePolicyOutput<T, N>* storage_ = nullptr;
};

template <typename T, template <typename, int> class Policy, int N = kGuiPinVoices>
class GuiArrayPin;

// A per-voice output pin.
template <typename T, int N>
class GuiArrayPin<T, StoragePolicyOutput, N> : public GuiPin, public StoragePolicyOutput<T, N> {
public:
    // Ignored: a per-voice pin has no default text.
    void SetDefaultText(const CString&) override {}
    // Stores into its own values; its own delegates are not told.
    void SetValueRaw(const void* data, int32_t size, int32_t voice) override;
    // Its value of the voice (the default for a voice outside 0..N-1).
    void GetValueRaw(void*& data, int32_t& size, int32_t voice) override;
    int32_t GetDatatype() override { return BindingDatatype<T>(); }
    int32_t GetDirection() override { return 1; }
    void OnInputWrote(int32_t voice) override { NotifyDelegates(voice); }
};

// A per-voice input pin.
template <typename T, int N>
class GuiArrayPin<T, StoragePolicyInput, N> : public GuiPin, public StoragePolicyInput<T, N> {
public:
    ~GuiArrayPin() override {
        if (this->storage_)
            this->storage_->RemoveControl(this);
    }
    // A per-voice output storage of T: listed there, then the delegates for
    // voices 0..N-1 in order; true. Anything else binds nothing: false.
    bool AttachTo(generic_feature* feature) override;
    // Forgets the storage (no disconnect walk).
    void OnDetached() override { this->storage_ = nullptr; }
    void OnVoiceChanged(int32_t voice) override { NotifyDelegates(voice); }

    void SetDefaultText(const CString&) override {}
    // Stores into the attached storage (the attached input pins hear the voice
    // when it changed), then the owning output pin's delegates hear the voice
    // in any case. Nothing while unattached or for a voice outside 0..N-1.
    void SetValueRaw(const void* data, int32_t size, int32_t voice) override;
    // The attached storage's value of the voice; the default while unattached.
    void GetValueRaw(void*& data, int32_t& size, int32_t voice) override;
    int32_t GetDatatype() override { return BindingDatatype<T>(); }
    int32_t GetDirection() override { return 0; }
};

// ---- template bodies --------------------------------------------------------------

template <typename T>
void GuiPinIn<T>::SetDefaultText(const CString& text) {
    const T value = ValueFromDefaultText<T>(text);
    if (this->IsBound()) {
        this->GetVariable()->Set(value, this);
        NotifyDelegates();
        return;
    }
    this->AttachTo(new gui_default_variable<T>(value));
}

template <typename T>
void GuiPinIn<T>::SetValueRaw(const void* data, int32_t size, int32_t) {
    T value{};
    if (!this->IsBound() || !ValueFromRawBlock(data, size, value))
        return;
    this->GetVariable()->Set(value, nullptr);
}

template <typename T>
void GuiPinIn<T>::GetValueRaw(void*& data, int32_t& size, int32_t) {
    RawBlockFromValue(this->GetValue(), data, size);
}

template <typename T>
void GuiPinOut<T>::Set(const T& value, generic_control* originator) {
    if (inSet_)
        return;
    inSet_ = true;
    variable<T, MetaData_none>::Set(value, originator);
    inSet_ = false;
}

template <typename T>
void GuiPinOut<T>::SetAndNotifyAll(const T& value) {
    if (inSet_)
        return;
    inSet_ = true;
    variable<T, MetaData_none>::SetAndNotifyAll(value);
    inSet_ = false;
}

template <typename T>
void GuiPinOut<T>::RemoveControl(generic_control* control) {
    variable<T, MetaData_none>::RemoveControl(control);
    NotifyDisconnect();
}

template <typename T>
void GuiPinOut<T>::SetDefaultText(const CString& text) {
    Set(ValueFromDefaultText<T>(text), nullptr);
}

template <typename T>
void GuiPinOut<T>::SetValueRaw(const void* data, int32_t size, int32_t) {
    T value{};
    if (ValueFromRawBlock(data, size, value))
        SetAndNotifyAll(value);
}

template <typename T>
void GuiPinOut<T>::GetValueRaw(void*& data, int32_t& size, int32_t) {
    RawBlockFromValue(this->Value(), data, size);
}

template <typename T, int N>
bool StoragePolicyOutput<T, N>::StoreVoice(int32_t voice, const T& v) {
    if (!IsVoice(voice) || BindingValuesEqual(values_[voice], v))
        return false;
    values_[voice] = v;
    // By index: a pin that detaches while told does not invalidate the walk.
    const std::vector<generic_control*>& list = this->Controls();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto* input = dynamic_cast<StoragePolicyInput<T, N>*>(list[i]))
            input->OnVoiceChanged(voice);
    }
    return true;
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyOutput, N>::SetValueRaw(const void* data, int32_t size, int32_t voice) {
    T value{};
    if (ValueFromRawBlock(data, size, value))
        this->StoreVoice(voice, value);
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyOutput, N>::GetValueRaw(void*& data, int32_t& size, int32_t voice) {
    RawBlockFromValue(this->IsVoice(voice) ? this->GetVoice(voice) : T{}, data, size);
}

template <typename T, int N>
bool GuiArrayPin<T, StoragePolicyInput, N>::AttachTo(generic_feature* feature) {
    auto* storage = dynamic_cast<StoragePolicyOutput<T, N>*>(feature);
    if (storage == nullptr)
        return false;
    this->storage_ = storage;
    storage->AddControl(this);
    for (int32_t voice = 0; voice < N; ++voice)
        NotifyDelegates(voice);
    return true;
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyInput, N>::SetValueRaw(const void* data, int32_t size, int32_t voice) {
    T value{};
    StoragePolicyOutput<T, N>* storage = this->storage_;
    if (storage == nullptr || !storage->IsVoice(voice) || !ValueFromRawBlock(data, size, value))
        return;
    storage->StoreVoice(voice, value);
    storage->OnInputWrote(voice);
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyInput, N>::GetValueRaw(void*& data, int32_t& size, int32_t voice) {
    const StoragePolicyOutput<T, N>* storage = this->storage_;
    RawBlockFromValue(storage && storage->IsVoice(voice) ? storage->GetVoice(voice) : T{}, data, size);
}

extern template class GuiPinIn<bool>;
extern template class GuiPinIn<int>;
extern template class GuiPinIn<float>;
extern template class GuiPinIn<double>;
extern template class GuiPinIn<CString>;
extern template class GuiPinIn<MpBlob>;
extern template class GuiPinOut<bool>;
extern template class GuiPinOut<int>;
extern template class GuiPinOut<float>;
extern template class GuiPinOut<double>;
extern template class GuiPinOut<CString>;
extern template class GuiPinOut<MpBlob>;
