/*
 * Carries values between a container's voices and its patch parameters. The setter takes a value
 * for one voice and posts it to those inputs wired to its pin whose module belongs to that voice.
 * The watcher works the other way: WatchParameter adds an input per parameter while the graph is
 * built, Open records which sources are polyphonic, and OnPlugStateChange writes a changed input
 * to its parameter. Watcher instances share the lists held by the original, so those must be
 * filled before Open.
 */
#include "modules/midi/ug_patch_param_setter.h"

#include "engine/graph_builder.h"
#include "engine/midi_output.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_patch_automator_out.h"
#include "parameters/dsp_patch_parameter.h"

namespace {
// The container's "MIDI Automator Output", among its modules or voice 0's.
ug_patch_automator_out* FindAutomatorOutput(ug_container* container) {
    // Returns null when there is no container or neither place holds such a module, so callers
    // have to test the result.
    if (container == nullptr)
        return nullptr;
    for (ug_base* m : container->Modules()) {
        if (auto* out = dynamic_cast<ug_patch_automator_out*>(m))
            return out;
    }
    if (VoiceList* voices = AsVoiceList(container); voices && voices->GetVoiceCount() > 0) {
        for (ug_base* m : voices->GetVoice(0)->modules) {
            if (auto* out = dynamic_cast<ug_patch_automator_out*>(m))
                return out;
        }
    }
    return nullptr;
}
} // namespace

// ---- setter ---------------------------------------------------------------------

ug_patch_param_setter::ug_patch_param_setter() {
    // The container wires its patch automator's hidden output to the module
    // that carries the setter flag, which orders the two.
    SetFlag(UGF_NEVER_SUSPEND | UGF_PARAMETER_SETTER);
    SetProcessFunction(&ug_base::SleepWhenIdle);
}

void ug_patch_param_setter::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_patch_param_setter::Open() {
    // Marking the outputs as changed makes TransmitChangedOutputs below send their starting
    // values, although nothing has altered them yet.
    for (int32_t pin : {PN_VOICE_ACTIVE, PN_VOICE_ID, PN_GATE})
        GetPlug(pin)->SetFlag(UPF_CHANGED);
    VoiceList* voices = AsVoiceList(GetContainer());
    const int count = voices ? voices->GetVoiceCount() : 1;
    // The list has at least one entry, so a container without voices is treated as voice 0.
    // Entries start at the value the VoiceActive pin sends at start, which keeps the comparison in
    // SetVoiceActive true to what the voices received.
    voiceActive_.assign(static_cast<size_t>(count > 0 ? count : 1), voiceActiveValue_);
    const int result = ug_base::Open();
    TransmitChangedOutputs();
    return result;
}

void ug_patch_param_setter::HandleEvent(WirebloomEvent* e) {
    // This event is used up here and does not reach the base class, even when the container has no
    // voice list.
    if (e->eventType == UET_RETRY_NOTES) {
        if (VoiceList* voices = AsVoiceList(GetContainer()))
            voices->RetryPendingNotes(e->timeStamp);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_patch_param_setter::SetVoiceActive(timestamp_t time, int32_t voice, float value) {
    // The voices are fixed for an engine run; a voice outside them has no
    // module to receive the value.
    if (voice < 0 || static_cast<size_t>(voice) >= voiceActive_.size())
        return;
    float& stored = voiceActive_[static_cast<size_t>(voice)];
    // After Open each entry is 1.0, so a first value of 1.0 posts nothing, while 0.0 is stored and
    // posted.
    if (stored == value)
        return;
    stored = value;
    SendToVoice(time, PN_VOICE_ACTIVE, voice, DT_FLOAT, &value);
}

void ug_patch_param_setter::SetVoiceId(timestamp_t time, int32_t voice, int32_t key) {
    // There is no range check here: a voice number that no wired module carries matches nothing in
    // SendToVoice, and nothing is posted.
    SendToVoice(time, PN_VOICE_ID, voice, DT_INT, &key);
}

void ug_patch_param_setter::SetVoiceGate(timestamp_t time, int32_t voice, float value) {
    SendToVoice(time, PN_GATE, voice, DT_FLOAT, &value);
}

// The size posted is fixed at 4 bytes, so a datatype of another size cannot go through here. The
// setters above pass the address of their own argument, which is valid only until they return.
void ug_patch_param_setter::SendToVoice(timestamp_t time, int32_t pin, int32_t voice, int32_t datatype,
                                        const void* bytes) {
    if (pin < 0 || pin >= GetPlugCount())
        return;
    // One pin is wired to the modules of many voices, so the owner's voice number picks the
    // receivers.
    for (connector* c : GetPlug(pin)->connectors) {
        ug_base* to = c->to->GetOwner();
        if (to->GetVoiceNumber() == voice)
            to->PostPinData(time, c->to->GetIndex(), datatype, bytes, 4);
    }
}

// ---- watcher ----------------------------------------------------------------------

ug_patch_param_watcher::ug_patch_param_watcher() {
    SetFlag(UGF_NEVER_SUSPEND | UGF_PARAMETER_WATCHER);
    SetProcessFunction(&ug_base::SleepWhenIdle);
}

void ug_patch_param_watcher::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_patch_param_watcher::OnPlugsCreated() { AllocatePlugStorage(); }

void ug_patch_param_watcher::WatchParameter(dsp_patch_parameter_base* parameter) {
    UPlug* source = parameter->GetSourcePlug();
    // A parameter without a source gets neither a list entry nor a plug. That keeps the two in
    // step: entry i belongs to plug kFirstWatchedPin + i, an order the other methods rely on.
    if (source == nullptr)
        return;
    auto* input = new UPlug(this, 0, source->GetDatatype());
    watched_.push_back(parameter);
    input->AllocateStorage();
    input->SetFlag(UPF_NOT_LINEAR);
    AddPlug(input);
    ConnectPlugs(source, input);
    UPlug* midiOut = GetPlug(PN_MIDI_OUT);
    // If no automator output is found, the pin stays unconnected and the next watched parameter
    // tries again.
    if (!midiOut->IsConnected()) {
        if (ug_patch_automator_out* out = FindAutomatorOutput(GetContainer()))
            ConnectPlugs(midiOut, out->GetPlug(ug_patch_automator_out::PN_HIDDEN_INPUT));
    }
}

int ug_patch_param_watcher::Open() {
    // Only the original fills this list; other instances read it through Original(). The flags are
    // taken once, from the first connection, and an input without one counts as monophonic.
    if (GetOriginal() == this) {
        polyphonic_.assign(watched_.size(), false);
        for (size_t i = 0; i < watched_.size(); ++i) {
            UPlug* input = GetPlug(kFirstWatchedPin + static_cast<int>(i));
            if (!input->connectors.empty())
                polyphonic_[i] = (input->connectors.front()->from->GetOwner()->GetFlags() & UGF_POLYPHONIC) != 0;
        }
    }
    return ug_base::Open();
}

void ug_patch_param_watcher::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    if (c == nullptr)
        return;
    // Plug 4 gives entry 1. The listed pins give a negative number, so a change of the voice id
    // pin stops at the check below.
    const int i = c->to->GetIndex() - kFirstWatchedPin;
    ug_patch_param_watcher* original = Original();
    if (i < 0 || static_cast<size_t>(i) >= original->watched_.size())
        return;
    // A change that arrives before Open has filled the list counts as monophonic and goes to voice
    // 0.
    const bool polyphonic = static_cast<size_t>(i) < original->polyphonic_.size() && original->polyphonic_[i];
    // The parameter comes from the original's list, but the voice id and the input are those of
    // the instance that received the change.
    original->watched_[static_cast<size_t>(i)]->SetFromPin(polyphonic ? voiceId_ : 0, c->to);
}
