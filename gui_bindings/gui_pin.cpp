/*
 * Holds the parts of the pins that do not depend on the value type: a pin's list of update
 * delegates, and the index map through which an owner finds its pins. A pin owns its delegates,
 * whereas an owner deletes only the pins entered as owned.
 */
#include "gui_bindings/gui_pin.h"

GuiPin::~GuiPin() {
    for (IGuiPinUpdateDelegate* delegate : delegates_)
        delegate->Release();
}

void GuiPin::Register(HasGuiPins* owner, int32_t pinIndex, IGuiPinUpdateDelegate* delegate) {
    // Entered as not owned, so pins that are members of their owner are not deleted by its map.
    if (owner)
        owner->AddPin(pinIndex, this, false);
    if (delegate)
        AddDelegate(delegate);
}

void GuiPin::AddDelegate(IGuiPinUpdateDelegate* delegate) {
    if (delegate)
        delegates_.push_back(delegate);
}

void GuiPin::NotifyDelegates() { NotifyDelegates(0); }

void GuiPin::NotifyDelegates(int32_t voice) {
    // By index: a delegate added while the walk runs is told too.
    for (std::size_t i = 0; i < delegates_.size(); ++i)
        delegates_[i]->OnUpdate(voice);
}

void GuiPin::NotifyDisconnect() {
    for (std::size_t i = 0; i < delegates_.size(); ++i) {
        // Stop without touching delegates_ again, not even for the loop test.
        if (delegates_[i]->OnDisconnect())
            return; // this pin may be gone now
    }
}

HasGuiPins::~HasGuiPins() {
    for (auto& [index, entry] : pins_) {
        if (entry.second)
            delete entry.first;
    }
}

void HasGuiPins::AddPin(int32_t pinIndex, IGuiPin* pin, bool owned) {
    if (pin)
        pins_.emplace(pinIndex, std::make_pair(pin, owned));
}

IGuiPin* HasGuiPins::GetPin(int32_t pinIndex) const {
    auto it = pins_.find(pinIndex);
    return it == pins_.end() ? nullptr : it->second.first;
}

// These match the extern template declarations in the header; a type listed there but not here
// would leave its users without the definitions at link time.
template class GuiPinIn<bool>;
template class GuiPinIn<int>;
template class GuiPinIn<float>;
template class GuiPinIn<double>;
template class GuiPinIn<CString>;
template class GuiPinIn<MpBlob>;
template class GuiPinOut<bool>;
template class GuiPinOut<int>;
template class GuiPinOut<float>;
template class GuiPinOut<double>;
template class GuiPinOut<CString>;
template class GuiPinOut<MpBlob>;
