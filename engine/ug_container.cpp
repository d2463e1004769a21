/*
 * Runs the modules of a container voice by voice: it opens, closes and notifies them, passes
 * program changes and UI messages on, and answers voice events. During the build, modules arrive
 * through AddModule or MakeFromCatalogue, and pin parameters queue until SetContainerPatchManager
 * replays them. ResolveIoConnections then joins wires across container boundaries, innermost
 * containers first, before SortModules orders the result. A container without a patch manager of
 * its own borrows the nearest one further out.
 */
#include "engine/ug_container.h"

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "types/conversions.h"
#include "engine/graph_builder.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_io_mod.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"

// The arguments of one postponed CreatePinParameter call. `pin` is what gets passed on; `ownedPin`
// only keeps an object alive. That object is on the heap, so `pin` stays valid when the vector
// moves its records.
struct ug_container::PendingPinParameter {
    ModuleParameterInfo record;
    const InterfaceObject* pin;
    std::unique_ptr<InterfaceObject> ownedPin;
    UPlug* plug;
};

ug_container::ug_container() = default;

ug_container::~ug_container() {
    // Members are destroyed before base classes, so without this explicit call the patch manager
    // would go while the modules still existed.
    DeleteModules();
    pendingPinParameters_.clear();
    patchManager_.reset();
}

void ug_container::AddModule(ug_base* module) {
    WB_GUI_THREAD();
    // Needs at least one voice: with a count of 0 the index would be -1.
    AddModuleToVoice(GetVoice(GetVoiceCount() - 1), module);
}

void ug_container::AddModuleToVoice(Voice* voice, ug_base* module) {
    module->SetContainer(this);
    // A module that already has a master keeps it, as the one from GetIoModule does.
    if (module->AudioMaster() == nullptr)
        module->SetAudioMaster(AudioMaster());
    voice->AddModule(module);
}

int ug_container::Open() {
    AudioMaster()->AddProcessor(this);
    // A container has nothing of its own to process: it leaves the active
    // list at its first run.
    SetProcessFunction(&ug_base::SleepWhenIdle);
    if (patchAutomator_) {
        ug_container* scope = ProgramScopeOf(this);
        ContainerPatchManager* manager = scope ? scope->GetContainerPatchManager() : nullptr;
        const int32_t channel = manager ? manager->GetMidiChannel() : -1;
        // The channel is set before the voices open. Either pointer may be null or no listener:
        // dynamic_cast then yields null and the entry is skipped.
        for (ug_base* m : {patchAutomator_, automatorOutput_}) {
            if (auto* listener = dynamic_cast<MidiChannelListener*>(m))
                listener->SetMidiChannel(channel);
        }
    }
    SetFlag(UGF_OPEN);
    for (int i = 0; i < GetVoiceCount(); ++i)
        GetVoice(i)->Open(AudioMaster());
    // Comes after the voices so that the values meet opened modules. A container that borrows an
    // outer manager sends nothing here.
    if (patchManager_)
        patchManager_->SendInitialValues();
    return 0;
}

int ug_container::Close() {
    for (int i = GetVoiceCount() - 1; i >= 0; --i)
        GetVoice(i)->Close();
    return ug_base::Close();
}

// Nested containers are reached because they are modules too: their own override of the callback
// runs this loop again one level down.
void ug_container::ForEachOpenModule(void (ug_base::*call)()) {
    for (int i = 0; i < GetVoiceCount(); ++i) {
        const Voice* voice = GetVoice(i);
        if (!voice->opened)
            continue;
        for (ug_base* module : voice->modules)
            (module->*call)();
    }
}

void ug_container::OnHostSuspend() {
    WB_GUI_THREAD();
    ForEachOpenModule(&ug_base::OnHostSuspend);
}

void ug_container::OnHostResume() {
    WB_GUI_THREAD();
    ForEachOpenModule(&ug_base::OnHostResume);
}

void ug_container::OnGraphOpened() {
    WB_GUI_THREAD();
    ForEachOpenModule(&ug_base::OnGraphOpened);
}

void ug_container::HandleEvent(WirebloomEvent* e) {
    if (e->eventType == UET_PROG_CHANGE) {
        // The event is sent from the program scope, which may be an outer container, and does not
        // reach the base handler.
        SendProgramChange(ProgramScopeOf(this), e->parm1);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_container::OnProgramChange(timestamp_t /*time*/, int32_t program) {
    // Only a container that shares its parent's scope is called here (one
    // with a patch manager is its own scope).
    if (ug_container* scope = ProgramScopeOf(this); scope && scope != this)
        SendProgramChange(scope, program);
}

void ug_container::OnDspMessage(int32_t msgId, my_input_stream& stream) {
    ug_base::OnDspMessage(msgId, stream);
    if (msgId == FourCharCode("setp") || msgId == FourCharCode("mono")) {
        if (patchManager_)
            patchManager_->OnUiMsg(msgId, stream);
    } else if (msgId == FourCharCode("setc")) {
        int32_t channel = 0;
        stream >> channel;
        for (ug_base* m : {patchAutomator_, automatorOutput_}) {
            if (auto* listener = dynamic_cast<MidiChannelListener*>(m))
                listener->SetMidiChannel(channel);
        }
    }
}

ContainerPatchManager* ug_container::GetContainerPatchManager() {
    // Climbs the parents until one owns a manager; null when the outermost has none either.
    if (patchManager_)
        return patchManager_.get();
    return container ? container->GetContainerPatchManager() : nullptr;
}

dsp_patch_manager* ug_container::GetDspPatchManager() {
    ContainerPatchManager* manager = GetContainerPatchManager();
    return manager ? manager->GetManager() : nullptr;
}

void ug_container::SetContainerPatchManager(std::unique_ptr<ContainerPatchManager> manager) {
    WB_GUI_THREAD();
    patchManager_ = std::move(manager);
    // Installing null leaves the waiting parameters queued for a later manager.
    if (patchManager_ == nullptr)
        return;
    // The list is moved to a local first, so a parameter deferred during the loop joins the
    // emptied member instead of growing the vector being walked. Owned pins live until this
    // function returns.
    std::vector<PendingPinParameter> pending = std::move(pendingPinParameters_);
    pendingPinParameters_.clear();
    for (PendingPinParameter& p : pending)
        patchManager_->CreatePinParameter(p.record, p.pin, p.plug);
}

void ug_container::DeferPinParameter(const ModuleParameterInfo& record, const InterfaceObject* pin,
                                     std::unique_ptr<InterfaceObject> ownedPin, UPlug* plug) {
    pendingPinParameters_.push_back({record, pin, std::move(ownedPin), plug});
}

void ug_container::OnVoiceStart(timestamp_t time, int key, bool newVoice, bool retrigger) {
    if (voicePatchManager_)
        voicePatchManager_->OnVoiceStart(time, key, newVoice, retrigger);
}

void ug_container::SetPatchManagerFromNoteSource(ug_base* noteSource) {
    // The note source may sit in another container, whose manager is then the one told of voice
    // starts. The pointer is not owned.
    ug_container* holder = noteSource->GetContainer();
    voicePatchManager_ = holder ? holder->GetContainerPatchManager() : GetContainerPatchManager();
}

ug_base* ug_container::MakeFromCatalogue(const char16_t* typeId) {
    Module_Info* type = nullptr;
    ug_base* module = ModuleRegistry::Instance().CreateDspObject(CString(typeId), &type);
    if (module == nullptr)
        return nullptr;
    // Added before setup, so the module already has its container and master when its type
    // information is applied.
    AddModule(module);
    SetupFromModuleInfo(module, type, this);
    return module;
}

ug_base* ug_container::GetIoModule() {
    if (ug_base* io = GetVoice(0)->FindIoModule())
        return io;
    auto* io = new ug_io_mod();
    // Master and container are set ahead of AddModule so that they are in place while the plugs
    // are created.
    io->SetAudioMaster(AudioMaster());
    io->SetContainer(this);
    io->CreatePlugsFromPinList();
    if (AudioMaster()) {
        AudioMaster()->RegisterWithNewHandle(io);
        io->OnPlugsCreated();
    }
    AddModule(io);
    return io;
}

ug_base* ug_container::GetPatchParameterSetter() {
    WB_GUI_THREAD();
    // A failed creation leaves the pointer null, so the next call tries again.
    if (patchParameterSetter_ == nullptr)
        patchParameterSetter_ = MakeFromCatalogue(u"WB Patch Parameter Setter");
    return patchParameterSetter_;
}

ug_base* ug_container::GetPatchParameterWatcher() {
    WB_GUI_THREAD();
    if (ug_base* watcher = GetVoice(0)->FindParameterWatcher())
        return watcher;
    return MakeFromCatalogue(u"WB Patch Parameter Watcher");
}

void ug_container::ResolveIoConnections() {
    for (int v = 0; v < GetVoiceCount(); ++v) {
        // A copy, so the walk stays valid if resolving a nested container changes this voice's
        // list.
        const std::vector<ug_base*> modules = GetVoice(v)->modules;
        for (ug_base* m : modules) {
            if (auto* nested = dynamic_cast<ug_container*>(m))
                nested->ResolveIoConnections();
        }
    }
    AssignVoices();
    // Outer and inner wires of each boundary plug are joined directly.
    for (auto it = Plugs().rbegin(); it != Plugs().rend(); ++it) {
        UPlug* plug = *it;
        UPlug* linked = plug->GetLinkedPlug();
        // With no partner, or a partner without wires, there is nothing to join.
        if (linked == nullptr || !linked->IsConnected())
            continue;
        if (plug->GetDirection() == 1)
            plug->BypassContainerPlug();
        else
            linked->BypassContainerPlug();
    }
}

// The leading :: selects the free function; unqualified, the name would find this member, which
// takes no argument.
void ug_container::SortModules() { ::SortModules(this); }

void ug_container::SuspendReleasedVoice(void* voicePointer, timestamp_t time, int32_t notesTaken) {
    auto* voice = static_cast<Voice*>(voicePointer);
    // The count exposes outdated events: one posted with notesTaken 5 is ignored if the voice has
    // since taken a note and stands at 6.
    if (voice && voice->releaseTime != kVoiceHeld && voice->notesTaken == notesTaken)
        voice->Suspend(time);
}

void ug_container::DeactivateReleasedVoice(void* voicePointer, timestamp_t time, int32_t notesTaken) {
    auto* voice = static_cast<Voice*>(voicePointer);
    if (voice == nullptr || voice->releaseTime == kVoiceHeld || voice->notesTaken != notesTaken)
        return;
    // With no setter, or one that is not a sink, the cast gives null and only the state changes.
    if (auto* sink = dynamic_cast<VoiceParameterSink*>(patchParameterSetter_))
        sink->SetVoiceActive(time, voice->voiceNumber, 0.0f);
    voice->state = Voice::kStopping;
}
