/*
 * Relays calls between a run-time container and its DSP patch manager. Calls toward the manager
 * test manager_ and do nothing, or return -1, while none is attached. Calls toward the container
 * test the container they were given, or container_, and fall back to null, false or no action.
 * AttachDspPatchManager builds the chain: the manager is handed to the link and the link to the
 * container, which then owns both.
 */
#include "parameters/container_patch_link.h"

#include "core/ccontainer.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"
#include "parameters/patch_manager.h"
#include "platform/threads/thread_role.h"

ContainerPatchLink::ContainerPatchLink(ug_container* container, int32_t containerHandle)
    : container_(container), containerHandle_(containerHandle) {}

// The manager's parameters go before the link they call.
ContainerPatchLink::~ContainerPatchLink() { manager_.reset(); }

void ContainerPatchLink::OnVoiceStart(timestamp_t time, int32_t key, bool newVoice, bool retrigger) {
    if (manager_)
        manager_->OnVoiceStart(time, key, newVoice, retrigger);
}

void ContainerPatchLink::OnUiMsg(int32_t messageId, my_input_stream& stream) {
    if (manager_)
        manager_->OnUiMsg(messageId, stream);
}

int32_t ContainerPatchLink::GetMidiChannel() { return manager_ ? manager_->GetMidiChannel() : -1; }

void ContainerPatchLink::SendInitialValues() {
    if (manager_)
        manager_->SendInitialValues();
}

void ContainerPatchLink::CreatePinParameter(const ModuleParameterInfo& record, const InterfaceObject* pin,
                                            UPlug* plug) {
    if (manager_)
        manager_->CreateParameter(record, pin, plug);
}

WbAudioMaster* ContainerPatchLink::GetAudioMaster() { return container_ ? container_->AudioMaster() : nullptr; }

ug_base* ContainerPatchLink::GetPatchParameterSetter(ug_container* container) {
    return container ? container->GetPatchParameterSetter() : nullptr;
}

void ContainerPatchLink::WatchParameter(ug_container* container, dsp_patch_parameter_base* parameter) {
    if (container == nullptr)
        return;
    // The cast yields null both for a container without a watcher and for a module that is not a
    // PatchParameterWatcher; the parameter then goes unwatched.
    if (auto* watcher = dynamic_cast<PatchParameterWatcher*>(container->GetPatchParameterWatcher()))
        watcher->WatchParameter(parameter);
}

bool ContainerPatchLink::NoteOn(ug_container* container, timestamp_t time, int32_t key, float velocity,
                                int32_t allocationMode) {
    if (container == nullptr)
        return false;
    // The cast drops the fraction, so a velocity of 99.7 starts the note with 99.
    return container->NoteOn(time, key, static_cast<int>(velocity), allocationMode, -1) != nullptr;
}

void ContainerPatchLink::ReleaseKey(ug_container* container, timestamp_t time, int32_t key, int32_t allocationMode) {
    if (container == nullptr)
        return;
    // The return to a held note goes first and the key is looked up afterwards, so a voice gets
    // its release time only if it is still found under this key.
    container->ReturnToHeldNote(time, key, allocationMode);
    if (Voice* voice = container->FindVoiceOfKey(key))
        voice->SetReleaseTime(time);
}

void ContainerPatchLink::ForwardToVoiceOfKey(ug_container* container, timestamp_t time, int32_t key,
                                             int32_t moduleHandle, int32_t pinIndex, const void* bytes, int32_t size) {
    if (container)
        container->ForwardToVoiceOfKey(time, moduleHandle, pinIndex, key, size, bytes);
}

void ContainerPatchLink::SendProgramChangeToVoices(int16_t program) {
    SendProgramChangeToVoices(program, kAtSubBlockEnd);
}

void ContainerPatchLink::SendProgramChangeToVoices(int16_t program, timestamp_t time) {
    if (container_)
        container_->SendProgramChange(container_, program, time);
}

bool ContainerPatchLink::SendParameterAsMidi(ug_container* container, float normalised, int32_t controllerId,
                                             const CString& sysex, bool flag) {
    // One null stands for three cases: no container, no output module, or a module that is not an
    // AutomatorOutputLink. The caller learns from false that nothing was sent.
    auto* out = container ? dynamic_cast<AutomatorOutputLink*>(container->GetAutomatorOutput()) : nullptr;
    if (out == nullptr)
        return false;
    out->SendParameterAsMidi(normalised, controllerId, sysex, flag);
    return true;
}

void ContainerPatchLink::SendProgramChangeAsMidi(int32_t program) {
    if (auto* out = container_ ? dynamic_cast<AutomatorOutputLink*>(container_->GetAutomatorOutput()) : nullptr)
        out->SendProgramChange(program);
}

void ContainerPatchLink::SetPluginProgram(int32_t program) {
    // Calling an empty std::function throws std::bad_function_call, and the hook is empty by
    // default.
    if (pluginProgram_)
        pluginProgram_(program);
}

ContainerPatchLink* AttachDspPatchManager(CPatchManager& manager, ug_container* container,
                                          std::function<void(int32_t)> pluginProgramHook) {
    WB_GUI_THREAD();
    const int32_t handle = manager.GetContainer() ? manager.GetContainer()->GetHandle() : -1;
    // The link must exist before the manager, which is given its address; being on the heap, it
    // keeps that address when ownership moves to the container below.
    auto link = std::make_unique<ContainerPatchLink>(container, handle);
    link->SetPluginProgramHook(std::move(pluginProgramHook));
    link->SetManager(manager.CreateDspPatchManager(container, link.get()));
    // Taken before the move empties the unique_ptr. The returned pointer owns nothing and is good
    // only while the container keeps the link.
    ContainerPatchLink* raw = link.get();
    container->SetContainerPatchManager(std::move(link));
    return raw;
}
