#include "modules/midi/voice_links.h"

#include <span>

#include "engine/voice_list.h"
#include "parameters/dsp_patch_manager.h"

void ContainerVoiceLink::NoteOn(uint32_t time, int32_t key, int32_t velocity, int32_t mode, int32_t voice) {
    if (list_ && key >= 0 && key < 128)
        list_->NoteOn(time, key, velocity, mode, voice);
}

void ContainerVoiceLink::NoteOff(uint32_t time, int32_t key, float velocity, bool mono, int32_t monoPriority) {
    if (list_ && key >= 0 && key < 128)
        list_->NoteOff(time, key, velocity, mono, monoPriority);
}

void ContainerVoiceLink::SetHoldPedal(uint32_t time, bool down) {
    if (list_)
        list_->SetHoldPedal(time, down);
}

void ContainerVoiceLink::ReleaseKey(uint32_t time, int32_t key, int32_t velocity) {
    if (list_)
        list_->ReleaseKey(time, key, velocity);
}

void ContainerVoiceLink::KeyAftertouch(uint32_t time, int32_t key, int32_t pressure) {
    if (list_ && key >= 0 && key < 128)
        list_->KeyAftertouch(time, key, pressure);
}

void ContainerVoiceLink::ClearHeldKeys(uint32_t /*time*/) {
    if (list_)
        list_->ClearHeldKeys();
}

void ContainerVoiceLink::RetryPendingNotes(uint32_t time) {
    if (list_)
        list_->RetryPendingNotes(time);
}

void ContainerVoiceLink::StopKey(uint32_t time, int32_t key) {
    if (list_ && key >= 0 && key < 128)
        list_->StopKey(time, key);
}

void ContainerVoiceLink::OnTuningSysex(uint32_t time, const uint8_t* bytes, int32_t count) {
    if (list_ && count > 0)
        list_->OnTuningSysex(time, std::span<const uint8_t>(bytes, static_cast<size_t>(count)));
}

int32_t ContainerVoiceLink::GetVoiceCount() { return list_ ? list_->GetVoiceCount() : 1; }

void DspPatchManagerLink::OnMidiController(uint32_t time, int32_t controllerId, float normalised) {
    if (manager_)
        manager_->OnMidiController(time, controllerId, normalised);
}

void DspPatchManagerLink::SetProgramFromHost(int32_t program) {
    if (manager_)
        manager_->SetProgramFromHost(program);
}

void DspPatchManagerLink::ResendProgram() {
    if (manager_)
        manager_->ResendProgram();
}
