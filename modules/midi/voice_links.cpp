/*
 * Forwards note, pedal, tuning and program calls to the voice list or patch manager that a link
 * points at. Each call tests that pointer first, so a link with no target drops the call. The
 * links hold plain pointers and free nothing, so whoever sets a target must keep it alive while
 * calls can arrive.
 */
#include "modules/midi/voice_links.h"

#include <span>

#include "engine/voice_list.h"
#include "parameters/dsp_patch_manager.h"

void ContainerVoiceLink::NoteOn(timestamp_t time, int32_t key, int32_t velocity, int32_t mode, int32_t voice) {
    if (list_ && key >= 0 && key < 128)
        list_->NoteOn(time, key, velocity, mode, voice);
}

void ContainerVoiceLink::NoteOff(timestamp_t time, int32_t key, float velocity, bool mono, int32_t monoPriority) {
    if (list_ && key >= 0 && key < 128)
        list_->NoteOff(time, key, velocity, mono, monoPriority);
}

void ContainerVoiceLink::SetHoldPedal(timestamp_t time, bool down) {
    if (list_)
        list_->SetHoldPedal(time, down);
}

void ContainerVoiceLink::ReleaseKey(timestamp_t time, int32_t key, int32_t velocity) {
    if (list_)
        list_->ReleaseKey(time, key, velocity);
}

void ContainerVoiceLink::KeyAftertouch(timestamp_t time, int32_t key, int32_t pressure) {
    if (list_ && key >= 0 && key < 128)
        list_->KeyAftertouch(time, key, pressure);
}

void ContainerVoiceLink::ClearHeldKeys(timestamp_t /*time*/) {
    if (list_)
        list_->ClearHeldKeys();
}

void ContainerVoiceLink::RetryPendingNotes(timestamp_t time) {
    if (list_)
        list_->RetryPendingNotes(time);
}

void ContainerVoiceLink::StopKey(timestamp_t time, int32_t key) {
    if (list_ && key >= 0 && key < 128)
        list_->StopKey(time, key);
}

void ContainerVoiceLink::OnTuningSysex(timestamp_t time, const uint8_t* bytes, int32_t count) {
    // A negative count cast to size_t would become a huge span length, so only positive counts
    // pass.
    if (list_ && count > 0)
        list_->OnTuningSysex(time, std::span<const uint8_t>(bytes, static_cast<size_t>(count)));
}

int32_t ContainerVoiceLink::GetVoiceCount() { return list_ ? list_->GetVoiceCount() : 1; }

void DspPatchManagerLink::OnMidiController(timestamp_t time, int32_t controllerId, float normalised) {
    if (manager_)
        manager_->OnMidiController(time, controllerId, normalised);
}

void DspPatchManagerLink::SetProgramFromHost(int32_t program) {
    if (manager_)
        manager_->SetProgramFromHost(program);
}

// Passes the time on; the inherited version would drop it.
void DspPatchManagerLink::SetProgramFromMidi(timestamp_t time, int32_t program) {
    if (manager_)
        manager_->SetProgramFromHost(program, time);
}

void DspPatchManagerLink::ResendProgram() {
    if (manager_)
        manager_->ResendProgram();
}
