/*
 * Supplies the module types, MIDI events and hand-built root container on which the polyphonic
 * graph tests run. A rig's constructor readies the master and the root; the test then adds and
 * wires modules, and Start turns that wiring into voices before it attaches the root and sets the
 * master running.
 */
#include "tests/modules_midi/graph/graph_modules.h"

#include <algorithm>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"

void RegisterGraphTestTypes() {
    ModuleRegistry& registry = ModuleRegistry::Instance();
    // Each type is looked up first, so a second call registers nothing twice.
    if (registry.Find(CString(u"Test Constant")) == nullptr)
        registry.RegisterModule(new Module_Info(
            "Test Constant", 0, 0, nullptr, []() -> ug_base* { return new ConstantSignal; }, 0x100));
    if (registry.Find(CString(u"Test Voice Constant")) == nullptr)
        registry.RegisterModule(new Module_Info(
            "Test Voice Constant", 0, 0, nullptr, []() -> ug_base* { return new VoiceConstant; }, 0x100));
    if (registry.Find(CString(u"Test Sink")) == nullptr)
        registry.RegisterModule(new Module_Info(
            "Test Sink", 0, 0, nullptr, []() -> ug_base* { return new Sink; }, 0x100));
}

void SendMidi(WbAudioMaster& master, ug_base* target, int32_t pin, uint32_t time, const std::vector<uint8_t>& bytes) {
    WirebloomEvent* e = master.MakeEvent(time, UET_EVENT_MIDI, pin, static_cast<int32_t>(bytes.size()));
    // The bytes go into the event's inline storage, so messages have to be short, like the
    // three-byte ones used here.
    std::copy(bytes.begin(), bytes.end(), e->inlineData);
    target->AddEvent(e);
}

void RunSamples(WbAudioMaster& master, int samples) {
    // Runs whole blocks only, so the count is rounded up: 100 samples become 128, and zero or less
    // runs nothing.
    for (; samples > 0; samples -= 64)
        master.ProcessBlock(64);
}

MidiGraphRig::MidiGraphRig(float sampleRate) : app(sampleRate) {
    RegisterBuiltinModules();
    master.SetSubBlockSize(32);
    root.SetAudioMaster(&master);
    root.SetProgramScope(&root, true);
}

void MidiGraphRig::SetUnconnectedDefaults(ug_base* m) {
    PlugDescriptionList list;
    m->ListPins(list);
    int index = 0;
    for (InterfaceObject* d : list) {
        // The index advances only for pins that get a DSP plug, which keeps descriptions and plugs
        // in step.
        if (!ug_base::MakesDspPlug(*d))
            continue;
        UPlug* plug = m->GetPlug(index++);
        if (plug->GetDirection() == 0 && !plug->IsConnected() && plug->GetDatatype() != DT_MIDI)
            plug->SetValueText(d->DefaultRef());
    }
    DeletePlugDescriptionList(list);
}

void MidiGraphRig::Start() {
    root.ResolveIoConnections();
    root.SortModules();
    root.CreateVoices();
    master.AttachRootContainer(&root);
    master.SetRunning(true);
}
