#include "gui_bindings/gui_patch_automator.h"

#include <cstdlib>

#include "gui_bindings/gui_pin_factory.h"

void GuiPinUpdateDelegate_B::OnUpdate(int32_t) { owner_->OnPinChanged(handle_, field_); }

void GuiPinUpdateDelegate_D::OnUpdate(int32_t voice) { owner_->OnPinChangedVoice(handle_, field_, voice); }

namespace {

// The host's parameters are not owned: "release" does nothing in every host
// this program has, and is called as the protocol asks.
void ReleaseParameter(IGuiHostParameter* parameter) {
    if (parameter)
        parameter->Reserved();
}

} // namespace

GuiPatchAutomator::GuiPatchAutomator(IGuiHost* host) : host_(host) {
    if (host_)
        host_->AddWatcher(this);
}

GuiPatchAutomator::~GuiPatchAutomator() {
    if (host_)
        host_->RemoveWatcher(this);
    // A module told of its disconnection may call back: it then finds no pin
    // and no host, never a pin already deleted.
    host_ = nullptr;
    pins_.clear();
    for (int32_t index = created_ - 1; index >= 0; --index)
        delete GetPin(index);
}

IGuiPin* GuiPatchAutomator::FindPin(int32_t handle, int32_t field) const {
    auto it = pins_.find(Key{handle, field});
    return it == pins_.end() ? nullptr : it->second.pin;
}

void GuiPatchAutomator::ConnectPin(int32_t handle, int32_t field, IGuiPin* pin, bool polyphonic) {
    auto* control = dynamic_cast<generic_control*>(pin);
    if (control == nullptr || pin->GetDirection() == 1)
        return; // an output pin cannot follow a parameter field
    ConnectPinOfType(handle, field, pin->GetDatatype(), control, polyphonic);
}

void GuiPatchAutomator::ConnectPinOfType(int32_t handle, int32_t field, int32_t /*datatype*/, generic_control* control,
                                         bool polyphonic) {
    if (control == nullptr)
        return;
    IGuiPin* pin = FindPin(handle, field);
    if (pin == nullptr)
        pin = CreatePin(handle, field, polyphonic);
    auto* feature = dynamic_cast<generic_feature*>(pin);
    if (feature == nullptr)
        return;
    // A control moved here from another variable (its default, or this pin
    // when connected again) leaves it first, so that nothing keeps listing it.
    if (control->IsBound())
        control->GetFeature()->RemoveControl(control);
    control->AttachTo(feature);
}

IGuiPin* GuiPatchAutomator::CreatePin(int32_t handle, int32_t field, bool polyphonic) {
    if (host_ == nullptr)
        return nullptr;
    IGuiHostParameter* parameter = nullptr;
    host_->GetParameter(handle, parameter);
    if (parameter == nullptr)
        return nullptr;
    int32_t datatype = -1;
    parameter->GetFieldDatatype(field, datatype);
    ClassFactory* factory = GuiPinFactory(datatype);
    if (factory == nullptr) {
        ReleaseParameter(parameter);
        return nullptr;
    }
    IGuiPin* pin = factory->Create(1, polyphonic);
    pins_.emplace(Key{handle, field}, Entry{pin, false});

    bool polyphonicParameter = false;
    parameter->IsPolyphonic(polyphonicParameter);
    const int32_t voices = polyphonicParameter ? kGuiPinVoices : 1;
    for (int32_t voice = 0; voice < voices; ++voice) {
        void* data = nullptr;
        int32_t size = 0;
        parameter->GetFieldData(field, voice, data);
        parameter->GetFieldSize(field, voice, size);
        // A block that is missing (field without data) leaves the default.
        if (data != nullptr || size == 0)
            pin->SetValueRaw(data, size, voice);
        std::free(data);
    }
    ReleaseParameter(parameter);

    IGuiPinUpdateDelegate* delegate = nullptr;
    if (polyphonic)
        delegate = new GuiPinUpdateDelegate_D(this, handle, field);
    else
        delegate = new GuiPinUpdateDelegate_B(this, handle, field);
    pin->Register(this, created_, delegate);
    ++created_;
    return pin;
}

void GuiPatchAutomator::OnPinChanged(int32_t handle, int32_t field) { OnPinChangedVoice(handle, field, 0); }

void GuiPatchAutomator::OnPinChangedVoice(int32_t handle, int32_t field, int32_t voice) {
    auto it = pins_.find(Key{handle, field});
    if (it == pins_.end() || it->second.busy || host_ == nullptr)
        return;
    void* data = nullptr;
    int32_t size = 0;
    it->second.pin->GetValueRaw(data, size, voice);
    IGuiHostParameter* parameter = nullptr;
    host_->GetParameter(handle, parameter);
    if (parameter) {
        parameter->WriteField(field, voice, data, size);
        ReleaseParameter(parameter);
    }
    std::free(data);
}

void GuiPatchAutomator::OnParameterFieldChanged(int32_t handle, int32_t field, int32_t voice, const void* data,
                                                int32_t size) {
    auto it = pins_.find(Key{handle, field});
    if (it == pins_.end() || it->second.busy)
        return;
    // The entry may be reached again from inside the write (a control that
    // writes back): the flag lives in the map node, which stays put.
    Entry& entry = it->second;
    entry.busy = true;
    entry.pin->SetValueRaw(data, size, voice);
    entry.busy = false;
}
